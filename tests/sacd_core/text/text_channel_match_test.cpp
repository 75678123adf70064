/*
 * Matches text channels, each a two-letter language with a character set, between a disc list and
 * an area list, or between two states of one list. An exact pair is preferred, and copies of a
 * repeated pair are told apart by their order. The language alone decides only when it leaves a
 * single choice. Entries with raw bytes and entries with names go through separate functions.
 */
#include "sacd_core/text/text_channel_match.hpp"

#include <gtest/gtest.h>

namespace m = sacd_core::text_channel_match;
using m::AreaChannelMatch;
using m::ChannelEntry;
using m::ChannelLookup;
using Entries = std::vector<ChannelEntry>;

namespace {

// The array reference accepts only literals of two characters plus the terminator, so a code of
// another length does not compile. The set stays a plain byte, which lets rows use reserved values
// such as 0xC8.
ChannelEntry e(const char (&lang)[3], std::uint8_t set) {
  return {{static_cast<std::uint8_t>(lang[0]), static_cast<std::uint8_t>(lang[1])}, set};
}

// Each candidate is an area index with its set code, so {1, 6} is the second area channel using
// set 6. tabs counts the disc tabs that compete for the candidates.
AreaChannelMatch ambiguous(std::vector<std::pair<std::uint8_t, std::uint8_t>> candidates, std::size_t tabs) {
  return {AreaChannelMatch::Kind::Ambiguous, 0, std::move(candidates), tabs};
}

}  // namespace

TEST(TextChannelMatch, AreaChannelForDiscTab) {
  const auto found = AreaChannelMatch::found;
  const AreaChannelMatch none = AreaChannelMatch::not_found();
  // Index 8 exists in both of these lists, so the refusal comes from the limit of eight entries
  // and not from the list length.
  const Entries nine(9, e("en", 2));
  struct Case {
    const char* what;
    Entries area, disc;
    std::size_t b;
    AreaChannelMatch want;
  };
  // The fallback to language needs one free area channel and one disc tab of that language. With
  // en/1 in the area and en/2 and en/3 on the disc, one candidate faces two tabs, so the result is
  // ambiguous. An area channel that the disc lists under its own pair is not free for another tab.
  const Case cases[] = {
      {"repeated pair, first copy", {e("en", 2), e("en", 2)}, {e("en", 2), e("en", 2)}, 0, found(0)},
      {"repeated pair, second copy", {e("en", 2), e("en", 2)}, {e("en", 2), e("en", 2)}, 1, found(1)},
      {"second copy without its area copy", {e("en", 2)}, {e("en", 2), e("en", 2)}, 1, none},
      {"second copy has no fallback", {e("de", 2), e("en", 2)}, {e("en", 2), e("en", 2)}, 1, none},
      {"language case ignored", {e("en", 2)}, {e("EN", 2)}, 0, found(0)},
      {"moved channel", {e("ja", 3), e("en", 2)}, {e("en", 2), e("ja", 3)}, 0, found(1)},
      {"index beyond the disc list", {e("en", 2)}, {e("en", 2)}, 1, none},
      {"index 8 is never counted", nine, nine, 8, none},
      {"only the first eight disc entries count", Entries{e("en", 2)},
       Entries{e("a1", 1), e("a2", 1), e("a3", 1), e("a4", 1), e("a5", 1), e("a6", 1), e("a7", 1), e("a8", 1), e("en", 2)},
       8, none},
      {"same language, other set, one tab", {e("en", 1)}, {e("en", 2)}, 0, found(0)},
      {"one candidate but two tabs", {e("en", 1)}, {e("en", 2), e("en", 3)}, 0, ambiguous({{0, 1}}, 2)},
      {"two candidates", {e("en", 1), e("en", 6)}, {e("en", 2)}, 0, ambiguous({{0, 1}, {1, 6}}, 1)},
      {"a candidate the disc lists is none", {e("en", 3)}, {e("en", 2), e("en", 3)}, 0, none},
      {"other language", {e("de", 2)}, {e("en", 2)}, 0, none},
      {"reserved codes compare as bytes", {e("en", 0xC8)}, {e("en", 0xC8)}, 0, found(0)},
      {"empty area", {}, {e("en", 2)}, 0, none},
  };
  for (const Case& c : cases) EXPECT_EQ(m::area_channel_for_disc_tab(c.area, c.disc, c.b), c.want) << c.what;
}

