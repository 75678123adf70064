/*
 * Checks which instruction sets are reported as missing, how the message to the user reads, and
 * that detection agrees with the compiler's builtins.
 */
#include "sacd_core/base/cpu.hpp"

#include <gtest/gtest.h>

using sacd_core::cpu::Features;

TEST(Cpu, AllPresentMeansNothingMissing) {
  EXPECT_TRUE(sacd_core::cpu::missing(Features{true, true, true, true}).empty());
}

TEST(Cpu, MissingKeepsTableOrderAndNeverNamesSse3) {
  struct Case {
    Features f;
    std::vector<std::string> want;
  };
  // The first four flags stand for SSSE3, SSE4.1, SSE4.2 and POPCNT, in the order the names are
  // listed. The fifth adds no name, whether it is set or clear.
  const Case cases[] = {
      {{true, true, false, false}, {"SSE4.2", "POPCNT"}},
      {{false, true, true, true}, {"SSSE3"}},
      {{false, false, false, false}, {"SSSE3", "SSE4.1", "SSE4.2", "POPCNT"}},
      {{true, false, true, true}, {"SSE4.1"}},
      {{true, true, true, true, false}, {}},
      {{false, true, true, true, true}, {"SSSE3"}},
  };
  for (const auto& c : cases) EXPECT_EQ(sacd_core::cpu::missing(c.f), c.want);
}

TEST(Cpu, MessageText) {
  EXPECT_EQ(sacd_core::cpu::message("orvisk-cli", {"SSE4.2", "POPCNT"}),
            "orvisk-cli cannot run on this processor.\n\n"
            "It needs these processor instruction sets: SSE4.2, POPCNT.\n"
            "This processor does not have them.\n\n"
            "Processors from about 2010 onwards have them.");
}

TEST(Cpu, ThisMachineAgreesWithTheCompilersOwnQuery) {
  __builtin_cpu_init();
  Features f = sacd_core::cpu::detect();
  // The builtin returns an int that is non-zero, not necessarily 1, when the feature is present,
  // so it is compared with 0 before it meets a bool.
  EXPECT_EQ(f.ssse3, __builtin_cpu_supports("ssse3") != 0);
  EXPECT_EQ(f.sse4_1, __builtin_cpu_supports("sse4.1") != 0);
  EXPECT_EQ(f.sse4_2, __builtin_cpu_supports("sse4.2") != 0);
  EXPECT_EQ(f.popcnt, __builtin_cpu_supports("popcnt") != 0);
  EXPECT_EQ(f.avx2, __builtin_cpu_supports("avx2") != 0);
}
