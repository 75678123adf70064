/*
 * Builds the audio sectors of test disc images from a list of frames, in memory. lay_audio first
 * has a plan made, packets and frame starts per sector, by plan_dst for format 0 or by plan_plain
 * for formats 2 and 3. It then turns the plan into bytes in two passes, and last damages those
 * bytes where the spec asks for defects. put_audio hands the result to an area and makes its
 * tracks and frame starts agree with it. The functions after it make frames, specs or whole discs
 * to feed this path; shift_access_list instead edits an image already on disc.
 */
#include "kit/audio.hpp"

#include "kit/dsd.hpp"

#include <algorithm>
#include <random>
#include <stdexcept>

#include "kit/files.hpp"

namespace kit {
namespace {

// The most one packet can carry: 2048 less the sector's header byte and the packet's own two
// bytes. It also fits the 11 bits lay_audio has for a length.
constexpr std::size_t kMaxPacket = 2045;
constexpr std::uint8_t kAudio = 2, kSupplementary = 3, kPadding = 7;

// Splits a frame number at 75 frames a second: 4576 gives 1 minute, 1 second, 1 frame (4500 + 75 +
// 1).
TimeCode tc_of(std::uint32_t n) {
  return TimeCode{static_cast<std::uint8_t>(n / 4500), static_cast<std::uint8_t>(n / 75 % 60),
                  static_cast<std::uint8_t>(n % 75)};
}

// One packet of a sector being laid: its kind, Frame_Start mark and bytes.
struct Packet {
  std::uint8_t type = kAudio;
  bool start = false;
  // Stays -1 for the other kinds; lay_audio uses it as an index for Audio packets only.
  long frame = -1;  // the frame an Audio packet belongs to
  Bytes bytes;
};

struct FrameStart {
  TimeCode tc;
  long frame = -1;  // -1: a Frame_Info used up by a non-Audio packet
};

struct SectorPlan {
  bool zero = false;
  std::vector<Packet> packets;
  std::vector<FrameStart> starts;
  // Bytes the sector takes so far: one header byte, two per packet, four (DST) or three per frame
  // start, then the contents. plan_dst measures the room left with it, so it must agree with what
  // lay_audio writes.
  std::size_t used(bool dst) const {
    std::size_t n = 1 + 2 * packets.size() + (dst ? 4 : 3) * starts.size();
    for (const Packet& p : packets) n += p.bytes.size();
    return n;
  }
};

struct Laying {
  const AudioSpec& spec;
  bool dst;
  std::vector<SectorPlan> sectors;
  std::vector<LaidFrame> frames;
  std::vector<std::uint32_t> last_sector;  // per frame

  TimeCode tc(std::size_t i) const {
    return spec.time_codes.empty() ? tc_of(spec.first_frame + static_cast<std::uint32_t>(i)) : spec.time_codes.at(i);
  }
};

// Filler that is never zero, as bit 0x10 is set in every byte, so it can be told from the zeros
// around it.
Bytes pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7) | 0x10;
  return b;
}

