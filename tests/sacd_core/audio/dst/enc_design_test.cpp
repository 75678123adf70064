// Filter design: every autocorrelation form against a naive per-sample
// sum, Levinson-Durbin against a dense solve, the guard, smoothing and
// quantisation, the covariance method, the cached group design and the
// reweighted second design.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <vector>

#include "kit/dsd.hpp"
#include "kit/dst.hpp"
#include "reference.hpp"
#include "sacd_core/audio/dst/encoder.hpp"
#include "sacd_core/audio/dst/encoder_workspace.hpp"

namespace enc_design_test {

namespace core = sacd_core::audio::dst::core;

namespace {

// Checks the encoder's filter design stage by stage, against slow versions written out here or
// properties that must hold. One-bit planes are turned into autocorrelations, these into predictor
// taps, and the taps into quantised integers; a covariance solve and a reweighted pass can then
// refine a first design. Tests that go through the encoder's shared workspace set the entries they
// depend on before the run. Results are compared for equality where both sides round alike,
// otherwise with a tolerance.
constexpr std::size_t kBits = core::kPlaneBits;
constexpr std::size_t kBytes = core::kPlaneBytes;
constexpr double kD = kBits - 1;

// The braces fill EncParams by position, so a change to its member order would shift these values.
// Tests that need other settings overwrite the named member afterwards.
core::EncParams params(std::uint8_t window, std::uint8_t smooth = 1, std::uint8_t guard = 1) {
  return {0.003F, 128, window, smooth, guard, 1, 1, 0, 0, 0.0F};
}

// Bits are read from the top of each byte, a 1 as +1 and a 0 as -1: in the byte 0x80 sample 0 is
// +1 and samples 1 to 7 are -1.
int x_of(const std::uint8_t* plane, std::size_t n) { return ((plane[n / 8] >> (7 - n % 8)) & 1U) != 0 ? 1 : -1; }

// The window shapes, written from their definitions.
double shape(int window, std::size_t n) {
  const double x = static_cast<double>(n);
  switch (window) {
    case 0: return 1;
    // A ramp over 128 samples at each end with 1 between: sample 0 weighs 0, sample 64 weighs 0.5.
    // The weights are multiples of 1/128, which doubles hold exactly.
    case 1: return static_cast<double>(std::min({n, kBits - 1 - n, std::size_t{128}})) / 128;
    case 2:
    case 5:
    case 7: {
      // u runs from -1 at the first sample to 1 at the last, so the weight is 0 at both ends and
      // peaks in the middle. Windows 5 and 7 take this same curve at block centres.
      const double u = (2 * x - kD) / kD;
      return 1 - u * u;
    }
    case 3: return (1 - std::cos(2 * std::numbers::pi * x / kD)) / 2;
    // Windows 4 and 6: a cosine rise over the first quarter, 1 across the middle half, and a
    // matching fall. The cosine of -pi gives 0 at t = 0, and the cosine of 0 gives 1 at 0.25 and
    // 0.75, so the pieces join without a step.
    default: {
      const double t = x / kD;
      if (t < 0.25) return (1 + std::cos(std::numbers::pi * (4 * t - 1))) / 2;
      if (t > 0.75) return (1 + std::cos(std::numbers::pi * (4 * t - 3))) / 2;
      return 1;
    }
  }
}

// Sum over n >= l (and marked n, when a mask is given) of
// w(n - l) w(n) x[n - l] x[n].
std::vector<double> naive_autocorr(const std::uint8_t* plane, int window, std::size_t order,
                                   const std::uint8_t* mask = nullptr) {
  std::vector<double> w(kBits);
  for (std::size_t n = 0; n < kBits; ++n) w[n] = shape(window, n);
  std::vector<double> r(order + 1, 0);
  for (std::size_t l = 0; l <= order; ++l) {
    for (std::size_t n = l; n < kBits; ++n) {
      // The mask decides by the later sample of the pair alone; x[n - l] still counts when its own
      // position is unmarked.
      if (mask != nullptr && x_of(mask, n) < 0) continue;
      r[l] += w[n - l] * w[n] * x_of(plane, n - l) * x_of(plane, n);
    }
  }
  return r;
}

// The blocked form spelled out: block weights at the centres, the earlier
// sample's weight interpolated at its fractional block index, agreeing
// minus disagreeing pairs counted sample by sample.
std::vector<double> naive_blocked(const std::uint8_t* plane, int window, std::size_t order) {
  // Window 7 uses blocks of 16 bits and the other blocked forms 64, which makes 2352 or 588 blocks
  // of a plane of 37632 bits.
  const std::size_t b = window == 7 ? 16 : 64;
  const std::size_t blocks = kBits / b;
  std::vector<double> v(blocks);
  for (std::size_t m = 0; m < blocks; ++m) v[m] = shape(window, b * m + b / 2);
  std::vector<double> r(order + 1, 0);
  for (std::size_t l = 0; l <= order; ++l) {
    for (std::size_t m = 0; m < blocks; ++m) {
      std::int64_t agree_minus_differ = 0;
      // Starting no earlier than l keeps n - l from going below 0. For lag 100 in block 0 of 64
      // bits the loop does not run and the block adds nothing.
      for (std::size_t n = std::max(m * b, l); n < (m + 1) * b; ++n) agree_minus_differ += x_of(plane, n - l) * x_of(plane, n);
      // The earlier sample lies l / b blocks back: lag 16 in block 3 of 64 bits gives 2.75, so its
      // weight is v[2] plus three quarters of the step to v[3]. Positions before the first centre
      // take v[0].
      double p = static_cast<double>(m) - static_cast<double>(l) / static_cast<double>(b);
      if (p < 0) p = 0;
      const auto i = static_cast<std::size_t>(std::floor(p));
      const double right = i + 1 < blocks ? v[i + 1] : v[i];
      r[l] += v[m] * (v[i] + (right - v[i]) * (p - static_cast<double>(i))) * static_cast<double>(agree_minus_differ);
    }
  }
  return r;
}

std::vector<std::uint8_t> frame_of(kit::DsdKind kind, unsigned channels, int skip = 0) {
  kit::DsdSource src(kind, channels, 7);
  for (int i = 0; i < skip; ++i) (void)src.next_frame();
  return src.next_frame();
}

std::vector<double> autocorr(const std::uint8_t* plane, std::uint32_t order, std::uint32_t window) {
  // The fill value lies far outside what the sums can reach, so a lag left unwritten fails the
  // comparison.
  std::vector<double> r(order + 1, -1e300);
  core::dst_enc_autocorr(plane, order, window, r.data());
  return r;
}

}  // namespace

TEST(DstEncDesign, AutocorrelationFormsMatchNaiveSums) {
  for (kit::DsdKind kind : {kit::DsdKind::sigma_delta, kit::DsdKind::random}) {
    const auto plane = frame_of(kind, 1);
    for (int window = 0; window <= 7; ++window) {
      SCOPED_TRACE(testing::Message() << "window " << window << (kind == kit::DsdKind::random ? " random" : " sine"));
      const std::uint32_t order = window == 3 ? 128 : 40;
      const auto got = autocorr(plane.data(), order, static_cast<std::uint32_t>(window));
      const auto want = window >= 5 ? naive_blocked(plane.data(), window, order) : naive_autocorr(plane.data(), window, order);
      for (std::uint32_t l = 0; l <= order; ++l) {
        // Windows 2 to 4 have rounded weights, so the order of summing shows in the last digits
        // and needs a tolerance. Windows 0 and 1 add exact fractions. The blocked forms must match
        // to the last bit, which ties the encoder to the same rounding as naive_blocked.
        if (window >= 2 && window <= 4) {
          EXPECT_NEAR(got[l], want[l], 1e-9 * want[0]) << "lag " << l;
        } else {
          EXPECT_EQ(got[l], want[l]) << "lag " << l;
        }
      }
    }
  }
}

TEST(DstEncDesign, BlockedWindowsTrackTheirExactShapes) {
  // The blocked forms approximate the per-sample windows they stand for.
  const auto plane = frame_of(kit::DsdKind::sigma_delta, 1);
  // Each blocked window is paired with the per-sample window of the same shape; they may differ by
  // 1% of lag 0.
  const std::pair<int, int> pairs[] = {{5, 2}, {6, 4}, {7, 2}};
  for (auto [blocked, exact] : pairs) {
    const auto b = autocorr(plane.data(), 16, static_cast<std::uint32_t>(blocked));
    const auto e = autocorr(plane.data(), 16, static_cast<std::uint32_t>(exact));
    for (std::size_t l = 0; l <= 16; ++l) EXPECT_NEAR(b[l], e[l], 0.01 * e[0]) << blocked << " lag " << l;
  }
}

TEST(DstEncDesign, MaskedAutocorrelationMatchesNaiveSums) {
  const auto plane = frame_of(kit::DsdKind::sigma_delta, 1);
  const auto mask = frame_of(kit::DsdKind::random, 1);
  for (std::uint32_t weighting : {0U, 1U}) {
    std::vector<double> got(65);
    core::dst_enc_autocorr_masked(plane.data(), mask.data(), 64, weighting, got.data());
    const auto want = naive_autocorr(plane.data(), static_cast<int>(weighting), 64, mask.data());
    for (std::size_t l = 0; l <= 64; ++l) EXPECT_EQ(got[l], want[l]) << weighting << " lag " << l;
    if (weighting == 0) {
      std::size_t marked = 0;
      for (std::size_t n = 0; n < kBits; ++n) marked += x_of(mask.data(), n) > 0 ? 1 : 0;
      // With flat weights each marked sample adds 1 at lag 0, so this entry is the number of
      // marked bits.
      EXPECT_EQ(got[0], static_cast<double>(marked));
    }
  }
  // A full mask is the unmasked form.
  const std::vector<std::uint8_t> all(kBytes, 0xFF);
  std::vector<double> full(129);
  core::dst_enc_autocorr_masked(plane.data(), all.data(), 128, 1, full.data());
  EXPECT_EQ(full, autocorr(plane.data(), 128, 1));
}

// One pass fills the sums for windows 1, 5 and 6. They must be identical to the single runs, not
// just close, so that a design does not depend on which way its input was made.
TEST(DstEncDesign, ThreeWindowPassEqualsThreeSinglePasses) {
  for (kit::DsdKind kind : {kit::DsdKind::sigma_delta, kit::DsdKind::random, kit::DsdKind::silence}) {
    const auto plane = frame_of(kind, 1);
    std::vector<double> r1(129);
    std::vector<double> r5(129);
    std::vector<double> r6(129);
    core::enc_autocorr3(plane.data(), r1.data(), r5.data(), r6.data());
    EXPECT_EQ(r1, autocorr(plane.data(), 128, 1));
    EXPECT_EQ(r5, autocorr(plane.data(), 128, 5));
    EXPECT_EQ(r6, autocorr(plane.data(), 128, 6));
  }
}

TEST(DstEncDesign, LevinsonEqualsADenseSolveAtTheOrderItReaches) {
  const auto planes = frame_of(kit::DsdKind::sigma_delta, 2);
  for (std::uint32_t window : {0U, 1U, 5U}) {
    for (std::uint32_t order : {1U, 2U, 7U, 24U}) {
      SCOPED_TRACE(testing::Message() << "window " << window << " order " << order);
      const auto r = autocorr(planes.data() + kBytes, order, window);
      std::vector<double> c(order);
      // Lag 0 is passed apart from the array, so a caller can raise it without touching the other
      // lags, as the guard test below does. The order reached may be below the one asked for, so
      // the dense system is built for p taps.
      const std::uint32_t p = core::enc_levinson(r.data(), r[0], order, 1e-9, c.data());
      ASSERT_GE(p, 1U);
      ASSERT_LE(p, order);
      // sum_j R[|i - j|] c_j = R[i], i = 1..p, by Gaussian elimination.
      std::vector<std::vector<double>> m(p, std::vector<double>(p + 1));
      for (std::uint32_t i = 0; i < p; ++i) {
        // The matrix depends on the distance between row and column alone, and the branch keeps
        // the unsigned difference from wrapping. Column p holds the right-hand side.
        for (std::uint32_t j = 0; j < p; ++j) m[i][j] = r[i > j ? i - j : j - i];
        m[i][p] = r[i + 1];
      }
      for (std::uint32_t k = 0; k < p; ++k) {
        for (std::uint32_t i = k + 1; i < p; ++i) {
          const double f = m[i][k] / m[k][k];
          for (std::uint32_t j = k; j <= p; ++j) m[i][j] -= f * m[k][j];
        }
      }
      std::vector<double> s(p);
      for (std::uint32_t i = p; i-- > 0;) {
        double v = m[i][p];
        for (std::uint32_t j = i + 1; j < p; ++j) v -= m[i][j] * s[j];
        s[i] = v / m[i][i];
      }
      for (std::uint32_t j = 0; j < p; ++j) EXPECT_NEAR(c[j], s[j], 1e-7 * (1 + std::fabs(s[j]))) << "tap " << j;
    }
  }
  // Lag 0 not above 0: no filter.
  const double zero[3] = {0, 0, 0};
  double c[2];
  EXPECT_EQ(core::enc_levinson(zero, 0, 2, 0.003, c), 0U);
}

TEST(DstEncDesign, ConstantAndAlternatingPlanesGiveOneTapOfFullScale) {
  // In a constant plane each bit equals the one before, in an alternating plane it is the
  // opposite. A single tap therefore predicts perfectly, and scaled to the largest magnitude it
  // becomes 255 or -255.
  const std::pair<kit::DsdKind, int> cases[] = {{kit::DsdKind::zeros, 255},
                                                {kit::DsdKind::ones, 255},
                                                {kit::DsdKind::alternating, -255},
                                                {kit::DsdKind::alternating_inverse, -255}};
  for (auto [kind, want] : cases) {
    const auto plane = frame_of(kind, 1);
    for (std::uint8_t window = 0; window <= 7; ++window) {
      SCOPED_TRACE(testing::Message() << "window " << int{window} << " want " << want);
      const auto r = autocorr(plane.data(), 128, window);
      const auto p = params(window);
      std::int32_t q[128] = {};
      ASSERT_EQ(core::dst_enc_design_filter(r.data(), 128, &p, q), 1U);
      EXPECT_EQ(q[0], want);
    }
  }
}

TEST(DstEncDesign, QuantisedFiltersReachFullScaleAndStayWithinTheOrder) {
  kit::DsdSource src(kit::DsdKind::sigma_delta, 6, 3);
  for (int frame = 0; frame < 2; ++frame) {
    const auto planes = src.next_frame();
    for (std::uint32_t c = 0; c < 6; ++c) {
      for (std::uint8_t window : {1, 5, 7}) {
        for (std::uint32_t max_order : {8U, 64U, 128U}) {
          SCOPED_TRACE(testing::Message() << "channel " << c << " window " << int{window} << " max " << max_order);
          const auto r = autocorr(planes.data() + c * kBytes, max_order, window);
          auto p = params(window);
          p.max_order = static_cast<std::uint8_t>(max_order);
          std::int32_t q[128];
          const std::uint32_t order = core::dst_enc_design_filter(r.data(), max_order, &p, q);
          ASSERT_GE(order, 1U);
          ASSERT_LE(order, max_order);
          std::int32_t largest = 0;
          // q is not initialised, so entries from the returned order onwards must not be read.
          for (std::uint32_t j = 0; j < order; ++j) largest = std::max(largest, std::abs(q[j]));
          EXPECT_EQ(largest, 255);
        }
      }
    }
  }
}

TEST(DstEncDesign, GuardKeepsTheOrderAt80OrBelow) {
  // The autocorrelation of a process with seven sharp resonances (poles of
  // radius 0.95 at 0.3, 0.6, ... 2.1 rad), by numerical integration of its
  // spectrum: the recursion runs to order 128 with coefficients above 10,
  // and the loaded second run still exceeds 10.
  constexpr int kSteps = 20000;
  std::vector<double> r(129, 0);
  for (int t = 0; t < kSteps; ++t) {
    const double w = std::numbers::pi * (t + 0.5) / kSteps;
    const std::complex<double> z = std::polar(1.0, -w);
    std::complex<double> a = 1;
    // Each factor stands for a conjugate pair of poles, so seven resonances make 14 poles.
    // std::norm is the squared magnitude, hence its inverse is the power spectrum, whose cosine
    // sums give the autocorrelation.
    for (int k = 1; k <= 7; ++k) a *= 1.0 - 2 * 0.95 * std::cos(0.3 * k) * z + 0.95 * 0.95 * z * z;
    const double spectrum = 1 / std::norm(a);
    for (std::size_t l = 0; l <= 128; ++l) r[l] += spectrum * std::cos(w * static_cast<double>(l)) / kSteps;
  }
  auto p = params(1, 0, 0);
  // A floor this low keeps the recursion from stopping before the high orders the case needs.
  p.error_floor = 1e-12F;
  auto largest = [](const double* c, std::uint32_t n) {
    double m = 0;
    for (std::uint32_t j = 0; j < n; ++j) m = std::max(m, std::fabs(c[j]));
    return m;
  };
  double c[128];
  const std::uint32_t plain = core::enc_levinson(r.data(), r[0], 128, p.error_floor, c);
  // Confirms that the case is hard enough: were the plain order already 80 or less, the bound
  // checked at the end would hold without the guard doing anything.
  ASSERT_GT(plain, 89U);
  ASSERT_GT(largest(c, plain), 10);
  const std::uint32_t loaded = core::enc_levinson(r.data(), r[0] * 1.0000041, 128, p.error_floor, c);
  ASSERT_GT(largest(c, loaded), 10);

  std::int32_t q[128];
  EXPECT_EQ(core::dst_enc_design_filter(r.data(), 128, &p, q), plain) << "no guard";
  p.stability_guard = 1;
  const std::uint32_t order = core::dst_enc_design_filter(r.data(), 128, &p, q);
  EXPECT_GE(order, 1U);
  EXPECT_LE(order, 80U);
}

TEST(DstEncDesign, SmoothingLeavesTwoTapsAlone) {
  const auto plane = frame_of(kit::DsdKind::sigma_delta, 1);
  const auto r = autocorr(plane.data(), 3, 1);
  for (std::uint32_t order : {2U, 3U}) {
    const auto smooth = params(1, 1);
    const auto rough = params(1, 0);
    std::int32_t a[3] = {};
    std::int32_t b[3] = {};
    ASSERT_EQ(core::dst_enc_design_filter(r.data(), order, &smooth, a), order);
    ASSERT_EQ(core::dst_enc_design_filter(r.data(), order, &rough, b), order);
    if (order == 2) {
      EXPECT_EQ(a[0], b[0]);
      EXPECT_EQ(a[1], b[1]);
    } else {
      // With three taps the middle one has a neighbour on each side and must change; with two taps
      // there is no such tap.
      EXPECT_NE(a[1], b[1]) << "three taps are smoothed";
    }
  }
}

TEST(DstEncDesign, CovarianceMatrixEqualsDirectSums) {
  for (kit::DsdKind kind : {kit::DsdKind::sigma_delta, kit::DsdKind::random}) {
    const auto plane = frame_of(kind, 1);
    for (std::uint32_t p = 0; p <= 8; ++p) {
      std::vector<double> m((p + 1) * (p + 1), -1);
      core::enc_covariance_chan(plane.data(), p, m.data());
      for (std::uint32_t i = 0; i <= p; ++i) {
        for (std::uint32_t j = 0; j <= p; ++j) {
          std::int64_t want = 0;
          // The entries all sum over the same range, n from p on, so no sample before the plane is
          // needed: for p = 8 each diagonal entry is 37632 - 8 = 37624. The sums are integers,
          // which makes the exact comparison valid.
          for (std::size_t n = p; n < kBits; ++n) want += x_of(plane.data(), n - i) * x_of(plane.data(), n - j);
          ASSERT_EQ(m[i * (p + 1) + j], static_cast<double>(want)) << "p " << p << " [" << i << "][" << j << "]";
        }
      }
    }
  }
}

TEST(DstEncDesign, CovarianceSolveMatchesTheNormalEquations) {
  const auto plane = frame_of(kit::DsdKind::sigma_delta, 1);
  const std::uint32_t p = 6;
  std::vector<double> m((p + 1) * (p + 1));
  core::enc_covariance_chan(plane.data(), p, m.data());
  double c[6];
  ASSERT_EQ(core::enc_cov_solve(m.data(), p, 0, c), 1);
  for (std::uint32_t i = 1; i <= p; ++i) {
    double lhs = 0;
    // Row and column 0 belong to the current sample, 1 to p to the past ones. The taps must
    // rebuild column 0 from the others, and tap j sits at c[j - 1].
    for (std::uint32_t j = 1; j <= p; ++j) lhs += m[i * (p + 1) + j] * c[j - 1];
    EXPECT_NEAR(lhs, m[i * (p + 1)], 1e-6 * m[0]) << "row " << i;
  }
}

TEST(DstEncDesign, NonPositivePivotKeepsTheFirstFilter) {
  // Rows 1..2: [[1, 2], [2, 1]], whose second pivot is 1 - 4.
  const double m[9] = {5, 1, 1, 1, 1, 2, 1, 2, 1};
  double c[2] = {42, 42};
  EXPECT_EQ(core::enc_cov_solve(m, 2, 0, c), 0);
  EXPECT_EQ(c[0], 42);
  const auto p = params(0);
  std::int32_t first[2] = {255, -17};
  // A return of 0 means the covariance step gave no filter, and the first design passed in must
  // stand unchanged.
  EXPECT_EQ(core::enc_design_covariance(m, 2, &p, first), 0U);
  EXPECT_EQ(first[0], 255);
  EXPECT_EQ(first[1], -17);
  // A pivot of exactly 0 is refused as well as a negative one.
  const double zero_pivot[4] = {1, 1, 1, 0};
  EXPECT_EQ(core::enc_cov_solve(zero_pivot, 1, 0, c), 0);
}

namespace {

// Two-tap filter 65, 8: class 7 where the last two samples differ, 9
// where they agree. A plane with exactly `k` class-7 samples: differing
// pairs (residual 1) until k are counted, then one agreeing step for good.
std::vector<std::uint8_t> plane_with_class7(std::size_t k) {
  const std::vector<std::int32_t> f{65, 8};
  std::size_t seen = 0;
  // The prediction is the last sample, so an error makes the last two differ and class 7 follows.
  // With k = 3 the first two class-7 samples are errors, the third is predicted, the pair then
  // agrees, and class 9 lasts to the end. k must be at least 1, since the sample that ends the run
  // is itself in class 7.
  return reference::plane_with_residuals(kBits, f, [&](std::size_t, std::uint8_t cls, std::size_t) {
    if (cls != 7) return false;
    ++seen;
    return seen < k;
  });
}

std::uint32_t reweight(const std::vector<std::uint8_t>& planes, std::uint32_t ch, const std::int32_t* map,
                       std::uint32_t threshold, std::int32_t* coefs_after) {
  auto& ws = core::encoder_workspace();
  // The first filter of group 0 must be put back before each call, as a successful redesign
  // overwrites it in place.
  ws.coef[0][0] = 65;
  ws.coef[0][1] = 8;
  const auto p = params(1);
  const std::uint32_t order = core::design_reweighted(planes.data(), ch, &p, map, 0, 2, 128, threshold);
  std::memcpy(coefs_after, ws.coef[0], sizeof ws.coef[0]);
  return order;
}

}  // namespace

TEST(DstEncDesign, ReweightingNeeds1536MarkedBitsAcrossTheGroup) {
  const std::int32_t map[2] = {0, 0};
  for (std::size_t total : {1535U, 1536U}) {
    SCOPED_TRACE(total);
    // Marked bits split over the group's two channels.
    auto planes = plane_with_class7(1000);
    // 1000 + 535 or 1000 + 536: neither channel comes near 1536 alone, so the count has to be
    // taken over the group.
    const auto second = plane_with_class7(total - 1000);
    planes.insert(planes.end(), second.begin(), second.end());
    const auto count = reference::fir(planes.data(), kBits, {65, 8});
    const auto count2 = reference::fir(planes.data() + kBytes, kBits, {65, 8});
    ASSERT_EQ(std::count(count.cls.begin(), count.cls.end(), 7) + std::count(count2.cls.begin(), count2.cls.end(), 7),
              static_cast<long>(total));
    std::int32_t after[128];
    const std::uint32_t order = reweight(planes, 2, map, 7, after);
    if (total == 1535) {
      EXPECT_EQ(order, 0U);
      EXPECT_EQ(after[0], 65);
      EXPECT_EQ(after[1], 8);
    } else {
      ASSERT_GE(order, 1U);
      EXPECT_FALSE(after[0] == 65 && after[1] == 8);
    }
  }
}

TEST(DstEncDesign, Threshold63MarksEveryBit) {
  // Every bit marked: the second design is the trapezoid design itself.
  const auto planes = frame_of(kit::DsdKind::sigma_delta, 2);
  // Channel 1 has a group of its own, so the redesign of group 0 must match a design from the
  // first plane alone.
  const std::int32_t map[2] = {0, 1};
  std::int32_t after[128];
  const std::uint32_t order = reweight(planes, 2, map, 63, after);
  const auto r = autocorr(planes.data(), 128, 1);
  const auto p = params(1);
  std::int32_t want[128];
  const std::uint32_t want_order = core::dst_enc_design_filter(r.data(), 128, &p, want);
  ASSERT_EQ(order, want_order);
  EXPECT_TRUE(std::equal(after, after + order, want));
}

TEST(DstEncDesign, CachedGroupDesignEqualsTheDirectOneAndMakesTheFirstTapOdd) {
  const auto planes = frame_of(kit::DsdKind::sigma_delta, 5, 1);
  auto& ws = core::encoder_workspace();
  // The workspace outlives a single test, so flags left from other planes must go before the first
  // design. Clearing once is enough, as the planes stay the same through the loops.
  std::memset(ws.acf_computed, 0, sizeof ws.acf_computed);
  std::memset(ws.acf_needed, 0, sizeof ws.acf_needed);
  // Slots 0 to 2 are windows 1, 5 and 6. Window 7 is slot 3 and is not requested here, yet it must
  // be marked as computed after a design that uses it.
  for (std::uint32_t s = 0; s < 3; ++s) ws.acf_needed[s] = 1;
  for (std::uint8_t window : {1, 5, 6, 7}) {
    for (std::uint8_t sharing : {0, 2}) {
      for (std::uint8_t covariance : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "window " << int{window} << " sharing " << int{sharing} << " cov "
                                        << int{covariance});
        auto cand = params(window);
        cand.sharing = sharing;
        cand.covariance = covariance;
        cand.ridge = 1e-5F;
        cand.max_order = 40;
        std::int32_t map[6];
        const std::int32_t groups = core::enc_sharing_map(5, sharing, map);
        std::int32_t orders[6] = {};
        core::batch_design_from_cache(planes.data(), 5, &cand, map, groups, orders, 0);
        for (std::int32_t g = 0; g < groups; ++g) {
          // A group's design starts from the sum of its channels' autocorrelations, with lag 0
          // then raised by the ridge, here a factor of about 1.00001.
          std::vector<double> acc(129, 0);
          for (std::uint32_t c = 0; c < 5; ++c) {
            if (map[c] != g) continue;
            const auto r = autocorr(planes.data() + c * kBytes, 128, window);
            for (std::size_t l = 0; l <= 128; ++l) acc[l] += r[l];
          }
          acc[0] *= 1 + static_cast<double>(cand.ridge);
          std::int32_t want[128];
          std::uint32_t p = core::dst_enc_design_filter(acc.data(), 40, &cand, want);
          ASSERT_GE(p, 1U);
          if (covariance != 0) {
            std::vector<double> sum((p + 1) * (p + 1), 0);
            std::vector<double> one((p + 1) * (p + 1));
            for (std::uint32_t c = 0; c < 5; ++c) {
              if (map[c] != g) continue;
              core::enc_covariance_chan(planes.data() + c * kBytes, p, one.data());
              for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += one[i];
            }
            std::int32_t cov[128];
            // The covariance result replaces the first design when it returns the full order p;
            // otherwise the first design stays.
            if (core::enc_design_covariance(sum.data(), p, &cand, cov) == p) std::copy(cov, cov + p, want);
          }
          // Setting the low bit makes an even tap odd and leaves an odd one as it is. It comes
          // last because the covariance step may have replaced the tap.
          if (g == 0) want[0] |= 1;
          ASSERT_EQ(static_cast<std::uint32_t>(orders[g]), p) << "group " << g;
          EXPECT_TRUE(std::equal(want, want + p, ws.coef[g])) << "group " << g;
        }
        EXPECT_EQ(ws.coef[0][0] & 1, 1);
        // Maps a window to its cache slot: 1 to 0, 5 to 1, 6 to 2 and 7 to 3.
        for (std::uint32_t c = 0; c < 5; ++c) EXPECT_EQ(ws.acf_computed[c][std::min<std::uint32_t>(window == 1 ? 0 : window - 4, 3)], 1);
      }
    }
  }
}

