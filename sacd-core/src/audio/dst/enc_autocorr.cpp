// Autocorrelations of one-bit planes for the filter design. Samples are
// +1 for a bit 1 and -1 for a bit 0; one-bit correlations are counts of
// disagreeing pairs, taken as population counts of exclusive-ors between
// the plane's big-endian 64-bit words and their copies shifted by the lag.
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "sacd_core/audio/dst/encoder_workspace.hpp"
#include "sacd_core/audio/dst/encoder.hpp"

namespace sacd_core::audio::dst::core {
namespace {

constexpr std::uint32_t kWords = kPlaneBits / 64;  // 588
constexpr std::uint32_t kLast = kPlaneBits - 1;    // D
constexpr double kD = kLast;

#define ENC_POPCNT __attribute__((target("popcnt")))

struct Packed {
  std::uint64_t w[kWords];
};

void pack(const std::uint8_t* plane, Packed& p) {
  for (std::uint32_t k = 0; k < kWords; ++k) {
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < 8; ++i) v = (v << 8) | plane[8 * k + i];
    p.w[k] = v;
  }
}

int sample(const std::uint8_t* plane, std::uint32_t n) { return ((plane[n >> 3] >> (7 - (n & 7))) & 1U) != 0 ? 1 : -1; }

// Bits of word k whose sample n has n >= l (bit 63 is the word's first sample).
std::uint64_t valid_mask(std::uint32_t k, std::uint32_t l) {
  const std::uint32_t first = 64 * k;
  if (first >= l) return ~std::uint64_t{0};
  if (first + 63 < l) return 0;
  return (std::uint64_t{1} << (first + 64 - l)) - 1;
}

// Word k of the plane delayed by l samples: bit of n holds sample n - l.
std::uint64_t delayed(const Packed& p, std::uint32_t k, std::uint32_t l) {
  const std::uint32_t q = l / 64;
  const std::uint32_t r = l % 64;
  if (k < q) return 0;
  const std::uint64_t cur = p.w[k - q];
  if (r == 0) return cur;
  const std::uint64_t prev = k > q ? p.w[k - q - 1] : 0;
  return (cur >> r) | (prev << (64 - r));
}

// The trapezoid's integer weight W(n) = min(n, D - n, 128).
std::int64_t trap_weight(std::uint32_t n) {
  const std::uint32_t d = kLast - n;
  const std::uint32_t m = n < d ? n : d;
  return m < 128 ? m : 128;
}

// (W(n - l) W(n) - 16384) x[n - l] x[n] over the pairs with a sample among
// the first or last 128 positions, n >= l; `mask` (may be null) selects n.
std::int64_t trapezoid_correction(const std::uint8_t* plane, const std::uint8_t* mask, std::uint32_t l) {
  std::int64_t corr = 0;
  auto add = [&](std::uint32_t n) {
    if (mask != nullptr && ((mask[n >> 3] >> (7 - (n & 7))) & 1U) == 0) return;
    corr += (trap_weight(n - l) * trap_weight(n) - 16384) * sample(plane, n - l) * sample(plane, n);
  };
  for (std::uint32_t n = l; n < l + 128; ++n) add(n);
  for (std::uint32_t n = kLast - 127; n <= kLast; ++n) add(n);
  return corr;
}

// Block weights of the blocked windows: the window at each block's centre.
struct BlockWeights {
  std::uint32_t size;   // samples a block
  std::uint32_t count;  // blocks
  double v[kPlaneBits / 16];
};

BlockWeights make_weights(std::uint32_t shape, std::uint32_t size) {
  BlockWeights b{size, kPlaneBits / size, {}};
  for (std::uint32_t m = 0; m < b.count; ++m) b.v[m] = autocorr_wfloat(shape, size * m + size / 2);
  return b;
}

const BlockWeights& weights_of(std::uint32_t window) {
  static const BlockWeights w5 = make_weights(2, 64);
  static const BlockWeights w6 = make_weights(4, 64);
  static const BlockWeights w7 = make_weights(2, 16);
  return window == 5 ? w5 : window == 6 ? w6 : w7;
}

// The earlier sample's weight: the block weights interpolated at block
// index p = m - l / B (0 when negative; the last block has no right side).
double interpolated(const BlockWeights& b, std::uint32_t m, std::uint32_t l) {
  double p = static_cast<double>(m) - static_cast<double>(l) / static_cast<double>(b.size);
  if (p < 0) p = 0;
  const auto i = static_cast<std::uint32_t>(std::floor(p));
  const double right = i + 1 < b.count ? b.v[i + 1] : b.v[i];
  return b.v[i] + (right - b.v[i]) * (p - static_cast<double>(i));
}

// One block's contribution: its weight times the earlier sample's weight
// times (agreeing - disagreeing pairs).
double block_term(const BlockWeights& b, std::uint32_t m, std::uint32_t l, std::int64_t pairs, std::int64_t differ) {
  return b.v[m] * interpolated(b, m, l) * static_cast<double>(pairs - 2 * differ);
}

// Adds word k's blocks to a blocked sum (64-sample blocks: the word; 16:
// its four chunks, the earliest in the top bits).
ENC_POPCNT void add_blocks(const BlockWeights& b, std::uint32_t k, std::uint32_t l, std::uint64_t diff,
                           std::uint64_t valid, double& sum) {
  if (b.size == 64) {
    sum += block_term(b, k, l, std::popcount(valid), std::popcount(diff));
    return;
  }
  for (std::uint32_t j = 0; j < 4; ++j) {
    const unsigned shift = 48 - 16 * j;
    sum += block_term(b, 4 * k + j, l, std::popcount((valid >> shift) & 0xFFFF),
                      std::popcount((diff >> shift) & 0xFFFF));
  }
}

ENC_POPCNT void blocked(const Packed& p, std::uint32_t order, std::uint32_t window, double* out) {
  const BlockWeights& b = weights_of(window);
  for (std::uint32_t l = 0; l <= order; ++l) {
    double sum = 0;
    for (std::uint32_t k = 0; k < kWords; ++k) {
      const std::uint64_t valid = valid_mask(k, l);
      add_blocks(b, k, l, (p.w[k] ^ delayed(p, k, l)) & valid, valid, sum);
    }
    out[l] = sum;
  }
}

// Disagreeing pairs at lag l (n >= l), optionally only where `mask` is set.
ENC_POPCNT std::int64_t disagreements(const Packed& p, const Packed* mask, std::uint32_t l, std::int64_t* pairs) {
  std::int64_t d = 0;
  std::int64_t n = 0;
  for (std::uint32_t k = 0; k < kWords; ++k) {
    std::uint64_t valid = valid_mask(k, l);
    if (mask != nullptr) valid &= mask->w[k];
    d += std::popcount((p.w[k] ^ delayed(p, k, l)) & valid);
    n += std::popcount(valid);
  }
  if (pairs != nullptr) *pairs = n;
  return d;
}

double rectangular(const Packed& p, std::uint32_t l) {
  return static_cast<double>(std::int64_t{kPlaneBits} - l - 2 * disagreements(p, nullptr, l, nullptr));
}

double trapezoid(const std::uint8_t* plane, double rect, std::uint32_t l) {
  return rect + static_cast<double>(trapezoid_correction(plane, nullptr, l)) / 16384.0;
}

void exact_float(const std::uint8_t* plane, std::uint32_t order, std::uint32_t shape, double* out) {
  double* y = encoder_workspace().weighted;
  for (std::uint32_t n = 0; n < kPlaneBits; ++n) y[n] = autocorr_wfloat(shape, n) * sample(plane, n);
  for (std::uint32_t l = 0; l <= order; ++l) {
    double sum = 0;
    for (std::uint32_t n = l; n < kPlaneBits; ++n) sum += y[n - l] * y[n];
    out[l] = sum;
  }
}

}  // namespace

