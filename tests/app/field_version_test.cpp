/*
 * Checks the strict version parser, the table of versioned fields, the ordering of versions and a
 * lenient reading. The strict parser takes two numbers around one dot and returns no value
 * otherwise. The lenient check just answers whether a text reaches 1.30, and it also accepts texts
 * that the strict parser refuses.
 */
#include "orvisk/sacd/trevane/field_version.hpp"

#include <gtest/gtest.h>

namespace fv = orvisk::sacd::trevane::field_version;

TEST(FieldVersion, ParseAcceptsTwoNumbers) {
  EXPECT_EQ(fv::parse("1.30"), (fv::Version{1, 30}));
  EXPECT_EQ(fv::parse("2.00"), (fv::Version{2, 0}));
  EXPECT_EQ(fv::parse(" 1 . 30 "), (fv::Version{1, 30}));
  EXPECT_EQ(fv::parse("+1.+5"), (fv::Version{1, 5}));
  // Unicode white space (no-break space, ideographic space) is trimmed too.
  EXPECT_EQ(fv::parse("\u00A01.\u300030"), (fv::Version{1, 30}));
  // This is the largest value 32 unsigned bits hold; 4294967296 in the next test is one more and
  // must be refused, not wrapped to 0.
  EXPECT_EQ(fv::parse("4294967295.0"), (fv::Version{4294967295u, 0}));
}

TEST(FieldVersion, ParseRefusesEverythingElse) {
  for (const char* text : {"1.30.0", "1.30.", "1.", ".5", "1", "1.-2", "a.1", "4294967296.0", "", ".", "+.1",
                           "1.+", "1 0.5", "-1.5"}) {
    EXPECT_EQ(fv::parse(text), std::nullopt) << text;
  }
}

TEST(FieldVersion, SinceNamesTheVersionedFields) {
  EXPECT_EQ(fv::since("report.tt.copyright"), (fv::Version{1, 30}));
  EXPECT_EQ(fv::since("report.tt.copyright_ph"), (fv::Version{1, 30}));
  EXPECT_EQ(fv::since("describe.web_link"), (fv::Version{1, 30}));
  EXPECT_EQ(fv::since("extracted.weblink"), (fv::Version{1, 30}));
  EXPECT_EQ(fv::since("describe.extra_areas"), (fv::Version{2, 0}));
  EXPECT_EQ(fv::since("report.tt.title"), std::nullopt);
  EXPECT_EQ(fv::since(""), std::nullopt);
  // Field names match by exact case, so a capital letter makes this an unversioned field.
  EXPECT_EQ(fv::since("report.tt.Copyright"), std::nullopt);
}

TEST(FieldVersion, VersionsOrderByMajorThenMinor) {
  EXPECT_LT((fv::Version{1, 99}), (fv::Version{2, 0}));
  EXPECT_GE((fv::Version{1, 30}), (fv::Version{1, 30}));
  EXPECT_LT((fv::Version{1, 29}), (fv::Version{1, 30}));
}

TEST(FieldVersion, LenientLaterReading) {
  // "1.30.5" and "3" fail the strict parser yet count as later, while a bare "1" stays below 1.30.
  const std::pair<const char*, bool> cases[] = {
      {"1.29", false}, {"1.30", true}, {"2.00", true}, {"1.30.5", true}, {"x.50", false},
      {"3", true},     {"1", false},   {" 1 .31", true}, {"1.x", false}, {"0.99", false}};
  for (const auto& [text, later] : cases) EXPECT_EQ(fv::at_least_1_30_lenient(text), later) << text;
}
