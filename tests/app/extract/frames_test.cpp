#include "orvisk/sacd/trevane/extract/frames.hpp"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstring>
#include <numbers>
#include <thread>

#include "kit/dsd.hpp"
#include "kit/files.hpp"
#include "kit/oracle.hpp"
#include "kit/temp.hpp"
#include "sacd_core/audio/container/dff.hpp"
#include "sacd_core/io/source.hpp"
#include "spy_handle.hpp"

namespace ex = orvisk::sacd::trevane::extract;
using sacd_core::audio::area::MultiplexedFrame;
using sacd_core::audio::area::PacketSlice;

namespace {

std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  return b;
}

// Slices of `sizes` bytes laid one after the other from byte 100.
std::vector<PacketSlice> slices_of(std::initializer_list<std::uint16_t> sizes) {
  std::vector<PacketSlice> out;
  std::uint64_t at = 100;
  for (auto s : sizes) {
    out.push_back({at, s});
    at += s;
  }
  return out;
}

}  // namespace

TEST(ExtractFrames, PlainFrameSplitsEvenAndOddBytes) {
  const auto image = counting(20000);
  auto source = sacd_core::fs::ByteSource::memory(image);
  ex::SourceFrameReader reader(source);
  ex::PlainFrame plain;
  const auto slices = slices_of({2045, 2045, 2045, 2045, 1228});
  ASSERT_TRUE(ex::read_plain_dsd_frame(slices, reader, plain));
  EXPECT_EQ(plain.frame.channels, 2);
  EXPECT_EQ(plain.frame.frame_len, 4704u);
  ASSERT_EQ(plain.frame.planes.size(), 2u);
  for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{2000}, std::size_t{4703}}) {
    EXPECT_EQ(plain.frame.planes[0][i], image[100 + 2 * i]);
    EXPECT_EQ(plain.frame.planes[1][i], image[101 + 2 * i]);
  }
  // As stored: the slices' bytes in order, no planes.
  ex::PlainFrame stored;
  ASSERT_TRUE(ex::read_plain_dsd_bytes(slices, reader, stored));
  EXPECT_TRUE(std::equal(stored.joined.begin(), stored.joined.end(), image.begin() + 100, image.begin() + 100 + 9408));
  EXPECT_EQ(stored.joined.size(), 9408u);
  EXPECT_TRUE(stored.frame.planes.empty());
}

TEST(ExtractFrames, PlainFrameOfAnotherLengthIsRefused) {
  const auto image = counting(20000);
  auto source = sacd_core::fs::ByteSource::memory(image);
  ex::SourceFrameReader reader(source);
  for (const auto read : {ex::read_plain_dsd_frame, ex::read_plain_dsd_bytes}) {
    for (std::uint16_t last : {std::uint16_t{1227}, std::uint16_t{1229}}) {
      ex::PlainFrame plain;
      const auto r = read(slices_of({2045, 2045, 2045, 2045, last}), reader, plain);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().display(), "container write I/O error: plain DSD frame: FrameLenMismatch { need: 9408, have: " +
                                         std::to_string(8180 + last) + " }");
    }
  }
  ex::PlainFrame plain;
  const auto empty = ex::read_plain_dsd_frame({}, reader, plain);
  ASSERT_FALSE(empty);
  EXPECT_NE(empty.error().display().find("have: 0 }"), std::string::npos);
  // A slice past the image's end is a read failure.
  const std::vector<PacketSlice> beyond = {{19000, 2000}};
  const auto failed = ex::read_plain_dsd_frame(beyond, reader, plain);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().display().starts_with("container write I/O error: read: ")) << failed.error().display();
}

TEST(ExtractFrames, DstFrameReadsItsSlicesAndMovesTheCursor) {
  const auto image = counting(5000);
  auto source = sacd_core::fs::ByteSource::memory(image);
  ex::SourceFrameReader reader(source);
  std::vector<MultiplexedFrame> frames(3);
  frames[0].slices = {{10, 3}, {200, 2}};
  frames[1].slices = {};
  frames[2].slices = {{4999, 5}};  // runs past the end
  std::size_t cursor = 0;
  const auto first = ex::read_frame_dst(frames, cursor, reader, 3);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (std::vector<std::uint8_t>{image[10], image[11], image[12], image[200], image[201]}));
  EXPECT_EQ(cursor, 1u);
  const auto second = ex::read_frame_dst(frames, cursor, reader, 3);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->empty());
  const auto third = ex::read_frame_dst(frames, cursor, reader, 3);
  ASSERT_FALSE(third);
  EXPECT_EQ(cursor, 3u);  // a failed read still consumes the frame
  const auto ended = ex::read_frame_dst(frames, cursor, reader, 7);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().display(), "frame source ended early: expected 7 frames, got 3");
  EXPECT_EQ(cursor, 3u);
}

