// The paced MusicBrainz GET and its sentences, through a recording transport.
#include <gtest/gtest.h>

#include "fake_transport.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/online/discogs.hpp"

namespace {

using namespace orvisk;
using test::FakeTransport;

// Sets the language for one scope. The destructor also runs when a failed ASSERT leaves the test
// early, so the choice does not leak into the next test. It sets a fixed value and does not bring
// back the previous language, so two of these should not be nested.
struct Language {
  explicit Language(const char* code) { i18n::ACTIVE.set(code); }
  ~Language() { i18n::ACTIVE.set(""); }
};

constexpr const char* ADDR = "https://musicbrainz.org/ws/2/release/x?fmt=json";

// Runs one fetch that is expected to fail and returns its sentence. The caller queues the reply
// beforehand. EXPECT is used since ASSERT needs a function returning void; on an unexpected
// success the empty string makes the caller's comparison fail as well.
std::string fetch_sentence(FakeTransport& fake, musicbrainz::Client& client) {
  (void)fake;
  auto r = musicbrainz::fetch_release("x", client);
  EXPECT_FALSE(r.has_value());
  return r ? std::string() : r.error();
}

// The whole header list is compared, so an added header fails the test just as a changed
// User-Agent does.
TEST(MbClient, SendsTheUserAgentAloneAndTheJsonCap) {
  auto fake = std::make_shared<FakeTransport>();
  auto client = test::make_client(fake);
  fake->reply(200, "{}");
  ASSERT_TRUE(client->get(ADDR));
  ASSERT_EQ(fake->calls.size(), 1u);
  EXPECT_EQ(fake->calls[0].url, ADDR);
  EXPECT_EQ(fake->calls[0].headers,
            (std::vector<net::Header>{{"User-Agent", "orvisk/2.12.0 ( orvisk-maintainers@example.org )"}}));
  // The limit is passed down to the transport, which can then stop reading early instead of
  // holding an oversized reply.
  EXPECT_EQ(fake->calls[0].cap, musicbrainz::JSON_BODY_CAP);
}

// One good request goes first, to start the pacing. The fake clock then stands still, so a refused
// address that reached the pacing step would have recorded a sleep.
TEST(MbClient, RefusedAddressSendsNothingAndDoesNotWait) {
  auto fake = std::make_shared<FakeTransport>();
  auto time = std::make_shared<test::FakeTime>();
  auto client = test::make_client(fake, time);
  fake->reply(200, "{}");
  ASSERT_TRUE(client->get(ADDR));
  // In turn: the wrong scheme, a foreign host, no scheme, and a backslash before an @, where
  // readers of addresses can disagree about which part is the host.
  for (const char* bad : {"http://musicbrainz.org/x", "https://evil.test/x", "musicbrainz.org/x",
                          "https://musicbrainz.org\\@evil.test/"}) {
    auto r = client->get(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, musicbrainz::MbGetError::Kind::HostNotAllowed) << bad;
    // The kind of error stays distinct for the code, while the user reads the same sentence as for
    // a lost connection.
    EXPECT_EQ(musicbrainz::map_get_error(r.error()), i18n::t("mb.unreachable"));
  }
  EXPECT_EQ(fake->calls.size(), 1u);
  EXPECT_TRUE(time->sleeps.empty());
}

// In milliseconds from the first start: the second request comes at 300 and waits until 1000, the
// third comes at 6000 and does not wait. The failed one then starts at 7000 and the last at 8000,
// each after a full second's sleep.
TEST(MbClient, PacesStartsOneSecondApart) {
  auto fake = std::make_shared<FakeTransport>();
  auto time = std::make_shared<test::FakeTime>();
  auto client = test::make_client(fake, time);
  for (int i = 0; i < 3; ++i) fake->reply(200, "{}");
  ASSERT_TRUE(client->get(ADDR));
  EXPECT_TRUE(time->sleeps.empty());  // the first request does not wait
  time->now += std::chrono::milliseconds(300);
  ASSERT_TRUE(client->get(ADDR));
  ASSERT_EQ(time->sleeps.size(), 1u);
  // The wait is what is left of the second, 1000 - 300, and not a full second after each request.
  EXPECT_EQ(time->sleeps[0], std::chrono::milliseconds(700));
  time->now += std::chrono::seconds(5);
  ASSERT_TRUE(client->get(ADDR));
  EXPECT_EQ(time->sleeps.size(), 1u);  // long enough ago
  // A failed request still counts as a start.
  fake->fail("refused");
  ASSERT_FALSE(client->get(ADDR));
  fake->reply(200, "{}");
  ASSERT_TRUE(client->get(ADDR));
  // One sleep from before, one ahead of the failed request and one after it. If failures did not
  // count as starts, the last request would not have slept and this would be 2.
  EXPECT_EQ(time->sleeps.size(), 3u);
}

// The transport is built when a request needs it. A failed build must not be remembered, or one
// bad moment would leave the client useless until a restart.
TEST(MbClient, TlsSetupFailureIsRetriedOnTheNextCall) {
  auto fake = std::make_shared<FakeTransport>();
  auto client = test::make_client(fake, std::make_shared<test::FakeTime>(), /*builds_failing=*/1);
  auto first = client->get(ADDR);
  ASSERT_FALSE(first);
  EXPECT_EQ(musicbrainz::map_get_error(first.error()), "TLS init failed: no TLS here");
  // Without a transport there was nothing to send through, so the recording stays empty.
  EXPECT_TRUE(fake->calls.empty());
  fake->reply(200, "{}");
  EXPECT_TRUE(client->get(ADDR));
  EXPECT_EQ(fake->calls.size(), 1u);
}

// Goes through fetch_release, so the sentences are the ones the user gets, and checks the literal
// text in both languages where most other tests compare with the message table.
TEST(MbClient, StatusSentencesInBothLanguages) {
  struct Row {
    long status;
    const char* en;
    const char* ru;
  };
  // The exact address fetch_release asks for id "x". It is needed because the general failure
  // sentence quotes it.
  const std::string url = "https://musicbrainz.org/ws/2/release/x?inc=recordings+artist-credits+labels+artist-rels+"
                          "recording-level-rels+work-rels+work-level-rels&fmt=json";
  const Row rows[] = {
      {404, "MusicBrainz found nothing for that request", "MusicBrainz ничего не нашёл по этому запросу"},
      {429, "MusicBrainz rate limit reached - wait a minute and retry",
       "достигнут лимит запросов MusicBrainz - подождите минуту и повторите"},
      {503, "MusicBrainz is busy - wait a moment and retry", "MusicBrainz перегружен - подождите немного и повторите"},
  };
  for (const char* lang : {"en", "ru"}) {
    // Made anew in each round, so the first language is dropped before the second is set.
    Language language(lang);
    for (const Row& row : rows) {
      auto fake = std::make_shared<FakeTransport>();
      auto client = test::make_client(fake);
      fake->reply(row.status, "{}");
      EXPECT_EQ(fetch_sentence(*fake, *client), std::string(lang) == "ru" ? row.ru : row.en) << row.status;
    }
    auto fake = std::make_shared<FakeTransport>();
    auto client = test::make_client(fake);
    // A status without a sentence of its own falls back to the general one, with the address and
    // the status but without the body "oops".
    fake->reply(500, "oops");
    const std::string prefix = std::string(lang) == "ru" ? "запрос к MusicBrainz не удался: " : "MusicBrainz request failed: ";
    EXPECT_EQ(fetch_sentence(*fake, *client), prefix + url + ": status code 500");
    // The transport's own detail is not passed on; the user gets the plain "unreachable" sentence.
    fake->fail("Could not resolve host");
    EXPECT_EQ(fetch_sentence(*fake, *client), i18n::t("mb.unreachable"));
  }
}

TEST(MbClient, BodyCapAndUtf8) {
  auto fake = std::make_shared<FakeTransport>();
  auto client = test::make_client(fake);
  // Exactly the cap is read: a JSON string padded with spaces to the cap.
  std::string body = "{}";
  // Spaces after the closing brace are legal JSON, so the body stays readable and its length is
  // the one thing under test.
  body.resize(musicbrainz::JSON_BODY_CAP, ' ');
  fake->reply(200, body);
  EXPECT_TRUE(musicbrainz::fetch_release("x", *client).has_value());
  // The fake transport cuts bodies at cap + 1 bytes, so this one arrives whole. That single extra
  // byte is how the client can tell "too large" from "exactly full".
  body.push_back(' ');
  fake->reply(200, body);
  EXPECT_EQ(fetch_sentence(*fake, *client), i18n::t("mb.response_too_large"));
  // A byte FF cannot occur in UTF-8. The error names the encoding, not a JSON position.
  fake->reply(200, "{\"title\":\"\xFF\"}");
  EXPECT_EQ(fetch_sentence(*fake, *client), "unexpected MusicBrainz response: not UTF-8");
  // The same limit on the bare function: three bytes fit a cap of three, a fourth is an error and
  // is not cut off silently.
  EXPECT_EQ(http_body::read_capped("abc", 3).value(), "abc");
  EXPECT_EQ(http_body::read_capped("abcd", 3).error(), musicbrainz::BodyError::TooLarge);
}

// A box set's release as compact as the service writes it, with as many
// tracks as `bytes` holds (each with a performer and its work's composer),
// padded with spaces to exactly `padded` bytes.
std::string box_set_release(std::size_t bytes, std::size_t padded) {
  const std::string head = R"({"id":"b0","title":"Box","media":[{"position":1,"format":"SACD","tracks":[)";
  const std::string tail = "]}]}";
  // Makes one track with nested relations, so the values per byte are close to a real reply. The
  // number n also makes the ids and names differ from track to track.
  const auto track = [](int n) {
    const std::string k = std::to_string(n);
    return R"({"position":)" + k + R"(,"title":"Movement )" + k + R"(","recording":{"id":"r)" + k +
           R"(","relations":[{"type":"instrument","direction":"backward","attributes":["violin"],)"
           R"("artist":{"id":"a","name":"Player )" + k + R"("}},{"type":"performance","work":{"id":"w",)"
           R"("title":"Work","relations":[{"type":"composer","artist":{"name":"Composer"}}]}}]}})";
  };
  std::string out = head;
  // Stops before the text would pass `bytes`: the 1 stands for the comma and tail.size() for the
  // closing brackets still to come. The first track has no comma, so the result may be slightly
  // shorter but not longer.
  for (int n = 1; out.size() + track(n).size() + 1 + tail.size() <= bytes; ++n) out += (n == 1 ? "" : ",") + track(n);
  out += tail;
  // resize would cut the JSON if `padded` were smaller than the text, so callers pass `padded` no
  // smaller than `bytes`.
  out.resize(padded, ' ');
  return out;
}

// Values written as densely as JSON allows, `bytes` long.
std::string zeros(std::size_t bytes) {
  // Each step adds two bytes and the bracket one more, hence the 3 in the condition. Lengths are
  // odd: for 10 the result is [0,0,0,0], which has 9 bytes.
  std::string out = "[0";
  while (out.size() + 3 <= bytes) out += ",0";
  return out + "]";
}

// A reply is read up to 8 MiB and one byte more is refused; a reply made of
// more values than its length can hold is refused before its tree takes
// more than a small multiple of it, while a release as dense as the
// service writes them is read.
TEST(MbClient, RepliesAreBoundedBySizeAndByValuesForTheirSize) {
  const Language en("en");
  // Written out instead of using the client's constant, so a changed limit shows up here.
  constexpr std::size_t EIGHT_MIB = 8u << 20;
  auto fake = std::make_shared<FakeTransport>();
  auto client = test::make_client(fake);
  constexpr std::size_t ONE_MIB = 1u << 20;
  // A full mebibyte of tracks without padding: the limit on values must leave room for a release
  // this dense.
  fake->reply(200, box_set_release(ONE_MIB, ONE_MIB));
  EXPECT_TRUE(musicbrainz::fetch_release("x", *client).has_value());
  // An eighth of a mebibyte of tracks, then spaces up to the limit. The next reply differs by one
  // space and is refused for its size.
  fake->reply(200, box_set_release(ONE_MIB / 8, EIGHT_MIB));
  EXPECT_TRUE(musicbrainz::fetch_release("x", *client).has_value());
  fake->reply(200, box_set_release(ONE_MIB / 8, EIGHT_MIB + 1));
  EXPECT_EQ(fetch_sentence(*fake, *client), i18n::t("mb.response_too_large"));
  // About half a million values in one mebibyte, far below the size limit, so just the count of
  // values can refuse it. The column is left out of the comparison, as it depends on where the
  // reader gives up.
  fake->reply(200, zeros(ONE_MIB));
  EXPECT_TRUE(fetch_sentence(*fake, *client)
                  .starts_with("unexpected MusicBrainz response: too many values for a reply of this length at line 1 column "));
  // The Discogs reader has the same bound on values and wraps the reason in its own sentence.
  EXPECT_TRUE(discogs::parse_release_response(zeros(ONE_MIB))
                  .error()
                  .starts_with(i18n::t_args("discogs.unexpected_response",
                                            {{"e", "too many values for a reply of this length"}})));
  // Spaces alone are not JSON, but the size is reported, so the length is checked before any
  // parsing.
  EXPECT_EQ(discogs::read_json_body(net::Response{200, {}, std::string(EIGHT_MIB + 1, ' ')}).error(),
            i18n::t("discogs.response_too_large"));
}

}  // namespace
