#include "sacd_desktop/platform.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "sacd_desktop/unicode.hpp"

namespace sacd_desktop::platform {
namespace {

// --- environment ------------------------------------------------------------

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::filesystem::path home_folder() {
  if (auto home = env_text("HOME"); home && !home->empty() && (*home)[0] == '/') return *home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && result->pw_dir[0] == '/') {
    return result->pw_dir;
  }
  return {};
}

}  // namespace

// --- configuration base -----------------------------------------------------

std::filesystem::path config_base() {
  // An empty value would put the configuration into the current folder.
  if (auto appdata = env_text("APPDATA"); appdata && !appdata->empty() && unicode::is_valid_utf8(*appdata)) {
    return *appdata;
  }
  // The XDG rules ignore a relative value.
  if (auto xdg = env_text("XDG_CONFIG_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') return *xdg;
  std::filesystem::path home = home_folder();
  if (home.empty()) return {};
  return home / ".config";
}

}  // namespace sacd_desktop::platform
