// The library's field rules against the tables the page's tests read too
// (tests/data/rules): a difference between the two sides fails both.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <nlohmann/json.hpp>

#include "orvisk/detect_charset.hpp"
#include "orvisk/online/import_channel.hpp"
#include "orvisk/weblink_input.hpp"
#include "sacd_core/match/area_match.hpp"
#include "sacd_core/records/igl.hpp"
#include "sacd_core/records/master_toc.hpp"
#include "sacd_core/text/language.hpp"
#include "sacd_core/text/terminal_safe.hpp"

namespace {

// If the table is missing, the stream yields no text and parse throws, so the test fails instead
// of passing with no cases run.
nlohmann::json rule_table(const std::string& name) {
  std::ifstream in(std::string(ORVISK_TEST_DATA_DIR) + "/rules/" + name + ".json");
  return nlohmann::json::parse(in);
}

// Returns the array by value, so it outlives the temporary table and a range-for can loop over the
// call directly. A table without "cases" throws.
nlohmann::json rule_cases(const std::string& name) { return rule_table(name).at("cases"); }

TEST(SharedRuleTables, Isrc) {
  for (const auto& c : rule_cases("isrc")) {
    const std::string input = c.at("input");
    const std::string code = sacd_core::igl::normalize_isrc(input);
    // The code is checked for validity in its normalized form, not as typed, so the order is part
    // of the rule: input that needs tidying can still end up valid.
    EXPECT_EQ(code, c.at("code").get<std::string>()) << "input: " << input;
    EXPECT_EQ(sacd_core::igl::is_valid_isrc(code), c.at("valid").get<bool>()) << "input: " << input;
  }
}

TEST(SharedRuleTables, WebAddress) {
  for (const auto& c : rule_cases("web_address")) {
    const std::string input = c.at("input");
    EXPECT_EQ(orvisk::weblink_input::is_web_address(input), c.at("web").get<bool>()) << "input: " << input;
  }
}

TEST(SharedRuleTables, DiscDate) {
  for (const auto& c : rule_cases("disc_date")) {
    const auto year = c.at("year").get<std::uint16_t>();
    const auto month = c.at("month").get<std::uint8_t>();
    const auto day = c.at("day").get<std::uint8_t>();
    // The month and day are widened to int for the message because a std::uint8_t would be
    // streamed as a character.
    EXPECT_EQ(sacd_core::master_toc::disc_date_apply_acceptable(year, month, day), c.at("acceptable").get<bool>())
        << year << "-" << int{month} << "-" << int{day};
  }
}

TEST(SharedRuleTables, Iso639) {
  const auto table = rule_table("iso639_1");
  std::vector<std::string> codes;
  for (std::string_view code : sacd_core::language::known_codes()) codes.emplace_back(code);
  // Compares whole lists, so a missing code, an extra one or a different order fails.
  EXPECT_EQ(codes, table.at("codes").get<std::vector<std::string>>());
  for (const auto& c : table.at("cases")) {
    const std::string code = c.at("code");
    // Takes the first two bytes alone, so a table entry must be two bytes long to be tested whole.
    const std::array<std::uint8_t, 2> bytes{static_cast<std::uint8_t>(code[0]), static_cast<std::uint8_t>(code[1])};
    EXPECT_EQ(sacd_core::language::canonical_iso639_1_bytes(bytes).known, c.at("known").get<bool>()) << code;
  }
}

// The command line's rule for text shown to people; the page shows paths and
// disc texts by the same table.
TEST(SharedRuleTables, VisibleText) {
  for (const auto& c : rule_cases("visible_text")) {
    const std::string input = c.at("input");
    // The view is compared within the same expression that creates the shown text, so it cannot
    // outlive what it looks at.
    EXPECT_EQ(sacd_core::text::terminal_safe(input).view(), c.at("shown").get<std::string>()) << "input: " << input;
  }
}

// The command line adds a channel in the set the page's add-language dialog
// starts in.
TEST(SharedRuleTables, DefaultCharset) {
  for (const auto& c : rule_cases("default_charset")) {
    const std::string code = c.at("code");
    // Sets are compared by wire name, the form in which the table can write them down.
    EXPECT_EQ(sacd_core::language::default_charset(code).wire_name(), c.at("charset").get<std::string>()) << code;
  }
}

// A release's country: the window's detection and the command line's import
// both read the region it names by the library's rule.
TEST(SharedRuleTables, ReleaseCountry) {
  namespace dc = orvisk::detect_charset;
  for (const auto& c : rule_cases("release_country")) {
    const std::string input = c.at("input");
    // Stays empty when the table has null, meaning that the input names no region; the rule must
    // then return nothing rather than a fallback.
    std::optional<sacd_core::charset_detect::RegionCode> want;
    if (!c.at("region").is_null()) {
      const std::string r = c.at("region");
      want = sacd_core::charset_detect::RegionCode{static_cast<std::uint8_t>(r.at(0)), static_cast<std::uint8_t>(r.at(1))};
    }
    EXPECT_EQ(dc::release_country_region(input), want) << "input: " << input;
    // Asks again through hints, with its first argument absent, so that the direct rule and the
    // detection's way to it cannot drift apart.
    EXPECT_EQ(dc::hints(std::nullopt, input).release, want) << "input: " << input;
  }
}

}  // namespace

