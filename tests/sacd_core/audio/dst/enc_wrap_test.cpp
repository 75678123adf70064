// The encoding wrappers: a frame's shape, the mapping of every core result
// (through an injected core), the round trip and the error texts.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "kit/dsd.hpp"
#include "sacd_core/audio/dst/enc/c_encode.hpp"
#include "sacd_core/audio/dst/encoder_levels.hpp"
#include "sacd_core/audio/dst/plain_dsd.hpp"

namespace enc_wrap_test {

namespace core = sacd_core::audio::dst::core;
namespace dst = sacd_core::audio::dst;
namespace enc = sacd_core::audio::dst::enc;
namespace seam = sacd_core::audio::dst::enc::seam;
using enc::EncodeError;

namespace {

constexpr std::uint32_t kBytes = core::kPlaneBytes;

dst::DsdFrame sigma_frame(std::uint8_t ch, std::uint64_t seed = 3) {
  return dst::DsdFrame{kit::DsdSource(kit::DsdKind::sigma_delta, ch, seed).next_planes(), kBytes, ch};
}

// Seams are process-wide: every test that sets one restores the real
// functions on the way out.
struct SeamGuard {
  // Runs even when an ASSERT returns early from a test, so a later test never meets a leftover
  // fake. Passing nullptr is what selects the real function again.
  ~SeamGuard() {
    seam::set_core(nullptr);
    seam::set_decode(nullptr);
  }
};

// The fakes are free functions with no state of their own, so a test passes them the result and
// reads back what they saw through these globals.
std::atomic<std::int32_t> g_result{0};
std::atomic<std::uint32_t> g_seen_cap{0};
std::atomic<bool> g_seen_best{false};
std::atomic<int> g_decodes{0};

// Stands in for the core: it records the call's cap and best flag, marks the output as a plain
// frame and returns g_result. Bytes after the first are never written, so a test with a large
// result may check only the size and the flag.
std::int32_t fixed_result(const seam::CoreCall& call) {
  g_seen_cap = call.cap;
  g_seen_best = call.best;
  // A plausible plain frame in front, whatever the result says.
  call.out[0] = 0;
  *call.flag_out = 0;
  return g_result.load();
}

// The real core, then one bit of the code flipped.
std::int32_t corrupting(const seam::CoreCall& call) {
  const std::int32_t rc = seam::real_core(call);
  // A positive rc is a byte count; error codes and frames of one or two bytes pass through
  // unchanged. The index rc / 2 is at least 1 and below rc, so the flip stays inside the frame and
  // leaves byte 0 alone.
  if (rc > 2) call.out[rc / 2] ^= 0x10;
  return rc;
}

// Forwards to the real decoder, so counting does not change the outcome of the check.
dst::DecodeResult counting_decode(std::span<const std::uint8_t> data, std::uint8_t channels, std::uint32_t len) {
  g_decodes.fetch_add(1);
  return dst::decode_frame(data, channels, len);
}

// Picked for two channels. The tests that also pass it with other channel counts use fixed_result,
// which doesn't look at the parameters.
const core::EncParams kParams = core::enc_default_candidates(core::EncLevel::turbo, 2)[0];

}  // namespace

// Rows with several faults pin the order of the checks: channel count, then number of planes, then
// frame length, then the size of each plane. One channel with three planes and length 4703 must
// report only the channel count.
TEST(DstEncWrap, PlanarLayoutChecksInOrder) {
  struct Row {
    std::string name;
    std::uint8_t channels;
    std::size_t planes;
    std::uint32_t frame_len;
    std::size_t short_plane;  // index of a 4700-byte plane, or 99
    std::string want;
  };
  const Row rows[] = {
      {"one channel", 1, 1, kBytes, 99, "BadChannels { value: 1 }"},
      {"one channel, 3 planes, bad length", 1, 3, 4703, 0, "BadChannels { value: 1 }"},
      {"seven channels", 7, 7, kBytes, 99, "BadChannels { value: 7 }"},
      {"three planes for two", 2, 3, kBytes, 99, "ChannelCountMismatch { need: 2, have: 3 }"},
      {"three planes, bad length", 2, 3, 4703, 99, "ChannelCountMismatch { need: 2, have: 3 }"},
      {"frame length 4703", 2, 2, 4703, 1, "BadFrameLength { value: 4703 }"},
      {"plane 1 of 4700", 2, 2, kBytes, 1, "ChannelLengthMismatch { channel: 1, need: 4704, have: 4700 }"},
      {"plane 4 of 4700, five channels", 5, 5, kBytes, 4,
       "ChannelLengthMismatch { channel: 4, need: 4704, have: 4700 }"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    dst::DsdFrame f{{}, r.frame_len, r.channels};
    // No row has more than seven planes, so a short_plane of 99 matches no index and leaves all of
    // them at full size.
    for (std::size_t c = 0; c < r.planes; ++c) f.planes.emplace_back(c == r.short_plane ? 4700 : kBytes, 0x69);
    const auto got = enc::dsd_frame_planar(f);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().debug(), r.want);
    // The wrappers stop at the same check, before the core.
    SeamGuard guard;
    // Cleared first, since an earlier test may have left a value here. fixed_result stores the cap
    // of any call it gets, so a zero afterwards means the wrapper stopped before the core.
    g_seen_cap = 0;
    seam::set_core(fixed_result);
    const auto encoded = enc::encode_frame_checked(f, kParams, false, 0);
    ASSERT_FALSE(encoded.has_value());
    EXPECT_EQ(encoded.error(), got.error());
    EXPECT_EQ(g_seen_cap.load(), 0U) << "the core was called";
  }
  // The good layout is planar: channel c takes the kBytes bytes from c * kBytes on, with no
  // interleaving.
  for (std::uint8_t ch : {2, 5, 6}) {
    const dst::DsdFrame f = sigma_frame(ch);
    const auto got = enc::dsd_frame_planar(f);
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), ch * kBytes);
    for (std::uint32_t c = 0; c < ch; ++c) {
      EXPECT_TRUE(std::equal(f.planes[c].begin(), f.planes[c].end(), got->begin() + c * kBytes));
    }
  }
}

