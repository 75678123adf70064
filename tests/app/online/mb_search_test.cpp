// The MusicBrainz release search: the exact addresses it asks, in order,
// where it stops, how it reads a reply and how it ranks the hits.
#include <gtest/gtest.h>

#include "fake_transport.hpp"
#include "orvisk/i18n.hpp"

namespace {

using namespace orvisk;
using test::FakeTransport;

// An address is BASE, the percent-encoded query, the optional SACD clause and TAIL, in that order.
// The clause is already encoded and decodes to " AND format:*sacd*", so it narrows the query in
// front of it and must come before "&fmt".
const std::string BASE = "https://musicbrainz.org/ws/2/release/?query=";
const std::string TAIL = "&fmt=json&limit=25";
const std::string SACD = "%20AND%20format%3A%2Asacd%2A";

// Encodes nothing itself: callers pass the query in its percent-encoded form, so the expected
// texts below also pin down the encoding.
std::string addr(const std::string& encoded_query, bool sacd) { return BASE + encoded_query + (sacd ? SACD : "") + TAIL; }

// Every query answered with no releases: the addresses in the order asked.
std::vector<std::string> asked(const std::string& artist, const std::string& title,
                               const std::vector<std::string>& codes) {
  auto fake = std::make_shared<FakeTransport>();
  auto client = test::make_client(fake);
  // An empty list is a valid reply without hits, which sends the search on to its next address.
  // Forty replies are more than any case here uses; the longest asks six addresses.
  for (int i = 0; i < 40; ++i) fake->reply(200, R"({"releases":[]})");
  auto r = musicbrainz::search_releases(artist, title, codes, *client);
  // Running out of queries is a success with an empty list, not an error.
  EXPECT_TRUE(r && r->empty());
  return fake->urls();
}

// Each query is asked twice in a row, first with the SACD clause and then without it, before the
// next query gets its turn. Two queries q1, q2 thus give q1+SACD, q1, q2+SACD, q2.
std::vector<std::string> pairs(const std::vector<std::string>& encoded) {
  std::vector<std::string> out;
  for (const std::string& q : encoded) {
    out.push_back(addr(q, true));
    out.push_back(addr(q, false));
  }
  return out;
}

TEST(MbSearch, CodesDecideBarcodeOrCatalogueFirst) {
  // 13 digits: barcode first; 7 and 15 digits and a hyphen: catalogue number first.
  EXPECT_EQ(asked("", "", {"0093624945025"}),
            pairs({"barcode%3A0093624945025", "catno%3A%220093624945025%22"}));
  // Both readings of a code are tried whatever its shape; the shape decides just the order. The
  // catalogue number goes out as a quoted phrase (%22), the barcode bare.
  EXPECT_EQ(asked("", "", {"1234567"}), pairs({"catno%3A%221234567%22", "barcode%3A1234567"}));
  EXPECT_EQ(asked("", "", {"123456789012345"}),
            pairs({"catno%3A%22123456789012345%22", "barcode%3A123456789012345"}));
  EXPECT_EQ(asked("", "", {"SACD-1"}), pairs({"catno%3A%22SACD-1%22", "barcode%3ASACD-1"}));
  // Padded codes are trimmed (8 digits make a barcode); blank ones add nothing.
  EXPECT_EQ(asked("", "", {"  12345678 ", " \t "}), pairs({"barcode%3A12345678", "catno%3A%2212345678%22"}));
}

TEST(MbSearch, ArtistAndTitleQueriesAndEscaping) {
  // Three queries from strict to loose: both texts as quoted phrases, then the title as loose
  // words, then those words without the artist. In a phrase the dot and brackets stay and a quote
  // becomes \" (%5C%22); in the word form "No." turns into "No" and the brackets around "Live" go.
  EXPECT_EQ(asked("Ann \"B\"", "Symphony No. 5 (Live)", {}),
            pairs({"artist%3A%22Ann%20%5C%22B%5C%22%22%20AND%20release%3A%22Symphony%20No.%205%20%28Live%29%22",
                   "artist%3A%22Ann%20%5C%22B%5C%22%22%20AND%20release%3A%28Symphony%20No%205%20Live%29",
                   "release%3A%28Symphony%20No%205%20Live%29"}));
  // With no artist just the title-words query is left. "!!" is not an empty title, so the pair is
  // asked although no word survives.
  EXPECT_EQ(asked("", "!!", {}), pairs({"release%3A%28%29"}));
  EXPECT_TRUE(asked("Only Artist", "", {}).empty());  // an artist alone asks nothing
  EXPECT_TRUE(asked("", "", {}).empty());
}

TEST(MbSearch, StopsAtTheFirstReplyWithHitsAndDropsDuplicates) {
  auto fake = std::make_shared<FakeTransport>();
  auto client = test::make_client(fake);
  // A release whose id is blank is dropped, so this reply counts as having no hits and the second
  // address is asked.
  fake->reply(200, R"({"releases":[{"id":"  ","title":"blank id"}]})");
  // The unknown key "extra" and the null values are accepted. The blank and null catalogue numbers
  // are passed over until " C-1 " gives "C-1", and the second "r1" is dropped, so the first one's
  // title stands.
  fake->reply(200, R"({"count":2,"releases":[
      {"id":"r1","title":" One ","date":"1999-05","country":" DE ","extra":{"a":[1,null]},
       "label-info":[{"catalog-number":" "},{"catalog-number":null},{"catalog-number":" C-1 "}],
       "media":[{"format":"SACD"},{"format":"SACD"},{"format":" CD "},{"format":null}]},
      {"id":"r1","title":"dup"},
      {"id":"r2","title":null,"date":"99","label-info":[],"media":[{"format":"Hybrid SACD"}]}]})");
  auto hits = musicbrainz::search_releases("", "T", {}, *client);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(fake->calls.size(), 2u);
  // ASSERT, because the indexing below needs both hits to exist.
  ASSERT_EQ(hits->size(), 2u);
  // Formats are trimmed, joined and listed once each: SACD, SACD, " CD ", null become "SACD, CD".
  // The three flags are catalogMatch, sacdMatch and catalogPartial; with no codes given, the
  // format alone sets one.
  const model::SearchHit want1{"r1", model::HitSource::MusicBrainz, "One", 1999, "C-1", "SACD, CD", "DE", "", false,
                               true, false};
  // A null title reads as empty and the date "99" gives year 0. "Hybrid SACD" is enough for
  // sacdMatch.
  const model::SearchHit want2{"r2", model::HitSource::MusicBrainz, "", 0, "", "Hybrid SACD", "", "", false, true,
                               false};
  EXPECT_EQ((*hits)[0], want1);
  EXPECT_EQ((*hits)[1], want2);
}

