#include "sacd_core/audio/damage.hpp"

#include <gtest/gtest.h>

#include "area_fixture.hpp"

using namespace audio_test;
namespace area = sacd_core::audio::area;
namespace what = area::what;
using area::DamagePlace;

namespace sacd_core::audio::area {
inline void PrintTo(const DamagePlace& p, std::ostream* os) {
  const char* names[] = {"Zero", "BadHeader", "Jump", "Back", "Truncated", "Unreadable"};
  *os << names[p.what.index()] << " lsn " << p.lsn << " frame " << p.frame;
  if (p.end_lsn) *os << " end_lsn " << *p.end_lsn;
  if (p.end_frame) *os << " end_frame " << *p.end_frame;
}
}  // namespace sacd_core::audio::area

namespace {

std::vector<DamagePlace> scan(Area& a, std::optional<std::uint64_t> image_len = std::nullopt) {
  bool cancelled = false;
  return area::scan_area_damage(a.span(), image_len.value_or(a.image.size()), a.read(), {}, cancelled);
}

kit::AudioSpec numbered_spec(const std::vector<std::uint32_t>& numbers, std::size_t size = 1500) {
  kit::AudioSpec s;
  s.frames = frames_n(numbers.size(), size);
  s.time_codes = numbered(numbers);
  return s;
}

}  // namespace

TEST(DamageScan, CleanAreaHasNoPlaces) {
  Area a(numbered_spec({0, 1, 2, 3}));
  EXPECT_TRUE(scan(a).empty());
}

TEST(DamageScan, TimeCodeBreaks) {
  {
    Area a(numbered_spec({0, 1, 2, 5, 6}));
    const std::uint32_t at = a.lsn_of(3);
    EXPECT_EQ(scan(a), (std::vector<DamagePlace>{{at, 5, what::Jump{}, at, 3}}));
  }
  {
    Area a(numbered_spec({0, 1, 2, 1, 2, 3}));
    const std::uint32_t at = a.lsn_of(3);
    EXPECT_EQ(scan(a), (std::vector<DamagePlace>{{at, 1, what::Back{2}, at, 1}}));
  }
  {
    Area a(numbered_spec({75, 76}));
    EXPECT_EQ(scan(a), (std::vector<DamagePlace>{{kLead, 75, what::Jump{}, kLead, 0}}));
  }
}

TEST(DamageScan, ZeroSectorsAndDamagedHeaders) {
  kit::AudioSpec spec = numbered_spec({0, 1, 2, 3, 4, 5, 6, 7});
  spec.zero_sectors = {{5, 10}};
  Area probe(spec);
  const std::uint32_t resume = probe.lsn_of(5);
  const std::uint32_t first_zero = resume - 10;
  // The loss starts with frame 4, cut by the first zero sector; the jump from
  // 4 to 5 is already told by the span.
  EXPECT_EQ(scan(probe), (std::vector<DamagePlace>{{resume, 5, what::Zero{10}, first_zero, 4}}));

  spec.defects.push_back({kit::AudioDefect::Kind::ReservedBit, first_zero - kLead + 3});
  Area bad(spec);
  EXPECT_EQ(scan(bad), (std::vector<DamagePlace>{{resume, 5, what::BadHeader{10}, first_zero, 4}}));
}