// Reads in disc order come out of one window fill after another; a read the
// window does not hold refills it from there, never past `end`; a read as
// long as the window goes straight to the image.
TEST(ExtractFrames, ReadAheadFillsAWindowAtATime) {
  using extract_test::SeenRead;
  const auto image = counting(20000);
  std::vector<SeenRead> reads;
  const auto source = extract_test::spy_source(image, reads);
  // Nine slices of 2045 bytes from byte 100 end at 18505.
  ex::ReadAheadFrameReader reader(source, 18505, 8192);
  struct Step {
    std::uint64_t offset, len;
    std::optional<SeenRead> fill;  // the read it makes of the image, if any
  };
  const Step steps[] = {
      {100, 2045, SeenRead{100, 8192}},
      {2145, 2045, std::nullopt},
      {4190, 2045, std::nullopt},
      {6235, 2045, std::nullopt},
      {8280, 2045, SeenRead{8280, 8192}},   // would straddle the first window's end
      {10325, 2045, std::nullopt},
      {12370, 2045, std::nullopt},
      {14415, 2045, std::nullopt},
      {16460, 2045, SeenRead{16460, 2045}},  // the window stops at `end`
      {16470, 10, std::nullopt},
      {200, 10, SeenRead{200, 8192}},        // back before the window
      {18505, 100, SeenRead{18505, 100}},    // past `end`: just what is asked
      {0, 8192, SeenRead{0, 8192}},          // as long as the window
      {300, 10, SeenRead{300, 8192}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.offset << "+" << step.len);
    reads.clear();
    std::vector<std::uint8_t> out(step.len);
    ASSERT_TRUE(reader.read(step.offset, out));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), image.begin() + static_cast<std::ptrdiff_t>(step.offset)));
    EXPECT_EQ(reads, step.fill ? std::vector<SeenRead>{*step.fill} : std::vector<SeenRead>{});
  }
  // An `end` beyond the image: the window stops at the image's end.
  ex::ReadAheadFrameReader open_ended(source, UINT64_MAX, 8192);
  reads.clear();
  std::vector<std::uint8_t> out(10);
  ASSERT_TRUE(open_ended.read(15000, out));
  EXPECT_EQ(reads, (std::vector<SeenRead>{{15000, 5000}}));
}

// Whatever the window, a read succeeds or fails as a direct read does, with
// the same text; a window that cannot be filled does not fail a read that
// stops short of the bad bytes.
TEST(ExtractFrames, ReadAheadFailsAsADirectReadDoes) {
  const auto image = counting(20000);
  std::vector<extract_test::SeenRead> ahead_reads, direct_reads;
  const auto ahead_source = extract_test::spy_source(image, ahead_reads, 12000);
  const auto direct_source = extract_test::spy_source(image, direct_reads, 12000);
  ex::ReadAheadFrameReader ahead(ahead_source, 20000, 8192);
  ex::SourceFrameReader direct(direct_source);
  struct Row {
    std::uint64_t offset, len;
    bool ok;
  };
  const Row rows[] = {
      {5000, 100, true},     // its window would reach the bad bytes
      {5050, 20, true},
      {11990, 20, false},    // touches them
      {12500, 10, false},
      {19990, 20, false},    // past the image's end
      {0, 4000, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.offset << "+" << row.len);
    std::vector<std::uint8_t> a(row.len), d(row.len);
    const auto got = ahead.read(row.offset, a);
    const auto want = direct.read(row.offset, d);
    ASSERT_EQ(want.has_value(), row.ok);
    ASSERT_EQ(got.has_value(), row.ok);
    if (row.ok) {
      EXPECT_EQ(a, d);
    } else {
      EXPECT_EQ(got.error(), want.error());
    }
  }
  // Through a frame: the same "read: <text>" error.
  ex::PlainFrame plain;
  const std::vector<PacketSlice> bad = {{9000, 2045}, {11045, 2045}, {13090, 2045}, {15135, 2045}, {17180, 1228}};
  const auto from_ahead = ex::read_plain_dsd_frame(bad, ahead, plain);
  const auto from_direct = ex::read_plain_dsd_frame(bad, direct, plain);
  ASSERT_FALSE(from_ahead);
  ASSERT_FALSE(from_direct);
  EXPECT_EQ(from_ahead.error().display(), from_direct.error().display());
  EXPECT_TRUE(from_ahead.error().display().starts_with("container write I/O error: read: ")) << from_ahead.error().display();
}