// The channel a release fills and the tracks it matches there, as the
// command line chooses them; the page answers the same table.
TEST(SharedRuleTables, ImportChannel) {
  namespace ic = orvisk::import_channel;
  using sacd_core::text::CharSet;
  const auto table = rule_table("import_channel");
  for (const auto& c : table.at("cases")) {
    // Puts the case's name on every failure below, as most of the checks do not print it
    // themselves.
    SCOPED_TRACE(c.at("name").get<std::string>());
    const auto texts = c.at("release").at("texts").get<std::vector<std::string>>();
    const auto titles = c.at("release").at("titles").get<std::vector<std::string>>();
    // Matches each area of a channel against the release titles and gives one list per area, whose
    // entries are a number or nothing. It serves twice: to count matches for the choice, and to
    // compare the chosen channel's lists with the table.
    const auto matched_in = [&](const nlohmann::json& channel) {
      std::vector<std::vector<std::optional<std::size_t>>> out;
      for (const auto& area : channel.at("titles"))
        out.push_back(sacd_core::area_match::match_area_to_release_report(area.get<std::vector<std::string>>(), titles).matched);
      return out;
    };
    std::vector<ic::Channel> channels;
    for (std::size_t i = 0; i < c.at("channels").size(); ++i) {
      const auto& ch = c.at("channels")[i];
      const auto set = CharSet::from_wire_name(ch.at("set").get<std::string>());
      // The set is dereferenced next, so an unknown name ends the test here.
      ASSERT_TRUE(set.has_value());
      ic::Channel one;
      // A channel holds the release if its set can encode every text. With no texts at all this is
      // true for any set, as all_of is true for an empty list.
      one.holds = std::ranges::all_of(texts, [&](const std::string& t) { return set->unencodable_chars(t).empty(); });
      // Checked before the choice is made, so that a wrong encoding answer is not mistaken for a
      // fault in choose.
      EXPECT_EQ(one.holds, c.at("holds")[i].get<bool>()) << "channel " << i;
      one.latin = ic::latin_set(*set);
      // Adds up the entries with a match over all areas, so a channel with 2 matches in one area
      // and 3 in another counts 5.
      for (const auto& area : matched_in(ch)) one.matched += static_cast<std::size_t>(std::ranges::count_if(area, [](const auto& m) { return m.has_value(); }));
      channels.push_back(one);
    }
    const bool latin_release = std::ranges::all_of(texts, [](const std::string& t) { return ic::latin_text(t); });
    // Null in the table becomes an absent index, the case where no channel is passed as shown.
    const std::optional<std::size_t> shown =
        c.at("shown").is_null() ? std::nullopt : std::optional(c.at("shown").get<std::size_t>());
    const auto chosen = ic::choose(channels, latin_release, shown);
    if (c.at("channel").is_null()) {
      EXPECT_FALSE(chosen.has_value());
      // With no channel chosen there is no index to look up, so the comparison of matches is
      // skipped.
      continue;
    }
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, c.at("channel").get<std::size_t>());
    std::vector<std::vector<std::optional<std::size_t>>> want;
    for (const auto& area : c.at("matched")) {
      auto& row = want.emplace_back();
      for (const auto& m : area) row.push_back(m.is_null() ? std::nullopt : std::optional(m.get<std::size_t>()));
    }
    // The channels were pushed in the table's order, so the chosen index also finds the right
    // entry in the JSON array.
    EXPECT_EQ(matched_in(c.at("channels")[*chosen]), want);
  }
  for (const auto& c : table.at("languages")) {
    const auto set = CharSet::from_wire_name(c.at("set").get<std::string>());
    ASSERT_TRUE(set.has_value());
    const std::optional<std::string> tab = c.at("tab").is_null() ? std::nullopt : std::optional(c.at("tab").get<std::string>());
    // The null test comes first and cuts the expression short, so a row without a tab set gives
    // false and no name is looked up.
    const bool tab_latin = !c.at("tabSet").is_null() && ic::latin_set(*CharSet::from_wire_name(c.at("tabSet").get<std::string>()));
    EXPECT_EQ(ic::channel_language(*set, tab, tab_latin), c.at("language").get<std::string>()) << c.dump();
    // Asks for the same set with no tab language, so each row covers the answer with the tab's
    // information and the answer from the set alone.
    EXPECT_EQ(ic::channel_language(*set, std::nullopt, false), c.at("detected").get<std::string>()) << c.dump();
  }
}
