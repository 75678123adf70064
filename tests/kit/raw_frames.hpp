#pragma once
// An image as a disc rip of raw 2064-byte DVD data frames stores it: each
// 2048-byte sector behind a 12-byte header and ahead of a 4-byte
// error-detection code, both filled here with seeded noise, since nothing that
// reads such a rip may depend on them.
#include <cstdint>
#include <span>

#include "kit/image.hpp"

namespace kit {

inline constexpr std::uint64_t kRawFrame = 2064;

// One frame per whole 2048-byte sector of `image` (a partial last sector is
// dropped); the same seed gives the same bytes.
Bytes wrap_2064(std::span<const std::uint8_t> image, std::uint64_t seed);

}  // namespace kit
