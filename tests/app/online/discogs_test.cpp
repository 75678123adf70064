// Discogs: what the client sends where (the token only to the API host, a
// malformed token never), the failure sentences, the search's parameter
// sets and reply reading, the release reader with its tracklist flattening,
// and the cover download that takes only a Discogs image answered directly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fake_transport.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/online/release_apply.hpp"

namespace {

using namespace orvisk;
using test::FakeTransport;
namespace fs = std::filesystem;

// The value is distinctive enough to be searched for in error text, which is how
// StatusAndTransportSentences shows that no failure sentence quotes it.
const std::string TOKEN = "tok3n";

// The name is matched exactly, case included, and the first match wins. The optional keeps a
// missing header apart from one sent with an empty value, and the token tests rely on that
// difference.
std::optional<std::string> authorization(const FakeTransport::Call& call) {
  for (const auto& h : call.headers) {
    if (h.name == "Authorization") return h.value;
  }
  return std::nullopt;
}

// gtest builds a new fixture for each test, so queued replies and recorded calls do not carry over
// between tests. Within one test they pile up, hence the clear() calls in the loops. The fake is
// declared before the client because members are initialised in that order and the client is built
// from it.
struct Dc : testing::Test {
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  std::unique_ptr<discogs::Client> client = test::make_discogs_client(fake);
};

TEST_F(Dc, TokenGoesOnlyToTheApiHostOverHttps) {
  struct Case {
    const char* address;
    bool sent;      // a request goes out at all
    bool token;     // with the Authorization header
  };
  const Case cases[] = {
      {"https://api.discogs.com/releases/1", true, true},
      {"HTTPS://API.DISCOGS.COM/releases/1", true, true},
      {"https://user@api.discogs.com:443/releases/1", true, true},
      {"https://www.discogs.com/release/1", true, false},
      {"https://i.discogs.com/x.jpg", true, false},
      {"https://discogs.com/", true, false},
      {"http://api.discogs.com/releases/1", false, false},
      {"https://api.discogs.com.evil.test/releases/1", false, false},
      {"https://notdiscogs.com/releases/1", false, false},
      {"ftp://api.discogs.com/releases/1", false, false},
      {"https://evil.test/?h=api.discogs.com", false, false},
  };
  for (const Case& c : cases) {
    fake->calls.clear();
    fake->reply(200, "{}");
    auto r = discogs::http_get(c.address, TOKEN, *client);
    EXPECT_EQ(r.has_value(), c.sent) << c.address;
    // This has to be an ASSERT, since calls[0] is read below and would be out of range if nothing
    // had been sent.
    ASSERT_EQ(fake->calls.size(), c.sent ? 1u : 0u) << c.address;
    if (!c.sent) {
      EXPECT_EQ(r.error(), i18n::t("discogs.unreachable"));
      // The refused address used up no reply, so the queued one is dropped to keep one reply per
      // case.
      fake->replies.clear();
      continue;
    }
    // The optional type is spelled out because a plain string and nullopt have no common type for
    // the conditional operator.
    EXPECT_EQ(authorization(fake->calls[0]), c.token ? std::optional<std::string>("Discogs token=" + TOKEN) : std::nullopt)
        << c.address;
    // The agent is expected as the first header and compared in full, so a change to the product
    // name or version in the client must be made here too.
    EXPECT_EQ(fake->calls[0].headers.front(), (net::Header{"User-Agent", "Orvisk/2.12.0"}));
  }
  // An empty token sends no header at all.
  fake->calls.clear();
  fake->reply(200, "{}");
  // An empty token is valid input meaning an anonymous request, unlike the malformed tokens of the
  // next test, which end in an error.
  ASSERT_TRUE(discogs::http_get("https://api.discogs.com/releases/1", "", *client));
  EXPECT_EQ(authorization(fake->calls[0]), std::nullopt);
}

TEST_F(Dc, TokenWithAControlCharacterIsRefusedBeforeAnyRequest) {
  // The last entry passes its length, because the constructor from a plain literal would stop at
  // the NUL and test just "a". The list also holds a tab and DEL, so the rule covers more than
  // line breaks.
  for (const std::string& bad : {std::string("a\r\nX-Evil: 1"), std::string("a\nb"), std::string("a\tb"),
                                std::string("a\x7F"), std::string("a\0b", 3)}) {
    auto r = discogs::http_get("https://api.discogs.com/releases/1", bad, *client);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), i18n::t("discogs.token_malformed"));
  }
  // Checked once after the loop: no call was recorded for any of the five tokens, so the refusal
  // comes before the transport is reached.
  EXPECT_TRUE(fake->calls.empty());
  // The two UTF-8 bytes of the ü are both above 0x7F. A control character check done on signed
  // chars would see them as negative and refuse this token.
  EXPECT_FALSE(discogs::token_malformed("plain-token_with.ünicode"));
}

