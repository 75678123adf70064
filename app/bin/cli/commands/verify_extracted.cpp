/*
 * Checks extracted audio files against a disc image and turns the outcome into printed lines and
 * an exit code. The command validates its words, gets one summary from the report library, prints
 * what blocked the check, then prints either the per-file reports or a hint on where audio files
 * may lie. Each ending goes through exit_with, which throws, so nothing after such a call runs.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "commands.hpp"
#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/verify_report.hpp"
#include "orvisk_cli/cli.hpp"

namespace orvisk_cli {

namespace {
namespace vr = orvisk::verify_report;
using orvisk::i18n::t;
using orvisk::i18n::t_args;
}  // namespace

std::vector<std::string> empty_result_lines(std::span<const std::string> folders,
                                            std::span<const vr::VerifyObstacle> obstacles) {
  std::vector<std::string> lines;
  // With the image unopened, an empty file list says nothing about the folders, so no hint is
  // given.
  if (std::ranges::any_of(obstacles, [](const auto& o) { return std::holds_alternative<vr::ImageNotOpened>(o); }))
    return lines;
  bool walked = false;
  for (const auto& folder : folders) {
    const bool unreadable = std::ranges::any_of(obstacles, [&](const auto& o) {
      const auto* f = std::get_if<vr::FolderUnreadable>(&o);
      return f && f->folder == folder;
    });
    if (unreadable) continue;
    walked = true;
    std::vector<std::filesystem::path> found;
    vr::nested_audio_folders::walk(folder, 1, found);
    // Sorting keeps the printed order independent of the order the walk found the folders in.
    std::ranges::sort(found, [](const auto& a, const auto& b) { return a.native() < b.native(); });
    if (found.empty()) continue;
    // At most ten paths are listed: 13 found print ten, then a line with n = 3.
    const std::string_view key = found.size() == 1   ? "cli.verify_extracted.nested_one"
                                 : found.size() <= 10 ? "cli.verify_extracted.nested_many"
                                                      : "cli.verify_extracted.nested_too_many";
    lines.push_back(t_args(key, {{"folder", folder}}));
    for (std::size_t i = 0; i < found.size() && i < 10; ++i) lines.push_back("  " + found[i].string());
    if (found.size() > 10)
      lines.push_back("  " + t_args("cli.verify_extracted.nested_more", {{"n", std::to_string(found.size() - 10)}}));
  }
  // If every folder was unreadable, `walked` stays false and the result is empty; run has already
  // printed each reason.
  if (walked && lines.empty()) lines.push_back(t("cli.verify_extracted.no_files"));
  return lines;
}

namespace commands::verify_extracted {

namespace {

// Why a folder could not be listed, in words.
std::string folder_reason(const std::string& folder, const std::error_code& ec) {
  // This test comes first because listing a plain file can fail with not_a_directory, which the
  // next test words as missing. lstat does not follow links, so a link to a file falls through to
  // the error code.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return t("cli.verify_extracted.folder_is_a_file");
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
    return t("cli.verify_extracted.folder_missing");
  if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
    return t("cli.verify_extracted.folder_denied");
  // An error number is shown only for the system and generic categories, as its meaning depends on
  // the category.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return t_args("cli.verify_extracted.folder_other", {{"code", std::to_string(ec.value())}});
  return t("cli.verify_extracted.folder_other_no_code");
}

}  // namespace

void run(const Args& args) {
  if (args.size() < 2) {
    err_line("verify-extracted: " + t("cli.verify_extracted.needs_iso"));
    exit_with(2);
  }
  // Folders are scanned too, so one whose name starts with a dash must be given as "./-name".
  for (const auto& word : args)
    if (!word.empty() && word[0] == '-') {
      err_line("verify-extracted: " + t("cli.describe_unknown_flag") + ": " + word);
      exit_with(2);
    }
  const std::vector<std::string> folders(args.begin() + 1, args.end());
  const std::vector<std::filesystem::path> folder_paths(folders.begin(), folders.end());
  const auto summary = vr::verify_extracted_report(args[0], folder_paths);

  for (const auto& o : summary.obstacles) {
    if (const auto* image = std::get_if<vr::ImageNotOpened>(&o)) {
      out_line(t_args("cli.verify_extracted.image_not_opened", {{"path", args[0]}}));
      out_line("  " + orvisk::diag_render::render_error(image->error));
    } else {
      // Relies on the variant having just two alternatives; a third would make std::get throw.
      const auto& f = std::get<vr::FolderUnreadable>(o);
      out_line(t_args("cli.verify_extracted.folder_unreadable", {{"folder", f.folder}}));
      out_line("  " + folder_reason(f.folder, f.error));
    }
  }
  // Nothing checked counts as failure, even without obstacles.
  if (summary.files.empty()) {
    for (const auto& line : empty_result_lines(folders, summary.obstacles)) out_line(line);
    exit_with(2);
  }
  for (const auto& f : summary.files) {
    out_line(f.path.empty() ? f.name : f.path);
    out_text(f.report.text);
    out_line("");
  }
  out_line(t_args("cli.verify_extracted.summary", {{"files", std::to_string(summary.files.size())},
                                                   {"problems", std::to_string(summary.with_problems)},
                                                   {"unreadable", std::to_string(summary.unreadable)}}));
  // Incomplete checks outrank found problems: one unreadable file and three with problems give 2,
  // not 1.
  if (!summary.obstacles.empty() || summary.unreadable > 0) exit_with(2);
  if (summary.with_problems > 0) exit_with(1);
  exit_with(0);
}

}  // namespace commands::verify_extracted
}  // namespace orvisk_cli
