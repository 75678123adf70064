/*
 * Checks two outputs of the area encoder: the text of its errors, and the interval list that
 * frame_intervals builds from frame start sectors. The first test formats one value of each error
 * alternative; the refusal test for intervals compares through that same debug text, so a change
 * of wording breaks both. An interval holds its start, nine tenths, an early margin and two flags,
 * and the helpers all and counting keep the tables short.
 */
#include "sacd_core/audio/area_encode.hpp"

#include <gtest/gtest.h>

#include <set>

using sacd_core::audio::area_encode::AreaEncodeError;
using sacd_core::audio::error::AudioError;
using A = AreaEncodeError;

TEST(AreaEncodeError, StructuralTextOfEveryKind) {
  const std::pair<AreaEncodeError, std::string> rows[] = {
      {A::EmptyArea{}, "EmptyArea"},
      {A::EmptyTrack{3}, "EmptyTrack { track_index: 3 }"},
      {A::BadFrameShape{9408, 9000}, "BadFrameShape { expected_bytes: 9408, got_bytes: 9000 }"},
      {A::UnsupportedFrameFormat{1}, "UnsupportedFrameFormat(1)"},
      {A::TooFewFrames{10, 9}, "TooFewFrames { expected: 10, got: 9 }"},
      {A::SelfCheckMismatch{"frame \"7\""}, "SelfCheckMismatch { detail: \"frame \\\"7\\\"\" }"},
      {A::Overflow{"sector count"}, "Overflow { what: \"sector count\" }"},
      {A::Io{sacd_core::diag::IoErrorKind::PermissionDenied}, "Io(PermissionDenied)"},
      {A::EmptyDstBlob{4}, "EmptyDstBlob { frame_index: 4 }"},
      {A::DstBlobTooLarge{4, 30000, 28000}, "DstBlobTooLarge { frame_index: 4, len: 30000, max: 28000 }"},
      {A::DstFrameExceedsNSectors{5, 17, 16}, "DstFrameExceedsNSectors { frame_index: 5, n_sectors: 17, max: 16 }"},
      {A::UnsupportedChannelCount{3}, "UnsupportedChannelCount(3)"},
      {A::DstFrameCountMismatch{8, 7}, "DstFrameCountMismatch { expected: 8, got: 7 }"},
      {A::ZeroMainStepSize{}, "ZeroMainStepSize"},
      {A::IllegalMainStepSize{61}, "IllegalMainStepSize { got: 61 }"},
      {A::Sector{AudioError::BadDataType{5}}, "Sector(BadDataType { value: 5 })"},
      {A::AccessListTooManyEntries{7000, 60, 6550}, "AccessListTooManyEntries { n_entries: 7000, step: 60, max: 6550 }"},
      {A::DstMaxByteRateExceeded{900000, 705600}, "DstMaxByteRateExceeded { rate: 900000, max: 705600 }"},
  };
  // Collects the variant index of each row. Should an alternative be added without a row, or a row
  // repeat a kind in place of another, the set ends up smaller than the variant and the final
  // check fails.
  std::set<std::size_t> kinds;
  for (const auto& [e, text] : rows) {
    kinds.insert(e.value().index());
    EXPECT_EQ(e.debug(), text);
    EXPECT_EQ(text.substr(0, e.name().size()), e.name());
  }
  EXPECT_EQ(kinds.size(), std::variant_size_v<AreaEncodeError::Value>);
}

namespace {

using sacd_core::audio::area_encode::FrameInterval;
using sacd_core::audio::area_encode::frame_intervals;

// Nine equal tenths, as expected where an interval has no tenths of its own: they repeat its start
// and the first flag is false.
std::array<std::uint32_t, 9> all(std::uint32_t v) {
  std::array<std::uint32_t, 9> a{};
  a.fill(v);
  return a;
}

std::vector<std::uint32_t> counting(std::uint32_t from, std::uint32_t n) {
  std::vector<std::uint32_t> v(n);
  for (std::uint32_t i = 0; i < n; ++i) v[i] = from + i;
  return v;
}

}  // namespace