TEST_F(Dc, StatusAndTransportSentences) {
  struct Case {
    long status;
    std::string sentence;
  };
  const std::string address = "https://api.discogs.com/releases/7";
  // 401 and 403 share one sentence. A status without a sentence of its own, here 500, falls to the
  // general one, which names the address and the code.
  const Case cases[] = {
      {401, i18n::t("discogs.rejected")},
      {403, i18n::t("discogs.rejected")},
      {404, i18n::t("discogs.not_found")},
      {429, i18n::t("discogs.rate_limited")},
      {500, i18n::t_args("discogs.request_failed", {{"other", address + ": status code 500"}})},
  };
  for (const Case& c : cases) {
    fake->reply(c.status, "{}");
    auto r = discogs::http_get(address, TOKEN, *client);
    ASSERT_FALSE(r) << c.status;
    EXPECT_EQ(r.error(), c.sentence) << c.status;
    EXPECT_EQ(r.error().find(TOKEN), std::string::npos);
  }
  // The transport's own text is not passed on: the result is the same sentence that a refused
  // address gets in the first test.
  fake->fail("connection refused");
  EXPECT_EQ(discogs::http_get(address, TOKEN, *client).error(), i18n::t("discogs.unreachable"));
  // A redirect comes back as it is, not followed.
  fake->calls.clear();
  // For http_get a 302 is a success, so a caller has to look at the status itself. download_cover
  // does, and turns it into its own refusal, as the cover tests show.
  fake->reply(302, "", {{"Location", "https://evil.test/"}});
  auto moved = discogs::http_get(address, TOKEN, *client);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 302);
  EXPECT_EQ(fake->calls.size(), 1u);
}

TEST(DcAgent, AFailedBuildIsTriedAgain) {
  auto fake = std::make_shared<FakeTransport>();
  int fails = 1;
  // The counter is captured by reference and lives across builds: the first build sees 1 and
  // fails, the second sees 0 and hands out the fake. If the client kept the first failure, the
  // second request below would fail as well.
  discogs::Client client([&]() -> std::expected<std::shared_ptr<net::HttpTransport>, std::string> {
    if (fails-- > 0) return std::unexpected(std::string("no TLS"));
    return fake;
  });
  // No reply is queued yet, because a failed build ends the call before there is a transport to
  // ask.
  auto first = discogs::http_get("https://api.discogs.com/releases/1", "", client);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), i18n::t_args("discogs.tls_init_failed", {{"e", "no TLS"}}));
  fake->reply(200, "{}");
  EXPECT_TRUE(discogs::http_get("https://api.discogs.com/releases/1", "", client));
}

TEST_F(Dc, JsonBody) {
  // One byte over the cap is the smallest body that must be refused. Spaces are valid UTF-8, so
  // size is the only possible reason.
  net::Response big{200, {}, std::string(discogs::JSON_BODY_CAP + 1, ' ')};
  EXPECT_EQ(discogs::read_json_body(std::move(big)).error(), i18n::t("discogs.response_too_large"));
  // The byte 0xFF cannot occur anywhere in UTF-8, so this body fails on its encoding before its
  // JSON matters.
  EXPECT_EQ(discogs::read_json_body(net::Response{200, {}, "\xFF"}).error(),
            i18n::t_args("discogs.unexpected_response", {{"e", "not UTF-8"}}));
  EXPECT_EQ(*discogs::read_json_body(net::Response{200, {}, "{}"}), "{}");
}

// ---- Search ----

TEST(DcSearch, ParameterSetsAndAddresses) {
  // Keeps the order of the sets, which matters because search_releases asks them one after another
  // and stops at the first with hits.
  auto addresses = [](std::string_view artist, std::string_view title, std::vector<std::string> codes) {
    std::vector<std::string> out;
    for (const auto& set : discogs::search_param_sets(artist, title, codes)) out.push_back(discogs::search_address(set));
    return out;
  };
  const std::string base = "https://api.discogs.com/database/search?type=release&per_page=25";
  // Codes are trimmed and the blank one is dropped. Thirteen digits are tried as barcode first,
  // then as catalogue number; "SACD 1/2" goes the other way round. Artist with title and then
  // title alone follow. Each set comes with the SACD filter first and then without it, so two
  // codes give (2 x 2 + 2) x 2 = 12 addresses.
  EXPECT_EQ(addresses(" Bill Evans ", " A & B=C ", {" 0123456789012 ", "", "SACD 1/2"}),
            (std::vector<std::string>{
                base + "&barcode=0123456789012&format=SACD", base + "&barcode=0123456789012",
                base + "&catno=0123456789012&format=SACD", base + "&catno=0123456789012",
                base + "&catno=SACD%201%2F2&format=SACD", base + "&catno=SACD%201%2F2",
                base + "&barcode=SACD%201%2F2&format=SACD", base + "&barcode=SACD%201%2F2",
                base + "&artist=Bill%20Evans&release_title=A%20%26%20B%3DC&format=SACD",
                base + "&artist=Bill%20Evans&release_title=A%20%26%20B%3DC",
                base + "&release_title=A%20%26%20B%3DC&format=SACD", base + "&release_title=A%20%26%20B%3DC"}));
  // 7 and 15 digits are no barcode; an artist without a title adds nothing.
  EXPECT_EQ(addresses("Artist", "", {"1234567", "123456789012345"}),
            (std::vector<std::string>{base + "&catno=1234567&format=SACD", base + "&catno=1234567",
                                      base + "&barcode=1234567&format=SACD", base + "&barcode=1234567",
                                      base + "&catno=123456789012345&format=SACD", base + "&catno=123456789012345",
                                      base + "&barcode=123456789012345&format=SACD",
                                      base + "&barcode=123456789012345"}));
  // A title of spaces counts as no title, and with no codes either there is nothing to ask for.
  EXPECT_TRUE(addresses("Artist", " ", {}).empty());
}

