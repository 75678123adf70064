/*
 * Converts an image with 2064-byte sectors into a standard one. All refusals come before the
 * conversion starts: first those about the command line, with status 2, then those about the
 * files, with status 1. Progress and notices go to standard error, and only the closing line goes
 * to standard output.
 */
#include <filesystem>
#include <system_error>

#include "commands.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/iso2064.hpp"

namespace orvisk_cli::commands::convert {

namespace {

using orvisk::i18n::t;
using orvisk::i18n::t_args;
namespace iso2064 = orvisk::iso2064;

[[noreturn]] void refuse(const std::string& line, int code) {
  err_line(line);
  exit_with(code);
}

// Prints "  p%" each time the conversion passes into a new tenth, and
// "  100%" once the output has its name.
class Percentages {
 public:
  // Prints the true percentage, not the tenth: 3 frames give 33%, 66% and 100%, while 300 frames
  // give nothing until index 30. Zero frames print nothing, where the next test would report 100%.
  void operator()(std::uint64_t index, std::uint64_t frames) {
    if (frames == 0) return;
    if (index >= frames) {
      if (last_tens_ != 10) err_line("  100%");
      last_tens_ = 10;
      return;
    }
    const std::uint64_t p = index * 100 / frames;
    if (p / 10 == last_tens_) return;
    last_tens_ = p / 10;
    err_line("  " + std::to_string(p) + "%");
  }

 private:
  // The tenth last printed. Starting at 0 keeps 0% to 9% silent; 10 is reached only by the final
  // line and stops it from being printed twice.
  std::uint64_t last_tens_ = 0;
};

}  // namespace

void run(const Args& args) {
  bool force = false;
  bool allow_unreadable = false;
  std::vector<std::string> paths;
  for (const auto& a : args) {
    if (a == "-f" || a == "--force") {
      force = true;
    } else if (a == "--allow-unreadable") {
      allow_unreadable = true;
    } else if (!a.empty() && a[0] == '-') {
      refuse("convert: " + t("cli.convert_unknown_flag") + ": " + a, 2);
    } else {
      paths.push_back(a);
    }
  }
  if (paths.size() != 2) refuse(t("cli.convert_usage"), 2);
  const std::string& input = paths[0];
  const std::string& output = paths[1];
  // Refused before the conversion runs, not at its final rename.
  if (output.empty()) refuse(t("cli.convert_output_empty"), 2);

  if (!iso2064::is_2064_image(input)) refuse(t("cli.convert_not_2064"), 1);
  std::error_code ec;
  // Holds even with --force, which would otherwise let the input be overwritten. symlink_status
  // looks at the name itself and, given ec, does not throw; files are compared only if the output
  // exists.
  if (std::filesystem::exists(std::filesystem::symlink_status(output, ec)) && iso2064::same_file(input, output))
    refuse(t("cli.convert_output_same_as_input"), 1);
  // The refusing cases need no break, since refuse does not return.
  switch (output_refusal(output, force)) {
    case OutputRefusal::IsAFolder: refuse(t_args("cli.convert_output_is_a_folder", {{"output", output}}), 1);
    case OutputRefusal::NotAFile: refuse(t_args("cli.convert_output_not_a_file", {{"output", output}}), 1);
    case OutputRefusal::Exists: refuse(t_args("cli.convert_output_exists", {{"output", output}}), 1);
    case OutputRefusal::None: break;
  }

  Percentages progress;
  const auto converted = iso2064::convert_to_standard(
      input, output, iso2064::ConvertOptions{force, allow_unreadable, "--allow-unreadable"},
      [&](std::uint64_t index, std::uint64_t frames) { progress(index, frames); });
  if (!converted) refuse("convert: " + converted.error().display(), 1);
  out_line(t_args("cli.convert_done", {{"n", std::to_string(converted->sectors)}, {"output", output}}));
  // A notice only: the output was written, so the run still ends as a success.
  if (!converted->readable) err_line(t("cli.convert_written_unreadable"));
}

}  // namespace orvisk_cli::commands::convert