// Packs the frames one after another, several to a sector or one over many, cutting packets where
// a sector is full. The special cases of the spec are applied just before the frame they name, so
// their order here decides the layout.
void plan_dst(Laying& l) {
  const AudioSpec& s = l.spec;
  // Seeded from the spec, so the same spec gives the same cuts on each run.
  std::mt19937 rng(s.split_seed);
  auto open_sector = [&] {
    l.sectors.emplace_back();
    // Counts from 1 and includes zero sectors: with supplementary_every 3, sectors 3, 6 and 9 get
    // the extra packet, unless one of them was added as a zero sector.
    const std::size_t idx = l.sectors.size();
    if (s.supplementary_every != 0 && idx % s.supplementary_every == 0) {
      l.sectors.back().packets.push_back(Packet{kSupplementary, false, -1, pattern(5, 0x21)});
    }
    if (s.padding_every != 0 && idx % s.padding_every == 0) {
      l.sectors.back().packets.push_back(Packet{kPadding, false, -1, pattern(3, 0x31)});
    }
  };
  auto fresh = [&] {
    if (l.sectors.empty() || !l.sectors.back().packets.empty()) open_sector();
  };
  // The loop reads sectors.back(), so one must exist. If it stays without packets, lay_audio drops
  // it again.
  open_sector();
  for (std::size_t i = 0; i < s.frames.size(); ++i) {
    const Bytes& f = s.frames[i];
    if (f.empty()) throw std::invalid_argument("kit: empty DST frame");
    for (const auto& [at, count] : s.zero_sectors) {
      if (at != i) continue;
      // An empty last sector is itself made the first zero one. Hence a count of 3 adds only two
      // more below, and a count of 0 still gives one.
      if (!l.sectors.back().packets.empty()) l.sectors.emplace_back();
      l.sectors.back().zero = true;
      for (std::uint32_t z = 1; z < count; ++z) l.sectors.push_back(SectorPlan{true, {}, {}});
      open_sector();
    }
    if (std::ranges::count(s.push_to_next_sector, i) != 0) fresh();
    if (std::ranges::count(s.start_on_supplementary, i) != 0) {
      // Room for this packet (2 + 4 bytes of head, 4 of contents) and for the first byte of the
      // frame after it (2 + 4 + 1), so that both starts fall in one sector. At most four packets
      // beforehand keeps the count within seven too.
      if (l.sectors.back().packets.size() > 4 || l.sectors.back().used(true) + 6 + 4 + 6 + 1 > 2048) open_sector();
      l.sectors.back().packets.push_back(Packet{kSupplementary, true, -1, pattern(4, 0x41)});
      l.sectors.back().starts.push_back(FrameStart{tc_of(0), -1});
    }
    std::size_t o = 0;
    while (o < f.size()) {
      SectorPlan* sp = &l.sectors.back();
      // A frame's first packet also brings a four-byte frame start.
      const std::size_t head = o == 0 ? 2 + 4 : 2;
      // Seven is the most the three-bit packet count in the sector header can hold. A packet needs
      // room for at least one byte, or the frame goes on in a new sector.
      if (sp->packets.size() >= 7 || sp->used(true) + head + 1 > 2048) {
        open_sector();
        continue;
      }
      std::size_t cap = s.max_packet;
      // A length from just over half of max_packet up to all of it: 2045 gives 1023 to 2045.
      // max_packet must be at least 1, as the loop moves on only by what it lays.
      if (s.split_seed != 0) cap = s.max_packet / 2 + 1 + rng() % (s.max_packet - s.max_packet / 2);
      // In a sector with nothing in it yet, a frame's first packet gets at most 2048 - 1 - 6 =
      // 2041 bytes, a later one 2045.
      const std::size_t len = std::min({f.size() - o, cap, kMaxPacket, 2048 - sp->used(true) - head});
      sp->packets.push_back(Packet{kAudio, o == 0, static_cast<long>(i), Bytes(f.begin() + o, f.begin() + o + len)});
      if (o == 0) sp->starts.push_back(FrameStart{l.tc(i), static_cast<long>(i)});
      o += len;
    }
  }
}

// One sector of the repeating pattern for plain DSD: the length of its supplementary packet, then
// those of its audio packets.
struct GroupRow {
  std::size_t sd;
  std::vector<std::size_t> audio;
  int start = -1;  // index of the audio packet that starts a frame
};

