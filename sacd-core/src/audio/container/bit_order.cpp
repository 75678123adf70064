/*
 * Reverses the bit order within bytes, either in a plain run or while separating interleaved left
 * and right bytes. The public functions pass the work to an AVX2 or an SSSE3 kernel, by default
 * the widest one the CPU has. Each kernel handles whole vectors and hands the rest down, from AVX2
 * to SSSE3 to a byte table, so the result does not depend on the kernel. The CPU must support
 * SSSE3 at least.
 */
#include "sacd_core/audio/container/bit_order.hpp"

#include <immintrin.h>

#include <array>

#include "sacd_core/base/cpu.hpp"

namespace sacd_core::audio::container::bit_order {
namespace {

// Built at compile time for the leftover bytes: bit b moves to bit 7 - b, so 0x16 becomes 0x68.
constexpr std::array<std::uint8_t, 256> kReversed = [] {
  std::array<std::uint8_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v) {
    unsigned r = 0;
    for (unsigned b = 0; b < 8; ++b)
      if (v & (1U << b)) r |= 0x80U >> b;
    t[v] = static_cast<std::uint8_t>(r);
  }
  return t;
}();

// A byte reversed is its low nibble reversed and moved up, with its high
// nibble reversed below it: two lookups in tables of sixteen entries.
__m128i low_nibble_up() {
  return _mm_setr_epi8(0x00, static_cast<char>(0x80), 0x40, static_cast<char>(0xC0), 0x20, static_cast<char>(0xA0),
                       0x60, static_cast<char>(0xE0), 0x10, static_cast<char>(0x90), 0x50, static_cast<char>(0xD0),
                       0x30, static_cast<char>(0xB0), 0x70, static_cast<char>(0xF0));
}
__m128i high_nibble_down() {
  return _mm_setr_epi8(0x00, 0x08, 0x04, 0x0C, 0x02, 0x0A, 0x06, 0x0E, 0x01, 0x09, 0x05, 0x0D, 0x03, 0x0B, 0x07, 0x0F);
}

// Traced for 0x16: the low nibble 6 looks up 0x60, the high nibble 1 looks up 0x08, and together
// they give 0x68.
__attribute__((target("ssse3"))) __m128i reversed128(__m128i v) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i lo = _mm_and_si128(v, nibble);
  // There is no shift for single bytes, so 16-bit units are shifted and the mask removes the bits
  // that came in from the neighbouring byte. It also keeps each index in 0..15; an index with its
  // top bit set would look up zero.
  const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
  return _mm_or_si128(_mm_shuffle_epi8(low_nibble_up(), lo), _mm_shuffle_epi8(high_nibble_down(), hi));
}

__attribute__((target("avx2"))) __m256i reversed256(__m256i v) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i lo = _mm256_and_si256(v, nibble);
  const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
  // The AVX2 shuffle looks up within each 128-bit lane separately, so both lanes need a copy of
  // the table.
  return _mm256_or_si256(_mm256_shuffle_epi8(_mm256_broadcastsi128_si256(low_nibble_up()), lo),
                         _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(high_nibble_down()), hi));
}

void reverse_tail(const std::uint8_t* in, std::size_t from, std::size_t n, std::uint8_t* out) {
  for (std::size_t i = from; i < n; ++i) out[i] = kReversed[in[i]];
}

// Here `from` and `n` count bytes per side: output byte i comes from input bytes 2i (left) and 2i
// + 1 (right).
void split_tail(const std::uint8_t* in, std::size_t from, std::size_t n, std::uint8_t* left, std::uint8_t* right) {
  for (std::size_t i = from; i < n; ++i) {
    left[i] = kReversed[in[2 * i]];
    right[i] = kReversed[in[2 * i + 1]];
  }
}

__attribute__((target("ssse3"))) void reverse_ssse3(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  std::size_t i = 0;
  // Loads and stores are unaligned, so the pointers need no alignment. Each block is read before
  // it is written, so `out` may equal `in`.
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), reversed128(v));
  }
  reverse_tail(in, i, n, out);
}

