// A path in a sentence: well-formed names as they are, each ill-formed byte
// run shown as U+FFFD, and never text that is not UTF-8.
#include "orvisk/path_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "sacd_core/text/utf8.hpp"

namespace {

TEST(PathText, WellFormedKeptIllFormedShownAsReplacement) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Row {
    std::string path, shown;
  };
  const Row rows[] = {
      {"/music/disc.iso", "/music/disc.iso"},
      {"/музыка/диск 1.iso", "/музыка/диск 1.iso"},
      {"a\\b/ c ", "a\\b/ c "},  // a backslash and blanks are ordinary characters
      {"/m/\xFF.iso", "/m/" + fffd + ".iso"},
      {"/m/x\xD0", "/m/x" + fffd},  // cut short at the end
      {"", ""},
  };
  for (const Row& r : rows) {
    const std::string got = orvisk::path_text(r.path);
    EXPECT_EQ(got, r.shown) << r.path;
    EXPECT_TRUE(sacd_core::utf8::is_valid(got)) << r.path;
  }
}

}  // namespace
