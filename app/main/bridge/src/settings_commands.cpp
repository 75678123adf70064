/*
 * Answers the page's settings and file name mask calls with JSON replies. Saving reads the call's
 * "cfg" object into a Settings through two key tables, writes it, and only then switches the
 * active language; a failure on the way comes back as a rejection. The mask calls list the
 * placeholders with the built-in masks, and show the name that a typed mask would give.
 */
#include <array>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/settings.hpp"
#include "orvisk/wire.hpp"
#include "orvisk_bridge/commands.hpp"
#include "sacd_core/text/utf8.hpp"
#include "sacd_desktop/names.hpp"
#include "sacd_desktop/unicode.hpp"

namespace orvisk::bridge::commands {
namespace {

using strict_json::Value;
namespace names = sacd_desktop::names;

struct TextKey {
  std::string_view name;
  std::string settings::Settings::* field;
};
struct FlagKey {
  std::string_view name;
  bool settings::Settings::* field;
};
// Each row ties a key of the sent object to the member it fills. A key found in neither table is
// passed over without an error, so a new setting needs a row to be read at all.
constexpr std::array<TextKey, 5> TEXT_KEYS{{
    {"discogsToken", &settings::Settings::discogsToken},
    {"language", &settings::Settings::language},
    {"albumFolderMask", &settings::Settings::albumFolderMask},
    {"trackFileMask", &settings::Settings::trackFileMask},
    {"editMasterFileMask", &settings::Settings::editMasterFileMask},
}};
constexpr std::array<FlagKey, 3> FLAG_KEYS{{
    {"blockTrackMismatch", &settings::Settings::blockTrackMismatch},
    {"checkUpdates", &settings::Settings::checkUpdates},
    {"replaceUnsupportedChars", &settings::Settings::replaceUnsupportedChars},
}};

// The record the page sent. A repeated key never gets here: the call's
// reader refuses it first.
std::expected<settings::Settings, std::string> read_settings(const Call& call) {
  auto cfg = call.required("cfg");
  if (!cfg) return std::unexpected(cfg.error());
  if ((*cfg)->kind != Value::Kind::Object) return std::unexpected(call.refuse("cfg", **cfg, "struct Settings"));
  // The stored settings are not read here: a key the page leaves out keeps the value of a
  // default-constructed Settings.
  settings::Settings out;
  for (const auto& [name, value] : (*cfg)->members) {
    for (const TextKey& key : TEXT_KEYS) {
      if (key.name != name) continue;
      // One value of the wrong kind, null included, refuses the whole record before anything is
      // written.
      if (value.kind != Value::Kind::String) return std::unexpected(call.refuse("cfg", value, "a string"));
      out.*key.field = value.text;
    }
    for (const FlagKey& key : FLAG_KEYS) {
      if (key.name != name) continue;
      if (value.kind != Value::Kind::Bool) return std::unexpected(call.refuse("cfg", value, "a boolean"));
      out.*key.field = value.flag;
    }
  }
  return out;
}

}  // namespace

Reply save_settings(const Call& call) {
  auto cfg = read_settings(call);
  if (!cfg) return rejection(cfg.error());
  // Written first: a refused write leaves the language as it was, so what
  // the person sees still matches the file.
  auto saved = settings::save(*cfg);
  if (!saved) return rejection(diag_render::render_error(sacd_core::error::SacdError::from_error_code(saved.error())));
  i18n::ACTIVE.set(cfg->language);
  // A plain save answers null. If the save reports a damaged file it kept, the reply names it,
  // with ill-formed bytes escaped because JSON text must be UTF-8.
  if (!saved->kept_damaged) return success("null");
  return success(wire::dump(wire::Json{{"keptAs", sacd_core::utf8::escape_ill_formed(saved->kept_damaged->string())}}));
}

Reply mask_info() {
  wire::Json placeholders = wire::Json::array();
  for (std::size_t i = 0; i < names::VARIABLES.size(); ++i) {
    // The order of the list carries meaning: were the first per-track index 3, entries 0 to 2
    // would get false and entry 3 onwards true.
    placeholders.push_back(
        wire::Json{{"token", names::VARIABLES[i]}, {"perTrack", i >= names::FIRST_PER_TRACK_VARIABLE}});
  }
  return success(wire::dump(wire::Json{{"placeholders", std::move(placeholders)},
                                       {"defaultAlbumFolder", names::DEFAULT_ALBUM_FOLDER_MASK},
                                       {"defaultTrackFile", names::DEFAULT_TRACK_FILE_MASK},
                                       {"defaultEditMaster", names::DEFAULT_EDIT_MASTER_MASK}}));
}

Reply mask_preview(const std::string& mask, const std::string& scope) {
  struct Kind {
    std::string_view default_mask;
    names::MaskScope scope;
    std::string_view fallback;
    std::string_view extension;
  };
  // A scope that is neither "albumFolder" nor "editMaster" is previewed as a track file.
  const Kind kind = scope == "albumFolder"  ? Kind{names::DEFAULT_ALBUM_FOLDER_MASK, names::MaskScope::AlbumFolder,
                                                  "Example Album", ""}
                    : scope == "editMaster" ? Kind{names::DEFAULT_EDIT_MASTER_MASK, names::MaskScope::EditMaster,
                                                   "Edit Master", ".dff"}
                                            : Kind{names::DEFAULT_TRACK_FILE_MASK, names::MaskScope::TrackFile,
                                                   "01 - Track", ".dsf"};
  // A blank field means the built-in mask; any other mask is used as typed.
  const std::string_view used = sacd_desktop::unicode::trim_white_space(mask).empty() ? kind.default_mask
                                                                                      : std::string_view(mask);
  // The extension is joined on after the mask is expanded, so it is no part of the mask or the
  // fallback; an album folder gets none.
  const std::string name = names::mask_preview(used, kind.scope, kind.fallback) + std::string(kind.extension);
  return success(wire::dump(wire::Json(name)));
}

}  // namespace orvisk::bridge::commands
