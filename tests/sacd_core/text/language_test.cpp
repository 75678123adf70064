/*
 * Checks the table of two-letter language codes and the two lookups that work on raw code bytes.
 * One lookup lowercases a code if the table knows it, and the other singles out "uk" in either
 * case.
 */
#include "sacd_core/text/language.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace lang = sacd_core::language;

namespace {
// Reads s[0] and s[1] unconditionally, so the argument needs at least two characters.
std::array<std::uint8_t, 2> b(const char* s) {
  return {static_cast<std::uint8_t>(s[0]), static_cast<std::uint8_t>(s[1])};
}
}  // namespace

TEST(Language, TheKnownCodes) {
  const auto codes = lang::known_codes();
  ASSERT_EQ(codes.size(), 183u);
  EXPECT_EQ(codes.front(), "aa");
  EXPECT_EQ(codes.back(), "zu");
  EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
  // On a sorted list equal codes stand side by side, so finding no equal neighbours proves that
  // there are no duplicates.
  EXPECT_EQ(std::adjacent_find(codes.begin(), codes.end()), codes.end());
  EXPECT_EQ(std::find(codes.begin(), codes.end(), "bh"), codes.end());
  for (auto c : codes) EXPECT_TRUE(c.size() == 2 && std::islower(c[0]) && std::islower(c[1])) << c;
}

TEST(Language, Canonical) {
  struct Case {
    std::array<std::uint8_t, 2> in;
    std::array<std::uint8_t, 2> out;
    bool known;
  };
  const Case cases[] = {
      {b("EN"), b("en"), true},  {b("en"), b("en"), true},  {b("Ja"), b("ja"), true},
      {b("zu"), b("zu"), true},  {b("aa"), b("aa"), true},  {b("uk"), b("uk"), true},
      {b("xx"), b("xx"), false}, {b("bh"), b("bh"), false}, {b("e1"), b("e1"), false},
      {{0xE9, 'n'}, {0xE9, 'n'}, false}, {{0, 0}, {0, 0}, false}, {b("@["), b("@["), false},
  };
  // An unknown code must come back with its bytes unchanged.
  for (const Case& c : cases) {
    const auto got = lang::canonical_iso639_1_bytes(c.in);
    EXPECT_EQ(got.code, c.out);
    EXPECT_EQ(got.known, c.known) << c.in[0] << c.in[1];
  }
}

TEST(Language, OnlyUkIsNotWritten) {
  for (const char* s : {"uk", "UK", "Uk", "uK"}) EXPECT_TRUE(lang::is_not_written_bytes(b(s))) << s;
  for (const char* s : {"en", "ru", "ua", "ku"}) EXPECT_FALSE(lang::is_not_written_bytes(b(s))) << s;
  // F5 and EB are 'u' and 'k' with the top bit set; a comparison that masked that bit would
  // wrongly match.
  EXPECT_FALSE(lang::is_not_written_bytes({0xF5, 'k'}));
  EXPECT_FALSE(lang::is_not_written_bytes({'u', 0xEB}));
}
