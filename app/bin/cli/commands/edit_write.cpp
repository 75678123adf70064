// The endings of the edit command: save targets, the new-image road, the
// in-place report and the lines of refusals.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/writeback.hpp"
#include "orvisk_cli/edit.hpp"
#include "sacd_core/conformance/registry.hpp"
#include "sacd_core/fs/classify.hpp"
#include "sacd_core/io/source.hpp"
#include "sacd_core/fs/transform.hpp"
#include "sacd_core/gate/writegate.hpp"
#include "sacd_core/layout/assemble.hpp"
#include "sacd_core/layout/compile.hpp"

namespace orvisk_cli {

namespace fs = std::filesystem;
using orvisk::i18n::t;
using orvisk::i18n::t_args;
using sacd_core::edit_types::EditError;

// ---- refusal lines ----

std::vector<std::string> refusal_hint(const EditError& error) {
  // Both tests look at what unwrap_plan_error returns, not at the error passed in. A new hint must
  // be tested on e as well. Any other error gives an empty list, which means there is no advice to
  // print.
  const auto& e = unwrap_plan_error(error);
  if (e.get_if<EditError::EmptyTextChannelsRequireNormalizeFirst>()) return {"  " + t("cli.normalize_hint")};
  if (e.get_if<EditError::AliasedPositionsRequireRepairFirst>()) return {"  " + t("cli.repair_shared_text_hint")};
  return {};
}

// Builds the lines in a fixed order: old warnings, then fresh ones. The heading is added only when
// there are old warnings. Two old and one fresh make four lines, and two empty lists make none.
std::vector<std::string> warning_lines(const std::vector<std::string>& pre_existing,
                                       const std::vector<std::string>& fresh) {
  std::vector<std::string> out;
  if (!pre_existing.empty()) out.push_back(t("cli.run_inplace_warning_preexisting"));
  for (const auto& s : pre_existing) out.push_back(t("cli.run_inplace_warning") + ": " + s);
  for (const auto& s : fresh) out.push_back(t("cli.run_inplace_warning") + ": " + s);
  return out;
}

std::vector<std::string> repair_standard_advice() {
  return {"  " + t("cli.repair_standard_first"), "    " + t("cli.repair_standard_command")};
}

// The detail is appended as it comes, without translation, and indented deeper than the
// explanation above it.
std::vector<std::string> structural_diagnostic(const std::string& detail) {
  return {"edit: " + t("cli.diag_cannot_edit_yet"), "  " + t("cli.diag_refuse_reason"),
          "  " + t("cli.diag_help_add_support"), "  " + t("cli.diag_technical_detail"), "    " + detail};
}

// ---- save targets ----

std::string SaveTargetRefusal::reason() const {
  std::string s;
  switch (kind) {
    case Kind::OutputIsSource: s = t("cli.run_output_matches_input"); break;
    case Kind::OutputIsFolder: s = t_args("cli.edit_output_is_a_folder", {{"output", path}}); break;
    case Kind::OutputNotAFile: s = t_args("cli.edit_output_not_a_file", {{"output", path}}); break;
    case Kind::OutputExists: s = t_args("cli.edit_output_exists", {{"output", path}}); break;
    case Kind::BackupIsFile: s = t_args("cli.edit_backup_is_a_file", {{"dir", path}}); break;
  }
  // Drops a leading "edit: " of six characters from the translated text, so the reason can be set
  // into another sentence. "edit: x" becomes "x", and text without the prefix stays as it is.
  if (s.starts_with("edit: ")) s.erase(0, 6);
  return s;
}

// The two arguments are not treated alike: a must exist, while b may be a file still to be
// created. Any path that cannot be resolved counts as different. Since fs::canonical follows
// symbolic links, a link to the source compares equal to it.
bool same_path(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const fs::path ca = fs::canonical(a, ec);
  if (ec) return false;
  fs::path cb = fs::canonical(b, ec);
  if (ec) {
    // b does not resolve, so its folder is resolved instead and the name put back. A bare
    // "new.iso" has an empty parent, hence the ".": in /data it becomes /data/new.iso.
    const fs::path parent = b.parent_path().empty() ? fs::path(".") : b.parent_path();
    // A path ending in a slash has no last name to put back, so it cannot be matched against a
    // file.
    if (!b.has_filename()) return false;
    fs::path cp = fs::canonical(parent, ec);
    if (ec) return false;
    cb = cp / b.filename();
  }
  // Component by component, byte for byte.
  return ca.native() == cb.native();
}

// An empty result means the target may be used. With an output file each listed outcome returns
// inside the switch, so the backup folder is looked at only when the edit is not saved to another
// file.
std::optional<SaveTargetRefusal> check_save_target(const EditRequest& req, const std::string& backup_folder) {
  if (const auto* out = std::get_if<EditSafety::OutputTo>(&req.safety.mode)) {
    // This comes before output_refusal and does not look at req.force, so forcing an overwrite
    // cannot let the output replace its own source.
    if (same_path(req.image_path, out->file)) return SaveTargetRefusal{SaveTargetRefusal::Kind::OutputIsSource, {}};
    switch (output_refusal(out->file, req.force)) {
      case OutputRefusal::IsAFolder: return SaveTargetRefusal{SaveTargetRefusal::Kind::OutputIsFolder, out->file};
      case OutputRefusal::NotAFile: return SaveTargetRefusal{SaveTargetRefusal::Kind::OutputNotAFile, out->file};
      case OutputRefusal::Exists: return SaveTargetRefusal{SaveTargetRefusal::Kind::OutputExists, out->file};
      case OutputRefusal::None: return std::nullopt;
    }
  }
  struct stat st {};
  // Only something that exists and is no folder is refused. A stat that fails, as it does for a
  // folder not made yet, passes here. stat follows links, so a link to a folder counts as a
  // folder.
  if (::stat(backup_folder.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  return SaveTargetRefusal{SaveTargetRefusal::Kind::BackupIsFile, backup_folder};
}

// ---- the new-image road ----

namespace {

[[noreturn]] void fail(const std::vector<std::string>& lines, int code) {
  for (const auto& l : lines) err_line(l);
  exit_with(code);
}

// Joins the declines into one line, with "; " between entries only. Two of them read "id1: text1;
// id2: text2".
std::string declines_text(const std::vector<sacd_core::writegate::IoDecline>& declines) {
  std::string s;
  for (std::size_t i = 0; i < declines.size(); ++i) s += (i ? "; " : "") + declines[i].id + ": " + declines[i].text;
  return s;
}

}  // namespace

// Deletes the file and reports whether that worked, but does not end the program. Each caller must
// print its own reason first and exit afterwards.
void discard_written_output(const fs::path& output) {
  if (::unlink(output.c_str()) == 0)
    err_line(t_args("cli.run_output_corrupt_deleted", {{"p", output.string()}}));
  else
    err_line(t_args("cli.run_output_corrupt_delete_failed", {{"p", output.string()}, {"re", std::strerror(errno)}}));
}

// Works in three stages: refuse bad targets, write the image, then test the written file. From the
// reopening on, each failure prints its reason, calls discard_written_output and exits with 1. A
// new check placed there has to do the same, or a rejected file stays on disk.
void run_output(const fs::path& source, const sacd_core::read::Disc& disc, const sacd_core::layout::DiscImage& image,
                const fs::path& output, bool force) {
  namespace wg = sacd_core::writegate;
  if (same_path(source, output)) fail({"edit: " + t("cli.run_output_matches_input")}, 2);
  // fail never returns, so the refusing cases need no break.
  switch (output_refusal(output.string(), force)) {
    case OutputRefusal::IsAFolder: fail({t_args("cli.edit_output_is_a_folder", {{"output", output.string()}})}, 1);
    case OutputRefusal::NotAFile: fail({t_args("cli.edit_output_not_a_file", {{"output", output.string()}})}, 1);
    case OutputRefusal::Exists: fail({t_args("cli.edit_output_exists", {{"output", output.string()}})}, 1);
    case OutputRefusal::None: break;
  }
  // The source's verdicts, which the new image is held against.
  const auto baseline = sacd_core::conformance::registry::validate_targets(disc, source, {});
  // The baseline is judged before anything is written. Without usable verdicts for the source
  // there would be nothing to compare with, so the run ends while the output is still untouched.
  if (auto unusable = wg::baseline_is_usable(baseline))
    fail({"edit: " + t_args("cli.run_output_baseline_unreadable", {{"why", declines_text(*unusable)}})}, 1);

  if (auto written = sacd_core::layout::assemble_leaving_no_partial_with_progress(image, output, [](auto, auto) {});
      !written)
    fail({"edit: " + t("cli.run_output_could_not_write") + ": " + orvisk::diag_render::render_error(written.error())}, 1);

  // The sum of all region lengths, shown as the total in the closing line. Regions of 2048 and
  // 4096 bytes give 6144.
  std::uint64_t expected = 0;
  for (const auto& r : image.regions) expected += r.byte_len();

  // The new file is checked; a file whose content fails is deleted. One that
  // merely cannot be opened or measured is deleted too: an unchecked image
  // must not be left looking like a good one.
  {
    // The surrounding braces close this source before import_iso opens the same path again below.
    auto opened = sacd_core::fs::source::ByteSource::open(output);
    if (!opened) {
      err_line(t_args("cli.run_output_could_not_reread", {{"p", output.string()}, {"e", opened.error().display()}}));
      discard_written_output(output);
      exit_with(1);
    }
    std::error_code ec;
    (void)fs::file_size(output, ec);
    // Only the error matters here; the size itself is dropped. The overload with an error code
    // does not throw, so the file can still be deleted before leaving.
    if (ec) {
      err_line(t_args("cli.run_output_could_not_get_size", {{"p", output.string()}, {"e", ec.message()}}));
      discard_written_output(output);
      exit_with(1);
    }
    auto has_fs = sacd_core::fs::classify::classify_checked(*opened);
    if (!has_fs) {
      err_line("edit: " + t("cli.run_output_fs_unreadable") + ": " + has_fs.error().display());
      discard_written_output(output);
      exit_with(1);
    }
    // There are three outcomes: an error above rejects the file, true leads to the self check, and
    // false skips it. An image without a file system therefore goes straight on to the disc
    // checks.
    if (*has_fs) {
      if (auto ok = sacd_core::fs::transform::verify_transformed_output(*opened); !ok) {
        err_line("edit: " + t("cli.run_output_self_check_failed") + ": " + ok.error().display());
        discard_written_output(output);
        exit_with(1);
      }
    }
  }
  // The disc is read back from the path, not taken from image, so the verdicts below are about the
  // bytes that were written.
  auto again = sacd_core::read::import_iso(output);
  if (!again) {
    err_line("edit: " + t_args("cli.run_output_gate_unreadable", {{"why", orvisk::diag_render::render_error(again.error())}}));
    discard_written_output(output);
    exit_with(1);
  }
  // A successful import is not enough, because the result can still say that the file is no image.
  if (again->is_not_an_image()) {
    err_line("edit: " + t("cli.run_output_gate_not_sacd"));
    discard_written_output(output);
    exit_with(1);
  }
  // Called with the same empty third argument as the baseline, so that the two results differ only
  // by disc and path.
  const auto after = sacd_core::conformance::registry::validate_targets(*again, output, {});
  const auto verdict = wg::delta(baseline, after, wg::Rebuild{});
  if (const auto* refused = std::get_if<wg::Refused>(&verdict)) {
    err_line("edit: " + t_args("cli.run_output_gate_refused",
                               {{"detail", orvisk::diag_render::delta_refusal_detail(refused->reasons)}}));
    discard_written_output(output);
    exit_with(1);
  }
  if (const auto* unreadable = std::get_if<wg::Unreadable>(&verdict)) {
    err_line("edit: " + t_args("cli.run_output_gate_unreadable", {{"why", declines_text(unreadable->declines)}}));
    discard_written_output(output);
    exit_with(1);
  }
  // Refused and Unreadable have left by now. std::get throws on any other alternative, so a new
  // kind of verdict needs its own branch above, with the deletion.
  const auto& passed = std::get<wg::Passed>(verdict);
  const auto pre = orvisk::sacd::trevane::writeback::localized_pre_existing(passed.warnings);
  // Warnings do not reject the file: they are printed, and the run still ends in the success
  // lines.
  if (!pre.empty()) {
    err_line("  " + t("cli.run_inplace_warning_preexisting"));
    for (const auto& l : pre) err_line("  " + t("cli.run_inplace_warning") + ": " + l);
  }
  out_line(t_args("cli.run_output_done", {{"p", output.string()}, {"total", std::to_string(expected)}}));
  out_line("  " + t("cli.run_output_original_unchanged") + ": " + source.string());
}

}  // namespace orvisk_cli
