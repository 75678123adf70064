/*
 * Checks how the frames of an area are divided among its tracks, and how a span of frames is
 * described in terms of those tracks. Positions are written as plain frame numbers that tc() turns
 * into time codes, so windows and results read as integers. segment() runs both with pauses kept
 * and with pauses left out, and numbers_by_track() turns its answer back into numbers. A track's
 * window runs from its start up to, but not including, start plus duration.
 */
#include "sacd_core/audio/segment.hpp"

#include <gtest/gtest.h>

#include "area_fixture.hpp"

namespace seg = sacd_core::audio::segment;
namespace place = seg::place;
namespace reason = sacd_core::audio::error::reason;
using sacd_core::audio::area::MultiplexedFrame;
using sacd_core::audio::error::AudioError;
using sacd_core::timecode::TimeCode;
using E = AudioError;

namespace {

// A second has 75 frames and a minute 60 * 75 = 4500, so tc(2100) is 0 minutes, 28 seconds, 0
// frames.
TimeCode tc(std::uint32_t n) {
  return TimeCode{static_cast<std::uint8_t>(n / 4500), static_cast<std::uint8_t>(n / 75 % 60),
                  static_cast<std::uint8_t>(n % 75)};
}
constexpr TimeCode kSentinel{255, 255, 255};

std::vector<MultiplexedFrame> frames_at(const std::vector<std::uint32_t>& numbers) {
  std::vector<MultiplexedFrame> out;
  // The other fields are derived from n as well, so comparing whole frames also shows whether they
  // stayed together.
  for (std::uint32_t n : numbers) out.push_back(MultiplexedFrame{{{n * 10ULL, 5}}, n, tc(n)});
  return out;
}

// Frame numbers that went to each track.
std::vector<std::vector<std::uint32_t>> numbers_by_track(const seg::AreaTracks& t) {
  std::vector<std::vector<std::uint32_t>> out;
  for (const auto& s : t.tracks) {
    out.emplace_back();
    for (const auto& f : s.frames) out.back().push_back(f.time_code.frame_position());
  }
  return out;
}

using Numbers = std::vector<std::vector<std::uint32_t>>;

}  // namespace

TEST(Segment, FramesGoToTracksInBothModes) {
  const std::vector<std::uint32_t> lsns = {0, 700, 900};
  const std::vector<TimeCode> starts = {tc(0), tc(1000), tc(2100)};
  const std::vector<TimeCode> durations = {tc(1000), tc(1000), tc(100)};
  const auto frames = frames_at({0, 999, 1000, 1050, 1999, 2000, 2050, 2100, 2199, 2200, 2300});
  auto with = seg::segment(frames, true, lsns, 555, starts, durations);
  ASSERT_TRUE(with) << with.error().debug();
  EXPECT_TRUE(with->with_pauses);
  // With pauses a track runs from the previous track's end to its own: 2000 and 2050 lie in the
  // gap before 2100 and go to track 3. Frames from the last end, 2200, onwards stay with the last
  // track.
  EXPECT_EQ(numbers_by_track(*with), (Numbers{{0, 999}, {1000, 1050, 1999}, {2000, 2050, 2100, 2199, 2200, 2300}}));
  // The first track takes the separate start argument, 555, instead of lsns[0]; the second takes
  // its own entry.
  EXPECT_EQ(with->tracks[0].start_lsn, 555U);
  EXPECT_EQ(with->tracks[1].start_lsn, 700U);
  EXPECT_EQ(with->tracks[2].number, 3U);
  EXPECT_EQ(with->tracks[1].frames[0], frames[2]);
  auto without = seg::segment(frames, false, lsns, 555, starts, durations);
  ASSERT_TRUE(without) << without.error().debug();
  // Without pauses only frames inside a window are kept, so 2000, 2050, 2200 and 2300 drop out.
  EXPECT_EQ(numbers_by_track(*without), (Numbers{{0, 999}, {1000, 1050, 1999}, {2100, 2199}}));
}

TEST(Segment, PausesAndEmptyTracks) {
  const std::vector<std::uint32_t> lsns = {0, 10, 20};
  const std::vector<TimeCode> starts = {tc(100), tc(1100), tc(5000)};
  const std::vector<TimeCode> durations = {tc(900), tc(900), tc(10)};
  const auto frames = frames_at({50, 100, 1050, 1100});
  auto with = seg::segment(frames, true, lsns, 0, starts, durations);
  ASSERT_TRUE(with);
  // Frame 50 comes before the first start but still goes to track 1, while 1050 is past that
  // track's end, 100 + 900 = 1000, and so belongs to track 2. A track that gets no frames keeps
  // its place in the result.
  EXPECT_EQ(numbers_by_track(*with), (Numbers{{50, 100}, {1050, 1100}, {}}));
  auto without = seg::segment(frames, false, lsns, 0, starts, durations);
  ASSERT_TRUE(without);
  EXPECT_EQ(numbers_by_track(*without), (Numbers{{100}, {1100}, {}}));
  EXPECT_EQ(without->tracks.size(), 3U);
}

