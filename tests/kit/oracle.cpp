/*
 * Builds shell command lines and runs them through popen, collecting output and exit code. The
 * decoder call and the tool lookup both go through run_command and judge success by exit code 0.
 */
#include "kit/oracle.hpp"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>

#include "kit/files.hpp"

namespace kit {

CommandResult run_command(const std::string& command) {
  CommandResult r;
  // After has_tool's `>/dev/null` this yields `>/dev/null 2>&1`, which silences both streams.
  const std::string full = command + " 2>&1";
  FILE* pipe = ::popen(full.c_str(), "r");
  if (!pipe) return r;
  std::array<char, 4096> buf{};
  std::size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) r.output.append(buf.data(), n);
  const int status = ::pclose(pipe);
  // -1 stands for a failed pclose or a command that did not exit normally, such as one ended by a
  // signal.
  r.exit_code = (status >= 0 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string shell_quote(std::string_view arg) {
  std::string out = "'";
  for (char c : arg) {
    // Nothing can be escaped inside single quotes, so a'b becomes 'a'\''b'.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

std::string ffmpeg_f32(const std::filesystem::path& in, const std::filesystem::path& out, CommandResult& result) {
  result = run_command("ffmpeg -nostdin -v error -y -i " + shell_quote(in.string()) + " -f f32le -acodec pcm_f32le " +
                       shell_quote(out.string()));
  return result.exit_code == 0 ? read_file(out) : std::string();
}

bool has_tool(std::string_view tool) {
  return run_command("command -v " + shell_quote(tool) + " >/dev/null").exit_code == 0;
}

}  // namespace kit
