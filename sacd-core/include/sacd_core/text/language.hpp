#pragma once
// Two-letter language codes of the Text_Channels tables (ISO 639-1).
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "sacd_core/text/text.hpp"

namespace sacd_core::language {

// The 183 known codes, lower case, in alphabetical order.
std::span<const std::string_view> known_codes();

struct Canonical {
  std::array<std::uint8_t, 2> code;  // each ASCII A-Z byte lower-cased
  bool known = false;                // a known ISO 639-1 code
};

Canonical canonical_iso639_1_bytes(std::array<std::uint8_t, 2> code);

// True only for "uk" in any ASCII letter case: known, but never written.
bool is_not_written_bytes(std::array<std::uint8_t, 2> code);

// The character set a new text channel of `language` (lower case) starts in
// when none is named: ISO 646 for English, whose texts are plain ASCII;
// Shift JIS for Japanese, KS C 5601 for Korean, GB 2312 for Chinese; ISO
// 8859-1 for every other language. Both programs add channels by this rule.
text::CharSet default_charset(std::string_view language);

}  // namespace sacd_core::language
