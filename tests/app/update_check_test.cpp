// The quiet check for a newer version: what the answer of the project's web
// site must look like to count, and, against the local stand-in, what goes
// on the network.
#include "orvisk/update_check.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "kit/temp.hpp"
#include "online/fake_transport.hpp"

#if ORVISK_NET_TEST_ROUTES
#include "net/standin.hpp"
#endif

namespace {

using orvisk::newer_version;
using orvisk::test::FakeTransport;

// Each row is one answer of the fake transport to a program at version 2.12.0. The sentences after
// the result check pin the request itself: one call, no headers, and a body cap of 1024 bytes,
// whatever the answer was.
TEST(UpdateCheck, OnlyANewerWellFormedVersionIsNews) {
  struct Row {
    long status;
    std::string body;
    std::optional<std::string> newer;
  };
  // Five characters plus 1019 blanks make exactly 1024 bytes, the cap. That body still yields
  // "9.9.9", while the row with one more blank is refused, although trimming would leave the same
  // version.
  const std::string padded_1024 = "9.9.9" + std::string(1019, ' ');
  // The parts compare as numbers from the left, so 1.99.99 is older than 2.12.0 because 1 is below
  // 2. Blanks and a line feed around the version are dropped and leading zeros vanish: "
  // 02.013.000  " comes back as "2.13.0".
  const std::vector<Row> rows = {
      {200, "2.12.0", std::nullopt},
      {200, "2.12.1", "2.12.1"},
      {200, "2.13.0\n", "2.13.0"},
      {200, "  02.013.000  ", "2.13.0"},
      {200, "3.0.0", "3.0.0"},
      {200, "2.11.9", std::nullopt},
      {200, "1.99.99", std::nullopt},
      {200, "3.0", std::nullopt},
      {200, "v3.0.0", std::nullopt},
      {200, "\xEF\xBB\xBF" "3.0.0", std::nullopt},
      {200, "3.0.0\xFF", std::nullopt},
      {200, padded_1024, "9.9.9"},
      {200, padded_1024 + " ", std::nullopt},
      {404, "3.0.0", std::nullopt},
      {500, "3.0.0", std::nullopt},
      // A redirect is not followed; its own body is what was answered.
      {301, "3.0.0", "3.0.0"},
  };
  for (const Row& row : rows) {
    FakeTransport transport;
    transport.reply(row.status, row.body);
    EXPECT_EQ(newer_version(transport, "2.12.0"), row.newer) << row.status << " " << row.body.substr(0, 20);
    // ASSERT, not EXPECT: the next lines index calls[0], which must exist. The transport is new
    // for each row, so calls of earlier rows cannot add up.
    ASSERT_EQ(transport.calls.size(), 1u);
    EXPECT_EQ(transport.calls[0].url, "https://orvisk.tamberlo.org/version.txt");
    EXPECT_TRUE(transport.calls[0].headers.empty());
    EXPECT_EQ(transport.calls[0].cap, 1024u);
  }
  // A request that fails outright gives the same empty result as an answer without news; the
  // caller sees no error.
  FakeTransport down;
  down.fail("connection refused");
  EXPECT_EQ(newer_version(down, "2.12.0"), std::nullopt);
}

#if ORVISK_NET_TEST_ROUTES

// The configuration base of the test's own, with the given settings text.
struct SettingsHome {
  // Declared first, so the folder exists before the constructor's body points APPDATA at it and is
  // destroyed only after the destructor's body has put the old value back.
  kit::TempDir base{"update-check"};
  std::optional<std::string> saved;
  explicit SettingsHome(const std::string& text) {
    // Copied into a string because setenv may invalidate the pointer getenv returned. When `saved`
    // stays empty the variable was not set, and the destructor removes it instead of leaving it
    // blank.
    if (const char* old = std::getenv("APPDATA")) saved = old;
    ::setenv("APPDATA", base.path().c_str(), 1);
    std::filesystem::create_directories(base / "orvisk");
    // The stream is a temporary, closed at the end of this statement, so the text is on file
    // before a test calls check_update.
    std::ofstream(base / "orvisk" / "settings.json") << text;
  }
  ~SettingsHome() {
    if (saved) {
      ::setenv("APPDATA", saved->c_str(), 1);
    } else {
      ::unsetenv("APPDATA");
    }
  }
};

using net_test::StandIn;
using net_test::StandInTest;

// If the redirect were followed, the answer 9.0.0 would come back and the log would hold two
// requests. As it is, the 302's own body, 2.12.0, is judged and is no news.
TEST_F(StandInTest, UpdateCheckAsksTheProjectSiteOnceOverTlsAndFollowsNoRedirect) {
  StandIn s("update", nlohmann::json::array({
                          {{"path", "/version.txt"}, {"status", 302},
                           {"headers", {{"Location", "https://orvisk.tamberlo.org/elsewhere.txt"}}}, {"body", "2.12.0"}},
                          {{"path", "/elsewhere.txt"}, {"status", 200}, {"body", "9.0.0"}},
                      }));
  ASSERT_TRUE(s.ready());
  const SettingsHome home("{}");
  EXPECT_EQ(orvisk::check_update(), std::nullopt);
  const auto log = s.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["listener"], "tls");
  EXPECT_EQ(log[0]["sni"], "orvisk.tamberlo.org");
  EXPECT_EQ(log[0]["path"], "/version.txt");
  // The client's own default: no product name is sent.
  EXPECT_TRUE(log[0]["user_agent"].is_null());
}

TEST_F(StandInTest, UpdateCheckFindsANewerVersionAndStaysOffTheNetworkWhenTurnedOff) {
  StandIn s("update-newer", nlohmann::json::array({{{"path", "/version.txt"}, {"status", 200}, {"body", "2.13.0\n"}}}));
  ASSERT_TRUE(s.ready());
  {
    const SettingsHome home(R"({"checkUpdates": true})");
    EXPECT_EQ(orvisk::check_update(), "2.13.0");
  }
  {
    const SettingsHome home(R"({"checkUpdates": false})");
    EXPECT_EQ(orvisk::check_update(), std::nullopt);
  }
  EXPECT_EQ(s.log().size(), 1u);
}

#endif

}  // namespace
