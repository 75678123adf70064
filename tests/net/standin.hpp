#pragma once
// The local stand-in for the online services (tests/net/standin.py), for the
// tests built with the test routes: a CA made here, a certificate for the
// services' names, and one running stand-in per test with its route table
// and request log. Every host's ports 443 and 80 are routed to it, so
// nothing a test sends leaves this machine.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace net_test {

namespace fs = std::filesystem;

// The folder of the certificates and of every stand-in's files.
inline fs::path g_dir;

inline int run(const std::string& cmd) { return std::system(cmd.c_str()); }

// A test CA, a server certificate for the services' names signed by it, one
// for a wrong name, and a second CA that signed nothing the stand-in shows.
inline void make_certificates(const fs::path& d) {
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
  leaf("services",
       "DNS:musicbrainz.org,DNS:coverartarchive.org,DNS:archive.org,DNS:*.archive.org,DNS:*.us.archive.org,"
       "DNS:discogs.com,DNS:*.discogs.com,DNS:orvisk.tamberlo.org");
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

// A suite whose tests each start a stand-in: the certificates once per
// program, and a proxy that goes nowhere for every test.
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

}  // namespace net_test