TEST(TextChannelMatch, ChannelForAndNamed) {
  // Both entries share a language, so set 3 must skip index 0 and match exactly at 1, while set 5
  // matches neither and cannot choose between them.
  const Entries jj = {e("ja", 4), e("ja", 3)};
  EXPECT_EQ(m::channel_for(jj, {'j', 'a'}, 3), (ChannelLookup{ChannelLookup::Kind::Exact, 1}));
  EXPECT_EQ(m::channel_for(jj, {'J', 'A'}, 3), (ChannelLookup{ChannelLookup::Kind::Exact, 1}));
  EXPECT_EQ(m::channel_for(jj, {'j', 'a'}, 5).kind, ChannelLookup::Kind::LanguageAmbiguous);
  EXPECT_EQ(m::channel_for(Entries{e("ja", 4)}, {'j', 'a'}, 5), (ChannelLookup{ChannelLookup::Kind::LanguageOnly, 0}));
  EXPECT_EQ(m::channel_for(jj, {'f', 'r'}, 2).kind, ChannelLookup::Kind::NoLanguage);
  // The first exact entry wins; entries past the eighth are ignored.
  Entries long_list(8, e("de", 2));
  // This entry lands at index 8, the first position that is ignored.
  long_list.push_back(e("fr", 2));
  EXPECT_EQ(m::channel_for(long_list, {'d', 'e'}, 2), (ChannelLookup{ChannelLookup::Kind::Exact, 0}));
  EXPECT_EQ(m::channel_for(long_list, {'f', 'r'}, 2).kind, ChannelLookup::Kind::NoLanguage);

  const std::vector<m::NamedChannelEntry> named = {{"ja", "KscKorean"}, {"JA", "RisShiftJis"}};
  EXPECT_EQ(m::channel_for_named(named, "ja", "RisShiftJis"), (ChannelLookup{ChannelLookup::Kind::Exact, 1}));
  // The set name must match in case although the language need not, so only the language matches
  // here, and twice.
  EXPECT_EQ(m::channel_for_named(named, "ja", "risshiftjis").kind, ChannelLookup::Kind::LanguageAmbiguous);
  // "jap" must not match "ja" by its first two letters.
  EXPECT_EQ(m::channel_for_named(named, "jap", "RisShiftJis").kind, ChannelLookup::Kind::NoLanguage);
}

// Follows one channel from the list before an edit to the list after it. A pair that is unique is
// found by value wherever it moved. If it is gone, its old index counts only when the other
// entries stayed the same. A repeated pair gives no answer even if nothing changed, because its
// copies cannot be told apart.
TEST(TextChannelMatch, SameChannelAfter) {
  struct Case {
    const char* what;
    Entries before, after;
    std::size_t i;
    std::optional<std::size_t> want;
  };
  const Case cases[] = {
      {"moved", {e("en", 2), e("ja", 3)}, {e("ja", 3), e("en", 2)}, 0, 1},
      {"changed in place", {e("en", 2), e("ja", 3)}, {e("en", 2), e("ja", 4)}, 1, 1},
      {"another channel changed too", {e("en", 2), e("ja", 3)}, {e("de", 2), e("ja", 4)}, 1, std::nullopt},
      {"repeated pair, first", {e("en", 2), e("en", 2)}, {e("en", 2), e("en", 2)}, 0, std::nullopt},
      {"repeated pair, second", {e("en", 2), e("en", 2)}, {e("en", 2), e("en", 2)}, 1, std::nullopt},
      {"removed", {e("en", 2), e("ja", 3)}, {e("en", 2)}, 1, std::nullopt},
      {"index beyond", {e("en", 2)}, {e("en", 2)}, 1, std::nullopt},
      {"language case ignored", {e("EN", 2)}, {e("de", 2), e("en", 2)}, 0, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(m::same_channel_after(c.before, c.after, c.i), c.want) << c.what;
}

TEST(TextChannelMatch, AreaChannelByOrderNamed) {
  using N = std::vector<m::NamedChannelEntry>;
  const N disc = {{"en", "Iso8859_1"}, {"EN", "Iso8859_1"}, {"ja", "RisShiftJis"}};
  const N area = {{"ja", "KscKorean"}, {"en", "Iso8859_1"}, {"de", "Iso8859_1"}, {"en", "Iso8859_1"}};
  // "en" and "EN" count as copies of one pair, so disc entries 0 and 1 take the first and second
  // area copy, at 1 and 3.
  EXPECT_EQ(m::area_channel_by_order_named(disc, area, 0), 1u);
  EXPECT_EQ(m::area_channel_by_order_named(disc, area, 1), 3u);
  EXPECT_EQ(m::area_channel_by_order_named(disc, area, 2), 0u);  // language only
  // The area has one copy, and the second disc copy must not share it with the first.
  EXPECT_EQ(m::area_channel_by_order_named(disc, N{{"en", "Iso8859_1"}}, 1), std::nullopt);
  EXPECT_EQ(m::area_channel_by_order_named(disc, area, 3), std::nullopt);
  // Two channels of the language and no exact pair leave no single choice.
  EXPECT_EQ(m::area_channel_by_order_named(disc, N{{"ja", "Big5"}, {"ja", "GbChinese"}}, 2), std::nullopt);
  EXPECT_EQ(m::by_order_among_copies(area, {"EN", "Iso8859_1"}), (std::vector<std::size_t>{1, 3}));
}
