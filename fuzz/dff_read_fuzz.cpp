// The DSDIFF readers over any file: the scanner and its tag lookup, the
// probe and the track markers.
#include "input_file.hpp"
#include "sacd_core/audio/container/dff_read.hpp"
#include "sacd_core/audio/container/diin_read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace dr = sacd_core::audio::container::dff_read;
  const fuzz::InputFile file(data, size);
  if (auto f = dr::DffFile::open(file.path())) (void)dr::DffFile::read_id3(f->chunks, file.path());
  (void)dr::dff_probe(file.path());
  (void)sacd_core::audio::container::diin_read::dff_track_markers(file.path());
  return 0;
}
