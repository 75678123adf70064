/*
 * Trims white space by code point, not by byte: the text is decoded, cut at both ends and encoded
 * again.
 */
#include "sacd_core/text/unicode_space.hpp"

#include "sacd_core/text/utf8.hpp"

namespace sacd_core::detail {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string trim_unicode_space(std::string_view s) {
  const std::u32string cps = utf8::decode(s);
  std::size_t b = 0, e = cps.size();
  while (b < e && is_unicode_space(cps[b])) ++b;
  while (e > b && is_unicode_space(cps[e - 1])) --e;
  // Ill-formed bytes come back as U+FFFD, since decode has already replaced them.
  return utf8::encode(std::u32string_view(cps).substr(b, e - b));
}

}  // namespace sacd_core::detail
