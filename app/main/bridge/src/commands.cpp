#include "orvisk_bridge/commands.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "orvisk/album.hpp"
#include "orvisk/diag_render.hpp"
#include "orvisk/disc_map.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/settings.hpp"
#include "orvisk/wire.hpp"
#include "sacd_core/describe/reader.hpp"
#include "sacd_core/image/read.hpp"

namespace orvisk::bridge::commands {
namespace {

// No file is named with a NUL, which the system would take for the end of
// the name and so open another file: such a path names nothing.
bool names_nothing(const std::string& path) { return path.find('\0') != std::string::npos; }

Reply refuse_error(const sacd_core::error::SacdError& error) { return rejection(diag_render::render_error(error)); }

Reply picked(const std::optional<std::string>& path) {
  if (!path) return success("null");
  const WirePath crossing = path_to_wire(*path);
  if (!crossing.path) return rejection(crossing.refusal);
  return success(wire::dump(wire::Json(*crossing.path)));
}

}  // namespace

Reply success(std::string json) { return Reply{true, std::move(json)}; }

Reply rejection(std::string_view sentence) { return Reply{false, wire::dump(wire::Json(std::string(sentence)))}; }

Reply backend_info() {
  const BackendInfo info = orvisk::backend_info();
  return success(wire::dump(wire::Json{{"app", info.app},
                                       {"version", info.version},
                                       {"author", info.author},
                                       {"build_target", info.build_target},
                                       {"built", info.built}}));
}

Reply get_settings() { return success(wire::dump(settings::to_document(settings::load()))); }

Reply open_iso(const std::string& path) {
  if (names_nothing(path)) return refuse_error(sacd_core::error::SacdError::from_errno(ENOENT));
  auto parsed = sacd_core::reader::read_iso(path);
  if (!parsed) return refuse_error(parsed.error());
  const model::Album album = disc_map::album_for_path(std::move(parsed->disc), path, std::move(parsed->issues));
  return success(wire::dump(wire::album(album)));
}

Reply read_editable(const std::string& iso_path) {
  if (names_nothing(iso_path)) return refuse_error(sacd_core::error::SacdError::from_errno(ENOENT));
  auto disc = sacd_core::read::import_iso(iso_path);
  if (!disc) return refuse_error(disc.error());
  if (disc->is_not_an_image()) return rejection(i18n::t("main.not_sacd_image"));
  // The cause stays behind one sentence: the person can do nothing with it.
  auto meta = disc_map::editable_meta(*disc);
  if (!meta) return rejection(i18n::t("main.metadata_unreadable"));
  return success(wire::dump(wire::editable_meta(*meta)));
}

Reply dir_exists(const std::string& path) {
  std::error_code ec;
  const bool folder = !names_nothing(path) && std::filesystem::is_directory(path, ec) && !ec;
  return success(folder ? "true" : "false");
}

Reply pick_iso(Shell& shell) { return picked(shell.pick_iso()); }

Reply pick_folder(Shell& shell, std::string_view title) { return picked(shell.pick_folder(title)); }

Reply pick_new_iso(Shell& shell, std::string_view title, std::string_view name) {
  return picked(shell.pick_new_iso(title, name));
}

}  // namespace orvisk::bridge::commands
