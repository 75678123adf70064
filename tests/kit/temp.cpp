/*
 * Makes a uniquely named folder with mkdtemp, which replaces the X's in the string in place, and
 * removes it on destruction.
 */
#include "kit/temp.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kit {

TempDir::TempDir(std::string_view prefix) {
  std::string templ = (std::filesystem::temp_directory_path() / (std::string(prefix) + "_XXXXXX")).string();
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + templ);
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Entries cannot be deleted from a folder its owner may not write to.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

}  // namespace kit
