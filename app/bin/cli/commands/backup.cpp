// `backup <image.iso> <backup-dir>`: a sector backup of the disc's metadata,
// of the same form the edit command makes before it writes.
#include "commands.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/writer/backup_restore.hpp"
#include "sacd_core/safety/backup.hpp"

namespace orvisk_cli::commands::backup {

namespace {

using orvisk::i18n::t;

}  // namespace

void run(const Args& args) {
  std::vector<std::string> paths;
  for (const auto& a : args) {
    if (!a.empty() && a[0] == '-') {
      err_line("backup: " + t("cli.backup_unknown_flag") + ": " + a);
      exit_with(2);
    }
    paths.push_back(a);
  }
  if (paths.size() != 2) {
    err_line(t("cli.backup_usage"));
    exit_with(2);
  }
  auto folder = orvisk::sacd::writer::backup_now(paths[0], paths[1]);
  if (!folder) {
    err_line("backup: " + folder.error());
    exit_with(1);
  }
  out_line(orvisk::i18n::t_args("cli.backup_done", {{"path", sacd_core::backup::display_text(*folder)}}));
}

}  // namespace orvisk_cli::commands::backup
