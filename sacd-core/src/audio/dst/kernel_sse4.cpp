// The decoding loop for the processors the programs require (SSSE3,
// SSE4.1, SSE4.2, POPCNT), whatever the build's baseline.
#include <cstdint>

#include "workspace.hpp"

namespace sacd_core::audio::dst::core::detail {

#pragma GCC push_options
#pragma GCC target("ssse3,sse4.1,sse4.2,popcnt")
#include "kernel.inc"

void decode_sse4(const Workspace& ws, std::uint8_t* const* planes) { decode_body(ws, planes); }

std::uint64_t fir_run_sse4(const std::uint8_t* plane, const std::int16_t* lut, std::uint8_t* error, std::uint8_t* cls,
                           std::uint64_t* histogram) {
  return fir_run_body(plane, lut, error, cls, histogram);
}
#pragma GCC pop_options

}  // namespace sacd_core::audio::dst::core::detail
