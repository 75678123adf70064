#pragma once
// Helpers shared by the record tests: random sectors with a given signature
// and access to refusal texts.
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sacd_core/base/error.hpp"

namespace record_test {

inline std::vector<std::uint8_t> random_bytes(std::mt19937& rng, std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; i += 4) {
    const std::uint32_t v = rng();
    for (std::size_t k = 0; k < 4 && i + k < n; ++k) b[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  return b;
}

inline std::vector<std::uint8_t> with_signature(std::vector<std::uint8_t> b, std::string_view sig) {
  for (std::size_t i = 0; i < sig.size() && i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(sig[i]);
  return b;
}

inline std::vector<std::uint8_t> random_record(std::mt19937& rng, std::size_t n, std::string_view sig) {
  return with_signature(random_bytes(rng, n), sig);
}

// The text of a Malformed error, or a marker naming the other kind.
inline std::string malformed_text(const sacd_core::error::SacdError& e) {
  if (const auto* m = e.get_if<sacd_core::error::SacdError::Malformed>()) return m->text;
  return "<not Malformed>";
}

inline void put_be16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
inline void put_be32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

}  // namespace record_test
