// Prediction filters from a frame's own samples: Levinson-Durbin on a
// windowed autocorrelation, the stability guard, smoothing and
// quantisation, the covariance method, the cached group design and the
// reweighted second design.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "enc_internal.hpp"
#include "sacd_core/audio/dst/core.hpp"
#include "sacd_core/audio/dst/encoder.hpp"

namespace sacd_core::audio::dst::core {
namespace {

// Turns one-bit sample planes into integer predictor coefficients, one set per channel group, left
// in ws.coef while the orders are returned. Autocorrelations are cached per channel and window,
// summed over a group into ws.acc and solved by recursion; a covariance solve at the order reached
// and a second design on selected samples may then refine the result. A refinement that fails
// leaves the earlier coefficients standing. The workspace is shared scratch: ws.acc must be
// refilled before each enc_design_group call, because the ridge scales it in place.
constexpr double kGuardLimit = 10;
constexpr double kLoading = 1.0000041;

bool finite_positive(float v) { return std::isfinite(v) && v > 0; }

double largest(const double* c, std::uint32_t p) {
  double m = 0;
  for (std::uint32_t j = 0; j < p; ++j) m = std::fmax(m, std::fabs(c[j]));
  return m;
}

bool all_finite(const double* c, std::uint32_t p) {
  for (std::uint32_t j = 0; j < p; ++j) {
    if (!std::isfinite(c[j])) return false;
  }
  return true;
}

// Smoothing (when asked and p > 2) and quantisation of the largest
// coefficient to +-255; false when nothing is left to quantise.
bool smooth_and_quantise(double* c, std::uint32_t p, const EncParams& params, std::int32_t* out) {
  if (!all_finite(c, p)) return false;
  if (params.smooth != 0 && p > 2) {
    // Works in place, so c[j - 1] is already smoothed while c[j + 1] is not: 4, 0, 0, 0 becomes 4,
    // 1, 0.25, 0. The two end coefficients keep their values.
    for (std::uint32_t j = 1; j + 1 < p; ++j) c[j] = (c[j - 1] + 2 * c[j] + c[j + 1]) / 4;
  }
  const double m = largest(c, p);
  if (!(m > 1e-30)) return false;
  for (std::uint32_t j = 0; j < p; ++j) {
    // Only the ratios survive the scaling, and halves round up. With 0.5 and -0.25, m is 0.5 and
    // the results are 255 and floor(-127.5 + 0.5) = -127.
    double q = std::floor(255 * c[j] / m + 0.5);
    q = q < -255 ? -255 : q > 255 ? 255 : q;
    out[j] = static_cast<std::int32_t>(q);
  }
  return true;
}

// The cache slot of a window: 1, 5, 6, anything else 7.
std::uint32_t slot_of(std::uint32_t window) { return window == 1 ? 0 : window == 5 ? 1 : window == 6 ? 2 : 3; }

constexpr std::uint32_t kSlotWindow[kCacheSlots] = {1, 5, 6, 7};

void fill_cache(EncoderWorkspace& ws, const std::uint8_t* plane, std::uint32_t c, std::uint32_t wanted) {
  bool need[kCacheSlots];
  for (std::uint32_t s = 0; s < kCacheSlots; ++s) {
    need[s] = (ws.acf_needed[s] != 0 || s == wanted) && ws.acf_computed[c][s] == 0;
  }
  detail::StageTimer timer(0);
  // One call yields windows 1, 5 and 6 together, taken when all three are wanted and the first is
  // still uncomputed. With just 1 and 5 wanted, each gets its own call below.
  if (need[0] && (ws.acf_needed[0] != 0 || wanted == 0) && (ws.acf_needed[1] != 0 || wanted == 1) &&
      (ws.acf_needed[2] != 0 || wanted == 2)) {
    enc_autocorr3(plane, ws.acf[c][0], ws.acf[c][1], ws.acf[c][2]);
    for (std::uint32_t s = 0; s < 3; ++s) {
      ws.acf_computed[c][s] = 1;
      need[s] = false;
    }
  }
  for (std::uint32_t s = 0; s < kCacheSlots; ++s) {
    if (!need[s]) continue;
    dst_enc_autocorr(plane, 128, kSlotWindow[s], ws.acf[c][s]);
    ws.acf_computed[c][s] = 1;
  }
}

// Sums the group's covariance matrices at order p and replaces the group's
// coefficients when the covariance design succeeds.
void covariance_step(EncoderWorkspace& ws, const std::uint8_t* planes, std::uint32_t ch, const std::int32_t* map,
                     std::int32_t g, std::uint32_t p, const EncParams& params) {
  const std::uint32_t n = (p + 1) * (p + 1);
  std::memset(ws.cov, 0, sizeof(double) * n);
  for (std::uint32_t c = 0; c < ch; ++c) {
    if (map[c] != g) continue;
    // ws.chol is borrowed for one channel's matrix. enc_cov_solve later writes its factor there,
    // so the sum has to live in ws.cov.
    enc_covariance_chan(planes + c * kPlaneBytes, p, ws.chol);
    for (std::uint32_t i = 0; i < n; ++i) ws.cov[i] += ws.chol[i];
  }
  std::int32_t q[128];
  if (enc_design_covariance(ws.cov, p, &params, q) == p) std::memcpy(ws.coef[g], q, sizeof(std::int32_t) * p);
}

}  // namespace

// Raises the order one step at a time, each adding a reflection coefficient k. r[0] is never read;
// r0 stands in for it, so a caller can load the zero lag without touching r. With r0 = 4 and r[1]
// = 2, k is -0.5, the error falls to 3 and coefs[0] is 0.5. The result is the order reached, which
// may be lower than asked; 0 means no filter.
std::uint32_t enc_levinson(const double* r, double r0, std::uint32_t order, double floor, double* coefs) {
  if (r == nullptr || coefs == nullptr || order > 128 || !(r0 > 0)) return 0;
  double a[kLags] = {};
  double next[kLags];
  double err = r0;
  const double limit = floor * r0;
  std::uint32_t p = 0;
  for (std::uint32_t i = 1; i <= order; ++i) {
    double e = r[i];
    for (std::uint32_t j = 1; j < i; ++j) e += a[j] * r[i - j];
    // Stops when |k| would exceed 1, when the error is under the floor, or when it is no longer
    // positive and could not be divided by. The lower-order solution built so far stands.
    if (std::fabs(e) > err || limit > err || !(err > 0)) break;
    const double k = -e / err;
    for (std::uint32_t j = 1; j < i; ++j) next[j] = a[j] + k * a[i - j];
    for (std::uint32_t j = 1; j < i; ++j) a[j] = next[j];
    a[i] = k;
    err += k * e;
    p = i;
  }
  for (std::uint32_t j = 1; j <= p; ++j) coefs[j - 1] = -a[j];
  return p;
}

std::uint32_t dst_enc_design_filter(const double* r, std::uint32_t order, const EncParams* params, std::int32_t* out) {
  if (r == nullptr || params == nullptr || out == nullptr || order < 1 || order > 128) return 0;
  if (!finite_positive(params->error_floor)) return 0;
  const double floor = params->error_floor;
  double c[128];
  std::uint32_t p = enc_levinson(r, r[0], order, floor, c);
  if (p == 0) return 0;
  if (params->stability_guard != 0 && largest(c, p) > kGuardLimit) {
    const double r0 = r[0] * kLoading;
    p = enc_levinson(r, r0, order, floor, c);
    if (p == 0) return 0;
    if (largest(c, p) > kGuardLimit) {
      // Last resort: about eight ninths of the order reached, at most 80. Order 9 gives 80 / 9 =
      // 8, order 89 gives 720 / 9 = 80, and order 1 stays 1, so the limit is never 0.
      const std::uint32_t limit = p <= 89 ? (8 * p + 8) / 9 : 80;
      p = enc_levinson(r, r0, limit, floor, c);
      if (p == 0) return 0;
    }
  }
  return smooth_and_quantise(c, p, *params, out) ? p : 0;
}

void enc_covariance_chan(const std::uint8_t* plane, std::uint32_t p, double* matrix) {
  if (plane == nullptr || matrix == nullptr || p > 128) return;
  auto x = [&](std::uint32_t n) { return ((plane[n >> 3] >> (7 - (n & 7))) & 1U) != 0 ? 1.0 : -1.0; };
  const std::uint32_t s = p + 1;
  double r[kLags];
  dst_enc_autocorr(plane, p, 0, r);
  for (std::uint32_t j = 0; j <= p; ++j) {
    double head = 0;
    // Removes the products whose later sample lies before p, so that entry j covers x(n) * x(n -
    // j) for n from p on, where a full history exists.
    for (std::uint32_t k = 0; k + j < p; ++k) head += x(k) * x(k + j);
    matrix[j] = r[j] - head;
  }
  for (std::uint32_t i = 1; i <= p; ++i) {
    for (std::uint32_t j = i; j <= p; ++j) {
      // Entry (i, j) is its upper-left neighbour with the range shifted by one sample: the product
      // at the plane's end drops out and one near the start comes in. Row i - 1 must therefore be
      // complete first.
      matrix[i * s + j] =
          matrix[(i - 1) * s + j - 1] - x(kPlaneBits - i) * x(kPlaneBits - j) + x(p - i) * x(p - j);
    }
  }
  for (std::uint32_t i = 0; i <= p; ++i) {
    for (std::uint32_t j = 0; j < i; ++j) matrix[i * s + j] = matrix[j * s + i];
  }
}

std::int32_t enc_cov_solve(const double* matrix, std::uint32_t p, double diag, double* out) {
  if (matrix == nullptr || out == nullptr || p < 1 || p > 128) return 0;
  const std::uint32_t s = p + 1;
  double* l = encoder_workspace().chol;  // p x p, row stride p
  auto phi = [&](std::uint32_t i, std::uint32_t j) {
    const double v = matrix[i * s + j];
    return i == j && diag > 0 ? v * diag : v;
  };
  for (std::uint32_t i = 0; i < p; ++i) {
    for (std::uint32_t j = 0; j <= i; ++j) {
      double sum = phi(i + 1, j + 1);
      for (std::uint32_t k = 0; k < j; ++k) sum -= l[i * p + k] * l[j * p + k];
      if (i == j) {
        // A pivot that is zero, negative or NaN means the matrix is not positive definite;
        // stopping here keeps the square root and the divisions valid.
        if (!(sum > 0)) return 0;
        l[i * p + i] = std::sqrt(sum);
      } else {
        l[i * p + j] = sum / l[j * p + j];
      }
    }
  }
  double y[128];
  for (std::uint32_t i = 0; i < p; ++i) {
    // Column 0 is the right-hand side; rows and columns 1 to p form the system.
    double sum = matrix[(i + 1) * s];
    for (std::uint32_t k = 0; k < i; ++k) sum -= l[i * p + k] * y[k];
    y[i] = sum / l[i * p + i];
  }
  double c[128];
  for (std::uint32_t i = p; i-- > 0;) {
    double sum = y[i];
    for (std::uint32_t k = i + 1; k < p; ++k) sum -= l[k * p + i] * c[k];
    c[i] = sum / l[i * p + i];
  }
  if (!all_finite(c, p)) return 0;
  std::memcpy(out, c, sizeof(double) * p);
  return 1;
}

std::uint32_t enc_design_covariance(const double* matrix, std::uint32_t p, const EncParams* params,
                                    std::int32_t* out) {
  if (matrix == nullptr || params == nullptr || out == nullptr || p < 1 || p > 128) return 0;
  double c[128];
  if (enc_cov_solve(matrix, p, 0, c) == 0) return 0;
  if (params->stability_guard != 0 && largest(c, p) > kGuardLimit) {
    double loaded[128];
    // If the loaded solve fails, the first solution stays. Unlike dst_enc_design_filter, this
    // never cuts the order, so the result is p or 0.
    if (enc_cov_solve(matrix, p, kLoading, loaded) != 0) std::memcpy(c, loaded, sizeof(double) * p);
  }
  return smooth_and_quantise(c, p, *params, out) ? p : 0;
}

std::uint32_t enc_design_group(const std::uint8_t* planes, std::uint32_t ch, const EncParams* params,
                               const std::int32_t* map, std::int32_t group) {
  EncoderWorkspace& ws = encoder_workspace();
  if (params->ridge > 0) ws.acc[0] *= 1 + static_cast<double>(params->ridge);
  std::uint32_t p = dst_enc_design_filter(ws.acc, params->max_order, params, ws.coef[group]);
  if (p != 0 && params->covariance != 0) covariance_step(ws, planes, ch, map, group, p, *params);
  // With no usable design, for instance when the zero lag is 0, the group still gets a filter, so
  // the returned order is never 0.
  if (p == 0) {
    p = 1;
    ws.coef[group][0] = 1;
  }
  return p;
}

void batch_design_from_cache(const std::uint8_t* planes, std::uint32_t ch, const EncParams* candidate,
                             const std::int32_t* map, std::int32_t groups, std::int32_t* orders,
                             std::uint32_t reweight_threshold) {
  if (planes == nullptr || candidate == nullptr || map == nullptr || orders == nullptr || ch > kEncChannels ||
      groups < 1 || groups > static_cast<std::int32_t>(ch)) {
    return;
  }
  EncoderWorkspace& ws = encoder_workspace();
  const std::uint32_t slot = slot_of(candidate->window);
  const std::uint32_t max_order = candidate->max_order;
  for (std::int32_t g = 0; g < groups; ++g) {
    std::memset(ws.acc, 0, sizeof ws.acc);
    for (std::uint32_t c = 0; c < ch; ++c) {
      if (map[c] != g) continue;
      if (ws.acf_computed[c][slot] == 0) fill_cache(ws, planes + c * kPlaneBytes, c, slot);
      for (std::uint32_t l = 0; l < kLags; ++l) ws.acc[l] += ws.acf[c][slot][l];
    }
    detail::StageTimer timer(1);
    std::uint32_t p = enc_design_group(planes, ch, candidate, map, g);
    if (reweight_threshold != 0) {
      const std::uint32_t second = design_reweighted(planes, ch, candidate, map, g, p, max_order, reweight_threshold);
      if (second != 0) p = second;
    }
    orders[g] = static_cast<std::int32_t>(p);
  }
  // Makes the first coefficient of group 0 odd, 4 to 5 or -4 to -3, which stays within +-255. It
  // has to follow the reweighted design, which would overwrite it.
  ws.coef[0][0] |= 1;
}

std::uint32_t design_reweighted(const std::uint8_t* planes, std::uint32_t ch, const EncParams* candidate,
                                const std::int32_t* map, std::int32_t group, std::uint32_t first_order,
                                std::uint32_t max_order, std::uint32_t threshold) {
  if (planes == nullptr || candidate == nullptr || map == nullptr || ch > kEncChannels || group < 0 ||
      group >= static_cast<std::int32_t>(kEncChannels) || first_order < 1 || first_order > 128 || max_order < 1 ||
      max_order > 128) {
    return 0;
  }
  EncoderWorkspace& ws = encoder_workspace();
  std::int16_t lut[16 * 256];
  fir_lut_build(ws.coef[group], first_order, lut);
  double acc[kLags] = {};
  std::uint64_t marked = 0;
  for (std::uint32_t c = 0; c < ch; ++c) {
    if (map[c] != group) continue;
    std::uint64_t hist[128] = {};
    // Replaces this channel's ws.residual and ws.cls with the first design's output, so a caller
    // that needs them for the final filter must run that filter again.
    fir_run(planes + c * kPlaneBytes, lut, ws.residual[c], ws.cls[c], hist);
    std::uint8_t mask[kPlaneBytes] = {};
    for (std::uint32_t n = 0; n < kPlaneBits; ++n) {
      if (ws.cls[c][n] <= threshold) {
        mask[n >> 3] = static_cast<std::uint8_t>(mask[n >> 3] | (0x80U >> (n & 7)));
        ++marked;
      }
    }
    double r[kLags];
    dst_enc_autocorr_masked(planes + c * kPlaneBytes, mask, max_order, 1, r);
    for (std::uint32_t l = 0; l <= max_order; ++l) acc[l] += r[l];
  }
  // Too few marked samples give no second design: max_order 128 needs 4 * 384 = 1536 over the
  // whole group. Returning 0 leaves the first design in place.
  if (marked < 4 * (std::uint64_t{max_order} + 256)) return 0;
  if (candidate->ridge > 0) acc[0] *= 1 + static_cast<double>(candidate->ridge);
  std::int32_t q[128];
  const std::uint32_t p = dst_enc_design_filter(acc, max_order, candidate, q);
  if (p != 0) std::memcpy(ws.coef[group], q, sizeof(std::int32_t) * p);
  return p;
}

}  // namespace sacd_core::audio::dst::core
