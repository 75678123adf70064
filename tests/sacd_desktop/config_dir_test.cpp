/*
 * Checks how the configuration folder is chosen from environment variables. Each table row sets or
 * clears three of them through a guard, asks config_dir for the folder and compares it with the
 * expected path. The environment is shared by the whole process, so the guard must outlive the
 * call and undo its changes afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "sacd_desktop/config_dir.hpp"

namespace {

// Sets or clears environment variables for one test and puts them back.
class EnvGuard {
 public:
  void set(const char* name, std::optional<std::string> value) {
    // Just the first call for a name saves the old value; a second one would otherwise record what
    // the test itself had set. For instance, setting HOME twice still restores the original.
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  // nullopt marks a variable that was not set at all, which is restored by unsetting it and not by
  // making it empty.
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(ConfigDir, Resolution) {
  struct Case {
    const char* name;
    std::optional<std::string> appdata, xdg, home;
    std::string expected;
  };
  // Candidates are tried in the order APPDATA, XDG_CONFIG_HOME, HOME. A relative value is passed
  // over, as is an empty or non-UTF-8 APPDATA, and the next one is tried.
  const std::vector<Case> cases = {
      {"APPDATA wins", "/data/app", "/data/xdg", "/home/u", "/data/app/orvisk"},
      {"relative APPDATA is ignored", "rel", std::nullopt, "/home/u", "/home/u/.config/orvisk"},
      {"relative APPDATA gives way to XDG_CONFIG_HOME", "./cfg", "/data/xdg", "/home/u", "/data/xdg/orvisk"},
      {"empty APPDATA", "", "/data/xdg", "/home/u", "/data/xdg/orvisk"},
      {"APPDATA not UTF-8", "/data/\xff", "/data/xdg", "/home/u", "/data/xdg/orvisk"},
      {"XDG_CONFIG_HOME", std::nullopt, "/data/xdg", "/home/u", "/data/xdg/orvisk"},
      {"relative XDG_CONFIG_HOME is ignored", std::nullopt, "xdg", "/home/u", "/home/u/.config/orvisk"},
      {"home", std::nullopt, std::nullopt, "/home/u", "/home/u/.config/orvisk"},
  };
  for (const auto& c : cases) {
    // Built inside the loop so that each row starts from the original environment.
    EnvGuard env;
    env.set("APPDATA", c.appdata);
    env.set("XDG_CONFIG_HOME", c.xdg);
    env.set("HOME", c.home);
    EXPECT_EQ(sacd_desktop::config_dir(), std::filesystem::path(c.expected)) << c.name;
  }
}

TEST(ConfigDir, NeverTheTemporaryFolder) {
  EnvGuard env;
  env.set("APPDATA", std::nullopt);
  env.set("XDG_CONFIG_HOME", std::nullopt);
  env.set("HOME", std::nullopt);
  // Without HOME the password database gives the home folder.
  const auto dir = sacd_desktop::config_dir();
  EXPECT_EQ(dir.filename(), "orvisk");
  EXPECT_EQ(dir.parent_path().filename(), ".config");
  EXPECT_NE(dir.parent_path().parent_path(), std::filesystem::temp_directory_path());
}

}  // namespace
