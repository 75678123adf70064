// parse_id3v2 over any bytes, then the checks of an ID3v2 tag.
#include "checks.hpp"
#include "sacd_core/audio/container/id3v2_read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)sacd_core::audio::container::id3v2_read::parse_id3v2({data, size});
  sacd_core::conformance::registry::ExtractedInputs inputs;
  inputs.id3 = std::span<const std::uint8_t>(data, size);
  fuzz::run_checks(inputs);
  return 0;
}
