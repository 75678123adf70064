// Without its network library a cover download says that the library is
// missing, in the person's language, never that the cover's address is
// wrong. libcurl is loaded on first use, so each download runs in a child of
// this program whose library search path puts a file that is no library
// first under libcurl's name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/temp.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/online/discogs.hpp"
#include "orvisk/online/musicbrainz.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace orvisk;

constexpr const char* CHILD_TEST = "CoverWithoutHttpClient.DISABLED_DownloadInTheChild";

}  // namespace

// The child's part: the source, language and result file come from the
// parent below; run alone it asserts that they were given.
TEST(CoverWithoutHttpClient, DISABLED_DownloadInTheChild) {
  const char* source = std::getenv("ORVISK_COVER_CHILD_SOURCE");
  const char* lang = std::getenv("ORVISK_COVER_CHILD_LANG");
  const char* out = std::getenv("ORVISK_COVER_CHILD_OUT");
  ASSERT_TRUE(source != nullptr && lang != nullptr && out != nullptr);
  i18n::ACTIVE.set(lang);
  const fs::path target = fs::path(out).parent_path() / "cover.jpg";
  const auto r = std::string(source) == "mb"
                     ? musicbrainz::download_cover("https://coverartarchive.org/release/abc/front", target)
                     : discogs::download_cover("https://i.discogs.com/a.jpg", target);
  std::ofstream(out, std::ios::binary) << (r ? std::string("ok") : r.error());
  i18n::ACTIVE.set("");
}

TEST(CoverWithoutHttpClient, TheMissingLibraryIsToldNotTheAddress) {
  kit::TempDir dir{"cover-without-client"};
  const fs::path libs = dir / "libs";
  fs::create_directory(libs);
  const fs::path planted = libs / "libcurl.so.4";
  std::ofstream(planted, std::ios::binary) << "not a shared library\n";
  const fs::path self = fs::read_symlink("/proc/self/exe");

  struct Case {
    const char* source;
    const char* lang;
    const char* key;
  };
  for (const Case& c : {Case{"mb", "en", "mb.client_missing"}, Case{"mb", "ru", "mb.client_missing"},
                        Case{"discogs", "en", "discogs.client_missing"},
                        Case{"discogs", "ru", "discogs.client_missing"}}) {
    SCOPED_TRACE(std::string(c.source) + " " + c.lang);
    const fs::path out = dir / (std::string(c.source) + "-" + c.lang + ".txt");
    std::vector<std::string> env{"LD_LIBRARY_PATH=" + libs.string(),
                                 std::string("ORVISK_COVER_CHILD_SOURCE=") + c.source,
                                 std::string("ORVISK_COVER_CHILD_LANG=") + c.lang,
                                 "ORVISK_COVER_CHILD_OUT=" + out.string()};
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string v(*e);
      if (!v.starts_with("LD_LIBRARY_PATH=") && !v.starts_with("ORVISK_COVER_CHILD_")) env.push_back(v);
    }
    std::vector<std::string> args{self.string(), std::string("--gtest_filter=") + CHILD_TEST,
                                  "--gtest_also_run_disabled_tests"};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), &quiet, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::stringstream said;
    said << std::ifstream(out, std::ios::binary).rdbuf();
    const std::string sentence = i18n::t_in(c.lang, c.key);
    const std::string lead = sentence.substr(0, sentence.find("{e}"));
    ASSERT_NE(lead.size(), sentence.size());
    EXPECT_TRUE(said.str().starts_with(lead)) << said.str();
    // The loader's own reason names the file it could not load.
    EXPECT_NE(said.str().find(planted.string()), std::string::npos) << said.str();
    EXPECT_FALSE(fs::exists(dir / "cover.jpg"));
  }
}
