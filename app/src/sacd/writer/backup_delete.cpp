#include <sys/stat.h>

#include <string_view>
#include <system_error>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/writer/backup_delete.hpp"
#include "sacd_core/io/write.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/safety/marker.hpp"

namespace orvisk::sacd::writer {

namespace fs = std::filesystem;
using sacd_core::diag::Diag;

namespace {

// How the trash's refusal is told apart from any other failure: its own
// reason follows this text.
constexpr std::string_view TRASH_REFUSED = "recycle-bin operation failed: ";

std::unexpected<SacdError> refuse(Diag d) { return std::unexpected(SacdError::localized(std::move(d))); }

std::unexpected<SacdError> protected_by_marker() { return refuse(Diag::BackupProtectedByUnfinishedWrite{}); }

std::unexpected<SacdError> protection_unknown(const fs::path& path) {
  return refuse(Diag::BackupProtectionUnknown{sacd_core::backup::display_text(path)});
}

bool is_not_found(const std::error_code& ec) { return ec == std::errc::no_such_file_or_directory; }

// Whether anything has that name (a dangling link included); an error when
// that cannot be told.
std::expected<bool, std::error_code> name_taken(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return std::unexpected(std::error_code(errno, std::generic_category()));
}

// What a marker says about the backup whose canonical path is `backup`.
enum class Verdict { Free, Protects, Unknown };

// A marker file beside the image. A readable one protects the backup it
// names; one naming a folder that no longer exists protects nothing. A
// damaged one protects when its own image is gone: it may be this image
// under an earlier name, and nothing tells which backup it meant.
Verdict judge_marker_beside(const fs::path& marker_file, const fs::path& backup) {
  if (auto m = sacd_core::marker::read_marker(marker_file)) {
    std::error_code ec;
    const fs::path named = fs::canonical(fs::path(m->backup_folder), ec);
    if (ec) return is_not_found(ec) ? Verdict::Free : Verdict::Protects;
    return named == backup ? Verdict::Protects : Verdict::Free;
  }
  std::string name = marker_file.string();
  name.resize(name.size() - sacd_core::marker::SUFFIX.size());
  auto taken = name_taken(name);
  if (!taken) return Verdict::Unknown;
  return *taken ? Verdict::Free : Verdict::Protects;
}

bool is_regular(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The payload a backup of that kind holds; the other one does not belong.
std::string payload_of(const std::expected<std::string, SacdError>& kind) {
  return kind && *kind == "full_file" ? "original.iso" : "sectors.bin";
}

// The first of `entries` that a backup folder holding `payload` never holds:
// anything but a regular file of its own names.
std::optional<fs::path> first_foreign(const std::vector<fs::path>& entries, const std::string& payload) {
  for (const fs::path& entry : entries) {
    const std::string name = entry.filename().string();
    // "manifest.json.tmp" stands for a moment while a baseline is attached.
    const bool ours = name == "manifest.json" || name == "README.txt" || name == "manifest.json.tmp" || name == payload;
    if (!ours || !is_regular(entry)) return entry;
  }
  return std::nullopt;
}

}  // namespace

std::optional<SacdError> foreign_content(const fs::path& folder) {
  auto entries = sacd_core::io::list_folder(folder);
  if (!entries) return SacdError::localized(Diag::BackupProtectionUnknown{sacd_core::backup::display_text(folder)});
  if (const auto entry = first_foreign(*entries, payload_of(sacd_core::backup::backup_kind(folder)))) {
    // Said in the active language now: the refusal carries its sentence.
    return SacdError(SacdError::Malformed{
        i18n::t_args("main.backup_folder_holds_other", {{"path", sacd_core::backup::display_text(*entry)}})});
  }
  return std::nullopt;
}

bool is_backup_folder(const fs::path& folder) {
  // Only a regular manifest is read, so that a pipe of that name never
  // holds the caller up; the names are looked at before any file is opened.
  if (!is_regular(folder / "manifest.json")) return false;
  auto entries = sacd_core::io::list_folder(folder);
  if (!entries || (first_foreign(*entries, "original.iso") && first_foreign(*entries, "sectors.bin"))) return false;
  if (!sacd_core::backup::backup_target(folder)) return false;
  return !first_foreign(*entries, payload_of(sacd_core::backup::backup_kind(folder)));
}

std::expected<void, SacdError> delete_backup(const fs::path& folder) {
  struct stat st {};
  if (::stat((folder / "manifest.json").c_str(), &st) != 0) return refuse(Diag::NotABackupFolder{});
  auto target = sacd_core::backup::backup_target(folder);
  if (!target) return refuse(Diag::NotABackupFolder{});
  // A manifest alone does not make a backup folder: one copied into a folder
  // of other files must not send them all to the trash.
  if (auto foreign = foreign_content(folder)) return std::unexpected(std::move(*foreign));
  const fs::path image(*target);

  std::error_code ec;
  const fs::path backup = fs::canonical(folder, ec);
  if (ec) return protection_unknown(folder);

  const fs::path image_folder = image.parent_path().empty() ? fs::path(".") : image.parent_path();
  auto markers = sacd_core::marker::marker_files_beside(image_folder);
  if (!markers && !is_not_found(markers.error())) return protection_unknown(image_folder);
  for (const auto& m : markers.value_or(std::vector<fs::path>{})) {
    switch (judge_marker_beside(m, backup)) {
      case Verdict::Free: break;
      case Verdict::Protects: return protected_by_marker();
      case Verdict::Unknown: return protection_unknown(m);
    }
  }

  // The image's own marker protects whatever it names, and blocks whenever
  // what it names cannot be made out.
  const fs::path own = sacd_core::marker::marker_path(image);
  if (auto m = sacd_core::marker::read_marker(own)) {
    const fs::path named = fs::canonical(fs::path(m->backup_folder), ec);
    if (ec || named == backup) return protected_by_marker();
  } else {
    auto taken = name_taken(own);
    if (!taken) return protection_unknown(own);
    if (*taken) return protected_by_marker();
  }

  if (auto trashed = move_to_trash(backup); !trashed)
    return std::unexpected(SacdError(SacdError::Io{SacdError::Io::Kind::Other, std::nullopt,
                                                   std::string(TRASH_REFUSED) + trashed.error()}));
  return {};
}

std::string render_delete_error(const SacdError& error) {
  // Only the trash knows why it would not take the folder (no trash on that
  // file system, one that cannot be made or written): its reason is the
  // sentence, where the bare access failure would leave the user guessing.
  if (const auto* io = error.get_if<SacdError::Io>();
      io && io->kind == SacdError::Io::Kind::Other && !io->code && io->message.starts_with(TRASH_REFUSED))
    return i18n::t_args("main.trash_refused", {{"reason", io->message.substr(TRASH_REFUSED.size())}});
  return diag_render::render_error(error);
}

}  // namespace orvisk::sacd::writer
