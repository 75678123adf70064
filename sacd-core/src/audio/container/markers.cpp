/*
 * Converts between track layouts and DSDIFF-style marker lists, counting positions in frames of
 * 1/75 second. build_markers makes the list for several tracks and track_file_markers_with_indexes
 * the one for a single track. In the other direction, markers_to_tracks checks a list and cuts it
 * into windows, which index_marks_per_track then uses to assign the index marks. Input that breaks
 * a rule is refused with an error and yields no partial list.
 */
#include "sacd_core/audio/container/markers.hpp"

#include <algorithm>
#include <limits>

#include "sacd_core/base/debug_text.hpp"

namespace sacd_core::audio::container::markers {
namespace {

using error::ContainerError;

constexpr std::string_view kCountMismatch = "start/duration count mismatch";
constexpr std::string_view kTooManyIndexLists = "more index lists than tracks";
constexpr std::string_view kNoTrack = "an Edited Master needs at least one Track";
constexpr std::string_view kTooManyTracks = "more than 255 Tracks (DSDIFF Edited Master maximum)";
constexpr std::string_view kSentinel = "Time_Code is the invalid sentinel";
constexpr std::string_view kOverlap = "track music end overlaps the next track start";
constexpr std::string_view kIndexOutside = "Index_Start_TC lies outside its track";
constexpr std::string_view kFrameOverflow = "pause + music overflows the frame counter";
constexpr std::string_view kTrackIndexOutside = "index mark lies outside its track";
constexpr std::string_view kFlagCount = "mute-flag count does not match the number of Tracks";

// Limits both the tracks that build_markers accepts and those that markers_to_tracks returns.
constexpr std::size_t kMaxTracks = 255;

// Returns std::unexpected rather than a full result, so functions with different value types can
// all return it directly.
std::unexpected<ContainerError> refuse(std::string_view text) {
  return std::unexpected<ContainerError>(ContainerError::MarkerModel{text});
}

// Marks at the same position keep the order in which they were added, so ProgramStart stays ahead
// of a TrackStart at 0. The builders rely on this.
void sort_stably(MarkerSet& set) {
  std::ranges::stable_sort(set.markers, {}, &Marker::position);
}

}  // namespace

// Splits a frame count into clock fields, with 270000 frames to the hour. Position 274580 is 3661
// seconds and 5 frames, which gives 1 hour, 1 minute, 1 second and 5 * kSamplesPerFrame samples.
Marker marker_at(std::uint32_t position, MarkType type) {
  Marker m;
  m.position = position;
  m.mark_type = type;
  m.hours = static_cast<std::uint16_t>(position / 270000);
  m.minutes = static_cast<std::uint8_t>((position / 75 % 3600) / 60);
  m.seconds = static_cast<std::uint8_t>(position / 75 % 60);
  m.samples = (position % 75) * kSamplesPerFrame;
  return m;
}

// The reverse of marker_at, with an offset added. Samples and offset are cut to whole frames
// separately, towards zero, so one and a half frames of samples plus half a frame of offset add 1,
// not 2. The result is signed because a negative offset can take it below zero.
std::int64_t mark_position(std::uint16_t hours, std::uint8_t minutes, std::uint8_t seconds, std::uint32_t samples,
                           std::int32_t offset) {
  const std::int64_t whole = (std::int64_t{hours} * 3600 + std::int64_t{minutes} * 60 + seconds) * 75;
  return whole + std::int64_t{samples} / kSamplesPerFrame + std::int64_t{offset} / std::int64_t{kSamplesPerFrame};
}

std::expected<void, ContainerError> MarkerSet::set_track_mute_flags(std::span<const std::uint8_t> flags) {
  const auto starts = static_cast<std::size_t>(
      std::ranges::count(markers, MarkType::TrackStart, &Marker::mark_type));
  // Checked before any marker changes, so a refused call leaves the set as it was and flags[k++]
  // below stays in range.
  if (flags.size() != starts) return refuse(kFlagCount);
  std::size_t k = 0;
  for (auto& m : markers) {
    if (m.mark_type != MarkType::TrackStart) continue;
    const unsigned b = flags[k++];
    // Moves bits 0 to 2 up to bits 1 to 3 and bit 3 down to bit 0, and drops the rest. A byte of
    // 0x09 becomes 2 | 1 = 3.
    m.track_flags = static_cast<std::uint16_t>(((b * 2) & 0x0E) | ((b / 8) & 1));
  }
  return {};
}

std::expected<MarkerSet, ContainerError> build_markers(std::span<const timecode::TimeCode> starts,
                                                       std::span<const timecode::TimeCode> durations,
                                                       std::span<const std::vector<timecode::TimeCode>> index_lists) {
  if (starts.size() != durations.size()) return refuse(kCountMismatch);
  // Fewer lists than tracks is fine: the tracks without a list get no index marks.
  if (index_lists.size() > starts.size()) return refuse(kTooManyIndexLists);
  if (starts.empty()) return refuse(kNoTrack);
  if (starts.size() > kMaxTracks) return refuse(kTooManyTracks);

  MarkerSet set;
  set.markers.push_back(marker_at(0, MarkType::ProgramStart));
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const auto start = starts[i].frame_number();
    const auto length = durations[i].frame_number();
    if (!start || !length) return refuse(kSentinel);
    // Both codes are at most 255:255:255, so the sum stays far inside 32 bits.
    const std::uint32_t end = *start + *length;
    set.markers.push_back(marker_at(*start, MarkType::TrackStart));
    if (i + 1 < starts.size()) {
      // With a start of 150 and a length of 300 the end is 450. A next start of 449 is refused,
      // 450 adds no stop, and 600 adds a stop at 450.
      const auto next = starts[i + 1].frame_number();
      if (!next) return refuse(kSentinel);
      if (*next < end) return refuse(kOverlap);
      // A next track starting right at the end closes this one itself.
      if (*next > end) set.markers.push_back(marker_at(end, MarkType::TrackStop));
    } else {
      // No later start can close the last track, so it needs a stop of its own. Without one,
      // markers_to_tracks would report TrackUnended.
      set.markers.push_back(marker_at(end, MarkType::TrackStop));
    }
    if (i < index_lists.size()) {
      for (const auto& code : index_lists[i]) {
        const auto at = code.frame_number();
        if (!at) return refuse(kSentinel);
        // Both limits are inclusive, so an index may sit on the track's start or on its end.
        if (*at < *start || *at > end) return refuse(kIndexOutside);
        set.markers.push_back(marker_at(*at, MarkType::Index));
      }
    }
  }
  // Index marks were added after their track's stop, so the list is not yet in position order.
  sort_stably(set);
  return set;
}