double autocorr_wfloat(std::uint32_t shape, std::uint32_t n) {
  const double x = static_cast<double>(n);
  if (shape == 2) {
    const double u = (2 * x - kD) / kD;
    return 1 - u * u;
  }
  if (shape == 3) return (1 - std::cos(2 * std::numbers::pi * x / kD)) / 2;
  const double t = x / kD;
  if (t < 0.25) return (1 + std::cos(std::numbers::pi * (4 * t - 1))) / 2;
  if (t > 0.75) return (1 + std::cos(std::numbers::pi * (4 * t - 3))) / 2;
  return 1;
}

void dst_enc_autocorr(const std::uint8_t* plane, std::uint32_t order, std::uint32_t window, double* out) {
  if (plane == nullptr || out == nullptr || order > 128 || window > 7) return;
  if (window >= 2 && window <= 4) {
    exact_float(plane, order, window, out);
    return;
  }
  Packed p;
  pack(plane, p);
  if (window >= 5) {
    blocked(p, order, window, out);
    return;
  }
  for (std::uint32_t l = 0; l <= order; ++l) {
    const double rect = rectangular(p, l);
    out[l] = window == 0 ? rect : trapezoid(plane, rect, l);
  }
}

ENC_POPCNT void enc_autocorr3(const std::uint8_t* plane, double* out1, double* out5, double* out6) {
  if (plane == nullptr || out1 == nullptr || out5 == nullptr || out6 == nullptr) return;
  Packed p;
  pack(plane, p);
  const BlockWeights& b5 = weights_of(5);
  const BlockWeights& b6 = weights_of(6);
  for (std::uint32_t l = 0; l < kLags; ++l) {
    std::int64_t d = 0;
    double s5 = 0;
    double s6 = 0;
    for (std::uint32_t k = 0; k < kWords; ++k) {
      const std::uint64_t valid = valid_mask(k, l);
      const std::uint64_t diff = (p.w[k] ^ delayed(p, k, l)) & valid;
      d += std::popcount(diff);
      add_blocks(b5, k, l, diff, valid, s5);
      add_blocks(b6, k, l, diff, valid, s6);
    }
    out1[l] = trapezoid(plane, static_cast<double>(std::int64_t{kPlaneBits} - l - 2 * d), l);
    out5[l] = s5;
    out6[l] = s6;
  }
}

void dst_enc_autocorr_masked(const std::uint8_t* plane, const std::uint8_t* mask, std::uint32_t order,
                             std::uint32_t weighting, double* out) {
  if (plane == nullptr || mask == nullptr || out == nullptr || order > 128 || weighting > 1) return;
  Packed p;
  Packed m;
  pack(plane, p);
  pack(mask, m);
  for (std::uint32_t l = 0; l <= order; ++l) {
    std::int64_t pairs = 0;
    const std::int64_t d = disagreements(p, &m, l, &pairs);
    const double rect = static_cast<double>(pairs - 2 * d);
    out[l] = weighting == 0 ? rect : rect + static_cast<double>(trapezoid_correction(plane, mask, l)) / 16384.0;
  }
}

}  // namespace sacd_core::audio::dst::core
