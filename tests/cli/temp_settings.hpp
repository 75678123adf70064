#pragma once
// A settings file of the test's own, holding a Discogs token (none when the
// token is empty), for the programs a test starts while it lives.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kit/temp.hpp"

namespace cli_test {

struct Settings {
  kit::TempDir dir;
  explicit Settings(const std::string& token) {
    std::filesystem::create_directories(dir / "orvisk");
    if (!token.empty()) std::ofstream(dir / "orvisk" / "settings.json") << R"({"discogsToken":")" << token << R"("})";
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    ::unsetenv("APPDATA");
  }
  ~Settings() { ::unsetenv("XDG_CONFIG_HOME"); }
};

}  // namespace cli_test
