// The pieces of an online lookup that need no service: the catalogue
// numbers a search goes by and the Discogs release number in a pasted text.
#include "orvisk/lookup.hpp"

#include <gtest/gtest.h>

namespace lookup_test {

TEST(Lookup, SearchCatalogsTrimmedWithoutBlanksOrRepeats) {
  using V = std::vector<std::string>;
  EXPECT_EQ(orvisk::lookup::search_catalogs({" ABC-1 ", "4988001234567"}), (V{"ABC-1", "4988001234567"}));
  EXPECT_EQ(orvisk::lookup::search_catalogs({"", " \t", "X"}), (V{"X"}));
  EXPECT_EQ(orvisk::lookup::search_catalogs({"X ", " X"}), (V{"X"}));
  EXPECT_EQ(orvisk::lookup::search_catalogs({"x", "X"}), (V{"x", "X"}));  // repeats are exact
  EXPECT_EQ(orvisk::lookup::search_catalogs({}), V{});
}

TEST(Lookup, DiscogsReleaseIdForms) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> id;
  };
  const Case cases[] = {
      {"12345", 12345},
      {"  +12345\t", 12345},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"123456789012345678901", std::nullopt},
      {"-5", std::nullopt},
      {"12a", std::nullopt},
      {"abc", std::nullopt},
      {"https://www.discogs.com/release/249504-Rick-Astley", 249504},
      {"https://www.discogs.com/Artist/release/77", 77},
      {"release/12release/34", 12},
      {"release/release/34", std::nullopt},
      {"release/x12", std::nullopt},
      {"release/", std::nullopt},
      {"https://www.discogs.com/master/96559", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(orvisk::lookup::discogs_release_id(c.text), c.id) << c.text;
}

}  // namespace lookup_test
