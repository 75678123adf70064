// The encoder's entry points: argument checks in a fixed order (the first
// failing one decides, nothing is written before all pass), the single
// parameter set's design and coding, and the profile counters' snapshot.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "enc_internal.hpp"
#include "sacd_core/audio/dst/encoder.hpp"

namespace sacd_core::audio::dst::core {
namespace {

constexpr float kRidgeMax = 0.001f;

bool channels_ok(std::uint32_t ch) { return ch == 2 || ch == 5 || ch == 6; }

std::uint32_t plain_size(std::uint32_t ch) { return ch * kPlaneBytes + 1; }

// Every field in its range; `window` up to 7 (the search narrows it).
bool params_ok(const EncParams& p) {
  const bool floor_ok = std::isfinite(p.error_floor) && p.error_floor > 0;
  // -0.0 is refused: only +0.0 means "no ridge".
  const bool ridge_ok = !std::signbit(p.ridge) && std::isfinite(p.ridge) && p.ridge <= kRidgeMax;
  return floor_ok && ridge_ok && p.max_order >= 1 && p.max_order <= 128 && p.window <= 7 && p.smooth <= 1 &&
         p.stability_guard <= 1 && p.coded_side_info <= 1 && p.trim_ptables <= 1 && p.sharing <= 2 &&
         p.covariance <= 1;
}

bool search_window(std::uint8_t w) { return w == 1 || w == 5 || w == 6 || w == 7; }

}  // namespace

std::int32_t dst_encode_frame(const std::uint8_t* planes, std::uint32_t ch, const EncParams* params,
                              std::uint8_t* out, std::uint32_t cap, std::uint8_t* flag_out) {
  if (planes == nullptr || params == nullptr || out == nullptr || flag_out == nullptr) return -2;
  if (!channels_ok(ch)) return -1;
  if (!params_ok(*params)) return -2;
  if (cap < plain_size(ch)) return -3;

  enc_profile_counters().slot[7].fetch_add(1);
  EncoderWorkspace& ws = encoder_workspace();
  std::int32_t map[kEncChannels];
  const std::int32_t groups = enc_sharing_map(ch, params->sharing, map);
  std::int32_t orders[kEncChannels];
  for (std::int32_t g = 0; g < groups; ++g) {
    {
      detail::StageTimer timer(0);
      std::memset(ws.acc, 0, sizeof(double) * (params->max_order + 1U));
      double r[kLags];
      for (std::uint32_t c = 0; c < ch; ++c) {
        if (map[c] != g) continue;
        dst_enc_autocorr(planes + c * kPlaneBytes, params->max_order, params->window, r);
        for (std::uint32_t l = 0; l <= params->max_order; ++l) ws.acc[l] += r[l];
      }
    }
    detail::StageTimer timer(1);
    orders[g] = static_cast<std::int32_t>(enc_design_group(planes, ch, params, map, g));
  }
  ws.coef[0][0] |= 1;
  return enc_code_with_designs(planes, ch, map, groups, orders, params->coded_side_info, params->trim_ptables, 0,
                               out, cap, flag_out);
}

std::int32_t dst_encode_frame_best(const std::uint8_t* planes, std::uint32_t ch, const EncParams* candidates,
                                   std::int32_t n, std::uint8_t* out, std::uint32_t cap, std::uint8_t* flag_out,
                                   std::int32_t prefix_bits, std::int32_t keep, std::int32_t reweight_threshold) {
  if (planes == nullptr || candidates == nullptr || out == nullptr || flag_out == nullptr ||
      static_cast<std::uint32_t>(prefix_bits) > kPlaneBits || keep < 0 ||
      static_cast<std::uint32_t>(reweight_threshold) > 63) {
    return -2;
  }
  if (!channels_ok(ch)) return -1;
  if (n < 1 || n > 64) return -2;
  if (cap < plain_size(ch)) return -3;
  for (std::int32_t k = 0; k < n; ++k) {
    const EncParams& c = candidates[k];
    if (!params_ok(c) || !search_window(c.window) || c.coded_side_info != candidates[0].coded_side_info ||
        c.trim_ptables != candidates[0].trim_ptables) {
      return -2;
    }
  }
  return enc_search(planes, ch, candidates, n, out, cap, flag_out,
                    SearchConfig{prefix_bits, keep, reweight_threshold});
}

void dst_enc_prof_snapshot(std::uint64_t* dst, std::int32_t clear) {
  if (dst == nullptr) return;
  EncProfileCounters& counters = enc_profile_counters();
  // Each slot is read, or taken and zeroed, in one atomic step: a plain
  // read and write would race with the workers' adds and lose some.
  for (std::size_t i = 0; i < 8; ++i) dst[i] = clear != 0 ? counters.slot[i].exchange(0) : counters.slot[i].load();
}

}  // namespace sacd_core::audio::dst::core
