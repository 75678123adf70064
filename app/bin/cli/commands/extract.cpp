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
#include "orvisk/extract_preview.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/extract/area.hpp"
#include "orvisk/sacd/trevane/extract/plan.hpp"
#include "orvisk/sacd/trevane/names.hpp"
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

[[noreturn]] void refuse_bare(const std::string& text, int code) {
  err_line(text);
  exit_with(code);
}

std::size_t scalars(std::string_view text) {
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

struct Options {
  std::optional<std::string> image, format_word, area, output, track, album_name, folder_mask, file_mask, em_mask;
  ex::ExtractFormat format = ex::ExtractFormat::Dsf;
  std::uint8_t level = 0;
  bool compression = false, dry_run = false, overwrite = false, track_only = false;
};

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
      refuse(t("cli.extract_unknown_flag") + ": " + w, 2);
    } else if (o.image) {
      refuse(t("cli.extract_extra_argument") + ": " + w, 2);
    } else {
      o.image = w;
    }
  }
  return o;
}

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
  const auto without_effect = [&](std::string_view flag) {
    refuse(changes_nothing_with_format_line(flag, *o.format_word), 2);
  };
  const bool dst_out = o.format == ex::ExtractFormat::DffDst || o.format == ex::ExtractFormat::EditMasterDst;
  if (o.compression && !dst_out) without_effect("--compression");
  if (o.em_mask && !em) without_effect("--em-mask");
  if (o.file_mask && em) without_effect("--file-mask");
  if (o.track_only && o.format != ex::ExtractFormat::DffDsd && o.format != ex::ExtractFormat::DffDst) {
    without_effect("--track-only");
  }
}

// The first token of the mask that names no variable; a lone "%" starts none.
std::optional<std::string> unknown_token(std::string_view mask) {
  for (std::size_t at = mask.find('%'); at != std::string_view::npos;) {
    const std::size_t end = mask.find('%', at + 1);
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
  p.keep_pause = o.format != ex::ExtractFormat::Dsf && !o.track_only;
  return p;
}

std::string two_digits(std::uint64_t n) { return n < 10 ? "0" + std::to_string(n) : std::to_string(n); }

std::string extracted_line(std::uint64_t files, const fs::path& folder) {
  return t_args("cli.extract_extracted_files", {{"n", std::to_string(files)}}) + " -> " +
         orvisk::sacd::trevane::names::path_text(folder);
}

// The signal that asked the run to stop, 0 while none has. Set from the
// signal handler, so it must be a lock-free atomic.
std::atomic<int> g_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_stop_signal(int sig) { g_stop_signal.store(sig, std::memory_order_relaxed); }

int stop_signal() { return g_stop_signal.load(std::memory_order_relaxed); }

// While extraction runs, Ctrl+C and SIGTERM ask it to stop at the next
// frame, so that no temporary file is left; a second signal ends the
// program at once, as if no handler were there.
class StopSignals {
 public:
  StopSignals() {
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &sa, &old_int_);
    sigaction(SIGTERM, &sa, &old_term_);
  }
  ~StopSignals() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
  }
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

