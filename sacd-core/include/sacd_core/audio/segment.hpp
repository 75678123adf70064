#pragma once
// An area's frames cut into tracks, and where a frame position or span lies
// among the tracks. Track k's window is [start, start + duration) in frame
// numbers, from Track_List_2; FF FF FF is never a usable time code.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "sacd_core/audio/area.hpp"
#include "sacd_core/audio/error.hpp"
#include "sacd_core/records/timecode.hpp"

namespace sacd_core::audio::segment {

using area::MultiplexedFrame;
using error::AudioError;
using timecode::TimeCode;

struct TrackStream {
  std::vector<MultiplexedFrame> frames;
  std::uint32_t start_lsn{};  // Track_List_1's start, the caller's first LSN for track 1
  std::uint8_t number{};      // 1-based
  bool operator==(const TrackStream&) const = default;
};

struct AreaTracks {
  std::vector<TrackStream> tracks;
  bool with_pauses{};
};

// With pauses, each track takes the pause before it (the first track
// everything from the area's start, the last anything after its end);
// without, frames outside every window are left out.
std::expected<AreaTracks, AudioError> segment(std::span<const MultiplexedFrame> frames, bool with_pauses,
                                              std::span<const std::uint32_t> start_lsns, std::uint32_t first_lsn,
                                              std::span<const TimeCode> starts, std::span<const TimeCode> durations);

// A point among the tracks: the track, whether it lies in the pause before
// that track's start, and its distance in frames from that start.
struct TrackPoint {
  std::size_t track{};
  bool in_pause{};
  std::uint32_t offset{};
  bool operator==(const TrackPoint&) const = default;
};

namespace place {
struct InTrack {
  std::size_t track{};
  std::uint32_t start_offset{}, end_offset{};
  bool operator==(const InTrack&) const = default;
};
struct InPause {
  std::size_t track{};
  std::uint32_t start_offset{}, end_offset{};
  bool operator==(const InPause&) const = default;
};
struct Across {
  TrackPoint start, end;
  bool operator==(const Across&) const = default;
};
// An open-ended span from a point to the end of the area.
struct ToEnd {
  TrackPoint point;
  bool operator==(const ToEnd&) const = default;
};
struct At {
  TrackPoint point;
  bool operator==(const At&) const = default;
};
}  // namespace place

using TrackPlace = std::variant<place::InTrack, place::InPause, place::Across, place::ToEnd, place::At>;

// Where the span [first, end) lies (to the end of the area without `end`; a
// point when `end` is not after `first`). None when the area has no usable
// track windows.
std::optional<TrackPlace> place_in_tracks(std::uint32_t first, std::optional<std::uint32_t> end,
                                          std::span<const TimeCode> starts, std::span<const TimeCode> durations);

}  // namespace sacd_core::audio::segment
