#include "orvisk/sacd/writer/backup_restore.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/conformance/registry.hpp"
#include "sacd_core/describe/reader.hpp"
#include "sacd_core/gate/writegate.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/io/file.hpp"
#include "sacd_core/io/write.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/safety/marker.hpp"
#include "sacd_core/safety/restore.hpp"

namespace orvisk::sacd::writer {

namespace fs = std::filesystem;
namespace backup = sacd_core::backup;
using backup::SectorRange;
using diag_render::render_error;
using i18n::t;
using i18n::t_args;

namespace {

// Each Master TOC copy with its eight Master Text sectors and its
// Manufacturer sector.
constexpr std::array<SectorRange, 3> MASTER_RANGES = {{{510, 10}, {520, 10}, {530, 10}}};

}  // namespace

std::vector<SectorRange> clip_ranges(std::vector<SectorRange> ranges, std::uint64_t image_sectors) {
  std::vector<SectorRange> out;
  for (auto r : ranges) {
    const std::uint64_t room = r.start_lsn < image_sectors ? image_sectors - r.start_lsn : 0;
    r.count = static_cast<std::uint32_t>(std::min<std::uint64_t>(r.count, room));
    if (r.count > 0) out.push_back(r);
  }
  return out;
}

std::expected<BackupRanges, sacd_core::error::SacdError> backup_ranges(const fs::path& image) {
  auto parsed = sacd_core::reader::read_iso(image);
  if (!parsed) return std::unexpected(parsed.error());
  BackupRanges out;
  out.ranges.assign(MASTER_RANGES.begin(), MASTER_RANGES.end());
  std::vector<std::uint32_t> starts;
  bool first = true;
  for (const auto* area : {&parsed->disc.stereo, &parsed->disc.mch}) {
    if (!area->has_value()) continue;
    if (first) out.fingerprint_lsn = (*area)->track_start_lsn;
    first = false;
    for (const auto lsn : {(*area)->toc_lsn, (*area)->toc_mirror_lsn})
      if (lsn != 0) starts.push_back(lsn);
  }
  if (!starts.empty()) {
    auto file = sacd_core::file::ReadFile::open(image);
    if (!file) return std::unexpected(file.error());
    for (const auto lsn : starts) {
      const auto offset = detect_sacdttxt_offset(*file, lsn).value_or(STANDARD_TEXT_OFFSET);
      out.ranges.push_back({lsn, offset + TRACK_TEXT_SECTORS});
    }
  }
  // The file may have changed length since it was read; nothing past its
  // end is saved.
  const auto info = sacd_core::file::path_info(image);
  if (!info) return std::unexpected(info.error());
  out.ranges = clip_ranges(std::move(out.ranges), info->size / sacd_core::geometry::SECTOR_SIZE);
  return out;
}

std::expected<fs::path, std::string> backup_now(const fs::path& image, const fs::path& parent) {
  auto plan = backup_ranges(image);
  if (!plan) return std::unexpected(render_error(plan.error()));
  // The new folder goes inside `parent`: a file, a pipe or a device there is
  // refused by its name before anything is made.
  if (const auto there = sacd_core::io::occupant(parent);
      there == sacd_core::io::Occupant::RegularFile || there == sacd_core::io::Occupant::Other)
    return std::unexpected(t_args("scan.not_a_folder", {{"dir", backup::display_text(parent)}}));
  auto folder = backup::create_backup(image, plan->ranges, parent, plan->fingerprint_lsn);
  if (!folder) return std::unexpected(render_error(folder.error()));
  return *folder;
}

std::vector<RestoreWarning> restore_warnings(const fs::path& folder, const std::optional<fs::path>& target) {
  std::vector<RestoreWarning> out;
  const auto manifest = backup::parse_manifest(folder / "manifest.json");
  const std::optional<fs::path> image = target ? target : manifest ? std::optional(fs::path(manifest->iso_path)) : std::nullopt;
  // The path the person is shown may lead elsewhere through a link: the
  // file the restore writes is named then.
  if (image) {
    std::error_code ec;
    const fs::path written = backup::file_written(*image);
    const fs::path named = fs::absolute(*image, ec).lexically_normal();
    if (!ec && written != named)
      out.push_back({t_args("cli.restore_writes_file",
                            {{"file", backup::display_text(written)}, {"path", backup::display_text(*image)}}),
                     RestoreWarning::Kind::Writes});
  }
  for (auto& text : restore_preflight(folder, target)) out.push_back({std::move(text), RestoreWarning::Kind::Coverage});
  if (!manifest) return out;
  // A file that is not there has no identity to doubt: the restore names it
  // missing, and only a place the person picks is written.
  std::error_code ec;
  const auto doubt = fs::exists(*image, ec) ? backup::identity_doubt(folder, *manifest, *image) : backup::IdentityDoubt::None;
  if (doubt != backup::IdentityDoubt::None && !backup::this_backups_marker_is_on(*image, folder))
    out.push_back({t(doubt == backup::IdentityDoubt::Unjudged                ? "cli.restore_identity_unjudged"
                     : manifest->kind == backup::BackupKind::FullFile ? "cli.restore_identity_unverified_full"
                                                                      : "cli.restore_identity_unverified"),
                   RestoreWarning::Kind::Identity});
  if (!manifest->payload_hash) out.push_back({t("cli.restore_payload_unverified"), RestoreWarning::Kind::Payload});
  return out;
}

fs::path restored_image(const fs::path& folder, const std::optional<fs::path>& target, const std::string& reported) {
  if (target) return *target;
  if (auto recorded = backup::backup_target(folder)) return fs::path(*recorded);
  return fs::path(reported);
}

std::string restore_failure(const sacd_core::error::SacdError& e) {
  if (!e.get_if<sacd_core::error::SacdError::Io>()) return render_error(e);
  return t_args("restore.failed_untouched", {{"cause", render_error(e)}});
}

std::string iso_missing_sentence(const fs::path& folder, const std::string& path) {
  const auto kind = backup::backup_kind(folder);
  const bool full = kind && *kind == "full_file";
  return i18n::t_args(full ? "diag.iso_missing_full_file" : "diag.iso_missing", {{"path", path}});
}

namespace {

// The comparison with the outcomes stored before the edit, as the warning it
// calls for; nothing when the disc answers as before or there is nothing to
// compare with.
std::optional<std::string> baseline_warning(const fs::path& folder, const fs::path& image) {
  const auto manifest = backup::parse_manifest(folder / "manifest.json");
  auto disc = sacd_core::read::import_iso(image);
  // A file that no longer reads as an SACD image cannot answer the
  // catalogue either: running it would list every check as changed, or
  // nothing at all without a baseline.
  if (disc && disc->is_not_an_image()) disc = std::unexpected(sacd_core::error::SacdError(sacd_core::error::SacdError::NotSacd{}));
  if (!disc) return t_args("restore.baseline_could_not_validate", {{"why", render_error(disc.error())}});
  if (!manifest || !manifest->baseline) return std::nullopt;
  const auto now = sacd_core::conformance::registry::validate_targets(*disc, image, {});
  const auto verdict = sacd_core::writegate::compare_to_baseline(*manifest->baseline, now);
  if (std::holds_alternative<sacd_core::writegate::ChangedCheckSet>(verdict)) return t("restore.baseline_registry_changed");
  const auto& differing = std::get<std::vector<sacd_core::writegate::Differing>>(verdict);
  if (differing.empty()) return std::nullopt;
  std::string ids;
  for (const auto& d : differing) ids += (ids.empty() ? "" : ", ") + d.id;
  return t_args("restore.baseline_mismatch", {{"count", std::to_string(differing.size())}, {"ids", ids}});
}

// The marker file beside the image that still names this backup.
std::optional<fs::path> marker_left(const fs::path& image, const fs::path& folder) {
  const auto guard = sacd_core::marker::guard_for(image);
  const auto* hit = std::get_if<sacd_core::marker::Hit>(&guard);
  if (hit == nullptr || !hit->marker || !backup::same_path(fs::path(hit->marker->backup_folder), folder))
    return std::nullopt;
  return hit->file;
}

}  // namespace

std::vector<std::string> after_restore_warnings(const fs::path& folder, const fs::path& image) {
  std::vector<std::string> out;
  if (auto baseline = baseline_warning(folder, image)) out.push_back(std::move(*baseline));
  if (const auto marker = marker_left(image, folder))
    out.push_back(t_args("restore.marker_not_cleared", {{"marker", backup::display_text(*marker)}}));
  return out;
}

}  // namespace orvisk::sacd::writer
