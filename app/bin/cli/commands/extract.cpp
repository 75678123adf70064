/*
 * Runs the extract command, from its arguments to the exit code. The arguments are read into
 * Options and checked for missing or useless flags before the image is opened; then a plan is
 * made, which a dry run only lists and a real run carries out. During the real run, callbacks turn
 * events into lines and collect the tracks whose pause has sound, while a signal handler leaves
 * its number in an atomic that the run polls. Most failures end the program on the spot through
 * the refuse helpers, so later steps rely on the earlier ones having passed.
 */
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands.hpp"
#include "orvisk/diag_render.hpp"
#include "orvisk/extract_job.hpp"
#include "orvisk/extract_preview.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/path_text.hpp"
#include "orvisk/sacd/trevane/extract/area.hpp"
#include "orvisk/sacd/trevane/extract/plan.hpp"
#include "sacd_core/describe/describe.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/io/source.hpp"
#include "sacd_core/records/master_toc.hpp"
#include "sacd_desktop/names.hpp"

namespace orvisk_cli {

namespace {
namespace fs = std::filesystem;
namespace ex = orvisk::sacd::trevane::extract;
namespace vr = orvisk::verify_report;
using orvisk::i18n::t;
using orvisk::i18n::t_args;

constexpr std::string_view kPrefix = "extract: ";

[[noreturn]] void refuse(const std::string& text, int code) {
  err_line(std::string(kPrefix) + text);
  exit_with(code);
}

// For messages that are printed without the "extract: " prefix; otherwise the same as refuse.
[[noreturn]] void refuse_bare(const std::string& text, int code) {
  err_line(text);
  exit_with(code);
}

// Counts code points in UTF-8 text by leaving out continuation bytes, whose top two bits are 10.
// "é" is two bytes, C3 and A9, and counts as 1. The dry-run table needs this to line up translated
// labels.
std::size_t scalars(std::string_view text) {
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// format and level have defaults, so they cannot show whether the flag was given. format_word and
// compression record that, and format_word also keeps the word as typed for messages.
struct Options {
  std::optional<std::string> image, format_word, area, output, track, album_name, folder_mask, file_mask, em_mask;
  ex::ExtractFormat format = ex::ExtractFormat::Dsf;
  std::uint8_t level = 0;
  bool compression = false, dry_run = false, overwrite = false, track_only = false;
};

// The loop does not step over a flag's value itself; i is handed to flag_value for that. Only
// single words are judged here, while rules between flags wait for check_required, so the order of
// flags does not matter.
Options read_options(const Args& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& w = args[i];
    if (w == "--format") {
      const std::string v = flag_value(args, i, "extract", "--format");
      const auto f = ex::format_of_word(v);
      if (!f) refuse(t("cli.extract_unknown_format") + ": " + v, 2);
      o.format = *f;
      o.format_word = v;
    } else if (w == "--compression") {
      const std::string v = flag_value(args, i, "extract", "--compression");
      const auto l = ex::level_of_word(v);
      if (!l) refuse_bare(t_args("cli.extract_bad_compression", {{"v", v}}), 2);
      o.level = *l;
      o.compression = true;
    } else if (w == "--area") {
      o.area = flag_value(args, i, "extract", "--area");
    } else if (w == "-o" || w == "--output") {
      o.output = flag_value(args, i, "extract", "-o");
    } else if (w == "--track") {
      o.track = flag_value(args, i, "extract", "--track");
    } else if (w == "--album-name") {
      o.album_name = flag_value(args, i, "extract", "--album-name");
    } else if (w == "--folder-mask") {
      o.folder_mask = flag_value(args, i, "extract", "--folder-mask");
    } else if (w == "--file-mask") {
      o.file_mask = flag_value(args, i, "extract", "--file-mask");
    } else if (w == "--em-mask") {
      o.em_mask = flag_value(args, i, "extract", "--em-mask");
    } else if (w == "--dry-run") {
      o.dry_run = true;
    } else if (w == "--overwrite") {
      o.overwrite = true;
    } else if (w == "--track-only") {
      o.track_only = true;
    } else if (w == "--with-artist") {
    } else if (!w.empty() && w[0] == '-') {
      // Has to stay after all known flags, since it takes any other word starting with "-", even a
      // lone "-". An empty word passes this test and is treated as the image path.
      refuse(t("cli.extract_unknown_flag") + ": " + w, 2);
    } else if (o.image) {
      refuse(t("cli.extract_extra_argument") + ": " + w, 2);
    } else {
      o.image = w;
    }
  }
  return o;
}

// Missing arguments are reported first, then a bad area, then flags that do not fit the format.
// The later lines and run dereference these optionals without a test, so they depend on the checks
// here not returning.
void check_required(const Options& o) {
  require(o.image, t("cli.extract_arg_iso_path"));
  if (!o.format_word) {
    refuse_with_usage(std::string(kPrefix) + t("cli.extract_specify") + " --format <dsf|dsdiff|dsdiff-dst|edit-master|edit-master-dst>");
  }
  require(o.area, "--area <stereo|mch|all>");
  require(o.output, t("cli.extract_arg_o_dir"));
  if (*o.area != "stereo" && *o.area != "mch" && *o.area != "all") {
    refuse_bare(t_args("cli.extract_bad_area", {{"area", *o.area}}), 2);
  }
  const bool em = !ex::is_per_track(o.format);
  if (em && o.track) refuse(t("cli.extract_track_not_for_edit_master"), 2);
  // A flag that would do nothing with the chosen format is refused with code 2, so nobody takes it
  // to have worked.
  const auto without_effect = [&](std::string_view flag) {
    refuse(changes_nothing_with_format_line(flag, *o.format_word), 2);
  };
  const bool dst_out = o.format == ex::ExtractFormat::DffDst || o.format == ex::ExtractFormat::EditMasterDst;
  if (o.compression && !dst_out) without_effect("--compression");
  // The two masks exclude each other: em_mask needs an edit-master format, file_mask a per-track
  // one. folder_mask goes with either.
  if (o.em_mask && !em) without_effect("--em-mask");
  if (o.file_mask && em) without_effect("--file-mask");
  // Dsf and both edit-master formats are refused here. plan_options builds on this when it works
  // out keep_pause.
  if (o.track_only && o.format != ex::ExtractFormat::DffDsd && o.format != ex::ExtractFormat::DffDst) {
    without_effect("--track-only");
  }
}

// The first token of the mask that names no variable; a lone "%" starts none.
std::optional<std::string> unknown_token(std::string_view mask) {
  // Percent signs are taken in pairs, and the search goes on after the closing one, so that it
  // cannot open the next token. "%A%B%C%" gives "%A%" and "%C%", with B as plain text. In "5% %A%"
  // the first pair is "% %", and that is what gets tested.
  for (std::size_t at = mask.find('%'); at != std::string_view::npos;) {
    const std::size_t end = mask.find('%', at + 1);
    // A sign without a partner is plain text, so "50%" has no token.
    if (end == std::string_view::npos) break;
    const std::string_view token = mask.substr(at, end - at + 1);
    const bool known = token == "%%" || std::ranges::find(sacd_desktop::names::VARIABLES, token) !=
                                            sacd_desktop::names::VARIABLES.end();
    if (!known) return std::string(token);
    at = mask.find('%', end + 1);
  }
  return std::nullopt;
}

ex::PlanOptions plan_options(const Options& o) {
  ex::PlanOptions p;
  p.format = o.format;
  p.masks = ex::NameMasks{o.file_mask.value_or(""), o.em_mask.value_or("")};
  p.overwrite = o.overwrite;
  p.level = o.level;
  // Pauses are never kept for Dsf. For the other formats they are kept unless --track-only was
  // given, and since check_required allows that flag only for DffDsd and DffDst, edit masters
  // always keep them.
  p.keep_pause = o.format != ex::ExtractFormat::Dsf && !o.track_only;
  return p;
}

// Pads to at least two digits and never cuts: 7 gives "07" and 125 gives "125".
std::string two_digits(std::uint64_t n) { return n < 10 ? "0" + std::to_string(n) : std::to_string(n); }

std::string extracted_line(std::uint64_t files, const fs::path& folder) {
  return t_args("cli.extract_extracted_files", {{"n", std::to_string(files)}}) + " -> " +
         ::orvisk::path_text(folder);
}

// The signal that asked the run to stop, 0 while none has. Set from the
// signal handler, so it must be a lock-free atomic.
std::atomic<int> g_stop_signal{0};
// A handler may interrupt the very thread that holds a lock, and would then wait for ever. Where
// the atomic would need a lock, the build stops instead.
static_assert(std::atomic<int>::is_always_lock_free);

// Does nothing but store, as little else is allowed in a signal handler. Relaxed order is enough,
// because no other data is handed over with the number.
extern "C" void on_stop_signal(int sig) { g_stop_signal.store(sig, std::memory_order_relaxed); }

int stop_signal() { return g_stop_signal.load(std::memory_order_relaxed); }

// While extraction runs, Ctrl+C and SIGTERM ask it to stop at the next
// frame, so that no temporary file is left; a second signal ends the
// program at once, as if no handler were there.
class StopSignals {
 public:
  // Both signals share one handler. SA_RESETHAND puts back the default action once a signal has
  // arrived, so the same signal sent again ends the program. SA_RESTART lets interrupted system
  // calls resume where the system supports it, rather than fail with EINTR.
  StopSignals() {
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &sa, &old_int_);
    sigaction(SIGTERM, &sa, &old_term_);
  }
  // Puts back the actions saved by the constructor, so the handler lasts only as long as the
  // object.
  ~StopSignals() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
  }
  // A copy would restore the old actions a second time, and too early if it died first.
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

}  // namespace

