/*
 * Carries an extraction from request to summary or failure. The image is opened and described, the
 * area word and track list become a plan with a folder and selection per area, and the plan is
 * then run area by area. While an area runs, the extractor's events pass through run_plan, which
 * notes finished files and skipped tracks, to a ProgressSink, which turns them into ticks and
 * collects the area's figures. A plan can exist and still carry a refusal, so callers must look at
 * that before running it. A separate function at the end builds the reply for checking folders
 * that were already extracted.
 */
#include "orvisk/extract_job.hpp"

#include <algorithm>

#include "orvisk/diag_render.hpp"
#include "orvisk/extract_preview.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/path_text.hpp"
#include "orvisk/sacd/trevane/extract/plan.hpp"
#include "orvisk/settings.hpp"
#include "orvisk/verify_report.hpp"
#include "sacd_core/describe/describe.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/io/source.hpp"
#include "sacd_core/records/area_toc.hpp"
#include "sacd_desktop/unicode.hpp"

namespace orvisk::extract_job {
namespace {

namespace fs = std::filesystem;
namespace ex = sacd::trevane::extract;
using i18n::t;
using i18n::t_args;

std::unexpected<ExtractFailure> job_refusal(std::string text) { return std::unexpected(ExtractFailure{std::move(text), {}}); }

}  // namespace

Json ExtractSummary::to_json() const {
  Json list = Json::array();
  for (const ExtractAreaResult& a : areas) {
    Json entry{{"area", a.area},
               {"files", a.files},
               {"folder", a.folder},
               {"frames", a.frames},
               {"skippedTracks", a.skipped_tracks},
               {"pauseSoundTracks", a.pause_sound_tracks}};
    // The key is present only for an area given up as a whole; single lost tracks are listed under
    // skippedTracks.
    if (!a.skipped.empty()) entry["skipped"] = a.skipped;
    list.push_back(std::move(entry));
  }
  return Json{{"areas", std::move(list)}, {"total", total}, {"elapsedSecs", elapsed_secs}, {"frames", frames},
              {"verified", verified}};
}

// Adds a note on the files that were kept to the bare message. If nothing was written, or the
// folder is gone, there is nothing to name and the message stands alone. With "Disk full" and two
// finished files, the result is "Disk full. " followed by the kept_files text with n = 2 and both
// paths joined by a comma.
std::string ExtractFailure::sentence() const {
  if (!writing_began || folder_lost) return message;
  // The extractor's sentences end without a full stop; the note is a sentence of its own.
  const std::string head = message.ends_with('.') ? message + " " : message + ". ";
  if (completed.empty()) return head + t("extract.kept_none");
  std::string list;
  for (const std::string& path : completed) list += (list.empty() ? "" : ", ") + path;
  return head + t_args("extract.kept_files", {{"n", std::to_string(completed.size())}, {"list", list}});
}

// A plain area must be encoded for the two DST formats and is otherwise only deinterleaved; any
// other area is decoded for Dsf and DffDsd and copied for the rest. run_extract compares the
// result with "encode" to set the verified flag, so that word can't be changed here alone.
std::string phase_word(ex::ExtractFormat format, bool plain_area) {
  if (plain_area) {
    return format == ex::ExtractFormat::DffDst || format == ex::ExtractFormat::EditMasterDst ? "encode" : "deinterleave";
  }
  return format == ex::ExtractFormat::Dsf || format == ex::ExtractFormat::DffDsd ? "decode" : "copy";
}

ProgressSink::ProgressSink(std::string area, std::string phase, std::vector<std::optional<std::string>> titles,
                           std::uint32_t track_offset, bool edit_master, TickFn tick)
    : area_(std::move(area)),
      phase_(std::move(phase)),
      titles_(std::move(titles)),
      track_offset_(track_offset),
      edit_master_(edit_master),
      tick_(std::move(tick)) {}

// Reports the track fields as the last TrackStarted event left them, so they must be updated
// before this is called.
Json ProgressSink::track_payload(std::uint64_t done, std::uint64_t total) const {
  return Json{{"area", area_},  {"framesDone", done},  {"framesTotal", total}, {"phase", phase_},
              {"position", position_}, {"title", title_}, {"track", track_},      {"tracks", tracks_}};
}

void ProgressSink::operator()(const ex::ExtractEvent& event) {
  namespace ev = ex::event;
  if (const auto* s = std::get_if<ev::TrackStarted>(&event)) {
    track_ = s->track;
    position_ = s->position;
    tracks_ = s->total;
    // Banks the previous track's frames before the new one starts. After tracks of 100 and 50
    // frames, done_frames_ is 100 and current_frames_ is 50, because no later start moves the last
    // track over.
    done_frames_ += current_frames_;
    current_frames_ = 0;
    // The event numbers tracks disc-wide; the titles are the area's own.
    title_.clear();
    // Comparing first keeps the unsigned subtraction from wrapping. With an offset of 10, disc
    // track 12 gives n = 2 and so titles_[1]. An edit master never gets a title here.
    if (!edit_master_ && s->track > track_offset_) {
      const std::uint64_t n = s->track - track_offset_;
      if (n <= titles_.size() && titles_[n - 1]) title_ = *titles_[n - 1];
    }
    if (tick_) tick_(ExtractTick{ExtractTick::Kind::TrackStarted, track_payload(0, 0)});
  } else if (const auto* f = std::get_if<ev::FramesDone>(&event)) {
    // Stores the track's whole length, not the part done, and overwrites it, so repeated events
    // don't add up.
    current_frames_ = f->total;
    if (tick_) tick_(ExtractTick{ExtractTick::Kind::Frames, track_payload(f->done, f->total)});
  } else if (const auto* k = std::get_if<ev::TrackSkipped>(&event)) {
    // Recorded even when there is no tick function, because the area's result needs the list.
    skipped_.push_back(static_cast<std::uint32_t>(k->track));
    if (tick_) {
      tick_(ExtractTick{ExtractTick::Kind::Skipped, Json{{"area", area_}, {"phase", phase_}, {"skippedTrack", k->track}}});
    }
  } else if (const auto* p = std::get_if<ev::PauseHasSound>(&event)) {
    pause_sound_.push_back(static_cast<std::uint32_t>(p->track));
  } else if (const auto* d = std::get_if<ev::FileFinished>(&event)) {
    finished_.push_back(d->track);
  }
}

// Fails only when the image can't be read, isn't an image or can't be opened as a byte source. A
// missing description is no refusal: `described` is then simply absent.
std::expected<ExtractImage, PlanRefusal> open_image(const fs::path& image) {
  using Kind = PlanRefusal::Kind;
  auto disc = ::sacd_core::read::import_iso(image);
  if (!disc) return std::unexpected(PlanRefusal{Kind::Unreadable, diag_render::render_error(disc.error())});
  if (disc->is_not_an_image()) return std::unexpected(PlanRefusal{Kind::NotAnImage, {}});
  auto source = ::sacd_core::fs::ByteSource::open(image);
  if (!source) return std::unexpected(PlanRefusal{Kind::Unopenable, source.error().text});
  auto desc = ::sacd_core::describe::DiscDescription::from_disc(*disc);
  if (desc) ::sacd_core::describe::complete_area_lists(*desc, *disc, *source);
  std::optional<::sacd_core::describe::DiscDescription> kept;
  if (desc) kept = std::move(*desc);
  // Must come before the return, which moves the disc and the description away. Without a
  // description a null pointer is passed, leaving only the Master TOC to draw on.
  ex::AlbumExtractInfo album = ex::album_extract_info(kept ? &*kept : nullptr, disc->master);
  return ExtractImage{std::move(*disc), std::move(*source), std::move(kept), std::move(album)};
}

// Gives an error when no plan can be made: unknown area word, no matching area or a bad track
// list. The preflight's objection is instead stored in plan.refusal, and the plan is still
// returned.
std::expected<ExtractPlan, PlanRefusal> plan_extraction(const ExtractImage& image, std::string_view area_word,
                                                        const std::optional<std::string>& tracks, const fs::path& out_dir,
                                                        const std::string& album_folder, const ex::PlanOptions& options) {
  using Kind = PlanRefusal::Kind;
  // Checked first so that a mistyped word is told apart from a valid one that matches no area on
  // this disc.
  if (area_word != "stereo" && area_word != "mch" && area_word != "all") {
    return std::unexpected(PlanRefusal{Kind::UnknownArea, std::string(area_word)});
  }
  ExtractPlan plan;
  plan.options = options;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> counts;
  for (std::size_t i = 0; i < image.disc.areas.size(); ++i) {
    const auto* toc = ex::area_toc_of(image.disc.areas[i]);
    if (toc == nullptr || !verify_report::area_word_picks(std::string(area_word), *toc)) continue;
    // The stored index i counts in disc.areas, not in plan.areas. If "mch" picks only the disc's
    // second area, plan.areas[0] has index 1.
    plan.areas.push_back(
        ex::PlannedArea{out_dir / album_folder / verify_report::area_subfolder(*toc, options.format), i, std::nullopt, out_dir});
    // Pushed in step with plan.areas, so the k-th selection parsed from these counts belongs to
    // the k-th planned area.
    counts.emplace_back(toc->track_offset, toc->track_count);
  }
  if (plan.areas.empty()) return std::unexpected(PlanRefusal{Kind::NoArea, std::string(area_word)});
  auto selections = ex::parse_track_selection_for_areas(tracks, counts);
  if (!selections) return std::unexpected(PlanRefusal{Kind::BadTracks, selections.error()});
  for (std::size_t k = 0; k < plan.areas.size(); ++k) plan.areas[k].selection = std::move((*selections)[k]);
  // Runs last because the preflight looks at areas that already have their selections.
  plan.refusal = ex::extract_preflight(plan.areas, image.disc, image.described(), image.album, options);
  return plan;
}

// Includes the finished files of an area that failed, since run_plan counts those too.
std::uint64_t ExtractOutcome::total() const {
  std::uint64_t n = 0;
  for (const AreaOutcome& a : areas) n += a.files;
  return n;
}

std::vector<std::string> ExtractOutcome::completed() const {
  std::vector<std::string> all;
  for (const AreaOutcome& a : areas) all.insert(all.end(), a.finished.begin(), a.finished.end());
  return all;
}

// Gives 3 when an area or a single track was lost to damage, otherwise 0. Failure and cancellation
// are told by their own flags.
int ExtractOutcome::status() const {
  const bool damaged = std::ranges::any_of(areas, [](const AreaOutcome& a) { return a.skipped || !a.skipped_tracks.empty(); });
  return damaged ? 3 : 0;
}

// Extracts the planned areas in order, calling `start` before and `end` after each one. Damaged
// audio gives up one area and goes on; another error or a cancel ends the loop. A refused plan
// returns an empty outcome, so `areas` may then have no last element.
ExtractOutcome run_plan(const ExtractImage& image, const ExtractPlan& plan, const ex::CancelFn& cancel,
                        const AreaStartFn& start, const AreaEndFn& end) {
  ExtractOutcome outcome;
  if (plan.refusal) return outcome;
  const bool per_track = ex::is_per_track(plan.options.format);
  for (std::size_t k = 0; k < plan.areas.size(); ++k) {
    const ex::PlannedArea& area = plan.areas[k];
    const auto* toc = ex::area_toc_of(image.disc.areas[area.index]);
    const ex::AreaExtractRequest r = ex::request_for(area, image.disc, image.described(), image.album, plan.options);
    // `start` may be empty; otherwise the function it returns receives this area's events, after
    // the recording below.
    const auto forward = start ? start(k, r) : std::function<void(const ex::ExtractEvent&)>{};
    const auto files = ex::planned_files(area, image.disc, image.described(), image.album, plan.options);
    AreaOutcome done_area;
    done_area.index = k;
    const auto done = ex::extract_area(image.disc, image.source, r, cancel, [&](const ex::ExtractEvent& e) {
      if (const auto* skipped = std::get_if<ex::event::TrackSkipped>(&e)) {
        done_area.skipped_tracks.push_back(static_cast<std::uint32_t>(skipped->track));
      } else if (const auto* finished = std::get_if<ex::event::FileFinished>(&e)) {
        // The files this area finished, named as the plan names them.
        const std::uint64_t disc_track = per_track ? toc->track_offset + finished->track : 1;
        const auto it = std::ranges::find(files, disc_track, [](const auto& f) { return f.first; });
        if (it != files.end()) done_area.finished.push_back(::orvisk::path_text(it->second));
      }
      if (forward) forward(e);
    });
    if (done) {
      done_area.files = *done;
    } else if (done.error().damaged_audio && !cancel()) {
      // Damaged audio costs this area; the other areas are still extracted.
      done_area.skipped = done.error().text;
    } else {
      done_area.error = done.error().text;
      done_area.folder_lost = done.error().folder_lost;
      done_area.before_writing = done.error().before_writing;
      // The extractor returned no count, so the files it announced as finished are counted.
      done_area.files = done_area.finished.size();
      // An error that comes with a cancel counts as cancelled, not failed.
      outcome.failed = !cancel();
    }
    // Asked after successful areas too, so a cancel arriving late in the last area still marks the
    // whole run as cancelled.
    outcome.cancelled = cancel();
    if (end) end(done_area);
    // Stored before the break below, so the area that stopped the run is the last element, which
    // run_extract relies on.
    outcome.areas.push_back(std::move(done_area));
    if (outcome.failed || outcome.cancelled) break;
  }
  return outcome;
}

// Checks the request's words, opens and plans, then runs the plan with callbacks that feed ticks
// and the summary. Refusals up to the preflight return before run_plan is called.
std::expected<ExtractSummary, ExtractFailure> run_extract(
    const ExtractRequest& request, const ex::CancelFn& cancel, const TickFn& tick,
    const std::function<std::chrono::steady_clock::time_point()>& clock) {
  const settings::Settings cfg = settings::load();
  // No compression word means level 0, while an unknown word gives an empty level and is refused.
  const auto level = request.compression ? ex::level_of_word(*request.compression) : std::optional<std::uint8_t>(0);
  if (!level) return job_refusal(t_args("main.invalid_compression_profile", {{"profile", *request.compression}}));
  const auto format = ex::format_of_word(request.format);
  if (!format) return job_refusal(t_args("main.unknown_format", {{"format", request.format}}));

  using Kind = PlanRefusal::Kind;
  const auto refused = [](const PlanRefusal& r) {
    switch (r.kind) {
      case Kind::NotAnImage: return job_refusal(t("main.not_sacd_image"));
      case Kind::UnknownArea: return job_refusal(t_args("main.unknown_area", {{"area", r.detail}}));
      case Kind::NoArea: return job_refusal(t_args("main.no_requested_area", {{"area", r.detail}}));
      // The remaining kinds already carry a finished message in `detail`.
      default: return job_refusal(r.detail);
    }
  };
  auto image = open_image(request.iso_path);
  if (!image) return refused(image.error());
  const std::string album_folder_name =
      ex::album_folder_name_masked(cfg.albumFolderMask, image->album, ex::fallback_name(request.iso_path));
  // Taken after the image is opened, so the elapsed time covers planning and extraction but not
  // opening.
  const auto start = clock();

  std::optional<std::string> tracks;
  // A track list of nothing but white space counts as no list.
  if (request.tracks && !::sacd_desktop::unicode::trim_white_space(*request.tracks).empty()) tracks = request.tracks;
  ex::PlanOptions options;
  options.format = *format;
  options.masks = ex::NameMasks{cfg.trackFileMask, cfg.editMasterFileMask};
  options.overwrite = request.overwrite;
  options.level = *level;
  options.keep_pause = request.with_pauses;
  auto plan = plan_extraction(*image, request.area, tracks, request.out_dir, album_folder_name, options);
  if (!plan) return refused(plan.error());
  if (plan->refusal) return job_refusal(*plan->refusal);

  ExtractSummary summary;
  // One sink at a time: the start callback replaces it for each area, and the end callback reads
  // it before the next start. The lambdas hold references to it, so it must outlive run_plan.
  std::optional<ProgressSink> sink;
  const auto wire_area = [&](std::size_t k) {
    const auto* toc = ex::area_toc_of(image->disc.areas[plan->areas[k].index]);
    return toc->kind == ::sacd_core::area_toc::AreaKind::Multichannel ? "mch" : "stereo";
  };
  const ExtractOutcome outcome = run_plan(
      *image, *plan, cancel,
      [&](std::size_t k, const ex::AreaExtractRequest& r) {
        const auto* toc = ex::area_toc_of(image->disc.areas[plan->areas[k].index]);
        if (tick) tick(ExtractTick{ExtractTick::Kind::Restart, Json::object()});
        // Building a new sink also resets its frame count and its skipped and pause lists, which
        // would otherwise run on from the previous area.
        sink.emplace(wire_area(k), phase_word(*format, ex::plain_dsd_area(*toc)), r.titles, toc->track_offset,
                     !ex::is_per_track(*format), tick);
        return [&sink](const ex::ExtractEvent& e) { (*sink)(e); };
      },
      [&](const AreaOutcome& done) {
        ExtractAreaResult result;
        result.area = wire_area(done.index);
        result.files = static_cast<std::uint32_t>(done.files);
        // A skipped area gives its reason in place of a folder, and its frames are left out, so
        // the summary's frame total covers extracted areas only.
        if (done.skipped) {
          result.skipped = *done.skipped;
        } else {
          result.folder = ::orvisk::path_text(plan->areas[done.index].folder);
          result.frames = sink->frames();
        }
        result.skipped_tracks = sink->skipped();
        result.pause_sound_tracks = sink->pause_sound();
        summary.total += result.files;
        summary.frames += result.frames;
        const auto* toc = ex::area_toc_of(image->disc.areas[plan->areas[done.index].index]);
        // One encoded area that wasn't skipped is enough to set this for the whole summary.
        if (!done.skipped && phase_word(*format, ex::plain_dsd_area(*toc)) == "encode") summary.verified = true;
        summary.areas.push_back(std::move(result));
      });
  if (outcome.failed || outcome.cancelled) {
    ExtractFailure failure;
    const auto& last = outcome.areas.back();
    // A refusal before the last area made its folder wrote nothing of it;
    // only files kept from earlier areas are then worth naming.
    failure.writing_began = !last.before_writing || !outcome.completed().empty();
    failure.folder_lost = last.folder_lost;
    // With the folder lost the list stays empty, as those paths can no longer be offered as kept.
    if (!failure.folder_lost) failure.completed = outcome.completed();
    // The cancelled text is used when the last area left no error of its own, such as a cancel
    // noticed after it had finished.
    failure.message = last.error ? *last.error : t("extract.extraction_cancelled");
    return std::unexpected(std::move(failure));
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(clock() - start).count();
  // The clock comes from the caller, so a negative difference is held at zero; 1,500,000,000 ns
  // becomes 1.5.
  summary.elapsed_secs = static_cast<double>(std::max<std::int64_t>(0, elapsed)) / 1e9;
  return summary;
}

// Folders that couldn't be read are recorded as obstacles, not files. Each is added to the file
// list as an entry with one problem, so that it shows among the results; other kinds of obstacle
// are passed over here.
Json verify_extracted_reply(const fs::path& image, const std::vector<fs::path>& folders) {
  verify_report::VerifySummary summary = verify_report::verify_extracted_report(image, folders);
  for (const auto& obstacle : summary.obstacles) {
    const auto* folder = std::get_if<verify_report::FolderUnreadable>(&obstacle);
    if (folder == nullptr) continue;
    verify_report::FileCheck entry;
    const fs::path p(folder->folder);
    entry.name = ::orvisk::path_text(p.filename());
    entry.path = ::orvisk::path_text(p);
    entry.problems.push_back(t_args("verify.folder_unreadable", {{"err", folder->error.message()}}));
    // Reuses the problem text pushed just above, so the push has to come first.
    entry.report = sacd::trevane::describe_render::lay_out({sacd::trevane::describe_render::Text{"  * " + entry.problems[0]}});
    summary.files.push_back(std::move(entry));
    // The report was already counted when these entries were added, so both counters are raised by
    // hand to match the list.
    ++summary.with_problems;
    ++summary.unreadable;
  }
  return summary.to_json();
}

}  // namespace orvisk::extract_job
