/*
 * Scans one folder and prints a count followed by one line per disc image found. run checks the
 * arguments, hands the folder to scan_folder and passes each entry to entry_line, which builds on
 * the smaller text helpers. A bad command line exits with 2 and a failed scan with 1, while a
 * folder without images is a normal result.
 */
#include "commands.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/scan.hpp"
#include "sacd_core/text/terminal_safe.hpp"
#include "sacd_core/text/unicode_space.hpp"

namespace orvisk_cli::commands::scan {
namespace {

using orvisk::i18n::t;
using orvisk::i18n::t_args;

[[noreturn]] void refuse(const std::string& line, int code) {
  err_line("scan: " + line);
  exit_with(code);
}

// Each entry is one line: a line feed in a title, a name or a path is shown
// as "[LF]" instead of starting a line of its own.
std::string shown(const std::string& text) {
  return sacd_core::detail::trim_unicode_space(text).empty() ? "--" : sacd_core::text::one_line(text);
}

std::string area_tracks(const char* area_key, std::uint8_t n) {
  return t(area_key) + ", " + t_args("cli.scan_tracks", {{"n", std::to_string(n)}});
}

// The areas and their track counts: a disc whose two areas hold different
// numbers of tracks names each with its own.
std::string areas_of(const orvisk::model::ScanEntry& e) {
  // With 10 and 12 tracks both areas are printed, joined by a semicolon. With 10 and 10 the
  // multichannel area alone is named, as one count covers both.
  if (e.is_mch && e.mch_track_count != e.track_count) {
    return area_tracks("cli.scan_area_stereo", e.track_count) + "; " +
           area_tracks("cli.scan_area_mch", e.mch_track_count);
  }
  return area_tracks(e.is_mch ? "cli.scan_area_mch" : "cli.scan_area_stereo", e.track_count);
}

// An entry with an error shows its path and the reason only. Otherwise the marks follow in a fixed
// order, in brackets that are left out when there are none.
std::string entry_line(const orvisk::model::ScanEntry& e) {
  const std::string path = sacd_core::text::one_line(e.path);
  if (e.error) return path + "  " + t_args("cli.scan_entry_error", {{"e", sacd_core::text::one_line(*e.error)}});
  std::string line = path + "  " + shown(e.artist) + " - " + shown(e.album) + " [" + areas_of(e) + "]";
  std::vector<std::string> marks;
  if (!e.has_track_text) marks.push_back(t("cli.scan_mark_no_titles"));
  // Uses the same trimming as shown(), so an artist printed as `--` also gets this mark.
  if (sacd_core::detail::trim_unicode_space(e.artist).empty()) marks.push_back(t("cli.scan_mark_no_artist"));
  if (e.has_caps) marks.push_back(t("cli.scan_mark_caps"));
  if (!e.has_genre) marks.push_back(t("cli.scan_mark_no_genre"));
  if (e.is_repairable) marks.push_back(t("cli.scan_mark_repairable"));
  if (marks.empty()) return line;
  line += "  (";
  for (std::size_t i = 0; i < marks.size(); ++i) line += (i == 0 ? "" : ", ") + marks[i];
  return line + ")";
}

}  // namespace

void run(const Args& args) {
  if (args.empty()) {
    refuse_with_usage("scan: " + t("cli.scan_no_path"));
  }
  auto dash_led = [](const std::string& w) { return !w.empty() && w.front() == '-'; };
  if (dash_led(args[0])) refuse(t("cli.scan_unknown_flag") + ": " + args[0], 2);
  if (args.size() > 1) {
    // Just the second argument is named, as a flag or as an extra word; later ones are not looked
    // at.
    refuse(t(dash_led(args[1]) ? "cli.scan_unknown_flag" : "cli.scan_extra_argument") + ": " + args[1], 2);
  }
  const auto scanned = orvisk::scan::scan_folder(args[0]);
  if (!scanned) refuse(scanned.error(), 1);
  const auto& entries = *scanned;
  if (entries.empty()) {
    out_line(t("cli.scan_none_found"));
    return;
  }
  out_line(t_args("cli.scan_found", {{"count", std::to_string(entries.size())}}));
  for (const auto& e : entries) out_line(entry_line(e));
}

}  // namespace orvisk_cli::commands::scan