std::string changes_nothing_with_format_line(std::string_view flag, std::string_view format) {
  return t_args("cli.changes_nothing_with_format", {{"flag", std::string(flag)}, {"format", std::string(format)}});
}

// Makes one row per folder, variant, path and file, with the values in one column. The column is
// the longest label plus two: with labels of 6 and 9 characters it is 11, so the shorter gets 5
// spaces and the longer 2.
std::vector<std::string> dry_run_extract_lines(std::string_view album_folder, const std::vector<DryRunArea>& areas) {
  const char* keys[] = {"cli.extract.dry_run_folder", "cli.extract.dry_run_variant", "cli.extract.dry_run_path",
                        "cli.extract.dry_run_file"};
  std::size_t column = 0;
  for (const char* k : keys) column = std::max(column, scalars(t(k)));
  column += 2;
  // Each key used with row must also stand in keys. A longer label from outside could exceed
  // column, and the unsigned subtraction would wrap to a huge count of spaces.
  auto row = [&](const char* key, std::string_view value) {
    const std::string label = t(key);
    return "  " + label + std::string(column - scalars(label), ' ') + std::string(value);
  };
  std::vector<std::string> lines{t("cli.extract.dry_run_head"), row("cli.extract.dry_run_folder", album_folder)};
  for (const DryRunArea& area : areas) {
    lines.push_back(row("cli.extract.dry_run_variant", area.subfolder));
    lines.push_back(row("cli.extract.dry_run_path", area.folder));
    for (const auto& file : area.files) lines.push_back(row("cli.extract.dry_run_file", file));
  }
  return lines;
}

