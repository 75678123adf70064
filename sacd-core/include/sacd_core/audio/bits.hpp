#pragma once
// An MSB-first bit reader over borrowed bytes, for the bit-packed headers of
// audio sectors.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "sacd_core/audio/error.hpp"

namespace sacd_core::audio::bits {

class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> bytes, std::size_t bit_pos = 0) : bytes_(bytes), pos_(bit_pos) {}

  // The next `n` (1..32) bits, most significant first. Reading past the end
  // gives Truncated and leaves the position where it was.
  std::expected<std::uint32_t, error::AudioError> read_bits(unsigned n);

  std::size_t position() const { return pos_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_;
};

}  // namespace sacd_core::audio::bits
