// The window's search and fetch bodies against the local stand-in of both
// services (tests/net/standin.py): the queries sent in order, the stop at
// the first query with hits, de-duplication and ranking, the id forms of a
// fetch, and where the Discogs token goes.
#include <gtest/gtest.h>

#if ORVISK_NET_TEST_ROUTES

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "net/standin.hpp"

#include "kit/files.hpp"
#include "kit/temp.hpp"
#include "orvisk/cover_file.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/lookup.hpp"
#include "orvisk/online/discogs.hpp"
#include "orvisk/online/musicbrainz.hpp"

namespace lookup_standin_test {

namespace fs = std::filesystem;
using net_test::StandIn;
using nlohmann::json;

// The settings file holds the Discogs token the window's commands read.
class LookupStandIn : public net_test::StandInTest {
 protected:
  // Points APPDATA at a fresh temporary folder, so the token the searches read is the one written
  // here and not one from the machine running the tests. The base set-up runs first, and the old
  // value is taken before the variable is overwritten.
  void SetUp() override {
    StandInTest::SetUp();
    // The text is copied into a string at once, because a later setenv may invalidate the pointer
    // that getenv returned. When APPDATA was not set, saved_ stays empty, which TearDown reads as
    // "remove it again".
    if (const char* old = std::getenv("APPDATA")) saved_ = old;
    ::setenv("APPDATA", config_.path().c_str(), 1);
    // The settings path is the folder "orvisk" under APPDATA. The token text must stay equal to
    // the one the Authorization check and the "s3cret" search below look for.
    fs::create_directories(config_ / "orvisk");
    kit::write_file(config_ / "orvisk" / "settings.json", R"({"discogsToken":"s3cret-tok"})");
  }
  // The environment belongs to the whole process, so later tests would otherwise see a folder that
  // is already gone. An unset variable goes back to unset, not to an empty value.
  void TearDown() override {
    if (saved_) ::setenv("APPDATA", saved_->c_str(), 1);
    else ::unsetenv("APPDATA");
  }
  // GoogleTest builds a new fixture object for each test, so each test has its own settings
  // folder.
  kit::TempDir config_;
  // Empty means that APPDATA did not exist before the test, which differs from existing with an
  // empty value.
  std::optional<std::string> saved_;
};

// Keeps the order of the log, so comparing the result checks both which queries were sent and
// their sequence. The conversion to a string throws if a logged path is not a JSON string.
std::vector<std::string> lookup_paths_of(const StandIn& s) {
  std::vector<std::string> out;
  for (const auto& entry : s.log()) out.push_back(entry["path"]);
  return out;
}

// One search result with the title made from its id, so id 8 gives "T8". The year is a string
// while the id is a number, and the format is a single array element even when it holds a comma,
// as "SACD, Album" does.
json lookup_discogs_result(int id, const char* catno, const char* format) {
  return {{"id", id}, {"title", "T" + std::to_string(id)}, {"year", "2004"}, {"catno", catno},
          {"format", json::array({format})}, {"country", "Japan"}, {"thumb", ""}};
}

// Artist and title are blank here, so only the two numbers can drive the search. The second number
// is never sent, since the first one already brings hits, but it still takes part in the ranking
// of what came back.
TEST_F(LookupStandIn, DiscogsSearchGoesBarcodeFirstStopsAtHitsAndRanks) {
  const std::string base = "/database/search?type=release&per_page=25";
  // The order sent is 0, 7, 8, 7, 9 and the order expected back is 9, 7, 8. The second number
  // given to the search is "ABC-1/ABC-2": id 9 equals it apart from case and punctuation, while id
  // 8 equals just one of its halves.
  const json hits = {{"results", json::array({lookup_discogs_result(0, "X", "CD"), lookup_discogs_result(7, "OTHER-1", "SACD, Album"),
                                              lookup_discogs_result(8, "ABC-1", "CD"), lookup_discogs_result(7, "dup", "CD"),
                                              lookup_discogs_result(9, "abc 1/abc 2", "Hybrid SACD")})}};
  // The exact entry serves the plain catno query, the prefix entry the other searches. That second
  // reply holds a single result with id 0, so the test also shows that a reply with nothing usable
  // in it does not count as a hit and the search goes on.
  StandIn s("discogs_search",
            json::array({
                {{"path", base + "&catno=4988001234567"}, {"status", 200}, {"body", hits.dump()}},
                {{"path", "/database/search"}, {"prefix", true}, {"status", 200}, {"body", R"({"results":[{"id":0}]})"}},
            }));
  ASSERT_TRUE(s.ready());
  auto found = orvisk::lookup::meta_search("discogs", "  ", "", {" 4988001234567 ", "ABC-1/ABC-2"});
  ASSERT_TRUE(found) << found.error();
  // barcode + SACD, barcode, catno + SACD, catno: the last one finds them.
  EXPECT_EQ(lookup_paths_of(s), (std::vector<std::string>{base + "&barcode=4988001234567&format=SACD",
                                                   base + "&barcode=4988001234567",
                                                   base + "&catno=4988001234567&format=SACD",
                                                   base + "&catno=4988001234567"}));
  // Id 0 dropped, the second 7 dropped; the whole-number match that is an
  // SACD first, then SACD pressings, then a part of a number (no move).
  ASSERT_EQ(found->size(), 3u);
  // Came last in the reply and moves to the front, having both a whole-number match and the SACD
  // format.
  EXPECT_EQ((*found)[0].id, "9");
  EXPECT_TRUE((*found)[0].catalogMatch);
  // Two results share id 7, the first an SACD and the second a CD. The SACD flag below shows that
  // the first one was kept.
  EXPECT_EQ((*found)[1].id, "7");
  EXPECT_TRUE((*found)[1].sacdMatch);
  EXPECT_EQ((*found)[2].id, "8");
  EXPECT_TRUE((*found)[2].catalogPartial);
  // A part of a number sets its own flag and leaves the whole-number flag off; the two must not be
  // merged, since just the whole match changes the order.
  EXPECT_FALSE((*found)[2].catalogMatch);
  // The reply carried the year as the string "2004"; the hit holds it as a number.
  EXPECT_EQ((*found)[2].year, 2004);
  // Compared as text, so the names of the keys, their order and the type of each value are all
  // fixed. Adding or moving a field in the output breaks this on purpose of the comparison, even
  // when the JSON stays equivalent.
  EXPECT_EQ(orvisk::lookup::hits_json({(*found)[2]}),
            R"([{"id":"8","source":"discogs","title":"T8","year":2004,"catalog":"ABC-1","format":"CD",)"
            R"("country":"Japan","thumb":"","catalogMatch":false,"sacdMatch":false,"catalogPartial":true}])");
  // Holds for the queries without hits too, not just for the last one.
  for (const auto& entry : s.log()) EXPECT_EQ(entry["authorization"], "Discogs token=s3cret-tok");
}

// One script serves two searches that fail in different ways: a rate limit in the middle of the
// sequence and a refused token on the first query. Both must come back as a sentence and not as an
// empty list, which would look like "nothing found".
TEST_F(LookupStandIn, DiscogsFailuresEndTheSearchAndNeverShowTheToken) {
  const std::string base = "/database/search?type=release&per_page=25";
  // LBL-7 is asked as a catalogue number alone, without the barcode queries that the 13-digit
  // number gets in the test above. Its SACD query succeeds with an empty list, so the search moves
  // on and meets the 429 on the plain one.
  StandIn s("discogs_fail", json::array({
                                {{"path", base + "&catno=LBL-7&format=SACD"}, {"status", 200}, {"body", R"({"results":[]})"}},
                                {{"path", base + "&catno=LBL-7"}, {"status", 429}, {"body", "slow down"}},
                                {{"path", base + "&release_title=Refused&format=SACD"}, {"status", 401}, {"body", "no"}},
                            }));
  ASSERT_TRUE(s.ready());
  // Artist and title are given as well, so there would be more to ask after LBL-7. The failure has
  // to end the search before that.
  auto limited = orvisk::lookup::meta_search("discogs", "A", "B", {"LBL-7"});
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error(), orvisk::i18n::t("discogs.rate_limited"));
  EXPECT_EQ(s.log().size(), 2u);  // nothing after the failure
  auto refused = orvisk::lookup::meta_search("discogs", "", "Refused", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), orvisk::i18n::t("discogs.rejected"));
  // Looks for a part of the token, so a shortened or partly quoted token in the sentence would be
  // caught too.
  EXPECT_EQ(refused.error().find("s3cret"), std::string::npos);
  // Nothing to search by: no request at all.
  auto nothing = orvisk::lookup::meta_search("discogs", "Artist alone", " ", {" ", ""});
  // An artist without a title, and numbers that are blank or empty, give success with an empty
  // list, not an error.
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->empty());
  // Two requests from the first search and one from the second; the last search added none.
  EXPECT_EQ(s.log().size(), 3u);
}