TEST(DstEncWrap, CoreResultsMapToErrors) {
  SeamGuard guard;
  seam::set_core(fixed_result);
  struct Row {
    std::int32_t result;
    std::string want;
  };
  // The results -1, -2 and -3 have errors of their own; the other rows keep the raw number in
  // CEncoderContract. With five channels the cap is 5 * 4704 + 1 = 23521, so the last row is one
  // byte too long.
  const Row rows[] = {
      {-1, "BadChannels { value: 5 }"},
      {-2, "InternalEncodeError { reason: \"C encoder refused caller-supplied EncParams (lever out of range)\" }"},
      {-3, "InternalEncodeError { reason: \"C encoder staging buffer too small\" }"},
      {-4, "CEncoderContract { code: -4 }"},
      {-9, "CEncoderContract { code: -9 }"},
      {0, "CEncoderContract { code: 0 }"},
      {5 * 4704 + 2, "CEncoderContract { code: 23522 }"},
  };
  const dst::DsdFrame f = sigma_frame(5);
  const auto& table = core::enc_default_candidates(core::EncLevel::fast, 5);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.result);
    g_result = r.result;
    // The third argument skips the round trip. Without that the fake's unwritten bytes would be
    // decoded, and the accepted length below would fail for the wrong reason.
    const auto one = enc::encode_frame_checked(f, kParams, true, 0);
    ASSERT_FALSE(one.has_value());
    EXPECT_EQ(one.error().debug(), r.want);
    EXPECT_EQ(g_seen_cap.load(), 5 * kBytes + 1) << "the core gets exactly the plain size";
    EXPECT_FALSE(g_seen_best.load());
    // Needs a table of more than one candidate, as a single one would go down the other path and
    // leave the best flag false.
    const auto best = enc::encode_frame_best_of(f, table, true, 0, {});
    ASSERT_FALSE(best.has_value());
    EXPECT_EQ(best.error().debug(), r.want);
    EXPECT_TRUE(g_seen_best.load());
  }
  // The largest allowed length is copied out at its exact size.
  g_result = 5 * 4704 + 1;
  const auto full = enc::encode_frame_checked(f, kParams, true, 0);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->bytes.size(), 5U * 4704 + 1);
  EXPECT_FALSE(full->dst);
}

TEST(DstEncWrap, OneCandidateTakesTheSingleParameterPath) {
  SeamGuard guard;
  seam::set_core(fixed_result);
  // A result of 0 makes the wrapper return an error, but the fake has recorded the best flag by
  // then, and that is all this call is for.
  g_result = 0;
  const dst::DsdFrame f = sigma_frame(2);
  (void)enc::encode_frame_best_of(f, std::span(&kParams, 1), true, 0, {37632, 1, 9});
  EXPECT_FALSE(g_seen_best.load());
  // No candidates at all: the core refuses the count.
  seam::set_core(nullptr);
  // An empty list must not be treated like a list of one, as there is no first candidate to use.
  // The real core answers with the code that maps to the lever reason.
  const auto none = enc::encode_frame_best_of(f, {}, true, 0, {});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), EncodeError(EncodeError::InternalEncodeError{enc::error::reason::kLeverOutOfRange}));
  // Past 64 likewise.
  const std::vector<core::EncParams> many(65, kParams);
  const auto too_many = enc::encode_frame_best_of(f, many, true, 0, {});
  ASSERT_FALSE(too_many.has_value());
  EXPECT_TRUE(too_many.error().is<EncodeError::InternalEncodeError>());
}

