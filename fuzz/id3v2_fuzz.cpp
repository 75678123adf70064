// parse_id3v2 over any bytes.
#include "sacd_core/audio/container/id3v2_read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)sacd_core::audio::container::id3v2_read::parse_id3v2({data, size});
  return 0;
}
