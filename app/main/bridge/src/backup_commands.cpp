// The window's backup folders: a backup made on request, what a folder's
// manifest says, moving a used backup to the trash, and putting an image back
// from one. Those that write take the program's write lock first; what they
// do lives in the library, shared with the command line.
#include <mutex>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/writer/backup_restore.hpp"
#include "orvisk/wire.hpp"
#include "orvisk_bridge/commands.hpp"
#include "orvisk_bridge/images_in_use.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/safety/restore.hpp"
#include "sacd_desktop/write_lock.hpp"

namespace orvisk::bridge::commands {
namespace {

namespace fs = std::filesystem;
namespace writer = orvisk::sacd::writer;

std::string_view warning_kind_name(writer::RestoreWarning::Kind kind) {
  switch (kind) {
    case writer::RestoreWarning::Kind::Identity: return "identity";
    case writer::RestoreWarning::Kind::Payload: return "payload";
    case writer::RestoreWarning::Kind::Writes: return "writes";
    case writer::RestoreWarning::Kind::Coverage: break;
  }
  return "coverage";
}

std::optional<fs::path> override_path(const std::optional<std::string>& iso_override) {
  if (!iso_override) return std::nullopt;
  return fs::path(*iso_override);
}

// The refusal of a restore as the record {"kind", "message"}.
Reply restore_error(std::string_view kind, const std::string& message) {
  return Reply{false, wire::dump(wire::Json{{"kind", kind}, {"message", message}})};
}

}  // namespace

Reply backup_only(const std::string& iso, const std::string& backup_dir) {
  const std::lock_guard lock(sacd_desktop::write_lock::WRITE);
  auto folder = writer::backup_now(iso, backup_dir);
  if (!folder) return rejection(folder.error());
  return success(wire::dump(wire::Json(sacd_core::backup::display_text(*folder))));
}

Reply backup_target(const std::string& folder) {
  auto target = sacd_core::backup::backup_target(folder);
  if (!target) return rejection(diag_render::render_error(target.error()));
  return success(wire::dump(wire::Json(*target)));
}

Reply backup_kind(const std::string& folder) {
  auto kind = sacd_core::backup::backup_kind(folder);
  if (!kind) return rejection(diag_render::render_error(kind.error()));
  return success(wire::dump(wire::Json(*kind)));
}

Reply delete_backup(const std::string& folder) {
  const std::lock_guard lock(sacd_desktop::write_lock::WRITE);
  auto moved = writer::delete_backup(folder);
  if (!moved) return rejection(writer::render_delete_error(moved.error()));
  return success("null");
}

namespace {

// What the restore would refuse, asked as the command line's preview asks it.
// Pressing Restore after an identity doubt names the file shown, so a doubt
// alone refuses nothing here: the restore is asked again as that press asks
// it, and only what it would still refuse (a damaged copy, an image rebuilt
// since, another disc) is said before the question.
std::optional<sacd_core::error::SacdError> refusal_before_asking(const fs::path& folder,
                                                                 const std::optional<fs::path>& target) {
  using sacd_core::backup::identity_refusal;
  using sacd_core::backup::identity_unproven;
  auto refusal = identity_refusal(folder, target);
  if (refusal && identity_unproven(*refusal) && !target) {
    const fs::path shown = writer::restored_image(folder, target, "");
    refusal = shown.empty() ? std::nullopt : identity_refusal(folder, shown);
  }
  if (refusal && identity_unproven(*refusal)) return std::nullopt;
  return refusal;
}

}  // namespace

Reply restore_preflight(const std::string& folder, const std::optional<std::string>& iso_override) {
  wire::Json out = wire::Json::array();
  const auto target = override_path(iso_override);
  if (const auto refusal = refusal_before_asking(folder, target))
    return success(wire::dump(wire::Json::array({wire::Json{{"kind", "refusal"}, {"text", writer::restore_failure(*refusal)}}})));
  for (const auto& w : writer::restore_warnings(folder, target))
    out.push_back(wire::Json{{"kind", warning_kind_name(w.kind)}, {"text", w.text}});
  return success(wire::dump(out));
}

Reply restore_backup(const std::string& folder, const std::optional<std::string>& iso_override) {
  const std::lock_guard lock(sacd_desktop::write_lock::WRITE);
  const auto target = override_path(iso_override);
  // The image the restore will write, for the checks that must not read it
  // meanwhile; the restore itself decides which file that is.
  const ImageBeingWritten writing(writer::restored_image(folder, target, ""));
  auto restored = sacd_core::backup::restore_inner(folder, target, false);
  if (!restored) {
    if (const auto* gone = restored.error().get_if<sacd_core::error::SacdError::IsoMissing>())
      return restore_error("iso_missing", writer::iso_missing_sentence(folder, gone->path));
    return restore_error("error", writer::restore_failure(restored.error()));
  }
  // The page opens the file the restore wrote, so it gets the real path,
  // not the restore's display text of it.
  const fs::path image = writer::restored_image(folder, target, restored->path);
  const auto warnings = writer::after_restore_warnings(folder, image);
  return success(wire::dump(wire::Json{{"path", image.string()}, {"warnings", warnings}}));
}

}  // namespace orvisk::bridge::commands
