#include "orvisk/sacd/trevane/extract/pauses.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "kit/dsd.hpp"
#include "kit/dsdiff.hpp"
#include "kit/oracle.hpp"
#include "kit/temp.hpp"
#include "sacd_core/io/source.hpp"

namespace ex = orvisk::sacd::trevane::extract;
using sacd_core::audio::area::MultiplexedFrame;
using sacd_core::timecode::TimeCode;

namespace {

TimeCode tc(std::uint32_t frame) {
  return TimeCode{static_cast<std::uint8_t>(frame / 4500), static_cast<std::uint8_t>(frame / 75 % 60),
                  static_cast<std::uint8_t>(frame % 75)};
}

// A plain-DSD stereo area of `count` frames in memory: frame i is laid down
// from `signal` and carries time code `first + i`; each frame is one slice.
struct PlainArea {
  std::vector<std::uint8_t> bytes;
  std::vector<MultiplexedFrame> frames;
  std::uint32_t next = 0;
  PlainArea(kit::DsdTone signal, std::uint32_t count, std::uint32_t first = 0) : next(first) {
    append(std::move(signal), count);
  }
  void append(kit::DsdTone signal, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto planes = signal.next_planar();
      MultiplexedFrame f;
      f.slices = {{bytes.size(), static_cast<std::uint16_t>(ex::kPlainFrameBytes)}};
      f.time_code = tc(next++);
      frames.push_back(f);
      for (std::size_t k = 0; k < 4704; ++k) {
        bytes.push_back(planes[0][k]);
        bytes.push_back(planes[1][k]);
      }
    }
  }
  bool has_sound(std::uint32_t first, std::uint32_t length, const ex::FrameLookup* lookup = nullptr) const {
    auto source = sacd_core::fs::ByteSource::memory(bytes);
    ex::SourceFrameReader reader(source);
    const ex::FrameLookup own = ex::frame_lookup(frames);
    return ex::pause_has_sound(frames, lookup ? *lookup : own, first, length, reader, 2, true);
  }
};

// Counts the reads a measurement makes.
class CountingReader final : public ex::FrameByteReader {
 public:
  std::expected<void, std::string> read(std::uint64_t, std::span<std::uint8_t>) override {
    ++reads;
    return std::unexpected(std::string("no image"));
  }
  int reads = 0;
};

}  // namespace

TEST(ExtractPauses, PauseBeforeTrack) {
  const TimeCode sentinel{0xFF, 0xFF, 0xFF};
  const std::vector<TimeCode> starts = {tc(150), tc(1150), tc(2000), tc(2500), sentinel};
  const std::vector<TimeCode> lengths = {tc(1000), tc(900), tc(600), tc(100), tc(100)};
  EXPECT_EQ(ex::pause_before_track(1, starts, lengths), 150u);
  EXPECT_EQ(ex::pause_before_track(2, starts, lengths), 0u);   // starts where track 1 ends
  EXPECT_EQ(ex::pause_before_track(3, starts, lengths), 0u);   // starts before track 2 ends
  EXPECT_EQ(ex::pause_before_track(4, starts, lengths), 0u);   // 2500 is before 2000 + 600
  EXPECT_EQ(ex::pause_before_track(5, starts, lengths), 0u);   // sentinel start
  EXPECT_EQ(ex::pause_before_track(0, starts, lengths), 0u);
  EXPECT_EQ(ex::pause_before_track(6, starts, lengths), 0u);
  const std::vector<TimeCode> gap_starts = {tc(0), tc(1300), tc(2000)};
  const std::vector<TimeCode> gap_lengths = {tc(1000), sentinel, tc(10)};
  EXPECT_EQ(ex::pause_before_track(2, gap_starts, gap_lengths), 300u);
  EXPECT_EQ(ex::pause_before_track(3, gap_starts, gap_lengths), 0u);  // previous length is the sentinel
}

TEST(ExtractPauses, WindowTable) {
  struct Case {
    std::uint32_t length, cut, span;
    std::vector<std::uint32_t> first_starts;  // leading window starts, from the pause's first frame
    std::size_t count;
  };
  const Case cases[] = {
      {18, 0, 0, {}, 0},
      {19, 0, 19, {0}, 1},
      {30, 3, 24, {5}, 1},
      {100, 10, 80, {10, 30, 50, 71}, 4},
      {20000, 2000, 16000, {2000}, 64},
  };
  for (const Case& c : cases) {
    const auto w = ex::pause_windows(c.length);
    EXPECT_EQ(w.starts.size(), c.count) << c.length;
    if (c.count == 0) continue;
    EXPECT_EQ(w.cut, c.cut) << c.length;
    EXPECT_EQ(w.span, c.span) << c.length;
    for (std::size_t j = 0; j < c.first_starts.size(); ++j) EXPECT_EQ(w.starts[j], c.first_starts[j]) << c.length;
    // The last window ends where the span ends, and windows never overlap.
    EXPECT_EQ(w.starts.back() + ex::kPauseWindowFrames, c.count == 1 ? w.starts.back() + 19 : w.cut + w.span);
    for (std::size_t j = 1; j < w.starts.size(); ++j) EXPECT_GE(w.starts[j], w.starts[j - 1] + 19) << c.length;
  }
}

