#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace sacd_desktop::substitute {

struct Substituted {
  std::string text;
  std::size_t count = 0;  // characters replaced
};

// Replaces each character of `text` that is in `blocked` and has a plain
// substitute (typographic quotes, primes, dashes, the ellipsis, the numero
// sign, the no-break space) by that substitute. Other characters, blocked ones
// without a substitute included, stay. Never fails.
Substituted substitute_blocked(std::string_view text, std::span<const char32_t> blocked);

}  // namespace sacd_desktop::substitute
