/*
 * Answers the page's requests for program facts, settings, an opened disc, its editable metadata
 * and the file dialogs, each as a Reply whose text is JSON. A command ends in success, which takes
 * finished JSON, or in rejection, which turns a plain sentence into a JSON string. The picking
 * commands share one path check, and get_settings also sets the language in which later sentences
 * are worded.
 */
#include "orvisk_bridge/commands.hpp"

#include <filesystem>
#include <system_error>

#include "orvisk/album.hpp"
#include "orvisk/diag_render.hpp"
#include "orvisk/disc_map.hpp"
#include "orvisk/file_kind.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/settings.hpp"
#include "orvisk/wire.hpp"
#include "sacd_core/describe/reader.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/text/utf8.hpp"

namespace orvisk::bridge::commands {
namespace {

Reply refuse_error(const sacd_core::error::SacdError& error) { return rejection(diag_render::render_error(error)); }

// No path gives the success null, a path that cannot go over the wire gives a rejection with its
// reason, and any other path goes back as a JSON string.
Reply picked(const std::optional<std::string>& path) {
  if (!path) return success("null");
  const WirePath crossing = path_to_wire(*path);
  if (!crossing.path) return rejection(crossing.refusal);
  return success(wire::dump(wire::Json(*crossing.path)));
}

}  // namespace

Reply success(std::string json) { return Reply{true, std::move(json)}; }

// The sentence is quoted and escaped here, so callers pass plain text and not JSON.
Reply rejection(std::string_view sentence) { return Reply{false, wire::dump(wire::Json(std::string(sentence)))}; }

Reply backend_info() {
  const BackendInfo info = orvisk::backend_info();
  return success(wire::dump(wire::Json{{"app", info.app},
                                       {"version", info.version},
                                       {"author", info.author},
                                       {"build_target", info.build_target},
                                       {"built", info.built}}));
}

Reply get_settings() {
  const settings::Loaded loaded = settings::read_file();
  // The page takes its language from this answer: what the back end words
  // from now on (an opened disc's warnings among them) follows it, also when
  // the file was changed since the program started.
  i18n::ACTIVE.set(loaded.settings.language);
  auto record = settings::to_document(loaded.settings);
  // Damage does not fail the command: the page gets the loaded settings with a damaged record
  // beside them. Its reason is rendered after the language was set above, so it is worded in that
  // language.
  if (loaded.damage) {
    record["damaged"] = {{"path", sacd_core::utf8::escape_ill_formed(loaded.damage->path.string())},
                         {"reason", loc_msg::render(loaded.damage->reason, i18n::active_code())}};
  }
  return success(wire::dump(record));
}

Reply open_iso(const std::string& path) {
  auto parsed = sacd_core::reader::read_iso(path);
  if (!parsed) return rejection(file_kind::why_not_opened(path, parsed.error()).text);
  const model::Album album = disc_map::album_for_path(std::move(parsed->disc), path, std::move(parsed->issues));
  return success(wire::dump(wire::album(album)));
}

Reply read_editable(const std::string& iso_path) {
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
  // The form with an error code does not throw, so a path that cannot be looked at answers false,
  // like a missing one or a plain file, and never a rejection.
  const bool folder = std::filesystem::is_directory(path, ec) && !ec;
  return success(folder ? "true" : "false");
}

Reply pick_iso(Shell& shell) { return picked(shell.pick_iso()); }

Reply pick_folder(Shell& shell, std::string_view title) { return picked(shell.pick_folder(title)); }

Reply pick_new_iso(Shell& shell, std::string_view title, std::string_view name) {
  return picked(shell.pick_new_iso(title, name));
}

}  // namespace orvisk::bridge::commands
