/*
 * Recases a title word by word and copies the white space between words unchanged. The text is
 * decoded into characters that remember their byte positions, split into words, and each word goes
 * through a fixed series of rules in which the first match decides. "the art of fugue, bwv 1080"
 * becomes "The Art of Fugue, BWV 1080": the first and last words are edges, where small words are
 * capitalised too.
 */
#include "sacd_desktop/title_case.hpp"
#include "sacd_core/text/utf8.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "sacd_desktop/unicode.hpp"

namespace sacd_desktop::title_case {
namespace {

using unicode::is_alphabetic;
using unicode::is_alphanumeric;

struct Token {
  std::string_view lower;
  std::string_view written;
};

constexpr std::array<Token, 11> CATALOGUE_TOKENS = {{
    {"rv", "RV"}, {"bwv", "BWV"}, {"hwv", "HWV"}, {"woo", "WoO"}, {"twv", "TWV"}, {"kv", "KV"},
    {"hob", "Hob"}, {"wq", "Wq"}, {"sz", "Sz"}, {"op", "Op"}, {"no", "No"},
}};

constexpr std::array<std::string_view, 36> SMALL_WORDS = {
    "a",  "an",  "and", "as",  "at",   "but",  "by",  "for", "from", "in",  "into", "nor",
    "of", "on",  "onto", "or", "over", "the",  "to",  "up",  "vs",   "via", "with", "von",
    "van", "der", "und", "di", "del",  "della", "des", "du", "le",   "la",  "les",  "et"};

constexpr std::array<std::string_view, 8> CONTRACTION_ENDINGS = {"m", "s", "t", "d", "re", "ve", "ll", "clock"};

bool is_roman_numeral(std::string_view upper) {
  static constexpr std::array<std::string_view, 4> TENS = {"", "X", "XX", "XXX"};
  static constexpr std::array<std::string_view, 10> UNITS = {"", "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX"};
  if (upper.empty()) return false;
  for (std::string_view tens : TENS) {
    if (!upper.starts_with(tens)) continue;
    const std::string_view rest = upper.substr(tens.size());
    if (std::find(UNITS.begin(), UNITS.end(), rest) != UNITS.end()) return true;
  }
  return false;
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// U+FEFF separates words as well, although Unicode does not class it as white space.
bool is_space(char32_t cp) { return unicode::is_white_space(cp) || cp == 0xFEFF; }

// Case data for Latin-1 letters: the only letters a recased word can hold
// (every cased character above U+00FF is alphabetic, and such words are left
// as they are).
bool is_upper(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7); }
bool is_lower(char32_t c) {
  return (c >= 'a' && c <= 'z') || c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0xDF && c <= 0xFF && c != 0xF7);
}
// In ASCII and Latin-1 a capital and its small letter lie 0x20 apart, as U+00C9 and U+00E9 do.
char32_t to_lower(char32_t c) { return is_upper(c) ? c + 0x20 : c; }

// The single-character upper-case mapping that stays inside Latin-1, or
// nothing when the mapping is missing, expands (ß becomes "SS") or leaves
// Latin-1 (µ becomes Greek U+039C, ÿ becomes U+0178): a disc's Latin-1 text
// could not hold the result, so such letters keep their case.
std::optional<char32_t> to_upper_single(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  // U+00F7 is the division sign, which sits among the letters.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  return std::nullopt;
}

// Used for the Roman numeral test alone, so the longer "SS" reaches the output only if the whole
// word is a numeral, which it then can't be.
void append_upper_full(std::string& out, char32_t c) {
  if (c == 0xDF) {
    out += "SS";
  } else {
    sacd_core::utf8::append(out, to_upper_single(c).value_or(c));
  }
}

struct Char {
  char32_t cp;
  std::size_t pos;  // byte offset in the input
  std::size_t len;  // bytes in the input
};

std::string utf8_of(const std::vector<char32_t>& cps) {
  std::string out;
  for (char32_t c : cps) sacd_core::utf8::append(out, c);
  return out;
}

// Applies the word rule to the characters [first, last) of `text`.
std::string convert_word(std::string_view text, const std::vector<Char>& chars, std::size_t first, std::size_t last,
                         bool edge) {
  // Slices the input instead of encoding again, so a word left alone comes back byte for byte.
  const auto raw = [&](std::size_t a, std::size_t b) {
    if (a >= b) return std::string();
    return std::string(text.substr(chars[a].pos, chars[b - 1].pos + chars[b - 1].len - chars[a].pos));
  };
  // The core runs from the first to the last letter or digit; "(don't)" has the core "don't"
  // between two brackets. The value last stands for "none found", as no index in the loop can
  // equal it.
  std::size_t core_first = last, core_last = last;
  for (std::size_t i = first; i < last; ++i) {
    if (is_alphanumeric(chars[i].cp)) {
      if (core_first == last) core_first = i;
      core_last = i + 1;
    }
  }
  if (core_first == last) return raw(first, last);
  const std::string prefix = raw(first, core_first);
  const std::string suffix = raw(core_last, last);

  std::vector<char32_t> core;
  for (std::size_t i = core_first; i < core_last; ++i) core.push_back(chars[i].cp);
  for (char32_t c : core) {
    // One letter beyond Latin-1 leaves the whole word as written, as the ř in "Dvořák" does.
    if (c >= 0x100 && is_alphabetic(c)) return raw(first, last);
  }

  std::vector<char32_t> lower;
  for (char32_t c : core) lower.push_back(to_lower(c));
  const std::string lower_text = utf8_of(lower);
  // Comes before the general rules, which would turn "BWV" into "Bwv". The whole core must match.
  for (const Token& token : CATALOGUE_TOKENS) {
    if (lower_text == token.lower) return prefix + std::string(token.written) + suffix;
  }

  std::string upper_text;
  for (char32_t c : core) append_upper_full(upper_text, c);
  if (is_roman_numeral(upper_text)) return prefix + upper_text + suffix;

  const bool has_upper = std::any_of(core.begin(), core.end(), is_upper);
  const bool has_lower = std::any_of(core.begin(), core.end(), is_lower);
  // A capital right after a letter in a mixed-case word is taken as deliberate, so "McCoy" and
  // "iPod" stay. A word all in capitals has no small letter and is recased: "HELLO" becomes
  // "Hello".
  if (has_upper && has_lower) {
    for (std::size_t i = 0; i + 1 < core.size(); ++i) {
      if (is_alphabetic(core[i]) && is_upper(core[i + 1])) return raw(first, last);
    }
  }

  // Follows the mixed-case rule, so only words that rule did not keep are lowered here.
  if (!edge && contains(SMALL_WORDS, lower_text)) return prefix + lower_text + suffix;

  bool contraction = false;
  if (const std::size_t apostrophe = lower_text.find('\''); apostrophe != std::string::npos) {
    // Everything after the first apostrophe must be a listed ending: "i'm" and "o'clock" qualify,
    // "d'amore" does not.
    contraction = contains(CONTRACTION_ENDINGS, std::string_view(lower_text).substr(apostrophe + 1));
  }

  std::string walked;
  std::size_t units_before = 0;
  char32_t previous = 0;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    const char32_t c = lower[i];
    const bool after_joiner = previous == '-' || previous == '/' || previous == 0x2013 || previous == 0x2014;
    const bool after_elision = previous == '\'' && units_before <= 2 && !contraction;
    char32_t out = c;
    // Digits and letters without a usable capital stay as they are, so "2nd" is unchanged. A
    // joiner starts a new part: "hi-fi" becomes "Hi-Fi".
    if (i == 0 || after_joiner || after_elision) out = to_upper_single(c).value_or(c);
    sacd_core::utf8::append(walked, out);
    units_before += c > 0xFFFF ? 2 : 1;
    previous = c;
  }
  return prefix + walked + suffix;
}

}  // namespace

std::string title_case(std::string_view text) {
  std::vector<Char> chars;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto d = unicode::decode_at(text, pos);
    chars.push_back({d.cp, pos, d.len});
    pos += d.len;
  }
  // Words: maximal runs of non-space characters, as [first, last) indexes.
  std::vector<std::pair<std::size_t, std::size_t>> words;
  for (std::size_t i = 0; i < chars.size();) {
    if (is_space(chars[i].cp)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < chars.size() && !is_space(chars[j].cp)) ++j;
    words.emplace_back(i, j);
    i = j;
  }
  // Text that is empty or all white space has no word to index and is returned whole.
  if (words.empty()) return std::string(text);

  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;  // bytes of `text` already handled
  for (std::size_t w = 0; w < words.size(); ++w) {
    const auto [first, last] = words[w];
    out.append(text.substr(copied, chars[first].pos - copied));  // the space run before the word
    out += convert_word(text, chars, first, last, w == 0 || w + 1 == words.size());
    copied = chars[last - 1].pos + chars[last - 1].len;
  }
  // The white space after the last word.
  out.append(text.substr(copied));
  return out;
}

}  // namespace sacd_desktop::title_case
