// The decoding loop for the processors the programs require (SSSE3,
// SSE4.1, SSE4.2, POPCNT), whatever the build's baseline.
#include <immintrin.h>

#include <cstdint>

#include "workspace.hpp"

namespace sacd_core::audio::dst::core::detail {

#pragma GCC push_options
#pragma GCC target("ssse3,sse4.1,sse4.2,popcnt")

namespace {

// far[0..7] (see Workspace) from a byte-aligned history: 8 taps a vector,
// history byte q spread over the 8 lanes of vector q as -1 (bit set) or 0
// (clear). Taps past 8 only; rows are zero past the order, so the first
// kVectors vectors hold every tap a filter of up to 8 + 8 kVectors taps has.
// Out of line, for registers of its own.
template <std::uint32_t kVectors>
__attribute__((noinline)) void far_sums_n(const std::int16_t* rows, const std::int32_t* base, std::uint64_t lo,
                                          std::uint64_t hi, std::int32_t* far) {
  const auto* b = reinterpret_cast<const __m128i*>(base);
  if constexpr (kVectors == 0) {
    _mm_store_si128(reinterpret_cast<__m128i*>(far), _mm_load_si128(b));
    _mm_store_si128(reinterpret_cast<__m128i*>(far + 4), _mm_load_si128(b + 1));
  } else {
    const __m128i hist = _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
    const __m128i lane_bits = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
    __m128i acc[8];
    for (auto& a : acc) a = _mm_setzero_si128();
#pragma GCC unroll 15
    for (std::uint32_t q = 0; q < kVectors; ++q) {
      const __m128i spread = _mm_shuffle_epi8(hist, _mm_set1_epi8(static_cast<char>(q)));
      const __m128i set = _mm_cmpeq_epi16(_mm_and_si128(spread, lane_bits), lane_bits);
      for (std::uint32_t j = 0; j < 8; ++j) {
        const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(rows + j * kMaxOrder + 8 * q));
        acc[j] = _mm_add_epi32(acc[j], _mm_madd_epi16(c, set));
        // Keeps the sums running vector by vector: left alone, the compiler
        // forms all the products first and spills them.
        __asm__("" : "+x"(acc[j]));
      }
    }
    const __m128i lo4 = _mm_hadd_epi32(_mm_hadd_epi32(acc[0], acc[1]), _mm_hadd_epi32(acc[2], acc[3]));
    const __m128i hi4 = _mm_hadd_epi32(_mm_hadd_epi32(acc[4], acc[5]), _mm_hadd_epi32(acc[6], acc[7]));
    _mm_store_si128(reinterpret_cast<__m128i*>(far), _mm_add_epi32(lo4, _mm_load_si128(b)));
    _mm_store_si128(reinterpret_cast<__m128i*>(far + 4), _mm_add_epi32(hi4, _mm_load_si128(b + 1)));
  }
}

// The far sums a filter of `order` taps needs: taps 8 and up, 8 a vector.
FarSums far_sums_for(std::uint32_t order) {
  constexpr FarSums kByVectors[] = {far_sums_n<0>,  far_sums_n<1>,  far_sums_n<2>,  far_sums_n<3>,
                                    far_sums_n<4>,  far_sums_n<5>,  far_sums_n<6>,  far_sums_n<7>,
                                    far_sums_n<8>,  far_sums_n<9>,  far_sums_n<10>, far_sums_n<11>,
                                    far_sums_n<12>, far_sums_n<13>, far_sums_n<14>, far_sums_n<15>};
  static_assert(sizeof(kByVectors) / sizeof(kByVectors[0]) == (kMaxOrder - 8) / 8 + 1);
  const std::uint32_t far_taps = order > 8 ? order - 8 : 0;
  return kByVectors[(far_taps + 7) / 8];
}

inline __attribute__((always_inline)) void mid_add(const std::int16_t* mid, std::int32_t* far) {
  const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(mid));
  auto* f = reinterpret_cast<__m128i*>(far);
  _mm_store_si128(f, _mm_add_epi32(_mm_load_si128(f), _mm_cvtepi16_epi32(m)));
  _mm_store_si128(f + 1, _mm_add_epi32(_mm_load_si128(f + 1), _mm_cvtepi16_epi32(_mm_srli_si128(m, 8))));
}

}  // namespace

#include "kernel.inc"

namespace {

// The FIR run predicts bit by bit from the 16 lookup tables, byte t of the
// history selecting an entry of table t. Each 8-table group stays within 16
// bits (at most 8 x 2048); the two groups add in 32 bits, where 128 taps of
// -256 reach +32768.
inline __attribute__((always_inline)) std::int32_t predict16(const std::int16_t* lut, std::uint64_t lo,
                                                             std::uint64_t hi) {
  std::int32_t g0 = 0;
  std::int32_t g1 = 0;
  for (unsigned t = 0; t < 8; ++t) {
    g0 += lut[t * 256 + ((lo >> (8 * t)) & 0xFF)];
    g1 += lut[(t + 8) * 256 + ((hi >> (8 * t)) & 0xFF)];
  }
  return g0 + g1;
}

}  // namespace

void decode_sse4(const Workspace& ws, std::uint8_t* const* planes) { decode_body(ws, planes); }

std::uint64_t fir_run_sse4(const std::uint8_t* plane, const std::int16_t* lut, std::uint8_t* error, std::uint8_t* cls,
                           std::uint64_t* histogram) {
  std::uint64_t lo = kStartHistory;
  std::uint64_t hi = kStartHistory;
  std::uint64_t errors = 0;
  for (std::uint32_t i = 0; i < kFrameBits; ++i) {
    const std::uint64_t bit = (plane[i >> 3] >> (7 - (i & 7))) & 1U;
    const std::int32_t pred = predict16(lut, lo, hi);
    const std::uint32_t e = (pred >= 0 ? 1U : 0U) ^ static_cast<std::uint32_t>(bit);
    const std::uint32_t k = magnitude_class(pred);
    error[i] = static_cast<std::uint8_t>(e);
    cls[i] = static_cast<std::uint8_t>(k);
    ++histogram[k * 2 + e];
    errors += e;
    hi = (hi << 1) | (lo >> 63);
    lo = (lo << 1) | bit;
  }
  return errors;
}
#pragma GCC pop_options

}  // namespace sacd_core::audio::dst::core::detail
