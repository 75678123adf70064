/*
 * Reads unsigned fields of 1 to 32 bits, most significant bit first, from a byte sequence.
 */
#include "sacd_core/audio/bits.hpp"

namespace sacd_core::audio::bits {

std::expected<std::uint32_t, error::AudioError> BitReader::read_bits(unsigned n) {
  const std::size_t have = bytes_.size() * 8;
  // A refused width gives the same error as too few bits, and the position stays put.
  if (n == 0 || n > 32 || pos_ + n > have) {
    return std::unexpected(error::AudioError::Truncated{pos_ + n, have});
  }
  std::uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) {
    const std::size_t p = pos_ + i;
    // From the byte 0xA5, three bits give 101, which is 5.
    v = (v << 1) | ((bytes_[p / 8] >> (7 - p % 8)) & 1U);
  }
  pos_ += n;
  return static_cast<std::uint32_t>(v);
}

}  // namespace sacd_core::audio::bits
