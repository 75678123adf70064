/*
 * Lays out a synthetic SACD image from a DiscSpec and produces its bytes. plan() is the centre: it
 * assigns the sector addresses first and only then calls the sector builders, because the Master
 * TOC and the Area TOCs store those addresses. The TOC builders start from zeroed buffers and fill
 * in what the spec gives, so an absent item reads as zero. The outcome is a Layout and a list of
 * chunks, which build() copies into memory and write() sends to a file, both in list order, so a
 * later chunk wins. The save and patch functions work on finished images.
 */
#include "kit/image.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kit {
namespace {

// Big-endian, as are the other multi-byte numbers written here. at() makes an offset outside the
// buffer throw std::out_of_range instead of writing past it.
void put_be16(Bytes& b, std::size_t at, std::uint16_t v) {
  b.at(at) = static_cast<std::uint8_t>(v >> 8);
  b.at(at + 1) = static_cast<std::uint8_t>(v);
}

void put_be32(Bytes& b, std::size_t at, std::uint32_t v) {
  // The shift runs 24, 16, 8, 0, so 544 (0x220) is stored as 00 00 02 20.
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Copies the text without a terminator. Callers leave room after it in a zeroed buffer, and those
// zeros end the string.
void put(Bytes& b, std::size_t at, std::string_view s) {
  if (at + s.size() > b.size()) throw std::invalid_argument("kit: bytes do not fit at offset " + std::to_string(at));
  std::memcpy(b.data() + at, s.data(), s.size());
}

// Writes three bytes. In the four-byte entries of track_list_2 the fourth byte is left for the
// caller to fill.
void put_tc(Bytes& b, std::size_t at, TimeCode tc) {
  b.at(at) = tc.minutes;
  b.at(at + 1) = tc.seconds;
  b.at(at + 2) = tc.frames;
}

// Next multiple of 4, with multiples kept as they are: 14 gives 16 and 16 gives 16.
std::size_t round_up_4(std::size_t v) { return (v + 3) & ~std::size_t{3}; }

// A second has 75 frames and a minute 4500, so 0:30:00 is 2250 frames.
std::uint32_t frames_of(TimeCode tc) { return tc.minutes * 4500U + tc.seconds * 75U + tc.frames; }

// Inverse of frames_of: 2400 frames give 0:32:00. Minutes stop at 255 so that the value fits its
// byte, while seconds and frames still wrap normally.
TimeCode tc_of(std::uint32_t frames) {
  return TimeCode{static_cast<std::uint8_t>(std::min<std::uint32_t>(frames / 4500, 255)),
                  static_cast<std::uint8_t>(frames / 75 % 60), static_cast<std::uint8_t>(frames % 75)};
}

// Number of zero bytes to leave after a text, two for the double-byte character sets.
std::size_t terminator_len(std::uint8_t charset_code) { return is_double_byte(charset_code) ? 2 : 1; }

// A channel without an entry in the table counts as code 0, which gives its texts a one-byte
// terminator.
std::uint8_t charset_of(const TextChannels& ch, std::size_t i) {
  return i < ch.entries.size() ? ch.entries[i].charset_code : 0;
}

// The 40-byte Text_Channels table.
Bytes text_channels(const TextChannels& ch) {
  // The table has an 8-byte head and eight 4-byte entries, which fill the 40 bytes exactly.
  if (ch.entries.size() > 8) throw std::invalid_argument("kit: at most 8 text channel entries");
  Bytes b(40, 0);
  // An override changes this byte alone. The entries written below still follow the vector, so a
  // test can declare more channels than it describes.
  b[0] = ch.count.value_or(static_cast<std::uint8_t>(ch.entries.size()));
  for (std::size_t i = 0; i < ch.entries.size(); ++i) {
    const auto& e = ch.entries[i];
    std::string lang = e.language;
    // Forces exactly two bytes: a shorter language code is padded with NUL and a longer one is
    // cut.
    lang.resize(2, '\0');
    b[8 + 4 * i] = static_cast<std::uint8_t>(lang[0]);
    b[9 + 4 * i] = static_cast<std::uint8_t>(lang[1]);
    b[10 + 4 * i] = e.charset_code;
  }
  return b;
}

// An empty number becomes 16 zero bytes rather than spaces, so an absent number differs from a
// blank one.
std::string catalog_slot(const std::string& s) {
  if (s.size() > 16) throw std::invalid_argument("kit: catalog number longer than 16 bytes");
  if (s.empty()) return std::string(16, '\0');
  return s + std::string(16 - s.size(), ' ');
}

std::string_view list_signature(PointerList which) {
  switch (which) {
    case PointerList::Index: return "SACD_Ind";
    case PointerList::WebLink: return "SACD_WLL";
    case PointerList::TrackList3: return "SACDTRL3";
    case PointerList::PlayLists: return "SACDPLAY";
  }
  return "SACD_WLL";
}

// ---- sectors of the master area ----

Bytes master_toc(const DiscSpec& spec, const Layout& layout) {
  // Needs the finished area layouts, since it records where each TOC block went. An area that is
  // not on the disc keeps zeros in its fields.
  const MasterSpec& m = spec.master;
  Bytes s(kSector, 0);
  put(s, 0, "SACDMTOC");
  s[8] = m.version[0];
  s[9] = m.version[1];
  put_be16(s, 16, m.album_set_size);
  put_be16(s, 18, m.album_sequence_number);
  put(s, 24, catalog_slot(m.album_catalog_number));
  std::copy(m.album_genre.begin(), m.album_genre.end(), s.begin() + 40);
  for (const auto& a : layout.areas) {
    // Two-channel addresses sit at 64 and 68, multichannel ones at 72 and 76. The position follows
    // the kind of area, not its order on the disc.
    const std::size_t at = a.multichannel ? 72 : 64;
    put_be32(s, at, a.toc1);
    put_be32(s, at + 4, a.toc2);
    put_be16(s, a.multichannel ? 86 : 84, a.block.toc_length);
  }
  s[80] = m.disc_flags;
  put(s, 88, catalog_slot(m.disc_catalog_number));
  std::copy(m.disc_genre.begin(), m.disc_genre.end(), s.begin() + 104);
  put_be16(s, 120, m.year);
  s[122] = m.month;
  s[123] = m.day;
  const Bytes tc = text_channels(m.channels);
  std::copy(tc.begin(), tc.end(), s.begin() + 128);
  // The field runs from 168 up to the TOC-B addresses at 296, which is 128 bytes, so 127
  // characters leave one zero byte as terminator.
  if (m.weblink.size() > 127) throw std::invalid_argument("kit: web link longer than 127 bytes");
  put(s, 168, m.weblink);
  for (const auto& a : layout.areas) {
    put_be32(s, a.multichannel ? 304 : 296, a.toc_b1);
    put_be32(s, a.multichannel ? 308 : 300, a.toc_b2);
    put_be16(s, a.multichannel ? 318 : 316, a.toc_b_sectors);
  }
  put_be32(s, 320, m.e_toc_start);
  put_be16(s, 324, m.e_toc_sectors);
  put_be32(s, 328, m.e_data_start);
  put_be32(s, 332, m.e_data_end);
  put_be32(s, 336, m.ekb1_start);
  put_be32(s, 340, m.ekb2_start);
  put_be32(s, 344, m.rev_area_start);
  put_be32(s, 348, m.rev_area_end);
  return s;
}

// A channel that has no texts still gets a sector with the signature and all pointers zero,
// because plan() lays down eight text sectors in each copy.
Bytes master_text(const MasterSpec& m, std::size_t channel) {
  Bytes s(kSector, 0);
  put(s, 0, "SACDText");
  if (channel >= m.texts.size()) return s;
  const std::size_t w = terminator_len(charset_of(m.channels, channel));
  // The 16 two-byte pointers occupy bytes 16 to 47, and the strings start at 64. With a one-byte
  // terminator, a 5-byte first text lies at 64 and the next one at 70.
  std::size_t cursor = 64;
  for (std::size_t slot = 0; slot < 16; ++slot) {
    const std::string& text = m.texts[channel][slot];
    // Skipping leaves the slot's pointer at zero, which marks the text as absent.
    if (text.empty()) continue;
    if (cursor + text.size() + w > kSector) throw std::invalid_argument("kit: Master Text does not fit its sector");
    put_be16(s, 16 + 2 * slot, static_cast<std::uint16_t>(cursor));
    put(s, cursor, text);
    cursor += text.size() + w;
  }
  return s;
}

Bytes manufacturer(const MasterSpec& m) {
  Bytes s(kSector, 0);
  put(s, 0, "SACD_Man");
  put(s, 8, m.manufacturer);
  return s;
}

// ---- records of a TOC block ----

Bytes track_list_1(const AreaSpec& a, const AreaLayout& l) {
  Bytes s(kSector, 0);
  put(s, 0, "SACDTRL1");
  // Starts from byte 8 and lengths from byte 1028: 255 tracks of 4 bytes fill 8 to 1027 exactly,
  // which is why block_layout stops at 255 tracks.
  for (std::size_t i = 0; i < a.tracks.size(); ++i) {
    put_be32(s, 8 + 4 * i, l.track_starts[i]);
    put_be32(s, 1028 + 4 * i, a.tracks[i].sectors);
  }
  return s;
}

Bytes track_list_2(const AreaSpec& a) {
  Bytes s(kSector, 0);
  put(s, 0, "SACDTRL2");
  // Running play time in frames. Each track adds its pause before its start is written and its
  // duration afterwards. Two 30-second tracks, the second with a pause of 150 frames, start at 0
  // and 2250 + 150 = 2400, or 0:32:00.
  std::uint32_t start = 0;
  for (std::size_t i = 0; i < a.tracks.size(); ++i) {
    const TrackSpec& t = a.tracks[i];
    start += t.pause_frames;
    put_tc(s, 8 + 4 * i, tc_of(start));
    s[11 + 4 * i] = t.track_mode;
    put_tc(s, 1028 + 4 * i, t.duration);
    // Bit 7 is set by itself when the track has index marks, so the flag agrees with the entry
    // index_list writes. The caller's other flag bits are kept.
    s[1031 + 4 * i] = static_cast<std::uint8_t>(t.track_flags | (t.indexes.empty() ? 0 : 0x80));
    start += frames_of(t.duration);
  }
  return s;
}

Bytes isrc_genre_list(const AreaSpec& a) {
  Bytes s(2 * kSector, 0);
  put(s, 0, "SACD_IGL");
  // The codes take 12 bytes each from 8, ending at 3068 for 255 tracks, and the genres 4 bytes
  // each from 3072, ending at 4092, so both tables fit the two sectors.
  for (std::size_t i = 0; i < a.tracks.size(); ++i) {
    const TrackSpec& t = a.tracks[i];
    if (!t.isrc.empty()) {
      if (t.isrc.size() != 12) throw std::invalid_argument("kit: an ISRC has 12 characters");
      put(s, 8 + 12 * i, t.isrc);
    }
    s[3072 + 4 * i] = t.genre_table;
    put_be16(s, 3074 + 4 * i, t.genre_index);
  }
  return s;
}

// Sums the durations without the pauses. The play time in the Area TOC and the number of
// Access_List entries both come from this total.
std::uint32_t play_frames(const AreaSpec& a) {
  std::uint32_t total = 0;
  for (const auto& t : a.tracks) total += frames_of(t.duration);
  return total;
}

// How far interval k's frames start before the straight line from its first
// frame's sector to the next interval's (to the area's last sector for the
// last interval): the entry's margin, at most 0x7FFF.
std::uint16_t interval_margin(const std::vector<std::uint32_t>& starts, std::uint32_t k, std::uint32_t step,
                              std::uint32_t audio_sectors) {
  const std::size_t first = std::size_t{k} * step;
  // True when another interval follows, whose first frame then ends the line. The last interval
  // runs to the last audio sector and may hold fewer frames than a step.
  const bool full = first + step < starts.size();
  const std::uint64_t a = starts[first];
  const std::uint64_t b = full ? starts[first + step] : audio_sectors - 1;
  const std::size_t count = full ? step : starts.size() - first;
  std::uint64_t margin = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Where frame i would start if the interval's frames were equally large. With a = 100, b = 120
    // and 10 frames, frame 5 is expected at 110; if it starts at 107 it asks for a margin of 3.
    // Frames that start on or after the line ask for none.
    const std::uint64_t line = a + i * (b - a) / count;
    if (starts[first + i] < line) margin = std::max<std::uint64_t>(margin, line - starts[first + i]);
  }
  // The cap keeps bit 15 clear, because access_list uses that bit to mark a Detailed entry.
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(margin, 0x7FFF));
}