TEST(DcSearch, ReadsHits) {
  // Of the 13 entries, the second id 5, the id 0 and the one without an id are dropped, which
  // leaves the 10 counted below. For a repeated id the first entry stays, so "dup" does not
  // replace "T".
  auto hits = discogs::parse_search_response(R"({"results":[
    {"id":5,"title":" T ","year":"1999","catno":" C1 ","format":["SACD"," Hybrid","Album"],"country":" DE ","thumb":" t "},
    {"id":6,"year":1999,"format":["CD","CD"]},
    {"id":5,"title":"dup"},
    {"id":0,"title":"no id"},
    {"title":"absent id"},
    {"id":7,"year":"unknown"},{"id":8,"year":null},{"id":9,"year":-1},{"id":10,"year":"+2001"},
    {"id":11,"year":70000},{"id":12,"year":"70000"},{"id":13,"year":1.5},{"id":14,"year":""}],"pagination":{}})");
  ASSERT_TRUE(hits) << hits.error().describe();
  ASSERT_EQ(hits->size(), 10u);
  const model::SearchHit& a = (*hits)[0];
  EXPECT_EQ(a.id, "5");
  EXPECT_EQ(a.source, model::HitSource::Discogs);
  EXPECT_EQ(a.title, "T");
  EXPECT_EQ(a.catalog, "C1");
  EXPECT_EQ(a.country, "DE");
  // The thumb is passed on as it came, while title, catalogue number and country are trimmed.
  EXPECT_EQ(a.thumb, " t ");
  // The formats are joined with a comma and a space but not trimmed, so " Hybrid" leaves two
  // spaces.
  EXPECT_EQ(a.format, "SACD,  Hybrid, Album");
  EXPECT_TRUE(a.sacdMatch);
  EXPECT_EQ(a.year, 1999);
  EXPECT_EQ((*hits)[1].format, "CD, CD");
  EXPECT_FALSE((*hits)[1].sacdMatch);
  std::vector<std::pair<std::string, std::uint16_t>> years;
  for (const auto& h : *hits) years.emplace_back(h.id, h.year);
  // The search is lenient about years: a number or a text is taken, and what cannot be read
  // becomes 0 without losing the hit. The number 70000 is clamped to 65535, the 16-bit maximum,
  // while the text "70000" gives 0. The release reader is stricter and refuses the whole reply for
  // -1 or 1.0.
  EXPECT_EQ(years, (std::vector<std::pair<std::string, std::uint16_t>>{{"5", 1999},
                                                                        {"6", 1999},
                                                                        {"7", 0},
                                                                        {"8", 0},
                                                                        {"9", 0},
                                                                        {"10", 2001},
                                                                        {"11", 65535},
                                                                        {"12", 0},
                                                                        {"13", 0},
                                                                        {"14", 0}}));
}

TEST(DcSearch, RefusedReplies) {
  struct Case {
    const char* body;
    const char* names;  // part of the description, empty: any
  };
  // A missing title is fine, as id 6 above shows, but an explicit null is refused. One bad entry
  // refuses the whole reply, as do a repeated key and text after the closing brace.
  const Case cases[] = {
      {R"({"results":[{"id":1,"title":null}]})", ""},
      {R"({"results":[{"id":-1}]})", ""},
      {R"({"results":[{"id":"1"}]})", ""},
      {R"({"results":["x"]})", "struct ApiSearchHit"},
      {R"([])", "struct ApiSearch"},
      {R"({"results":[{"id":1,"format":[null]}]})", ""},
      {R"({"results":[],"results":[]})", ""},
      {R"({"results":[]} x)", ""},
  };
  for (const Case& c : cases) {
    auto r = discogs::parse_search_response(c.body);
    ASSERT_FALSE(r) << c.body;
    // Finding an empty string succeeds at position 0, so a case with empty names asks just for the
    // refusal.
    EXPECT_NE(r.error().describe().find(c.names), std::string::npos) << r.error().describe();
  }
}

TEST_F(Dc, SearchStopsAtTheFirstSetWithHitsAndRanks) {
  // The first set answers with an empty list and the second with a lone id 0 that is dropped, so
  // both count as no hits and the third set is asked.
  fake->reply(200, R"({"results":[]})");
  fake->reply(200, R"({"results":[{"id":0}]})");
  fake->reply(200, R"({"results":[{"id":1,"catno":"X","format":["CD"]},{"id":2,"catno":"AB-1","format":["CD"]},{"id":3,"format":["SACD"]}]})");
  auto hits = discogs::search_releases("A", "T", {"ab 1"}, TOKEN, *client);
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(fake->calls.size(), 3u);
  std::vector<std::string> ids;
  for (const auto& h : *hits) ids.push_back(h.id);
  // "ab 1" matches the catalogue number "AB-1" despite case and separator, which puts id 2 first
  // although it is a CD. The SACD follows, then the plain CD, which came first in the reply.
  EXPECT_EQ(ids, (std::vector<std::string>{"2", "3", "1"}));
  EXPECT_TRUE((*hits)[0].catalogMatch);
  // Nothing anywhere: every set asked, an empty list.
  fake->calls.clear();
  // More replies are queued than needed. With a title alone there are two sets, with and without
  // the SACD filter, so two calls are made and two replies stay behind.
  for (int i = 0; i < 4; ++i) fake->reply(200, R"({"results":[]})");
  auto none = discogs::search_releases("", "T", {}, "", *client);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(fake->calls.size(), 2u);
  // A bad reply ends the search with its sentence.
  fake->replies.clear();
  fake->reply(200, R"({"results":[{"id":1,"title":null}]})");
  auto bad = discogs::search_releases("", "T", {}, "", *client);
  ASSERT_FALSE(bad);
  // Filling the placeholder with an empty string gives the fixed start of the sentence. This works
  // as long as the translation has the placeholder at its end.
  EXPECT_TRUE(bad.error().starts_with(i18n::t_args("discogs.unexpected_response", {{"e", ""}})));
}