const std::vector<GroupRow>& group(std::uint8_t format) {
  // 14 sectors of 2016 audio bytes hold three frames of 9408. Four sectors and 1344 bytes end the
  // first frame, so the second starts at packet 1 of sector 4. Each sd length fills its sector
  // exactly: 1 + 4 + 3 + 24 + 2016 = 2048 for the first.
  static const std::vector<GroupRow> f2 = [] {
    std::vector<GroupRow> g;
    for (int pos = 0; pos < 14; ++pos) {
      if (pos == 0) g.push_back({24, {2016}, 0});
      else if (pos == 4) g.push_back({22, {1344, 672}, 1});
      else if (pos == 9) g.push_back({22, {672, 1344}, 1});
      else g.push_back({27, {2016}, -1});
    }
    return g;
  }();
  // The same three frames in 16 sectors of 1764 audio bytes: five sectors and 588 bytes make 9408,
  // so the second frame starts inside sector 5.
  static const std::vector<GroupRow> f3 = [] {
    std::vector<GroupRow> g;
    for (int pos = 0; pos < 16; ++pos) {
      if (pos == 0) g.push_back({276, {1764}, 0});
      else if (pos == 5) g.push_back({274, {588, 1176}, 1});
      else if (pos == 10) g.push_back({274, {1176, 588}, 1});
      else g.push_back({279, {1764}, -1});
    }
    return g;
  }();
  return format == 2 ? f2 : f3;
}

// Joins the frames into one stream and deals it out by the group's rows. The stream may end inside
// a group: its last sector then has fewer audio packets and the rest stays zero.
void plan_plain(Laying& l) {
  const AudioSpec& s = l.spec;
  if (s.channels != 2) throw std::invalid_argument("kit: plain DSD areas have two channels");
  Bytes stream;
  for (const Bytes& f : s.frames) {
    if (f.size() != 9408) throw std::invalid_argument("kit: a plain DSD frame is 9408 bytes");
    stream.insert(stream.end(), f.begin(), f.end());
  }
  const auto& g = group(s.frame_format);
  std::size_t at = 0;
  for (std::size_t t = 0; at < stream.size(); ++t) {
    const GroupRow& row = g[t % g.size()];
    SectorPlan sp;
    sp.packets.push_back(Packet{kSupplementary, false, -1, t == 0 ? Bytes(row.sd, 0) : pattern(row.sd, 0x51)});
    for (std::size_t k = 0; k < row.audio.size() && at < stream.size(); ++k) {
      const std::size_t len = std::min(row.audio[k], stream.size() - at);
      // One frame number is enough for the packet, since the rows cut the audio at each multiple
      // of 9408.
      const auto frame = static_cast<long>(at / 9408);
      const bool start = static_cast<int>(k) == row.start;
      sp.packets.push_back(Packet{kAudio, start, frame, Bytes(stream.begin() + at, stream.begin() + at + len)});
      if (start) sp.starts.push_back(FrameStart{l.tc(static_cast<std::size_t>(frame)), frame});
      at += len;
    }
    l.sectors.push_back(std::move(sp));
  }
}

std::uint8_t ch_bits(std::uint8_t channels) {
  // Ch_Bit_1, Ch_Bit_2, Ch_Bit_3 = 000 (2 channels), 001 (5), 010 (6).
  return channels == 5 ? 0x01 : channels == 6 ? 0x02 : 0x00;
}

}  // namespace