// The same number is asked as a catalogue number and then as a barcode, and the title comes last.
// Each question goes out narrowed to SACD first and plain second, which makes six queries when
// just the last one has a hit.
TEST_F(LookupStandIn, MusicBrainzQueriesInOrderEachWithItsSacdTwin) {
  // The reply is untidy on purpose of the checks below: spaces around the title, a blank catalogue
  // number before the real one, and the SACD format listed twice.
  const std::string hit = R"({"releases":[{"id":"mb-1","title":" Fifth ","date":"1999-02-03","label-info":[)"
                          R"({"catalog-number":" "},{"catalog-number":"ABC-123"}],"media":[{"format":"SACD"},)"
                          R"({"format":"SACD"},{"format":"CD"}],"country":"JP"}]})";
  // Encodes with the client's own url_encode, so the test fixes the wording of the queries and
  // leaves the encoding itself unchecked.
  auto q = [](const std::string& query) {
    return "/ws/2/release/?query=" + orvisk::musicbrainz::url_encode(query) + "&fmt=json&limit=25";
  };
  // The release is served for the plain title query; the five before it get an empty list through
  // the prefix entry.
  StandIn s("mb_search", json::array({
                             {{"path", q("release:(Symphony No 5)")}, {"status", 200}, {"body", hit}},
                             {{"path", "/ws/2/release/"}, {"prefix", true}, {"status", 200}, {"body", R"({"releases":[]})"}},
                         }));
  ASSERT_TRUE(s.ready());
  // The full stop in "No. 5" is gone from the query, which asks for "Symphony No 5" in brackets.
  auto found = orvisk::lookup::meta_search("musicbrainz", "", "Symphony No. 5", {"abc123"});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(lookup_paths_of(s), (std::vector<std::string>{
                             q("catno:\"abc123\" AND format:*sacd*"), q("catno:\"abc123\""),
                             q("barcode:abc123 AND format:*sacd*"), q("barcode:abc123"),
                             q("release:(Symphony No 5) AND format:*sacd*"), q("release:(Symphony No 5)")}));
  ASSERT_EQ(found->size(), 1u);
  const auto& h = found->front();
  EXPECT_EQ(h.id, "mb-1");
  EXPECT_EQ(h.title, "Fifth");
  EXPECT_EQ(h.year, 1999);
  // The blank first number is passed over and the next one taken.
  EXPECT_EQ(h.catalog, "ABC-123");
  // Equal formats are named once, in the order of their first appearance: SACD, SACD, CD becomes
  // "SACD, CD".
  EXPECT_EQ(h.format, "SACD, CD");
  EXPECT_TRUE(h.catalogMatch);  // case and punctuation ignored
  EXPECT_TRUE(h.sacdMatch);
  // The settings file holds a Discogs token during this test too, so a null header shows that it
  // is not sent to the other service.
  for (const auto& entry : s.log()) EXPECT_TRUE(entry["authorization"].is_null());
}

