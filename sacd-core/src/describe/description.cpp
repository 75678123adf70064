// Building the description from the imported disc's typed records.
#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "sacd_core/records/area_toc.hpp"
#include "sacd_core/describe/describe.hpp"
#include "sacd_core/records/igl.hpp"
#include "sacd_core/records/index_list.hpp"
#include "sacd_core/records/master_text.hpp"
#include "sacd_core/records/master_toc.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/text/text.hpp"
#include "sacd_core/text/text_channel_match.hpp"
#include "sacd_core/records/track_text.hpp"
#include "sacd_core/records/trl1.hpp"
#include "sacd_core/records/trl2.hpp"

namespace sacd_core::describe {
namespace {

using read::Region;
using timecode::TimeCode;

constexpr std::uint64_t kMasterTocOffset = geometry::MASTER_TOC_LSN * geometry::SECTOR_SIZE;
constexpr std::size_t kMaxTextChannels = 8;
// Track text entries with more items than this are listed by over_cap_tracks; an entry with
// exactly 10 is not.
constexpr std::size_t kTrackItemCap = 10;

// Searches by record type in region order and gives null when no region holds a T. Callers must
// test for that, since a disc may lack any of these lists.
template <class T>
const T* first_of(const std::vector<Region>& regions) {
  for (const Region& r : regions) {
    if (const T* p = r.get_if<T>()) return p;
  }
  return nullptr;
}

// All three bytes must be 0xFF. A code with just one or two such bytes is treated as an ordinary
// time.
bool is_invalid(const TimeCode& tc) { return tc.minutes == 0xFF && tc.seconds == 0xFF && tc.frames == 0xFF; }

// Frames of a time code; 0 for the invalid sentinel.
std::uint64_t frames_of(const TimeCode& tc) { return is_invalid(tc) ? 0 : tc.frame_position(); }

// The first byte holds the channel count. It is capped, so a stored 200 yields 8, and an empty
// block yields 0.
std::uint8_t declared_channels(const std::vector<std::uint8_t>& text_channels) {
  return text_channels.empty() ? 0 : static_cast<std::uint8_t>(std::min<std::size_t>(text_channels[0], kMaxTextChannels));
}

// The text shown for a stored text: set-7 escapes applied, empty as absent.
std::optional<std::string> shown(std::optional<std::string> text, text::CharSet set) {
  // The escapes are applied before the emptiness test, so a text that has nothing left after them
  // also counts as absent.
  if (text && set == text::CharSet::Iso8859_1Esc) text = text::code7_shown(*text).text;
  if (text && text->empty()) return std::nullopt;
  return text;
}

struct VersionFlags {
  bool v130 = false;
  bool v200 = false;
};

// Version 1.20 sets neither flag, 1.30 sets v130, and 2.00 sets both, so v200 implies v130.
// Without a Master TOC both stay false and the later lists are left alone.
VersionFlags version_flags(const master_toc::MasterToc* mt) {
  if (mt == nullptr) return {};
  const std::uint8_t major = mt->version[0], minor = mt->version[1];
  return VersionFlags{major > 1 || (major == 1 && minor >= 30), major > 1};
}

std::string loudspeaker_name(std::uint8_t area_config) {
  using K = area_toc::LoudspeakerConfig::Kind;
  switch (area_toc::LoudspeakerConfig::from_area_config(area_config).kind) {
    case K::Stereo: return "Stereo";
    case K::FiveChannel: return "FiveChannel";
    case K::FivePointOne: return "FivePointOne";
    case K::Reserved: break;
  }
  return "Reserved";
}

// Element 0 is bit 3 and element 3 is bit 6, so 0x28 gives true, false, true, false. The other
// bits are ignored here; build_track reads bit 7 of the track flags separately.
std::array<bool, 4> flags_from_bits_3_to_6(std::uint8_t byte) {
  return {(byte & 0x08) != 0, (byte & 0x10) != 0, (byte & 0x20) != 0, (byte & 0x40) != 0};
}

// The area text channel the track texts are shown from by default: the one
// matching the disc's first text channel, else channel 0.
std::uint8_t primary_channel(const read::Disc& disc, const area_toc::AreaToc& atoc, std::uint8_t n) {
  std::uint8_t choice = 0;
  if (const master_toc::MasterToc* mt = find_master_toc(disc.master)) {
    const auto disc_list = master_toc::MasterToc::text_channel_list(mt->text_channels);
    if (!disc_list.empty()) {
      const auto area_list = master_toc::MasterToc::text_channel_list(atoc.text_channels);
      const auto found = text_channel_match::channel_for(area_list, disc_list[0].first, disc_list[0].second);
      using K = text_channel_match::ChannelLookup::Kind;
      // A match on language alone is good enough. Any other result keeps channel 0.
      if (found.kind == K::Exact || found.kind == K::LanguageOnly) choice = found.index;
    }
  }
  // The caller uses the result as an index into n text entries, so it must stay below n. Zero is
  // handled first because n - 1 would then not fit the unsigned type.
  return n == 0 ? 0 : std::min<std::uint8_t>(choice, n - 1);
}

// Keeps the largest item count of each track over all text channels. If track 3 has 11 items in
// one channel and 14 in another, the result is one entry with 14. The map makes the list come out
// in ascending track order.
std::vector<OverCapTrack> over_cap_tracks(const track_text::TrackText* tt) {
  std::map<std::uint8_t, std::uint64_t> worst;
  if (tt == nullptr) return {};
  for (const auto& channel : tt->entries) {
    for (std::size_t j = 0; j < channel.size(); ++j) {
      if (!channel[j] || channel[j]->entry.fields.size() <= kTrackItemCap) continue;
      // Track numbers count from 1 and are held at 255, so the conversion to a byte cannot wrap
      // round to a low number.
      const auto track = static_cast<std::uint8_t>(std::min<std::size_t>(j + 1, 255));
      std::uint64_t& n = worst[track];
      n = std::max<std::uint64_t>(n, channel[j]->entry.fields.size());
    }
  }
  std::vector<OverCapTrack> out;
  for (const auto& [track, n] : worst) out.push_back(OverCapTrack{track, n});
  return out;
}

// The stored text may cover fewer channels or tracks than the area declares, so a position outside
// it counts as having no items.
std::size_t item_count(const track_text::TrackText* tt, std::size_t channel, std::size_t track) {
  if (tt == nullptr || channel >= tt->entries.size() || track >= tt->entries[channel].size()) return 0;
  const auto& slot = tt->entries[channel][track];
  return slot ? slot->entry.fields.size() : 0;
}

// Gathers what the separate lists say about track j, counted from 0. Each list may be null or
// shorter than the track count, and whatever it lacks keeps its default. The area's index and
// dst_coded must already be set, because they are read here.
DescTrack build_track(const DescArea& area, std::size_t j, std::uint8_t n, std::uint8_t primary,
                      const std::vector<master_toc::TextChannelEntry>& channels, const trl1::Trl1* trl1,
                      const trl2::Trl2* trl2, const igl::IsrcGenreList* igl, const track_text::TrackText* tt) {
  DescTrack track;
  track.index = j + 1;
  for (std::uint8_t c = 0; c < n; ++c) {
    DescTrackText text;
    text.locale = c;
    text.n_items = item_count(tt, c, j);
    const std::uint8_t code = c < channels.size() ? channels[c].second : 0;
    // Codes outside 1..7 name no character set to decode with. The entry is still added with empty
    // fields, so that the position in text_by_locale stays equal to the channel number.
    if (tt != nullptr && code >= 1 && code <= 7) {
      const auto set = text::CharSet::from_disc_code(code);
      for (std::size_t k = 0; k < track_text::kTrackFieldCount; ++k) {
        const auto field = static_cast<track_text::TrackField>(k);
        auto decoded = tt->read_entry_field_decoded(c, j, field, set, static_cast<std::uint8_t>(area.index));
        if (!decoded || !decoded->has_value()) continue;
        text.field(k) = shown(std::move(**decoded), set).value_or("");
      }
    }
    track.text_by_locale.push_back(std::move(text));
  }
  if (n >= 1) {
    // The index is in range because the loop above added exactly n entries and primary_channel
    // stays below n. Fields empty in this channel are not filled from another one.
    const DescTrackText& main = track.text_by_locale[primary];
    for (std::size_t k = 0; k < track_text::kTrackFieldCount; ++k) {
      if (!main.field(k).empty()) track.field(k) = main.field(k);
    }
  }

  // Shown when Track_List_2 is missing or has no entry for this track.
  track.start_time = track.duration = "--:--:--";
  std::uint64_t previous_end = 0;  // start + length of the track before, from Track_List_2
  if (trl2 != nullptr) {
    if (j < trl2->starts.size()) {
      const auto& s = trl2->starts[j];
      track.start_time = time_code_text(s.time_code.minutes, s.time_code.seconds, s.time_code.frames);
      track.start_frames = frames_of(s.time_code);
      // The upper three bits hold this value, so a mode byte of 0xA0 gives 5.
      track.extra_use = static_cast<std::uint8_t>(s.track_mode >> 5);
    }
    if (j < trl2->durations.size()) {
      const auto& d = trl2->durations[j];
      track.duration = time_code_text(d.time_code.minutes, d.time_code.seconds, d.time_code.frames);
      track.duration_frames = frames_of(d.time_code);
      track.index_list_present = (d.track_flags & 0x80) != 0;
      track.track_mute_flags = flags_from_bits_3_to_6(d.track_flags);
    }
    // The first track has no predecessor, so its previous end stays 0 and its pause equals its own
    // start time.
    if (j > 0) {
      if (j - 1 < trl2->starts.size()) previous_end += frames_of(trl2->starts[j - 1].time_code);
      if (j - 1 < trl2->durations.size()) previous_end += frames_of(trl2->durations[j - 1].time_code);
    }
  }
  // If the previous track starts at frame 150 and lasts 1000, its end is 1150, and a start at 1300
  // leaves a pause of 150. Overlapping times give 0, where a plain subtraction would wrap.
  track.pause_frames = track.start_frames > previous_end ? track.start_frames - previous_end : 0;

  if (trl1 != nullptr) {
    if (j < trl1->track_start_address.size()) track.lsn_start = trl1->track_start_address[j];
    if (j < trl1->track_length.size()) track.lsn_length = trl1->track_length[j];
  }
  if (igl != nullptr) {
    track.isrc = igl->read_isrc(j);
    if (track.isrc) {
      if (auto parts = igl::isrc_components(*track.isrc)) {
        track.isrc_components =
            IsrcParts{parts->country_code, parts->owner_code, parts->recording_year, parts->designation_code};
      }
    }
    // Table 0 with index 0 means that no genre was given, so the field stays unset.
    if (j < igl->genres.size() && (igl->genres[j].table != 0 || igl->genres[j].index != 0)) {
      track.genre = GenreRef{igl->genres[j].table, igl->genres[j].index};
    }
  }
  track.dst_coded = area.dst_coded;
  return track;
}

}  // namespace

// Looks at the fixed byte offset rather than for the first record of the type. If the region there
// holds something else, the result is null, and from_disc then yields no description.
const master_toc::MasterToc* find_master_toc(const std::vector<Region>& head) {
  const Region* region = read::head_region_at(head, kMasterTocOffset);
  return region != nullptr ? region->get_if<master_toc::MasterToc>() : nullptr;
}

// Tells from the disc version whether the track weblink list slot (first) and the playlists slot
// (second) are in use. from_disc and complete_area_lists apply the same two flags.
std::pair<bool, bool> later_list_slots(const std::vector<Region>& head) {
  const VersionFlags flags = version_flags(find_master_toc(head));
  return {flags.v130, flags.v200};
}

// Works backwards from the audio: the TOC-1 regions end where the audio begins, so its offset
// minus their total length is where TOC-1 starts. An audio offset of 1146880 with 32768 bytes of
// regions gives 1114112.
std::optional<std::uint64_t> area_toc_1_byte_offset(const read::DiscArea& area) {
  std::uint64_t sum = 0;
  for (const Region& region : area.toc_1) {
    const std::uint64_t len = region.byte_len();
    // The sum never exceeds the audio offset, so this subtraction cannot wrap. Regions that would
    // reach back before the start of the image give nullopt.
    if (len > area.audio.offset - sum) return std::nullopt;
    sum += len;
  }
  return area.audio.offset - sum;
}

// Needs a parsed area TOC and gives nullopt without one. The track lists, genre list and track
// texts are optional, and build_track copes with their absence.
std::optional<DescArea> build_area(const read::Disc& disc, std::size_t index) {
  if (index >= disc.areas.size()) return std::nullopt;
  const read::DiscArea& source = disc.areas[index];
  const auto* atoc = first_of<area_toc::AreaToc>(source.toc_1);
  if (atoc == nullptr) return std::nullopt;
  const auto* trl1 = first_of<trl1::Trl1>(source.toc_1);
  const auto* trl2 = first_of<trl2::Trl2>(source.toc_1);
  const auto* igl = first_of<igl::IsrcGenreList>(source.toc_1);
  const auto* tt = first_of<track_text::TrackText>(source.toc_1);

  DescArea area;
  area.index = index;
  // The low five bits give the speaker layout and the top three the extra setting. A byte of 0x24
  // splits into 4, hence multichannel, and 1.
  area.kind = (atoc->area_config & 0x1F) == 0 ? AreaKind::Stereo : AreaKind::MultiChannel;
  area.channel_count = atoc->channel_count;
  area.max_available_channels = atoc->max_available_channels;
  area.loudspeaker_config = loudspeaker_name(atoc->area_config);
  area.extra_setting = static_cast<std::uint8_t>(atoc->area_config >> 5);
  area.frame_format = atoc->area_flags & 0x0F;
  // Set before the track loop, because build_track copies it into each track.
  area.dst_coded = area.frame_format == 0;
  area.track_count = atoc->track_count;
  area.track_offset = atoc->track_offset;
  area.first_bonus_track_number = atoc->first_bonus_track_number;
  area.area_mute_flags = flags_from_bits_3_to_6(atoc->area_mute_flags);
  area.track_attribute = atoc->area_copy_management & 0x0F;
  const TimeCode total{atoc->total_playtime[0], atoc->total_playtime[1], atoc->total_playtime[2]};
  area.total_area_play_time = time_code_text(total.minutes, total.seconds, total.frames);
  area.total_area_play_time_frames = frames_of(total);
  area.audio_lsn_start = atoc->track_start;
  area.audio_lsn_end = atoc->track_end;
  if (atoc->track_end >= atoc->track_start) {
    // Both ends are inclusive, so a span from 1000 to 1000 is one sector. The sum is done in 64
    // bits, because the full 32-bit range plus one would wrap to 0, and is then capped to fit the
    // field.
    const std::uint64_t sectors = std::uint64_t{atoc->track_end} - atoc->track_start + 1;
    area.audio_sectors = sectors > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(sectors);
  }
  for (const auto& channel : atoc->area_text_shown()) {
    using F = area_toc::AreaTextField;
    area.area_text.channels.push_back(DescAreaTextChannel{channel[F::Description], channel[F::Copyright],
                                                          channel[F::DescriptionPhonetic],
                                                          channel[F::CopyrightPhonetic]});
  }
  area.locales = locales_from_text_channels(atoc->text_channels);
  area.over_cap_tracks = over_cap_tracks(tt);

  const std::uint8_t n = declared_channels(atoc->text_channels);
  const std::uint8_t primary = primary_channel(disc, *atoc, n);
  const auto channels = master_toc::MasterToc::text_channel_list(atoc->text_channels);
  // The declared track count drives the loop, not the length of a list, so a track missing from
  // the lists still gets an entry with defaults.
  for (std::size_t j = 0; j < atoc->track_count; ++j) {
    area.tracks.push_back(build_track(area, j, n, primary, channels, trl1, trl2, igl, tt));
  }
  return area;
}

std::optional<DiscDescription> DiscDescription::from_disc(const read::Disc& disc) {
  const master_toc::MasterToc* mt = find_master_toc(disc.master);
  if (mt == nullptr) return std::nullopt;
  DiscDescription desc;
  // Only a date with all three parts zero counts as absent. A partly filled one is still shown,
  // for example as 2003-00-00.
  if (mt->disc_date_year != 0 || mt->disc_date_month != 0 || mt->disc_date_day != 0) {
    desc.date = fmt::format("{:04}-{:02}-{:02}", mt->disc_date_year, mt->disc_date_month, mt->disc_date_day);
  }
  // The minor number is padded to two digits, so the bytes 1 and 3 read as 1.03 and cannot be
  // mistaken for 1.30.
  desc.spec_version = fmt::format("{}.{:02}", mt->version[0], mt->version[1]);
  desc.set_size = mt->album_set_size;
  desc.set_sequence = mt->album_sequence_number;
  desc.album_catalog = trim_catalog_opt(mt->album_catalog_number);
  desc.disc_catalog = trim_catalog_opt(mt->disc_catalog_number);
  desc.album_genre = genre_refs(mt->album_genre);
  desc.disc_genre = genre_refs(mt->disc_genre);
  desc.weblink = text::decode_weblink_string(mt->disc_weblink_info, 0);
  desc.hybrid = (mt->disc_flags & 0x80) != 0;
  const auto& info = mt->disc_info_2;
  desc.has_extension_area = info.ext_toc_start != 0 || info.ext_data_start != 0;
  desc.has_ekb1 = info.ekb1_start != 0;
  desc.has_ekb2 = info.ekb2_start != 0;
  desc.has_revocation_data = info.rev_area_start != 0;

  const VersionFlags flags = version_flags(mt);
  for (std::size_t i = 0; i < disc.areas.size(); ++i) {
    auto area = build_area(disc, i);
    // A skipped area shifts the positions in desc.areas against disc.areas. Code that needs the
    // source area must go through area.index, as complete_area_lists does.
    if (!area) continue;
    // Cannot be null here, because build_area has just succeeded with the same lookup.
    const auto* atoc = first_of<area_toc::AreaToc>(disc.areas[i].toc_1);
    const auto& p = atoc->list_pointers;
    const std::uint16_t tt = p.track_text_ptr;
    // These lists are not loaded at this point. The flags record that the area TOC points to one,
    // and complete_area_lists clears them once the list has been read.
    area->track_weblinks_unread = flags.v130 && p.track_weblink_list_ptr != 0 && p.track_weblink_list_ptr > tt;
    area->playlists_unread = flags.v200 && p.set_of_playlists_ptr != 0 && p.set_of_playlists_ptr > tt;
    area->index_marks_unread = p.index_list_ptr != 0 && p.index_list_ptr > tt;
    desc.areas.push_back(std::move(*area));
  }

  desc.locales = locales_from_text_channels(mt->text_channels);
  const auto channels = master_toc::MasterToc::text_channel_list(mt->text_channels);
  for (std::size_t i = 0; i < channels.size() && i < kMaxTextChannels; ++i) {
    const std::uint8_t code = channels[i].second;
    if (code < 1 || code > 7) continue;
    const master_text::MasterText* record = disc.master_text(static_cast<std::uint8_t>(i));
    if (record == nullptr) continue;
    const auto set = text::CharSet::from_disc_code(code);
    DescMasterTextLocale entry;
    // Channels can be skipped above, so the entry carries its own channel number and its position
    // in the list must not be used for it.
    entry.locale = static_cast<std::uint8_t>(i);
    for (std::size_t k = 0; k < master_text::kMasterFieldCount; ++k) {
      auto decoded = record->read_field_decoded(static_cast<master_text::MasterField>(k), set);
      if (!decoded || !decoded->has_value()) continue;
      entry.field(k) = shown(std::move(**decoded), set);
    }
    // Malformed slots are listed next to the fields that did decode, so one damaged field does not
    // hide the rest of the record.
    for (const auto& [field, position] : record->malformed_slots()) {
      entry.damaged.push_back(DamagedMasterField{field, position});
    }
    desc.master_text.push_back(std::move(entry));
  }
  return desc;
}

// Second step after from_disc: fetches the lists that lie behind the track texts through read_at
// and adds them to the description. A list that cannot be read leaves its unread flag as it was,
// and the other areas are still completed.
void complete_area_lists(DiscDescription& desc, const read::Disc& disc, const ListReader& read_at) {
  const VersionFlags flags = version_flags(find_master_toc(disc.master));
  for (DescArea& area : desc.areas) {
    if (area.index >= disc.areas.size()) continue;
    const read::DiscArea& source = disc.areas[area.index];
    const auto* atoc = first_of<area_toc::AreaToc>(source.toc_1);
    const auto base = area_toc_1_byte_offset(source);
    if (atoc == nullptr || !base) continue;
    // 255 stands for no usable character set. A stored code of 1..7 becomes an index of 0..6, and
    // the size test guards the read of tc[10].
    std::uint8_t charset_index = 255;
    const auto& tc = atoc->text_channels;
    if (tc.size() >= 11 && tc[0] != 0 && tc[10] >= 1 && tc[10] <= 7) charset_index = static_cast<std::uint8_t>(tc[10] - 1);

    const auto& p = atoc->list_pointers;
    const std::uint16_t text_ptr = p.track_text_ptr;
    // A list is read only when its pointer lies after the Track Text's.
    auto read_list = [&](std::uint16_t ptr, std::uint64_t len) -> std::optional<std::vector<std::uint8_t>> {
      if (ptr == 0 || ptr <= text_ptr) return std::nullopt;
      const std::uint64_t offset = std::uint64_t{ptr} * geometry::SECTOR_SIZE;
      // The pointer counts sectors from the start of TOC-1. This keeps a base near the top of the
      // range from wrapping to an offset early in the image.
      if (offset > UINT64_MAX - *base) return std::nullopt;
      return read_at(*base + offset, len);
    };
    if (flags.v130) {
      if (auto bytes = read_list(p.track_weblink_list_ptr, 8192)) {
        area.track_weblinks = parse_track_weblink_list(*bytes, atoc->track_count);
        // A list that was read but yields no entries keeps the flag set.
        area.track_weblinks_unread = area.track_weblinks.empty();
      }
    }
    if (flags.v200) {
      if (auto bytes = read_list(p.set_of_playlists_ptr, 10240)) {
        area.playlists = parse_set_of_playlists(*bytes, charset_index);
        area.playlists_unread = false;
      }
    }
    // Unlike the two lists above, this one does not depend on the disc version.
    if (auto bytes = read_list(p.index_list_ptr, 20480)) {
      auto list = index_list::IndexList::parse(*bytes, atoc->track_count);
      // Moves on to the next area and leaves the marks flagged as unread. This works because the
      // index list is the last one handled, so any step added below it would be skipped as well.
      if (!list) continue;
      for (std::size_t k = 0; k < area.tracks.size(); ++k) {
        DescTrack& track = area.tracks[k];
        if (track.start_frames > 0xFFFFFFFFu) continue;
        // Cleared before the marks are added, so a second call does not double them, and a track
        // the list does not cover ends up with none.
        track.index_marks.clear();
        if (k >= list->tracks.size()) continue;
        for (const TimeCode& mark : list->tracks[k]) {
          if (is_invalid(mark)) continue;
          const std::uint64_t at = mark.frame_position();
          // Marks are stored relative to the track: with a start at frame 4500, a mark at 5250
          // becomes 750. One that lies before the start is dropped, as the unsigned difference
          // would wrap.
          if (at >= track.start_frames) track.index_marks.push_back(static_cast<std::uint32_t>(at - track.start_frames));
        }
      }
      area.index_marks_unread = false;
    }
  }
}

}  // namespace sacd_core::describe
