/*
 * Works out the frame at which reading can stop when just some tracks are wanted: the end of the
 * highest selected one. No result means that no such bound applies.
 */
#include "orvisk/sacd/trevane/extract/subset_bound.hpp"

#include <algorithm>

namespace orvisk::sacd::trevane::extract {

// Selection entries are positions counted from 1. For a selection of 2 and 5 the result is
// starts[4] plus durations[4], in frames; the order of the entries does not matter.
std::optional<std::uint32_t> subset_stop_bound(bool per_track_format, bool keep_pause,
                                               std::optional<std::span<const std::uint32_t>> selection,
                                               std::uint64_t track_count,
                                               std::span<const ::sacd_core::timecode::TimeCode> starts,
                                               std::span<const ::sacd_core::timecode::TimeCode> durations) {
  // The empty test must come before the maximum is taken below, as std::ranges::max needs at least
  // one element.
  if (!selection || selection->empty() || !per_track_format) return std::nullopt;
  // With pauses kept, selecting the last track gives no bound.
  if (keep_pause && std::ranges::find(*selection, track_count) != selection->end()) return std::nullopt;
  const std::uint64_t m = std::ranges::max(*selection);
  // Keeps m - 1 from wrapping at 0 and from reading past the end of either list.
  if (m == 0 || m > starts.size() || m > durations.size()) return std::nullopt;
  const auto start = starts[m - 1].frame_number();
  const auto length = durations[m - 1].frame_number();
  if (!start || !length) return std::nullopt;
  return *start + *length;
}

}  // namespace orvisk::sacd::trevane::extract
