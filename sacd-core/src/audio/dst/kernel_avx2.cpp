// The decoding loop for processors with AVX2, chosen at run time.
#include <immintrin.h>

#include <cstdint>

#include "workspace.hpp"

namespace sacd_core::audio::dst::core::detail {

#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,lzcnt,popcnt")

namespace {

// far[0..7] (see Workspace) from a byte-aligned history: 16 taps a vector,
// history bytes 2q and 2q + 1 spread over the low and high halves of vector q
// as -1 (bit set) or 0 (clear). Rows are zero past the order, so the first
// kVectors vectors hold every tap a filter of up to 8 + 16 kVectors taps has.
// Out of line: the decoding loop keeps many values live, and the eight
// accumulators here need registers of their own.
template <int kVectors>
__attribute__((noinline)) void far_sums_n(const std::int16_t* rows, const std::int32_t* base, std::uint64_t lo,
                                          std::uint64_t hi, std::int32_t* far) {
  const __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i*>(base));
  if constexpr (kVectors == 0) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(far), b);
  } else {
    const __m256i hist =
        _mm256_broadcastsi128_si256(_mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo)));
    const __m256i lane_bits = _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128);
    __m256i acc[8];
#pragma GCC unroll 8
    for (int q = 0; q < kVectors; ++q) {
      // Byte 2q in the low half, 2q + 1 in the high half.
      const long long lo_pick = 0x0101010101010101LL * (2 * q);
      const long long hi_pick = 0x0101010101010101LL * (2 * q + 1);
      const __m256i spread = _mm256_shuffle_epi8(hist, _mm256_setr_epi64x(lo_pick, lo_pick, hi_pick, hi_pick));
      const __m256i set = _mm256_cmpeq_epi16(_mm256_and_si256(spread, lane_bits), lane_bits);
#pragma GCC unroll 8
      for (int j = 0; j < 8; ++j) {
        const __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows + j * kMaxOrder + 16 * q));
        const __m256i prod = _mm256_madd_epi16(c, set);
        acc[j] = q == 0 ? prod : _mm256_add_epi32(acc[j], prod);
        // Keeps the sums running vector by vector: left alone, the compiler
        // forms all 64 products first and spills them.
        __asm__("" : "+x"(acc[j]));
      }
    }
    const __m256i s0123 = _mm256_hadd_epi32(_mm256_hadd_epi32(acc[0], acc[1]), _mm256_hadd_epi32(acc[2], acc[3]));
    const __m256i s4567 = _mm256_hadd_epi32(_mm256_hadd_epi32(acc[4], acc[5]), _mm256_hadd_epi32(acc[6], acc[7]));
    const __m256i sums = _mm256_add_epi32(_mm256_permute2x128_si256(s0123, s4567, 0x20),
                                          _mm256_permute2x128_si256(s0123, s4567, 0x31));
    _mm256_store_si256(reinterpret_cast<__m256i*>(far), _mm256_add_epi32(sums, b));
  }
}

// The far sums a filter of `order` taps needs: taps 8 and up, 16 a vector.
FarSums far_sums_for(std::uint32_t order) {
  constexpr FarSums kByVectors[] = {far_sums_n<0>, far_sums_n<1>, far_sums_n<2>, far_sums_n<3>, far_sums_n<4>,
                                    far_sums_n<5>, far_sums_n<6>, far_sums_n<7>, far_sums_n<8>};
  const std::uint32_t far_taps = order > 8 ? order - 8 : 0;
  return kByVectors[(far_taps + 15) / 16];
}

inline __attribute__((always_inline)) void mid_add(const std::int16_t* mid, std::int32_t* far) {
  const __m256i m = _mm256_cvtepi16_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(mid)));
  auto* f = reinterpret_cast<__m256i*>(far);
  _mm256_store_si256(f, _mm256_add_epi32(_mm256_load_si256(f), m));
}

}  // namespace

#include "kernel.inc"

void decode_avx2(const Workspace& ws, std::uint8_t* const* planes) { decode_body(ws, planes); }
#pragma GCC pop_options

}  // namespace sacd_core::audio::dst::core::detail