// ---- Release ----

model::ReleaseInfo parsed(const std::string& body) {
  auto r = discogs::parse_release_response(body);
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one. After a failure the caller gets an empty ReleaseInfo, so its own checks fail
  // instead of reading a missing value.
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? *r : model::ReleaseInfo{};
}

TEST(DcRelease, ArtistJoins) {
  struct Case {
    const char* artists;
    const char* expected;
  };
  // A comma or slash sits right behind the name, "&" gets a space on both sides, and an empty join
  // becomes a comma. A blank name drops out together with its join, so "feat." is lost and A's "&"
  // links A to B. The last join is ignored, and equal names after cleaning are both kept. The J
  // delimiter is needed where the text holds a bracket followed by a quote, which would end a
  // plain raw string.
  const Case cases[] = {
      {R"([{"name":"A","join":","},{"name":"B"}])", "A, B"},
      {R"([{"name":"A","join":" / "},{"name":"B"}])", "A/ B"},
      {R"([{"name":"A","join":"&"},{"name":"B","join":"ignored"}])", "A & B"},
      {R"J([{"name":"A","join":""},{"name":"B (2)"}])J", "A, B"},
      {R"([{"name":"A","join":"&"},{"name":"  ","join":"feat."},{"name":"B"}])", "A & B"},
      {R"J([{"name":"Same (2)"},{"name":"Same"}])J", "Same, Same"},
      {R"([])", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parsed(std::string(R"({"artists":)") + c.artists + "}").artist, c.expected) << c.artists;
  }
}

TEST(DcRelease, CleanArtist) {
  // One trailing bracket of digits goes, or an empty one, if a space stands before it: "A (1)
  // (22)" loses just "(22)". Trimming comes first, so " (7)" becomes "(7)", has no space left
  // before it and stays.
  const std::pair<const char*, const char*> cases[] = {
      {" Bo Ek (2) ", "Bo Ek"}, {"Bo Ek ()", "Bo Ek"},       {"Bo (UK)", "Bo (UK)"},  {"Bo (2b)", "Bo (2b)"},
      {"Bo (2) x", "Bo (2) x"}, {"Bo(2)", "Bo(2)"},          {"  ", ""},             {" (7)", "(7)"},
      {"A (1) (22)", "A (1)"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(discogs::clean_artist(in), out) << in;
}

TEST(DcRelease, FieldsFromTheReply) {
  // Covers the choices among several entries: the first label, the cover when no image is exactly
  // "primary", and the barcode marked as scanned, which wins over an earlier one.
  const auto r = parsed(R"({"id":123,"title":" Kind \u201cOf\u201d Blue ","year":1999,"released":"1999-05-00",
    "country":" US ","labels":[{"catno":" "},{"catno":"L2"}],
    "images":[{"type":"secondary","uri":"https://i.discogs.com/2.jpg"},{"type":"Primary","uri":"https://i.discogs.com/p.jpg"}],
    "identifiers":[{"type":"Barcode","value":"0 12345 67890 1"},{"type":"barcode","value":"4 006408 123456","description":"Scanned"},
                   {"type":"Barcode ","value":"99999999"}]})");
  // The album keeps its outer spaces, while the typographic quotes become plain ones.
  EXPECT_EQ(r.album, " Kind \"Of\" Blue ");
  EXPECT_EQ(r.year, 1999);
  EXPECT_EQ(r.month, 5);
  // A day of 00 in the released date reads as 0, unknown, and does not spoil the month.
  EXPECT_EQ(r.day, 0);
  EXPECT_EQ(r.country, "US");
  EXPECT_EQ(r.catalog, "");  // the first label's, even when empty
  EXPECT_EQ(r.barcode, "4006408123456");
  EXPECT_EQ(r.coverUrl, "https://i.discogs.com/2.jpg");  // "Primary" is not "primary"
  EXPECT_EQ(r.releaseUrl, "https://www.discogs.com/release/123");

  // The date names 2001 but the year, clamped from 70000, is 65535, and month and day are not
  // filled in when the two differ. The primary image wins even with an empty address, so the first
  // image is not used in its place. The scanned barcode loses its hyphen, and without an id there
  // is no release address.
  const auto s = parsed(R"({"released":"2001-02-03","year":70000,"images":[{"uri":"a"},{"type":"primary","uri":""}],
    "identifiers":[{"type":"barcode","value":"123"},{"type":"BARCODE","value":"12-345","description":"as scanned"}]})");
  EXPECT_EQ(s.year, 65535);
  EXPECT_EQ(s.month, 0);
  EXPECT_EQ(s.coverUrl, "");
  EXPECT_EQ(s.barcode, "12345");
  EXPECT_EQ(s.releaseUrl, "");

  // The year is not taken from the released date: without a year field it stays 0, and so does the
  // day. Only digits survive in a barcode, so "a1" becomes "1".
  const auto t = parsed(R"({"released":"2001-02-03","labels":[{"catno":" C-1 "}],"identifiers":[{"type":"barcode","value":"a1"}]})");
  EXPECT_EQ(t.year, 0);
  EXPECT_EQ(t.day, 0);
  EXPECT_EQ(t.catalog, "C-1");
  EXPECT_EQ(t.barcode, "1");
}

