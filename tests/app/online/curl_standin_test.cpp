// The curl transport and the MusicBrainz client against the local stand-in
// (tests/net/standin.py): real TLS with a CA made here, the real service
// addresses routed to 127.0.0.1 by the test-only routes of the build.
#include <gtest/gtest.h>

#if ORVISK_NET_TEST_ROUTES

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "net/standin.hpp"

#include "orvisk/i18n.hpp"
#include "orvisk/online/discogs.hpp"
#include "orvisk/online/musicbrainz.hpp"

namespace {

using namespace orvisk;
namespace fs = std::filesystem;

using net_test::g_dir;
using net_test::StandIn;

// Gives the client its three outside parts: a maker of transports, a clock and a sleep. The clock
// and sleep are real, so the pacing between requests takes real time here. The timeouts are
// captured by value because the client keeps the maker after this function has returned.
std::unique_ptr<musicbrainz::Client> curl_client(net::Timeouts timeouts = {std::chrono::seconds(5),
                                                                          std::chrono::seconds(5)}) {
  return std::make_unique<musicbrainz::Client>(
      [timeouts]() -> std::expected<std::shared_ptr<net::HttpTransport>, std::string> {
        auto built = net::CurlTransport::build(timeouts);
        if (!built) return std::unexpected(built.error());
        return std::shared_ptr<net::HttpTransport>(*built);
      },
      [] { return musicbrainz::Clock::now(); },
      [](musicbrainz::Clock::duration d) { std::this_thread::sleep_for(d); });
}

using net_test::StandInTest;

const std::string RELEASE_PATH = "/ws/2/release/abc?fmt=json";

TEST_F(StandInTest, SendsTheUserAgentReturnsRedirectsUnfollowedAndIgnoresTheProxy) {
  StandIn s("agent", nlohmann::json::array({
                         {{"path", RELEASE_PATH}, {"status", 200}, {"body", R"({"title":"T"})"}},
                         {{"path", "/moved"}, {"status", 302}, {"headers", {{"Location", "https://musicbrainz.org/ws/2/release/abc?fmt=json"}}}, {"body", "see there"}},
                     }));
  ASSERT_TRUE(s.ready());
  auto client = curl_client();
  auto ok = client->get("https://musicbrainz.org" + RELEASE_PATH);
  ASSERT_TRUE(ok) << musicbrainz::map_get_error(ok.error()) << " " << ok.error().detail;
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, R"({"title":"T"})");
  auto moved = client->get("https://musicbrainz.org/moved");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 302);
  EXPECT_EQ(moved->header("location"), "https://musicbrainz.org/ws/2/release/abc?fmt=json");
  EXPECT_EQ(moved->body, "see there");
  const auto log = s.log();
  ASSERT_EQ(log.size(), 2u);  // the redirect was not followed
  for (const auto& entry : log) {
    EXPECT_EQ(entry["listener"], "tls");
    EXPECT_EQ(entry["sni"], "musicbrainz.org");
    EXPECT_EQ(entry["host"], "musicbrainz.org");
    EXPECT_EQ(entry["user_agent"], "orvisk/2.12.0 ( orvisk-maintainers@example.org )");
    EXPECT_TRUE(entry["authorization"].is_null());
  }
  EXPECT_EQ(log[0]["path"], RELEASE_PATH);
}

// The first two parts fail during the TLS handshake, before any request is sent, so the log stays
// empty. In the third the request arrives and the answer stalls halfway, so one entry is logged.
TEST_F(StandInTest, UntrustedOrWrongNameCertificateAndStalledBodyEachNameTheirCause) {
  const auto routes = nlohmann::json::array(
      {{{"path", "/ws/2/release/"}, {"prefix", true}, {"status", 200}, {"body_bytes", 4096}, {"stall", 5}}});
  {
    StandIn s("wrong_name", routes, "wrong", 20, 8);
    ASSERT_TRUE(s.ready());
    auto client = curl_client();
    auto r = musicbrainz::fetch_release("abc", *client);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), i18n::t("mb.certificate_untrusted"));
    EXPECT_TRUE(s.log().empty());
  }
  {
    StandIn s("untrusted", routes, "services", 20, 8);
    ASSERT_TRUE(s.ready());
    setenv("ORVISK_NET_CA_FILE", (g_dir / "other-ca.pem").c_str(), 1);
    auto client = curl_client();
    auto r = musicbrainz::fetch_release("abc", *client);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), i18n::t("mb.certificate_untrusted"));
    EXPECT_TRUE(s.log().empty());
  }
  {
    StandIn s("stall", routes, "services", 20, 8);
    ASSERT_TRUE(s.ready());
    // Both limits are one second, well under the five for which the route stalls.
    auto client = curl_client({std::chrono::seconds(1), std::chrono::seconds(1)});
    auto r = musicbrainz::fetch_release("abc", *client);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), i18n::t("mb.timed_out"));
    EXPECT_EQ(s.log().size(), 1u);
  }
}

// Both threads share one client, since the spacing is kept per client and two separate ones would
// not wait for each other.
TEST_F(StandInTest, TwoThreadsStartAtLeastASecondApart) {
  StandIn s("pacing", nlohmann::json::array({{{"path", RELEASE_PATH}, {"status", 200}, {"body", "{}"}}}), "services", 2);
  ASSERT_TRUE(s.ready());
  auto client = curl_client();
  auto one = [&] { EXPECT_TRUE(client->get("https://musicbrainz.org" + RELEASE_PATH)); };
  std::thread a(one), b(one);
  a.join();
  b.join();
  const auto log = s.log();
  ASSERT_EQ(log.size(), 2u);
  // The times are taken where the requests arrive, not where they leave, so 0.9 leaves room for
  // uneven delivery. The absolute value makes the order of the log entries irrelevant.
  EXPECT_GE(std::abs(log[1]["time"].get<double>() - log[0]["time"].get<double>()), 0.9);
}

