/*
 * Checks a disc image in one of two ways. The plain check builds a report, optionally adds a full
 * audio read, and prints both with an exit code drawn from them. With `--recheck`, the image is
 * instead compared with the marker a save left behind: its size, whether it parses, and whether it
 * agrees with the saved plan. The two modes share only the argument parsing in run, and
 * recheck_run never returns to it.
 */
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "commands.hpp"
#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/describe_render.hpp"
#include "orvisk/sacd/trevane/leftovers.hpp"
#include "orvisk/sacd/trevane/recheck.hpp"
#include "orvisk/sacd/verify.hpp"
#include "orvisk_cli/reports.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/safety/marker.hpp"

namespace orvisk_cli::commands::verify {

namespace {

using orvisk::i18n::t;
using orvisk::i18n::t_args;

[[noreturn]] void refuse(const std::string& text) {
  err_line("verify: " + text);
  exit_with(2);
}

// Gathers all findings first, then prints the table, the verdict and the exit code together.
// Without a usable marker there is nothing to compare with, so those cases exit with 2 before the
// table.
[[noreturn]] void recheck_run(const std::string& path) {
  namespace marker = sacd_core::marker;
  // A save stopped before its marker existed leaves only its partial copies:
  // they are named (and the copies removed) whatever else is found.
  for (const auto& line : orvisk::sacd::trevane::writeback::leftover_lines(
           orvisk::sacd::trevane::writeback::sweep_leftovers(path))) {
    out_line(line);
  }
  const auto guard = marker::guard_for(path);
  if (std::holds_alternative<marker::NoMarker>(guard)) refuse(t("cli.recheck.no_marker"));
  if (const auto* failed = std::get_if<marker::ListingFailed>(&guard))
    refuse(t_args("cli.recheck.folder_unknown", {{"why", failed->text}}));
  // NoMarker and ListingFailed have already ended the process, so the variant must hold a Hit
  // here.
  const auto& hit = std::get<marker::Hit>(guard);
  if (!hit.marker) refuse(t_args("cli.recheck.marker_unreadable", {{"marker", hit.file.string()}}));
  if (!hit.marker->fingerprint) refuse(t("cli.recheck.no_fingerprint"));
  const std::uint64_t expected = hit.marker->fingerprint->size;

  bool readable = false;
  bool parses = false;
  // Starts true and is cleared only by a plan disagreement, so an image that never got as far as
  // that test is failed by the other flags instead.
  bool as_planned = true;
  std::optional<std::uint64_t> size;  // measured, even when 0 bytes
  std::string verdict;
  if (auto measured = orvisk::sacd::trevane::writeback::size_with_retries(path); !measured) {
    verdict = t_args("writeback.recheck_unreadable", {{"why", orvisk::sacd::trevane::writeback::io_kind_name(measured.error())}});
  } else {
    size = *measured;
    auto disc = sacd_core::read::import_iso(path);
    if (!disc) {
      verdict = t_args("writeback.recheck_unreadable", {{"why", orvisk::diag_render::render_error(disc.error())}});
    } else {
      readable = true;
      if (disc->is_not_an_image()) {
        verdict = t("writeback.recheck_not_sacd");
      } else {
        parses = true;
        namespace wb = orvisk::sacd::trevane::writeback;
        // Size is judged before the plan: with 4096 bytes expected and 2048 measured, the verdict
        // is the changed size and the plan is not consulted.
        if (*size != expected) {
          verdict = t_args("writeback.recheck_size_changed",
                           {{"actual", std::to_string(*size)}, {"expected", std::to_string(expected)}});
        } else if (auto torn = wb::plan_disagreement(path, hit.marker->plan)) {
          // A torn write reads and parses, yet is not the image the save meant.
          as_planned = false;
          verdict = std::move(*torn);
        } else {
          verdict = t(hit.marker->plan.empty() ? "writeback.recheck_ok" : "writeback.recheck_ok_planned");
        }
      }
    }
  }
  const bool size_ok = size && *size == expected;

  namespace layout = orvisk::sacd::trevane::describe_render;
  // Labels are translated, so the column is as wide as the widest of them, measured with
  // char_width and not in bytes.
  std::size_t width = 0;
  for (const auto* key : {"cli.recheck.readable", "cli.recheck.size", "cli.recheck.parses"})
    width = std::max(width, layout::char_width(t(key)));
  auto row = [&](const char* key, const std::string& value) {
    std::string label = t(key);
    // If the widest label takes 8 columns, one of 4 gets 5 spaces and the widest gets 1. The
    // subtraction is unsigned, so a key passed to row must also be in the list measured above, or
    // a wider label could wrap it round.
    label.append(width + 1 - layout::char_width(label), ' ');
    out_line("  " + label + " " + value);
  };
  auto yes_no = [](bool b) { return t(b ? "cli.recheck.yes" : "cli.recheck.no"); };

  out_line(t("cli.recheck.head"));
  out_line("");
  row("cli.recheck.readable", yes_no(readable));
  // Shown whenever the size was measured: an image cut to 0 bytes is the
  // very case this row exists for.
  if (size) {
    row("cli.recheck.size", size_ok ? t_args("cli.recheck.size_ok", {{"bytes", std::to_string(*size)}})
                                    : t_args("cli.recheck.size_bad", {{"actual", std::to_string(*size)},
                                                                      {"expected", std::to_string(expected)}}));
  }
  row("cli.recheck.parses", yes_no(parses));
  out_line("");
  out_line("  " + verdict);
  // 2 when the image could not be read, 1 when it was read but has the wrong size, does not parse
  // or departs from the plan, 0 when all of these hold.
  exit_with(!readable ? 2 : (!size_ok || !parses || !as_planned) ? 1 : 0);
}

}  // namespace

void run(const Args& args) {
  if (args.empty()) {
    refuse_with_usage("verify: " + t("cli.verify_no_path"));
  }
  bool recheck = false;
  bool audio = false;
  std::vector<std::string> positional;
  for (const auto& a : args) {
    if (a == "--recheck") {
      recheck = true;
    } else if (a == "--audio") {
      audio = true;
    } else {
      // Unknown flags land here too and are told apart from paths below, which lets the known
      // flags stand before or after the path.
      positional.push_back(a);
    }
  }
  if (recheck && audio) refuse(t("cli.verify_extra_argument") + ": --audio");
  if (positional.empty()) {
    refuse_with_usage("verify: " + t("cli.verify_no_path"));
  }
  const std::string& path = positional[0];
  if (!path.empty() && path[0] == '-') refuse(t("cli.verify_unknown_flag") + ": " + path);
  if (positional.size() > 1) {
    const std::string& second = positional[1];
    refuse(t(!second.empty() && second[0] == '-' ? "cli.verify_unknown_flag" : "cli.verify_extra_argument") + ": " +
           second);
  }
  if (recheck) recheck_run(path);

  auto report = orvisk::sacd::verify::verify_iso(path);
  if (!report) refuse(orvisk::diag_render::render_error(report.error()));
  // The check itself can succeed on a file that is not a readable disc, so this is tested
  // separately from the error above.
  if (!report->readable) {
    err_line("verify: " + t("cli.verify_not_sacd"));
    hint_if_2064(path, "verify");
    exit_with(2);
  }
  std::optional<orvisk::audio_check::AudioCheck> checked;
  if (audio) {
    auto result = run_audio_check(path);
    if (!result) {
      // The report is still printed when the audio read fails, and the exit code is taken from it
      // before the error line is written.
      const int code = reports::verify_audio_error_code(*report);
      out_line(reports::render_verify(*report, std::nullopt, code));
      err_line("verify: " + result.error());
      exit_with(code);
    }
    checked = std::move(*result);
    // Seek tables the full read found pointing wrong are a failed check of
    // the catalogue, not a remark beside a conformant verdict.
    if (!checked->seek_counts.empty()) {
      // The second report replaces the first, so the printed text and the exit code both take the
      // seek counts into account.
      auto held = orvisk::sacd::verify::verify_iso(path, checked->seek_counts);
      if (!held) refuse(orvisk::diag_render::render_error(held.error()));
      report = std::move(held);
    }
  }
  out_line(reports::render_verify(*report, checked));
  // A code of 0 returns normally from run.
  if (const int code = reports::verify_exit_code(*report, checked); code != 0) exit_with(code);
}

}  // namespace orvisk_cli::commands::verify
