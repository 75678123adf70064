#pragma once
// Runs the whole check catalogue over an extracted file read by a fuzz
// target, as `verify` does for the files it is given: the checks of the
// file's family parse its chunks and tags once more, each its own way.
#include "sacd_core/conformance/registry.hpp"
#include "sacd_core/image/read.hpp"

namespace fuzz {

inline void run_checks(const sacd_core::conformance::registry::ExtractedInputs& inputs) {
  static const sacd_core::read::Disc kNoDisc{};
  (void)sacd_core::conformance::registry::validate_targets(kNoDisc, std::nullopt, inputs);
}

}  // namespace fuzz