TEST_F(StandInTest, CoverThroughTheArchiveRedirect) {
  std::ofstream(g_dir / "image.bin", std::ios::binary) << std::string("\xFF\xD8 image bytes", 14);
  StandIn s("cover", nlohmann::json::array({
                         {{"host", "coverartarchive.org"}, {"path", "/release/abc/front"}, {"status", 307},
                          {"headers", {{"Location", "https://ia800.us.archive.org/items/abc/front.jpg"}}}},
                         {{"host", "ia800.us.archive.org"}, {"path", "/items/abc/front.jpg"}, {"status", 200},
                          {"body_file", (g_dir / "image.bin").string()}},
                         {{"host", "coverartarchive.org"}, {"path", "/release/plain/front"}, {"status", 302},
                          {"headers", {{"Location", "http://archive.org/items/abc/front.jpg"}}}},
                     }));
  ASSERT_TRUE(s.ready());
  auto client = curl_client();
  const fs::path target = s.dir / "cover.jpg";
  auto ok = musicbrainz::download_cover("https://coverartarchive.org/release/abc/front", target, *client);
  ASSERT_TRUE(ok) << ok.error();
  std::ifstream in(target, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), std::string("\xFF\xD8 image bytes", 14));

  // A hop to plain http is refused before anything is sent in clear.
  auto refused = musicbrainz::download_cover("https://coverartarchive.org/release/plain/front", s.dir / "no.jpg", *client);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), i18n::t("mb.cover_redirect_unexpected"));
  EXPECT_FALSE(fs::exists(s.dir / "no.jpg"));
  const auto log = s.log();
  // Two requests for the first cover and one for the second, whose answer was the redirect to
  // http. The refused hop itself leaves no entry.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1]["sni"], "ia800.us.archive.org");
  for (const auto& entry : log) EXPECT_EQ(entry["listener"], "tls");
}

// The token is handed to the call that fetches a release; cover downloads take none, so the image
// host must see no authorization. Unlike the cover archive, a redirect from the image host is an
// error, and the body sent with it must not be saved as a cover.
TEST_F(StandInTest, DiscogsTokenGoesOnlyToTheApiHostAndRedirectsAreNotFollowed) {
  StandIn s("discogs", nlohmann::json::array({
                           {{"host", "api.discogs.com"}, {"path", "/releases/1"}, {"status", 200},
                            {"body", R"({"id":1,"title":"T"})"}},
                           {{"host", "api.discogs.com"}, {"path", "/releases/2"}, {"status", 302},
                            {"headers", {{"Location", "https://elsewhere.test/releases/2"}}}},
                           {{"host", "i.discogs.com"}, {"path", "/img.jpg"}, {"status", 200}, {"body", "jpeg"}},
                           {{"host", "i.discogs.com"}, {"path", "/moved.jpg"}, {"status", 302},
                            {"headers", {{"Location", "https://elsewhere.test/x.jpg"}}}, {"body", "not an image"}},
                       }));
  ASSERT_TRUE(s.ready());
  // This client is given only a way to make its transport, without the clock and sleep that the
  // MusicBrainz one takes.
  discogs::Client client([]() -> std::expected<std::shared_ptr<net::HttpTransport>, std::string> {
    auto built = net::CurlTransport::build({std::chrono::seconds(5), std::chrono::seconds(5)});
    if (!built) return std::unexpected(built.error());
    return std::shared_ptr<net::HttpTransport>(*built);
  });
  auto release = discogs::fetch_release(1, "tok", client);
  ASSERT_TRUE(release) << release.error();
  EXPECT_EQ(release->album, "T");
  // The 302 comes back as it is; its empty body is no release.
  EXPECT_FALSE(discogs::fetch_release(2, "tok", client));
  ASSERT_TRUE(discogs::download_cover("https://i.discogs.com/img.jpg", s.dir / "cover.jpg", client));
  auto moved = discogs::download_cover("https://i.discogs.com/moved.jpg", s.dir / "moved.jpg", client);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), i18n::t("discogs.cover_redirected"));
  EXPECT_FALSE(fs::exists(s.dir / "moved.jpg"));
  // Refused before anything is sent: another host, plain http.
  EXPECT_FALSE(discogs::download_cover("https://elsewhere.test/x.jpg", s.dir / "x.jpg", client));
  EXPECT_FALSE(discogs::http_get("http://api.discogs.com/releases/1", "tok", client));

  const auto log = s.log();
  // Two releases and two images. The redirect targets and the two calls refused beforehand add
  // nothing.
  ASSERT_EQ(log.size(), 4u);
  for (const auto& entry : log) {
    EXPECT_EQ(entry["listener"], "tls");
    EXPECT_EQ(entry["user_agent"], "Orvisk/2.12.0");
    // Entries are told apart by host: the API host must have received the token, and any other
    // entry must be the image host without one.
    if (entry["host"] == "api.discogs.com") {
      EXPECT_EQ(entry["authorization"], "Discogs token=tok");
    } else {
      EXPECT_EQ(entry["host"], "i.discogs.com");
      EXPECT_TRUE(entry["authorization"].is_null());
    }
  }
}

}  // namespace

#endif
