#pragma once
// Running outside tools (test oracles) from a test.
#include "kit/temp.hpp"  // scratch folders for their files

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

// Decodes an audio file with ffmpeg into 32-bit float little-endian PCM at
// `out` and returns those bytes; `result` tells how the command ended.
std::string ffmpeg_f32(const std::filesystem::path& in, const std::filesystem::path& out, CommandResult& result);

// Quotes one argument for the shell.
std::string shell_quote(std::string_view arg);

}  // namespace kit