TEST(ExtractPauses, SignalsBelowAndAboveTheFloor) {
  struct Case {
    const char* name;
    std::vector<bool> sounding;
    double level;
    bool sound;
  };
  const Case cases[] = {
      {"idle pattern", {false, false}, 0, false},
      {"-120 dBFS", {true, true}, -120, false},
      {"-60 dBFS", {true, true}, -60, true},
      {"-60 dBFS left only", {true, false}, -60, true},
      {"-60 dBFS right only", {false, true}, -60, true},
  };
  for (const Case& c : cases) {
    const PlainArea area(kit::DsdTone(c.sounding, c.level), 120);
    EXPECT_EQ(area.has_sound(0, 120), c.sound) << c.name;
  }
}

TEST(ExtractPauses, ShortPausesAndMissingFrames) {
  // Up to 18 frames: silent, nothing read.
  std::vector<MultiplexedFrame> frames(40);
  for (std::uint32_t i = 0; i < 40; ++i) {
    frames[i].time_code = tc(i);
    frames[i].slices = {{0, static_cast<std::uint16_t>(ex::kPlainFrameBytes)}};
  }
  const auto lookup = ex::frame_lookup(frames);
  CountingReader reader;
  EXPECT_FALSE(ex::pause_has_sound(frames, lookup, 0, 18, reader, 2, true));
  EXPECT_EQ(reader.reads, 0);
  EXPECT_FALSE(ex::pause_has_sound(frames, lookup, 0, 19, reader, 2, true));
  EXPECT_EQ(reader.reads, 1);  // the first failed read ends the measuring
  EXPECT_FALSE(ex::pause_has_sound(frames, lookup, 0, 40, reader, 0, true));  // no channels

  // A pause of 100 frames from frame 500 (cut 10, windows at 510, 530, 550
  // and 571): idle up to frame 549, loud from 550, so only windows 3 and 4
  // hear it.
  PlainArea area(kit::DsdTone({false, false}, 0), 50, 500);
  area.append(kit::DsdTone({true, true}, -60), 50);
  EXPECT_TRUE(area.has_sound(500, 100));
  ex::FrameLookup without_first = ex::frame_lookup(area.frames);
  without_first.erase(510);
  EXPECT_FALSE(area.has_sound(500, 100, &without_first));
  ex::FrameLookup without_second = ex::frame_lookup(area.frames);
  without_second.erase(535);  // measuring ends in window 2: window 1 decides
  EXPECT_FALSE(area.has_sound(500, 100, &without_second));
  const PlainArea loud(kit::DsdTone({true, true}, -60), 100, 500);
  ex::FrameLookup loud_lookup = ex::frame_lookup(loud.frames);
  loud_lookup.erase(535);
  EXPECT_TRUE(loud.has_sound(500, 100, &loud_lookup));
}

TEST(ExtractPauses, LookupKeepsTheFirstOfEqualCodesAndSkipsTheSentinel) {
  std::vector<MultiplexedFrame> frames(4);
  frames[0].time_code = tc(7);
  frames[1].time_code = TimeCode{0xFF, 0xFF, 0xFF};
  frames[2].time_code = tc(7);
  frames[3].time_code = tc(8);
  const auto lookup = ex::frame_lookup(frames);
  EXPECT_EQ(lookup.size(), 2u);
  EXPECT_EQ(lookup.at(7), 0u);
  EXPECT_EQ(lookup.at(8), 3u);
}

// ffmpeg decodes the kit's pause signals to the levels they claim: the
// tone's RMS level at 1 kHz within 1 dB, and no tone in the idle pattern.
TEST(ExtractPauses, FfmpegConfirmsTheSignalLevels) {
  ASSERT_TRUE(kit::has_tool("ffmpeg"));
  struct Case {
    std::vector<bool> sounding;
    double level;
  };
  for (const Case& c : {Case{{true, false}, -60.0}, Case{{true, false}, -120.0}, Case{{false, false}, 0.0}}) {
    kit::DsdTone tone(c.sounding, c.level);
    std::vector<kit::Bytes> planes(2);
    for (int f = 0; f < 75; ++f) {
      const auto frame = tone.next_planar();
      for (std::size_t ch = 0; ch < 2; ++ch) planes[ch].insert(planes[ch].end(), frame[ch].begin(), frame[ch].end());
    }
    kit::TempDir dir("orvisk-pause");
    kit::save(kit::dsdiff_plain(planes), dir / "tone.dff");
    kit::CommandResult result;
    const std::string pcm = kit::ffmpeg_f32(dir / "tone.dff", dir / "tone.f32", result);
    ASSERT_EQ(result.exit_code, 0) << result.output;
    const std::size_t n = pcm.size() / sizeof(float) / 2;
    ASSERT_GT(n, 1000u);
    // The 1 kHz component of channel 0 over the whole second (a whole number
    // of cycles), as an RMS level.
    const double rate = static_cast<double>(n);
    const double w = 2.0 * std::numbers::pi * 1000.0 / rate;
    double re = 0, im = 0;
    for (std::size_t i = 0; i < n; ++i) {
      float x;
      std::memcpy(&x, pcm.data() + i * 2 * sizeof(float), sizeof x);
      re += x * std::cos(w * static_cast<double>(i));
      im -= x * std::sin(w * static_cast<double>(i));
    }
    const double rms = 2.0 * std::hypot(re, im) / static_cast<double>(n) / std::sqrt(2.0);
    const double db = 20.0 * std::log10(std::max(rms, 1e-20));
    if (c.sounding[0]) {
      EXPECT_NEAR(db, c.level, 1.0);
    } else {
      EXPECT_LT(db, -140.0);
    }
  }
}