TEST(DcRelease, RefusedReplies) {
  // Each round opens an array and an object, so 64 rounds make 128 levels. The outer object and
  // the innermost array bring it to 130, over the limit.
  std::string deep = R"({"tracklist":)";
  for (int i = 0; i < 64; ++i) deep += R"([{"sub_tracks":)";
  deep += "[]";
  for (int i = 0; i < 64; ++i) deep += "}]";
  deep += "}";
  struct Case {
    std::string body;
    const char* names;
  };
  // Numbers must be whole and in range: 4294967296 is one more than 32 bits hold,
  // 18446744073709551616 one more than 64 bits. A value of the wrong kind must name the struct
  // that was being read, which ties these strings to the reader's type names.
  const Case cases[] = {
      {R"({"title":null})", ""},
      {R"({"year":1.0})", ""},
      {R"({"year":1e3})", ""},
      {R"({"year":-1})", ""},
      {R"({"year":4294967296})", ""},
      {R"({"id":18446744073709551616})", ""},
      {R"({"title":"a","title":"b"})", ""},
      {R"({} {})", ""},
      {R"({"title":"a")", ""},
      {R"(5)", "struct ApiRelease"},
      {R"(["Title"])", "struct ApiRelease"},
      {R"({"artists":["A"]})", "struct ApiArtist"},
      {R"({"labels":[1]})", "struct ApiLabel"},
      {R"({"images":[true]})", "struct ApiImage"},
      {R"({"tracklist":["t"]})", "struct ApiTrack"},
      {R"({"identifiers":[[]]})", "struct ApiIdentifier"},
      {R"({"extraartists":[null]})", "struct ApiCredit"},
      {deep, ""},
  };
  for (const Case& c : cases) {
    auto r = discogs::parse_release_response(c.body);
    // The body is cut to 60 characters because the deeply nested one would flood the failure
    // message.
    ASSERT_FALSE(r) << c.body.substr(0, 60);
    const std::string lead = i18n::t_args("discogs.unexpected_response", {{"e", ""}});
    EXPECT_TRUE(r.error().starts_with(lead)) << r.error();
    EXPECT_NE(r.error().find(c.names), std::string::npos) << r.error();
    // Every refusal also gives a position, the one for too deep nesting included.
    EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
  }
  // 128 levels are read.
  std::string ok = R"({"tracklist":)";
  // 63 rounds make 126 levels; with the outer object and the innermost array that is exactly 128.
  for (int i = 0; i < 63; ++i) ok += R"([{"sub_tracks":)";
  ok += "[]";
  for (int i = 0; i < 63; ++i) ok += "}]";
  ok += "}";
  EXPECT_TRUE(discogs::parse_release_response(ok));
}

TEST(DcRelease, DiscsFromPositionsAndReleaseWideCredits) {
  // The disc is the number before the hyphen, and discs come out in ascending order although "2-1"
  // arrives first; tracks keep their order within a disc. A credit with blank tracks applies to
  // the whole release, while one limited to "1 to 3" reaches no track, so Conny is the only
  // performer.
  const auto r = parsed(R"({"extraartists":[{"name":"Conny","role":"Conductor","tracks":" "},
      {"name":"Ranged","role":"Piano","tracks":"1 to 3"}],
    "tracklist":[{"type_":"track","position":"2-1","title":"a"},{"type_":"track","position":"1-1","title":"b"},
                 {"type_":"track","position":"2-2","title":"c \u2013 d"}]})");
  ASSERT_EQ(r.discs.size(), 2u);
  EXPECT_EQ(r.discs[0].number, 1u);
  ASSERT_EQ(r.discs[0].tracks.size(), 1u);
  EXPECT_EQ(r.discs[0].tracks[0].title, "b");
  EXPECT_EQ(r.discs[1].number, 2u);
  ASSERT_EQ(r.discs[1].tracks.size(), 2u);
  EXPECT_EQ(r.discs[1].tracks[1].title, "c - d");
  for (const auto& d : r.discs) {
    for (const auto& t : d.tracks) EXPECT_EQ(t.performer, "Conny");
  }
}

// ---- Flattening ----

TEST(DcFlatten, DiscOfOr) {
  struct Case {
    const char* position;
    std::uint32_t fallback;
    std::uint32_t disc;
  };
  // The fallback serves blank positions only: "1" with fallback 5 is still disc 1. A disc of 0
  // becomes 1, whether from "0-1" or from a fallback of 0. 4294967295 is the largest number
  // accepted; one more overflows and gives 1.
  const Case cases[] = {{"2-05", 0, 2},  {"CD3-1", 0, 3}, {"1", 5, 1},    {"A1", 0, 1},
                        {"", 0, 1},      {"  ", 4, 4},    {"-3", 0, 1},   {"0-1", 0, 1},
                        {"4294967296-1", 0, 1}, {"4294967295-1", 0, 4294967295u}, {"x-1", 7, 1}};
  for (const Case& c : cases) EXPECT_EQ(discogs::disc_of_or(c.position, c.fallback), c.disc) << c.position;
}

