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

bool absolute(const std::string& folder) { return !folder.empty() && folder.front() == '/'; }

std::filesystem::path home_folder() {
  if (auto home = env_text("HOME"); home && absolute(*home)) return *home;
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
  // A relative value (the empty one included) would put the configuration, the
  // Discogs token with it, under whatever folder the program was started in;
  // the XDG rules ignore such a value, and so does this.
  if (auto appdata = env_text("APPDATA"); appdata && absolute(*appdata) && unicode::is_valid_utf8(*appdata)) {
    return *appdata;
  }
  if (auto xdg = env_text("XDG_CONFIG_HOME"); xdg && absolute(*xdg)) return *xdg;
  std::filesystem::path home = home_folder();
  if (home.empty()) return {};
  return home / ".config";
}

std::filesystem::path state_base() {
  if (auto xdg = env_text("XDG_STATE_HOME"); xdg && absolute(*xdg)) return *xdg;
  std::filesystem::path home = home_folder();
  if (home.empty()) return {};
  return home / ".local" / "state";
}

}  // namespace sacd_desktop::platform
