// The paced MusicBrainz GET and its sentences, through a recording transport.
#include <gtest/gtest.h>

#include "fake_transport.hpp"
#include "orvisk/i18n.hpp"

namespace {

using namespace orvisk;
using test::FakeTransport;

struct Language {
  explicit Language(const char* code) { i18n::ACTIVE.set(code); }
  ~Language() { i18n::ACTIVE.set(""); }
};

constexpr const char* ADDR = "https://musicbrainz.org/ws/2/release/x?fmt=json";

std::string fetch_sentence(FakeTransport& fake, musicbrainz::Client& client) {
  (void)fake;
  auto r = musicbrainz::fetch_release("x", client);
  EXPECT_FALSE(r.has_value());
  return r ? std::string() : r.error();
}

TEST(MbClient, SendsTheUserAgentAloneAndTheJsonCap) {
  auto fake = std::make_shared<FakeTransport>();
  auto client = test::make_client(fake);
  fake->reply(200, "{}");
  ASSERT_TRUE(client->get(ADDR));
  ASSERT_EQ(fake->calls.size(), 1u);
  EXPECT_EQ(fake->calls[0].url, ADDR);
  EXPECT_EQ(fake->calls[0].headers,
            (std::vector<net::Header>{{"User-Agent", "orvisk/2.12.0 ( orvisk-maintainers@example.org )"}}));
  EXPECT_EQ(fake->calls[0].cap, musicbrainz::JSON_BODY_CAP);
}

TEST(MbClient, RefusedAddressSendsNothingAndDoesNotWait) {
  auto fake = std::make_shared<FakeTransport>();
  auto time = std::make_shared<test::FakeTime>();
  auto client = test::make_client(fake, time);
  fake->reply(200, "{}");
  ASSERT_TRUE(client->get(ADDR));
  for (const char* bad : {"http://musicbrainz.org/x", "https://evil.test/x", "musicbrainz.org/x",
                          "https://musicbrainz.org\\@evil.test/"}) {
    auto r = client->get(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, musicbrainz::MbGetError::Kind::HostNotAllowed) << bad;
    EXPECT_EQ(musicbrainz::map_get_error(r.error()), i18n::t("mb.unreachable"));
  }
  EXPECT_EQ(fake->calls.size(), 1u);
  EXPECT_TRUE(time->sleeps.empty());
}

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
  EXPECT_EQ(time->sleeps[0], std::chrono::milliseconds(700));
  time->now += std::chrono::seconds(5);
  ASSERT_TRUE(client->get(ADDR));
  EXPECT_EQ(time->sleeps.size(), 1u);  // long enough ago
  // A failed request still counts as a start.
  fake->fail("refused");
  ASSERT_FALSE(client->get(ADDR));
  fake->reply(200, "{}");
  ASSERT_TRUE(client->get(ADDR));
  EXPECT_EQ(time->sleeps.size(), 3u);
}

TEST(MbClient, TlsSetupFailureIsRetriedOnTheNextCall) {
  auto fake = std::make_shared<FakeTransport>();
  auto client = test::make_client(fake, std::make_shared<test::FakeTime>(), /*builds_failing=*/1);
  auto first = client->get(ADDR);
  ASSERT_FALSE(first);
  EXPECT_EQ(musicbrainz::map_get_error(first.error()), "TLS init failed: no TLS here");
  EXPECT_TRUE(fake->calls.empty());
  fake->reply(200, "{}");
  EXPECT_TRUE(client->get(ADDR));
  EXPECT_EQ(fake->calls.size(), 1u);
}

TEST(MbClient, StatusSentencesInBothLanguages) {
  struct Row {
    long status;
    const char* en;
    const char* ru;
  };
  const std::string url = "https://musicbrainz.org/ws/2/release/x?inc=recordings+artist-credits+labels+artist-rels+"
                          "recording-level-rels+work-rels+work-level-rels&fmt=json";
  const Row rows[] = {
      {404, "MusicBrainz found nothing for that request", "MusicBrainz ничего не нашёл по этому запросу"},
      {429, "MusicBrainz rate limit reached - wait a minute and retry",
       "достигнут лимит запросов MusicBrainz - подождите минуту и повторите"},
      {503, "MusicBrainz is busy - wait a moment and retry", "MusicBrainz перегружен - подождите немного и повторите"},
  };
  for (const char* lang : {"en", "ru"}) {
    Language language(lang);
    for (const Row& row : rows) {
      auto fake = std::make_shared<FakeTransport>();
      auto client = test::make_client(fake);
      fake->reply(row.status, "{}");
      EXPECT_EQ(fetch_sentence(*fake, *client), std::string(lang) == "ru" ? row.ru : row.en) << row.status;
    }
    auto fake = std::make_shared<FakeTransport>();
    auto client = test::make_client(fake);
    fake->reply(500, "oops");
    const std::string prefix = std::string(lang) == "ru" ? "запрос к MusicBrainz не удался: " : "MusicBrainz request failed: ";
    EXPECT_EQ(fetch_sentence(*fake, *client), prefix + url + ": status code 500");
    fake->fail("Could not resolve host");
    EXPECT_EQ(fetch_sentence(*fake, *client), i18n::t("mb.unreachable"));
  }
}

TEST(MbClient, BodyCapAndUtf8) {
  auto fake = std::make_shared<FakeTransport>();
  auto client = test::make_client(fake);
  // Exactly the cap is read: a JSON string padded with spaces to 64 MiB.
  std::string body = "{}";
  body.resize(musicbrainz::JSON_BODY_CAP, ' ');
  fake->reply(200, body);
  EXPECT_TRUE(musicbrainz::fetch_release("x", *client).has_value());
  body.push_back(' ');
  fake->reply(200, body);
  EXPECT_EQ(fetch_sentence(*fake, *client), i18n::t("mb.response_too_large"));
  fake->reply(200, "{\"title\":\"\xFF\"}");
  EXPECT_EQ(fetch_sentence(*fake, *client), "unexpected MusicBrainz response: not UTF-8");
  EXPECT_EQ(http_body::read_capped("abc", 3).value(), "abc");
  EXPECT_EQ(http_body::read_capped("abcd", 3).error(), musicbrainz::BodyError::TooLarge);
}

}  // namespace
