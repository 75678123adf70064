// The coding pass: filters run over the planes, the plain fallback, the
// probability tables, the header and the arithmetic code.
#include <cstdint>
#include <cstring>

#include "enc_internal.hpp"
#include "sacd_core/audio/dst/core.hpp"
#include "sacd_core/audio/dst/encoder.hpp"

namespace sacd_core::audio::dst::core {
namespace {

using detail::StageTimer;

std::uint32_t plain_size(std::uint32_t ch) { return ch * kPlaneBytes + 1; }

// Byte 0, then byte j of every channel in channel order.
std::int32_t write_plain(const std::uint8_t* planes, std::uint32_t ch, std::uint8_t* out, std::uint8_t* flag_out) {
  // A zero first byte is what decode_frame takes for a plain frame. With two channels, byte 3 of
  // channel 1 lands at 1 + 3 * 2 + 1 = 8.
  StageTimer timer(6);
  out[0] = 0;
  for (std::uint32_t j = 0; j < kPlaneBytes; ++j) {
    for (std::uint32_t c = 0; c < ch; ++c) out[1 + j * ch + c] = planes[c * kPlaneBytes + j];
  }
  *flag_out = 0;
  return static_cast<std::int32_t>(plain_size(ch));
}

// The upper bound is fixed and the lower one is the caller's: encoding passes -255, the two filter
// probes -256.
bool coefs_in(const std::int32_t* coefs, std::int32_t order, std::int32_t lo) {
  for (std::int32_t i = 0; i < order; ++i) {
    if (coefs[i] < lo || coefs[i] > 255) return false;
  }
  return true;
}

// Runs a caller's filter over one plane into the given planes.
std::uint64_t run_filter(const std::uint8_t* plane, const std::int32_t* coefs, std::int32_t order,
                         std::uint8_t* residual, std::uint8_t* cls) {
  std::int16_t lut[16 * 256];
  fir_lut_build(coefs, static_cast<std::uint32_t>(order), lut);
  std::uint64_t hist[128] = {};
  return fir_run(plane, lut, residual, cls, hist);
}

}  // namespace

// Leaves each channel's residual, classes and histogram in the workspace for the later steps;
// ws.coef must already hold each group's filter. The returned error count still includes the first
// samples that are taken out of the histogram.
std::uint64_t enc_run_group_filters(const std::uint8_t* planes, std::uint32_t ch, const std::int32_t* map,
                                    const std::int32_t* orders) {
  StageTimer timer(2);
  EncoderWorkspace& ws = encoder_workspace();
  std::int16_t lut[16 * 256];
  std::int32_t lut_group = -1;
  std::uint64_t errors = 0;
  for (std::uint32_t c = 0; c < ch; ++c) {
    const std::int32_t g = map[c];
    // Neighbouring channels of one group share the table; a group that comes back later has it
    // built again.
    if (g != lut_group) {
      fir_lut_build(ws.coef[g], static_cast<std::uint32_t>(orders[g]), lut);
      lut_group = g;
    }
    std::uint64_t* hist = ws.hist[c];
    std::memset(hist, 0, sizeof ws.hist[c]);
    errors += fir_run(planes + c * kPlaneBytes, lut, ws.residual[c], ws.cls[c], hist);
    // The first `order` samples are coded at probability one half.
    for (std::int32_t n = 0; n < orders[g]; ++n) --hist[ws.cls[c][n] * 2 + ws.residual[c][n]];
  }
  return errors;
}

// Pools the histograms of a group's channels, since they share one table. A length of 0 from the
// builder means failure, which the coding pass turns into -4.
bool enc_group_ptables(std::uint32_t ch, const std::int32_t* map, std::int32_t groups, std::uint8_t trim_ptables) {
  StageTimer timer(3);
  EncoderWorkspace& ws = encoder_workspace();
  for (std::int32_t g = 0; g < groups; ++g) {
    std::uint64_t sum[128] = {};
    for (std::uint32_t c = 0; c < ch; ++c) {
      if (map[c] != g) continue;
      for (std::uint32_t i = 0; i < 128; ++i) sum[i] += ws.hist[c][i];
    }
    ws.ptable_len[g] = dst_enc_ptable_from_hist(sum, trim_ptables, ws.ptable[g]);
    if (ws.ptable_len[g] == 0) return false;
  }
  return true;
}

std::int32_t enc_emit_group_header(DstBitWriter& w, std::uint32_t ch, const std::int32_t* map, std::int32_t groups,
                                   const std::int32_t* orders, std::uint8_t coded_side_info) {
  EncoderWorkspace& ws = encoder_workspace();
  const std::int32_t* coefs[kEncChannels];
  const std::uint8_t* tables[kEncChannels];
  for (std::int32_t g = 0; g < groups; ++g) {
    coefs[g] = ws.coef[g];
    tables[g] = ws.ptable[g];
  }
  return dst_enc_emit_header(&w, ch, groups, map, orders, coefs, ws.ptable_len, tables, coded_side_info);
}

// Codes a frame with the filters in ws.coef and returns its length. With reuse set, the residuals
// and classes of an earlier filter run must still be in the workspace; only the histograms are
// rebuilt, for the orders now given. Falling back to a plain frame counts as success, with the
// flag at 0.
std::int32_t enc_code_with_designs(const std::uint8_t* planes, std::uint32_t ch, const std::int32_t* map,
                                   std::int32_t groups, const std::int32_t* orders, std::uint8_t coded_side_info,
                                   std::uint8_t trim_ptables, std::uint8_t reuse, std::uint8_t* out,
                                   std::uint32_t cap, std::uint8_t* flag_out) {
  // Checked first so that the plain fallback always fits.
  if (cap < plain_size(ch)) return -3;
  EncoderWorkspace& ws = encoder_workspace();

  if (reuse == 0) {
    // With more than half the samples mispredicted the filters do not help; for two channels the
    // limit is 2 * 18816 = 37632.
    if (enc_run_group_filters(planes, ch, map, orders) > std::uint64_t{ch} * (kPlaneBits / 2)) {
      return write_plain(planes, ch, out, flag_out);
    }
  } else {
    for (std::uint32_t c = 0; c < ch; ++c) {
      std::memset(ws.hist[c], 0, sizeof ws.hist[c]);
      dst_enc_residual_histogram(ws.residual[c], ws.cls[c], static_cast<std::uint32_t>(orders[map[c]]), ws.hist[c]);
    }
  }
  if (!enc_group_ptables(ch, map, groups, trim_ptables)) return -4;

  // The limit is the plain frame's size in bits, 75272 for two channels, and not cap: a longer
  // coded frame would be worse than the plain one.
  DstBitWriter w{out, 8 * plain_size(ch), 0, 0};
  if (enc_emit_group_header(w, ch, map, groups, orders, coded_side_info) != 0) return -4;
  const std::uint32_t header_bits = w.position;

  {
    StageTimer timer(5);
    for (std::uint32_t c = 0; c < ch; ++c) {
      const std::int32_t g = map[c];
      const auto half = static_cast<std::uint32_t>(orders[g]);
      const std::uint8_t* table = ws.ptable[g];
      const auto last = static_cast<std::uint32_t>(ws.ptable_len[g] - 1);
      for (std::uint32_t n = 0; n < kPlaneBits; ++n) {
        // Classes past the table's end use its last entry: with 10 entries, class 30 reads entry
        // 9.
        const std::uint32_t k = ws.cls[c][n] < last ? ws.cls[c][n] : last;
        // Stored by sample and then channel, the order in which the loop below codes.
        ws.probs[n * ch + c] = n < half ? 128 : table[k];
      }
    }
    detail::AcEncoder ac(w, enc_check_probability(ws.coef[0][0]));
    for (std::uint32_t n = 0; n < kPlaneBits; ++n) {
      for (std::uint32_t c = 0; c < ch; ++c) ac.code(ws.residual[c][n], ws.probs[n * ch + c]);
    }
    ac.flush();
  }
  if (w.overflow != 0) return write_plain(planes, ch, out, flag_out);

  // The frame ends with the byte that holds the code's last 1 bit; the
  // decoder reads the zeros after it by itself.
  std::uint32_t end = header_bits;
  for (std::uint32_t bit = w.position; bit > header_bits; --bit) {
    if (((out[(bit - 1) >> 3] >> (7 - ((bit - 1) & 7))) & 1U) != 0) {
      end = bit;
      break;
    }
  }
  // The code's first bit after the header has to be 0; otherwise no frame is returned.
  if (end > header_bits && ((out[header_bits >> 3] >> (7 - (header_bits & 7))) & 1U) != 0) return -4;
  const std::uint32_t len = (end + 7) / 8;
  // Clears the bits after the end: end = 1003 gives 126 bytes with 3 bits used in the last, and
  // 0xFF00 >> 3 has the low byte 0xE0, which keeps those three.
  if ((end & 7) != 0) out[len - 1] = static_cast<std::uint8_t>(out[len - 1] & (0xFF00U >> (end & 7)));
  *flag_out = 1;
  return static_cast<std::int32_t>(len);
}

std::int32_t dst_enc_encode_with_coefs(const std::uint8_t* planes, std::uint32_t ch, std::uint32_t sharing,
                                       const std::int32_t* orders, const std::int32_t* coefs,
                                       std::uint8_t coded_side_info, std::uint8_t trim_ptables, std::uint8_t* out,
                                       std::uint32_t cap, std::uint8_t* flag_out) {
  if (planes == nullptr || orders == nullptr || coefs == nullptr || out == nullptr || flag_out == nullptr ||
      (ch != 2 && ch != 5 && ch != 6) || coded_side_info > 1 || trim_ptables > 1 || sharing > 2) {
    return -2;
  }
  if (cap < plain_size(ch)) return -3;
  std::int32_t map[kEncChannels];
  const std::int32_t groups = enc_sharing_map(ch, sharing, map);
  // Orders and coefficients go by group, not channel, with 128 slots a group whatever its order.
  // All are checked before the workspace is written.
  for (std::int32_t g = 0; g < groups; ++g) {
    if (orders[g] < 1 || orders[g] > 128 || !coefs_in(coefs + g * 128, orders[g], -255)) return -2;
  }
  EncoderWorkspace& ws = encoder_workspace();
  for (std::int32_t g = 0; g < groups; ++g) {
    std::memcpy(ws.coef[g], coefs + g * 128, sizeof(std::int32_t) * static_cast<std::size_t>(orders[g]));
  }
  // Makes group 0's first coefficient odd, 6 becoming 7 and -4 becoming -3, in the workspace copy
  // only. Filter, header and check probability all read that copy, so they agree.
  ws.coef[0][0] |= 1;
  return enc_code_with_designs(planes, ch, map, groups, orders, coded_side_info, trim_ptables, 0, out, cap,
                               flag_out);
}

std::int32_t dst_enc_fir_errors_prefix(const std::uint8_t* plane, const std::int32_t* coefs, std::int32_t order,
                                       std::int32_t n) {
  if (plane == nullptr || coefs == nullptr || n < 0 || n > static_cast<std::int32_t>(kPlaneBits) || order < 1 ||
      order > 128 || !coefs_in(coefs, order, -256)) {
    return -1;
  }
  if (n == 0) return 0;
  StageTimer timer(2);
  EncoderWorkspace& ws = encoder_workspace();
  // Filters the whole plane even for a small n, and overwrites channel 0's residuals and classes
  // in the workspace, so a coding pass with reuse must not rely on them afterwards.
  run_filter(plane, coefs, order, ws.residual[0], ws.cls[0]);
  std::int32_t errors = 0;
  for (std::int32_t i = 0; i < n; ++i) errors += ws.residual[0][i];
  return errors;
}

// Writes one residual and one class per sample, so both buffers need 37632 entries. Unlike the
// prefix count, it does not use the workspace's planes for them.
std::int32_t dst_enc_fir_residual(const std::uint8_t* plane, const std::int32_t* coefs, std::int32_t order,
                                  std::uint8_t* residual_out, std::uint8_t* class_out) {
  if (plane == nullptr || coefs == nullptr || residual_out == nullptr || class_out == nullptr || order < 1 ||
      order > 128 || !coefs_in(coefs, order, -256)) {
    return -1;
  }
  StageTimer timer(2);
  return static_cast<std::int32_t>(run_filter(plane, coefs, order, residual_out, class_out));
}

}  // namespace sacd_core::audio::dst::core