TEST(DstEncWrap, RoundTripCatchesACorruptedFrame) {
  SeamGuard guard;
  seam::set_core(corrupting);
  const dst::DsdFrame f = sigma_frame(2);
  const auto got = enc::encode_frame_checked(f, kParams, false, 12);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().debug(), "SelfCheckFailed { frame_index: 12 }");
  // The best-of path runs the same check. Its frame index differs from the 12 above, so the error
  // must carry the caller's own number.
  const auto best = enc::encode_frame_best_of(f, core::enc_default_candidates(core::EncLevel::fast, 2), false, 7, {});
  ASSERT_FALSE(best.has_value());
  EXPECT_EQ(best.error(), EncodeError(EncodeError::SelfCheckFailed{7}));
}

TEST(DstEncWrap, SkippedVerificationDecodesNothing) {
  SeamGuard guard;
  seam::set_decode(counting_decode);
  const dst::DsdFrame f = sigma_frame(2);
  g_decodes = 0;
  const auto checked = enc::encode_frame_checked(f, kParams, false, 0);
  ASSERT_TRUE(checked.has_value());
  EXPECT_TRUE(checked->dst);
  // One decode for one checked frame: the round trip goes through the decode seam exactly once.
  EXPECT_EQ(g_decodes.load(), 1);
  g_decodes = 0;
  const auto skipped = enc::encode_frame_checked(f, kParams, true, 0);
  ASSERT_TRUE(skipped.has_value());
  EXPECT_EQ(g_decodes.load(), 0);
  // Verification only looks at the frame; leaving it out must not change a byte of the output.
  EXPECT_EQ(skipped->bytes, checked->bytes);
  // Unchecked, a corrupted frame comes back as the core wrote it.
  seam::set_core(corrupting);
  const auto bad = enc::encode_frame_checked(f, kParams, true, 0);
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(g_decodes.load(), 0);
  // One flipped bit changes the content but not the length, so the sizes must agree before the
  // bytes are compared.
  ASSERT_EQ(bad->bytes.size(), checked->bytes.size());
  EXPECT_NE(bad->bytes, checked->bytes);
}

TEST(DstEncWrap, VerifyRoundTripComparesEveryPlane) {
  const dst::DsdFrame f = sigma_frame(2);
  const auto good = enc::encode_frame_checked(f, kParams, true, 0);
  ASSERT_TRUE(good.has_value());
  EXPECT_TRUE(enc::verify_roundtrip(f, good->bytes, 3).has_value());
  dst::DsdFrame other = f;
  other.planes[1][4703] ^= 0x01;  // the very last sample
  // The code is still good and only the expected planes differ, so this catches a comparison that
  // stops before the last plane or its last byte.
  const auto r = enc::verify_roundtrip(other, good->bytes, 3);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), EncodeError(EncodeError::SelfCheckFailed{3}));
  // A frame that does not decode at all.
  const std::vector<std::uint8_t> junk = {0x80, 0x00};
  EXPECT_FALSE(enc::verify_roundtrip(f, junk, 4).has_value());
  // A plain frame is checked the same way.
  std::vector<std::uint8_t> plain(2 * kBytes + 1);
  // A plain frame is a zero byte followed by the planes interleaved byte by byte: byte j of
  // channel c sits at 1 + 2 * j + c.
  for (std::uint32_t j = 0; j < kBytes; ++j) {
    plain[1 + 2 * j] = f.planes[0][j];
    plain[2 + 2 * j] = f.planes[1][j];
  }
  EXPECT_TRUE(enc::verify_roundtrip(f, plain, 5).has_value());
  // Index 2 * 4704 = 9408 is the last byte of the frame, which is byte 4703 of channel 1.
  plain[2 * kBytes] ^= 0x80;
  EXPECT_FALSE(enc::verify_roundtrip(f, plain, 5).has_value());
}

TEST(DstEncWrap, StructuralTexts) {
  const std::pair<EncodeError, std::string> rows[] = {
      {EncodeError::BadChannels{3}, "BadChannels { value: 3 }"},
      {EncodeError::BadFrameLength{4703}, "BadFrameLength { value: 4703 }"},
      {EncodeError::ChannelLengthMismatch{1, 4704, 4700}, "ChannelLengthMismatch { channel: 1, need: 4704, have: 4700 }"},
      {EncodeError::ChannelCountMismatch{2, 3}, "ChannelCountMismatch { need: 2, have: 3 }"},
      {EncodeError::InternalEncodeError{enc::error::reason::kStagingTooSmall},
       "InternalEncodeError { reason: \"C encoder staging buffer too small\" }"},
      {EncodeError::EncodeWorkerPanicked{}, "EncodeWorkerPanicked"},
      {EncodeError::SelfCheckFailed{12}, "SelfCheckFailed { frame_index: 12 }"},
      {EncodeError::CEncoderContract{-9}, "CEncoderContract { code: -9 }"},
  };
  for (const auto& [e, want] : rows) {
    EXPECT_EQ(e.debug(), want);
    // The text must begin with the variant's name, so name() and debug() can't drift apart.
    EXPECT_EQ(want.substr(0, e.name().size()), e.name());
  }
  const dst::plain_dsd::PlainDsdError plain{{9408, 9000}};
  EXPECT_EQ(plain.debug(), "FrameLenMismatch { need: 9408, have: 9000 }");
}

}  // namespace enc_wrap_test
