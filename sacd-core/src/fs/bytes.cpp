/*
 * Turns raw bytes into valid UTF-8 in one forward pass, copying well-formed sequences unchanged
 * and putting U+FFFD where the input is malformed.
 */
#include "fs/bytes.hpp"

#include "sacd_core/text/utf8.hpp"

namespace sacd_core::fs::bytes {

std::string utf8_lossy(std::span<const std::uint8_t> b) {
  std::string out;
  out.reserve(b.size());
  std::size_t i = 0;
  while (i < b.size()) {
    const std::uint8_t c = b[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t need = 0;
    // Only the second byte has narrower limits: they shut out overlong forms (E0, F0), surrogates
    // (ED) and values above U+10FFFF (F4).
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      utf8::append(out, 0xFFFD);
      ++i;
      continue;
    }
    // Take the longest valid prefix; a broken sequence becomes one U+FFFD.
    std::size_t j = 1;
    bool ok = true;
    for (; j <= need; ++j) {
      if (i + j >= b.size()) {
        ok = false;
        break;
      }
      const std::uint8_t x = b[i + j];
      const std::uint8_t l = j == 1 ? lo : 0x80, h = j == 1 ? hi : 0xBF;
      if (x < l || x > h) {
        ok = false;
        break;
      }
    }
    // Skips just the bytes that matched: E2 82 41 gives one U+FFFD for the first two, then 41 is
    // read afresh as A.
    if (!ok) {
      utf8::append(out, 0xFFFD);
      i += j;
      continue;
    }
    out.append(reinterpret_cast<const char*>(b.data() + i), need + 1);
    i += need + 1;
  }
  return out;
}

}  // namespace sacd_core::fs::bytes
