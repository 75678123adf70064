#pragma once
// The bodies of the bridge's commands, each answering exactly as the page
// receives it (the reply's JSON text, or the rejection). Arguments arrive
// already read and typed. Sentences come in the active interface language.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvisk_bridge/bridge.hpp"
#include "orvisk_bridge/call.hpp"
#include "sacd_core/edit/plan.hpp"

namespace orvisk {

// The build facts the header and the About box show.
struct BackendInfo {
  std::string app;           // "Orvisk"
  std::string version;       // the program version
  std::string author;
  std::string build_target;  // architecture and system, "x86_64-linux"
  std::string built;         // when the program was configured, decimal Unix seconds
};
BackendInfo backend_info();

}  // namespace orvisk

namespace orvisk::bridge::commands {

Reply backend_info();
// The settings record, the eight keys in order; defaults when the file is
// missing or damaged. A damaged file adds a ninth key, "damaged":
// {"path", "reason"} (the file as text and why, in the interface language),
// so the window can say so before the person relies on the defaults.
Reply get_settings();
// The album view of the image, or the reader's error as a sentence.
Reply open_iso(const std::string& path);
// The editing baseline of the image, or why it cannot be one.
Reply read_editable(const std::string& iso_path);
// Whether the path names a folder, links followed; every failure is false.
Reply dir_exists(const std::string& path);
// The picked path, null when the person cancelled; a path that cannot cross
// to the page is refused with its sentence.
Reply pick_iso(Shell& shell);
Reply pick_folder(Shell& shell, std::string_view title);
Reply pick_new_iso(Shell& shell, std::string_view title, std::string_view name);

// ---- settings and masks ----
// Writes the settings file from the page's record ({"cfg": {...}}; missing
// keys take their defaults, unknown ones are skipped), then switches the
// interface language to it. A refused write changes neither. Answers null,
// or {"keptAs": path} when the file it replaced was damaged and was kept
// under that name first.
Reply save_settings(const Call& call);
// The mask variables in order, each with whether it is per track, and the
// three built-in masks.
Reply mask_info();
// What the mask names for the example album, by scope ("albumFolder",
// "editMaster", anything else a track file), extension included.
Reply mask_preview(const std::string& mask, const std::string& scope);

// ---- text and utility commands ----
// {"charsetCode", "badChars"}: per text, the characters the named set
// cannot store; an unknown set name is refused.
Reply validate_text_charset(const std::vector<std::string>& texts, const std::string& char_set);
// {"unsupported", "texts"}: every text in Latin letters, or no text at all
// when some Cyrillic has no Latin form here.
Reply transliterate(const std::vector<std::string>& texts);
// The character set the texts call for, with the disc's ISRC region and the
// release's country as hints; always a success.
Reply detect_charset(const std::vector<std::string>& texts, const std::string& iso,
                     const std::optional<std::string>& release_country);
// Each deferred message of {"specs": [...]} rendered in `lang`.
Reply render_specs(const Call& call);
// The addresses the page opens outside: the project's page and the tip
// pages (the page's own constants name the same ones).
inline constexpr std::array<std::string_view, 4> OUTSIDE_ADDRESSES = {
    "https://orvisk.tamberlo.org/",
    "https://www.paypal.com/donate/?hosted_button_id=ORVISKTIP",
    "https://donate.stripe.com/orvisk-eur",
    "https://donate.stripe.com/orvisk-krw",
};
// Opens one of OUTSIDE_ADDRESSES in the browser; anything else is refused
// and nothing starts.
Reply open_url(Shell& shell, const std::string& url);
// Widens the window for the help panel, or narrows it back.
Reply help_panel(Shell& shell, bool open, double panel);
// The newer published version as a JSON text, else null; never a rejection.
Reply check_update();

// ---- the save road ----
// What saving `plan` into the image would do (the preview's summary; never
// a refusal of its own).
Reply preview_changes(const std::string& iso, const sacd_core::edit::EditPlan& plan);
// The text channels the staged channel edits of `plan` (header changes,
// additions, removals, the areas lined up, normalisation) leave, as the
// engine makes them: {"ok", "refused" (sentence or null), "refusal" (record
// or null), "disc": [{language, charSet}], "areas": [{"channels":
// [{language, charSet}], "landing": [{"channel": area channel or null,
// "refusal": record or null} per disc channel]}]}. Never a refusal of its own.
Reply plan_channels(const std::string& iso, const sacd_core::edit::EditPlan& plan);
// Saves `plan` under the program's write lock, sending "save-progress" while
// a rebuild runs: the save report, or the refusal record {"message"} with
// "unverified" when the write could not be read back.
Reply save_iso(Shell& shell, const std::string& iso, const sacd_core::edit::EditPlan& plan,
               const std::string& backup_dir);
// Whether the image reads, has `expected_size` bytes and parses now.
Reply recheck_saved_iso(const std::string& iso, std::uint64_t expected_size);

// ---- checks of an image ----
// The verification report of the image; refused while this program writes it.
Reply verify_iso(const std::string& iso);
// The audio check of the whole image, one at a time, sending
// "audio-check-progress" and stopping once `token` is sent to stop it.
Reply verify_audio(Shell& shell, const std::string& iso, std::uint64_t token);
// Stops the audio check that runs, or will run, with `token`.
Reply cancel_audio_check(std::uint64_t token);
// The description report {"text", "kinds", "column"}.
Reply describe_iso(const std::string& iso, bool full, bool ms);

// ---- backups ----
// A sector backup of the image's metadata into a new folder inside
// `backup_dir`, under the write lock: the new folder's path.
Reply backup_only(const std::string& iso, const std::string& backup_dir);
// The image a backup folder records, exactly as stored.
Reply backup_target(const std::string& folder);
// "sectors" or "full_file" of a backup folder.
Reply backup_kind(const std::string& folder);
// Moves a backup folder no unfinished write needs to the trash, under the
// write lock; never deletes it outright.
Reply delete_backup(const std::string& folder);
// The warnings [{"kind", "text"}] for restoring the folder; never a rejection.
Reply restore_preflight(const std::string& folder, const std::optional<std::string>& iso_override);
// Puts the image back from the folder under the write lock: {"path",
// "warnings"}, or the refusal record {"kind", "message"}.
Reply restore_backup(const std::string& folder, const std::optional<std::string>& iso_override);

// ---- finding discs ----
// The library list of the folder tree at `dir`, or "not a folder: {dir}".
Reply scan_folder(const std::string& dir);
// The one row of the image at `path`; an unreadable image is a row with an
// error, never a rejection.
Reply rescan_iso(const std::string& path);
// Why the image does not open as a JSON text, else null; never a rejection.
Reply diagnose_disc(const std::string& iso_path);
// Whether the file is a raw 2064-byte rip; every failure is false.
Reply iso2064_convertible(const std::string& iso_path);
// Converts such a rip into a standard image beside it, under the write lock.
Reply iso2064_convert(const std::string& iso_path, bool overwrite, bool allow_unreadable);

// A reply holding `json`, or a rejection holding `sentence` as a JSON string.
Reply success(std::string json);
Reply rejection(std::string_view sentence);

}  // namespace orvisk::bridge::commands

namespace orvisk::bridge::commands {

// ---- online lookup and covers ----
// The ranked hits of a search of "musicbrainz" or (any other name) Discogs.
Reply meta_search(const std::string& source, const std::string& artist, const std::string& album,
                  const std::vector<std::string>& catalogs);
// One release by a pasted identifier or web address.
Reply meta_fetch(const std::string& source, const std::string& id);
// Downloads the cover at `cover_ref` beside the image, a JPEG or PNG by its
// bytes, replacing a cover already there only with `overwrite`: the saved
// file's path.
Reply meta_cover(const std::string& source, const std::string& cover_ref, const std::string& iso_path,
                 bool overwrite);
// The cover beside the image as a data URL, or ""; never a rejection.
Reply read_cover(const std::string& iso_path);
// Whether a cover file stands beside the image; never a rejection.
Reply cover_target_exists(const std::string& iso_path);

}  // namespace orvisk::bridge::commands
