#pragma once
// Processor feature check run first thing by both programs.
#include <string>
#include <string_view>
#include <vector>

namespace sacd_core::cpu {

struct Features {
  bool ssse3 = false;
  bool sse4_1 = false;
  bool sse4_2 = false;
  bool popcnt = false;
  // Not required: codec kernels choose an AVX2 path at run time when the
  // processor has it and the operating system saves the YMM registers.
  bool avx2 = false;
};

// Features of the processor this runs on.
Features detect();

// Shown names of the needed extensions missing from `f`, in table order.
// SSE3 is the build baseline and is never reported; neither is AVX2, which
// is optional.
std::vector<std::string> missing(const Features& f);
std::vector<std::string> missing();

// The refusal text shown when `names` is not empty (no trailing line feed).
std::string message(std::string_view program, const std::vector<std::string>& names);

}  // namespace sacd_core::cpu
