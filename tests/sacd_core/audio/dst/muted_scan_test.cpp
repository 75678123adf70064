// The muted-channel scan over kit areas: which frames are decoded, what each
// marked channel records, failures, batches, progress and cancellation.
#include "sacd_core/audio/dst/muted_scan.hpp"

#include <gtest/gtest.h>

#include <random>

#include "kit/dst.hpp"
#include "sacd_core/audio/area_fixture.hpp"
#include "sacd_core/audio/dst/decode.hpp"

namespace muted = sacd_core::audio::muted;
using muted::FrameBytes;
using muted::MutedTrack;

namespace {

std::uint32_t flags(std::uint8_t f1, std::uint8_t f2, std::uint8_t f3, std::uint8_t f4) {
  return std::uint32_t{f1} | std::uint32_t{f2} << 8 | std::uint32_t{f3} << 16 | std::uint32_t{f4} << 24;
}

// A plain 6-channel frame in DST framing: channel c holds `fill[c]`
// throughout, except that channel `varied` (if any) changes at byte 100.
kit::Bytes plain6(const std::array<std::uint8_t, 6>& fill, int varied = -1) {
  return kit::plain_in_dst_framing(6, [&](std::size_t c, std::size_t i) {
    return static_cast<std::uint8_t>(static_cast<int>(c) == varied && i == 100 ? fill[c] ^ 0xFF : fill[c]);
  });
}

kit::AudioSpec area_of(std::vector<kit::Bytes> frames) {
  kit::AudioSpec s;
  s.frame_format = 0;
  s.channels = 6;
  s.frames = std::move(frames);
  return s;
}

bool always(std::uint64_t, std::uint64_t) { return true; }

}  // namespace

TEST(MutedScan, NothingMarkedReadsNothing) {
  audio_test::Area a(area_of({plain6({1, 2, 3, 4, 5, 6}), plain6({1, 2, 3, 4, 5, 6})}));
  const std::vector<MutedTrack> tracks = {{0, 0, 1}, {0, 1, 1}};
  const auto got = muted::scan_muted_channels(a.span(), tracks, a.read(), always);
  EXPECT_TRUE(a.requests.empty());
  EXPECT_EQ(got.results, (std::vector<std::vector<muted::ChannelResults>>{{}, {}}));
  EXPECT_EQ(got.failures, 0U);
  EXPECT_FALSE(got.cancelled);
}

TEST(MutedScan, MarkedChannelsOfTrackWindowsOnly) {
  std::mt19937_64 rng(29);
  kit::dst::Frame coded = kit::dst::random_frame(rng, 6, 4704);
  const kit::Bytes coded_bytes = kit::dst::build(coded).bytes;
  std::vector<kit::Bytes> frames = {
      plain6({0x69, 0x69, 1, 1, 0x69, 0x69}),     // 0: track 0
      plain6({0x69, 0x69, 1, 1, 0x69, 0x96}),     // 1
      plain6({0x69, 0x69, 1, 1, 0x55, 0x69}, 4),  // 2: channel 5 varies
      coded_bytes,                                // 3: DST-coded
      plain6({1, 1, 1, 1, 1, 1}),                 // 4: the pause, never decoded
      kit::Bytes{0x80},                           // 5: the pause, would fail
      plain6({0x69, 0x11, 1, 1, 1, 1}),           // 6: track 1
      kit::Bytes{0x80},                           // 7: track 1, does not decode
      plain6({0x22, 0x22, 1, 1, 1, 1}, 1),        // 8: track 1, channel 2 varies
  };
  audio_test::Area a(area_of(frames));
  // Track 0: flag 2 (channels 5 and 6); track 1: flag 1 (channels 1 and 2).
  const std::vector<MutedTrack> tracks = {{flags(0, 1, 0, 0), 0, 4}, {flags(1, 0, 0, 0), 6, 3}};
  std::vector<std::uint64_t> calls;
  const auto got = muted::scan_muted_channels(a.span(), tracks, a.read(), [&](std::uint64_t b, std::uint64_t) {
    calls.push_back(b);
    return true;
  });

  const auto dsd = sacd_core::audio::dst::decode_frame(coded_bytes, 6, 4704);
  ASSERT_TRUE(dsd.has_value());
  auto test = [&](std::uint8_t ch) { return muted::frame_bytes(dsd->planes, ch); };
  const std::vector<std::vector<muted::ChannelResults>> want = {
      {{{0, {false, 0x69}}, {1, {false, 0x69}}, {2, {true, 0x55}}, {3, test(5)}},
       {{0, {false, 0x69}}, {1, {false, 0x96}}, {2, {false, 0x69}}, {3, test(6)}}},
      {{{0, {false, 0x69}}, {2, {false, 0x22}}}, {{0, {false, 0x11}}, {2, {true, 0x22}}}},
  };
  EXPECT_EQ(got.results, want);
  EXPECT_EQ(got.failures, 1U);
  EXPECT_FALSE(got.cancelled);
  // One batch: progress once, with every frame byte read.
  std::uint64_t read_bytes = 0;
  for (std::size_t i : {0, 1, 2, 3, 6, 7, 8}) read_bytes += frames[i].size();
  EXPECT_EQ(calls, std::vector<std::uint64_t>{read_bytes});
}

TEST(MutedScan, BatchesOf64AndCancellation) {
  std::vector<kit::Bytes> frames;
  for (std::size_t i = 0; i < 130; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    frames.push_back(plain6({v, v, v, v, v, v}));
  }
  const std::vector<MutedTrack> tracks = {{flags(0, 0, 1, 0), 0, 130}};  // channel 3
  {
    audio_test::Area a(area_of(frames));
    std::vector<std::uint64_t> reached;
    const auto got = muted::scan_muted_channels(a.span(), tracks, a.read(), [&](std::uint64_t, std::uint64_t r) {
      reached.push_back(r);
      return true;
    });
    // After 64, after 128 (each where the batch's last frame's last slice
    // lies), and after the last 2 (the whole area).
    auto last_slice = [&](std::size_t i) { return a.laid.frames[i].slices.back().first; };
    EXPECT_EQ(reached, (std::vector<std::uint64_t>{last_slice(63), last_slice(127), a.span().len}));
    ASSERT_EQ(got.results.size(), 1U);
    ASSERT_EQ(got.results[0].size(), 1U);
    ASSERT_EQ(got.results[0][0].size(), 130U);
    for (std::size_t i = 0; i < 130; ++i) {
      EXPECT_EQ(got.results[0][0][i], (std::pair<std::uint32_t, FrameBytes>{static_cast<std::uint32_t>(i),
                                                                            {false, static_cast<std::uint8_t>(i)}}));
    }
  }
  {
    audio_test::Area a(area_of(frames));
    const auto got = muted::scan_muted_channels(a.span(), tracks, a.read(), [](std::uint64_t, std::uint64_t) { return false; });
    EXPECT_TRUE(got.cancelled);
    EXPECT_EQ(got.results[0][0].size(), 64U);
  }
}
