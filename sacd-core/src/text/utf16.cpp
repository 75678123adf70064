/*
 * Converts between code points and UTF-16 bytes in either byte order. Writing replaces what UTF-16
 * cannot carry and goes on, while decoding is strict and gives up the whole text at the first
 * error. Byte-order marks get no special treatment in either direction.
 */
#include "sacd_core/text/utf16.hpp"

namespace sacd_core::utf16 {
namespace {

void put_unit(std::vector<std::uint8_t>& out, char16_t unit, Order order) {
  const auto hi = static_cast<std::uint8_t>(unit >> 8);
  const auto lo = static_cast<std::uint8_t>(unit & 0xFF);
  if (order == Order::Little) {
    out.push_back(lo);
    out.push_back(hi);
  } else {
    out.push_back(hi);
    out.push_back(lo);
  }
}

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

void append(std::vector<std::uint8_t>& out, std::u32string_view chars, Order order) {
  for (char32_t c : chars) {
    if (is_surrogate(c) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x10000) {
      put_unit(out, static_cast<char16_t>(c), order);
    } else {
      // U+1F600 gives v = 0xF600, so the units are 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00.
      const char32_t v = c - 0x10000;
      put_unit(out, static_cast<char16_t>(0xD800 + (v >> 10)), order);
      put_unit(out, static_cast<char16_t>(0xDC00 + (v & 0x3FF)), order);
    }
  }
}

std::optional<std::u32string> decode(std::span<const std::uint8_t> bytes, Order order) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  const auto unit_at = [&](std::size_t i) -> char32_t {
    const std::uint8_t a = bytes[i];
    const std::uint8_t b = bytes[i + 1];
    return order == Order::Little ? static_cast<char32_t>(a | (b << 8)) : static_cast<char32_t>((a << 8) | b);
  };
  std::u32string out;
  out.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const char32_t u = unit_at(i);
    if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;  // a trail unit without its lead
    if (u >= 0xD800 && u <= 0xDBFF) {
      // The size is even, so passing this test means both bytes of the next unit exist.
      if (i + 2 >= bytes.size()) return std::nullopt;
      const char32_t t = unit_at(i + 2);
      if (t < 0xDC00 || t > 0xDFFF) return std::nullopt;
      out.push_back(0x10000 + ((u - 0xD800) << 10) + (t - 0xDC00));
      // The loop adds two more, so a pair moves on by four bytes.
      i += 2;
      continue;
    }
    out.push_back(u);
  }
  return out;
}

}  // namespace sacd_core::utf16
