#pragma once
// Track_List_2 ("SACDTRL2"): each track's start time and duration as time
// codes, with one Track_Mode and one Track_Flags byte per track.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "sacd_core/base/error.hpp"
#include "sacd_core/records/timecode.hpp"

namespace sacd_core::trl2 {

struct TrackStart {
  timecode::TimeCode time_code;  // Track_Start_Time_Code
  std::uint8_t track_mode = 0;   // bits 7..5 Extra_Use
  bool operator==(const TrackStart&) const = default;
};

struct TrackDuration {
  timecode::TimeCode time_code;  // Track_Time_Length
  std::uint8_t track_flags = 0;  // bit 7 ILP, bits 6..3 TMF4..TMF1
  bool operator==(const TrackDuration&) const = default;
};

struct Trl2 {
  std::vector<TrackStart> starts;
  std::vector<TrackDuration> durations;
  std::vector<std::uint8_t> reserved_after_starts;
  std::vector<std::uint8_t> reserved_after_durations;

  static std::expected<Trl2, error::SacdError> parse(std::span<const std::uint8_t> sector,
                                                     std::uint8_t track_count);
  std::expected<std::vector<std::uint8_t>, error::SacdError> emit() const;
  std::string debug() const;

  bool operator==(const Trl2&) const = default;
};

}  // namespace sacd_core::trl2
