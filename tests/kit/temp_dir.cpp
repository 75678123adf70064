/*
 * Gives a test its own folder made by mkdtemp, plus whole-file reading and writing. The destructor
 * first restores owner permissions down the tree, then deletes it, and passes an error_code
 * throughout so that a filesystem error does not throw out of it.
 */
#include "kit/temp_dir.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace kit {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvisk-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave folders without write permission behind.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // is_directory follows links, so without the second check a link to a folder would change
    // permissions outside the tree. The change comes before the iterator advances, which is when
    // it opens this folder.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  std::filesystem::remove_all(path_, ec);
}

// Subfolders are listed too, and a folder that cannot be opened throws.
std::vector<std::string> TempDir::names(const std::filesystem::path& folder) const {
  std::vector<std::string> out;
  const std::filesystem::path dir = folder.empty() ? path_ : folder;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kit
