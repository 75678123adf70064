#pragma once
// A user's list of tracks ("1,3-5") read into the positions of one area.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvisk::sacd::trevane::extract {

// An unsigned decimal number as track selections write it: an optional "+",
// then one or more ASCII digits and nothing else, fitting in 64 bits.
std::optional<std::uint64_t> parse_track_number(std::string_view text);

// The selection is written in disc-wide track numbers (offset+1 to
// offset+count); the result is positions within the area (1 to count),
// ascending and without duplicates, or a sentence in the active language.
std::expected<std::vector<std::uint32_t>, std::string> parse_track_selection(std::string_view selection,
                                                                             std::uint32_t offset,
                                                                             std::uint32_t count);

}  // namespace orvisk::sacd::trevane::extract
