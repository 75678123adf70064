// Random valid frames decode byte for byte as the naive reference does, on
// every instruction-set path; damaged frames never crash.
#include <gtest/gtest.h>

#include <random>

#include "kit/dst.hpp"
#include "reference.hpp"
#include "sacd_core/audio/dst/core.hpp"
#include "sacd_core/audio/dst/decode.hpp"

namespace dst = sacd_core::audio::dst;
namespace core = sacd_core::audio::dst::core;

namespace {

struct PathGuard {
  explicit PathGuard(core::KernelPath p) { core::force_kernel_path(p); }
  ~PathGuard() { core::force_kernel_path(std::nullopt); }
};

std::string path_name(core::KernelPath p) { return p == core::KernelPath::avx2 ? "avx2" : "sse4"; }

}  // namespace

TEST(DstDifferential, RandomFramesMatchTheReferenceOnEveryPath) {
  std::mt19937_64 rng(0x5eed30);
  for (int n = 0; n < 36; ++n) {
    const auto channels = static_cast<std::uint8_t>(1 + n % 6);
    const kit::dst::Frame f = kit::dst::random_frame(rng, channels, n % 3 == 0 ? 0 : 4704);
    const kit::dst::Built built = kit::dst::build(f);
    const auto want = reference::decode(f, built);
    for (core::KernelPath path : core::kernel_paths()) {
      PathGuard guard(path);
      SCOPED_TRACE(testing::Message() << "frame " << n << " channels " << int{channels} << " len " << f.frame_len
                                      << " path " << path_name(path));
      const auto got = dst::decode_frame(built.bytes, channels, f.frame_len);
      ASSERT_TRUE(got.has_value()) << got.error().debug();
      EXPECT_TRUE(got->planes == want);
    }
  }
}

// The decoding loop reads only as many taps as each filter has: every
// length on either side of a step of the kernels (8 taps a vector on one
// path, 16 on the other, after the first 8), each channel's filter of
// another length, decodes as the reference does.
TEST(DstDifferential, EveryFilterLengthMatchesTheReferenceOnEveryPath) {
  const std::size_t orders[] = {1, 7, 8, 9, 15, 16, 17, 24, 25, 40, 41, 56, 57, 72, 73, 112, 119, 120, 121, 127, 128};
  constexpr std::size_t kCount = sizeof(orders) / sizeof(orders[0]);
  std::mt19937_64 rng(0x0de5);
  for (std::size_t n = 0; n < kCount; ++n) {
    kit::dst::Frame f = kit::dst::order128_frame(rng, 6, 6 * 4704 / 2);
    for (std::size_t ch = 0; ch < f.filters.size(); ++ch) f.filters[ch].coefs.resize(orders[(n + 5 * ch) % kCount]);
    const kit::dst::Built built = kit::dst::build(f);
    const auto want = reference::decode(f, built);
    for (core::KernelPath path : core::kernel_paths()) {
      PathGuard guard(path);
      SCOPED_TRACE(testing::Message() << "first order " << orders[n] << " path " << path_name(path));
      const auto got = dst::decode_frame(built.bytes, 6, f.frame_len);
      ASSERT_TRUE(got.has_value()) << got.error().debug();
      EXPECT_TRUE(got->planes == want);
    }
  }
}

TEST(DstDifferential, SameFrameTwiceOnOneThreadGivesTheSamePlanes) {
  // The workspace carries nothing from one frame to the next: a long frame
  // followed by a short one, then the long one again.
  std::mt19937_64 rng(77);
  const auto big = kit::dst::build(kit::dst::random_frame(rng, 6, 4704));
  kit::dst::Frame small_frame = kit::dst::random_frame(rng, 2, 4704);
  small_frame.adata_bits = 3;
  small_frame.adata = {0xE0};
  const auto small = kit::dst::build(small_frame);
  const auto first = dst::decode_frame(big.bytes, 6, 4704);
  ASSERT_TRUE(first.has_value());
  const auto mid = dst::decode_frame(small.bytes, 2, 4704);
  ASSERT_TRUE(mid.has_value());
  EXPECT_TRUE(mid->planes == reference::decode(small_frame, small));
  const auto again = dst::decode_frame(big.bytes, 6, 4704);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(first->planes == again->planes);
}

TEST(DstDifferential, TruncatedAndBitFlippedFramesNeverCrash) {
  std::mt19937_64 rng(0xf1ab);
  for (int n = 0; n < 40; ++n) {
    const auto channels = static_cast<std::uint8_t>(1 + n % 6);
    const auto built = kit::dst::build(kit::dst::random_frame(rng, channels, 4704));
    for (core::KernelPath path : core::kernel_paths()) {
      PathGuard guard(path);
      // Cut inside the header and just past it.
      for (std::size_t cut : {std::size_t{1}, built.header_bits / 16, built.header_bits / 8, built.header_bits / 8 + 1}) {
        if (cut == 0 || cut >= built.bytes.size()) continue;
        const std::vector<std::uint8_t> head(built.bytes.begin(), built.bytes.begin() + static_cast<long>(cut));
        (void)dst::decode_frame(head, channels, 4704);
      }
      for (int flip = 0; flip < 6; ++flip) {
        auto bytes = built.bytes;
        const std::size_t bit = std::uniform_int_distribution<std::size_t>(1, built.header_bits)(rng);
        bytes[bit / 8] ^= static_cast<std::uint8_t>(0x80U >> (bit % 8));
        const auto r = dst::decode_frame(bytes, channels, 4704);
        if (r) {
          ASSERT_EQ(r->planes.size(), channels);
          for (const auto& p : r->planes) ASSERT_EQ(p.size(), 4704U);
        }
      }
    }
  }
}
