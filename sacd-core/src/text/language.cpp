/*
 * Normalises two-byte language codes, checks them against a sorted ISO 639-1 list and picks a
 * default character set for a language.
 */
#include "sacd_core/text/language.hpp"

#include <algorithm>

namespace sacd_core::language {
namespace {

// The two-letter codes of ISO 639-1 in use (the withdrawn "bh" is not among them).
constexpr std::array<std::string_view, 183> kCodes = {
    "aa", "ab", "ae", "af", "ak", "am", "an", "ar", "as", "av", "ay", "az", "ba", "be", "bg", "bi",
    "bm", "bn", "bo", "br", "bs", "ca", "ce", "ch", "co", "cr", "cs", "cu", "cv", "cy", "da", "de",
    "dv", "dz", "ee", "el", "en", "eo", "es", "et", "eu", "fa", "ff", "fi", "fj", "fo", "fr", "fy",
    "ga", "gd", "gl", "gn", "gu", "gv", "ha", "he", "hi", "ho", "hr", "ht", "hu", "hy", "hz", "ia",
    "id", "ie", "ig", "ii", "ik", "io", "is", "it", "iu", "ja", "jv", "ka", "kg", "ki", "kj", "kk",
    "kl", "km", "kn", "ko", "kr", "ks", "ku", "kv", "kw", "ky", "la", "lb", "lg", "li", "ln", "lo",
    "lt", "lu", "lv", "mg", "mh", "mi", "mk", "ml", "mn", "mr", "ms", "mt", "my", "na", "nb", "nd",
    "ne", "ng", "nl", "nn", "no", "nr", "nv", "ny", "oc", "oj", "om", "or", "os", "pa", "pi", "pl",
    "ps", "pt", "qu", "rm", "rn", "ro", "ru", "rw", "sa", "sc", "sd", "se", "sg", "si", "sk", "sl",
    "sm", "sn", "so", "sq", "sr", "ss", "st", "su", "sv", "sw", "ta", "te", "tg", "th", "ti", "tk",
    "tl", "tn", "to", "tr", "ts", "tt", "tw", "ty", "ug", "uk", "ur", "uz", "ve", "vi", "vo", "wa",
    "wo", "xh", "yi", "yo", "za", "zh", "zu",
};

// Bytes outside A to Z pass through unchanged, whatever the locale.
std::uint8_t ascii_lower(std::uint8_t b) { return b >= 'A' && b <= 'Z' ? static_cast<std::uint8_t>(b + 32) : b; }

}  // namespace

std::span<const std::string_view> known_codes() { return kCodes; }

Canonical canonical_iso639_1_bytes(std::array<std::uint8_t, 2> code) {
  // The folded bytes are returned even when the code turns out to be unknown.
  Canonical out{{ascii_lower(code[0]), ascii_lower(code[1])}, false};
  const auto letter = [](std::uint8_t b) { return b >= 'a' && b <= 'z'; };
  if (letter(out.code[0]) && letter(out.code[1])) {
    const char pair[2] = {static_cast<char>(out.code[0]), static_cast<char>(out.code[1])};
    // Binary search needs kCodes in ascending order. The array size must match its entries too: a
    // size set too high leaves empty views at the end, which breaks that order.
    out.known = std::binary_search(kCodes.begin(), kCodes.end(), std::string_view(pair, 2));
  }
  return out;
}

// Accepts any mix of case. The pair is also in kCodes, so canonical_iso639_1_bytes still reports
// it as known.
bool is_not_written_bytes(std::array<std::uint8_t, 2> code) {
  return ascii_lower(code[0]) == 'u' && ascii_lower(code[1]) == 'k';
}

// The comparison is exact, so "JA" gets Iso8859_1 rather than RisShiftJis; pass a code already in
// lower case.
text::CharSet default_charset(std::string_view language) {
  if (language == "en") return text::CharSet::Iso646;
  if (language == "ja") return text::CharSet::RisShiftJis;
  if (language == "ko") return text::CharSet::KscKorean;
  if (language == "zh") return text::CharSet::GbChinese;
  return text::CharSet::Iso8859_1;
}

}  // namespace sacd_core::language