// Throws std::invalid_argument for a spec that cannot be laid. The slices it returns are offsets
// into the returned bytes, and sector numbers count from the start of the audio.
LaidAudio lay_audio(const AudioSpec& spec) {
  if (spec.frame_format != 0 && spec.frame_format != 2 && spec.frame_format != 3) {
    throw std::invalid_argument("kit: frame format must be 0, 2 or 3");
  }
  if (!spec.time_codes.empty() && spec.time_codes.size() != spec.frames.size()) {
    throw std::invalid_argument("kit: one time code per frame");
  }
  Laying l{spec, spec.frame_format == 0, {}, {}, {}};
  if (l.dst) {
    plan_dst(l);
  } else {
    plan_plain(l);
  }
  while (!l.sectors.empty() && !l.sectors.back().zero && l.sectors.back().packets.empty()) l.sectors.pop_back();

  LaidAudio out;
  out.sectors = static_cast<std::uint32_t>(l.sectors.size());
  // Zero sectors and the unused end of the others are never written later; they rely on this fill.
  out.bytes.assign(std::size_t{out.sectors} * kSector, 0);
  out.frames.resize(spec.frames.size());
  std::vector<std::uint32_t> last(spec.frames.size(), 0);
  // First pass: where every packet lies.
  for (std::uint32_t si = 0; si < out.sectors; ++si) {
    const SectorPlan& sp = l.sectors[si];
    // Contents begin after the header, the packet heads and the frame starts, the order in which
    // the second pass writes them.
    std::size_t at = 1 + 2 * sp.packets.size() + (l.dst ? 4 : 3) * sp.starts.size();
    for (const Packet& p : sp.packets) {
      if (p.type == kAudio) {
        LaidFrame& f = out.frames[static_cast<std::size_t>(p.frame)];
        if (p.start) {
          f.sector = si;
          f.time_code = l.tc(static_cast<std::size_t>(p.frame));
        }
        f.slices.emplace_back(std::uint64_t{si} * kSector + at, static_cast<std::uint16_t>(p.bytes.size()));
        // Sectors are walked in rising order, so the last write leaves the frame's final sector.
        last[static_cast<std::size_t>(p.frame)] = si;
      }
      at += p.bytes.size();
    }
  }
  // Second pass: the bytes, now that every frame's sector count is known.
  for (std::uint32_t si = 0; si < out.sectors; ++si) {
    const SectorPlan& sp = l.sectors[si];
    if (sp.zero) continue;
    std::uint8_t* s = out.bytes.data() + std::size_t{si} * kSector;
    // Packet count in the top three bits, start count in the next three, the DST mark lowest: two
    // packets and one start in a DST sector give 0x45.
    s[0] = static_cast<std::uint8_t>((sp.packets.size() << 5) | (sp.starts.size() << 2) | (l.dst ? 1 : 0));
    std::size_t at = 1;
    for (const Packet& p : sp.packets) {
      const std::size_t len = p.bytes.size();
      // An Audio packet of 2016 bytes (0x7E0) that starts a frame gives 0x97 0xE0.
      s[at++] = static_cast<std::uint8_t>((p.start ? 0x80 : 0) | (p.type << 3) | (len >> 8));
      s[at++] = static_cast<std::uint8_t>(len & 0xFF);
    }
    for (const FrameStart& fs : sp.starts) {
      s[at++] = fs.tc.minutes;
      s[at++] = fs.tc.seconds;
      s[at++] = fs.tc.frames;
      if (l.dst) {
        std::uint32_t n = 1;
        // Counts both ends: a frame from sector 3 to sector 5 gives 3. A start without a frame
        // keeps 1.
        if (fs.frame >= 0) n = last[static_cast<std::size_t>(fs.frame)] - si + 1;
        if (n > 16) throw std::invalid_argument("kit: a DST frame spans more than 16 sectors");
        s[at++] = static_cast<std::uint8_t>((n << 2) | ch_bits(spec.channels));
      }
    }
    for (const Packet& p : sp.packets) {
      std::ranges::copy(p.bytes, s + at);
      at += p.bytes.size();
    }
  }
  // Defects go onto finished bytes, so slices, frame sectors and track sectors still describe the
  // layout as planned. The sector named must be one of those laid.
  for (const AudioDefect& d : spec.defects) {
    std::uint8_t* s = out.bytes.data() + std::size_t{d.sector} * kSector;
    const std::size_t np = s[0] >> 5;
    const std::size_t nf = (s[0] >> 2) & 7;
    switch (d.kind) {
      case AudioDefect::Kind::ReservedBit: s[0] |= 0x02; break;
      case AudioDefect::Kind::DataType5: s[1] = static_cast<std::uint8_t>((s[1] & 0xC7) | (5 << 3)); break;
      case AudioDefect::Kind::NSectors: {
        // The fourth byte of the sector's first frame start, so the sector must be a DST one in
        // which something starts. The mask keeps the channel bits and the top bit.
        std::uint8_t& b = s[1 + 2 * np + 3];
        b = static_cast<std::uint8_t>((b & 0x83) | ((d.value & 0x1F) << 2));
        break;
      }
      case AudioDefect::Kind::StuffingNonZero: s[kSector - 1] = 1; break;
      case AudioDefect::Kind::SupplementaryData: s[1 + 2 * np + (l.dst ? 4 : 3) * nf] = 1; break;
      case AudioDefect::Kind::MisplacedStart:
        // Moves the first start mark to the next packet, or to the one before if it was on the
        // last. A sector with a single packet is left as it is.
        for (std::size_t k = 0; k < np && np > 1; ++k) {
          if ((s[1 + 2 * k] & 0x80) != 0) {
            s[1 + 2 * k] &= 0x7F;
            s[1 + 2 * (k + 1 < np ? k + 1 : k - 1)] |= 0x80;
            break;
          }
        }
        break;
    }
  }
  std::size_t first = 0;
  std::vector<std::uint32_t> counts = spec.track_frames;
  if (counts.empty()) counts.push_back(static_cast<std::uint32_t>(spec.frames.size()));
  for (std::uint32_t c : counts) {
    // Track 1 starts with the area; a track without frames starts where the area ends.
    std::uint32_t at = out.sectors;
    // Zero even when the first frame lies further on, behind zero sectors. A track without frames
    // between others gets the sector of the frame that follows.
    if (first == 0) {
      at = 0;
    } else if (first < out.frames.size()) {
      at = out.frames[first].sector;
    }
    out.track_sectors.push_back(at);
    first += c;
  }
  return out;
}