TEST(DcFlatten, SectionHeadings) {
  // A number may be in digits or Roman, joined to the word or apart, and text may follow a colon.
  // "disque" passes with no number at all. All inputs here are already in lower case.
  for (const char* yes : {"cd 1", "disc ii", "vol. 3", "volume 12", "disque", "side b", "bonus tracks", "out-takes",
                          "sacd layer", "cd2", "discii", "disk 4", "side 2", "disc 1: the studio album", "demos"}) {
    EXPECT_TRUE(discogs::is_section_heading(yes)) << yes;
  }
  // Near misses: numbers written as words, two letters after "side", trailing letters as in
  // "cd2a", and longer words that merely begin like a known one.
  for (const char* no : {"disc two", "side one", "demo", "symphony no. 5", "cd2a", "discus", "side bb", "cds 1",
                         "the original album!"}) {
    EXPECT_FALSE(discogs::is_section_heading(no)) << no;
  }
  EXPECT_TRUE(discogs::is_section_heading("the original album"));
}

TEST(DcFlatten, InstrumentOfRole) {
  // For "Performer" and "Strings" the bracket names the instrument; for "Guitar" or "Choir" the
  // role itself does and the bracket is dropped. Only the outermost bracket is removed, so "violin
  // [solo]" keeps its inner one. Of several roles the first counts, and the result is in lower
  // case.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Guitar [Acoustic]", "guitar"},
      {"Performer [Soprano Saxophone]", "soprano saxophone"},
      {"Vocals [Backing]", "vocals"},
      {"Conductor", std::nullopt},
      {"Written-By [Lyrics]", std::nullopt},
      {"Drum Programming By", std::nullopt},
      {"Strings [Violin [Solo]]", "violin [solo]"},
      {"Keyboards, Backing-Vocals", "keyboards"},
      {"Choir [Boys]", "choir"},
  };
  for (const auto& [role, instrument] : cases) EXPECT_EQ(discogs::instrument_of(role), instrument) << role;
}

std::vector<std::pair<std::uint32_t, model::ReleaseTrack>> flat(const std::string& tracklist,
                                                                const std::string& release_credits = "[]") {
  // Wraps the tracklist in a whole reply and goes through the public reader, so these tests cover
  // parsing, flattening and disc sorting together.
  auto r = discogs::parse_release_response(R"({"tracklist":)" + tracklist + R"(,"extraartists":)" + release_credits + "}");
  EXPECT_TRUE(r) << (r ? "" : r.error());
  std::vector<std::pair<std::uint32_t, model::ReleaseTrack>> out;
  if (r) {
    // The output follows the sorted discs, not the tracklist, so indexes into it can differ from
    // the order of the input.
    for (const auto& d : r->discs) {
      for (const auto& t : d.tracks) out.emplace_back(d.number, t);
    }
  }
  return out;
}

std::vector<std::string> titles(const std::vector<std::pair<std::uint32_t, model::ReleaseTrack>>& f) {
  std::vector<std::string> out;
  for (const auto& [d, t] : f) out.push_back(std::to_string(d) + ":" + t.title);
  return out;
}

TEST(DcFlatten, HeadingsIndexTracksAndDiscs) {
  // "CD 2" is a section heading: it gives no prefix and does not move "plain" off disc 1. An empty
  // title leaves the earlier heading in force, while " - " clears it. An index with sub-tracks
  // lends them its title and disc, then the heading applies again; an index without any acts as a
  // new heading.
  const auto f = flat(R"([
    {"type_":"heading","title":"CD 2"},
    {"type_":"track","position":"1","title":"plain"},
    {"type_":"heading","title":"Symphony No. 5:","extraartists":[{"name":"Head","role":"Composed By"}]},
    {"type_":"track","position":"2","title":"Allegro"},
    {"type_":"heading","title":""},
    {"type_":"track","position":"3","title":"still under"},
    {"type_":"index","position":"2-3","title":"Suite","extraartists":[{"name":"Idx","role":"Arranged By"}],
     "sub_tracks":[{"type_":"track","position":"","title":"Prelude"},{"type_":"track","title":"Gigue"}]},
    {"type_":"track","position":"4","title":"after index"},
    {"type_":"index","position":"5","title":"Empty index"},
    {"type_":"track","position":"6","title":"under empty index"},
    {"type_":"heading","title":" - "},
    {"type_":"track","position":"7","title":"cleared"}])");
  // The Suite tracks stand last because position "2-3" puts them on disc 2. Their own positions
  // are blank or absent, so they take the disc of the index.
  EXPECT_EQ(titles(f), (std::vector<std::string>{"1:plain", "1:Symphony No. 5: - Allegro",
                                                 "1:Symphony No. 5: - still under", "1:Symphony No. 5: - after index",
                                                 "1:Empty index - under empty index", "1:cleared", "2:Suite - Prelude",
                                                 "2:Suite - Gigue"}));
  // Credits: the heading's reach its tracks and the index's sub-tracks; a
  // later heading replaces them.
  EXPECT_EQ(f[1].second.composer, "Head");
  EXPECT_EQ(f[6].second.composer, "Head");
  EXPECT_EQ(f[6].second.arranger, "Idx");
  // The arranger of the index ends with its sub-tracks and does not reach the track after it.
  EXPECT_EQ(f[3].second.arranger, "");
  EXPECT_EQ(f[4].second.composer, "");
  EXPECT_EQ(f[5].second.composer, "");
}