TEST(ExtractFrames, InterleavingPlanes) {
  const std::vector<std::vector<std::uint8_t>> planes = {{0xA0, 0xA1, 0xA2}, {0xB0, 0xB1}};
  EXPECT_EQ(ex::interleave_planar(planes), (std::vector<std::uint8_t>{0xA0, 0xB0, 0xA1, 0xB1, 0xA2, 0x00}));
  EXPECT_TRUE(ex::interleave_planar({}).empty());
  sacd_core::audio::dst::DsdFrame frame{{{1, 2}, {3, 4}, {5, 6}}, 2, 3};
  EXPECT_EQ(ex::map_interleave(std::move(frame)), (std::vector<std::uint8_t>{1, 3, 5, 2, 4, 6}));
}

TEST(ExtractFrames, DecodeThreadsFollowTheAffinity) {
  // A thread pinned to one processor (as taskset pins a process) gets one
  // worker, however many processors the machine has.
  unsigned pinned = 0;
  std::thread t([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    for (int c = 0; c < CPU_SETSIZE; ++c) {
      if (CPU_ISSET(c, &all)) {
        CPU_SET(c, &one);
        break;
      }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    pinned = ex::decode_threads();
  });
  t.join();
  EXPECT_EQ(pinned, 1u);
  EXPECT_GE(ex::decode_threads(), 1u);
}

// Six channels of kit tones, interleaved into a DSDIFF sound chunk, decode
// in ffmpeg with each channel on its own tone.
TEST(ExtractFrames, SixInterleavedChannelsDecodeInFfmpeg) {
  namespace c = sacd_core::audio::container;
  constexpr unsigned kChannels = 6;
  constexpr std::uint32_t kFrames = 75;
  kit::DsdSignal signal(kChannels);
  c::TrackMeta meta;
  meta.channel_count = kChannels;
  c::MemorySink sink;
  const auto written = c::dff::write_dff_dsd_marked(
      sink, meta, std::nullopt, kFrames, kChannels * 4704,
      [&]() -> std::expected<std::vector<std::uint8_t>, c::error::ContainerError> {
        const auto planes = signal.next_planar();
        return ex::interleave_planar(planes);
      });
  ASSERT_TRUE(written) << written.error().display();
  kit::TempDir dir("orvisk-frames");
  kit::write_file(dir / "six.dff", std::string(sink.bytes().begin(), sink.bytes().end()));
  ASSERT_TRUE(kit::has_tool("ffmpeg"));
  kit::CommandResult result;
  const std::string pcm = kit::ffmpeg_f32(dir / "six.dff", dir / "six.f32", result);
  ASSERT_EQ(result.exit_code, 0) << result.output;
  const std::size_t samples = pcm.size() / sizeof(float) / kChannels;
  ASSERT_GT(samples, 1000u);
  const double rate = static_cast<double>(samples) * 75.0 / kFrames;  // what ffmpeg decoded to
  // Goertzel power of channel `ch` at `hz`.
  const auto power = [&](unsigned ch, double hz) {
    const double w = 2.0 * std::numbers::pi * hz / rate;
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < samples; ++i) {
      float x;
      std::memcpy(&x, pcm.data() + (i * kChannels + ch) * sizeof(float), sizeof x);
      const double s0 = x + 2.0 * std::cos(w) * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    return s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2;
  };
  for (unsigned ch = 0; ch < kChannels; ++ch) {
    const double own = power(ch, kit::DsdSignal::tone_hz(ch));
    for (unsigned other = 0; other < kChannels; ++other) {
      if (other == ch) continue;
      EXPECT_GT(own, 100.0 * power(ch, kit::DsdSignal::tone_hz(other))) << "channel " << ch << " vs tone " << other;
    }
  }
}
