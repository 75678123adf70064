#include "sacd_desktop/update.hpp"

#include <gtest/gtest.h>

namespace {

using sacd_desktop::update::parse_semver3;
using sacd_desktop::update::Version;

TEST(ParseSemver3, ReadsExactlyThreeShortNumbersAndNothingElse) {
  struct Row {
    std::string text;
    std::optional<Version> version;
  };
  const std::vector<Row> rows = {
      {"2.12.0", Version{2, 12, 0}},
      {"2.13.0\n", Version{2, 13, 0}},
      {"  02.013.000  ", Version{2, 13, 0}},
      {"\xE2\x80\x83" "1.2.3\xC2\xA0", Version{1, 2, 3}},  // Unicode white space around it
      {"999999.999999.999999", Version{999999, 999999, 999999}},
      {"3.0", std::nullopt},
      {"3.0.0.1", std::nullopt},
      {"v3.0.0", std::nullopt},
      {"3.0.0-beta", std::nullopt},
      {"3.0.0a", std::nullopt},
      {"3.0.1234567", std::nullopt},
      {"3..0", std::nullopt},
      {"3.0.", std::nullopt},
      {".3.0", std::nullopt},
      {"3. 0.0", std::nullopt},
      {"+3.0.0", std::nullopt},
      {"\xEF\xBB\xBF" "3.0.0", std::nullopt},  // a byte-order mark is not white space
      {"", std::nullopt},
      {"000000.000000.0000000", std::nullopt},  // 21 bytes
      {"0000000.00000.000000", std::nullopt},   // 20 bytes, a seven-digit part
      {"\xD9\xA3.0.0", std::nullopt},           // a digit, but not an ASCII one
  };
  for (const Row& row : rows) EXPECT_EQ(parse_semver3(row.text), row.version) << row.text;
}

}  // namespace
