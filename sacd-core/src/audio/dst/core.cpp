#include "sacd_core/audio/dst/core.hpp"

#include <atomic>
#include <cstring>
#include <memory>

#include "sacd_core/base/cpu.hpp"
#include "workspace.hpp"

namespace sacd_core::audio::dst::core {
namespace {

using detail::Workspace;

// -1: automatic; otherwise a KernelPath forced by a test.
constinit std::atomic<int> g_forced_path{-1};

// The heap record, zeroed once per thread. A large thread_local array would
// sit in every thread's static TLS block, on every thread's stack.
struct ThreadWorkspace {
  std::unique_ptr<Workspace> ws;
  bool avx2 = false;
};
thread_local ThreadWorkspace t_workspace;

ThreadWorkspace& workspace() {
  if (!t_workspace.ws) {
    t_workspace.ws = std::make_unique<Workspace>();
    t_workspace.avx2 = cpu::detect().avx2;
  }
  return t_workspace;
}

// Table t of a filter: taps 8t..8t+7.
void build_table(const std::int32_t* coefs, std::uint32_t order, std::uint32_t t, std::int16_t* out) {
  std::int32_t c[8];
  std::int32_t sum = 0;
  for (std::uint32_t k = 0; k < 8; ++k) {
    const std::uint32_t tap = 8 * t + k;
    c[k] = tap < order ? coefs[tap] : 0;
    sum += c[k];
  }
  out[0] = static_cast<std::int16_t>(-sum);
  for (unsigned v = 1; v < 256; ++v) {
    const auto low = static_cast<unsigned>(__builtin_ctz(v));
    out[v] = static_cast<std::int16_t>(out[v & (v - 1)] + 2 * c[low]);
  }
}

// The decoding loop's tables of filter f (see Workspace).
void build_filter(Workspace& ws, std::uint32_t f) {
  const std::uint32_t order = ws.order[f];
  const std::int32_t* c = ws.coef[f];
  auto coef = [&](std::uint32_t k) { return k < order ? c[k] : 0; };
  // The far sums read the rows only up to the filter's taps past 8 rounded
  // up to a whole vector of 16 (the widest path); what lies beyond is never
  // read, so a short filter does not pay for building it.
  const std::uint32_t far_taps = order > 8 ? order - 8 : 0;
  const std::uint32_t row_len = (far_taps + 15) / 16 * 16;
  for (std::uint32_t j = 0; j < 8; ++j) {
    std::int32_t row_sum = 0;
    for (std::uint32_t i = 0; i < row_len; ++i) {
      ws.rows[f][j][i] = static_cast<std::int16_t>(-2 * coef(i + j + 8));
      row_sum += coef(i + j + 8);
    }
    ws.row_base[f][j] = -row_sum;
    std::int16_t(*mid)[8] = ws.mid[f];
    std::int32_t all = 0;
    for (std::uint32_t t = 0; t < 8; ++t) all += coef(j + t);
    mid[0][j] = static_cast<std::int16_t>(-all);
    for (unsigned v = 1; v < 256; ++v) {
      const auto low = static_cast<unsigned>(__builtin_ctz(v));
      mid[v][j] = static_cast<std::int16_t>(mid[v & (v - 1)][j] + 2 * coef(j + low));
    }
  }
  ws.near[f][0] = 0;
  ws.near[f][1] = 0;
  for (std::uint32_t idx = 2; idx < 256; ++idx) {
    const auto j = static_cast<std::uint32_t>(31 - __builtin_clz(idx));
    std::int32_t sum = 0;
    for (std::uint32_t k = 0; k < j; ++k) sum += ((idx >> k) & 1U) != 0 ? coef(k) : -coef(k);
    ws.near[f][idx] = static_cast<std::int16_t>(sum);
  }
}

}  // namespace

std::int32_t dst_decode_frame_c(const std::uint8_t* data, std::int32_t size, std::uint32_t channels,
                                std::uint32_t frame_len, std::uint8_t* const* planes) {
  if (data == nullptr || planes == nullptr || channels < 1 || channels > kMaxChannels || frame_len < 1 ||
      frame_len > kMaxFrameLen) {
    return kBadArguments;
  }
  if (size < 1) return kTruncated;
  if ((data[0] & 0x80) == 0) return kBadArguments;

  ThreadWorkspace& tw = workspace();
  Workspace& ws = *tw.ws;
  ws.channels = channels;
  ws.frame_len = frame_len;
  const std::uint64_t bits = std::uint64_t{static_cast<std::uint32_t>(size)} * 8;
  std::uint64_t adata_at = 0;
  const std::int32_t rc = detail::read_header(data, bits, ws, adata_at);
  if (rc != kOk) return rc;
  if (bits - adata_at > kMaxAdataBits) return kAdataTooLong;

  for (std::uint32_t f = 0; f < ws.filters; ++f) build_filter(ws, f);
  const std::size_t first_byte = adata_at / 8;
  ws.adata_first_bit = static_cast<std::uint32_t>(adata_at % 8);
  ws.adata_bytes = static_cast<std::uint32_t>(static_cast<std::size_t>(size) - first_byte);
  std::memcpy(ws.abuf, data + first_byte, ws.adata_bytes);

  const int forced = g_forced_path.load(std::memory_order_relaxed);
  const bool avx2 = tw.avx2 && (forced < 0 || forced == static_cast<int>(KernelPath::avx2));
  if (avx2) {
    detail::decode_avx2(ws, planes);
  } else {
    detail::decode_sse4(ws, planes);
  }
  // The buffer past A_Data must read as zeros for the next frame.
  std::memset(ws.abuf, 0, ws.adata_bytes);
  return kOk;
}

void fir_lut_build(const std::int32_t* coefs, std::uint32_t order, std::int16_t* lut) {
  for (std::uint32_t t = 0; t < 16; ++t) build_table(coefs, order, t, lut + t * 256);
}

std::uint64_t fir_run(const std::uint8_t* plane, const std::int16_t* lut, std::uint8_t* error, std::uint8_t* cls,
                      std::uint64_t* histogram) {
  return detail::fir_run_sse4(plane, lut, error, cls, histogram);
}

std::vector<KernelPath> kernel_paths() {
  std::vector<KernelPath> out{KernelPath::sse4};
  if (cpu::detect().avx2) out.push_back(KernelPath::avx2);
  return out;
}

void force_kernel_path(std::optional<KernelPath> path) {
  g_forced_path.store(path ? static_cast<int>(*path) : -1, std::memory_order_relaxed);
}

}  // namespace sacd_core::audio::dst::core