AudioSpec uneven_dst_audio(std::uint32_t count) {
  AudioSpec a;
  a.frame_format = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Sizes jump about between 300 and 2799 bytes: 300, 1097, 1894, 2691, 988 and so on.
    Bytes f(300 + (i * 797) % 2500, 0x5A);
    f[0] = 0x80;  // DST coded
    a.frames.push_back(std::move(f));
  }
  return a;
}

// Replaces the area's tracks: each new one is a copy of the old first track, with its own length
// and duration. Texts of the other tracks are lost; put_signal_keeping_texts puts them back.
LaidAudio put_audio(AreaSpec& area, const AudioSpec& spec) {
  LaidAudio laid = lay_audio(spec);
  area.area_flags = static_cast<std::uint8_t>((area.area_flags & 0xF0) | spec.frame_format);
  area.channel_count = spec.channels;
  std::size_t longest = 0;
  for (const Bytes& f : spec.frames) longest = std::max(longest, f.size());
  // For DST the longest frame at 75 a second. The fixed rates are whole sectors: 14 for three
  // frames make 350 a second, 350 * 2048 = 716800; 16 make 400, so 819200.
  area.max_byte_rate = spec.frame_format == 0 ? static_cast<std::uint32_t>(longest * 75)
                       : spec.frame_format == 2 ? 716800
                                                : 819200;
  std::vector<std::uint32_t> counts = spec.track_frames;
  if (counts.empty()) counts.push_back(static_cast<std::uint32_t>(spec.frames.size()));
  std::vector<TrackSpec> tracks(counts.size(), area.tracks.empty() ? TrackSpec{} : area.tracks.front());
  for (std::size_t k = 0; k < counts.size(); ++k) {
    // A sector shared by two tracks counts for the later one, as a track ends where the next
    // begins.
    const std::uint32_t next = k + 1 < counts.size() ? laid.track_sectors[k + 1] : laid.sectors;
    tracks[k].sectors = next - laid.track_sectors[k];
    tracks[k].duration = tc_of(counts[k]);
  }
  area.tracks = std::move(tracks);
  // The bytes are captured by value, since the area may be used after laid is gone.
  area.audio = [bytes = laid.bytes](const AreaLayout&) { return bytes; };
  area.frame_starts.clear();
  for (const LaidFrame& f : laid.frames) area.frame_starts.push_back(f.sector);
  return laid;
}

std::vector<Bytes> signal_frames(std::uint8_t channels, std::size_t n, bool dst_framing) {
  DsdSignal signal(channels);
  std::vector<Bytes> out;
  for (std::size_t i = 0; i < n; ++i) {
    const auto planes = signal.next_planar();
    if (dst_framing) {
      out.push_back(plain_in_dst_framing(channels, [&](std::size_t c, std::size_t k) { return planes[c][k]; }));
    } else {
      Bytes f(9408);
      // Plain frames take the two channels byte by byte in turn, 2 * 4704 = 9408 bytes.
      for (std::size_t k = 0; k < 4704; ++k) {
        f[2 * k] = planes[0][k];
        f[2 * k + 1] = planes[1][k];
      }
      out.push_back(std::move(f));
    }
  }
  return out;
}

