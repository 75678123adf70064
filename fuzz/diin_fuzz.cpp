// parse_diin over any bytes.
#include "sacd_core/audio/container/diin_read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)sacd_core::audio::container::diin_read::parse_diin({data, size});
  // Zero whatever the parse gave, so libFuzzer may keep the input.
  return 0;
}
