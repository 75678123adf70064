#pragma once
// UTF-8 <-> code points. Text in the library is UTF-8 in std::string; single
// characters are char32_t code points.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sacd_core::utf8 {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid(std::span<const std::uint8_t> bytes) noexcept;
bool is_valid(std::string_view text) noexcept;

// The code points of the text; each ill-formed sequence becomes U+FFFD.
std::u32string decode(std::string_view text);

// The text with each byte that is not part of a well-formed sequence
// written as "\xHH" (upper-case hex): unlike U+FFFD it still tells which
// bytes are meant.
std::string escape_ill_formed(std::string_view text);

// Appends the UTF-8 form of `c` (a surrogate or a value above U+10FFFF is
// appended as U+FFFD).
void append(std::string& out, char32_t c);

std::string encode(std::u32string_view chars);
std::string encode(char32_t c);

}  // namespace sacd_core::utf8