// One entry per step of play time, N_Entries = (T - 1) / step + 1. Entry k
// names the sector where frame k x step starts, with its interval's margin,
// and a Detailed record the nine sectors where the tenths of its interval
// start; spread evenly over the audio instead when asked, or when the area's
// frame starts are not known.
Bytes access_list(const AreaSpec& a, const AreaLayout& l) {
  Bytes s(32 * kSector, 0);
  put(s, 0, "SACD_ACC");
  const std::uint32_t frames = play_frames(a);
  // A step of 0 is counted as 10 here, while the step byte below still stores the 0 as given.
  const std::uint32_t step = a.access_step == 0 ? 10 : a.access_step;
  // Rounds up so that a last partial step has an entry: 2250 frames at step 10 give 2249 / 10 + 1
  // = 225. An area without play time still gets one entry.
  const std::uint32_t n = frames == 0 ? 1 : (frames - 1) / step + 1;
  // Entries are 5 bytes from byte 16 and must end before the Detailed records at 32768, which
  // allows 6550 of them.
  if (16 + 5 * std::size_t{n} > 32768) throw std::invalid_argument("kit: too many Access_List entries");
  put_be16(s, 8, static_cast<std::uint16_t>(n));
  s[10] = a.access_step;
  const auto put24 = [&](std::size_t at, std::uint32_t lsn) {
    s[at] = static_cast<std::uint8_t>(lsn >> 16);
    s[at + 1] = static_cast<std::uint8_t>(lsn >> 8);
    s[at + 2] = static_cast<std::uint8_t>(lsn);
  };
  const auto& starts = a.frame_starts;
  // Frame starts are used only if they give the same entry count as the play time. For 225 entries
  // at step 10 that means 2241 to 2250 starts; with any other number the even spread is used, so
  // the loop below can't index past the vector.
  const bool true_entries = a.access_entries == AccessEntries::FrameStarts && !starts.empty() &&
                            (starts.size() - 1) / step + 1 == n;
  // The sector of frame `f` of the area, or of play time f spread evenly.
  const auto frame_lsn = [&](std::uint64_t f) {
    // Clamped to the last known frame, since a tenth of the last interval may lie beyond it.
    if (true_entries) return l.audio_start + starts[std::min<std::uint64_t>(f, starts.size() - 1)];
    // For 8 audio sectors and 2250 frames, frame 1000 falls at 1000 * 8 / 2250 = 3 sectors from
    // the start. The 64-bit f keeps the product from overflowing.
    const std::uint64_t at = frames == 0 ? 0 : f * l.audio_sectors / frames;
    return static_cast<std::uint32_t>(l.audio_start + at);
  };
  // Each entry is two bytes for the margin or Detailed pointer, then a three-byte sector address.
  // With the even spread the margin stays zero.
  for (std::uint32_t k = 0; k < n; ++k) {
    put24(18 + 5 * std::size_t{k}, frame_lsn(std::uint64_t{k} * step));
    if (true_entries) put_be16(s, 16 + 5 * std::size_t{k}, interval_margin(starts, k, step, l.audio_sectors));
  }
  // A Detailed record holds nine sector addresses inside the entry's interval.
  for (std::size_t d = 0; d < a.access_detailed.size(); ++d) {
    const std::uint16_t k = a.access_detailed[d];
    // Checked before anything is written. Records of 27 bytes from 32768 to the end of the 32
    // sectors leave room for 1213.
    if (k >= n || 32768 + 27 * (d + 1) > s.size()) throw std::invalid_argument("kit: a Detailed entry out of range");
    // Replaces the margin written by the loop above, so this pass has to come second. Bit 15 marks
    // the entry and the low bits hold the record number.
    put_be16(s, 16 + 5 * std::size_t{k}, static_cast<std::uint16_t>(0x8000 | d));
    const std::uint64_t first = std::uint64_t{k} * step;
    for (std::size_t j = 0; j < 9; ++j) {
      // Tenths need known frame starts and a step divisible by 10: step 20 names frames first + 2,
      // first + 4, up to first + 18. Otherwise the record simply lists the nine sectors after the
      // entry's own.
      const std::uint32_t lsn = true_entries && step % 10 == 0 ? frame_lsn(first + step / 10 * (j + 1))
                                                               : frame_lsn(first) + static_cast<std::uint32_t>(j + 1);
      put24(32768 + 27 * d + 3 * j, lsn);
    }
  }
  return s;
}

