/*
 * Turns a folder or a single image into the rows of a scan list. scan_folder refuses what is not a
 * folder or is itself a backup, lets collect_isos gather paths by name down the tree, then sorts
 * them and has scan_one read each image. Trouble with one path becomes a row carrying an error, so
 * the other discs are still listed; only a refusal of the chosen folder itself fails the whole
 * scan.
 */
#include "orvisk/scan.hpp"

#include <algorithm>
#include <system_error>

#include "orvisk/diag_render.hpp"
#include "orvisk/file_kind.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/path_text.hpp"
#include "orvisk/sacd/writer/backup_delete.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/conformance/issue_scan.hpp"
#include "sacd_core/describe/reader.hpp"
#include "sacd_core/text/letter_case.hpp"
#include "sacd_core/text/unicode_space.hpp"
#include "sacd_core/text/utf8.hpp"

namespace orvisk::scan {
namespace fs = std::filesystem;

namespace {

// Empty when the file name is not valid UTF-8, so a row's name never holds ill-formed text.
std::string name_of(const fs::path& p) {
  const std::string name = p.filename().native();
  return sacd_core::utf8::is_valid(name) ? name : std::string();
}

// The error travels twice: as a finished sentence, and as the keyed message it can be rendered
// from again in another language.
model::ScanEntry error_entry(const fs::path& p, std::string error, loc_msg::LocMsg spec) {
  model::ScanEntry e;
  e.path = path_text(p);
  e.name = name_of(p);
  e.error = std::move(error);
  e.error_spec = std::move(spec);
  return e;
}

// The row of a path the window cannot give as text, or none.
std::optional<model::ScanEntry> refused_row(const fs::path& p, PathsNotText paths) {
  if (paths == PathsNotText::Shown || sacd_core::utf8::is_valid(p.native())) return std::nullopt;
  auto spec = loc_msg::LocMsg::keyed(
      "gui.path_not_utf8", {{"path", loc_msg::LocMsg::raw(sacd_core::utf8::escape_ill_formed(p.native()))}});
  // Rendered before the next statement moves spec away.
  std::string text = loc_msg::render(spec, i18n::active_code());
  model::ScanEntry e = error_entry(p, std::move(text), std::move(spec));
  // An empty path marks a row that cannot be opened by its text; the escaped form survives only
  // inside the message.
  e.path.clear();
  return e;
}

}  // namespace

// Needs something before the dot and exactly three letters after it, in either case: "a.ISO"
// passes, while ".iso" and "a.iso.bak" do not. Only ASCII letters are compared, so the locale
// plays no part.
bool is_iso_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot != 4) return false;
  auto is = [](char c, char lower) { return c == lower || c == lower - ('a' - 'A'); };
  return is(name[dot + 1], 'i') && is(name[dot + 2], 's') && is(name[dot + 3], 'o');
}

// Adds to both lists without clearing them, since the recursion shares them. The starting folder
// counts as depth 0, and folders deeper than kMaxDepth are left out without an entry in
// unreadable.
void collect_isos(const fs::path& folder, unsigned depth, std::vector<fs::path>& found,
                  std::vector<fs::path>& unreadable) {
  // The program's own backups hold a copy of a disc, not a disc to edit: a
  // click on "original.iso" would open the backup itself. Only a folder that
  // is nothing but a backup is passed over: one that holds the person's own
  // files beside a manifest is theirs.
  if (depth > kMaxDepth || sacd::writer::is_backup_folder(folder)) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    unreadable.push_back(folder);
    return;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    // The type the listing gave; the file is asked only when it gave none.
    std::error_code type_ec;
    // Links are passed over, to files as well as folders, so a link back to a parent cannot make
    // the walk circle. The starting folder is not tested here and may itself be a link.
    if (entry.is_symlink(type_ec) || type_ec) continue;
    if (entry.is_directory(type_ec)) {
      collect_isos(entry.path(), depth + 1, found, unreadable);
      continue;
    }
    if (type_ec) continue;
    if (is_iso_name(entry.path().filename().native())) found.push_back(entry.path());
  }
}

