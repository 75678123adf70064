#include "sacd_core/match/area_match.hpp"

#include <gtest/gtest.h>

using namespace sacd_core::area_match;
using Titles = std::optional<std::vector<std::string>>;

TEST(AreaMatch, NormKeys) {
  struct Case {
    std::string in, norm, strict, loose;
  };
  const Case cases[] = {
      {"  Hello \t  World\n", "hello world", "hello world", "hello world"},
      {"01 If", "01 if", "if", "if"},
      {"2. If", "2. if", "if", "if"},
      {"03 - If", "03 - if", "if", "if"},
      {"4) If", "4) if", "if", "if"},
      {"1979", "1979", "1979", "1979"},
      {"1979 Live", "1979 live", "1979 live", "1979 live"},
      {"50", "50", "50", "50"},
      {"7 - ", "7 -", "7 -", "7"},
      {"Sea-Nature", "sea-nature", "sea-nature", "sea nature"},
      {"Sea \u2013 Nature", "sea \u2013 nature", "sea \u2013 nature", "sea nature"},
      {"Hero (Live)", "hero (live)", "hero (live)", "hero(live)"},
      {"Hero(Live)", "hero(live)", "hero(live)", "hero(live)"},
      {"\u0421\u041B\u041E\u0412\u041E\u00A0\u0414\u0412\u0410", "\u0441\u043B\u043E\u0432\u043E \u0434\u0432\u0430",
       "\u0441\u043B\u043E\u0432\u043E \u0434\u0432\u0430", "\u0441\u043B\u043E\u0432\u043E \u0434\u0432\u0430"},
      // Full lower-case mapping: capital I with dot above becomes i + combining dot.
      {"\u0130", "i\u0307", "i\u0307", "i\u0307"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(norm(c.in), c.norm) << c.in;
    EXPECT_EQ(norm_for_match(c.in), c.strict) << c.in;
    EXPECT_EQ(norm_for_match_loose(c.in), c.loose) << c.in;
  }
}

TEST(AreaMatch, Relationship) {
  std::vector<std::string> ten(10, "x"), twelve(12, "x");
  EXPECT_EQ(area_relationship(std::nullopt, Titles({"a"})), AreaRelationship::Single);
  EXPECT_EQ(area_relationship(Titles({"a"}), std::nullopt), AreaRelationship::Single);
  EXPECT_EQ(area_relationship(twelve, ten), AreaRelationship::Different);
  EXPECT_EQ(area_relationship(Titles({"", "  "}), Titles({"\t", ""})), AreaRelationship::IdenticalNameless);
  EXPECT_EQ(area_relationship(Titles(std::vector<std::string>{}), Titles(std::vector<std::string>{})),
            AreaRelationship::IdenticalNameless);
  EXPECT_EQ(area_relationship(Titles({"Song  One", "B"}), Titles({"song one ", "b"})), AreaRelationship::Identical);
  EXPECT_EQ(area_relationship(Titles({"A", "B"}), Titles({"A", "C"})), AreaRelationship::Different);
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
    EXPECT_EQ(r.ambiguous, c.ambiguous) << c.area.size();
  }
}
