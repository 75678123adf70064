#pragma once
// The shared layout of Track_List_1 and Track_List_2: a signature, then two
// halves of 1020 bytes each, holding one 4-byte entry per track followed by
// the bytes behind the entries, kept as read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "records/record_errors.hpp"
#include "sacd_core/base/geometry.hpp"

namespace sacd_core::detail {

inline constexpr std::size_t kTrackListHalf = 1020;
inline constexpr std::size_t kTrackListMax = 255;

using Entry4 = std::array<std::uint8_t, 4>;

struct TrackListHalves {
  std::vector<Entry4> first;
  std::vector<Entry4> second;
  std::vector<std::uint8_t> rest_first;
  std::vector<std::uint8_t> rest_second;
};

// Reads a track list sector for `n` (at most 255) tracks; refuses a wrong size or signature
// with "missing {sig} magic".
std::expected<TrackListHalves, SacdError> read_track_list(std::span<const std::uint8_t> sector,
                                                         const char (&sig)[9], std::size_t n);

// Texts of the emit refusals; each takes the numbers the message shows.
struct TrackListNames {
  const char* record;        // "Trl1"
  const char* first_plural;  // "start addresses"
  const char* second_plural; // "lengths"
  const char* second_rest;   // "reserved-after-lengths"
};

std::expected<std::vector<std::uint8_t>, SacdError> write_track_list(
    const char (&sig)[9], const TrackListNames& names, const std::vector<Entry4>& first,
    const std::vector<Entry4>& second, const std::vector<std::uint8_t>& rest_first,
    const std::vector<std::uint8_t>& rest_second);

}  // namespace sacd_core::detail
