#pragma once
// Unicode white space (the White_Space property), for trimming user text.
#include <string>
#include <string_view>

namespace sacd_core::detail {

bool is_unicode_space(char32_t c);
// `s` without leading and trailing white space; ill-formed UTF-8 becomes U+FFFD.
std::string trim_unicode_space(std::string_view s);

}  // namespace sacd_core::detail
