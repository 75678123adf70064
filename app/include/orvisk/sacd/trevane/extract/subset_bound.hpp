#pragma once
// Where the reading of an area may stop when only some of its tracks are
// extracted to track files: the end of the last selected track.
#include <cstdint>
#include <optional>
#include <span>

#include "sacd_core/records/timecode.hpp"

namespace orvisk::sacd::trevane::extract {

// The frame (from the area's first) at which the highest selected position
// ends: its Track List 2 start plus its length, in 32 bits. None without a
// selection, for an Edited Master, when keep-pause holds the last track (its
// file needs the whole area), or when that track's codes are missing or the
// all-0xFF sentinel.
std::optional<std::uint32_t> subset_stop_bound(bool per_track_format, bool keep_pause,
                                               std::optional<std::span<const std::uint32_t>> selection,
                                               std::uint64_t track_count,
                                               std::span<const ::sacd_core::timecode::TimeCode> starts,
                                               std::span<const ::sacd_core::timecode::TimeCode> durations);

}  // namespace orvisk::sacd::trevane::extract
