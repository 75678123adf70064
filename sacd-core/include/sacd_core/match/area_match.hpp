#pragma once
// Title keys and the two title comparisons between audio areas and releases:
// how a disc's two areas relate, and which area track is which release track.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sacd_core::area_match {

enum class AreaRelationship : uint8_t {
  Single = 0,
  Identical = 1,
  IdenticalNameless = 2,
  Different = 3,
};

// Name used in the desktop program's JSON ("single", "identical", ...).
std::string_view relationship_name(AreaRelationship r);

struct MatchReport {
  std::vector<std::optional<size_t>> matched;  // one per area track
  std::vector<size_t> ambiguous;               // area track indices, in the order found
};

// White-space runs (Unicode White_Space, line breaks among them) collapsed to
// one space, trimmed, U+FEFF dropped, full Unicode lower case. The page's
// lookup keeps the same keys: tests/data/rules/title_key.json holds both.
std::string norm(std::string_view title);
// norm, then a leading track number ("01 ", "2. ", "03 - ") removed.
std::string norm_for_match(std::string_view title);
// Dashes folded to spaces, spaces beside brackets dropped, then norm_for_match.
std::string norm_for_match_loose(std::string_view title);
std::string strip_leading_track_number(std::string_view key);

AreaRelationship area_relationship(const std::optional<std::vector<std::string>>& stereo_titles,
                                   const std::optional<std::vector<std::string>>& mch_titles);

MatchReport match_area_to_release_report(const std::vector<std::string>& area_titles,
                                         const std::vector<std::string>& release_titles);

}  // namespace sacd_core::area_match
