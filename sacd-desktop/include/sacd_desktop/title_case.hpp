#pragma once
#include <string>
#include <string_view>

namespace sacd_desktop::title_case {

// Capitalises a field as album and track titles are usually written, leaving
// alone small words inside the field, catalogue tokens (BWV, Op., No.), Roman
// numerals, mixed-case names, English contractions and every word holding a
// letter outside Latin-1. Whitespace runs are kept exactly. Never fails.
std::string title_case(std::string_view text);

}  // namespace sacd_desktop::title_case
