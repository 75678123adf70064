// read_edit_master over any file.
#include "input_file.hpp"
#include "sacd_core/audio/container/edit_master_read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::InputFile file(data, size);
  (void)sacd_core::audio::container::edit_master_read::read_edit_master(file.path());
  return 0;
}
