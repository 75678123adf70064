// The curl transport and the MusicBrainz client against the local stand-in
// (tests/net/standin.py): real TLS with a CA made here, the real service
// addresses routed to 127.0.0.1 by the test-only routes of the build.
#include <gtest/gtest.h>

#if ORVISK_NET_TEST_ROUTES

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "orvisk/i18n.hpp"
#include "orvisk/online/musicbrainz.hpp"

extern char** environ;

namespace {

using namespace orvisk;
namespace fs = std::filesystem;

fs::path g_dir;

int run(const std::string& cmd) { return std::system(cmd.c_str()); }

// A test CA, a server certificate for the services' names signed by it, one
// for a wrong name, and a second CA that signed nothing the stand-in shows.
void make_certificates(const fs::path& d) {
  const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
  auto ca = [&](const std::string& name) {
    ASSERT_EQ(run("openssl req -x509" + key + "-days 2 -subj '/CN=Orvisk Test " + name + "' -keyout " +
                  (d / (name + ".key")).string() + " -out " + (d / (name + ".pem")).string() + " 2>/dev/null"),
              0);
  };
  auto leaf = [&](const std::string& name, const std::string& sans) {
    std::ofstream(d / (name + ".ext")) << "subjectAltName=" << sans << "\n";
    ASSERT_EQ(run("openssl req" + key + "-subj '/CN=" + name + "' -keyout " + (d / (name + ".key")).string() +
                  " -out " + (d / (name + ".csr")).string() + " 2>/dev/null"),
              0);
    ASSERT_EQ(run("openssl x509 -req -days 2 -in " + (d / (name + ".csr")).string() + " -CA " +
                  (d / "ca.pem").string() + " -CAkey " + (d / "ca.key").string() + " -CAcreateserial -extfile " +
                  (d / (name + ".ext")).string() + " -out " + (d / (name + ".pem")).string() + " 2>/dev/null"),
              0);
  };
  ca("ca");
  ca("other-ca");
  leaf("services", "DNS:musicbrainz.org,DNS:coverartarchive.org,DNS:archive.org,DNS:*.archive.org,DNS:*.us.archive.org");
  leaf("wrong", "DNS:wrong.test");
}

struct StandIn {
  pid_t pid = -1;
  fs::path dir;
  int tls_port = 0;
  int plain_port = 0;

  StandIn(const std::string& name, const nlohmann::json& routes, const std::string& cert = "services",
          int max_requests = 20, double max_seconds = 15) {
    dir = g_dir / name;
    fs::create_directories(dir);
    std::ofstream(dir / "routes.json") << routes.dump();
    const std::vector<std::string> args = {
        "python3", std::string(ORVISK_SOURCE_DIR) + "/tests/net/standin.py",
        "--cert", (g_dir / (cert + ".pem")).string(), "--key", (g_dir / (cert + ".key")).string(),
        "--routes", (dir / "routes.json").string(), "--log", (dir / "log.jsonl").string(),
        "--ports", (dir / "ports.json").string(), "--max-requests", std::to_string(max_requests),
        "--max-seconds", std::to_string(max_seconds)};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ) != 0) pid = -1;
    for (int i = 0; i < 200 && !fs::exists(dir / "ports.json"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ifstream in(dir / "ports.json");
    nlohmann::json ports = nlohmann::json::parse(in, nullptr, false);
    if (ports.is_object()) {
      tls_port = ports["tls"];
      plain_port = ports["plain"];
    }
    // Every host's 443 and 80 go to the stand-in; nothing leaves this machine.
    const std::string to = ":443:127.0.0.1:" + std::to_string(tls_port) + ",:80:127.0.0.1:" + std::to_string(plain_port);
    setenv("ORVISK_NET_CONNECT_TO", to.c_str(), 1);
    setenv("ORVISK_NET_CA_FILE", (g_dir / "ca.pem").c_str(), 1);
  }
  ~StandIn() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  bool ready() const { return pid > 0 && tls_port > 0; }
  std::vector<nlohmann::json> log() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(dir / "log.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }
};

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

class StandInTest : public testing::Test {
 public:
  static void SetUpTestSuite() {
    // ctest runs each test in its own process, side by side.
    g_dir = fs::path(testing::TempDir()) / ("orvisk_standin_" + std::to_string(getpid()));
    fs::remove_all(g_dir);
    fs::create_directories(g_dir);
    make_certificates(g_dir);
  }
  static void TearDownTestSuite() { fs::remove_all(g_dir); }
  void SetUp() override {
    // A proxy that goes nowhere: it must never be consulted.
    setenv("https_proxy", "http://127.0.0.1:9", 1);
    setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
    setenv("all_proxy", "http://127.0.0.1:9", 1);
  }
};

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

TEST_F(StandInTest, UntrustedOrWrongNameCertificateAndStalledBodyAreUnreachable) {
  const auto routes = nlohmann::json::array(
      {{{"path", "/ws/2/release/"}, {"prefix", true}, {"status", 200}, {"body_bytes", 4096}, {"stall", 5}}});
  {
    StandIn s("wrong_name", routes, "wrong", 20, 8);
    ASSERT_TRUE(s.ready());
    auto client = curl_client();
    auto r = musicbrainz::fetch_release("abc", *client);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), i18n::t("mb.unreachable"));
    EXPECT_TRUE(s.log().empty());
  }
  {
    StandIn s("untrusted", routes, "services", 20, 8);
    ASSERT_TRUE(s.ready());
    setenv("ORVISK_NET_CA_FILE", (g_dir / "other-ca.pem").c_str(), 1);
    auto client = curl_client();
    auto r = musicbrainz::fetch_release("abc", *client);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), i18n::t("mb.unreachable"));
    EXPECT_TRUE(s.log().empty());
  }
  {
    StandIn s("stall", routes, "services", 20, 8);
    ASSERT_TRUE(s.ready());
    auto client = curl_client({std::chrono::seconds(1), std::chrono::seconds(1)});
    auto r = musicbrainz::fetch_release("abc", *client);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), i18n::t("mb.unreachable"));
    EXPECT_EQ(s.log().size(), 1u);
  }
}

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
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1]["sni"], "ia800.us.archive.org");
  for (const auto& entry : log) EXPECT_EQ(entry["listener"], "tls");
}

}  // namespace

#endif
