/*
 * Checks the bit-reversing kernels against a slow model that moves one bit at a time. The input
 * holds each byte value once and then random bytes from a fixed seed, and each kernel gets it at
 * several starts and lengths. Outputs sit between two guard bytes, so comparing whole vectors
 * catches wrong bytes and writes outside the range alike.
 */
#include "sacd_core/audio/container/bit_order.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace bit_order_test {
namespace {

namespace bit_order = sacd_core::audio::container::bit_order;
using Bytes = std::vector<std::uint8_t>;

// Bit b moves to bit 7 - b: 0x16, with bits 1, 2 and 4 set, becomes 0x68, with bits 6, 5 and 3.
std::uint8_t reversed(std::uint8_t v) {
  std::uint8_t r = 0;
  for (int b = 0; b < 8; ++b)
    if (v & (1 << b)) r = static_cast<std::uint8_t>(r | (0x80 >> b));
  return r;
}

// Every kernel, over every length around its vector widths and every byte
// value, gives what a byte at a time gives; the bytes around the output are
// left alone.
TEST(BitOrder, EveryKernelReversesAndSplitsAsBytesDo) {
  std::mt19937 random(7);
  // The split reads 2 * n bytes, so from 256 with n at 200 it ends exactly at 656, the size here.
  // A higher length limit needs a longer input.
  Bytes in(2 * 200 + 256);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i < 256 ? i : random());
  for (const bit_order::Kernel kernel : bit_order::kernels()) {
    SCOPED_TRACE(static_cast<int>(kernel));
    for (std::size_t n = 0; n <= 200; ++n) {
      SCOPED_TRACE(n);
      for (const std::size_t from : {std::size_t{0}, std::size_t{1}, std::size_t{256}}) {
        Bytes out(n + 2, 0xEE);
        bit_order::reverse(in.data() + from, n, out.data() + 1, kernel);
        Bytes want(n + 2, 0xEE);
        for (std::size_t i = 0; i < n; ++i) want[i + 1] = reversed(in[from + i]);
        ASSERT_EQ(out, want) << "from " << from;

        Bytes left(n + 2, 0xEE), right(n + 2, 0xEE);
        bit_order::split_reversed(in.data() + from, n, left.data() + 1, right.data() + 1, kernel);
        Bytes want_left(n + 2, 0xEE), want_right(n + 2, 0xEE);
        for (std::size_t i = 0; i < n; ++i) {
          want_left[i + 1] = reversed(in[from + 2 * i]);
          want_right[i + 1] = reversed(in[from + 2 * i + 1]);
        }
        ASSERT_EQ(left, want_left) << "from " << from;
        ASSERT_EQ(right, want_right) << "from " << from;
      }
    }
  }
}

}  // namespace
}  // namespace bit_order_test
