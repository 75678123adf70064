#pragma once
// The command-line program: start-up, dispatch, output and option helpers.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvisk/extract_preview.hpp"
#include "orvisk/sacd/trevane/extract/area.hpp"
#include "orvisk/verify_report.hpp"

namespace orvisk_cli {

// Ends the running command with an exit code. Thrown rather than calling
// exit() so that buffered output is flushed and tests can watch it happen.
struct Exit {
  int code;
};
[[noreturn]] void exit_with(int code);

// Where results and messages go; tests point them at memory streams.
struct Streams {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  // The error number of the first write to `out` that failed; 0 while none did.
  int out_error = 0;
  // A command already told the user why standard output failed.
  bool out_error_reported = false;
};
Streams& streams();

// One line (text + line end) through the terminal-safe filter.
void out_line(std::string_view text);
void err_line(std::string_view text);
// Text without an added line end, through the filter.
void out_text(std::string_view text);
// One line written byte for byte, for text its maker already made safe for a
// terminal: the JSON document escapes the controls a terminal acts on, and
// the filter's replacements would change the values it carries.
void out_line_as_is(std::string_view text);
// Rewrites the progress line on standard error: a carriage return, then the
// text through the filter, with no line end.
void err_progress(std::string_view text);
// Flushes standard output; the error number of the first write to it that
// failed, 0 when everything reached it.
int finish_output();

// The whole program: returns the exit code. `words` holds the program path first.
int run(const std::vector<std::string>& words);

std::string usage();
void print_usage();

using Args = std::vector<std::string>;

// --- option helpers shared by the commands ---
std::string flag_value(const Args& args, size_t& i, std::string_view command, std::string_view flag);
std::string require(const std::optional<std::string>& value, std::string_view description);
// Refuses a run that lacks what it must be given: the line, a blank line and
// the usage, exit 2.
[[noreturn]] void refuse_with_usage(const std::string& line);
std::optional<std::string> repeated_flag(const Args& args, const std::vector<std::vector<std::string_view>>& groups);
std::string given_twice_line(std::string_view command, std::string_view flag);
void refuse_repeated_flags(std::string_view command, const Args& args);
// The groups of options a command accepts at most once.
std::vector<std::vector<std::string_view>> single_use_groups(std::string_view command);
void hint_if_2064(const std::string& path, std::string_view command);
std::string empty_value_line(std::string_view command, std::string_view flag);

// The hint verify-extracted prints when it found no file: the folders below
// each readable given folder that hold .dsf or .dff files, or that nothing
// was found.
std::vector<std::string> empty_result_lines(std::span<const std::string> folders,
                                            std::span<const orvisk::verify_report::VerifyObstacle> obstacles);

// --- the extract command's lines ---
// "{flag} changes nothing with --format {format} - drop {flag}".
std::string changes_nothing_with_format_line(std::string_view flag, std::string_view format);
// One area of an extraction's dry run: its subfolder's name, the folder's
// full path and the names of the files written into it, in order.
struct DryRunArea {
  std::string subfolder;
  std::string folder;
  std::vector<std::string> files;
};
// The dry run's head line, the album folder, then per area its subfolder,
// its full path and one row per file; labels and values in two columns.
std::vector<std::string> dry_run_extract_lines(std::string_view album_folder, const std::vector<DryRunArea>& areas);
// "Done: ..." with the elapsed time as minutes (not wrapped) and seconds.
std::string extract_done_line(std::uint64_t total, std::uint64_t seconds);
// The line a progress event prints, if any; a pause with sound is collected.
// `area` names the area a skipped track is in, for a run over more than one.
std::optional<std::string> extract_progress_line(const orvisk::sacd::trevane::extract::ExtractEvent& event,
                                                 std::vector<std::uint64_t>& pauses,
                                                 const std::optional<std::string>& area = std::nullopt);
// The note on the pauses with sound left out of an area's files, if any.
std::optional<std::string> pause_note(const std::vector<std::uint64_t>& pauses);

// Whether a command may write its new file at `path`: a folder is refused,
// so is anything else that is not a regular file (a device, a pipe, a socket,
// a link to one), even with `force`; a regular file only without `force`.
enum class OutputRefusal { None, IsAFolder, NotAFile, Exists };
OutputRefusal output_refusal(const std::string& path, bool force);

}  // namespace orvisk_cli
