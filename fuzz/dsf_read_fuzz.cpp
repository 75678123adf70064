// The DSF reader over any file, then the checks of a DSF file and of its tag.
#include "checks.hpp"
#include "input_file.hpp"
#include "sacd_core/audio/container/dsf_read.hpp"
#include "sacd_core/audio/container/id3v2_read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace container = sacd_core::audio::container;
  const fuzz::InputFile file(data, size);
  auto f = container::dsf_read::DsfFile::open(file.path());
  if (!f) return 0;
  sacd_core::conformance::registry::ExtractedInputs inputs;
  inputs.dsf = &*f;
  if (!f->tag_bytes.empty()) {
    inputs.id3 = std::span<const std::uint8_t>(f->tag_bytes);
    (void)container::id3v2_read::parse_id3v2(f->tag_bytes);
  }
  fuzz::run_checks(inputs);
  return 0;
}
