/*
 * Wraps each whole sector in random bytes drawn from one seeded generator, which runs on across
 * frames so their headers differ.
 */
#include "kit/raw_frames.hpp"

#include <algorithm>
#include <random>

namespace kit {

Bytes wrap_2064(std::span<const std::uint8_t> image, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  auto noise = [&](Bytes& out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(byte(rng)));
  };
  // Integer division: 5000 input bytes give 2 sectors and 4128 output bytes.
  const std::size_t sectors = image.size() / kSector;
  Bytes out;
  out.reserve(sectors * kRawFrame);
  for (std::size_t s = 0; s < sectors; ++s) {
    noise(out, 12);
    const auto user = image.subspan(s * kSector, kSector);
    out.insert(out.end(), user.begin(), user.end());
    noise(out, 4);
  }
  return out;
}

}  // namespace kit
