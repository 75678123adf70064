#pragma once
// Cyrillic written in Latin letters, for discs whose players show no Cyrillic:
// a fixed letter table, and the test of whether a text still holds Cyrillic.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvisk::translit {

// The text with every Cyrillic letter of the table in Latin letters; the
// adjective endings -ий and -ый at the end of a word become one "y". Other
// characters pass unchanged. Never fails.
std::string transliterate_cyrillic(std::string_view text);

// Whether any character of the text lies in one of the Cyrillic blocks.
bool has_residual_cyrillic(std::string_view text);

// Every text transliterated, one result per text in order; nothing at all
// when any result still holds Cyrillic, so that no batch is converted halfway.
std::optional<std::vector<std::string>> transliterate_all(std::span<const std::string> texts);

}  // namespace orvisk::translit