Bytes track_text(const AreaSpec& a) {
  const std::size_t n_ch = a.channels.entries.size();
  const std::size_t n_tr = a.tracks.size();
  if (a.track_text_sectors < 1 || a.track_text_sectors > 32) {
    throw std::invalid_argument("kit: a Track Text block has 1 to 32 sectors");
  }
  Bytes s(a.track_text_sectors * kSector, 0);
  put(s, 0, "SACDTTxt");
  // By default the texts follow the pointer table, aligned to 4 bytes: one channel and three
  // tracks need 8 + 6 = 14 bytes, so they start at 16.
  std::size_t cursor = a.track_text_heap != 0 ? a.track_text_heap : round_up_4(8 + 2 * n_ch * n_tr);
  for (std::size_t c = 0; c < n_ch; ++c) {
    const std::size_t w = terminator_len(a.channels.entries[c].charset_code);
    for (std::size_t t = 0; t < n_tr; ++t) {
      const auto& per_channel = a.tracks[t].text;
      // The pointer stays zero for a track without texts in this channel.
      if (c >= per_channel.size() || per_channel[c].empty()) continue;
      const auto& items = per_channel[c];
      // Works out the whole size before writing, since the bytes below are set without a bounds
      // check. It counts 4 bytes of head, then each item's two lead bytes, text and terminator,
      // rounded up to 4; a 5-byte text with a one-byte terminator takes 8.
      std::size_t need = 4;
      for (const auto& it : items) need += round_up_4(2 + it.text.size() + w);
      if (cursor + need > s.size()) throw std::invalid_argument("kit: track texts do not fit the Track Text block");
      // Pointers are grouped by channel: with three tracks, track 0 of channel 1 is pointer 3, at
      // byte 14.
      put_be16(s, 8 + 2 * (c * n_tr + t), static_cast<std::uint16_t>(cursor));
      s[cursor] = static_cast<std::uint8_t>(items.size());
      std::size_t at = cursor + 4;
      for (const auto& it : items) {
        s[at] = it.text_type;
        s[at + 1] = 0x20;
        put(s, at + 2, it.text);
        // Must advance by the same amount as the size computed above, or the texts could run past
        // the space that was checked.
        at += round_up_4(2 + it.text.size() + w);
      }
      cursor = at;
    }
  }
  return s;
}