TEST(MbSearch, FailuresEndTheSearch) {
  auto fake = std::make_shared<FakeTransport>();
  auto client = test::make_client(fake);
  // One reply is queued per search, since an error ends the search at once instead of moving on to
  // the next query. The column in the message is that of the value: the 1 is the 43rd character of
  // this text.
  fake->reply(200, R"({"releases":[{"id":"a","media":[{"format":1}]}]})");
  auto r = musicbrainz::search_releases("", "T", {}, *client);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "unexpected MusicBrainz response: invalid type: integer `1`, expected a string at line 1 "
                       "column 43");
  // Null is accepted for a title or a format, but not in place of the list of releases.
  fake->reply(200, R"({"releases":null})");
  r = musicbrainz::search_releases("", "T", {}, *client);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("expected a sequence"), std::string::npos) << r.error();
  fake->reply(200, R"([])");
  r = musicbrainz::search_releases("", "T", {}, *client);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("expected struct MbSearch"), std::string::npos) << r.error();
  fake->reply(503);
  r = musicbrainz::search_releases("", "T", {}, *client);
  ASSERT_FALSE(r);
  // Compared through the same text key, so the check does not depend on the active language.
  EXPECT_EQ(r.error(), i18n::t("mb.busy"));
}

// Sets just what ranking reads; the two catalogue flags keep their defaults, so a true value later
// can come from rank() alone.
model::SearchHit hit(std::string id, std::string catalog, bool sacd) {
  model::SearchHit h;
  h.id = std::move(id);
  h.catalog = std::move(catalog);
  h.sacdMatch = sacd;
  return h;
}

TEST(MbSearch, Ranking) {
  struct Case {
    std::vector<std::string> codes;
    std::string hit_catalog;
    bool match, partial;
  };
  // Numbers are compared without case, blanks and punctuation: "SACD-1" equals "sacd 1". A code
  // with a slash also offers its parts, so "ABC 123/ABC 124" against "abc-124" is a partial match,
  // while the whole text on both sides is a full one. Blank codes and catalogue texts with nothing
  // left, such as "--", match nothing, not even each other.
  const Case cases[] = {
      {{"ABC 123/ABC 124"}, "abc-124", false, true},
      {{"ABC 123/ABC 124"}, "ABC-123/ABC-124", true, false},
      {{"SACD-1"}, "sacd 1", true, false},
      {{"SACD-1"}, "", false, false},
      {{"SACD-1"}, "--", false, false},
      {{}, "SACD-1", false, false},
      {{" ", "x/y"}, "y", false, true},
  };
  for (const Case& c : cases) {
    auto ranked = musicbrainz::rank({hit("a", c.hit_catalog, false)}, c.codes);
    EXPECT_EQ(ranked[0].catalogMatch, c.match) << c.hit_catalog;
    EXPECT_EQ(ranked[0].catalogPartial, c.partial) << c.hit_catalog;
  }
  // Catalogue matches first, then SACD, otherwise the reply's order.
  auto ranked = musicbrainz::rank({hit("cd", "", false), hit("sacd", "", true), hit("cd2", "", false),
                                   hit("match-cd", "K-1", false), hit("sacd2", "", true)},
                                  {"K1"});
  // "K-1" and "K1" are equal once the hyphen is gone, so a plain CD with the right number passes
  // both SACDs. Within a group the order is kept: sacd before sacd2, cd before cd2.
  std::vector<std::string> order;
  for (const auto& h : ranked) order.push_back(h.id);
  EXPECT_EQ(order, (std::vector<std::string>{"match-cd", "sacd", "sacd2", "cd", "cd2"}));
}

}  // namespace
