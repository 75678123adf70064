// The pieces of an online lookup that need no service: the catalogue
// numbers a search goes by and the Discogs release number in a pasted text.
#include "orvisk/lookup.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace lookup_test {

// Trimming comes before the other two steps: " \t" is blank only once trimmed, and "X " and " X"
// become repeats only then. The order of the input is kept.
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
  // A bare number must fill the whole trimmed text, so "12a" is refused, while after "release/"
  // the digits end at the first other character. The first "release/" decides:
  // "release/12release/34" gives 12, and "release/release/34" gives nothing because no digit
  // follows the first one. 18446744073709551615 is the largest 64-bit value; one more is refused,
  // not wrapped.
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

// What both programs fetch for a typed text, and why a text names nothing.
TEST(Lookup, ReleaseRefOfATypedText) {
  using orvisk::lookup::NoRelease;
  using orvisk::lookup::Source;
  // The field of the other source stays at its empty value: a MusicBrainz reference has number 0,
  // a Discogs one an empty mbid. When refused is set, those two columns are not compared.
  struct Case {
    Source source;
    const char* text;
    std::string mbid;
    std::uint64_t number;
    std::optional<NoRelease> refused;
  };
  const Case cases[] = {
      {Source::MusicBrainz, "https://musicbrainz.org/release/0f1e2d?tab=x", "0f1e2d", 0, std::nullopt},
      {Source::MusicBrainz, " 0f1e2d ", "0f1e2d", 0, std::nullopt},
      {Source::MusicBrainz, "   ", "", 0, NoRelease::NoMbid},
      {Source::MusicBrainz, "https://musicbrainz.org/release/", "", 0, NoRelease::NoMbid},
      {Source::Discogs, " +12345 ", "", 12345, std::nullopt},
      {Source::Discogs, "https://www.discogs.com/release/12345-Title", "", 12345, std::nullopt},
      {Source::Discogs, "https://www.discogs.com/master/678", "", 0, NoRelease::DiscogsMasterLink},
      {Source::Discogs, "abc", "", 0, NoRelease::NoDiscogsNumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto ref = orvisk::lookup::release_ref(c.source, c.text);
    // A refused result holds no reference, so the row must end here, before the checks that read
    // through ref.
    if (c.refused) {
      ASSERT_FALSE(ref);
      EXPECT_EQ(ref.error(), *c.refused);
      continue;
    }
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->source, c.source);
    EXPECT_EQ(ref->mbid, c.mbid);
    EXPECT_EQ(ref->discogs_id, c.number);
  }
}

}  // namespace lookup_test
