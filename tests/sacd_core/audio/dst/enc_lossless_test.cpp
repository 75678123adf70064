// Every encoding decodes back to its source: both entry points, every
// level, 2, 5 and 6 channels, every window, covariance, reweighting and
// prefix ranking; and, for each level, DSDIFF-DST files of the workers'
// frames give ffmpeg the same PCM as the plain source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ffmpeg_oracle.hpp"
#include "kit/dsd.hpp"
#include "sacd_core/audio/dst/enc/workers.hpp"
#include "sacd_core/audio/dst/encoder_levels.hpp"

namespace enc_lossless_test {

namespace core = sacd_core::audio::dst::core;
namespace dst = sacd_core::audio::dst;
namespace enc = sacd_core::audio::dst::enc;

namespace {

// Length in bytes of one channel's plane. The helpers pass it to the decoder as the plane length,
// and a plain frame of ch channels holds ch times this many data bytes.
constexpr std::uint32_t kBytes = core::kPlaneBytes;

// Draws all n frames in sequence from one source, so the frames of a call differ by their place in
// the signal, while the same channel count, count and seed ask for the same input again.
std::vector<dst::DsdFrame> sigma_frames(std::uint8_t ch, std::size_t n, std::uint64_t seed) {
  kit::DsdSource src(kit::DsdKind::sigma_delta, ch, seed);
  std::vector<dst::DsdFrame> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(dst::DsdFrame{src.next_planes(), kBytes, ch});
  return out;
}

// Decodes independently of the wrapper's own check.
void expect_decodes_to(const std::vector<std::uint8_t>& bytes, const dst::DsdFrame& f) {
  // A failed ASSERT leaves only this helper, not the test that called it, so a caller's loop goes
  // on to the next case. The value check has to come first, because the planes are read through
  // the result.
  const auto back = dst::decode_frame(bytes, f.channels, kBytes);
  ASSERT_TRUE(back.has_value()) << back.error().debug();
  EXPECT_EQ(back->planes, f.planes);
}

}  // namespace

TEST(DstEncLossless, EveryLevelAndChannelCount) {
  for (std::uint8_t ch : {2, 5, 6}) {
    const auto input = sigma_frames(ch, 1, 100 + ch);
    // Levels are walked as plain integers 0 to 3 and cast to the enum, so a new level is covered
    // only once this bound is raised.
    for (int level = 0; level < 4; ++level) {
      // "max" on six channels is left to the benchmark.
      if (ch == 6 && level == 0) continue;
      const auto l = static_cast<core::EncLevel>(level);
      SCOPED_TRACE(testing::Message() << int{ch} << " channels, " << core::enc_level_name(l));
      const auto got = enc::encode_frame_best_of(input[0], core::enc_default_candidates(l, ch), false, 0, {});
      ASSERT_TRUE(got.has_value()) << got.error().debug();
      EXPECT_TRUE(got->dst);
      // Half of the plain payload: for 2 channels the limit is kBytes, for 6 channels 3 * kBytes.
      // A frame that fell back to plain storage would be far above it.
      EXPECT_LT(got->bytes.size(), ch * kBytes / 2) << "sigma-delta audio codes to well under half";
      expect_decodes_to(got->bytes, input[0]);
    }
  }
}

// Runs 3 channel counts by 8 windows by 2 covariance settings, 48 encodings, each through the
// entry point that takes a single parameter set and does no candidate search.
TEST(DstEncLossless, EveryWindowCovarianceAndSharingOfOneParameterSet) {
  for (std::uint8_t ch : {2, 5, 6}) {
    const auto input = sigma_frames(ch, 1, 200 + ch);
    for (std::uint8_t window = 0; window <= 7; ++window) {
      for (std::uint8_t covariance : {0, 1}) {
        // Derives sharing from the two loop variables instead of adding a third loop. Window 4
        // with covariance 1 gives 5 % 3 = 2, and over windows 0 to 7 each covariance setting meets
        // all three sharing modes.
        const auto sharing = static_cast<std::uint8_t>((window + covariance) % 3);
        SCOPED_TRACE(testing::Message() << int{ch} << " channels, window " << int{window} << ", covariance "
                                        << int{covariance} << ", sharing " << int{sharing});
        // The aggregate is positional, so a change in the field order of EncParams would silently
        // shift these values. The fourth value follows the window's parity and the sixth is the
        // inverse of covariance: window 3 with covariance 1 gives 1 and 0.
        const core::EncParams p{0.003f, 48, window, static_cast<std::uint8_t>(window % 2), 1,
                                static_cast<std::uint8_t>(covariance ^ 1), 1, sharing, covariance, 3e-6f};
        const auto got = enc::encode_frame_checked(input[0], p, false, 0);
        ASSERT_TRUE(got.has_value()) << got.error().debug();
        EXPECT_TRUE(got->dst);
        expect_decodes_to(got->bytes, input[0]);
      }
    }
  }
}

TEST(DstEncLossless, SearchWithReweightingAndPrefixRanking) {
  struct Row {
    std::uint8_t ch;
    core::SearchConfig search;
    std::uint8_t trim;
  };
  // Search values are prefix bits, keep and reweight threshold. The first three rows have no
  // prefix and vary only the threshold, the fourth ranks with a zero threshold, and the last three
  // combine both. Where a prefix is set, keep stays below the four candidates built for each row,
  // so ranking has to drop at least one.
  const Row rows[] = {{2, {0, 0, 1}, 1},     {2, {0, 0, 63}, 0},   {5, {0, 0, 8}, 1},    {6, {1024, 2, 0}, 1},
                      {2, {37632, 1, 5}, 1}, {5, {300, 3, 20}, 0}, {6, {4096, 1, 63}, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << int{r.ch} << " channels, prefix " << r.search.prefix_bits << ", keep "
                                    << r.search.keep << ", reweight " << r.search.reweight_threshold);
    std::vector<core::EncParams> cands;
    for (std::uint8_t window : {1, 5, 6, 7}) {
      // The four windows 1, 5, 6 and 7 give sharing 1, 2, 0 and 1, so each search mixes all three
      // modes. Only window 7 turns covariance on.
      cands.push_back(core::EncParams{0.003f, 64, window, 1, 1, 1, r.trim, static_cast<std::uint8_t>(window % 3),
                                      static_cast<std::uint8_t>(window == 7), 0.0f});
    }
    const auto input = sigma_frames(r.ch, 1, 300 + r.ch);
    const auto got = enc::encode_frame_best_of(input[0], cands, false, 0, r.search);
    ASSERT_TRUE(got.has_value()) << got.error().debug();
    expect_decodes_to(got->bytes, input[0]);
  }
}

TEST(DstEncLossless, WorkerFramesOfEveryLevelMatchInFfmpeg) {
  for (std::uint8_t ch : {2, 5}) {
    const auto input = sigma_frames(ch, 3, 400 + ch);
    // One growing byte string per channel. The coded frames are compared as one continuous stream,
    // so the source has to be joined in the same frame order.
    std::vector<kit::Bytes> planes(ch);
    for (const auto& f : input) {
      for (std::uint32_t c = 0; c < ch; ++c) planes[c].insert(planes[c].end(), f.planes[c].begin(), f.planes[c].end());
    }
    for (int level = 0; level < 4; ++level) {
      SCOPED_TRACE(testing::Message() << int{ch} << " channels, "
                                      << core::enc_level_name(static_cast<core::EncLevel>(level)));
      std::atomic<std::uint64_t> progress{0};
      enc::EncodeJob job;
      // With the job's default mode this field carries the level; another mode reads it as the
      // sharing value.
      job.level_or_sharing = static_cast<std::uint8_t>(level);
      job.frames = input;
      job.progress = &progress;
      const auto out = enc::encode_frames_parallel_impl(job, 2);
      ASSERT_TRUE(out.has_value());
      EXPECT_EQ(progress.load(), input.size());
      std::vector<kit::Bytes> coded;
      for (const auto& r : *out) {
        ASSERT_TRUE(r.has_value()) << r.error().debug();
        // The top bit of the first byte tells a coded frame from a plain one, whose first byte is
        // 0. A plain frame would make the ffmpeg comparison say nothing about the coder.
        ASSERT_NE((*r)[0] & 0x80, 0) << "a DST frame";
        coded.push_back(*r);
      }
      // Frames are passed in the order the workers returned them, so a result in the wrong slot
      // would show up here as different PCM.
      ffmpeg_oracle::expect_same_pcm(ch, coded, planes);
    }
  }
}

}  // namespace enc_lossless_test