// Minutes are not turned into hours: 3725 seconds are shown as 62 and 05.
std::string extract_done_line(std::uint64_t total, std::uint64_t seconds) {
  return t_args("cli.extract_done",
                {{"total_files", std::to_string(total)}, {"mm", two_digits(seconds / 60)}, {"ss", two_digits(seconds % 60)}});
}

// Returns the line to print, or nothing for events that print none. PauseHasSound is one of these:
// its track is stored in pauses and reported by pause_note once the area is done.
std::optional<std::string> extract_progress_line(const ex::ExtractEvent& event, std::vector<std::uint64_t>& pauses,
                                                 const std::optional<std::string>& area) {
  if (const auto* s = std::get_if<ex::event::TrackStarted>(&event)) {
    // The short form is used when the place in the run equals the track number. For tracks 3 and 5
    // the first event has position 1 and track 3, so the longer form names both. The choice is
    // made anew for each event.
    if (s->position == s->track) {
      return t_args("cli.extract_progress_all", {{"position", std::to_string(s->position)}, {"total", std::to_string(s->total)}});
    }
    return t_args("cli.extract_progress_subset", {{"track_no", std::to_string(s->track)},
                                                  {"position", std::to_string(s->position)},
                                                  {"total", std::to_string(s->total)}});
  }
  if (const auto* s = std::get_if<ex::event::TrackSkipped>(&event)) {
    if (area) return t_args("cli.extract_track_skipped_in", {{"track_no", std::to_string(s->track)}, {"area", *area}});
    return t_args("cli.extract_track_skipped", {{"track_no", std::to_string(s->track)}});
  }
  if (const auto* p = std::get_if<ex::event::PauseHasSound>(&event)) pauses.push_back(p->track);
  return std::nullopt;
}