std::vector<std::string> dry_run_extract_lines(std::string_view album_folder, const std::vector<DryRunArea>& areas) {
  const char* keys[] = {"cli.extract.dry_run_folder", "cli.extract.dry_run_variant", "cli.extract.dry_run_path",
                        "cli.extract.dry_run_file"};
  std::size_t column = 0;
  for (const char* k : keys) column = std::max(column, scalars(t(k)));
  column += 2;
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

std::string extract_done_line(std::uint64_t total, std::uint64_t seconds) {
  return t_args("cli.extract_done",
                {{"total_files", std::to_string(total)}, {"mm", two_digits(seconds / 60)}, {"ss", two_digits(seconds % 60)}});
}

std::optional<std::string> extract_progress_line(const ex::ExtractEvent& event, std::vector<std::uint64_t>& pauses) {
  if (const auto* s = std::get_if<ex::event::TrackStarted>(&event)) {
    if (s->position == s->track) {
      return t_args("cli.extract_progress_all", {{"position", std::to_string(s->position)}, {"total", std::to_string(s->total)}});
    }
    return t_args("cli.extract_progress_subset", {{"track_no", std::to_string(s->track)},
                                                  {"position", std::to_string(s->position)},
                                                  {"total", std::to_string(s->total)}});
  }
  if (const auto* s = std::get_if<ex::event::TrackSkipped>(&event)) {
    return t_args("cli.extract_track_skipped", {{"track_no", std::to_string(s->track)}});
  }
  if (const auto* p = std::get_if<ex::event::PauseHasSound>(&event)) pauses.push_back(p->track);
  return std::nullopt;
}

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

  auto disc = sacd_core::read::import_iso(*o.image);
  if (!disc) refuse(t("cli.extract_could_not_read_image") + ": " + orvisk::diag_render::render_error(disc.error()), 1);
  if (disc->is_not_an_image()) refuse(t("cli.extract_not_sacd"), 1);
  if (const auto* toc = sacd_core::describe::find_master_toc(disc->master);
      toc != nullptr && !toc->text_channels.empty() && toc->text_channels[0] >= 9) {
    err_line(t_args("cli.extract_text_channels_clamped", {{"n", std::to_string(toc->text_channels[0])}}));
  }
  auto source = sacd_core::fs::ByteSource::open(*o.image);
  if (!source) refuse(t("cli.extract_could_not_open") + " " + *o.image + ": " + source.error().text, 1);

  auto desc = sacd_core::describe::DiscDescription::from_disc(*disc);
  if (desc) sacd_core::describe::complete_area_lists(*desc, *disc, *source);
  const sacd_core::describe::DiscDescription* described = desc ? &*desc : nullptr;

  std::vector<ex::PlannedArea> targets;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> counts;
  for (std::size_t i = 0; i < disc->areas.size(); ++i) {
    const auto* toc = ex::area_toc_of(disc->areas[i]);
    if (toc == nullptr || !vr::area_word_picks(*o.area, *toc)) continue;
    targets.push_back(ex::PlannedArea{fs::path(), i, std::nullopt, fs::path()});
    counts.emplace_back(toc->track_offset, toc->track_count);
  }
  if (targets.empty()) refuse_bare(t_args("cli.extract_no_requested_area", {{"area", *o.area}}), 1);

  const ex::AlbumExtractInfo album = ex::album_extract_info(described, disc->master);
  const std::string fallback = ex::fallback_name(*o.image);

  for (const auto* mask : {&o.folder_mask, &o.file_mask, &o.em_mask}) {
    if (!*mask) continue;
    if (auto token = unknown_token(**mask)) refuse_bare(t("cli.extract.bad_mask_variable") + ": " + *token, 2);
  }

  const std::string album_folder = vr::album_folder_name(o.album_name, o.folder_mask.value_or(""), album, fallback);
  auto selections = ex::parse_track_selection_for_areas(o.track, counts);
  if (!selections) refuse(selections.error(), 2);
  for (std::size_t k = 0; k < targets.size(); ++k) {
    ex::PlannedArea& target = targets[k];
    target.selection = std::move((*selections)[k]);
    target.folder = fs::path(*o.output) / album_folder / vr::area_subfolder(*ex::area_toc_of(disc->areas[target.index]), o.format);
    target.chosen_folder = fs::path(*o.output);
  }
  const ex::PlanOptions options = plan_options(o);

  const std::optional<std::string> pending = ex::extract_preflight(targets, *disc, described, album, options);

  // The dry run lists every file the run would write, area by area, named
  // as the run names them.
  if (o.dry_run) {
    std::vector<DryRunArea> areas;
    for (const ex::PlannedArea& target : targets) {
      DryRunArea area{vr::area_subfolder(*ex::area_toc_of(disc->areas[target.index]), o.format),
                      orvisk::sacd::trevane::names::path_text(target.folder), {}};
      for (const auto& [n, p] : ex::planned_files(target, *disc, described, album, options))
        area.files.push_back(orvisk::sacd::trevane::names::path_text(p.filename()));
      areas.push_back(std::move(area));
    }
    for (const auto& line : dry_run_extract_lines(album_folder, areas)) out_line(line);
    if (pending) refuse(*pending, 1);
    exit_with(0);
  }
  if (pending) refuse(*pending, 1);

  const auto start = std::chrono::steady_clock::now();
  std::uint64_t total = 0;
  bool damaged = false;
  const StopSignals stop_signals;
  for (const ex::PlannedArea& target : targets) {
    const ex::AreaExtractRequest r = ex::request_for(target, *disc, described, album, options);
    std::vector<std::uint64_t> pauses;
    std::uint64_t finished = 0;
    const auto done = ex::extract_area(
        *disc, *source, r, [] { return stop_signal() != 0; },
        [&](const ex::ExtractEvent& e) {
          if (std::holds_alternative<ex::event::TrackSkipped>(e)) damaged = true;
          if (std::holds_alternative<ex::event::FileFinished>(e)) ++finished;
          if (auto line = extract_progress_line(e, pauses)) err_line(*line);
        });
    if (const int sig = stop_signal(); sig != 0) {
      // Stopped on request: what was finished stays, and says so.
      if (!done) err_line(std::string(kPrefix) + done.error().text);
      total += finished;
      if (finished > 0) out_line(extracted_line(finished, target.folder));
      err_line(t_args("cli.extract_stopped", {{"n", std::to_string(total)}}));
      exit_with(128 + sig);
    }
    if (!done && !done.error().damaged_audio) refuse(done.error().text, 1);
    if (!done) {
      // Damaged audio costs this area; the other areas are still extracted.
      err_line(std::string(kPrefix) + done.error().text);
      damaged = true;
      continue;
    }
    out_line(extracted_line(*done, target.folder));
    if (auto note = pause_note(pauses)) err_line(*note);
    const bool dst_out = o.format == ex::ExtractFormat::DffDst || o.format == ex::ExtractFormat::EditMasterDst;
    if (dst_out && o.compression && !ex::plain_dsd_area(*ex::area_toc_of(disc->areas[target.index]))) err_line(t("cli.extract_compression_not_applied"));
    total += *done;
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto seconds = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
  out_line(extract_done_line(total, static_cast<std::uint64_t>(seconds)));
  // Damaged audio ends the run as it ends verify: every good track written,
  // and a code scripts can tell from success.
  if (damaged) exit_with(3);
}

}  // namespace commands::extract
}  // namespace orvisk_cli
