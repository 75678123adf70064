#pragma once
// A fresh, empty folder for one test, removed with everything in it afterwards.
#include <filesystem>
#include <string>
#include <vector>

namespace kit {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

  // File names directly inside `folder` (default: this folder), sorted.
  std::vector<std::string> names(const std::filesystem::path& folder = {}) const;

 private:
  std::filesystem::path path_;
};

// Whole file as bytes in a string; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Writes the bytes, replacing the file.
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace kit
