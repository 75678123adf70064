// Designed and coded frames end to end: kit signals through the filter
// design and the coding pass, back through our decoder and, as DSDIFF-DST
// files, through ffmpeg, which must make the same PCM of them as of the
// plain source.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ffmpeg_oracle.hpp"
#include "kit/dsd.hpp"
#include "sacd_core/audio/dst/decode.hpp"
#include "sacd_core/audio/dst/encoder.hpp"

namespace enc_roundtrip_test {

namespace core = sacd_core::audio::dst::core;
namespace dst = sacd_core::audio::dst;

namespace {

constexpr std::size_t kBytes = core::kPlaneBytes;

struct Coded {
  std::vector<std::uint8_t> bytes;
  // Starts at a value that is neither 0 nor 1, so a coding call that never writes the flag fails
  // the tests' comparisons with either.
  std::uint8_t flag = 0xEE;
};

// Each group's filter designed from its channels' summed autocorrelation,
// then the frame coded with those filters.
Coded design_and_code(const std::vector<std::uint8_t>& planes, std::uint32_t ch, std::uint8_t sharing,
                      std::uint8_t window) {
  const core::EncParams p{0.003F, 128, window, 1, 1, 1, 1, sharing, 0, 0.0F};
  std::int32_t map[6];
  // Fills map with the group number of each channel and returns how many groups there are. Both
  // arrays below are sized by that count, with a fixed stride of 128 coefficients per group
  // whatever order is designed.
  const std::int32_t groups = core::enc_sharing_map(ch, sharing, map);
  std::vector<std::int32_t> coefs(static_cast<std::size_t>(groups) * 128, 0);
  std::vector<std::int32_t> orders(static_cast<std::size_t>(groups));
  for (std::int32_t g = 0; g < groups; ++g) {
    // An order of up to 128 needs the autocorrelation at lags 0 to 128, hence 129 values.
    std::vector<double> acc(129, 0);
    for (std::uint32_t c = 0; c < ch; ++c) {
      // Only the channels mapped to this group add to its sum, so a group with several channels
      // gets one filter fitted to all of them together.
      if (map[c] != g) continue;
      std::vector<double> r(129);
      core::dst_enc_autocorr(planes.data() + c * kBytes, 128, window, r.data());
      for (std::size_t l = 0; l < 129; ++l) acc[l] += r[l];
    }
    std::uint32_t order = core::dst_enc_design_filter(acc.data(), 128, &p, coefs.data() + g * 128);
    // A design of order 0 has no coefficients, so it is replaced by the shortest filter, one
    // coefficient of value 1. For group 1 that coefficient lies at index 128, the start of its
    // row.
    if (order == 0) {
      order = 1;
      coefs[static_cast<std::size_t>(g) * 128] = 1;
    }
    orders[static_cast<std::size_t>(g)] = static_cast<std::int32_t>(order);
  }
  Coded out;
  // Room for the largest outcome, a plain frame: one leading byte and then every plane byte.
  out.bytes.resize(ch * kBytes + 1);
  const std::int32_t len = core::dst_enc_encode_with_coefs(planes.data(), ch, sharing, orders.data(), coefs.data(), 1,
                                                           1, out.bytes.data(),
                                                           static_cast<std::uint32_t>(out.bytes.size()), &out.flag);
  // EXPECT is needed here because ASSERT macros return without a value and do not compile in a
  // function that returns one.
  EXPECT_GT(len, 0);
  // The clamp keeps a negative return code from turning into a huge size in the cast; such a
  // result ends up as an empty frame.
  out.bytes.resize(static_cast<std::size_t>(std::max(len, 0)));
  return out;
}

// Returns false at the first channel that differs and adds a failure of its own only when decoding
// itself fails, so callers have to check the result.
bool decodes_to(const Coded& c, const std::vector<std::uint8_t>& planes, std::uint32_t ch) {
  const auto d = dst::decode_frame(c.bytes, static_cast<std::uint8_t>(ch), kBytes);
  if (!d.has_value()) {
    ADD_FAILURE() << d.error().debug();
    return false;
  }
  for (std::uint32_t k = 0; k < ch; ++k) {
    // The source is planar, so channel k occupies the bytes from k * kBytes up to (k + 1) *
    // kBytes.
    if (!std::equal(d->planes[k].begin(), d->planes[k].end(), planes.begin() + static_cast<long>(k * kBytes))) {
      return false;
    }
  }
  return true;
}


}  // namespace

class DstEncRoundTripChannels : public testing::TestWithParam<std::uint32_t> {};

// Codes 24 successive frames of one source, 3 sharing modes by 8 windows, and checks each alone
// before all of them go to ffmpeg as a single stream.
TEST_P(DstEncRoundTripChannels, DesignedFramesAreShorterDecodeLosslesslyAndMatchInFfmpeg) {
  const std::uint32_t ch = GetParam();
  kit::DsdSource src(kit::DsdKind::sigma_delta, ch, 11);
  std::vector<kit::Bytes> frames;
  std::vector<kit::Bytes> source(ch);
  for (std::uint8_t sharing = 0; sharing <= 2; ++sharing) {
    for (std::uint8_t window = 0; window <= 7; ++window) {
      SCOPED_TRACE(testing::Message() << ch << " channels, sharing " << int{sharing} << ", window " << int{window});
      const auto planes = src.next_frame();
      const Coded c = design_and_code(planes, ch, sharing, window);
      // Stops the test if a frame stayed plain, since the later checks are meant for coded frames.
      ASSERT_EQ(c.flag, 1);
      EXPECT_LT(c.bytes.size(), ch * kBytes + 1);
      EXPECT_TRUE(decodes_to(c, planes, ch));
      frames.push_back(c.bytes);
      // Appends this frame's planes in step with the push to frames; if the two fell out of step,
      // the final comparison would set different audio side by side.
      for (std::uint32_t k = 0; k < ch; ++k) {
        source[k].insert(source[k].end(), planes.begin() + static_cast<long>(k * kBytes),
                         planes.begin() + static_cast<long>((k + 1) * kBytes));
      }
    }
  }
  // Runs once, after both loops, so the stream changes its sharing mode and window from frame to
  // frame and the decoder has to follow.
  ffmpeg_oracle::expect_same_pcm(static_cast<std::uint8_t>(ch), frames, source);
}

INSTANTIATE_TEST_SUITE_P(Channels, DstEncRoundTripChannels, testing::Values(2U, 5U, 6U));

// Covers both ends of the range: fixed patterns that a short filter predicts almost perfectly, and
// random bits that no filter predicts.
TEST(DstEncRoundTrip, PatternsCodeAndRandomBitsStayPlain) {
  const kit::DsdKind patterns[] = {kit::DsdKind::silence, kit::DsdKind::zeros, kit::DsdKind::ones,
                                   kit::DsdKind::alternating, kit::DsdKind::alternating_inverse};
  for (std::uint32_t ch : {2U, 6U}) {
    for (kit::DsdKind kind : patterns) {
      SCOPED_TRACE(testing::Message() << ch << " channels, pattern " << static_cast<int>(kind));
      const auto planes = kit::DsdSource(kind, ch).next_frame();
      const Coded c = design_and_code(planes, ch, 1, 1);
      ASSERT_EQ(c.flag, 1);
      // The limit is a tenth of the plain payload, far stricter than merely being shorter than the
      // source.
      EXPECT_LT(c.bytes.size(), ch * kBytes / 10);
      EXPECT_TRUE(decodes_to(c, planes, ch));
    }
    for (std::uint8_t window : {0, 1, 5}) {
      SCOPED_TRACE(testing::Message() << ch << " channels, random, window " << int{window});
      const auto planes = kit::DsdSource(kit::DsdKind::random, ch, 99).next_frame();
      const Coded c = design_and_code(planes, ch, 0, window);
      // Coding cannot shorten random bits, so the coder falls back to the plain form and reports
      // it with flag 0.
      EXPECT_EQ(c.flag, 0);
      // The exact size is asserted first because the checks below index into the bytes.
      ASSERT_EQ(c.bytes.size(), ch * kBytes + 1);
      EXPECT_EQ(c.bytes[0], 0);
      EXPECT_EQ(c.bytes[1], planes[0]);
      // A plain frame interleaves channels byte by byte, so byte 2 is the first byte of channel 1,
      // which the planar source holds at offset kBytes.
      EXPECT_EQ(c.bytes[2], planes[kBytes]);
    }
  }
}

}  // namespace enc_roundtrip_test
