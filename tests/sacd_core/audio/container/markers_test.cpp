// The marker builders and the track windows rebuilt from markers.
#include "sacd_core/audio/container/markers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace sacd_core::audio::container::markers;
using sacd_core::audio::container::error::ContainerError;
using sacd_core::timecode::TimeCode;

using Kind = MarkType;
// The part of a marker that the order tests compare: its kind and its absolute frame position.
struct At {
  Kind kind;
  std::uint32_t position;
  bool operator==(const At&) const = default;
};
// Lets a failed comparison print entries such as "1@150" instead of raw bytes.
std::ostream& operator<<(std::ostream& o, const At& a) {
  return o << static_cast<int>(a.kind) << "@" << a.position;
}

// Keeps the order of the set, since that order is what the tests check. Times, flags and text are
// dropped and need checks of their own.
std::vector<At> shape(const MarkerSet& s) {
  std::vector<At> out;
  for (const auto& m : s.markers) out.push_back({m.mark_type, m.position});
  return out;
}

// Splits a frame count at 75 frames a second and 4500 a minute: 151 becomes 0 minutes, 2 seconds,
// 1 frame. Minutes must fit a byte; the largest count used here, 25500, is 5 minutes 40.
TimeCode tc(std::uint32_t frames) {
  return TimeCode{static_cast<std::uint8_t>(frames / 4500), static_cast<std::uint8_t>(frames / 75 % 60),
                  static_cast<std::uint8_t>(frames % 75)};
}
const TimeCode kSentinel{0xFF, 0xFF, 0xFF};

// Gives a success a text too, so an unexpected one shows up as a mismatch and error() is not read
// when there is none.
std::string refusal(const std::expected<MarkerSet, ContainerError>& r) {
  if (r) return "accepted";
  return r.error().display();
}

TEST(Markers, TimeFieldsOfAPosition) {
  struct Case {
    std::uint32_t position;
    std::uint16_t hours;
    std::uint8_t minutes, seconds;
    std::uint32_t samples;
  };
  // 539999 is 7199 seconds and 74 frames: 1:59:59, with the rest held as 74 * 37632 = 2784768
  // samples. 37632 is one frame at 2822400 samples a second.
  for (const Case& c : {Case{539999, 1, 59, 59, 2784768}, Case{4660, 0, 1, 2, 376320}, Case{0, 0, 0, 0, 0},
                        Case{270000, 1, 0, 0, 0}}) {
    const Marker m = marker_at(c.position, MarkType::Index);
    EXPECT_EQ(m.hours, c.hours) << c.position;
    EXPECT_EQ(m.minutes, c.minutes) << c.position;
    EXPECT_EQ(m.seconds, c.seconds) << c.position;
    EXPECT_EQ(m.samples, c.samples) << c.position;
    EXPECT_EQ(m.offset, 0);
    EXPECT_TRUE(m.text.empty());
    // The way back must give the same frame, which holds because marker_at leaves no part of a
    // frame over.
    EXPECT_EQ(mark_position(m.hours, m.minutes, m.seconds, m.samples, m.offset), c.position) << "round trip";
  }
  // The offset counts whole frames, truncating towards zero.
  EXPECT_EQ(mark_position(0, 0, 1, 0, -37632), 74);
  // One sample less than a whole frame counts as none, so the result stays at 75; rounding down
  // would give 74. The next line shows that a position may come out negative.
  EXPECT_EQ(mark_position(0, 0, 1, 0, -37631), 75);
  EXPECT_EQ(mark_position(0, 0, 0, 0, -75264), -2);
}

