// `restore <backup-folder> [--iso <path>] [--yes]`: a preview of what a
// restore would do, or, with --yes, the restore and a look at the disc it
// left behind.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "commands.hpp"
#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/writer/backup_restore.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/safety/restore.hpp"

namespace orvisk_cli::commands::restore {

namespace {

namespace fs = std::filesystem;
namespace backup = sacd_core::backup;
using orvisk::diag_render::render_error;
using orvisk::i18n::t;
using orvisk::i18n::t_args;
using sacd_core::error::SacdError;

struct Parsed {
  fs::path folder;
  std::optional<fs::path> iso;
  bool yes = false;
};

[[noreturn]] void refuse(const std::string& text) {
  err_line("restore: " + text);
  exit_with(2);
}

[[noreturn]] void no_folder() {
  refuse_with_usage("restore: " + t("cli.restore_no_folder"));
}

[[noreturn]] void iso_needs_value() { refuse(t("cli.flag_key") + " --iso " + t("cli.flag_requires_value")); }

[[noreturn]] void fail(const std::string& text) {
  err_line("restore: " + text);
  exit_with(1);
}

// A refusal; one that only the person can lift (the disc at the path cannot
// be proved to be the backup's) also says how: by naming the file.
[[noreturn]] void fail_with(const SacdError& e, const std::string& text) {
  err_line("restore: " + text);
  if (backup::identity_unproven(e)) err_line("  " + t("cli.restore_name_the_file"));
  exit_with(1);
}

Parsed parse_args(const Args& args) {
  refuse_repeated_flags("restore", args);
  if (args.empty()) no_folder();
  Parsed p;
  std::optional<std::string> folder;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.starts_with("--iso=")) {
      if (a.size() == 6) iso_needs_value();
      p.iso = a.substr(6);
    } else if (a == "--iso") {
      if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1][0] == '-') iso_needs_value();
      p.iso = args[++i];
    } else if (a == "--yes") {
      p.yes = true;
    } else if (!a.empty() && a[0] == '-') {
      refuse(t("cli.restore_unknown_flag") + ": " + a);
    } else if (folder) {
      refuse(t("cli.restore_extra_argument") + ": " + a);
    } else {
      folder = a;
    }
  }
  if (!folder) no_folder();
  p.folder = *folder;
  return p;
}

void warn(const std::string& w) { err_line(t_args("cli.restore_warning", {{"w", w}})); }

void print_kind(const std::string& kind) {
  out_line(t(kind == "full_file" ? "cli.restore_kind_full_file" : "cli.restore_kind_sectors"));
}

bool is_missing(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// What a restore of this backup would write to and what it cannot prove,
// asked the same way by the preview and by the restore itself.
struct Outlook {
  std::expected<std::string, SacdError> recorded;
  // The file a restore would write: the bytes of --iso, else the recorded path.
  std::optional<fs::path> target;
  // The target the restore is handed as named: --iso only. The recorded file
  // is never taken as confirmed by --yes alone: a disc the program cannot
  // identify may be another one put there since, and the person vouches for
  // it by naming it.
  std::optional<fs::path> named;
  // What --yes would refuse about the target, asked as the restore asks it.
  std::optional<SacdError> refusal;
  std::vector<std::string> warnings;
  // The backup holds no checksum of its saved bytes.
  bool payload_unproven = false;
};

Outlook outlook(const Parsed& p) {
  Outlook o{backup::backup_target(p.folder), p.iso, p.iso, std::nullopt, {}, false};
  if (!o.target && o.recorded) o.target = fs::path(*o.recorded);
  using Kind = orvisk::sacd::writer::RestoreWarning::Kind;
  auto warnings = orvisk::sacd::writer::restore_warnings(p.folder, p.iso);
  // With --yes the restore compares a full copy's audio itself as it
  // copies: read here as well, the image would be read twice more. Such a
  // copy of other audio is refused by the restore then, after the warnings.
  const auto audio = p.yes ? backup::Audio::LeftToTheRestore : backup::Audio::Compared;
  o.refusal = o.target ? backup::identity_refusal(p.folder, o.named, audio) : std::nullopt;
  for (auto& w : warnings) {
    // A refusal replaces the doubt the identity warning would voice.
    if (w.kind == Kind::Identity && o.refusal) continue;
    if (w.kind == Kind::Payload) o.payload_unproven = true;
    o.warnings.push_back(std::move(w.text));
  }
  return o;
}

[[noreturn]] void preview(const Parsed& p) {
  const auto kind = backup::backup_kind(p.folder);
  const Outlook o = outlook(p);
  const auto& target = o.target;
  if (!target) fail(render_error(o.recorded.error()));

  out_line(t_args("cli.restore_target", {{"path", backup::display_text(*target)}}));
  // A full-file restore makes the whole file, but only where --iso names it.
  const bool made_where_named = kind && *kind == "full_file" && p.iso;
  if (!made_where_named && is_missing(*target)) err_line(t("cli.restore_target_missing"));
  if (!kind) fail(render_error(kind.error()));
  print_kind(*kind);
  for (const auto& w : o.warnings) warn(w);
  if (o.refusal) fail_with(*o.refusal, render_error(*o.refusal));
  out_line(t("cli.restore_preview_hint"));
  exit_with(0);
}

void restore(const Parsed& p) {
  if (const auto kind = backup::backup_kind(p.folder)) print_kind(*kind);
  // Asked before the restore: afterwards the marker that ties the backup to
  // the image is gone. A backup the restore refuses writes nothing, so its
  // doubts are not voiced; the refusal says what matters.
  const Outlook o = outlook(p);
  if (!o.refusal) {
    for (const auto& w : o.warnings) warn(w);
  }

  const auto restored = backup::restore_inner(p.folder, o.named, false);
  if (!restored) {
    if (const auto* gone = restored.error().get_if<SacdError::IsoMissing>()) {
      err_line("restore: " + t_args("cli.restore_iso_gone", {{"path", gone->path}}));
      err_line("  " + t("cli.restore_iso_missing_hint"));
      exit_with(1);
    }
    fail_with(restored.error(), orvisk::sacd::writer::restore_failure(restored.error()));
  }
  // The file the restore wrote, by its bytes; the returned text only prints.
  const fs::path image = orvisk::sacd::writer::restored_image(p.folder, p.iso, restored->path);
  const auto after = orvisk::sacd::writer::after_restore_warnings(p.folder, image);
  out_line(t_args(o.payload_unproven ? "cli.restore_done_unproven" : "cli.restore_done", {{"path", restored->path}}));
  for (const auto& w : after) warn(w);
}

}  // namespace

void run(const Args& args) {
  const Parsed p = parse_args(args);
  if (!p.yes) preview(p);
  restore(p);
}

}  // namespace orvisk_cli::commands::restore