Bytes index_list(const AreaSpec& a, std::uint16_t min_sectors) {
  // Working size only; the list is cut or extended to its final sector count at the end.
  Bytes s(20480, 0);
  put(s, 0, "SACD_Ind");
  // The pointer table has two bytes per track from byte 8, so 255 tracks end at 518, before the
  // first entry.
  std::size_t cursor = 524;
  for (std::size_t t = 0; t < a.tracks.size(); ++t) {
    const auto& marks = a.tracks[t].indexes;
    if (marks.empty()) continue;
    if (marks.size() > 254 || cursor + 1 + 3 * marks.size() > s.size()) {
      throw std::invalid_argument("kit: index marks do not fit the Index_List");
    }
    put_be16(s, 8 + 2 * t, static_cast<std::uint16_t>(cursor));
    s[cursor] = static_cast<std::uint8_t>(marks.size());
    for (std::size_t k = 0; k < marks.size(); ++k) put_tc(s, cursor + 1 + 3 * k, marks[k]);
    cursor += 1 + 3 * marks.size();
  }
  // Rounds the used bytes up to whole sectors, then applies the minimum asked for: 2049 bytes take
  // 2 sectors, and a minimum of 3 would make it 3.
  const std::size_t sectors = std::max<std::size_t>((cursor + kSector - 1) / kSector, min_sectors);
  s.resize(sectors * kSector, 0);
  return s;
}

