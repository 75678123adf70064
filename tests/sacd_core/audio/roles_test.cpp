/*
 * Tests the two signal stages that a new window prepares: a meter summing energy behind a chain of
 * filter sections, and a decimator with integrator and comb state. begin_window takes a span of
 * each, and either may be empty. It must run before samples are pushed, because it designs the
 * filters from the rate and sets the warm-up count and the gain.
 */
#include "sacd_core/audio/roles.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace roles = sacd_core::audio::roles;

TEST(BandMeter, DesignAt44100) {
  roles::BandMeter m;
  m.rate = 44100;
  m.low_energy = 3.0;  // the sums survive a new window
  roles::Decimator d;
  roles::begin_window(std::span(&d, 1), std::span(&m, 1));
  // The b coefficients stand as 1:2:1, which puts the low-pass section's zeros at half the sample
  // rate.
  EXPECT_DOUBLE_EQ(m.sections[0].b0, 0.1333380216964314);
  EXPECT_DOUBLE_EQ(m.sections[0].b1, 0.2666760433928628);
  EXPECT_DOUBLE_EQ(m.sections[0].b2, 0.1333380216964314);
  EXPECT_DOUBLE_EQ(m.sections[0].a2, 0.5519209811262727);
  EXPECT_EQ(m.warmup, 2205U);
  EXPECT_EQ(m.low_energy, 3.0);
  // High-pass sections: b1 = -2 b0, and a DC input dies out.
  EXPECT_DOUBLE_EQ(m.sections[2].b1, -2 * m.sections[2].b0);
}

TEST(BandMeter, WarmUpHoldsTheSums) {
  roles::BandMeter m;
  m.rate = 44100;
  roles::begin_window({}, std::span(&m, 1));
  for (int i = 0; i < 2205; ++i) m.push(i % 2 == 0 ? 1.0 : -1.0);
  EXPECT_EQ(m.samples, 0U);
  EXPECT_EQ(m.low_energy, 0.0);
  EXPECT_EQ(m.band_energy, 0.0);
  EXPECT_NE(m.sections[0].z1, 0.0);  // the filters did run
  // The loop used up exactly the 2205 warm-up samples, so this is the first one counted. It
  // repeats the loop's final +1, breaking the alternation.
  m.push(1.0);
  EXPECT_EQ(m.samples, 1U);
  EXPECT_GT(m.low_energy, 0.0);
}

TEST(BandMeter, BandEnergyOfTones) {
  // A 3 kHz tone lies in the band; a 15 kHz tone lies above the low-pass.
  auto measure = [](double hz) {
    roles::BandMeter m;
    m.rate = 44100;
    roles::begin_window({}, std::span(&m, 1));
    // One second of input leaves 41895 samples after warm-up for either tone, so the raw sums
    // compare directly.
    for (int i = 0; i < 44100; ++i) m.push(std::sin(2 * 3.141592653589793 * hz * i / 44100));
    return m;
  };
  const auto in_band = measure(3000);
  const auto above = measure(15000);
  EXPECT_GT(in_band.band_energy, 0.8 * in_band.low_energy);
  EXPECT_LT(above.low_energy, 0.01 * in_band.low_energy);
}

TEST(BandMeter, RateZeroDesignsForOneHertz) {
  roles::BandMeter zero, one;
  zero.rate = 0;
  one.rate = 1;
  roles::begin_window({}, std::span(&zero, 1));
  roles::begin_window({}, std::span(&one, 1));
  EXPECT_EQ(zero.warmup, 0U);
  // Exact equality also rules out NaN coefficients from a division by zero, as NaN never equals
  // itself.
  EXPECT_EQ(zero.sections[0].b0, one.sections[0].b0);
  EXPECT_EQ(zero.sections[3].a1, one.sections[3].a1);
}

TEST(Decimator, WindowResetsStateAndSetsGain) {
  roles::Decimator ds[2];
  ds[0].integrators = {1, 2, 3};
  ds[0].combs = {4, 5, 6};
  ds[0].phase = 7;
  ds[1].factor = 0;
  roles::begin_window(ds, {});
  EXPECT_EQ(ds[0].integrators, (std::array<std::int64_t, 3>{}));
  EXPECT_EQ(ds[0].combs, (std::array<std::int64_t, 3>{}));
  EXPECT_EQ(ds[0].phase, 0U);
  // The gain is the factor cubed, 262144 here; a factor of 0 is raised to 1 so the gain cannot be
  // zero.
  EXPECT_EQ(ds[0].gain, 64.0 * 64.0 * 64.0);
  EXPECT_EQ(ds[1].factor, 1U);
  EXPECT_EQ(ds[1].gain, 1.0);
}