TEST(Segment, Refusals) {
  struct Row {
    const char* what;
    bool with_pauses;
    std::size_t tracks;
    std::vector<TimeCode> starts, durations;
    std::vector<std::uint32_t> frames;
    std::string_view reason;
  };
  // The 256-track row has empty start and duration lists, so the limit must be checked before the
  // counts are compared. In the row with ends going back, the ends are 0 + 100 = 100 and 10 + 10 =
  // 20.
  const std::vector<Row> rows = {
      {"no track", true, 0, {}, {}, {}, "area has zero tracks"},
      {"256 tracks", true, 256, {}, {}, {}, "area exceeds 255 tracks"},
      {"count mismatch", true, 2, {tc(0), tc(10)}, {tc(10)}, {}, "Trl2 start/duration count != track count"},
      {"sentinel start", true, 1, {kSentinel}, {tc(1)}, {}, "Track_Start_Time_Code is the invalid sentinel"},
      {"sentinel duration", true, 1, {tc(0)}, {kSentinel}, {}, "Track_Duration is the invalid sentinel"},
      {"ends going back", true, 2, {tc(0), tc(10)}, {tc(100), tc(10)}, {}, "track music ends not increasing"},
      {"one-frame overlap", false, 2, {tc(0), tc(99)}, {tc(100), tc(10)}, {}, "track time windows overlap"},
      {"sentinel frame", false, 1, {tc(0)}, {tc(10)}, {1, 0xFFFFFFFF}, "frame Time_Code is the invalid sentinel"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<MultiplexedFrame> frames;
    // tc() cannot produce the sentinel, since its seconds stay below 60, so the rows write
    // 0xFFFFFFFF for it.
    for (std::uint32_t n : r.frames) frames.push_back(MultiplexedFrame{{}, 0, n == 0xFFFFFFFF ? kSentinel : tc(n)});
    const std::vector<std::uint32_t> lsns(r.tracks, 0);
    auto got = seg::segment(frames, r.with_pauses, lsns, 0, r.starts, r.durations);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), AudioError(E::Unmappable{r.reason}));
  }
}

TEST(Segment, AcceptedEdges) {
  // 255 tracks; equal ends with pauses; a track starting where the last ends.
  std::vector<TimeCode> starts, durations;
  for (std::uint32_t k = 0; k < 255; ++k) {
    starts.push_back(tc(k * 10));
    durations.push_back(tc(10));
  }
  const std::vector<std::uint32_t> lsns(255, 0);
  EXPECT_TRUE(seg::segment({}, false, lsns, 0, starts, durations));
  const std::vector<std::uint32_t> two = {0, 0};
  // The ends are 0 + 100 and 50 + 50, both 100. With pauses equal ends are accepted; without them
  // the second start, 50, falls inside the first window and is refused.
  const std::vector<TimeCode> s2 = {tc(0), tc(50)}, d2 = {tc(100), tc(50)};
  EXPECT_TRUE(seg::segment({}, true, two, 0, s2, d2));
  EXPECT_FALSE(seg::segment({}, false, two, 0, s2, d2));
}

TEST(PlaceInTracks, Kinds) {
  // Track 1 [0, 1000), track 2 [1000, 2000), track 3 [2100, 3000).
  const std::vector<TimeCode> starts = {tc(0), tc(1000), tc(2100)};
  const std::vector<TimeCode> durations = {tc(1000), tc(1000), tc(900)};
  using P = seg::TrackPlace;
  using Pt = seg::TrackPoint;
  struct Row {
    const char* what;
    std::uint32_t first;
    // The end is exclusive. Without a value the span is open, and an end at or before first makes
    // it a point.
    std::optional<std::uint32_t> end;
    P want;
  };
  // Tracks are counted from zero here. Inside a track the offset counts from its start; in a
  // pause, marked true in a TrackPoint, it counts down to the coming start, as in 2100 - 2010 =
  // 90. Past the last track it goes on from that track's start: 3100 - 2100 = 1000.
  const Row rows[] = {
      {"last frame inside track 3", 2499, 2500, place::InTrack{2, 399, 400}},
      {"a span in the pause before track 3", 2010, 2050, place::InPause{2, 90, 50}},
      {"track 2 into the pause of track 3", 1900, 2050, place::Across{Pt{1, false, 900}, Pt{2, true, 50}}},
      {"track 1 into track 2", 990, 1010, place::Across{Pt{0, false, 990}, Pt{1, false, 10}}},
      {"open-ended", 1500, std::nullopt, place::ToEnd{Pt{1, false, 500}}},
      {"a point", 2050, 2050, place::At{Pt{2, true, 50}}},
      {"end before first", 2050, 10, place::At{Pt{2, true, 50}}},
      {"after the last track", 3100, 3200, place::InTrack{2, 1000, 1100}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const auto got = seg::place_in_tracks(r.first, r.end, starts, durations);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, r.want);
  }
}

TEST(PlaceInTracks, NoAnswerWithoutUsableWindows) {
  const std::vector<TimeCode> one = {tc(0)}, none;
  const std::vector<TimeCode> two = {tc(0), tc(10)};
  const std::vector<TimeCode> bad = {tc(0), kSentinel};
  // No tracks, lists of unequal length and a sentinel in either list all give an empty answer.
  EXPECT_FALSE(seg::place_in_tracks(0, 1, none, none));
  EXPECT_FALSE(seg::place_in_tracks(0, 1, one, two));
  EXPECT_FALSE(seg::place_in_tracks(0, 1, two, bad));
  EXPECT_FALSE(seg::place_in_tracks(0, 1, bad, two));
}
