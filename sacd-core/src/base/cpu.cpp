/*
 * Asks the processor which instruction sets it has and words a message about those that are
 * lacking. Detection fills a set of flags, and the list of missing names is built from that set.
 */
#include "sacd_core/base/cpu.hpp"

#include <cpuid.h>

namespace sacd_core::cpu {
namespace {

// The instruction faults unless the OS has enabled it, so call this only after the OSXSAVE bit has
// been seen.
unsigned long long xcr0() {
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<unsigned long long>(hi) << 32) | lo;
}

}  // namespace

Features detect() {
  Features f;
  unsigned a = 0, b = 0, c = 0, d = 0;
  // The helper returns 0 when the processor does not know the leaf; the flags then keep their
  // initial values.
  if (__get_cpuid(1, &a, &b, &c, &d) != 0) {
    f.ssse3 = (c & bit_SSSE3) != 0;
    f.sse4_1 = (c & bit_SSE4_1) != 0;
    f.sse4_2 = (c & bit_SSE4_2) != 0;
    f.popcnt = (c & bit_POPCNT) != 0;
    // AVX2 registers are usable only when the OS saves them (XCR0 bits 1
    // and 2), which OSXSAVE lets us ask.
    if ((c & bit_OSXSAVE) != 0 && (xcr0() & 0x6) == 0x6) {
      unsigned a7 = 0, b7 = 0, c7 = 0, d7 = 0;
      // AVX2 is reported in leaf 7, subleaf 0, hence the variant that takes a subleaf.
      if (__get_cpuid_count(7, 0, &a7, &b7, &c7, &d7) != 0) f.avx2 = (b7 & bit_AVX2) != 0;
    }
  }
  return f;
}

// AVX2 is not looked at here, so a processor without it is not reported as lacking anything.
std::vector<std::string> missing(const Features& f) {
  std::vector<std::string> out;
  if (!f.ssse3) out.emplace_back("SSSE3");
  if (!f.sse4_1) out.emplace_back("SSE4.1");
  if (!f.sse4_2) out.emplace_back("SSE4.2");
  if (!f.popcnt) out.emplace_back("POPCNT");
  return out;
}

std::vector<std::string> missing() { return missing(detect()); }

std::string message(std::string_view program, const std::vector<std::string>& names) {
  std::string joined;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i != 0) joined += ", ";
    joined += names[i];
  }
  std::string out(program);
  out += " cannot run on this processor.\n\nIt needs these processor instruction sets: ";
  out += joined;
  out += ".\nThis processor does not have them.\n\nProcessors from about 2010 onwards have them.";
  return out;
}

}  // namespace sacd_core::cpu