TEST(DcFlatten, CreditNamesAndFields) {
  // The name variation is preferred unless blank; then the main name is used without its "(2)".
  // "Guitar [Acoustic], Vocals" yields one performer entry with the first instrument. "Piano
  // Technician" and "Music By" fill no field. Fay, credited for the whole release, fills the
  // arranger that the track itself lacks.
  const auto f = flat(R"J([{"type_":"track","position":"1","title":"t","extraartists":[
      {"name":"Ann Lee","anv":"A. Lee","role":"Violin"},
      {"name":"Bo Ek (2)","anv":" ","role":"Guitar [Acoustic], Vocals"},
      {"name":"Cy","role":"Written-By [Lyrics]"},
      {"name":"Di","role":"Piano Technician"},
      {"name":"Ed","role":"Music By"}]}])J",
                      R"([{"name":"Fay","role":"Orchestrated By","tracks":""}])");
  ASSERT_EQ(f.size(), 1u);
  const model::ReleaseTrack& t = f[0].second;
  EXPECT_EQ(t.performer, "A. Lee (violin); Bo Ek (guitar)");
  EXPECT_EQ(t.songwriter, "Cy");
  EXPECT_EQ(t.composer, "");
  EXPECT_EQ(t.arranger, "Fay");
}

// ---- Track credits ----

TEST(TrackCredits, RoleRules) {
  struct Case {
    const char* role;
    const char* field;  // "" none
  };
  // Roles are matched as whole words or phrases: "Bass Guitar" counts, "Guitarist" and "Composers"
  // do not. An arranger role wins over the instrument it mentions, so "Vocal Arranger" makes no
  // performer.
  const Case cases[] = {
      {"Piano Technician", ""},          {"Piano", "performer"},           {"Conductor", "performer"},
      {"Orchestrated By", "arranger"},   {"Written-By", "songwriter"},     {"Music By", ""},
      {"Vocal Arranger", "arranger"},    {"Instrument Arranger", "arranger"}, {"Composers", ""},
      {"Guitarist", ""},                 {"Bass Guitar", "performer"},     {"Drum Programming By", ""},
      {"Producer", ""},                  {"Lyrics By, Written-By", "songwriter"}, {"Vocal Coach", ""},
  };
  for (const Case& c : cases) {
    release_apply::TrackCredits tc;
    tc.add(c.role, "N", std::nullopt);
    // The names are strung together, so a role that landed in two lists would give something like
    // "performerarranger" and fail the comparison.
    std::string got;
    if (!tc.performers.empty()) got += "performer";
    if (!tc.songwriters.empty()) got += "songwriter";
    if (!tc.composers.empty()) got += "composer";
    if (!tc.arrangers.empty()) got += "arranger";
    EXPECT_EQ(got, c.field) << c.role;
  }
  release_apply::TrackCredits both;
  // One combined role may fill two lists. The second N is trimmed and recognised as a repeat, and
  // a blank name adds nothing.
  both.add("Composed By, Arranged By", "N", std::nullopt);
  both.add("Composed By", " N ", std::nullopt);
  both.add("Vocals", "  ", std::nullopt);
  EXPECT_EQ(both.composers, (std::vector<std::string>{"N"}));
  EXPECT_EQ(both.arrangers, (std::vector<std::string>{"N"}));
  EXPECT_TRUE(both.performers.empty());
}

