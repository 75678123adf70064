// One DST frame to planar DSD over any bytes; the first byte picks the
// channel count (1 to 6), the rest is the frame.
#include "sacd_core/audio/dst/decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto channels = static_cast<std::uint8_t>(data[0] % 6 + 1);
  (void)sacd_core::audio::dst::decode_frame({data + 1, size - 1}, channels, sacd_core::audio::dst::kSacdFrameLen);
  return 0;
}