// Several losses in one area: each counts the sectors of its own run, none
// of its neighbours'.
TEST(DamageScan, EachLossCountsOnlyItsOwnSectors) {
  kit::AudioSpec spec = numbered_spec({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  spec.zero_sectors = {{4, 3}, {9, 5}, {15, 2}};
  Area a(spec);
  std::vector<DamagePlace> want;
  for (const auto& [frame, count] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{4, 3}, {9, 5}, {15, 2}}) {
    const std::uint32_t resume = a.lsn_of(frame);
    want.push_back({resume, frame, what::Zero{count}, resume - count, frame - 1});
  }
  EXPECT_EQ(scan(a), want);
}

TEST(DamageScan, AJumpPastALossIsToldFromTheLossStart) {
  // Frames 0..5, then a damaged sector inside frame 5, then numbers resume at 9.
  kit::AudioSpec spec = numbered_spec({0, 1, 2, 3, 4, 5, 9, 10}, 5000);
  Area probe(spec);
  const std::uint32_t bad = probe.laid.frames[5].sector + 1;
  spec.defects.push_back({kit::AudioDefect::Kind::DataType5, bad});
  Area a(spec);
  const std::uint32_t resume = a.lsn_of(6);
  // The span says frames 5.. were lost up to 9; the sink's jump (expected 5)
  // is at the span's start, so it adds nothing.
  EXPECT_EQ(scan(a), (std::vector<DamagePlace>{{resume, 9, what::BadHeader{1}, kLead + bad, 5}}));
}

TEST(DamageScan, ReadFailureIsUnreadableAtTheFailingChunk) {
  kit::AudioSpec spec;
  spec.frames = frames_n(3000, 1500);
  Area a(spec);
  ASSERT_GT(a.laid.sectors, 2048U);
  a.fail_at = a.start() + 2048ULL * 2048;
  const auto places = scan(a);
  ASSERT_EQ(places.size(), 1U);
  EXPECT_EQ(places[0].what, area::DamageWhat{what::Unreadable{}});
  EXPECT_EQ(places[0].lsn, kLead + 2048);
  EXPECT_FALSE(places[0].end_lsn);
}

TEST(DamageScan, CutImageEndsWithTruncated) {
  kit::AudioSpec spec = numbered_spec({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  Area a(spec);
  const std::uint64_t cut = a.start() + 4 * 2048 + 1000;  // four whole sectors and a part
  const auto places = scan(a, cut);
  ASSERT_FALSE(places.empty());
  EXPECT_EQ(places.back().what, area::DamageWhat{what::Truncated{}});
  EXPECT_EQ(places.back().lsn, kLead + 4);
  for (const auto& [offset, len] : a.requests) EXPECT_LE(offset + len, cut);
}

TEST(DamageScan, CancelledBeforeTheFirstChunkReadsNothing) {
  kit::AudioSpec spec = numbered_spec({0, 1, 2});
  Area a(spec);
  bool cancelled = true;
  area::scan_area_damage(a.span(), a.image.size(), a.read(), {}, cancelled);
  EXPECT_TRUE(a.requests.empty());
}

TEST(DamageScan, FalseProgressStopsBeforeTheNextChunk) {
  kit::AudioSpec spec;
  spec.frames = frames_n(3000, 1500);
  Area a(spec);
  bool cancelled = false;
  std::vector<std::uint64_t> seen;
  area::scan_area_damage(a.span(), a.image.size(), a.read(), [&](std::uint64_t b) {
    seen.push_back(b);
    return false;
  }, cancelled);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{2048ULL * 2048}));
  EXPECT_EQ(a.requests.size(), 1U);
}

TEST(DamageScan, PlacesAreSortedByLsnThenFrame) {
  // A step back early, a zero run later, a jump last: spans are gathered
  // before steps, so the sort has work to do.
  kit::AudioSpec spec = numbered_spec({0, 1, 2, 1, 2, 3, 4, 5, 6, 20, 21});
  spec.zero_sectors = {{7, 2}};
  Area a(spec);
  const auto places = scan(a);
  ASSERT_EQ(places.size(), 3U);
  EXPECT_EQ(places[0].what, area::DamageWhat{what::Back{2}});
  EXPECT_EQ(places[1].what, area::DamageWhat{what::Zero{2}});
  EXPECT_EQ(places[2].what, area::DamageWhat{what::Jump{}});
  EXPECT_EQ(places[2].frame, 7U);
  EXPECT_EQ(places[2].end_frame, 20U);
}

TEST(DamageScan, EqualPlacesKeepTheirOrder) {
  // Frames 5 and 3 start in the same sector: the jump to 5 (missing from 3)
  // and the step back to 3 share (lsn, frame) and stay in the order met.
  Area a(numbered_spec({0, 1, 2, 5, 3}, 100));
  EXPECT_EQ(scan(a), (std::vector<DamagePlace>{{kLead, 5, what::Jump{}, kLead, 3},
                                               {kLead, 3, what::Back{5}, kLead, 3}}));
}