// Gives a list a signature and recognisable filler, with no real content. A count of 0 sectors
// throws, because the signature has no room.
Bytes pattern_list(PointerList which, std::uint16_t sectors) {
  Bytes s(std::size_t{sectors} * kSector, 0);
  put(s, 0, list_signature(which));
  for (std::size_t i = 8; i < 64 && i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(0x30 + i % 10);
  return s;
}

// Per-track WebLink_Strings from byte 524, each ending with its NUL.
Bytes weblink_list(const AreaSpec& a, std::uint16_t min_sectors) {
  Bytes s(4 * kSector, 0);
  put(s, 0, "SACD_WLL");
  std::size_t cursor = 524;
  for (std::size_t t = 0; t < a.tracks.size(); ++t) {
    const auto& link = a.tracks[t].weblink;
    // Tests for a link that is set, not for text: an empty link still gets a pointer and takes one
    // byte for its NUL.
    if (!link) continue;
    if (link->size() > 127 || cursor + link->size() + 1 > s.size()) {
      throw std::invalid_argument("kit: web links do not fit the Track_WebLink_List");
    }
    put_be16(s, 8 + 2 * t, static_cast<std::uint16_t>(cursor));
    put(s, cursor, *link);
    cursor += link->size() + 1;
  }
  const std::size_t sectors = std::max<std::size_t>((cursor + kSector - 1) / kSector, min_sectors);
  s.resize(sectors * kSector, 0);
  return s;
}

bool has_weblinks(const AreaSpec& a) {
  return std::any_of(a.tracks.begin(), a.tracks.end(), [](const TrackSpec& t) { return t.weblink.has_value(); });
}

bool has_indexes(const AreaSpec& a) {
  return std::any_of(a.tracks.begin(), a.tracks.end(), [](const TrackSpec& t) { return !t.indexes.empty(); });
}

// The pointer lists of a block in the order they are laid down.
std::vector<ExtraList> pointer_lists(const AreaSpec& a) {
  // Works on a copy of the spec's lists. block_layout and toc_block both call this and match the
  // results by index, so it must give the same order each time.
  std::vector<ExtraList> lists = a.extra_lists;
  const bool listed = std::any_of(lists.begin(), lists.end(),
                                  [](const ExtraList& l) { return l.which == PointerList::Index; });
  // The minimum of 0 sectors lets the contents decide the size. A list the spec already names is
  // not added again and keeps its own place and minimum.
  if (has_indexes(a) && !listed) lists.insert(lists.begin(), ExtraList{PointerList::Index, 0});
  const bool linked = std::any_of(lists.begin(), lists.end(),
                                  [](const ExtraList& l) { return l.which == PointerList::WebLink; });
  if (has_weblinks(a) && !linked) lists.push_back(ExtraList{PointerList::WebLink, 0});
  return lists;
}

Bytes pointer_list_bytes(const AreaSpec& a, const ExtraList& l) {
  if (l.which == PointerList::Index) return index_list(a, l.sectors);
  if (l.which == PointerList::WebLink) return weblink_list(a, l.sectors);
  return pattern_list(l.which, l.sectors);
}

// Places the members of one TOC block (sector offsets only).
BlockLayout block_layout(const AreaSpec& a) {
  if (a.tracks.size() > 255) throw std::invalid_argument("kit: at most 255 tracks");
  BlockLayout b;
  // Sector 0 belongs to the Area TOC, so records start at 1 and an offset of 0 can mean absent.
  std::uint32_t at = 1;
  for (BlockItem item : a.order) {
    switch (item) {
      case BlockItem::Trl1: b.trl1 = at; at += 1; break;
      case BlockItem::Trl2: b.trl2 = at; at += 1; break;
      case BlockItem::Igl: b.igl = at; at += 2; break;
      case BlockItem::Acc: b.acc = at; at += 32; break;
      case BlockItem::TrackText:
        b.track_text = at;
        b.track_text_sectors = a.track_text_sectors;
        at += a.track_text_sectors;
        break;
    }
  }
  at += a.list_gap_sectors;
  for (const ExtraList& l : pointer_lists(a)) {
    // Builds the list just to learn its size; toc_block builds it again for the bytes.
    const auto sectors = static_cast<std::uint32_t>(pointer_list_bytes(a, l).size() / kSector);
    b.lists.push_back({l.which, at, sectors});
    at += sectors;
  }
  b.pad_offset = at;
  b.sectors = at + a.pad_sectors;
  // The default length covers the records, the gap and the lists, but not the pad. An override
  // changes the declared number and moves nothing.
  b.toc_length = a.toc_length.value_or(static_cast<std::uint16_t>(at));
  return b;
}

// Relies on the offsets from block_layout and the audio addresses from plan(). Absent records have
// offset 0, so their pointers are written as zero.
Bytes area_toc(const AreaSpec& a, const AreaLayout& l) {
  Bytes s(kSector, 0);
  put(s, 0, l.multichannel ? "MULCHTOC" : "TWOCHTOC");
  s[8] = a.version[0];
  s[9] = a.version[1];
  put_be16(s, 10, l.block.toc_length);
  put_be32(s, 16, a.max_byte_rate);
  s[20] = a.fs_code;
  s[21] = a.area_flags;
  s[32] = a.channel_count;
  s[33] = a.area_config;
  s[34] = a.max_available_channels.value_or(a.channel_count);
  s[35] = a.area_mute_flags;
  s[48] = a.area_copy_management;
  s[68] = a.track_offset;
  s[70] = a.first_bonus_track_number;
  put_tc(s, 64, tc_of(play_frames(a)));
  s[69] = static_cast<std::uint8_t>(a.tracks.size());
  put_be32(s, 72, l.audio_start);
  put_be32(s, 76, l.audio_end);
  const Bytes tc = text_channels(a.channels);
  std::copy(tc.begin(), tc.end(), s.begin() + 80);
  put_be16(s, 128, static_cast<std::uint16_t>(l.block.track_text));
  put_be16(s, 132, static_cast<std::uint16_t>(l.block.acc));
  for (const auto& list : l.block.lists) {
    const std::size_t at = list.which == PointerList::Index      ? 130
                           : list.which == PointerList::WebLink  ? 134
                           : list.which == PointerList::TrackList3 ? 136
                                                                   : 138;
    put_be16(s, at, static_cast<std::uint16_t>(list.offset));
  }
  // Area_Text: pointers (sector byte offsets) at 144 + 8c, strings from 208.
  std::size_t cursor = 208;
  // Stops at 8 channels, because 8 pointer groups of 8 bytes from 144 end at 208, where the
  // strings begin.
  for (std::size_t c = 0; c < a.area_text.size() && c < 8; ++c) {
    const std::size_t w = terminator_len(charset_of(a.channels, c));
    for (std::size_t f = 0; f < 4; ++f) {
      const std::string& text = a.area_text[c][f];
      if (text.empty()) continue;
      if (cursor + text.size() + w > kSector) throw std::invalid_argument("kit: Area_Text does not fit");
      put_be16(s, 144 + 8 * c + 2 * f, static_cast<std::uint16_t>(cursor));
      put(s, cursor, text);
      cursor += text.size() + w;
    }
  }
  return s;
}

// The bytes of a whole TOC block (pad included), identical for TOC-1 and TOC-2.
Bytes toc_block(const AreaSpec& a, const AreaLayout& l) {
  // Zeroed, so the gap before the lists and the pad after them need no writing.
  Bytes block(std::size_t{l.block.sectors} * kSector, 0);
  auto place = [&block](std::uint32_t sector, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(sector * kSector));
  };
  place(0, area_toc(a, l));
  if (l.block.trl1 != 0) place(l.block.trl1, track_list_1(a, l));
  if (l.block.trl2 != 0) place(l.block.trl2, track_list_2(a));
  if (l.block.igl != 0) place(l.block.igl, isrc_genre_list(a));
  if (l.block.acc != 0) place(l.block.acc, access_list(a, l));
  if (l.block.track_text != 0) place(l.block.track_text, track_text(a));
  const auto lists = pointer_lists(a);
  // Relies on l.block.lists having one element per pointer list in the same order, as block_layout
  // built it.
  for (std::size_t i = 0; i < lists.size(); ++i) place(l.block.lists[i].offset, pointer_list_bytes(a, lists[i]));
  return block;
}

