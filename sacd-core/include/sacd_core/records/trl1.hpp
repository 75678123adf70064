#pragma once
// Track_List_1 ("SACDTRL1"): each track's first sector and length in sectors.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "sacd_core/base/error.hpp"

namespace sacd_core::trl1 {

struct Trl1 {
  std::vector<std::uint32_t> track_start_address;
  std::vector<std::uint32_t> track_length;
  // Bytes of each half behind the per-track entries, exactly as read
  // (1020 - 4n bytes each for n tracks).
  std::vector<std::uint8_t> reserved_after_starts;
  std::vector<std::uint8_t> reserved_after_lengths;

  // `sector` must be 2048 bytes; `track_count` is the owning Area TOC's N_Tracks.
  static std::expected<Trl1, error::SacdError> parse(std::span<const std::uint8_t> sector,
                                                     std::uint8_t track_count);
  std::expected<std::vector<std::uint8_t>, error::SacdError> emit() const;
  std::string debug() const;

  bool operator==(const Trl1&) const = default;
};

}  // namespace sacd_core::trl1