// Starts are cut into groups of step frames, the last taking the rest: 25 starts at step 10 give
// intervals at frames 0, 10 and 20. The second flag marks the final interval, which gets no tenths
// even when it is whole.
TEST(FrameIntervals, StartsTenthsAndMargins) {
  struct Row {
    const char* name;
    std::vector<std::uint32_t> starts;
    std::uint8_t step;
    std::uint32_t sectors;
    std::vector<FrameInterval> want;
  };
  // Frames 4 and 5 lie 1 and 3 sectors before the line from 0 to 20.
  std::vector<std::uint32_t> early = {0, 2, 4, 6, 7, 7, 12, 14, 16, 18, 20};
  // Frame 9 belongs at 9 * 100000 / 10 = 90000 but starts at 0, far more than the 32767 at which
  // the margin stops.
  std::vector<std::uint32_t> piled(10, 0);
  piled.push_back(100000);
  const std::vector<Row> rows = {
      // On the line in full intervals; the last runs to sector 29: frame i
      // of it belongs at 20 + i * 9 / 5, so frame 24 lies 3 before.
      {"one frame a sector",
       counting(0, 25),
       10,
       30,
       {{0, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, true, false},
        {10, {11, 12, 13, 14, 15, 16, 17, 18, 19}, 0, true, false},
        {20, all(20), 3, false, true}}},
      {"three sectors early", early, 10, 26, {{0, {2, 4, 6, 7, 7, 12, 14, 16, 18}, 3, true, false}, {20, all(20), 0, false, true}}},
      {"the margin is capped", piled, 10, 100001, {{0, all(0), 32767, true, false}, {100000, all(100000), 0, false, true}}},
      {"step 15 has no tenths", counting(0, 16), 15, 16, {{0, all(0), 0, false, false}, {15, all(15), 0, false, true}}},
      {"step 20 takes every second frame",
       counting(100, 21),
       20,
       200,
       {{100, {102, 104, 106, 108, 110, 112, 114, 116, 118}, 0, true, false}, {120, all(120), 0, false, true}}},
      {"a whole last interval", counting(0, 20), 10, 20, {{0, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, true, false}, {10, all(10), 0, false, true}}},
      {"no frames", {}, 10, 4, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = frame_intervals(row.starts, row.step, row.sectors);
    ASSERT_TRUE(got.has_value()) << got.error().debug();
    EXPECT_EQ(*got, row.want);
  }
}

TEST(FrameIntervals, Refusals) {
  struct Row {
    std::vector<std::uint32_t> starts;
    std::uint8_t step;
    std::uint32_t sectors;
    std::string want;
  };
  // At step 10, 65501 starts are one frame over 6550 full intervals. In the third row the second
  // interval starts at frame 5, sector 5, before the first one's sector 9; in the last, the area
  // ends at sector 3 while its interval starts at 4.
  const std::vector<Row> rows = {
      {counting(0, 30), 0, 30, "ZeroMainStepSize"},
      {counting(0, 65501), 10, 65501, "AccessListTooManyEntries { n_entries: 6551, step: 10, max: 6550 }"},
      {{9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 5, 12, "Overflow { what: \"Access_List interval span underflow\" }"},
      {{4, 5, 6}, 10, 4, "Overflow { what: \"Access_List last-interval span underflow\" }"},
  };
  for (const Row& row : rows) {
    auto got = frame_intervals(row.starts, row.step, row.sectors);
    ASSERT_FALSE(got.has_value()) << row.want;
    EXPECT_EQ(got.error().debug(), row.want);
  }
  // 6550 intervals are the most a list holds.
  auto most = frame_intervals(counting(0, 65500), 10, 65500);
  ASSERT_TRUE(most.has_value());
  EXPECT_EQ(most->size(), 6550u);
}