// Frames of equal size that only look DST coded by their first byte; size must be at least 1.
std::vector<Bytes> dst_stand_in_frames(std::size_t n, std::size_t size) {
  std::vector<Bytes> out(n, Bytes(size, 0x5A));
  for (auto& f : out) f[0] = 0x80;
  return out;
}

std::vector<Bytes> six_channel_frames(std::size_t n, const std::function<std::uint8_t(std::size_t, std::size_t)>& ch3) {
  std::vector<Bytes> out;
  for (std::size_t k = 0; k < n; ++k) {
    out.push_back(plain_in_dst_framing(6, [&](std::size_t c, std::size_t i) {
      return c == 2 ? ch3(k, i) : static_cast<std::uint8_t>(i * 7 + c);
    }));
  }
  return out;
}

AudioSpec signal_audio(std::uint8_t frame_format, std::uint8_t channels, std::vector<std::uint32_t> track_frames) {
  AudioSpec a;
  a.frame_format = frame_format;
  a.channels = channels;
  std::uint32_t total = 0;
  for (auto n : track_frames) total += n;
  // Counted before track_frames is moved from below, so that the tracks use up exactly the frames
  // made.
  a.frames = signal_frames(channels, total, frame_format == 0);
  a.track_frames = std::move(track_frames);
  return a;
}

void put_signal_keeping_texts(AreaSpec& area, std::uint8_t frame_format, std::uint8_t channels,
                              std::vector<std::uint32_t> track_frames) {
  // A copy, as put_audio replaces area.tracks. New tracks beyond the old count keep what they got
  // from the first one.
  const std::vector<TrackSpec> texts = area.tracks;
  put_audio(area, signal_audio(frame_format, channels, std::move(track_frames)));
  for (std::size_t k = 0; k < area.tracks.size() && k < texts.size(); ++k) {
    area.tracks[k].text = texts[k].text;
    area.tracks[k].isrc = texts[k].isrc;
    area.tracks[k].indexes.clear();
  }
}

DiscSpec signal_disc(std::uint8_t frame_format, std::uint8_t channels, std::vector<std::uint32_t> track_frames) {
  DiscSpec d;
  const AudioSpec a = signal_audio(frame_format, channels, std::move(track_frames));
  if (channels != 2) {
    d.stereo.reset();
    d.multichannel = AreaSpec{};
    d.multichannel->channel_count = channels;
    d.multichannel->area_config = channels == 6 ? 4 : 3;
    put_audio(*d.multichannel, a);
  } else {
    put_audio(*d.stereo, a);
  }
  return d;
}

// Adds sectors to each address in the list at offset at and returns the number of entries. A
// negative shift works by unsigned wrap-around: 544 with -4 gives 540. Only the low 24 bits are
// written back, and an entry's last two bytes stay.
std::size_t shift_access_list(const std::filesystem::path& image, std::uint64_t at, std::int32_t sectors) {
  const std::string bytes = read_file(image);
  const auto byte = [&](std::uint64_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes.at(i))); };
  // N_Entries at bytes 8-9; 5-byte entries from byte 18, a 3-byte LSN first.
  const std::size_t n = (byte(at + 8) << 8) | byte(at + 9);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint64_t e = at + 18 + 5 * k;
    const std::uint32_t lsn = ((byte(e) << 16) | (byte(e + 1) << 8) | byte(e + 2)) + static_cast<std::uint32_t>(sectors);
    patch_file(image, e, std::vector<std::uint8_t>{std::uint8_t(lsn >> 16), std::uint8_t(lsn >> 8), std::uint8_t(lsn)});
  }
  return n;
}

}  // namespace kit