// Uses absolute sector numbers, so the same track content differs when the area moves on the disc.
Bytes audio_bytes(const AreaLayout& l) {
  Bytes b(std::size_t{l.audio_sectors} * kSector);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = audio_byte(l.audio_start + i / kSector, i % kSector);
  return b;
}

}  // namespace

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

bool is_double_byte(std::uint8_t charset_code) { return charset_code >= 3 && charset_code <= 6; }

// The fixed 0xA5 at offset 0 keeps a pattern sector from starting with the "S" of a signature.
// Other bytes mix sector and offset: sector 548, offset 1 gives (3836 + 13 + 85) & 0xFF = 0x5E, so
// misplaced reads tend to show.
std::uint8_t audio_byte(std::uint64_t lsn, std::size_t offset) {
  if (offset == 0) return 0xA5;
  return static_cast<std::uint8_t>((lsn * 7 + offset * 13 + 0x55) & 0xFF);
}

const AreaLayout& Layout::area(bool multichannel) const {
  for (const auto& a : areas) {
    if (a.multichannel == multichannel) return a;
  }
  throw std::invalid_argument("kit: the disc has no such area");
}

// Runs in two passes. The first walks the areas and fixes every address; the second builds the
// chunks from the finished layout.
Plan plan(const DiscSpec& spec) {
  Plan p;
  // Points into the caller's spec, which is read only during this call.
  std::vector<std::pair<const AreaSpec*, bool>> order;
  if (spec.stereo) order.emplace_back(&*spec.stereo, false);
  if (spec.multichannel) order.emplace_back(&*spec.multichannel, true);
  if (spec.multichannel_first) std::reverse(order.begin(), order.end());

  // Next free sector. A default area has a block of 6 sectors at 544, audio at 550 to 557 and
  // TOC-2 at 558, which leaves cur at 564.
  std::uint64_t cur = spec.first_toc1;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const AreaSpec& a = *order[i].first;
    AreaLayout l;
    l.multichannel = order[i].second;
    l.block = block_layout(a);
    if (i > 0) cur += spec.gap_between_areas;
    l.toc1 = static_cast<std::uint32_t>(cur);
    l.audio_start = l.toc1 + l.block.sectors;
    for (const auto& t : a.tracks) {
      // audio_sectors is still the sum of the earlier tracks here, so the start must be stored
      // before this track is added.
      l.track_starts.push_back(l.audio_start + l.audio_sectors);
      l.audio_sectors += t.sectors;
    }
    l.audio_end = l.audio_start + l.audio_sectors - 1;
    l.post_audio_sectors = a.post_audio_sectors;
    l.toc2 = l.audio_start + l.audio_sectors + a.post_audio_sectors;
    // TOC-2 repeats the members up to the pad and then has its own pad, so the two blocks may
    // differ in length.
    l.toc2_sectors = l.block.pad_offset + a.toc2_pad_sectors.value_or(a.pad_sectors);
    l.toc_b1 = a.toc_b1;
    l.toc_b2 = a.toc_b2;
    l.toc_b_sectors = a.toc_b_sectors;
    cur = std::uint64_t{l.toc2} + l.toc2_sectors;
    p.layout.areas.push_back(l);
  }
  p.layout.tail_lsn = order.empty() ? 544 : cur;
  // At least 544 sectors, so that the Master TOC copies and the sector at 540 lie inside the image
  // even without areas.
  p.layout.total_sectors = std::max<std::uint64_t>(p.layout.tail_lsn, 544) + spec.tail_sectors + spec.zero_tail_sectors;
  const MasterSpec& m = spec.master;
  p.layout.version = m.version;
  p.layout.ekb1_start = m.ekb1_start;
  p.layout.ekb2_start = m.ekb2_start;
  p.layout.rev_area_start = m.rev_area_start;
  p.layout.e_toc_start = m.e_toc_start;
  p.layout.e_toc_sectors = m.e_toc_sectors;
  p.layout.e_data_start = m.e_data_start;
  p.layout.e_data_end = m.e_data_end;

  auto add = [&p](std::uint64_t lsn, Bytes bytes) { p.chunks.push_back({lsn * kSector, std::move(bytes)}); };
  const Bytes mtoc = master_toc(spec, p.layout);
  for (std::uint64_t copy = 0; copy < 3; ++copy) {
    // Three copies at 510, 520 and 530, each made of one TOC sector, eight text sectors and one
    // manufacturer sector.
    const std::uint64_t base = 510 + 10 * copy;
    add(base, mtoc);
    for (std::size_t c = 0; c < 8; ++c) add(base + 1 + c, master_text(spec.master, c));
    add(base + 9, manufacturer(spec.master));
  }
  auto signed_sector = [](std::string_view signature) {
    Bytes s(kSector, 0);
    put(s, 0, signature);
    put(s, 8, "orvisk test kit");
    return s;
  };
  if (spec.master.rev_toc) add(540, signed_sector("SACDRTOC"));
  if (spec.master.dtcp_srm_list) add(400, signed_sector("SACDSRM0"));
  for (std::size_t i = 0; i < order.size(); ++i) {
    const AreaSpec& a = *order[i].first;
    const AreaLayout& l = p.layout.areas[i];
    const Bytes block = toc_block(a, l);
    add(l.toc1, block);
    // Audio supplied by the spec takes precedence over the pattern. With neither, no chunk is
    // added and the sectors read as zero. Content shorter than the area also leaves its end zero.
    if (a.audio) {
      Bytes audio = a.audio(l);
      if (audio.size() > std::uint64_t{l.audio_sectors} * kSector) {
        throw std::invalid_argument("kit: audio content longer than the area's audio sectors");
      }
      add(l.audio_start, std::move(audio));
    } else if (a.fill_audio && l.audio_sectors > 0) {
      add(l.audio_start, audio_bytes(l));
    }
    Bytes toc2 = block;
    // The size never falls below pad_offset, so this trims or extends only the zero pad.
    toc2.resize(std::size_t{l.toc2_sectors} * kSector, 0);
    add(l.toc2, std::move(toc2));
  }
  // Zero tail sectors need no chunk, as they are already counted in total_sectors.
  if (spec.tail_sectors > 0) {
    Bytes tail(spec.tail_sectors * kSector);
    for (std::size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<std::uint8_t>("TAIL"[i % 4]);
    add(p.layout.tail_lsn, std::move(tail));
  }
  // Added last, so that overlays replace whatever the layout put at the same bytes.
  for (const auto& o : spec.overlays) p.chunks.push_back(o);
  return p;
}