TEST(TrackCredits, PerformersAndFormats) {
  release_apply::TrackCredits tc;
  // A credit is a repeat only if both name and instrument agree. Case matters in the instrument,
  // so "Violin" stays beside "violin". The typographic hyphen equals the plain one, so the last
  // name is dropped and the first spelling is kept: seven calls leave five entries.
  tc.add("Performer", "Ann Lee", "violin");
  tc.add("Performer", "Ann Lee", "viola");
  tc.add("Performer", "Ann Lee", std::nullopt);
  tc.add("Performer", "Ann Lee", " ");  // blank instrument: the same as none
  tc.add("Performer", "Ann Lee", "Violin");
  tc.add("Performer", "Ann\u2010Lee", "violin");
  tc.add("Performer", "Ann-Lee", "violin");
  using C = release_apply::PerformerCredit;
  EXPECT_EQ(tc.performers, (std::vector<C>{{"Ann Lee", "violin"}, {"Ann Lee", "viola"}, {"Ann Lee", std::nullopt},
                                           {"Ann Lee", "Violin"}, {"Ann\u2010Lee", "violin"}}));
  const std::vector<C> three{{"Ann Lee", "violin"}, {"Ann Lee", "viola"}, {"Bo Ek", std::nullopt}};
  EXPECT_EQ(release_apply::format_performer(three), "Ann Lee (violin); Ann Lee (viola); Bo Ek");
  // Without instruments the two Ann Lee entries become one.
  EXPECT_EQ(release_apply::format_performer_names_only(three), "Ann Lee; Bo Ek");
  // The curly apostrophe is made plain before names are compared, so both entries merge and the
  // plain form is printed.
  EXPECT_EQ(release_apply::format_performer_names_only({{"A\u2019s", "x"}, {"A's", std::nullopt}}), "A's");
  EXPECT_EQ(release_apply::format_performer({}), "");
  // Nesting is counted, so the text is cut up to the bracket that closes the first one. The stray
  // "]" at the end goes too, and the spaces from both sides remain, hence two in a row.
  EXPECT_EQ(release_apply::strip_bracketed("A [b [c] d] e]"), "A  e");

  model::ReleaseTrack track;
  track.composer = "Kept";
  release_apply::TrackCredits more;
  more.add("Composed By", "Other", std::nullopt);
  more.add("Lyrics By", "L1", std::nullopt);
  more.add("Lyrics By", "L2", std::nullopt);
  more.add("Guitar", "Bo Ek", "guitar");
  // Only empty fields are written, so the composer set above survives. Several names for one field
  // are joined with a comma, and the performers are stored both as text and as separate credits.
  more.fill_missing(track);
  EXPECT_EQ(track.composer, "Kept");
  EXPECT_EQ(track.songwriter, "L1, L2");
  EXPECT_EQ(track.performer, "Bo Ek (guitar)");
  EXPECT_EQ(track.performerCredits, (std::vector<C>{{"Bo Ek", "guitar"}}));
}

// ---- Cover ----

struct DcCover : Dc {
  fs::path dir;
  fs::path target;
  void SetUp() override {
    // The directory carries the test's name, so cover tests running at the same time do not touch
    // each other's files. It is removed first in case an aborted run left something behind.
    dir = fs::path(testing::TempDir()) / ("dccover_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    target = dir / "cover.jpg";
    // The stream is a temporary and closes at the end of this statement, so the old content is on
    // disk before the test begins.
    std::ofstream(target) << "old";
  }
  // gtest calls this after a failed ASSERT as well, so the directory goes away either way.
  void TearDown() override { fs::remove_all(dir); }
  // A missing file reads as an empty string, which differs from "old", so a deleted target is
  // noticed too.
  std::string on_disk() const {
    std::ifstream in(target, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(DcCover, RefusalsWriteNothing) {
  struct Case {
    std::string address;
    std::optional<net::Response> reply;  // none: nothing may be asked
    std::string sentence;
  };
  const std::string img = "https://i.discogs.com/a.jpg";
  const Case cases[] = {
      {"", std::nullopt, i18n::t("discogs.no_cover")},
      {"HTTPS://i.discogs.com/a.jpg", std::nullopt, i18n::t("discogs.cover_not_https")},
      {"http://i.discogs.com/a.jpg", std::nullopt, i18n::t("discogs.cover_not_https")},
      {"https://evil.test/a.jpg", std::nullopt, i18n::t("discogs.cover_host_refused")},
      {"https://discogs.com.evil.test/a.jpg", std::nullopt, i18n::t("discogs.cover_host_refused")},
      {img, net::Response{302, {{"Location", "https://evil.test/x"}}, "moved"}, i18n::t("discogs.cover_redirected")},
      {img, net::Response{302, {}, ""}, i18n::t("discogs.cover_redirected")},
      {img, net::Response{200, {}, ""}, i18n::t("discogs.cover_empty")},
      {img, net::Response{200, {}, std::string(discogs::COVER_BODY_CAP + 1, 'x')}, i18n::t("discogs.cover_too_large")},
      {img, net::Response{404, {}, ""}, i18n::t("discogs.not_found")},
  };
  for (const Case& c : cases) {
    fake->calls.clear();
    // Replies are queued only where a request is expected, so nothing is left over for the next
    // case.
    if (c.reply) fake->replies.push_back(*c.reply);
    auto r = discogs::download_cover(c.address, target, *client);
    ASSERT_FALSE(r) << c.address;
    EXPECT_EQ(r.error(), c.sentence) << c.address;
    EXPECT_EQ(fake->calls.size(), c.reply ? 1u : 0u) << c.address;
    // The old cover must survive each refusal, including those found only after the body has
    // arrived.
    EXPECT_EQ(on_disk(), "old");
  }
  EXPECT_EQ(fs::directory_iterator(dir)->path(), target);  // no temporary left
}

TEST_F(DcCover, WritesACapSizedImageWithoutTheToken) {
  // Exactly the cap is still accepted, the counterpart of the cap + 1 case above. The bytes are no
  // real image, so the download does not depend on the content being one.
  fake->reply(200, std::string(discogs::COVER_BODY_CAP, 'j'));
  ASSERT_TRUE(discogs::download_cover("https://i.discogs.com/a.jpg", target, *client));
  EXPECT_EQ(fs::file_size(target), discogs::COVER_BODY_CAP);
  ASSERT_EQ(fake->calls.size(), 1u);
  EXPECT_EQ(authorization(fake->calls[0]), std::nullopt);
  // The limit is also handed to the transport with the request, not just checked on the finished
  // body.
  EXPECT_EQ(fake->calls[0].cap, discogs::COVER_BODY_CAP);
}

}  // namespace
