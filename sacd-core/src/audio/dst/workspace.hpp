#pragma once
// The per-thread state of the decoder core: the header as read, the filters'
// lookup tables and A_Data, laid out for the decoding loop. Internal.
#include <cstdint>

#include "sacd_core/audio/dst/core.hpp"

namespace sacd_core::audio::dst::core::detail {

inline constexpr std::uint32_t kMaxFilters = 2 * kMaxChannels;
inline constexpr std::uint32_t kMaxFilterSegs = 4;
inline constexpr std::uint32_t kMaxTableSegs = 8;
// One decision per output bit plus the check bit; a decision shifts in at
// most 8 A_Data bits (the interval never falls below 8 before renormalising).
inline constexpr std::uint32_t kMaxDecisions = kMaxAdataBits + 1;
inline constexpr std::uint32_t kAdataBytes = kMaxAdataBits / 8 + 1;
inline constexpr std::uint32_t kAbufBytes = kAdataBytes + (12 + 8 * kMaxDecisions) / 8 + 16;

struct Workspace {
  // Header, as read.
  std::uint32_t channels;
  std::uint32_t frame_len;
  std::uint32_t filters;
  std::uint32_t tables;
  std::uint32_t order[kMaxFilters];
  std::int32_t coef[kMaxFilters][kMaxOrder];
  std::uint32_t table_len[kMaxFilters];
  // Entries 1..128, padded past the table's length with its last entry so
  // an index min(|prediction| >> 3, 63) reads what the clamped one would.
  std::uint8_t ptable[kMaxFilters][kMaxTableLen];
  std::uint32_t half_until[kMaxChannels];  // bits that take probability 128
  std::uint32_t filter_segs[kMaxChannels];
  std::uint32_t filter_seg_len[kMaxChannels][kMaxTableSegs];
  std::uint32_t filter_map[kMaxChannels][kMaxTableSegs];
  std::uint32_t table_segs[kMaxChannels];
  std::uint32_t table_seg_len[kMaxChannels][kMaxTableSegs];
  std::uint32_t table_map[kMaxChannels][kMaxTableSegs];
  std::uint8_t filter_of_byte[kMaxChannels][kMaxFrameLen];
  std::uint8_t table_of_byte[kMaxChannels][kMaxFrameLen];
  std::uint32_t check_p;
  // The decoding loop predicts bit j of byte m in three exact parts, which
  // sum to the per-bit filter's prediction:
  //   far:  taps k >= j + 8, from the history before byte m - 1; one SIMD
  //         pass per byte gives all 8, a byte ahead. Row j of `rows` holds
  //         -2 * coef[i + j + 8] at i, zero past the order; summed over the
  //         set history bits taken as -1, plus row_base[j] (minus the sum of
  //         the row's coefficients), it is the +coef / -coef sum;
  //   mid:  taps j..j+7, from byte m - 1: mid[f][byte][j], added to all 8
  //         far sums at once as soon as byte m - 1 is decoded;
  //   near: taps below j, from the j bits of byte m so far:
  //         near[f][(1 << j) | v], v those bits, the newest in bit 0.
  alignas(64) std::int16_t rows[kMaxFilters][8][kMaxOrder];
  alignas(32) std::int32_t row_base[kMaxFilters][8];
  alignas(16) std::int16_t mid[kMaxFilters][256][8];
  std::int16_t near[kMaxFilters][256];
  // A_Data from the byte that holds its first bit, then zeros: bits past
  // the end read as 0. Only the copied bytes are ever non-zero, and they
  // are cleared again after the frame.
  std::uint32_t adata_first_bit;  // 0..7, within abuf[0]
  std::uint32_t adata_bytes;
  alignas(64) std::uint8_t abuf[kAbufBytes];
};

// far[0..7] of one filter from its rows, row_base and the byte-aligned
// history (see Workspace); each path has one per count of taps it reads.
using FarSums = void (*)(const std::int16_t* rows, const std::int32_t* base, std::uint64_t lo, std::uint64_t hi,
                         std::int32_t* far);

// The decoding loop of each path; the header is in `ws`, no check is left.
void decode_sse4(const Workspace& ws, std::uint8_t* const* planes);
void decode_avx2(const Workspace& ws, std::uint8_t* const* planes);
std::uint64_t fir_run_sse4(const std::uint8_t* plane, const std::int16_t* lut, std::uint8_t* error, std::uint8_t* cls,
                           std::uint64_t* histogram);

// Reads elements 3 to 10 of a frame (the bit reader past byte 0's two
// flags) and leaves A_Data's position; returns a result code.
std::int32_t read_header(const std::uint8_t* data, std::uint64_t bits, Workspace& ws, std::uint64_t& adata_at);

}  // namespace sacd_core::audio::dst::core::detail
