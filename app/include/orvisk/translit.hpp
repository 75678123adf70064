#pragma once
// Cyrillic written in Latin letters, for discs whose players show no Cyrillic:
// a fixed letter table, and the test of whether a text still holds Cyrillic.
#include <string>
#include <string_view>

namespace orvisk::translit {

// The text with every Cyrillic letter of the table in Latin letters; the
// adjective endings -ий and -ый at the end of a word become one "y". Other
// characters pass unchanged. Never fails.
std::string transliterate_cyrillic(std::string_view text);

// Whether any character of the text lies in one of the Cyrillic blocks.
bool has_residual_cyrillic(std::string_view text);

}  // namespace orvisk::translit
