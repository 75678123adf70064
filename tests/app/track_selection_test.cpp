/*
 * Parses typed track lists such as "1 , 3 - 5" and compares either the track numbers or the exact
 * error message. Numbers are typed as they count on the disc and come back relative to the offset,
 * so the same text can be right for one offset and refused for another.
 */
#include "orvisk/sacd/trevane/extract/track_selection.hpp"

#include <gtest/gtest.h>

#include "orvisk/i18n.hpp"

using orvisk::i18n::t_args;
using orvisk::sacd::trevane::extract::parse_track_selection;

TEST(TrackSelection, Selections) {
  struct Case {
    std::string text;
    std::uint32_t offset, count;
    std::vector<std::uint32_t> want;
  };
  const Case cases[] = {
      {"1 , 3 - 5", 0, 6, {1, 3, 4, 5}},
      {"5,1-3,2", 0, 6, {1, 2, 3, 5}},
      {"+4", 0, 6, {4}},
      {"03", 0, 6, {3}},
      {"3,6", 2, 4, {1, 4}},
      {"\u00a02\u3000", 0, 2, {2}},
  };
  for (const auto& c : cases) {
    auto got = parse_track_selection(c.text, c.offset, c.count);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(TrackSelection, Refusals) {
  using A = orvisk::i18n::Args;
  struct Case {
    std::string text;
    std::uint32_t offset, count;
    std::string key;
    A args;
  };
  // An empty item reports the whole text untrimmed, while a bad number or range reports just its
  // own trimmed part. A range splits at its first hyphen, so "3-5-7" leaves "5-7" as the bad
  // number and "-5" leaves an empty one. With offset 2 the limits shown are 2 + 1 = 3 and 2 + 4 =
  // 6, and the first end outside them is named: 9 for "4-9", 1 for "1-9".
  const Case cases[] = {
      {"", 0, 4, "extract.empty_track_selection_item", {{"spec", ""}}},
      {"   ", 0, 4, "extract.empty_track_selection_item", {{"spec", "   "}}},
      {"1,,3", 0, 4, "extract.empty_track_selection_item", {{"spec", "1,,3"}}},
      {"2,", 0, 4, "extract.empty_track_selection_item", {{"spec", "2,"}}},
      {"-5", 0, 9, "extract.incorrect_track_number", {{"n", ""}}},
      {"5-", 0, 9, "extract.incorrect_track_number", {{"n", ""}}},
      {"+", 0, 9, "extract.incorrect_track_number", {{"n", "+"}}},
      {"3-5-7", 0, 9, "extract.incorrect_track_number", {{"n", "5-7"}}},
      {"x", 0, 9, "extract.incorrect_track_number", {{"n", "x"}}},
      {"123456789012345678901", 0, 9, "extract.incorrect_track_number", {{"n", "123456789012345678901"}}},
      {"0-3", 0, 9, "extract.incorrect_track_range", {{"range", "0-3"}}},
      {" 5 - 3 ", 0, 9, "extract.incorrect_track_range", {{"range", "5 - 3"}}},
      {"0", 0, 9, "extract.track_out_of_range", {{"n", "0"}, {"count", "9"}}},
      {"7", 0, 4, "extract.track_out_of_range", {{"n", "7"}, {"count", "4"}}},
      {"1", 2, 4, "extract.track_out_of_disc_range", {{"n", "1"}, {"first", "3"}, {"last", "6"}}},
      {"4-9", 2, 4, "extract.track_out_of_disc_range", {{"n", "9"}, {"first", "3"}, {"last", "6"}}},
      {"1-9", 2, 4, "extract.track_out_of_disc_range", {{"n", "1"}, {"first", "3"}, {"last", "6"}}},
  };
  for (const auto& c : cases) {
    auto got = parse_track_selection(c.text, c.offset, c.count);
    ASSERT_FALSE(got.has_value()) << c.text;
    // Compares the finished message, so the key and every argument must match.
    EXPECT_EQ(got.error(), t_args(c.key, c.args)) << c.text;
  }
}
