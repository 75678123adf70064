/*
 * Validates, decodes, escapes and writes UTF-8. The readers share read_one and differ in how they
 * take its 0: is_valid stops, decode puts U+FFFD, and escape_ill_formed writes the byte in
 * hexadecimal. The last two then step one byte, so bad input cannot stall the loop. Both forms of
 * encode go through append, which keeps the output well-formed.
 */
#include "sacd_core/text/utf8.hpp"

namespace sacd_core::utf8 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Reads one well-formed sequence at `i`; returns its length, or 0 when the
// bytes there are not a well-formed sequence.
std::size_t read_one(const std::uint8_t* p, std::size_t n, std::size_t i, char32_t& out) noexcept {
  const std::uint8_t b0 = p[i];
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len = 0;
  char32_t c = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // Callers keep i below n, so the subtraction cannot wrap, and no byte past the end is read.
  if (n - i < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const std::uint8_t b = p[i + k];
    // Only the second byte has a narrowed range: E0 80 80 already fails at k == 1, before an
    // overlong value is built.
    const std::uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) return 0;
    // Each trail byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    c = (c << 6) | (b & 0x3F);
  }
  out = c;
  return len;
}

}  // namespace

bool is_valid(std::span<const std::uint8_t> bytes) noexcept {
  char32_t c = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = read_one(bytes.data(), bytes.size(), i, c);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

bool is_valid(std::string_view text) noexcept {
  return is_valid(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::u32string decode(std::string_view text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t len = read_one(p, text.size(), i, c);
    if (len == 0) {
      out.push_back(kReplacement);
      // One U+FFFD per byte, not per broken sequence: a text ending in E2 82 gives two of them.
      ++i;
    } else {
      out.push_back(c);
      i += len;
    }
  }
  return out;
}

std::string escape_ill_formed(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t len = read_one(p, text.size(), i, c);
    if (len == 0) {
      out += "\\x";
      out += kHex[p[i] >> 4];
      out += kHex[p[i] & 0xF];
      ++i;
    } else {
      // Well-formed text is copied untouched, including any backslash it already holds.
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return out;
}

void append(std::string& out, char32_t c) {
  // Surrogates and values above U+10FFFF would encode to bytes that read_one refuses.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode(std::u32string_view chars) {
  std::string out;
  // A lower bound only, as a character may take up to four bytes.
  out.reserve(chars.size());
  for (char32_t c : chars) append(out, c);
  return out;
}

std::string encode(char32_t c) {
  std::string out;
  append(out, c);
  return out;
}

}  // namespace sacd_core::utf8
