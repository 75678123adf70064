#pragma once
// Building blocks of the debugging forms of the library's error values: a
// text between double quotes and a character between single quotes, with the
// awkward characters written as backslash escapes.
#include <string>
#include <string_view>

namespace sacd_core::debug_text {

// `s` (UTF-8) between double quotes; a double quote, a backslash and control
// characters become \" \\ \n \t \r \0 or \u{hex}. Bytes that are not valid
// UTF-8 become \x{hex}.
std::string quoted(std::string_view s);

// `c` between single quotes; a single quote, a backslash and control
// characters become \' \\ \n \t \r \0 or \u{hex}.
std::string quoted_char(char32_t c);

// `c` as UTF-8.
std::string utf8(char32_t c);

}  // namespace sacd_core::debug_text
