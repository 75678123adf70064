#pragma once
// ISRC_and_Genre_List ("SACD_IGL", two sectors): one ISRC and one genre code
// per track; ISRC normalisation and validity; the general genre table.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sacd_core/base/error.hpp"

namespace sacd_core::igl {

struct GenreCode {
  std::uint8_t table = 0;     // Genre_Table; 1 = the general table
  std::uint8_t reserved = 0;  // 0 on a conforming disc
  std::uint16_t index = 0;    // Genre_Index
  bool operator==(const GenreCode&) const = default;
};

using Isrc = std::array<std::uint8_t, 12>;

struct IsrcComponents {
  std::string country_code;
  std::string owner_code;
  std::string recording_year;
  std::string designation_code;
  bool operator==(const IsrcComponents&) const = default;
};

struct IsrcGenreList {
  std::vector<Isrc> isrcs;         // 12 zero bytes: no ISRC
  std::vector<GenreCode> genres;
  std::vector<std::uint8_t> reserved_after_isrcs;   // up to byte 3072 (3064 - 12n bytes)
  std::vector<std::uint8_t> reserved_after_genres;  // up to byte 4096 (1024 - 4n bytes)

  // `block` is the two sectors; `track_count` the owning Area TOC's N_Tracks.
  static std::expected<IsrcGenreList, error::SacdError> parse(std::span<const std::uint8_t> block,
                                                              std::size_t track_count);
  std::expected<std::vector<std::uint8_t>, error::SacdError> emit() const;

  // Track `i` (0-based) ISRC as normalised text when it is stored and valid.
  std::optional<std::string> read_isrc(std::size_t i) const;
  std::string debug() const;

  bool operator==(const IsrcGenreList&) const = default;
};

// Trims the white space U+0009/000A/000C/000D/0020/00A0, upper-cases a..z,
// drops an "ISRC" prefix that white space follows, and removes hyphens.
std::string normalize_isrc(std::string_view text);
// Twelve bytes: two letters A..Z, three letters or digits, seven digits.
bool is_valid_isrc(std::string_view text);
std::optional<IsrcComponents> isrc_components(std::string_view text);

// The general genre table (Genre_Table 1): indexes 1..29 with their names.
inline constexpr std::size_t kGeneralGenreCount = 29;
extern const std::array<std::pair<std::uint16_t, std::string_view>, kGeneralGenreCount> GENERAL_GENRES;
// Index of `name` (trimmed, ASCII case-insensitive, whole name only).
std::optional<std::uint16_t> general_genre_index(std::string_view name);

}  // namespace sacd_core::igl
