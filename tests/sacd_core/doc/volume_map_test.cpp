// The disc head's volume layout by version.
#include <gtest/gtest.h>

#include "sacd_core/doc/volume_map.hpp"

namespace {

using namespace sacd_core::volume_map;

// Each span has to start where the one before it ended, from sector 0 up to 544, so a gap or an
// overlap fails at the span that causes it.
void expect_covers_the_head(const std::vector<VolumeSpan>& spans) {
  std::uint64_t next = 0;
  for (const auto& s : spans) {
    EXPECT_EQ(s.first_lsn, next) << s.name;
    next = s.first_lsn + s.sector_count;
  }
  EXPECT_EQ(next, 544u);
}

TEST(HeadSpans, VersionTwoOrLater) {
  const auto spans = head_spans(true);
  ASSERT_EQ(spans.size(), 6u);
  expect_covers_the_head(spans);
  // The starts follow from the lengths: 400 + 48 = 448, 448 + 62 = 510, 510 + 30 = 540, 540 + 1 =
  // 541, and 541 + 3 = 544.
  EXPECT_EQ(spans[1], (VolumeSpan{"DTCP Area", "§2.2.2", 400, 48, Presence::ForeignStandard}));
  EXPECT_EQ(spans[2], (VolumeSpan{"EKB1 Area", "§2.2.3", 448, 62, Presence::Mandatory}));
  EXPECT_EQ(spans[3].first_lsn, 510u);
  EXPECT_EQ(spans[4], (VolumeSpan{"Rev TOC Area", "§2.2.5", 540, 1, Presence::Mandatory}));
  EXPECT_EQ(spans[5], (VolumeSpan{"gap before the first Audio Area", "§2.2", 541, 3, Presence::Mandatory}));
}

TEST(HeadSpans, VersionOneThirtyOrLower) {
  const auto spans = head_spans(false);
  ASSERT_EQ(spans.size(), 4u);
  expect_covers_the_head(spans);
  EXPECT_EQ(spans[0], (VolumeSpan{"File System Area", "§2.2.1", 0, 400, Presence::ForeignStandard}));
  // Without a DTCP Area this span runs from 400 up to the Master TOC at 510, which gives 110
  // sectors, the 48 and 62 of the later layout together.
  EXPECT_EQ(spans[1].sector_count, 110u);
  EXPECT_EQ(spans[2], (VolumeSpan{"Master TOC Area", "§2.2.4", 510, 30, Presence::Mandatory}));
  // There is no Rev TOC Area here, so the gap starts one sector earlier and is 4 sectors long.
  EXPECT_EQ(spans[3], (VolumeSpan{"gap before the first Audio Area", "§2.2", 540, 4, Presence::Mandatory}));
}

TEST(HeadSpans, PresenceTexts) {
  EXPECT_EQ(presence_text(Presence::Mandatory), "Mandatory");
  EXPECT_EQ(presence_text(Presence::Optional), "Optional");
  EXPECT_EQ(presence_text(Presence::Conditional), "Conditional");
  EXPECT_EQ(presence_text(Presence::ForeignStandard), "ForeignStandard");
}

}  // namespace
