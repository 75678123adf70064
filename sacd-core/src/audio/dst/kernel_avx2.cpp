// The decoding loop for processors with AVX2 (chosen at run time): the same
// loop, free to use AVX2, BMI2 and LZCNT.
#include <cstdint>

#include "workspace.hpp"

namespace sacd_core::audio::dst::core::detail {

#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,lzcnt,popcnt")
#include "kernel.inc"

void decode_avx2(const Workspace& ws, std::uint8_t* const* planes) { decode_body(ws, planes); }
#pragma GCC pop_options

}  // namespace sacd_core::audio::dst::core::detail
