/*
 * Runs the audio check and hands its result on unchanged, while a line object that lives for the
 * whole read decides which progress calls give text to print.
 */
#include "commands.hpp"
#include "orvisk_cli/reports.hpp"

namespace orvisk_cli::commands {

std::expected<orvisk::audio_check::AudioCheck, std::string> run_audio_check(const std::string& path) {
  reports::AudioProgressLine line;
  auto result = orvisk::audio_check::check_audio(path, [&line](std::uint64_t done, std::uint64_t total) {
    if (const auto text = line.update(done, total)) err_progress(*text);
    return true;  // the command line never stops a check
  });
  err_line("");
  return result;
}

}  // namespace orvisk_cli::commands
