#pragma once
// Index_List ("SACD_Ind"): per track, the start time codes of its index marks.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "sacd_core/base/error.hpp"
#include "sacd_core/records/timecode.hpp"

namespace sacd_core::index_list {

inline constexpr std::size_t kFirstEntryOffset = 524;

struct IndexList {
  // One list per track, in track order; empty for a track without an entry.
  std::vector<std::vector<timecode::TimeCode>> tracks;

  static std::expected<IndexList, error::SacdError> parse(std::span<const std::uint8_t> bytes,
                                                          std::size_t track_count);
  bool operator==(const IndexList&) const = default;
};

}  // namespace sacd_core::index_list