// Nothing for an empty list, a wording of its own for one track, and a joined list for more: 2, 5
// and 7 become "2, 5, 7".
std::optional<std::string> pause_note(const std::vector<std::uint64_t>& pauses) {
  if (pauses.empty()) return std::nullopt;
  if (pauses.size() == 1) return t_args("cli.extract_pause_sound_one", {{"track", std::to_string(pauses[0])}});
  std::string list;
  for (std::size_t i = 0; i < pauses.size(); ++i) list += (i == 0 ? "" : ", ") + std::to_string(pauses[i]);
  return t_args("cli.extract_pause_sound_many", {{"list", list}});
}

namespace commands::extract {

void run(const Args& args) {
  refuse_repeated_flags("extract", args);
  const Options o = read_options(args);
  check_required(o);

  namespace job = orvisk::extract_job;
  using Kind = job::PlanRefusal::Kind;
  // Never returns, which is why image and plan are used without a further test after it. Code 2 is
  // for arguments that do not fit, an unknown area or bad tracks, and code 1 for trouble with the
  // image. The refuse after the switch covers a kind without a case.
  const auto refused = [&](const job::PlanRefusal& r) {
    switch (r.kind) {
      case Kind::Unreadable: refuse(t("cli.extract_could_not_read_image") + ": " + r.detail, 1);
      case Kind::NotAnImage: refuse(t("cli.extract_not_sacd"), 1);
      case Kind::Unopenable: refuse(t("cli.extract_could_not_open") + " " + *o.image + ": " + r.detail, 1);
      case Kind::UnknownArea: refuse_bare(t_args("cli.extract_bad_area", {{"area", r.detail}}), 2);
      case Kind::NoArea: refuse_bare(t_args("cli.extract_no_requested_area", {{"area", r.detail}}), 1);
      case Kind::BadTracks: refuse(r.detail, 2);
    }
    refuse(r.detail, 1);
  };
  const auto image = job::open_image(*o.image);
  if (!image) refused(image.error());
  // Only a notice; the extraction goes on. The list is tested for being empty before its first
  // entry is read. A first entry of 9 prints the line, 8 does not.
  if (const auto* toc = sacd_core::describe::find_master_toc(image->disc.master);
      toc != nullptr && !toc->text_channels.empty() && toc->text_channels[0] >= 9) {
    err_line(t_args("cli.extract_text_channels_clamped", {{"n", std::to_string(toc->text_channels[0])}}));
  }
  // All given masks are checked before planning, so a mistyped variable ends the run before any
  // file is named after it.
  for (const auto* mask : {&o.folder_mask, &o.file_mask, &o.em_mask}) {
    if (!*mask) continue;
    if (auto token = unknown_token(**mask)) refuse_bare(t("cli.extract.bad_mask_variable") + ": " + *token, 2);
  }

  // Worked out once and used for both the plan and the first row of the dry run, so the two show
  // the same folder.
  const std::string album_folder =
      vr::album_folder_name(o.album_name, o.folder_mask.value_or(""), image->album, ex::fallback_name(*o.image));
  const auto plan = job::plan_extraction(*image, *o.area, o.track, *o.output, album_folder, plan_options(o));
  if (!plan) refused(plan.error());
  // Meant for areas taken from the plan: the area TOC is dereferenced at once, so there must be
  // one.
  const auto subfolder = [&](const ex::PlannedArea& target) {
    return vr::area_subfolder(*ex::area_toc_of(image->disc.areas[target.index]), o.format);
  };

  // The dry run lists every file the run would write, area by area, named
  // as the run names them.
  if (o.dry_run) {
    std::vector<DryRunArea> areas;
    for (const ex::PlannedArea& target : plan->areas) {
      DryRunArea area{subfolder(target), ::orvisk::path_text(target.folder), {}};
      for (const auto& [n, p] : ex::planned_files(target, image->disc, image->described(), image->album, plan->options))
        area.files.push_back(::orvisk::path_text(p.filename()));
      areas.push_back(std::move(area));
    }
    for (const auto& line : dry_run_extract_lines(album_folder, areas)) out_line(line);
    // The list is printed before the refusal, so a dry run shows the planned files even when the
    // plan cannot be carried out, and then still exits with 1.
    if (plan->refusal) refuse(*plan->refusal, 1);
    exit_with(0);
  }
  if (plan->refusal) refuse(*plan->refusal, 1);

  const auto start = std::chrono::steady_clock::now();
  // Installed only now, so during reading and planning Ctrl+C keeps its former effect. The object
  // has to live until run_plan has returned.
  const StopSignals stop_signals;
  std::vector<std::uint64_t> pauses;
  // run_plan gets three callbacks: one asks whether to stop, one is called for an area and returns
  // the receiver of its events, and one takes the area's outcome. They share pauses, which is
  // filled by the second and read by the third.
  const job::ExtractOutcome outcome = job::run_plan(
      *image, *plan, [] { return stop_signal() != 0; },
      [&](std::size_t k, const ex::AreaExtractRequest&) {
        // Emptied for each area, or the note would repeat tracks of the area before.
        pauses.clear();
        // With more than one area, a skipped track says which it is in.
        std::optional<std::string> area;
        if (plan->areas.size() > 1) {
          const auto* toc = ex::area_toc_of(image->disc.areas[plan->areas[k].index]);
          area = t(toc->kind == ::sacd_core::area_toc::AreaKind::Multichannel ? "conf.area_name.multichannel"
                                                                              : "conf.area_name.stereo");
        }
        // area is copied into the returned lambda because the local variable is gone by the time
        // events arrive. pauses belongs to run and outlives the calls, so a reference will do.
        return [&pauses, area](const ex::ExtractEvent& e) {
          if (auto line = extract_progress_line(e, pauses, area)) err_line(*line);
        };
      },
      [&](const job::AreaOutcome& area) {
        // Two index ranges meet here: area.index counts within the plan, target.index within the
        // disc. If only the disc's second area is planned, they are 0 and 1.
        const ex::PlannedArea& target = plan->areas[area.index];
        if (area.skipped) {
          err_line(std::string(kPrefix) + *area.skipped);
          return;
        }
        if (area.error) {
          // A cancelled run still says what was finished.
          err_line(std::string(kPrefix) + *area.error);
          if (stop_signal() != 0 && area.files > 0 && !area.folder_lost) {
            out_line(extracted_line(area.files, target.folder));
          }
          return;
        }
        out_line(extracted_line(area.files, target.folder));
        // After a stop the notes are left out, and the closing message about the stop follows
        // instead.
        if (stop_signal() != 0) return;
        if (auto note = pause_note(pauses)) err_line(*note);
        const bool dst_out = o.format == ex::ExtractFormat::DffDst || o.format == ex::ExtractFormat::EditMasterDst;
        // The note needs three things: a DST format, a given --compression, and an area that
        // plain_dsd_area does not accept.
        if (dst_out && o.compression && !ex::plain_dsd_area(*ex::area_toc_of(image->disc.areas[target.index]))) {
          err_line(t("cli.extract_compression_not_applied"));
        }
      });
  // Tested before outcome.failed, so a stopped run reports the stop even if an area also failed.
  // The code follows the shell custom of 128 plus the signal number: 130 for SIGINT, 143 for
  // SIGTERM.
  if (const int sig = stop_signal(); sig != 0) {
    // Stopped on request: what was finished stays, and says so.
    err_line(t_args("cli.extract_stopped", {{"n", std::to_string(outcome.total())}}));
    exit_with(128 + sig);
  }
  if (outcome.failed) exit_with(1);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Whole seconds, rounded down, so 59.9 counts as 59. The lower bound of 0 keeps a negative
  // number from turning huge in the unsigned cast below.
  const auto seconds = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
  out_line(extract_done_line(outcome.total(), static_cast<std::uint64_t>(seconds)));
  // Damaged audio ends the run as it ends verify: every good track written,
  // and a code scripts can tell from success.
  exit_with(outcome.status());
}

}  // namespace commands::extract
}  // namespace orvisk_cli