TEST_F(LookupStandIn, FetchIdForms) {
  const std::string release = R"({"id":12345,"title":"Album","artists":[{"name":"Artist"}],"tracklist":[]})";
  // The Discogs path is matched exactly, while the MusicBrainz one needs a prefix because a query
  // string follows the id.
  StandIn s("fetch", json::array({
                         {{"host", "api.discogs.com"}, {"path", "/releases/12345"}, {"status", 200}, {"body", release}},
                         {{"host", "musicbrainz.org"}, {"path", "/ws/2/release/0f1e2d"}, {"prefix", true}, {"status", 200},
                          {"body", R"({"id":"0f1e2d","title":"MB Album","media":[]})"}},
                     }));
  ASSERT_TRUE(s.ready());
  // A bare number, a number with spaces and a plus sign, and a page address with a title after the
  // number all lead to /releases/12345.
  for (const char* text : {"12345", "  +12345 ", "https://www.discogs.com/release/12345-Some-Title"}) {
    auto got = orvisk::lookup::meta_fetch("discogs", text);
    ASSERT_TRUE(got) << text << ": " << got.error();
    EXPECT_EQ(got->album, "Album");
  }
  EXPECT_EQ(s.log().size(), 3u);
  // Each text is paired with the key of its message. A master link has a sentence of its own, as
  // it does contain a number but not a release's. The last text has 21 digits, more than a 64-bit
  // integer can hold, and is treated as no id at all.
  const std::pair<const char*, const char*> refused[] = {
      {"https://www.discogs.com/master/678", "main.discogs_master_link"},
      {"abc", "main.no_discogs_release_id"},
      {"", "main.no_discogs_release_id"},
      {"release/x", "main.no_discogs_release_id"},
      {"123456789012345678901", "main.no_discogs_release_id"},
  };
  for (const auto& [text, key] : refused) {
    auto got = orvisk::lookup::meta_fetch("discogs", text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error(), orvisk::i18n::t(key)) << text;
  }
  EXPECT_EQ(s.log().size(), 3u);  // none of those was sent

  // The id ends at the question mark, so "tab=x" does not reach the request.
  auto mb = orvisk::lookup::meta_fetch("musicbrainz", "https://musicbrainz.org/release/0f1e2d?tab=x");
  ASSERT_TRUE(mb) << mb.error();
  EXPECT_EQ(mb->album, "MB Album");
  // The cover address is built from the id; the log below grows by one entry, so it took no
  // request of its own.
  EXPECT_EQ(mb->coverUrl, "https://coverartarchive.org/release/0f1e2d/front");
  const auto log = s.log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_TRUE(log[3]["path"].get<std::string>().starts_with("/ws/2/release/0f1e2d?inc=recordings"));
}

