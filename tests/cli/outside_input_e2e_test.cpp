// Outside input through the real program against the local stand-in
// (tests/net/standin.py): a network failure is told by its cause, a cover is
// saved only when it is a picture and never over another cover, and a
// damaged settings file is named on standard error and left as it is.
#include <gtest/gtest.h>

#if ORVISK_NET_TEST_ROUTES

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "net/standin.hpp"
#include "orvisk/i18n.hpp"
#include "run_cli.hpp"
#include "temp_settings.hpp"

namespace outside_input_e2e_test {

namespace {

namespace fs = std::filesystem;
using cli_test::file_hash;
using cli_test::run_cli;
using json = nlohmann::json;
using net_test::StandIn;
using orvisk::i18n::t_in;

constexpr double STANDIN_SECONDS = 120;
const std::string MB_RELEASE =
    "/ws/2/release/5e6f-input?inc=recordings+artist-credits+labels+artist-rels+recording-level-rels+work-rels+"
    "work-level-rels&fmt=json";

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class OutsideInput : public net_test::StandInTest {
 protected:
  void TearDown() override {
    ::unsetenv("ORVISK_NET_TIMEOUT_MS");
    net_test::StandInTest::TearDown();
  }
};

// Each failure of a service's JSON request gets the sentence of its cause,
// for both services, through `lookup` and `edit --from-…`.
TEST_F(OutsideInput, NetworkFailuresSayTheirCause) {
  struct Case {
    const char* what;
    std::string cert;   // the stand-in's certificate
    json reply;         // the route's reply fields
    const char* cause;  // the key suffix of the sentence
  };
  const std::vector<Case> cases = {
      {"a certificate for another name", "wrong", {{"status", 200}, {"body", "{}"}}, "certificate_untrusted"},
      {"a reply that stalls", "services", {{"status", 200}, {"body_bytes", 4096}, {"stall", 10}}, "timed_out"},
      {"a redirect", "services", {{"status", 302}, {"headers", {{"Location", "https://elsewhere.test/x"}}},
                                  {"body", "<html>moved</html>"}}, "redirected"},
  };
  kit::TempDir dir;
  const auto image = dir / "disc.iso";
  kit::write(kit::sample_disc(), image);
  const auto before = file_hash(image.string());
  cli_test::Settings stored("Tk-standin");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto route = [&](const char* host, const char* path) {
      json r = c.reply;
      r["host"] = host;
      r["path"] = path;
      r["prefix"] = true;
      return r;
    };
    StandIn s(std::string("cause_") + c.cause,
              json::array({route("musicbrainz.org", "/ws/2/release"), route("api.discogs.com", "/")}), c.cert, 40,
              STANDIN_SECONDS);
    ASSERT_TRUE(s.ready());
    ::setenv("ORVISK_NET_TIMEOUT_MS", "1500", 1);
    const std::vector<std::pair<std::vector<std::string>, std::string>> runs = {
        {{"lookup", image.string(), "--source", "musicbrainz"}, "mb."},
        {{"lookup", image.string(), "--source", "discogs"}, "discogs."},
        {{"edit", image.string(), "--from-musicbrainz", "5e6f-input"}, "mb."},
        {{"edit", image.string(), "--from-discogs", "77"}, "discogs."},
    };
    for (const auto& [args, family] : runs) {
      SCOPED_TRACE(args[0] + " " + family);
      const auto r = run_cli(args);
      EXPECT_EQ(r.code, 1) << r.out << r.err;
      EXPECT_NE(r.err.find(t_in("en", family + c.cause)), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find(t_in("en", family + "unreachable")), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("unexpected"), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(file_hash(image.string()), before);
}

// `edit --cover`: only a JPEG or PNG body is saved, under the name its type
// calls for; a cover already beside the image is never replaced.
TEST_F(OutsideInput, ACoverIsSavedOnlyAsAPictureAndNeverOverAnother) {
  struct Case {
    const char* what;
    std::string body;
    const char* already;      // a cover file there before, or nothing
    const char* saved;        // the file the run saves, or nothing
    const char* refusal_key;  // the cause the run gives, or nothing
  };
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF picture";
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "picture";
  const std::vector<Case> cases = {
      {"a JPEG", jpeg, nullptr, "cover.jpg", nullptr},
      {"a PNG", png, nullptr, "cover.png", nullptr},
      {"an HTML error page", "<!DOCTYPE html><html>Service unavailable</html>", nullptr, nullptr,
       "main.cover_not_an_image"},
      {"an empty body", "", nullptr, nullptr, nullptr},
      {"a JPEG over an existing cover.jpg", jpeg, "cover.jpg", nullptr, "main.cover_exists"},
      {"a PNG beside an existing cover.jpg", png, "cover.jpg", nullptr, "main.cover_exists"},
      {"a JPEG beside an existing cover.png", jpeg, "cover.png", nullptr, "main.cover_exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::TempDir dir;
    const auto folder = dir / "album";
    fs::create_directories(folder);
    const auto image = folder / "disc.iso";
    kit::write(kit::sample_disc(), image);
    kit::write_file(dir / "front", c.body);
    if (c.already) kit::write_file(folder / c.already, "the cover someone chose");
    StandIn s("cover_" + std::to_string(&c - cases.data()),
              json::array({{{"host", "musicbrainz.org"}, {"path", MB_RELEASE}, {"status", 200},
                            {"body_file", std::string(ORVISK_TEST_DATA_DIR) + "/online/mb_release_full.json"}},
                           {{"host", "coverartarchive.org"}, {"path", "/release/5e6f-input/front"}, {"status", 307},
                            {"headers", {{"Location", "https://ia800.us.archive.org/items/x/front"}}}},
                           {{"host", "ia800.us.archive.org"}, {"path", "/items/x/front"}, {"status", 200},
                            {"body_file", (dir / "front").string()}}}),
              "services", 20, STANDIN_SECONDS);
    ASSERT_TRUE(s.ready());
    // Whether the release then fits the disc is not this test's matter.
    const auto r = run_cli({"edit", image.string(), "--from-musicbrainz", "5e6f-input", "--cover"});
    EXPECT_FALSE(r.signalled) << r.err;
    std::vector<std::string> expected_names = {"disc.iso"};
    if (c.already) expected_names.push_back(c.already);
    if (c.saved) {
      EXPECT_NE(r.out.find("Cover saved: " + (folder / c.saved).string()), std::string::npos) << r.out;
      EXPECT_EQ(kit::read_file(folder / c.saved), c.body);
      expected_names.push_back(c.saved);
    } else {
      EXPECT_EQ(r.out.find("Cover saved"), std::string::npos) << r.out;
      EXPECT_NE(r.err.find("The cover could not be saved: "), std::string::npos) << r.err;
    }
    if (c.refusal_key) {
      const std::string cause = c.already ? orvisk::i18n::t_args(c.refusal_key, {{"path", (folder / c.already).string()}})
                                          : t_in("en", c.refusal_key);
      EXPECT_NE(r.err.find(cause), std::string::npos) << r.err;
    }
    if (c.already) {
      EXPECT_EQ(kit::read_file(folder / c.already), "the cover someone chose");
    }
    // Whatever happened, no temporary file stays; only the edit's backup is new.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
      if (!e.path().filename().string().starts_with("backup_")) names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(names, expected_names);
  }
}

// A damaged settings file: each command that reads it says once which file
// it is and why, goes on with the defaults, and leaves the file as it is.
TEST_F(OutsideInput, ADamagedSettingsFileIsNamedAndKept) {
  struct Case {
    const char* what;
    std::string text;
    std::string reason;
  };
  const std::string comma = R"({"discogsToken": "Tk-standin",})";
  // The reader stops at the brace after the comma (counted from 1).
  const std::string brace_at = std::to_string(comma.rfind('}') + 1);
  const std::vector<Case> cases = {
      {"a trailing comma", comma, orvisk::i18n::t_args("main.settings_damaged_syntax", {{"position", brace_at}})},
      {"a wrong-typed unrelated key", R"({"discogsToken": "Tk-standin", "checkUpdates": "yes"})",
       orvisk::i18n::t_args("main.settings_damaged_wrong_type", {{"key", "checkUpdates"}})},
      {"a byte-order mark", "\xEF\xBB\xBF" R"({"discogsToken": "Tk-standin"})", t_in("en", "main.settings_damaged_bom")},
      {"a known key twice", R"({"discogsToken": "a", "discogsToken": "b"})",
       orvisk::i18n::t_args("main.settings_damaged_key_twice", {{"key", "discogsToken"}})},
  };
  kit::TempDir dir;
  const auto image = dir / "disc.iso";
  kit::write(kit::sample_disc(), image);
  StandIn s("settings", json::array({{{"host", "api.discogs.com"}, {"path", "/"}, {"prefix", true}, {"status", 200},
                                      {"body", R"({"results": []})"}}}),
            "services", 40, STANDIN_SECONDS);
  ASSERT_TRUE(s.ready());
  cli_test::Settings none("");
  const fs::path file = fs::path(::getenv("XDG_CONFIG_HOME")) / "orvisk" / "settings.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kit::write_file(file, c.text);
    const std::string sentence = orvisk::i18n::t_args(
        "main.settings_damaged_ignored", {{"path", file.string()}, {"reason", c.reason}});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"lookup", image.string()},
          std::vector<std::string>{"edit", image.string(), "--from-discogs", "77", "--dry-run"}}) {
      SCOPED_TRACE(args[0]);
      const auto r = run_cli(args);
      EXPECT_EQ(count_of(r.err, sentence + "\n"), 1u) << r.err;
      // The defaults hold no token, and the run says that too.
      EXPECT_NE(r.code, 0) << r.out << r.err;
      EXPECT_EQ(kit::read_file(file), c.text);
      EXPECT_EQ(kit::list_names(file.parent_path()), std::vector<std::string>{"settings.json"});
    }
  }
  // A sound file says nothing about itself.
  kit::write_file(file, R"({"discogsToken": "Tk-standin"})");
  const auto r = run_cli({"lookup", image.string()});
  EXPECT_EQ(r.err.find("settings"), std::string::npos) << r.err;
}

}  // namespace

}  // namespace outside_input_e2e_test

#endif
