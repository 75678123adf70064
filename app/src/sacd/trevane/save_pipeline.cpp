// The save's steps up to the write: the lock, the marker check, import,
// baseline, the web links already on the disc, the plan, the layouts and the
// choice of path.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unistd.h>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/grow.hpp"
#include "orvisk/sacd/trevane/writeback.hpp"
#include "sacd_core/describe/describe.hpp"
#include "sacd_core/edit/apply.hpp"
#include "sacd_core/edit/collateral.hpp"
#include "sacd_core/io/source.hpp"
#include "sacd_core/layout/compile.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/safety/marker.hpp"
#include "writeback_support.hpp"

namespace orvisk::sacd::trevane::writeback {
namespace {

namespace describe = sacd_core::describe;

std::unexpected<SaveError> refuse(std::string sentence) { return std::unexpected(SaveError(Refused{std::move(sentence)})); }

// The baseline: the first catalogue run no check of which failed to read the
// image, out of at most four.
std::expected<Baseline, std::string> take_baseline(const sacd_core::read::Disc& disc, const fs::path& image) {
  std::vector<sacd_core::writegate::IoDecline> declines;
  for (std::uint32_t attempt = 1; attempt <= detail::ATTEMPTS; ++attempt) {
    if (attempt > 1) detail::pause_before(attempt);
    auto outcomes = detail::run_catalogue(disc, image);
    auto unusable = sacd_core::writegate::baseline_is_usable(outcomes);
    if (!unusable) return Baseline{std::move(outcomes)};
    declines = std::move(*unusable);
  }
  std::vector<std::string> ids;
  for (const auto& d : declines) ids.push_back(d.id);
  return std::unexpected(i18n::t_args("writeback.baseline_unreadable",
                                      {{"count", std::to_string(ids.size())}, {"ids", fmt::format("{}", fmt::join(ids, ", "))}}));
}

const sacd_core::area_toc::AreaToc* toc_1_record(const sacd_core::read::DiscArea& area) {
  for (const auto& r : area.toc_1)
    if (const auto* t = r.get_if<sacd_core::area_toc::AreaToc>()) return t;
  return nullptr;
}

// Whether every web-link list the plan replaces could be read from the image.
bool web_links_readable(const sacd_core::read::Disc& disc, const sacd_core::edit::EditPlan& plan,
                        const fs::path& image) {
  std::vector<std::uint8_t> wanted;
  for (const auto& e : plan.edits) {
    const auto* links = std::get_if<sacd_core::edit::edits::SetAreaWebLinks>(&e);
    if (!links || links->area >= disc.areas.size()) continue;
    const auto* toc = toc_1_record(disc.areas[links->area]);
    if (!toc) continue;
    const auto& p = toc->list_pointers;
    if (p.track_weblink_list_ptr != 0 && p.track_weblink_list_ptr > p.track_text_ptr) wanted.push_back(links->area);
  }
  if (wanted.empty()) return true;

  auto source = sacd_core::fs::ByteSource::open(image);
  if (!source) return false;
  auto desc = describe::DiscDescription::from_disc(disc);
  if (!desc) return false;
  for (auto& area : desc->areas) {
    if (!area.track_weblinks_unread || area.index >= disc.areas.size()) continue;
    const auto at = describe::area_toc_1_byte_offset(disc.areas[area.index]);
    const auto* toc = toc_1_record(disc.areas[area.index]);
    if (!at || !toc) continue;
    auto bytes = source->read_at(*at + 2048ULL * toc->list_pointers.track_weblink_list_ptr, 8192);
    if (!bytes) continue;
    area.track_weblinks = describe::parse_track_weblink_list(*bytes, toc->track_count);
    area.track_weblinks_unread = area.track_weblinks.empty();
  }
  for (const auto index : wanted) {
    const auto it = std::find_if(desc->areas.begin(), desc->areas.end(),
                                 [&](const describe::DescArea& a) { return a.index == index; });
    if (it == desc->areas.end() || it->track_weblinks_unread) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> marker_refusal(const fs::path& image) {
  const auto guard = marker::guard_for(image);
  if (const auto* failed = std::get_if<marker::ListingFailed>(&guard))
    return i18n::t_args("writeback.marker_dir_unreadable", {{"why", failed->text}});
  const auto* hit = std::get_if<marker::Hit>(&guard);
  if (!hit) return std::nullopt;
  const std::string file = sacd_core::backup::display_text(hit->file);
  if (!hit->marker) return i18n::t_args("writeback.marker_unreadable", {{"marker", file}});
  std::error_code ec;
  const bool present = fs::exists(fs::path(hit->marker->backup_folder), ec) && !ec;
  return i18n::t_args(present ? "writeback.marker_present" : "writeback.marker_present_backup_missing",
                      {{"backup", hit->marker->backup_folder}, {"marker", file}});
}

std::optional<std::string> write_refusal(const fs::path& image) {
  const std::string image_text = sacd_core::backup::display_text(image);
  auto file = open_for_in_place_write(image);
  if (!file)
    return i18n::t_args("writeback.image_not_writable", {{"image", image_text}, {"why", detail::platform_text(file.error())}});
  (void)file->close();
  const fs::path marker_file = marker::marker_path(image);
  // Something the marker check did not take for a marker (a link that leads
  // nowhere, say) holds the marker's name: arming it would fail.
  if (io::occupant(marker_file) != io::Occupant::Nothing)
    return i18n::t_args("writeback.marker_name_taken",
                        {{"image", image_text}, {"marker", sacd_core::backup::display_text(marker_file)}});
  fs::path folder = marker_file.parent_path();
  if (folder.empty()) folder = ".";
  const long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (name_max > 0 && marker_file.filename().native().size() > static_cast<std::size_t>(name_max))
    return i18n::t_args("writeback.marker_name_too_long",
                        {{"image", image_text}, {"marker", sacd_core::backup::display_text(marker_file.filename())}});
  return std::nullopt;
}

std::expected<model::SaveReport, SaveError> save_edits_with_progress_typed(const fs::path& image_path,
                                                                         const sacd_core::edit::EditPlan& plan,
                                                                         const fs::path& backup_parent,
                                                                         const sacd_core::save::ProgressFn& progress) {
  // Two saves of one image would mix their edits; and a running save must
  // never be taken for an unfinished one by the marker check.
  auto lock = io::lock_image(image_path);
  if (!lock) {
    if (lock.error() == std::errc::operation_would_block)
      return refuse(render_error(SacdError::localized(
          sacd_core::diag::Diag::ImageBusy{sacd_core::backup::display_text(image_path)})));
    if (lock.error() != std::errc::no_such_file_or_directory)
      return refuse(render_error(SacdError::from_error_code(lock.error())));
  }

  if (auto refusal = marker_refusal(image_path)) return refuse(*refusal);

  auto disc = sacd_core::read::import_iso(image_path);
  if (!disc) return refuse(render_error(disc.error()));
  if (disc->is_not_an_image()) return refuse(i18n::t("writeback.not_sacd_image"));
  // Before anything is made for the save: a backup taken for a write that
  // cannot happen is a folder left behind for nothing.
  if (auto refusal = write_refusal(image_path)) return refuse(std::move(*refusal));

  auto baseline = take_baseline(*disc, image_path);
  if (!baseline) return refuse(baseline.error());

  if (!web_links_readable(*disc, plan, image_path)) return refuse(i18n::t("writeback.weblinks_unread"));

  // The copies the disc keeps are put in their primaries' places before the
  // plan, so that no edit carries a copy the others outvote.
  const auto judgement = sacd_core::conformance::copies::judge_copies(*disc, image_path);
  auto edited = sacd_core::conformance::copies::apply_judged_plan(*disc, judgement, plan);
  if (!edited) {
    if (const auto* o = std::get_if<sacd_core::conformance::copies::Outvoted>(&edited.error()))
      return refuse(render_outvoted(o->set));
    return std::unexpected(SaveError(EditRefused{diag_render::name_the_overflowing_field(
        std::get<sacd_core::edit_types::EditError>(edited.error()), plan.edits)}));
  }

  const auto side_effects = sacd_core::conformance::copies::collateral_keeping_copies(*disc, *edited, judgement);

  const auto source_layout = sacd_core::layout::compile_layout(*disc);
  const auto edited_layout = sacd_core::layout::compile_layout(*edited);

  // The rebuild validates the layout it is given; the in-place write is
  // checked here.
  std::expected<model::SaveReport, SaveError> report;
  if (layout_structurally_unchanged(source_layout.regions, edited_layout.regions)) {
    if (auto refusal = detail::layout_refusal(edited_layout.regions)) return refuse(std::move(*refusal));
    report = apply_in_place(image_path, source_layout.regions, edited_layout.regions, *baseline,
                            audio_fingerprint_lsn(disc->areas), backup_parent);
  } else if (auto rebuilt = grow::finish_grow_with_progress(edited_layout, image_path, backup_parent, *baseline, progress,
                                                            audio_fingerprint_lsn(disc->areas))) {
    report = std::move(*rebuilt);
  } else {
    return refuse(std::move(rebuilt.error()));
  }
  if (!report) return report;
  report->collateral.clear();
  for (const auto& c : side_effects) report->collateral.push_back(render_collateral(c, true));
  return report;
}

std::expected<model::SaveReport, SaveError> save_edits_typed(const fs::path& image_path,
                                                             const sacd_core::edit::EditPlan& plan,
                                                             const fs::path& backup_parent) {
  return save_edits_with_progress_typed(image_path, plan, backup_parent, [](sacd_core::save::SaveProgress) {});
}

}  // namespace orvisk::sacd::trevane::writeback
