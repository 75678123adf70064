/*
 * Renders strings, characters and named fields as readable debug text in which invisible or
 * malformed input shows up as escapes. Strings are decoded as UTF-8 one character at a time; valid
 * characters go through the shared escaping, while bytes that do not decode are written as hex.
 * The small builders for fields and wrapped values only join text and escape nothing.
 */
#include "sacd_core/base/debug_text.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace sacd_core::debug_text {
namespace {

// Characters that would be invisible or would break the line when printed:
// the C0 and C1 controls, the line and paragraph separators, the soft hyphen,
// the zero-width and direction marks, the byte-order mark and the
// non-characters.
bool needs_unicode_escape(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c == 0xAD || c == 0x2028 || c == 0x2029 || c == 0xFEFF) return true;
  if ((c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E)) return true;
  if (c >= 0x2060 && c <= 0x2064) return true;
  // The mask matches the last two code points of every plane, for example 0x1FFFF as well as
  // 0xFFFE.
  if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return true;
  return c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF);
}

void append_escaped(std::string& out, char32_t c, char32_t quote) {
  switch (c) {
    case U'\\': out += "\\\\"; return;
    case U'\n': out += "\\n"; return;
    case U'\t': out += "\\t"; return;
    case U'\r': out += "\\r"; return;
    case U'\0': out += "\\0"; return;
    default: break;
  }
  // Only the quote that surrounds the text is escaped, so an apostrophe stays plain inside a
  // double-quoted string.
  if (c == quote) {
    out += '\\';
    out += static_cast<char>(c);
    return;
  }
  if (needs_unicode_escape(c)) {
    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    return;
  }
  out += utf8(c);
}

}  // namespace

// Does not check its input; append_escaped filters surrogates and values above 0x10FFFF before
// calling it. 0x416 takes two bytes: 0xC0 | 0x10 = 0xD0 and 0x80 | 0x16 = 0x96.
std::string utf8(char32_t c) {
  std::string out;
  auto v = static_cast<std::uint32_t>(c);
  if (v < 0x80) {
    out += static_cast<char>(v);
  } else if (v < 0x800) {
    out += static_cast<char>(0xC0 | (v >> 6));
    out += static_cast<char>(0x80 | (v & 0x3F));
  } else if (v < 0x10000) {
    out += static_cast<char>(0xE0 | (v >> 12));
    out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (v & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (v >> 18));
    out += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (v & 0x3F));
  }
  return out;
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    auto b0 = static_cast<unsigned char>(s[i]);
    // The high bits of the first byte give the length: 0xE2 >> 4 is 14, so three bytes. Zero marks
    // a byte that cannot start a character, such as a lone continuation byte.
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
    char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    // A sequence cut off by the end of the string fails here, which also keeps the loop below from
    // reading past it.
    bool ok = len != 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms and surrogates are not valid UTF-8 either.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // The table is indexed by length. 0xC0 0x80 decodes to 0, below the two-byte minimum of 0x80,
    // and is rejected.
    if (ok && (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (!ok) {
      out += fmt::format("\\x{{{:x}}}", b0);
      // Only one byte is consumed, so a good character after a bad one survives: 0xE2 0x41 yields
      // \x{e2} followed by A.
      ++i;
      continue;
    }
    append_escaped(out, c, U'"');
    i += len;
  }
  out += '"';
  return out;
}

std::string quoted_char(char32_t c) {
  std::string out = "'";
  append_escaped(out, c, U'\'');
  out += '\'';
  return out;
}

Fields& Fields::raw(std::string_view field, std::string_view v) {
  // any_ records that the opening brace has been written. The closing brace is not added by this
  // method.
  out_ += any_ ? ", " : " { ";
  any_ = true;
  out_ += field;
  out_ += ": ";
  out_ += v;
  return *this;
}

std::string wrapped(std::string_view name, std::string_view value) {
  std::string out(name);
  out += '(';
  out += value;
  out += ')';
  return out;
}

}  // namespace sacd_core::debug_text