TEST(Markers, EditedMasterMarkersInOrder) {
  struct Case {
    std::string name;
    std::vector<TimeCode> starts, durations;
    // One list for each track, holding absolute time codes and not offsets into the track. There
    // may be fewer lists than tracks.
    std::vector<std::vector<TimeCode>> indexes;
    std::vector<At> want;
  };
  // A TrackStop is written only where no next track starts at the same frame, so the last track
  // always has one. In the third case the list 110, 10, 50 comes out sorted, and at equal
  // positions the index follows the start at 10 and the stop at 110.
  const Case cases[] = {
      {"back to back: the next start ends the track",
       {tc(0), tc(150)}, {tc(150), tc(150)}, {},
       {{Kind::ProgramStart, 0}, {Kind::TrackStart, 0}, {Kind::TrackStart, 150}, {Kind::TrackStop, 300}}},
      {"a gap before the next track gets a TrackStop",
       {tc(0), tc(151)}, {tc(150), tc(150)}, {},
       {{Kind::ProgramStart, 0}, {Kind::TrackStart, 0}, {Kind::TrackStop, 150}, {Kind::TrackStart, 151},
        {Kind::TrackStop, 301}}},
      {"indexes at the start and the end are kept, after the marks added before them",
       {tc(10)}, {tc(100)}, {{tc(110), tc(10), tc(50)}},
       {{Kind::ProgramStart, 0}, {Kind::TrackStart, 10}, {Kind::Index, 10}, {Kind::Index, 50}, {Kind::TrackStop, 110},
        {Kind::Index, 110}}},
      {"fewer index lists than tracks",
       {tc(0), tc(200)}, {tc(200), tc(100)}, {{tc(80)}},
       {{Kind::ProgramStart, 0}, {Kind::TrackStart, 0}, {Kind::Index, 80}, {Kind::TrackStart, 200},
        {Kind::TrackStop, 300}}},
  };
  for (const auto& c : cases) {
    auto r = build_markers(c.starts, c.durations, c.indexes);
    ASSERT_TRUE(r) << c.name << ": " << r.error().display();
    EXPECT_EQ(shape(*r), c.want) << c.name;
    // shape() compared only kind and position; this covers the other fields.
    for (const auto& m : r->markers) {
      EXPECT_EQ(m, marker_at(m.position, m.mark_type)) << c.name << ": every field from the position";
    }
  }
}

TEST(Markers, EditedMasterRefusals) {
  struct Case {
    std::vector<TimeCode> starts, durations;
    std::vector<std::vector<TimeCode>> indexes;
    std::string text;
  };
  const std::string p = "marker model error - ";
  // 256 tracks of zero length at frame 0 neither overlap nor hold an invalid time, so only their
  // number can be refused.
  const std::vector<TimeCode> many(256, tc(0));
  // The limits are tight: a 150-frame track from 0 may be followed at 150 but not at 149. A track
  // from 10 to 110 refuses indexes at 9 and 111, while the test above accepts both ends.
  const Case cases[] = {
      {{tc(0)}, {}, {}, p + "start/duration count mismatch"},
      {{tc(0)}, {tc(100)}, {{}, {}}, p + "more index lists than tracks"},
      {{}, {}, {}, p + "an Edited Master needs at least one Track"},
      {many, many, {}, p + "more than 255 Tracks (DSDIFF Edited Master maximum)"},
      {{kSentinel}, {tc(100)}, {}, p + "Time_Code is the invalid sentinel"},
      {{tc(0)}, {kSentinel}, {}, p + "Time_Code is the invalid sentinel"},
      {{tc(0), kSentinel}, {tc(100), tc(100)}, {}, p + "Time_Code is the invalid sentinel"},
      {{tc(0)}, {tc(100)}, {{kSentinel}}, p + "Time_Code is the invalid sentinel"},
      {{tc(0), tc(149)}, {tc(150), tc(150)}, {}, p + "track music end overlaps the next track start"},
      {{tc(10)}, {tc(100)}, {{tc(9)}}, p + "Index_Start_TC lies outside its track"},
      {{tc(10)}, {tc(100)}, {{tc(111)}}, p + "Index_Start_TC lies outside its track"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(build_markers(c.starts, c.durations, c.indexes)), c.text);
}

TEST(Markers, TrackLimitIs255) {
  std::vector<TimeCode> starts, durations;
  for (std::uint32_t i = 0; i < 255; ++i) {
    // The tracks lie back to back, 100 frames each, so the last ends at 25500. That is the total
    // passed to markers_to_tracks and the start of the 256th track added later.
    starts.push_back(tc(i * 100));
    durations.push_back(tc(100));
  }
  auto r = build_markers(starts, durations, {});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(std::ranges::count(r->markers, MarkType::TrackStart, &Marker::mark_type), 255);
  auto windows = markers_to_tracks(r->markers, 25500);
  ASSERT_TRUE(windows) << windows.error().debug();
  // Building and reading back have the same limit: 255 tracks pass through both.
  EXPECT_EQ(windows->size(), 255U);
  starts.push_back(tc(25500));
  durations.push_back(tc(100));
  EXPECT_EQ(refusal(build_markers(starts, durations, {})),
            "marker model error - more than 255 Tracks (DSDIFF Edited Master maximum)");
}

TEST(Markers, PerTrackFileMarkers) {
  // These positions count from the start of the music, unlike the time codes of build_markers: 500
  // becomes 510 after the 10-frame pause. They are given unsorted.
  const std::uint32_t idx[] = {1000, 500};
  auto r = track_file_markers_with_indexes(10, 1000, idx);
  ASSERT_TRUE(r) << r.error().display();
  // An index at the end comes before the TrackStop here, while build_markers puts it after.
  EXPECT_EQ(shape(*r), (std::vector<At>{{Kind::ProgramStart, 0},
                                        {Kind::TrackStart, 10},
                                        {Kind::Index, 510},
                                        {Kind::Index, 1010},
                                        {Kind::TrackStop, 1010}}));
  const std::string outside = "marker model error - index mark lies outside its track";
  // Offset 0 is refused although build_markers accepts an index at a track's start. 1000, the end
  // itself, was accepted above, so 1001 is the first one too far.
  for (std::uint32_t bad : {0U, 1001U}) {
    const std::uint32_t one[] = {bad};
    EXPECT_EQ(refusal(track_file_markers_with_indexes(10, 1000, one)), outside) << bad;
  }
  EXPECT_EQ(refusal(track_file_markers_with_indexes(0xFFFFFFFFU, 1, {})),
            "marker model error - pause + music overflows the frame counter");
  // The end is 0xFFFFFFFF, the last position 32 bits can hold; one frame more was refused just
  // before.
  EXPECT_TRUE(track_file_markers_with_indexes(0xFFFFFFFEU, 1, {}));
}

TEST(Markers, MuteFlagsGoToTheTrackStarts) {
  struct Case {
    std::uint8_t flag;
    std::uint16_t want;
  };
  // The low three bits move up by one, bit 3 goes to bit 0, and the upper four are dropped. For
  // 0x09, bit 0 gives 0x02 and bit 3 gives 0x01, together 0x03.
  for (const Case& c : {Case{0x09, 0x03}, Case{0x01, 0x02}, Case{0x07, 0x0E}, Case{0x08, 0x01}, Case{0xF0, 0x00},
                        Case{0xFF, 0x0F}}) {
    auto set = track_file_markers_with_indexes(0, 100, {});
    ASSERT_TRUE(set);
    const std::uint8_t flags[] = {c.flag};
    ASSERT_TRUE(set->set_track_mute_flags(flags));
    for (const auto& m : set->markers) {
      EXPECT_EQ(m.track_flags, m.mark_type == MarkType::TrackStart ? c.want : 0) << int{c.flag};
    }
  }
  auto two = build_markers(std::vector{tc(0), tc(100)}, std::vector{tc(100), tc(100)}, {});
  ASSERT_TRUE(two);
  // A copy taken before the refused call, to show that the count is checked before a flag is
  // written.
  const auto before = *two;
  const std::uint8_t one[] = {1};
  const auto r = two->set_track_mute_flags(one);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "marker model error - mute-flag count does not match the number of Tracks");
  EXPECT_EQ(*two, before) << "a refused list changes nothing";
  // The number of flags must match even at zero: no tracks take an empty list and refuse a list of
  // one.
  MarkerSet empty;
  EXPECT_TRUE(empty.set_track_mute_flags({}));
  EXPECT_FALSE(empty.set_track_mute_flags(one));
}

