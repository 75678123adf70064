// The MusicBrainz release fetch from a hand-written reply: what it asks, the
// record it builds, the credit calls of each track, and the strict reading.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fake_transport.hpp"
#include "orvisk/i18n.hpp"

namespace {

using namespace orvisk;
using test::FakeTransport;

// A missing file gives an empty string and no error of its own, so the failure shows up later,
// when the text is parsed.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(ORVISK_TEST_DATA_DIR) + "/online/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Builds a new client with a single reply for each call, so calls do not affect one another. Pass
// `urls` to see what was asked; it is filled on failure too.
std::expected<model::ReleaseInfo, std::string> fetch_with(const std::string& body, const std::string& input,
                                                          std::vector<std::string>* urls = nullptr) {
  auto fake = std::make_shared<FakeTransport>();
  auto client = test::make_client(fake);
  fake->reply(200, body);
  auto r = musicbrainz::fetch_release(input, *client);
  if (urls) *urls = fake->urls();
  return r;
}

TEST(MbFetch, BuildsTheReleaseRecord) {
  std::vector<std::string> urls;
  // The input is a page address with spaces and a query, from which just "5e6f-input" is used. The
  // id inside the reply is a different one, so the checks below can tell which of the two each
  // field is made from.
  auto r = fetch_with(fixture("mb_release_full.json"), " https://musicbrainz.org/release/5e6f-input?x ", &urls);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(urls, (std::vector<std::string>{
                      "https://musicbrainz.org/ws/2/release/5e6f-input?inc=recordings+artist-credits+labels+"
                      "artist-rels+recording-level-rels+work-rels+work-level-rels&fmt=json"}));
  EXPECT_EQ(r->artist, "Miles Davis & John Coltrane,");
  EXPECT_EQ(r->album, "Kind 'Of' Blue...");
  EXPECT_EQ(r->year, 1999);
  EXPECT_EQ(r->month, 5);
  EXPECT_EQ(r->day, 12);
  EXPECT_EQ(r->catalog, "CS 8163");
  EXPECT_EQ(r->barcode, "074646936325");
  EXPECT_EQ(r->country, "US");
  // Taken from the id in the reply, whereas the cover address below keeps the id that was asked
  // for.
  EXPECT_EQ(r->releaseUrl, "https://musicbrainz.org/release/5e6f-release");
  EXPECT_EQ(r->coverUrl, "https://coverartarchive.org/release/5e6f-input/front");
  ASSERT_EQ(r->discs.size(), 3u);
  auto titles = [&](std::size_t i) {
    std::vector<std::string> out;
    for (const auto& t : r->discs[i].tracks) out.push_back(t.title);
    return out;
  };
  EXPECT_EQ(r->discs[0].number, 1u);
  EXPECT_EQ(titles(0), (std::vector<std::string>{"So What", "Freddie Freeloader", "Blue in Green"}));
  EXPECT_EQ(r->discs[1].number, 2u);
  EXPECT_EQ(titles(1), (std::vector<std::string>{"First - Take", "Second"}));
  EXPECT_EQ(r->discs[2].number, 3u);
  // A disc without tracks is kept, so the numbers of the discs still match the release.
  EXPECT_TRUE(r->discs[2].tracks.empty());
  // The credit fields come from the recording's and its works' relations;
  // the engineer feeds none of them.
  const model::ReleaseTrack& so_what = r->discs[0].tracks[0];
  // Both the "performer" and the "instrument" relation end up here, joined with a semicolon and
  // with the instrument in brackets. The list below holds the same people with name and instrument
  // apart.
  EXPECT_EQ(so_what.performer, "Miles Davis (trumpet); John Coltrane (tenor saxophone and soprano saxophone)");
  EXPECT_EQ(so_what.performerCredits,
            (std::vector<release_apply::PerformerCredit>{
                {"Miles Davis", "trumpet"}, {"John Coltrane", "tenor saxophone and soprano saxophone"}}));
  EXPECT_EQ(so_what.composer, "Miles Davis");
  // Fed by the "lyricist" relation.
  EXPECT_EQ(so_what.songwriter, "Jon Hendricks");
  EXPECT_EQ(so_what.arranger, "");
  EXPECT_EQ(r->discs[0].tracks[1].performer, "");  // no recording
}

// Looks one step earlier than the test above: the raw list of credits before they are sorted into
// fields. The engineer is still present here.
TEST(MbFetch, CreditCallsInRelationOrder) {
  auto reply = musicbrainz::parse_release_reply(fixture("mb_release_full.json"));
  ASSERT_TRUE(reply) << reply.error().describe();
  // The reply keeps the order in which it was sent. These credits belong to the record's disc 0,
  // track 0, so indexes into the reply must not be used for the record.
  const auto& so_what = reply->media[1].tracks[1];
  ASSERT_TRUE(so_what.recording);
  using C = musicbrainz::CreditCall;
  // The third value is the instrument. It is absent, not empty, for roles that are not played on
  // one.
  EXPECT_EQ(musicbrainz::credit_calls(*so_what.recording),
            (std::vector<C>{{"performer", "Miles Davis", "trumpet"},
                            {"composer", "Miles Davis", std::nullopt},
                            {"lyricist", "Jon Hendricks", std::nullopt},
                            {"instrument", "John Coltrane", "tenor saxophone and soprano saxophone"},
                            {"engineer", "Fred Plaut", std::nullopt}}));
  EXPECT_FALSE(reply->media[0].tracks[0].recording);  // "recording": null
  EXPECT_FALSE(reply->media[0].tracks[1].recording);  // no "recording"
}

TEST(MbFetch, SmallReplies) {
  struct Case {
    const char* body;
    const char* artist;
    std::uint16_t year;
    std::uint8_t month;
    const char* catalog;
    const char* release_url;
  };
  // What can be read is kept and the rest is left at zero. In "1999-13-01" the month is
  // impossible, so the year stays and the day is dropped along with the month. "19990512" has no
  // dashes and gives just the year, "x1999" gives nothing. A join phrase after the last artist is
  // trimmed, so "A / " becomes "A", but between two artists it stays. Null and blank values count
  // as missing.
  const Case cases[] = {
      {R"({})", "", 0, 0, "", ""},
      {R"({"title":null,"date":null,"id":"  ","artist-credit":[]})", "", 0, 0, "", ""},
      {R"({"date":"1999-13-01","artist-credit":[{"name":"A","joinphrase":" / "}]})", "A", 1999, 0, "", ""},
      {R"({"date":"2003-05","artist-credit":[{"name":"A","joinphrase":" ; "},{"name":"B"}]})", "A ; B", 2003, 5, "",
       ""},
      {R"({"date":"19990512","label-info":[{"catalog-number":"K"}]})", "", 1999, 0, "K", ""},
      {R"({"date":"x1999","id":"i d"})", "", 0, 0, "", "https://musicbrainz.org/release/i d"},
  };
  for (const Case& c : cases) {
    auto r = fetch_with(c.body, "mbid");
    ASSERT_TRUE(r) << c.body << ": " << r.error();
    EXPECT_EQ(r->artist, c.artist) << c.body;
    EXPECT_EQ(r->year, c.year) << c.body;
    EXPECT_EQ(r->month, c.month) << c.body;
    // Zero in all cases, even where the date text does end in a day.
    EXPECT_EQ(r->day, 0) << c.body;
    EXPECT_EQ(r->catalog, c.catalog) << c.body;
    EXPECT_EQ(r->releaseUrl, c.release_url) << c.body;
    EXPECT_TRUE(r->discs.empty()) << c.body;
  }
  // The identifier is percent-encoded in the request and the cover address.
  std::vector<std::string> urls;
  // The slash must become %2F, or "b/c" would be read as two path segments. The release link
  // above, made from the reply's id "i d", keeps its space.
  auto r = fetch_with("{}", "a b/c", &urls);
  ASSERT_TRUE(r);
  EXPECT_TRUE(urls[0].starts_with("https://musicbrainz.org/ws/2/release/a%20b%2Fc?inc=")) << urls[0];
  EXPECT_EQ(r->coverUrl, "https://coverartarchive.org/release/a%20b%2Fc/front");
}

TEST(MbFetch, ReadingErrorsNameTheRecordAndThePlace) {
  // 129 opening brackets, one more than the reader allows; the error points at the bracket that is
  // too many.
  std::string deep;
  for (int i = 0; i < 129; ++i) deep += "[";
  for (int i = 0; i < 129; ++i) deep += "]";
  // The outer object is one level and the 127 arrays make it 128. The field "x" is not one the
  // reader uses, yet its nesting still counts.
  std::string ok_deep = "{\"x\":";
  for (int i = 0; i < 127; ++i) ok_deep += "[";
  for (int i = 0; i < 127; ++i) ok_deep += "]";
  ok_deep += "}";
  // The position is the last character read of the offending value: in the second case the 7 is
  // the 22nd character. 4294967296 is 2^32, one above what a u32 holds. A repeated field is
  // reported at the end of its second name. A form feed is not white space in JSON, so it counts
  // as trailing text.
  const std::pair<std::string, std::string> cases[] = {
      {"{\n  \"media\": null\n}", "invalid type: null, expected a sequence at line 2 column 15"},
      {"{\"media\":[{\"tracks\":[7]}]}", "invalid type: integer `7`, expected struct MbTrack at line 1 column 22"},
      {"{\"media\":[{\"position\":-1}]}", "invalid type: integer `-1`, expected u32 at line 1 column 24"},
      {"{\"media\":[{\"position\":4294967296}]}",
       "invalid type: integer `4294967296`, expected u32 at line 1 column 32"},
      {"{\"title\":\"a\",\"title\":\"b\"}", "duplicate field `title` at line 1 column 20"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}\f", "trailing characters at line 1 column 3"},
      {"[]", "invalid type: sequence, expected struct MbReleaseFull at line 1 column 1"},
      {"{\"media\":[{\"tracks\":[{\"recording\":{\"relations\":[{\"attributes\":[null]}]}}]}]}",
       "invalid type: null, expected a string at line 1 column 67"},
      {deep, "recursion limit exceeded at line 1 column 129"},
  };
  for (const auto& [body, what] : cases) {
    auto r = fetch_with(body, "x");
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error(), "unexpected MusicBrainz response: " + what) << body;
  }
  EXPECT_TRUE(fetch_with(ok_deep, "x")) << "128 levels are allowed";
  // Space, tab, carriage return and line feed are the white space JSON allows, here on both sides
  // of the value.
  EXPECT_TRUE(fetch_with(" \t\r\n{}\r\n\t ", "x"));
}

}  // namespace
