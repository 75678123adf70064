/*
 * Looks up letter case by binary search in sorted range tables.
 */
#include "sacd_core/text/letter_case.hpp"

#include <algorithm>
#include <span>

#include "text/generated/letter_case_tables.hpp"

namespace sacd_core::text {
namespace {

bool in(std::span<const generated::CodeRange> ranges, char32_t c) {
  // This finds the first range starting after c, so only the range before it, if there is one, can
  // contain c.
  const auto it = std::ranges::upper_bound(ranges, c, {}, &generated::CodeRange::lo);
  return it != ranges.begin() && c <= std::prev(it)->hi;
}

}  // namespace

bool is_lowercase(char32_t c) { return in({generated::LOWERCASE, generated::LOWERCASE_COUNT}, c); }
bool is_uppercase(char32_t c) { return in({generated::UPPERCASE, generated::UPPERCASE_COUNT}, c); }

}  // namespace sacd_core::text
