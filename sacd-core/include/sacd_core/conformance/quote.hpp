#pragma once
// How the extracted-file checks show a chunk id, a frame id or a tag value
// inside their texts: decoded as UTF-8 (U+FFFD per ill-formed sequence),
// between double quotes, with every character a reader could not see or tell
// apart (controls, format and private-use characters, separators other than
// the ASCII space, unassigned code points, combining marks) written as an
// escape, so two different ids never look alike.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sacd_core::conformance::quote {

// Whether `c` is written as "\u{hex}": general categories Cc, Cf, Cs, Co, Cn,
// Zl, Zp and Zs (the ASCII space excepted), or the property Grapheme_Extend.
bool escaped(char32_t c);

// The Unicode version the escape table was generated from.
std::string_view unicode_version();

// `"..."` with \" and \\, \0 \t \n \r, and \u{hex} for the escaped characters.
std::string quoted(std::string_view utf8);
std::string quoted(std::span<const std::uint8_t> bytes);

}  // namespace sacd_core::conformance::quote
