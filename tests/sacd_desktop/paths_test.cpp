/*
 * Checks the measuring of paths against length limits. utf16_units counts the UTF-16 units of a
 * UTF-8 string, and length_verdict judges a whole path, returning a variant: fine, one component
 * too long, or the path too long.
 */
#include <gtest/gtest.h>

#include "sacd_desktop/paths.hpp"

namespace {

using namespace sacd_desktop::paths;

// Repeats a whole piece, so a multi-byte character counts n times as characters but more often as
// bytes.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(Utf16Units, CountsUnits) {
  EXPECT_EQ(utf16_units(""), 0u);
  EXPECT_EQ(utf16_units("abc"), 3u);
  EXPECT_EQ(utf16_units("я日"), 2u);
  EXPECT_EQ(utf16_units("a\xF0\x9D\x84\x9E"), 3u);  // U+1D11E needs two units
  EXPECT_EQ(utf16_units("\xff\xfe"), 2u);           // each stray byte is one replacement character
  EXPECT_EQ(utf16_units("\xe2\x82"), 1u);           // a truncated sequence is one
  EXPECT_EQ(utf16_units("\xed\xa0\x80"), 3u);       // an encoded surrogate is ill-formed byte by byte
}

TEST(LengthVerdict, Table) {
  const std::string a255 = repeat("a", 255);
  const std::string a256 = repeat("a", 256);
  const std::string cyr127 = repeat("я", 127);  // 254 bytes
  const std::string cyr128 = repeat("я", 128);  // 256 bytes, 128 units
  struct Case {
    std::string path;
    LengthVerdict expected;
  };
  // A component may have 255 units and also 255 bytes; the byte limit is reported with a true
  // flag. 128 Cyrillic letters are just 128 units but 256 bytes, hence too long. A path may have
  // 259 units: 1 + 200 + 1 + 57 passes, and one more letter fails. Thirty characters of two units
  // each give 1 + 200 + 1 + 60 = 262.
  const std::vector<Case> cases = {
      {"/" + a255, Fine{}},
      {"/" + a256, ComponentTooLong{a256, 256}},
      {"rel/" + a256 + "/x", ComponentTooLong{a256, 256}},
      {"/" + repeat("a", 200) + "/" + repeat("b", 57), Fine{}},              // 259 units
      {"/" + repeat("a", 200) + "/" + repeat("b", 58), PathTooLong{260}},    // 260 units
      {"/" + repeat("a", 200) + "/" + repeat("\xF0\x9D\x84\x9E", 30), PathTooLong{262}},
      {"/x/" + repeat("a", 300), ComponentTooLong{repeat("a", 300), 300}},   // the component wins
      {"/" + cyr127, Fine{}},
      {"/" + cyr128, ComponentTooLong{cyr128, 256, 255, true}},
      {"/" + repeat("я", 200) + ".dsf", ComponentTooLong{repeat("я", 200) + ".dsf", 404, 255, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(length_verdict(c.path), c.expected) << c.path.size() << " bytes: " << c.path.substr(0, 40);
  }
}

TEST(LengthVerdict, PathLimitIsReportedAs259) {
  // 1 + 250 + 1 + 250 = 502 units, with both components under 255, so that only the path limit can
  // be the cause.
  const auto verdict = length_verdict("/" + repeat("a", 250) + "/" + repeat("b", 250));
  ASSERT_TRUE(std::holds_alternative<PathTooLong>(verdict));
  EXPECT_EQ(std::get<PathTooLong>(verdict).units, 502u);
  EXPECT_EQ(std::get<PathTooLong>(verdict).limit, 259u);
}

}  // namespace
