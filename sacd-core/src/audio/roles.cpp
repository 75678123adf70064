/*
 * Measures the energy of a signal below 6 kHz and in the band from 1 to 6 kHz with a chain of
 * second-order filters. Each input runs through two low-pass sections, whose output feeds both the
 * low sum and the two high-pass sections behind the band sum. The window setup must come before
 * the first push, because it computes the filter coefficients from the meter's rate.
 */
#include "sacd_core/audio/roles.hpp"

#include <cmath>
#include <numbers>

namespace sacd_core::audio::roles {
namespace {

// 2Q of the two sections of a fourth-order Butterworth filter.
constexpr double kTwoQ[2] = {2.613125929752753, 1.082392200292394};

// All coefficients are divided by a0 here, so step needs no division per sample. The low-pass has
// a gain of exactly 1 at zero frequency.
Biquad design(double f, double fs, double two_q, bool high_pass) {
  const double w = 2.0 * std::numbers::pi * f / fs;
  const double alpha = std::sin(w) / two_q;
  const double cw = std::cos(w);
  const double a0 = 1.0 + alpha;
  Biquad q;
  if (high_pass) {
    q.b0 = (1.0 + cw) / 2.0 / a0;
    q.b1 = -(1.0 + cw) / a0;
  } else {
    q.b0 = (1.0 - cw) / 2.0 / a0;
    q.b1 = (1.0 - cw) / a0;
  }
  q.b2 = q.b0;
  q.a1 = -2.0 * cw / a0;
  q.a2 = (1.0 - alpha) / a0;
  return q;
}

double step(Biquad& q, double x) {
  const double y = q.b0 * x + q.z1;
  // z1 takes the old z2, so it must be updated before z2 is overwritten.
  q.z1 = q.b1 * x - q.a1 * y + q.z2;
  q.z2 = q.b2 * x - q.a2 * y;
  return y;
}

}  // namespace

void BandMeter::push(double x) {
  const double low = step(sections[1], step(sections[0], x));
  const double band = step(sections[3], step(sections[2], low));
  // The filters have already run at this point, so their state settles during the warm-up while
  // the energies stay free of the starting transient.
  if (warmup > 0) {
    --warmup;
    return;
  }
  low_energy += low * low;
  band_energy += band * band;
  ++samples;
}

void begin_window(std::span<Decimator> decimators, std::span<BandMeter> meters) {
  for (Decimator& d : decimators) {
    d.integrators = {};
    d.combs = {};
    d.phase = 0;
    // Raised before the gain is taken, which is the cube of the factor: 512 for a factor of 8, and
    // never 0.
    if (d.factor < 1) d.factor = 1;
    const auto f = static_cast<double>(d.factor);
    d.gain = f * f * f;
  }
  for (BandMeter& m : meters) {
    // A rate of 0 would divide by zero in design, so it is treated as 1.
    const double fs = m.rate <= 1 ? 1.0 : static_cast<double>(m.rate);
    m.sections[0] = design(6000.0, fs, kTwoQ[0], false);
    m.sections[1] = design(6000.0, fs, kTwoQ[1], false);
    m.sections[2] = design(1000.0, fs, kTwoQ[0], true);
    m.sections[3] = design(1000.0, fs, kTwoQ[1], true);
    // One twentieth of a second of samples, for example 2205 at a rate of 44100.
    m.warmup = m.rate / 20;
  }
}

}  // namespace sacd_core::audio::roles
