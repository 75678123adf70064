/*
 * Checks the frame number at which work on a chosen set of tracks can stop, as subset_stop_bound
 * derives it from the lists of starts and durations. Both tests take their times from the same
 * small fixture: one expects a number, the other walks through the cases that must give nullopt.
 */
#include "orvisk/sacd/trevane/extract/subset_bound.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ex = orvisk::sacd::trevane::extract;
using sacd_core::timecode::TimeCode;

namespace {

// Nine tracks; track 5 starts at 00:02:00 and lasts 00:01:10.
struct Lists {
  std::vector<TimeCode> starts, durations;
  Lists() {
    for (std::uint8_t i = 0; i < 9; ++i) {
      starts.push_back(TimeCode{0, static_cast<std::uint8_t>(i * 30 % 60), 0});
      durations.push_back(TimeCode{0, 20, 0});
    }
    starts[4] = TimeCode{0, 2, 0};
    durations[4] = TimeCode{0, 1, 10};
  }
};

}  // namespace

TEST(ExtractSubsetBound, EndOfTheHighestSelectedTrack) {
  const Lists l;
  const std::vector<std::uint32_t> sel = {2, 5};
  // At 75 frames a second track 5 ends at 150 + 85 = 235. Track 2 ends later, at 50 seconds or
  // frame 3750, so the highest track number decides and not the latest end.
  EXPECT_EQ(ex::subset_stop_bound(true, false, std::span<const std::uint32_t>(sel), 9, l.starts, l.durations), 235u);
  // Keep-pause without the last track still stops early.
  EXPECT_EQ(ex::subset_stop_bound(true, true, std::span<const std::uint32_t>(sel), 9, l.starts, l.durations), 235u);
}

TEST(ExtractSubsetBound, NoBound) {
  Lists l;
  const std::vector<std::uint32_t> with_last = {2, 9};
  const std::vector<std::uint32_t> five = {5};
  const std::vector<std::uint32_t> past = {10};
  using Sel = std::optional<std::span<const std::uint32_t>>;
  struct Case {
    const char* name;
    bool per_track, keep_pause;
    Sel sel;
  };
  // Keep-pause lifts the bound only together with track 9, the last of nine. Track 10 has no entry
  // in lists of nine.
  const Case cases[] = {
      {"no selection", true, false, std::nullopt},
      {"keep-pause with the last track", true, true, Sel(with_last)},
      {"Edited Master", false, false, Sel(five)},
      {"past the lists", true, false, Sel(past)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ex::subset_stop_bound(c.per_track, c.keep_pause, c.sel, 9, l.starts, l.durations), std::nullopt)
        << c.name;
  }
  const TimeCode sentinel{0xFF, 0xFF, 0xFF};
  l.starts[4] = sentinel;
  EXPECT_EQ(ex::subset_stop_bound(true, false, Sel(five), 9, l.starts, l.durations), std::nullopt);
  // A fresh fixture restores the start of track 5, so only its duration can cause the second
  // nullopt.
  l = Lists();
  l.durations[4] = sentinel;
  EXPECT_EQ(ex::subset_stop_bound(true, false, Sel(five), 9, l.starts, l.durations), std::nullopt);
}
