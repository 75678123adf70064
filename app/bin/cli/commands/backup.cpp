// `backup <image.iso> <backup-dir>`: a sector backup of the disc's metadata,
// of the same form the edit command makes before it writes.
#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "commands.hpp"
#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/writer/backup_delete.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/describe/reader.hpp"
#include "sacd_core/io/file.hpp"
#include "sacd_core/io/write.hpp"
#include "sacd_core/safety/backup.hpp"

namespace orvisk_cli::commands::backup {

namespace {

using orvisk::i18n::t;
using sacd_core::backup::SectorRange;
using sacd_core::error::SacdError;

// Each Master TOC copy with its eight Master Text sectors and its
// Manufacturer sector.
constexpr std::array<SectorRange, 3> MASTER_RANGES = {{{510, 10}, {520, 10}, {530, 10}}};
// Sectors from an Area TOC to its Track_Text block in the standard layout,
// used when the walk does not find the block.
constexpr std::uint32_t STANDARD_TEXT_OFFSET = 37;
constexpr std::uint32_t TRACK_TEXT_SECTORS = 32;

[[noreturn]] void fail(const SacdError& e) {
  err_line("backup: " + orvisk::diag_render::render_error(e));
  exit_with(1);
}

struct AreaTocs {
  std::vector<std::uint32_t> starts;  // TOC-1 then TOC-2 of each area, those not 0
  std::uint32_t fingerprint_lsn = 0;  // first track-area sector of the first area
};

AreaTocs area_tocs(const std::filesystem::path& image) {
  auto file = sacd_core::file::ReadFile::open(image);
  if (!file) fail(file.error());
  auto parsed = sacd_core::reader::parse(*file, file->size());
  if (!parsed) fail(parsed.error());
  AreaTocs out;
  bool first = true;
  for (const auto* area : {&parsed->disc.stereo, &parsed->disc.mch}) {
    if (!area->has_value()) continue;
    if (first) out.fingerprint_lsn = (*area)->track_start_lsn;
    first = false;
    for (const auto lsn : {(*area)->toc_lsn, (*area)->toc_mirror_lsn})
      if (lsn != 0) out.starts.push_back(lsn);
  }
  return out;
}

// Each range cut to the sectors the image holds; ranges left empty go.
std::vector<SectorRange> clip_ranges(std::vector<SectorRange> ranges, std::uint64_t image_sectors) {
  std::vector<SectorRange> out;
  for (auto r : ranges) {
    const std::uint64_t room = r.start_lsn < image_sectors ? image_sectors - r.start_lsn : 0;
    r.count = static_cast<std::uint32_t>(std::min<std::uint64_t>(r.count, room));
    if (r.count > 0) out.push_back(r);
  }
  return out;
}

}  // namespace

void run(const Args& args) {
  std::vector<std::string> paths;
  for (const auto& a : args) {
    if (!a.empty() && a[0] == '-') {
      err_line("backup: " + t("cli.backup_unknown_flag") + ": " + a);
      exit_with(2);
    }
    paths.push_back(a);
  }
  if (paths.size() != 2) {
    err_line(t("cli.backup_usage"));
    exit_with(2);
  }
  const std::filesystem::path image = paths[0];

  const AreaTocs tocs = area_tocs(image);
  std::vector<SectorRange> ranges(MASTER_RANGES.begin(), MASTER_RANGES.end());
  if (!tocs.starts.empty()) {
    auto file = sacd_core::file::ReadFile::open(image);
    if (!file) fail(file.error());
    for (const auto lsn : tocs.starts) {
      const auto offset = orvisk::sacd::writer::detect_sacdttxt_offset(*file, lsn).value_or(STANDARD_TEXT_OFFSET);
      ranges.push_back({lsn, offset + TRACK_TEXT_SECTORS});
    }
  }

  // The file may have changed length since it was parsed; nothing past its
  // end is saved.
  const auto info = sacd_core::file::path_info(image);
  if (!info) fail(info.error());
  ranges = clip_ranges(std::move(ranges), info->size / sacd_core::geometry::SECTOR_SIZE);

  // The new folder goes inside <backup-dir>: a file, a pipe or a device
  // there is refused by its name before anything is made.
  if (const auto there = sacd_core::io::occupant(paths[1]);
      there == sacd_core::io::Occupant::RegularFile || there == sacd_core::io::Occupant::Other) {
    err_line("backup: " + orvisk::i18n::t_args("scan.not_a_folder", {{"dir", paths[1]}}));
    exit_with(1);
  }
  auto folder = sacd_core::backup::create_backup(image, ranges, paths[1], tocs.fingerprint_lsn);
  if (!folder) fail(folder.error());
  out_line(orvisk::i18n::t_args("cli.backup_done", {{"path", sacd_core::backup::display_text(*folder)}}));
}

}  // namespace orvisk_cli::commands::backup