TEST(DstEncDesign, OddRuleTurns254Into255) {
  // Constant planes: both filters predict every bit.
  const auto planes = frame_of(kit::DsdKind::ones, 2);
  std::vector<std::int32_t> coefs(2 * 128, 0);
  coefs[0] = 254;
  // Also even, so the result shows that group 0 changes its first tap alone.
  coefs[1] = -40;
  // The same even value in group 1 must come back as 254, since the rule applies to group 0.
  coefs[128] = 254;
  const std::int32_t orders[2] = {2, 1};
  std::vector<std::uint8_t> out(2 * kBytes + 1);
  std::uint8_t flag = 0;
  const std::int32_t len = core::dst_enc_encode_with_coefs(planes.data(), 2, 0, orders, coefs.data(), 0, 1, out.data(),
                                                           static_cast<std::uint32_t>(out.size()), &flag);
  ASSERT_GT(len, 0);
  ASSERT_EQ(flag, 1);
  out.resize(static_cast<std::size_t>(len));
  const auto read = kit::dst::read(out, 2, 4704);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->first.filters[0].coefs, (std::vector<std::int32_t>{255, -40}));
  EXPECT_EQ(read->first.filters[1].coefs, (std::vector<std::int32_t>{254}));
}

}  // namespace enc_design_test