// True when at least one title is not blank and each such title has no lowercase letter and at
// least five uppercase ones. One short title settles it for the whole disc: "HELLO" alone gives
// true, "HELLO" with "ABBA" gives false. Blank titles are ignored, and a list of nothing else
// gives false.
bool has_caps(std::span<const std::string> titles) {
  bool kept = false;
  for (const std::string& title : titles) {
    const std::string trimmed = sacd_core::detail::trim_unicode_space(title);
    if (trimmed.empty()) continue;
    kept = true;
    std::size_t upper = 0;
    for (const char32_t c : sacd_core::utf8::decode(trimmed)) {
      if (sacd_core::text::is_lowercase(c)) return false;
      if (sacd_core::text::is_uppercase(c)) ++upper;
    }
    if (upper <= 4) return false;
  }
  return kept;
}

// Always yields a row: a path refused as text or an image that does not parse comes back as an
// error row, with the disc fields left at their defaults.
model::ScanEntry scan_one(const fs::path& image, PathsNotText paths) {
  if (auto refused = refused_row(image, paths)) return std::move(*refused);
  auto parsed = sacd_core::reader::read_iso(image);
  if (!parsed) {
    auto why = file_kind::why_not_opened(image, parsed.error());
    return error_entry(image, std::move(why.text), std::move(why.spec));
  }
  const auto& disc = parsed->disc;
  model::ScanEntry e;
  e.path = path_text(image);
  e.name = name_of(image);
  e.artist = disc.artist;
  e.album = disc.album;
  // The stereo area's count wins when both areas exist; the multichannel count stands in only for
  // a disc without stereo.
  e.track_count = disc.stereo ? disc.stereo->track_count : disc.mch ? disc.mch->track_count : 0;
  e.is_mch = disc.mch.has_value();
  e.mch_track_count = disc.mch ? disc.mch->track_count : 0;
  e.has_track_text = (disc.stereo && disc.stereo->has_track_text) || (disc.mch && disc.mch->has_track_text);
  e.has_genre = disc.has_genre;
  e.has_caps = has_caps(disc.tracks);
  // A separate pass over the file by path; one repairable finding is enough to set the flag.
  const auto findings = sacd_core::conformance::scan_path(image);
  e.is_repairable = std::ranges::any_of(findings, [](const auto& f) { return f.repairable; });
  return e;
}

std::expected<std::vector<model::ScanEntry>, std::string> scan_folder(const fs::path& folder, PathsNotText paths) {
  std::error_code ec;
  const bool is_folder = fs::is_directory(folder, ec) && !ec;
  if (!is_folder) return std::unexpected(i18n::t_args("scan.not_a_folder", {{"dir", folder.native()}}));
  // An empty list would say there is no disc where there is a copy of one.
  if (sacd::writer::is_backup_folder(folder)) {
    return std::unexpected(i18n::t_args(
        "scan.backup_folder", {{"image", sacd_core::backup::backup_target(folder).value_or("")}}));
  }
  std::vector<fs::path> found;
  std::vector<fs::path> unreadable;
  // If the chosen folder itself cannot be listed, it lands in unreadable and the result is one
  // error row, not a failed scan.
  collect_isos(folder, 0, found, unreadable);
  // Directory listings come in no set order; sorting keeps the rows the same from scan to scan.
  // Unreadable folders are put ahead of the images.
  std::ranges::sort(found);
  std::ranges::sort(unreadable);
  std::vector<model::ScanEntry> out;
  for (const fs::path& p : unreadable) {
    auto refused = refused_row(p, paths);
    out.push_back(refused ? std::move(*refused)
                          : error_entry(p, i18n::t("scan.folder_unreadable"), loc_msg::LocMsg::keyed("scan.folder_unreadable")));
  }
  for (const fs::path& p : found) out.push_back(scan_one(p, paths));
  return out;
}

}  // namespace orvisk::scan
