/*
 * Lays out lists of typed rows and compares the text, the kind of each output line and the column
 * where values start. The column is the widest counted label, indent included, plus 3, so changing
 * one label can move the values of other rows. The function that writes a single line and the JSON
 * form of a finished report are tried on their own.
 */
#include <gtest/gtest.h>

#include "orvisk/sacd/trevane/describe_render.hpp"

namespace dr = orvisk::sacd::trevane::describe_render;
using dr::LineKind;

TEST(ReportLayout, NoRowsGiveColumnThree) {
  const dr::Report r = dr::lay_out({});
  EXPECT_EQ(r.text, "");
  EXPECT_TRUE(r.kinds.empty());
  EXPECT_EQ(r.column, 3u);
}

// The heading is 6 wide with its indent and would push the column to 9 if it counted. The
// continuation still uses the column: three spaces stand before its text.
TEST(ReportLayout, UncountedRowsOnly) {
  const std::vector<dr::Row> rows = {dr::Blank{}, dr::Text{"title"}, dr::Heading{2, "HEAD"}, dr::Continuation{"more"},
                                     dr::FoldHeading{1, "fold"}};
  const dr::Report r = dr::lay_out(rows);
  EXPECT_EQ(r.column, 3u);
  EXPECT_EQ(r.text, "\ntitle\n  HEAD\n   more\n fold\n");
  EXPECT_EQ(r.kinds,
            (std::vector<LineKind>{LineKind::Plain, LineKind::Plain, LineKind::Header, LineKind::Value, LineKind::Fold}));
}

TEST(ReportLayout, ColumnCountsUnicodeScalarValues) {
  // "Length" at indent 2 is 8 wide; five Cyrillic letters (10 bytes) at indent 4
  // are 9 wide, so the values start at column 12.
  const std::vector<dr::Row> rows = {dr::LabelValue{2, "1", "Length"}, dr::LabelValue{4, "2", "Длина"},
                                     dr::LocaleValue{4, "日本", "3"}, dr::LabelOnly{2, "Only"},
                                     dr::Continuation{"4"}};
  const dr::Report r = dr::lay_out(rows);
  EXPECT_EQ(r.column, 12u);
  EXPECT_EQ(r.text,
            "  Length    1\n"
            "    Длина   2\n"
            "    日本      3\n"
            "  Only\n"
            "            4\n");
  EXPECT_EQ(r.kinds, (std::vector<LineKind>{LineKind::Value, LineKind::Value, LineKind::Locale, LineKind::Value,
                                            LineKind::Value}));
}

TEST(ReportLayout, AbsentAndEmptyValuesDiffer) {
  // A missing value is shown as a dash and makes its line Empty. An empty string shows nothing,
  // but its label is still padded to column 9 and the line stays a Value.
  const std::vector<dr::Row> rows = {dr::LabelValue{0, std::nullopt, "Absent"}, dr::LabelValue{0, "", "Empty"}};
  const dr::Report r = dr::lay_out(rows);
  EXPECT_EQ(r.column, 9u);
  EXPECT_EQ(r.text, "Absent   -\nEmpty    \n");
  EXPECT_EQ(r.kinds, (std::vector<LineKind>{LineKind::Empty, LineKind::Value}));
}

TEST(ReportLayout, LabelLongerThanColumnKeepsOneSpace) {
  std::string out;
  // The label ends at 2 + 5 = 7, past column 5, so a single space parts it from the value. In the
  // second call "ab" gets 8 spaces to reach column 10.
  dr::write_at_column(out, 5, 2, "Label", "v");
  EXPECT_EQ(out, "  Label v\n");
  out.clear();
  dr::write_at_column(out, 10, 0, "ab", "v");
  EXPECT_EQ(out, "ab        v\n");
}

// A value read from a disc may hold a line feed: it stays on its line, shown
// as the other controls are; a label's line feed still starts a line of the
// row's kind.
TEST(ReportLayout, LineFeedInsideAValueStaysOnItsLine) {
  // Widths are taken from the shown form: "e[LF]n" is 6 wide, which gives column 9.
  const std::vector<dr::Row> rows = {dr::LabelValue{0, "one\ntwo", "L"}, dr::Heading{0, "H\nI"},
                                     dr::LocaleValue{0, "e\nn", "a\nb\nc"}, dr::Continuation{"x\ny"}};
  const dr::Report r = dr::lay_out(rows);
  EXPECT_EQ(r.text,
            "L        one[LF]two\n"
            "H\nI\n"
            "e[LF]n   a[LF]b[LF]c\n"
            "         x[LF]y\n");
  const auto lines = static_cast<std::size_t>(std::count(r.text.begin(), r.text.end(), '\n'));
  // Kinds go by output lines, not by rows: the heading's line feed turns four rows into five
  // lines.
  ASSERT_EQ(r.kinds.size(), lines);
  EXPECT_EQ(r.kinds, (std::vector<LineKind>{LineKind::Value, LineKind::Header, LineKind::Header, LineKind::Locale,
                                            LineKind::Value}));
}

TEST(ReportLayout, JsonFormHasTextKindsAndColumnInOrder) {
  const dr::Report r = dr::lay_out({dr::Heading{0, "H"}, dr::LabelValue{2, std::nullopt, "A\"b"}});
  // The keys are not in alphabetical order, so an object that sorts them fails here.
  EXPECT_EQ(dr::report_json(r).dump(), R"({"text":"H\n  A\"b   -\n","kinds":["Header","Empty"],"column":8})");
}
