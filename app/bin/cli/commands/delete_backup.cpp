// `delete-backup <backup-folder> [--yes]`: a preview of what would go, or,
// with --yes, the folder moved to the trash.
#include <optional>
#include <string>

#include "commands.hpp"
#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/writer/backup_delete.hpp"
#include "sacd_core/safety/backup.hpp"

namespace orvisk_cli::commands::delete_backup {

namespace {

using orvisk::i18n::t;
using orvisk::i18n::t_args;
using sacd_core::error::SacdError;

[[noreturn]] void no_folder() {
  refuse_with_usage("delete-backup: " + t("cli.delete_backup_no_folder"));
}

[[noreturn]] void fail(const SacdError& e) {
  err_line("delete-backup: " + orvisk::diag_render::render_error(e));
  exit_with(1);
}

}  // namespace

void run(const Args& args) {
  if (args.empty()) no_folder();
  std::optional<std::string> folder;
  bool yes = false;
  for (const auto& a : args) {
    if (a == "--yes") {
      yes = true;
    } else if (!a.empty() && a[0] == '-') {
      err_line("delete-backup: " + t("cli.delete_backup_unknown_flag") + ": " + a);
      exit_with(2);
    } else if (folder) {
      err_line("delete-backup: " + t("cli.delete_backup_extra_argument") + ": " + a);
      exit_with(2);
    } else {
      folder = a;
    }
  }
  if (!folder) no_folder();

  if (yes) {
    if (auto done = orvisk::sacd::writer::delete_backup(*folder); !done) {
      err_line("delete-backup: " + orvisk::sacd::writer::render_delete_error(done.error()));
      exit_with(1);
    }
    out_line(t_args("cli.delete_backup_done", {{"folder", *folder}}));
    return;
  }
  // The preview only reads the manifest; the deletion alone looks for the
  // unfinished writes that may still need the folder.
  const auto target = sacd_core::backup::backup_target(*folder);
  out_line(t_args("cli.delete_backup_would_delete", {{"folder", *folder}}));
  // Whatever keeps the manifest from naming an image, the folder is not one
  // this program may remove.
  if (!target) fail(SacdError::localized(sacd_core::diag::Diag::NotABackupFolder{}));
  if (auto foreign = orvisk::sacd::writer::foreign_content(*folder)) fail(*foreign);
  out_line(t_args("cli.delete_backup_target", {{"path", *target}}));
  out_line(t("cli.delete_backup_preview_hint"));
}

}  // namespace orvisk_cli::commands::delete_backup
