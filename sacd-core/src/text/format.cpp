/*
 * Returns valid UTF-8 unchanged and otherwise turns each byte into the character of that value,
 * 0xE9 becoming U+00E9.
 */
#include "sacd_core/text/format.hpp"

#include "sacd_core/text/utf8.hpp"

namespace sacd_core::format {

std::string decode_text(std::span<const std::uint8_t> bytes) {
  if (utf8::is_valid(bytes)) return std::string(bytes.begin(), bytes.end());
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) utf8::append(out, b);
  return out;
}

}  // namespace sacd_core::format
