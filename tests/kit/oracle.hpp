#pragma once
// Running outside tools (test oracles) from a test, and scratch folders.
#include <filesystem>
#include <string>
#include <string_view>

namespace kit {

struct CommandResult {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};

// Runs `command` through the shell; never throws.
CommandResult run_command(const std::string& command);

// Whether `tool` is on PATH (the oracles are installed by scripts/test; a
// test that needs one fails when it is missing, it is never skipped).
bool has_tool(std::string_view tool);

// Quotes one argument for the shell.
std::string shell_quote(std::string_view arg);

// A fresh folder under the system temporary folder, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace kit