// Keeps the given order and does not sort, so that tests can also build lists that are out of
// order.
std::vector<Marker> marks(std::initializer_list<At> list) {
  std::vector<Marker> out;
  for (const auto& a : list) out.push_back(marker_at(a.position, a.kind));
  return out;
}

TEST(Markers, TrackWindows) {
  using W = std::vector<TrackWindow>;
  auto r = markers_to_tracks(marks({{Kind::ProgramStart, 0}, {Kind::TrackStart, 10}, {Kind::Index, 50},
                                    {Kind::TrackStart, 100}, {Kind::TrackStop, 200}, {Kind::TrackStart, 250},
                                    {Kind::TrackStop, 400}}),
                             400);
  ASSERT_TRUE(r) << r.error().debug();
  // A window is start, length and the gap since the previous end. The first track ends at the next
  // start (100 - 10 = 90), the second at its TrackStop, and the third begins 50 frames after that
  // stop. For the first, the gap counts from frame 0. The index changes nothing.
  EXPECT_EQ(*r, (W{{10, 90, 10}, {100, 100, 0}, {250, 150, 50}}));
}

TEST(Markers, TrackWindowRefusals) {
  struct Case {
    std::vector<Marker> markers;
    std::uint32_t total;
    std::string want;
  };
  std::vector<Marker> many;
  // Each track is 75 frames long, just enough to pass the length check that refuses 74, so only
  // the count is wrong.
  for (std::uint32_t i = 0; i < 256; ++i) many.push_back(marker_at(i * 75, Kind::TrackStart));
  many.push_back(marker_at(256 * 75, Kind::TrackStop));
  // Track numbers in the errors count from 0, and the index of MarkersOutOfOrder is the place in
  // the list of the marker that steps back. An Index does not end a track, so a list that closes
  // with one leaves the last track unended. A marker at the total itself is accepted elsewhere;
  // 201 of 200 is not.
  const Case cases[] = {
      {marks({{Kind::ProgramStart, 0}, {Kind::Index, 5}}), 100, "NoTrackStart"},
      {{}, 0, "NoTrackStart"},
      {many, 256 * 75, "TooManyTracks { tracks: 256 }"},
      {marks({{Kind::ProgramStart, 0}, {Kind::TrackStart, 0}, {Kind::TrackStop, 74}}), 100,
       "TrackTooShort { frames: 74, track: 0 }"},
      {marks({{Kind::TrackStart, 0}, {Kind::TrackStart, 100}, {Kind::TrackStop, 170}}), 200,
       "TrackTooShort { frames: 70, track: 1 }"},
      {marks({{Kind::TrackStart, 100}, {Kind::TrackStop, 50}}), 200, "MarkersOutOfOrder { index: 1 }"},
      {marks({{Kind::TrackStart, 0}, {Kind::TrackStop, 201}}), 200, "MarkerPastEnd { position: 201, total_frames: 200 }"},
      {marks({{Kind::TrackStart, 0}, {Kind::Index, 100}}), 200, "TrackUnended { track: 0 }"},
      {marks({{Kind::TrackStart, 0}, {Kind::TrackStart, 100}, {Kind::Index, 180}}), 200, "TrackUnended { track: 1 }"},
      {marks({{Kind::TrackStop, 0}, {Kind::TrackStart, 0}, {Kind::TrackStop, 100}}), 200,
       "Desynced(\"TrackStop precedes the first TrackStart\")"},
  };
  for (const auto& c : cases) {
    auto r = markers_to_tracks(c.markers, c.total);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().debug(), c.want);
  }
  // With the list in order, no later TrackStart can lie before the end found
  // for the track before it, nor an ending marker before its start: these
  // two have only their text forms.
  EXPECT_EQ(TrackWindowError(TrackWindowError::Desynced{desync::kStartBeforeEnd}).debug(),
            "Desynced(\"TrackStart precedes previous track end\")");
  EXPECT_EQ(TrackWindowError(TrackWindowError::StopBeforeStart{}).debug(), "StopBeforeStart");
}

