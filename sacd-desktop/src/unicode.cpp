/*
 * Decodes UTF-8 that may be ill-formed, and builds validation, character classes, case folding and
 * white-space trimming on that. decode_at is the shared step: it gives a code point, a length and
 * a validity flag. The loops move forward by that length, which is at least 1 even for a bad byte,
 * so they end on any input. Letters and digits above ASCII, and the case folds, are found by
 * binary search in generated tables.
 */
#include "sacd_desktop/unicode.hpp"

#include <algorithm>

#include "generated/case_fold_table.hpp"
#include "generated/unicode_tables.hpp"
#include "sacd_core/text/utf8.hpp"

namespace sacd_desktop::unicode {
namespace {

// The search needs ranges sorted upwards and not overlapping. A code point in a gap finds the next
// range, whose lo is above it, and so is not in the table.
bool in_table(const tables::CodeRange* table, std::size_t count, char32_t cp) {
  const tables::CodeRange* end = table + count;
  // First range that does not end before cp.
  const tables::CodeRange* it =
      std::lower_bound(table, end, cp, [](const tables::CodeRange& r, char32_t c) { return r.hi < c; });
  return it != end && it->lo <= cp;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

// The caller must keep pos below text.size(), since the first byte is read unchecked. E2 82 AC
// gives 0x02, then 0x82, then 0x20AC with length 3.
Decoded decode_at(std::string_view text, std::size_t pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const unsigned char b0 = s[pos];
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need = 0;
  char32_t cp = 0;
  // Narrowing this range for some lead bytes rejects overlong forms (E0, F0), surrogates (ED) and
  // values above U+10FFFF (F4).
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {REPLACEMENT, 1, false};
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (pos + i >= n) return {REPLACEMENT, i, false};
    const unsigned char b = s[pos + i];
    // The offending byte is not counted in the length, so it is decoded afresh: E2 82 41 gives a
    // bad sequence of 2 bytes, then a valid A.
    if (i == 1 ? (b < lo || b > hi) : !is_continuation(b)) return {REPLACEMENT, i, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1, true};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decode_at(text, pos);
    if (!d.valid) return false;
    pos += d.len;
  }
  return true;
}

bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool is_alphabetic(char32_t cp) {
  // Setting bit 0x20 maps A-Z onto a-z, so one range test covers both cases.
  if (cp < 0x80) return (cp | 0x20) >= 'a' && (cp | 0x20) <= 'z';
  return in_table(tables::ALPHABETIC, tables::ALPHABETIC_COUNT, cp);
}

bool is_numeric(char32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  return in_table(tables::NUMERIC, tables::NUMERIC_COUNT, cp);
}

std::string fold_case(std::string_view text) {
  const tables::CaseFold* table = tables::CASE_FOLD;
  const tables::CaseFold* end = table + tables::CASE_FOLD_COUNT;
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decode_at(text, pos);
    if (!d.valid) {
      // Ill-formed bytes are copied unchanged, so texts that differ only in them stay different
      // after folding.
      out.append(text.substr(pos, d.len));
    } else {
      const tables::CaseFold* it =
          std::lower_bound(table, end, d.cp, [](const tables::CaseFold& f, char32_t c) { return f.from < c; });
      const char32_t cp = it != end && it->from == d.cp ? it->to : d.cp;
      ::sacd_core::utf8::append(out, cp);
    }
    pos += d.len;
  }
  return out;
}

std::string_view trim_white_space_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Decoded d = decode_at(text, pos);
    if (!is_white_space(d.cp)) break;
    pos += d.len;
  }
  return text.substr(pos);
}

std::string_view trim_white_space_end(std::string_view text) {
  // Walk forwards (UTF-8 cannot be decoded backwards safely when it may be
  // ill-formed) and remember where the last non-space character ended.
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decode_at(text, pos);
    pos += d.len;
    // Inner spaces are kept because a later character moves the end past them. A text of white
    // space alone leaves the end at 0.
    if (!is_white_space(d.cp)) end = pos;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_end(trim_white_space_start(text));
}

}  // namespace sacd_desktop::unicode