// Lays out one track behind a pause, with index offsets counted from the track start. A pause of
// 150, music of 3000 and an offset of 75 give marks at 0, 150, 225 and 3150.
std::expected<MarkerSet, ContainerError> track_file_markers_with_indexes(
    std::uint32_t pause, std::uint32_t music, std::span<const std::uint32_t> index_offsets) {
  // The sum is tested in 64 bits, so the 32-bit additions below cannot wrap. That covers pause + h
  // too, as h is at most music.
  if (std::uint64_t{pause} + music > std::numeric_limits<std::uint32_t>::max()) return refuse(kFrameOverflow);
  MarkerSet set;
  set.markers.push_back(marker_at(0, MarkType::ProgramStart));
  set.markers.push_back(marker_at(pause, MarkType::TrackStart));
  for (std::uint32_t h : index_offsets) {
    // The music's first frame is the track start itself, not an index.
    if (h < 1 || h > music) return refuse(kTrackIndexOutside);
    set.markers.push_back(marker_at(pause + h, MarkType::Index));
  }
  // Added after the indexes, so an index on the very end sorts ahead of the stop.
  set.markers.push_back(marker_at(pause + music, MarkType::TrackStop));
  sort_stably(set);
  return set;
}

std::string TrackWindowError::debug() const {
  return std::visit(
      [](const auto& k) -> std::string {
        using K = std::decay_t<decltype(k)>;
        debug_text::Fields f(K::kName);
        if constexpr (std::is_same_v<K, TooManyTracks>) {
          f.num("tracks", k.tracks);
        } else if constexpr (std::is_same_v<K, TrackTooShort>) {
          f.num("frames", k.frames).num("track", k.track);
        } else if constexpr (std::is_same_v<K, MarkersOutOfOrder>) {
          f.num("index", k.index);
        } else if constexpr (std::is_same_v<K, MarkerPastEnd>) {
          f.num("position", k.position).num("total_frames", k.total_frames);
        } else if constexpr (std::is_same_v<K, TrackUnended>) {
          f.num("track", k.track);
        } else if constexpr (std::is_same_v<K, Desynced>) {
          return debug_text::wrapped(K::kName, debug_text::quoted(k.text));
        }
        // An alternative without a branch above adds no fields and shows just its name.
        return f.str();
      },
      value_);
}

