#pragma once
// Small Unicode toolkit for the text rules: UTF-8 decoding and encoding, the
// character properties the rules ask about, and the Latin-1 case mappings.
#include <cstddef>
#include <string>
#include <string_view>

namespace sacd_desktop::unicode {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

// One decoded character. An ill-formed sequence decodes as U+FFFD covering
// its maximal ill-formed subpart (at least one byte), with `valid` false.
struct Decoded {
  char32_t cp;
  std::size_t len;
  bool valid;
};

// Decodes the character that starts at byte `pos` (pos < text.size()).
Decoded decode_at(std::string_view text, std::size_t pos);

// True when the whole text is well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The Unicode White_Space property.
bool is_white_space(char32_t cp);
// The Unicode Alphabetic property.
bool is_alphabetic(char32_t cp);
// General categories Nd, Nl and No.
bool is_numeric(char32_t cp);
inline bool is_alphanumeric(char32_t cp) { return is_alphabetic(cp) || is_numeric(cp); }

// Unicode simple case folding of every character, so that two names that
// differ only in case fold to the same text; ill-formed bytes are kept.
std::string fold_case(std::string_view text);

// Text without leading / trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

}  // namespace sacd_desktop::unicode