void set_version(DiscSpec& spec, std::uint8_t major, std::uint8_t minor) {
  spec.master.version = {major, minor};
  if (spec.stereo) spec.stereo->version = {major, minor};
  if (spec.multichannel) spec.multichannel->version = {major, minor};
  // Both fields are set either way, so going back to an earlier version also removes what a 2.00
  // call had added.
  spec.master.ekb1_start = major >= 2 ? 448 : 0;
  spec.master.rev_toc = major >= 2;
}

Image build(const DiscSpec& spec) {
  Plan p = plan(spec);
  Image img;
  img.bytes.assign(p.layout.file_size(), 0);
  for (const auto& c : p.chunks) {
    // An overlay may reach past the planned end; the image then grows, while the returned Layout
    // keeps the planned size.
    if (c.offset + c.bytes.size() > img.bytes.size()) img.bytes.resize(c.offset + c.bytes.size(), 0);
    std::copy(c.bytes.begin(), c.bytes.end(), img.bytes.begin() + static_cast<std::ptrdiff_t>(c.offset));
  }
  img.layout = std::move(p.layout);
  return img;
}

namespace {

void write_chunks(const std::filesystem::path& path, std::uint64_t size, std::span<const DiscSpec::Chunk> chunks) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("kit: cannot create " + path.string() + ": " + std::strerror(errno));
  // Setting the full size first makes the sectors no chunk touches read as zero without being
  // written.
  bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  for (const auto& c : chunks) {
    std::size_t done = 0;
    // pwrite may store only part of the data, so this goes on from the last byte written. An
    // interrupted call is repeated; any other error, or a write of 0 bytes, ends the work.
    while (ok && done < c.bytes.size()) {
      ssize_t n = ::pwrite(fd, c.bytes.data() + done, c.bytes.size() - done, static_cast<off_t>(c.offset + done));
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<std::size_t>(n);
    }
  }
  // close comes first in the expression so that it runs even after a failed write, and its own
  // failure counts as well.
  ok = (::close(fd) == 0) && ok;
  if (!ok) throw std::runtime_error("kit: cannot write " + path.string());
}

}  // namespace

