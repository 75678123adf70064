#pragma once
// The pause sound meter: a cascade of four biquad sections over decimated
// DSD that sums the energy below 6 kHz and in the 1-6 kHz band, and the
// reset that prepares meters and their decimators for a new window. The
// extraction runs them and judges the sums.
#include <array>
#include <cstdint>
#include <span>

namespace sacd_core::audio::roles {

// One biquad section in transposed direct form II, coefficients divided by a0.
struct Biquad {
  double b0{}, b1{}, b2{}, a1{}, a2{};
  double z1{}, z2{};
};

struct BandMeter {
  std::array<Biquad, 4> sections{};  // two low-pass at 6 kHz, then two high-pass at 1 kHz
  double low_energy{};               // squares of section 2's output
  double band_energy{};              // squares of section 4's output
  std::uint64_t samples{};           // samples added to the sums
  std::uint32_t rate{};              // Hz of the signal fed in
  std::uint32_t warmup{};            // samples still passed through uncounted

  void push(double x);
};

// A third-order cascaded integrator-comb decimator over DSD bits (+1/-1);
// each output is divided by `gain`.
struct Decimator {
  std::array<std::int64_t, 3> integrators{};
  std::array<std::int64_t, 3> combs{};
  std::uint64_t phase{};
  std::uint64_t factor = 64;
  double gain{};
};

// Resets every decimator (states 0, factor at least 1, gain factor^3) and
// redesigns every meter for its rate (a rate of 0 or 1 designs for 1 Hz),
// clearing its filter states and setting a 50 ms warm-up. The energy sums
// are left as they are.
void begin_window(std::span<Decimator> decimators, std::span<BandMeter> meters);

}  // namespace sacd_core::audio::roles