__attribute__((target("avx2"))) void reverse_avx2(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), reversed256(v));
  }
  // Fewer than 32 bytes remain. For n = 55 the loop above does 32, the SSSE3 loop 16 and the table
  // the last 7.
  reverse_ssse3(in + i, n - i, out + i);
}

// Within each 16 bytes: the eight left bytes, then the eight right ones.
__attribute__((target("ssse3"))) __m128i pairs_apart() {
  return _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
}

__attribute__((target("ssse3"))) void split_ssse3(const std::uint8_t* in, std::size_t n, std::uint8_t* left,
                                                  std::uint8_t* right) {
  const __m128i apart = pairs_apart();
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    // Since i counts bytes per side, the input is read at 2 * i, and 32 input bytes fill 16 on
    // each side.
    const __m128i a = _mm_shuffle_epi8(reversed128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i))), apart);
    const __m128i b =
        _mm_shuffle_epi8(reversed128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i + 16))), apart);
    // The low halves of a and b hold the left bytes and the high halves the right ones, already in
    // order.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(left + i), _mm_unpacklo_epi64(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(right + i), _mm_unpackhi_epi64(a, b));
  }
  split_tail(in, i, n, left, right);
}

__attribute__((target("avx2"))) void split_avx2(const std::uint8_t* in, std::size_t n, std::uint8_t* left,
                                                std::uint8_t* right) {
  const __m256i apart = _mm256_broadcastsi128_si256(pairs_apart());
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    // Each 16 bytes become [8 left | 8 right]; the 64-bit halves are then
    // gathered, and put back in order across the two lanes.
    const __m256i a =
        _mm256_shuffle_epi8(reversed256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i))), apart);
    const __m256i b =
        _mm256_shuffle_epi8(reversed256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i + 32))), apart);
    // The unpack works per lane and leaves the quarters as a0 b0 a1 b1. The selector 0xD8 picks 0,
    // 2, 1, 3, which restores the stream order a0 a1 b0 b1.
    const __m256i l = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xD8);
    const __m256i r = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(left + i), l);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(right + i), r);
  }
  // The input advances by twice as much as the outputs, as it holds both sides.
  split_ssse3(in + 2 * i, n - i, left + i, right + i);
}

// The CPU is asked once, at the first call; the static keeps the answer for later ones.
Kernel widest() {
  static const Kernel k = cpu::detect().avx2 ? Kernel::avx2 : Kernel::ssse3;
  return k;
}

}  // namespace

// Lists the kernels that may be passed to the overloads below on this CPU, narrowest first.
std::vector<Kernel> kernels() {
  std::vector<Kernel> out{Kernel::ssse3};
  if (widest() == Kernel::avx2) out.push_back(Kernel::avx2);
  return out;
}

// The kernel is not checked against the CPU, so pass one that kernels() lists; AVX2 instructions
// fault where they are not supported.
void reverse(const std::uint8_t* in, std::size_t n, std::uint8_t* out, Kernel kernel) {
  if (kernel == Kernel::avx2) {
    reverse_avx2(in, n, out);
  } else {
    reverse_ssse3(in, n, out);
  }
}

void reverse(const std::uint8_t* in, std::size_t n, std::uint8_t* out) { reverse(in, n, out, widest()); }

// `in` must hold 2 * n bytes, and `left` and `right` need room for n each. The rule on choosing a
// kernel is the same as for reverse.
void split_reversed(const std::uint8_t* in, std::size_t n, std::uint8_t* left, std::uint8_t* right, Kernel kernel) {
  if (kernel == Kernel::avx2) {
    split_avx2(in, n, left, right);
  } else {
    split_ssse3(in, n, left, right);
  }
}

void split_reversed(const std::uint8_t* in, std::size_t n, std::uint8_t* left, std::uint8_t* right) {
  split_reversed(in, n, left, right, widest());
}

}  // namespace sacd_core::audio::container::bit_order
