#pragma once
// The per-user settings file "settings.json" in the configuration folder.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "orvisk/loc_msg.hpp"

namespace orvisk::settings {

// Field names are the file's JSON keys.
struct Settings {
  std::string discogsToken;            // empty: no token
  bool blockTrackMismatch = true;      // refuse a Discogs release whose track count differs
  std::string language = "en";         // user-interface language code
  bool checkUpdates = true;            // ask at start-up whether a newer version exists
  std::string albumFolderMask;         // empty: the built-in mask
  std::string trackFileMask;           // empty: the built-in mask
  std::string editMasterFileMask;      // empty: the built-in mask
  bool replaceUnsupportedChars = true; // replace characters the character set cannot hold while typing

  // The three stored file-name masks, copied; an empty one means the
  // built-in mask of its kind.
  struct NameMasks {
    std::string album_folder;
    std::string track_file;
    std::string edit_master;
  };
  NameMasks name_masks() const { return {albumFolderMask, trackFileMask, editMasterFileMask}; }

  bool operator==(const Settings&) const = default;
};

// "settings.json" in the configuration folder; empty when there is no
// configuration folder.
std::filesystem::path settings_path();

// A settings file that is there but damaged: where it is and why.
struct Damage {
  std::filesystem::path path;
  loc_msg::LocMsg reason;
};

// What reading the settings file found.
struct Loaded {
  Settings settings;
  // Set when the file is damaged: `settings` are then the defaults with the
  // update check off, so a file that may have turned it off never lets the
  // program reach the network before the person has seen the settings.
  std::optional<Damage> damage;
};

// Reads the settings file afresh. A missing or unreadable file gives the
// defaults; a damaged one as Loaded says. Never fails; creates and repairs
// nothing.
Loaded read_file();

// read_file()'s settings; the first load of a run that meets a damaged file
// says on standard error which file it is and why.
Settings load();

// The settings held by a file's text, or nothing when the text is damaged:
// not valid UTF-8, a byte-order mark, not exactly one JSON object followed
// only by whitespace, a known key holding the wrong type, or a known key
// given twice. Unknown keys are skipped; missing keys take their defaults.
std::optional<Settings> parse(std::string_view text);
// The same, with the reason a damaged text is refused.
std::expected<Settings, loc_msg::LocMsg> read(std::string_view text);

// Where a damaged file is kept before a save replaces it:
// "settings.json.damaged-<UTC time>", never an existing file.
std::filesystem::path damaged_copy_path(const std::filesystem::path& path);

// The record as a JSON object: all eight keys in order. The file holds it
// indented, the window receives it compact.
nlohmann::ordered_json to_document(const Settings& settings);

// The file's text: all eight keys in order, two-space indentation, no line
// break after the final brace.
std::string to_json(const Settings& settings);

// What a save did beside writing the file.
struct SaveReport {
  // The file the save replaced was damaged (load() took the defaults for it),
  // so its bytes were kept first at this path, beside it (see
  // damaged_copy_path). Nothing when no file was kept.
  std::optional<std::filesystem::path> kept_damaged;

  // The sentence to show once for a kept copy ("main.settings_damaged_kept"
  // with {path}); nothing when nothing was kept.
  std::optional<loc_msg::LocMsg> notice() const;
};

// Replaces the settings file atomically, creating the configuration folder
// (owner-only) when missing; the file is readable by its owner only. A
// damaged file in its place is kept first (see SaveReport); when keeping it
// fails, nothing is replaced and that error is returned.
std::expected<SaveReport, std::error_code> save(const Settings& settings);

}  // namespace orvisk::settings