// Takes the same plan as build() but never holds the whole image in one buffer.
Layout write(const DiscSpec& spec, const std::filesystem::path& path) {
  Plan p = plan(spec);
  write_chunks(path, p.layout.file_size(), p.chunks);
  return p.layout;
}

// Passes the image as one chunk at offset 0, which also writes its zero bytes instead of leaving
// holes.
void save(const Bytes& image, const std::filesystem::path& path) {
  DiscSpec::Chunk all{0, image};
  write_chunks(path, image.size(), std::span<const DiscSpec::Chunk>(&all, 1));
}

// Overwrites in place and never grows the image; the range is checked before a byte changes.
void patch(Bytes& image, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (offset + bytes.size() > image.size()) throw std::invalid_argument("kit: patch past the end of the image");
  std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

void patch(Bytes& image, std::uint64_t offset, std::string_view bytes) { patch(image, offset, bytes_of(bytes)); }

void patch_file(const std::filesystem::path& path, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  // Opened without O_CREAT or O_TRUNC: the file must exist already, and the bytes around the patch
  // are kept.
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("kit: cannot open " + path.string());
  ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  ::close(fd);
  // Covers both an error, where n is -1, and a write that stored fewer bytes than asked.
  if (n != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("kit: cannot patch " + path.string());
}

void patch_file(const std::filesystem::path& path, std::uint64_t offset, std::string_view bytes) {
  patch_file(path, offset, bytes_of(bytes));
}

// For use with patch() and patch_file(): be16(544) gives the bytes 02 20, in the order the TOC
// fields use.
Bytes be16(std::uint16_t v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }

Bytes be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

}  // namespace kit
