// The DSDIFF readers over any file: the scanner and its tag lookup, the
// probe and the track markers, then the checks of a DSDIFF file and its tag.
#include "checks.hpp"
#include "input_file.hpp"
#include "sacd_core/audio/container/dff_read.hpp"
#include "sacd_core/audio/container/diin_read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace dr = sacd_core::audio::container::dff_read;
  const fuzz::InputFile file(data, size);
  (void)dr::dff_probe(file.path());
  (void)sacd_core::audio::container::diin_read::dff_track_markers(file.path());
  auto f = dr::DffFile::open(file.path());
  if (!f) return 0;
  sacd_core::conformance::registry::ExtractedInputs inputs;
  inputs.dff = &*f;
  auto tag = dr::DffFile::read_id3(f->chunks, file.path());
  if (tag && !tag->empty()) inputs.id3 = std::span<const std::uint8_t>(*tag);
  fuzz::run_checks(inputs);
  return 0;
}