TEST(Markers, IndexPointsPerWindow) {
  // The first two windows touch at 100, and a gap from 200 to 250 comes before the third. The
  // cases depend on this difference.
  const std::vector<TrackWindow> windows = {{0, 100, 0}, {100, 100, 0}, {250, 100, 50}};
  struct Case {
    std::string name;
    std::uint32_t position;
    // Positions relative to the start of the window: 349 in the window from 250 is stored as 99.
    std::vector<std::vector<std::uint32_t>> per_track;
    std::uint64_t orphans;
  };
  // Only marks strictly inside a window are kept. One on a window's start is dropped without being
  // counted, since the start already marks that frame; this also covers 100, where one track ends
  // and the next begins. An end with a gap after it, such as 200, belongs to no window and counts
  // as an orphan.
  const Case cases[] = {
      {"inside the first", 40, {{40}, {}, {}}, 0},
      {"at a window's start: dropped", 0, {{}, {}, {}}, 0},
      {"at an end that is the next start: dropped", 100, {{}, {}, {}}, 0},
      {"at an end followed by a gap: orphan", 200, {{}, {}, {}}, 1},
      {"in the gap: orphan", 220, {{}, {}, {}}, 1},
      {"after the last: orphan", 350, {{}, {}, {}}, 1},
      {"inside the third", 349, {{}, {}, {99}}, 0},
  };
  for (const auto& c : cases) {
    const auto r = index_marks_per_track(marks({{Kind::Index, c.position}}), windows);
    EXPECT_EQ(r.per_track, c.per_track) << c.name;
    EXPECT_EQ(r.orphans, c.orphans) << c.name;
  }
  // Sorted, repeats removed; non-index markers ignored.
  const auto r = index_marks_per_track(
      marks({{Kind::Index, 60}, {Kind::TrackStart, 30}, {Kind::Index, 20}, {Kind::Index, 60}}), windows);
  EXPECT_EQ(r.per_track, (std::vector<std::vector<std::uint32_t>>{{20, 60}, {}, {}}));
  // Without windows no mark has a place, so both are counted and none is lost silently.
  EXPECT_EQ(index_marks_per_track(marks({{Kind::Index, 5}, {Kind::Index, 6}}), {}).orphans, 2U);
  // A window whose end would pass 32 bits is passed over.
  const std::vector<TrackWindow> huge = {{0xFFFFFF00U, 0x200, 0}};
  // The end would be 0xFFFFFF00 + 0x200, which wraps to 0x100 in 32 bits. The mark lies 0x10 after
  // the start, yet it counts as an orphan because the window is not used.
  EXPECT_EQ(index_marks_per_track(marks({{Kind::Index, 0xFFFFFF10U}}), huge).orphans, 1U);
}

}  // namespace