// Turns a sorted marker list into one window per TrackStart. The checks run in a fixed order, so a
// list with several faults reports the first one met.
std::expected<std::vector<TrackWindow>, TrackWindowError> markers_to_tracks(std::span<const Marker> markers,
                                                                            std::uint32_t total_frames) {
  using E = TrackWindowError;
  // Equal positions are allowed; just a step backwards is refused. The subtractions below depend
  // on this order.
  for (std::size_t i = 1; i < markers.size(); ++i) {
    if (markers[i].position < markers[i - 1].position) return std::unexpected<E>(E::MarkersOutOfOrder{i});
  }
  for (const auto& m : markers) {
    // A mark exactly at total_frames is valid, since a track may end where the audio does.
    if (m.position > total_frames) return std::unexpected<E>(E::MarkerPastEnd{m.position, total_frames});
  }
  // Holds indexes into markers rather than positions, so the search for a track's end can begin
  // right after its start mark.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < markers.size(); ++i) {
    if (markers[i].mark_type == MarkType::TrackStart) starts.push_back(i);
  }
  if (starts.empty()) return std::unexpected<E>(E::NoTrackStart{});
  for (std::size_t i = 0; i < starts.front(); ++i) {
    if (markers[i].mark_type == MarkType::TrackStop) return std::unexpected<E>(E::Desynced{desync::kStopBeforeFirstStart});
  }
  if (starts.size() > kMaxTracks) return std::unexpected<E>(E::TooManyTracks{starts.size()});

  std::vector<TrackWindow> windows;
  std::uint32_t previous_end = 0;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const Marker& start = markers[starts[k]];
    // A track ends at the next start or stop, whichever comes first. Index and ProgramStart marks
    // in between are passed over, and so is a second stop before the next start.
    const auto ender = std::find_if(markers.begin() + static_cast<std::ptrdiff_t>(starts[k]) + 1, markers.end(),
                                    [](const Marker& m) {
                                      return m.mark_type == MarkType::TrackStart || m.mark_type == MarkType::TrackStop;
                                    });
    if (ender == markers.end()) return std::unexpected<E>(E::TrackUnended{k});
    if (ender->position < start.position) return std::unexpected<E>(E::StopBeforeStart{});
    const std::uint32_t length = ender->position - start.position;
    // 75 frames are one second, the shortest track accepted.
    if (length < 75) return std::unexpected<E>(E::TrackTooShort{length, k});
    if (start.position < previous_end) return std::unexpected<E>(E::Desynced{desync::kStartBeforeEnd});
    // The third value is the gap since the previous track's end, or since 0 for the first track.
    // Tracks at 150 to 450 and 600 to 900 both get a gap of 150.
    windows.push_back(TrackWindow{start.position, length, start.position - previous_end});
    previous_end = ender->position;
  }
  return windows;
}

// Gives each window its index marks as offsets from the window's start. For a window at 150 with
// length 300, a mark at 225 becomes 75.
IndexMarks index_marks_per_track(std::span<const Marker> markers, std::span<const TrackWindow> windows) {
  IndexMarks out;
  out.per_track.resize(windows.size());
  for (const auto& m : markers) {
    if (m.mark_type != MarkType::Index) continue;
    const auto in = std::ranges::find_if(windows, [&](const TrackWindow& w) {
      const std::uint64_t end = std::uint64_t{w.start} + w.length;
      // The end is exclusive, so a mark there belongs to the window starting at that point, or is
      // an orphan if there is none. A window whose end does not fit in 32 bits takes no marks.
      return end <= std::numeric_limits<std::uint32_t>::max() && w.start <= m.position && m.position < end;
    });
    if (in == windows.end()) {
      ++out.orphans;
    } else if (m.position != in->start) {
      // A mark on the window's start is neither stored nor counted as an orphan, so stored offsets
      // are at least 1, as track_file_markers_with_indexes requires.
      out.per_track[static_cast<std::size_t>(in - windows.begin())].push_back(m.position - in->start);
    }
  }
  for (auto& list : out.per_track) {
    // std::unique removes just neighbouring duplicates, so the sort has to come first. The lists
    // end up strictly ascending.
    std::ranges::sort(list);
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  return out;
}

static_assert(std::is_nothrow_move_constructible_v<TrackWindowError::Value>);
TrackWindowError::TrackWindowError(const TrackWindowError&) = default;
TrackWindowError::TrackWindowError(TrackWindowError&&) noexcept = default;
TrackWindowError& TrackWindowError::operator=(const TrackWindowError&) = default;
TrackWindowError& TrackWindowError::operator=(TrackWindowError&&) noexcept = default;
TrackWindowError::~TrackWindowError() = default;
bool TrackWindowError::operator==(const TrackWindowError&) const = default;

}  // namespace sacd_core::audio::container::markers
