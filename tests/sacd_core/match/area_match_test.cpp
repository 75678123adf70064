/*
 * Checks how titles are normalised, how the title lists of two areas compare, and how area tracks
 * are matched to the tracks of a release. The key cases come from a JSON file and run through
 * three normalisers; the other two tests hold their cases in the code. The tests share no state,
 * so they can run in any order.
 */
#include "sacd_core/match/area_match.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

using namespace sacd_core::area_match;
using Titles = std::optional<std::vector<std::string>>;

// The keys against the table the page's lookup is tested with too: a
// difference between the two sides fails both.
TEST(AreaMatch, NormKeys) {
  std::ifstream in(ORVISK_TEST_DATA_DIR "/rules/title_key.json");
  const auto cases = nlohmann::json::parse(in).at("cases");
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const std::string title = c.at("input");
    EXPECT_EQ(norm(title), c.at("key").get<std::string>()) << "input: " << title;
    EXPECT_EQ(norm_for_match(title), c.at("match").get<std::string>()) << "input: " << title;
    EXPECT_EQ(norm_for_match_loose(title), c.at("loose").get<std::string>()) << "input: " << title;
  }
}

TEST(AreaMatch, Relationship) {
  std::vector<std::string> ten(10, "x"), twelve(12, "x");
  EXPECT_EQ(area_relationship(std::nullopt, Titles({"a"})), AreaRelationship::Single);
  EXPECT_EQ(area_relationship(Titles({"a"}), std::nullopt), AreaRelationship::Single);
  // The titles are all equal here, so the differing counts, 12 against 10, decide alone.
  EXPECT_EQ(area_relationship(twelve, ten), AreaRelationship::Different);
  EXPECT_EQ(area_relationship(Titles({"", "  "}), Titles({"\t", ""})), AreaRelationship::IdenticalNameless);
  EXPECT_EQ(area_relationship(Titles(std::vector<std::string>{}), Titles(std::vector<std::string>{})),
            AreaRelationship::IdenticalNameless);
  EXPECT_EQ(area_relationship(Titles({"Song  One", "B"}), Titles({"song one ", "b"})), AreaRelationship::Identical);
  EXPECT_EQ(area_relationship(Titles({"A", "B"}), Titles({"A", "C"})), AreaRelationship::Different);
  // One blank title does not make a pair nameless; for that all of them must be blank.
  EXPECT_EQ(area_relationship(Titles({"A", ""}), Titles({"A", ""})), AreaRelationship::Identical);
  EXPECT_EQ(relationship_name(AreaRelationship::IdenticalNameless), "identical_nameless");
}

TEST(AreaMatch, MatchReport) {
  using M = std::vector<std::optional<size_t>>;
  struct Case {
    std::vector<std::string> area, release;
    M matched;
    std::vector<size_t> ambiguous;
  };
  // matched holds, for each area track, the index of its release track. Equal titles match across
  // positions; blank titles pair by position only when both sides have the same count, so three
  // against five stay ambiguous.
  const Case cases[] = {
      {{"01 Intro", "02 Song"}, {"Intro", "Song"}, {0, 1}, {}},
      {{"Intro", "Intro"}, {"Intro", "Intro"}, {std::nullopt, std::nullopt}, {0, 1}},
      {{"Song", "Other"}, {"Other", "Song"}, {1, 0}, {}},
      {{"Sea Nature"}, {"Sea-Nature"}, {0}, {}},
      {{"", "", ""}, {"a", "b", "c", "d", "e"}, {std::nullopt, std::nullopt, std::nullopt}, {0, 1, 2}},
      {{"", "", ""}, {"a", "b", "c"}, {0, 1, 2}, {}},
      {{"1979"}, {"1979 Live", "1979"}, {1}, {}},
      {{"Song", "Other"}, {}, {std::nullopt, std::nullopt}, {}},
      // Strictly ambiguous, then the loose pass finds exactly one unused candidate.
      {{"A-B", "A B", "a b"}, {"a b", "A B"}, {std::nullopt, std::nullopt, std::nullopt}, {1, 2, 0}},
      {{"Hero (Live)", "Intro"}, {"Intro", "Hero(Live)"}, {1, 0}, {}},
      // A release track is given at most once, earlier area tracks first.
      {{"X", "X"}, {"X"}, {0, std::nullopt}, {}},
  };
  for (const auto& c : cases) {
    MatchReport r = match_area_to_release_report(c.area, c.release);
    EXPECT_EQ(r.matched, c.matched) << c.area.size();
    // The order counts too: {1, 2, 0} lists the two tracks found ambiguous in the strict pass
    // before the one left for the loose pass.
    EXPECT_EQ(r.ambiguous, c.ambiguous) << c.area.size();
  }
}