// The download goes to a temporary path that save_beside hands out, and the content decides
// whether it is kept. A page served with status 200 must therefore be refused just like a failed
// download.
TEST_F(LookupStandIn, CoverBesideTheImageWithoutTheToken) {
  kit::TempDir dir;
  // The bytes FF D8 FF open a JPEG file, and the text after them is filler. The space after the
  // last escape matters: it ends the hexadecimal number.
  kit::write_file(net_test::g_dir / "cover.bin", "\xFF\xD8\xFF jpeg");
  // The image is served from a file, because its bytes are not valid UTF-8 and could not be
  // written into the JSON script as a string.
  StandIn s("cover", json::array({
                         {{"host", "i.discogs.com"}, {"path", "/a.jpg"}, {"status", 200},
                          {"body_file", (net_test::g_dir / "cover.bin").string()}},
                         {{"host", "i.discogs.com"}, {"path", "/page.jpg"}, {"status", 200}, {"body", "<html>no</html>"}},
                     }));
  ASSERT_TRUE(s.ready());
  // Binds the address and leaves the temporary path open, which gives save_beside a function it
  // can call with the path of its choice.
  auto download = [](const char* address) {
    return [address](const fs::path& temp) { return orvisk::discogs::download_cover(address, temp); };
  };
  auto html = orvisk::cover_file::save_beside(dir.path(), download("https://i.discogs.com/page.jpg"));
  ASSERT_FALSE(html);
  EXPECT_EQ(html.error(), orvisk::i18n::t("main.cover_not_an_image"));
  // The refused page was downloaded before it was judged, so this checks that the temporary file
  // went away with it.
  EXPECT_TRUE(fs::is_empty(dir.path()));
  auto saved = orvisk::cover_file::save_beside(dir.path(), download("https://i.discogs.com/a.jpg"));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, dir / "cover.jpg");
  // Covers the refused download and the saved one: the image host gets no token, although the
  // settings hold one.
  for (const auto& entry : s.log()) EXPECT_TRUE(entry["authorization"].is_null());
}

}  // namespace lookup_standin_test

#endif
