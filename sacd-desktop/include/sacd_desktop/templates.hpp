#pragma once
// Message templates: "{name}" placeholders and plural choices such as
// "{n:track|tracks}" (two forms) or "{n:трек|трека|треков}" (three forms),
// filled from named text values.
//
// The module is called `templates` because `template` is a C++ keyword.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sacd_desktop::templates {

// Named values, in order. Where several pairs share a name the first counts.
// Values are plain text: nothing inside a value is ever interpreted.
using Args = std::vector<std::pair<std::string, std::string>>;

// Fills `text` from `args`. Plural choices are resolved first; the forms they
// leave are then scanned for placeholders together with the rest of the text,
// but inserted values are never scanned again. Anything malformed (a missing
// argument, a count that is not a number, a wrong number of forms, a brace
// that is never closed) stays exactly as written. Never fails.
std::string interpolate(std::string_view text, const Args& args);

// A value read as a count: digits only, after at most one leading "+", within
// the unsigned 64-bit range. Anything else (empty, a sign alone, "-", blanks,
// separators, a decimal point, an overflow) is not a count.
std::optional<std::uint64_t> parse_count(std::string_view value);

// Index of the form that `n` selects among `forms` (2: singular/plural,
// 3: Russian one/few/many), or nothing for any other number of forms.
std::optional<std::size_t> plural_form(std::uint64_t n, std::size_t forms);

}  // namespace sacd_desktop::templates
