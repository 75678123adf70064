#include "orvisk/extract_job.hpp"

#include <algorithm>

#include "orvisk/diag_render.hpp"
#include "orvisk/extract_preview.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/extract/plan.hpp"
#include "orvisk/sacd/trevane/names.hpp"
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
    list.push_back(Json{{"area", a.area},
                        {"files", a.files},
                        {"folder", a.folder},
                        {"frames", a.frames},
                        {"skippedTracks", a.skipped_tracks},
                        {"pauseSoundTracks", a.pause_sound_tracks}});
  }
  return Json{{"areas", std::move(list)}, {"total", total}, {"elapsedSecs", elapsed_secs}, {"frames", frames},
              {"verified", verified}};
}

std::string ExtractFailure::sentence() const {
  if (!writing_began) return message;
  // The extractor's sentences end without a full stop; the note is a sentence of its own.
  const std::string head = message.ends_with('.') ? message + " " : message + ". ";
  if (completed.empty()) return head + t("extract.kept_none");
  std::string list;
  for (const std::string& path : completed) list += (list.empty() ? "" : ", ") + path;
  return head + t_args("extract.kept_files", {{"n", std::to_string(completed.size())}, {"list", list}});
}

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
    done_frames_ += current_frames_;
    current_frames_ = 0;
    // The event numbers tracks disc-wide; the titles are the area's own.
    title_.clear();
    if (!edit_master_ && s->track > track_offset_) {
      const std::uint64_t n = s->track - track_offset_;
      if (n <= titles_.size() && titles_[n - 1]) title_ = *titles_[n - 1];
    }
    if (tick_) tick_(ExtractTick{ExtractTick::Kind::TrackStarted, track_payload(0, 0)});
  } else if (const auto* f = std::get_if<ev::FramesDone>(&event)) {
    current_frames_ = f->total;
    if (tick_) tick_(ExtractTick{ExtractTick::Kind::Frames, track_payload(f->done, f->total)});
  } else if (const auto* k = std::get_if<ev::TrackSkipped>(&event)) {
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

std::expected<ExtractSummary, ExtractFailure> run_extract(
    const ExtractRequest& request, const ex::CancelFn& cancel, const TickFn& tick,
    const std::function<std::chrono::steady_clock::time_point()>& clock) {
  const settings::Settings cfg = settings::load();
  const auto level = request.compression ? ex::level_of_word(*request.compression) : std::optional<std::uint8_t>(0);
  if (!level) return job_refusal(t_args("main.invalid_compression_profile", {{"profile", *request.compression}}));
  const auto format = ex::format_of_word(request.format);
  if (!format) return job_refusal(t_args("main.unknown_format", {{"format", request.format}}));

  auto disc = ::sacd_core::read::import_iso(request.iso_path);
  if (!disc) return job_refusal(diag_render::render_error(disc.error()));
  if (disc->is_not_an_image()) return job_refusal(t("main.not_sacd_image"));
  auto source = ::sacd_core::fs::ByteSource::open(request.iso_path);
  if (!source) return job_refusal(source.error().text);

  auto desc = ::sacd_core::describe::DiscDescription::from_disc(*disc);
  if (desc) ::sacd_core::describe::complete_area_lists(*desc, *disc, *source);
  const ::sacd_core::describe::DiscDescription* described = desc ? &*desc : nullptr;
  const ex::AlbumExtractInfo album = ex::album_extract_info(described, disc->master);

  if (request.area != "stereo" && request.area != "mch" && request.area != "all") {
    return job_refusal(t_args("main.unknown_area", {{"area", request.area}}));
  }
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < disc->areas.size(); ++i) {
    const auto* toc = ex::area_toc_of(disc->areas[i]);
    if (toc != nullptr && verify_report::area_word_picks(request.area, *toc)) chosen.push_back(i);
  }
  if (chosen.empty()) return job_refusal(t_args("main.no_requested_area", {{"area", request.area}}));

  const std::string album_folder_name =
      ex::album_folder_name_masked(cfg.albumFolderMask, album, ex::fallback_name(request.iso_path));
  const fs::path album_folder = fs::path(request.out_dir) / album_folder_name;
  const auto start = clock();

  std::vector<std::pair<std::uint32_t, std::uint32_t>> counts;
  for (std::size_t i : chosen) {
    const auto* toc = ex::area_toc_of(disc->areas[i]);
    counts.emplace_back(toc->track_offset, toc->track_count);
  }
  std::optional<std::string> tracks;
  if (request.tracks && !::sacd_desktop::unicode::trim_white_space(*request.tracks).empty()) tracks = request.tracks;
  auto selections = ex::parse_track_selection_for_areas(tracks, counts);
  if (!selections) return job_refusal(selections.error());

  std::vector<ex::PlannedArea> planned;
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    const auto* toc = ex::area_toc_of(disc->areas[chosen[k]]);
    planned.push_back(ex::PlannedArea{album_folder / verify_report::area_subfolder(*toc, *format), chosen[k],
                                      std::move((*selections)[k]), fs::path(request.out_dir)});
  }
  ex::PlanOptions options;
  options.format = *format;
  options.masks = ex::NameMasks{cfg.trackFileMask, cfg.editMasterFileMask};
  options.overwrite = request.overwrite;
  options.level = *level;
  options.keep_pause = request.with_pauses;
  if (auto refusal = ex::extract_preflight(planned, *disc, described, album, options)) return job_refusal(*refusal);

  ExtractSummary summary;
  ExtractFailure failure;
  failure.writing_began = true;
  for (const ex::PlannedArea& area : planned) {
    const auto* toc = ex::area_toc_of(disc->areas[area.index]);
    const ex::AreaExtractRequest r = ex::request_for(area, *disc, described, album, options);
    const std::string wire_area = toc->kind == ::sacd_core::area_toc::AreaKind::Multichannel ? "mch" : "stereo";
    const std::string phase = phase_word(*format, ex::plain_dsd_area(*toc));
    if (tick) tick(ExtractTick{ExtractTick::Kind::Restart, Json::object()});
    ProgressSink sink(wire_area, phase, r.titles, toc->track_offset, !ex::is_per_track(*format), tick);
    const auto done = ex::extract_area(*disc, *source, r, cancel, [&sink](const ex::ExtractEvent& e) { sink(e); });
    // The files this area finished, named as the plan names them.
    const auto files = ex::planned_files(area, *disc, described, album, options);
    for (std::uint64_t n : sink.finished()) {
      const std::uint64_t disc_track = ex::is_per_track(*format) ? toc->track_offset + n : 1;
      const auto it = std::ranges::find(files, disc_track, [](const auto& f) { return f.first; });
      if (it != files.end()) failure.completed.push_back(::orvisk::sacd::trevane::names::path_text(it->second));
    }
    if (!done) {
      failure.message = done.error().text;
      return std::unexpected(std::move(failure));
    }
    ExtractAreaResult result;
    result.area = wire_area;
    result.files = static_cast<std::uint32_t>(*done);
    result.folder = ::orvisk::sacd::trevane::names::path_text(area.folder);
    result.frames = sink.frames();
    result.skipped_tracks = sink.skipped();
    result.pause_sound_tracks = sink.pause_sound();
    summary.total += result.files;
    summary.frames += result.frames;
    if (phase == "encode") summary.verified = true;
    summary.areas.push_back(std::move(result));
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(clock() - start).count();
  summary.elapsed_secs = static_cast<double>(std::max<std::int64_t>(0, elapsed)) / 1e9;
  return summary;
}

Json verify_extracted_reply(const fs::path& image, const std::vector<fs::path>& folders) {
  verify_report::VerifySummary summary = verify_report::verify_extracted_report(image, folders);
  for (const auto& obstacle : summary.obstacles) {
    const auto* folder = std::get_if<verify_report::FolderUnreadable>(&obstacle);
    if (folder == nullptr) continue;
    verify_report::FileCheck entry;
    const fs::path p(folder->folder);
    entry.name = ::orvisk::sacd::trevane::names::path_text(p.filename());
    entry.path = ::orvisk::sacd::trevane::names::path_text(p);
    entry.problems.push_back(t_args("verify.folder_unreadable", {{"err", folder->error.message()}}));
    entry.report = sacd::trevane::describe_render::lay_out({sacd::trevane::describe_render::Text{"  * " + entry.problems[0]}});
    summary.files.push_back(std::move(entry));
    ++summary.with_problems;
    ++summary.unreadable;
  }
  return summary.to_json();
}

}  // namespace orvisk::extract_job
