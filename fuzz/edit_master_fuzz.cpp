// read_edit_master over any file, then the checks of an Edited Master.
#include "checks.hpp"
#include "input_file.hpp"
#include "sacd_core/audio/container/edit_master_read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::InputFile file(data, size);
  auto em = sacd_core::audio::container::edit_master_read::read_edit_master(file.path());
  if (!em) return 0;
  sacd_core::conformance::registry::ExtractedInputs inputs;
  inputs.edit_master = &*em;
  fuzz::run_checks(inputs);
  return 0;
}
