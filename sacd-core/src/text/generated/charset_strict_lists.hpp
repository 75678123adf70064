#pragma once
// The code-list texts of the four strict tables (generated into
// charset_strict_lists.cpp by tools/gen_strict_code_lists.py).
#include <string_view>

namespace sacd_core::charset_strict {

extern const std::string_view SET_3_LIST;
extern const std::string_view SET_4_LIST;
extern const std::string_view SET_5_LIST;
extern const std::string_view SET_6_LIST;

}  // namespace sacd_core::charset_strict
