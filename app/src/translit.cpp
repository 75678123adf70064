/*
 * Spells Russian text in Latin letters and reports Cyrillic that could not be spelled. Text is
 * decoded to code points, capitals are folded so that one table serves both cases, and the capital
 * is put back on the first letter of the result. A character without an entry passes through as it
 * is, which is how the check after the conversion can find it and turn down a whole batch.
 */
#include "orvisk/translit.hpp"

#include <optional>

#include "sacd_core/text/utf8.hpp"

namespace orvisk::translit {

namespace {

// U+0430 to U+044F in code-point order.
constexpr std::string_view kBasic[32] = {
    "a", "b", "v", "g", "d", "e", "zh", "z", "i", "y", "k", "l", "m", "n", "o", "p",
    "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "'", "y", "'", "e", "yu", "ya",
};

std::optional<std::string_view> entry(char32_t lower) {
  if (lower >= 0x0430 && lower <= 0x044F) return kBasic[lower - 0x0430];
  if (lower == 0x0451) return "yo";
  if (lower == 0x0456) return "i";
  if (lower == 0x045E) return "w";
  return std::nullopt;
}

// The capitals whose lower case falls in the table's range are exactly
// U+0400 to U+042F; every other character maps outside it or to itself.
char32_t lower_of(char32_t c) {
  if (c >= 0x0400 && c <= 0x040F) return c + 0x50;
  if (c >= 0x0410 && c <= 0x042F) return c + 0x20;
  return c;
}

bool is_cyrillic(char32_t c) {
  return (c >= 0x0400 && c <= 0x052F) || (c >= 0x1C80 && c <= 0x1C8F) || c == 0x1D2B || c == 0x1D78 ||
         (c >= 0x2DE0 && c <= 0x2DFF) || (c >= 0xA640 && c <= 0xA69F) || (c >= 0xFE2E && c <= 0xFE2F) ||
         (c >= 0x1E030 && c <= 0x1E08F);
}

}  // namespace

std::string transliterate_cyrillic(std::string_view text) {
  const std::u32string chars = sacd_core::utf8::decode(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < chars.size();) {
    const char32_t c = chars[k];
    const bool ending_vowel = c == 0x0418 || c == 0x042B || c == 0x0438 || c == 0x044B;
    // An ending of U+0438 or U+044B plus U+0439 becomes a single y when no Cyrillic character
    // follows: U+0441 U+043A U+0438 U+0439 gives "sky", not "skiy".
    if (ending_vowel && k + 1 < chars.size() && (chars[k + 1] == 0x0439 || chars[k + 1] == 0x0419) &&
        (k + 2 >= chars.size() || !is_cyrillic(chars[k + 2]))) {
      out += (c == 0x0418 || c == 0x042B) ? 'Y' : 'y';
      k += 2;
      continue;
    }
    const char32_t lower = lower_of(c);
    if (auto latin = entry(lower)) {
      std::string piece(*latin);
      // Raising just the first letter turns U+0429 into "Shch"; an apostrophe has no capital and
      // stays.
      if (c != lower && !piece.empty() && piece[0] >= 'a' && piece[0] <= 'z')
        piece[0] = static_cast<char>(piece[0] - 'a' + 'A');
      out += piece;
    } else {
      sacd_core::utf8::append(out, c);
    }
    ++k;
  }
  return out;
}

bool has_residual_cyrillic(std::string_view text) {
  for (char32_t c : sacd_core::utf8::decode(text))
    if (is_cyrillic(c)) return true;
  return false;
}

std::optional<std::vector<std::string>> transliterate_all(std::span<const std::string> texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const std::string& text : texts) {
    out.push_back(transliterate_cyrillic(text));
    // One text with leftover Cyrillic drops the whole batch, so the caller never gets a partial
    // list.
    if (has_residual_cyrillic(out.back())) return std::nullopt;
  }
  return out;
}

}  // namespace orvisk::translit
