/*
 * Tells, before a sector backup is restored, when the backup saved fewer Track_Text sectors than
 * the Area TOC gives the text. restore_preflight takes the manifest's ranges and reads those
 * sectors from the image on disk, not from the backup's payload. detect_sacdttxt_offset finds
 * where the text begins by signature, and legacy_span_warning works out from the TOC's pointers
 * how far it runs. Nothing is written here: the sentences go back to the caller, and
 * restore_warnings shows them as coverage warnings.
 */
#include <algorithm>
#include <cstring>
#include <string_view>

#include "orvisk/i18n.hpp"
#include "orvisk/sacd/writer/backup_delete.hpp"
#include "sacd_core/base/endian.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/safety/backup.hpp"

namespace orvisk::sacd::writer {

namespace fs = std::filesystem;
using sacd_core::detail::be16;

namespace {

// Counts steps, not sectors: a single SACD_ACC step moves the walk on by 32.
constexpr std::uint32_t MAX_WALK = 48;
// Area TOC fields: Area_TOC_Length and the list pointers (sectors from the Area TOC).
constexpr std::size_t AREA_TOC_LENGTH_AT = 10;
constexpr std::size_t TRACK_TEXT_PTR_AT = 128;
// Index_List, Track_WebLink_List, Track_List_3 and Set_Of_PlayLists; the
// Access_List pointer (132) never bounds the block.
constexpr std::size_t BOUNDING_PTRS_AT[] = {130, 134, 136, 138};
// An old backup saved the Area TOC up to this many Track_Text sectors.
constexpr std::uint32_t LEGACY_TEXT_SECTORS = 3;

bool signature_is(std::span<const std::uint8_t> sector, std::string_view sig) {
  return sector.size() >= sig.size() && std::memcmp(sector.data(), sig.data(), sig.size()) == 0;
}

bool is_area_toc(std::span<const std::uint8_t> sector) {
  return signature_is(sector, "TWOCHTOC") || signature_is(sector, "MULCHTOC");
}

// An Area TOC held back until its separately saved text range turns up; offset is the distance
// from lsn to the first SACDTTxt sector.
struct RememberedToc {
  std::uint32_t lsn = 0;
  std::uint32_t offset = 0;
  std::vector<std::uint8_t> bytes;
};

}  // namespace

// Hops from block to block by signature and returns the distance from toc_lsn to the first
// SACDTTxt sector. With a TOC at 544 followed by TRL1, TRL2, IGL and ACC, it reads 545, 546, 547,
// 549 and 581, so the offset is 37. A failed read, any other signature or 48 steps without a hit
// give nullopt, for which backup_ranges puts in its standard offset.
std::optional<std::uint32_t> detect_sacdttxt_offset(sacd_core::file::ReadFile& image, std::uint32_t toc_lsn) {
  std::uint64_t lsn = std::uint64_t{toc_lsn} + 1;
  for (std::uint32_t step = 0; step < MAX_WALK; ++step) {
    const auto sector = sacd_core::read::read_sector(image, lsn);
    if (!sector) return std::nullopt;
    if (signature_is(*sector, "SACDTTxt")) return static_cast<std::uint32_t>(lsn - toc_lsn);
    if (signature_is(*sector, "SACDTRL1") || signature_is(*sector, "SACDTRL2"))
      lsn += 1;
    else if (signature_is(*sector, "SACD_IGL"))
      lsn += 2;
    else if (signature_is(*sector, "SACD_ACC"))
      lsn += 32;
    else
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> legacy_span_warning(std::span<const std::uint8_t> area_toc, std::uint32_t toc_lsn,
                                               std::uint32_t backup_offset) {
  if (area_toc.size() < sacd_core::geometry::SECTOR_SIZE) return std::nullopt;
  const std::uint32_t start = be16(area_toc, TRACK_TEXT_PTR_AT);
  std::uint32_t end = be16(area_toc, AREA_TOC_LENGTH_AT);
  // The text ends at the nearest listed pointer beyond its start, or at the TOC length if that is
  // nearer. Start 5, length 40 and pointers 0, 12, 20 and 0 give end 12, a span of 7 sectors.
  for (std::size_t at : BOUNDING_PTRS_AT) {
    const std::uint32_t ptr = be16(area_toc, at);
    if (ptr > start) end = std::min(end, ptr);
  }
  // The test against end must precede the subtraction, which is unsigned and would wrap. A span of
  // 3 was saved whole; 4 is the first to warn.
  if (backup_offset != start || backup_offset >= end || end - start <= LEGACY_TEXT_SECTORS) return std::nullopt;
  return i18n::t_args("writer.legacy_span_warning",
                      {{"toc", std::to_string(toc_lsn)}, {"n", std::to_string(end - start)}});
}

std::vector<std::string> restore_preflight(const fs::path& folder, const std::optional<fs::path>& image) {
  auto manifest = sacd_core::backup::parse_manifest(folder / "manifest.json");
  // An empty result therefore does not prove full coverage: an unreadable manifest, a full-file
  // backup and an image that cannot be opened end the same way.
  if (!manifest || manifest->kind != sacd_core::backup::BackupKind::Sectors) return {};
  auto file = sacd_core::file::ReadFile::open(image.value_or(fs::path(manifest->iso_path)));
  if (!file) return {};

  std::vector<std::string> out;
  std::vector<std::vector<std::uint8_t>> warned;  // Area TOC sectors already warned about
  auto add = [&](const std::vector<std::uint8_t>& toc, std::uint32_t lsn, std::uint32_t offset) {
    // Compared by content, so a mirror TOC with identical bytes does not repeat the warning.
    if (std::find(warned.begin(), warned.end(), toc) != warned.end()) return;
    if (auto w = legacy_span_warning(toc, lsn, offset)) {
      warned.push_back(toc);
      out.push_back(std::move(*w));
    }
  };

  // Area TOCs saved as single sectors.
  std::vector<RememberedToc> tocs;
  // This pass has to finish before the last loop, which looks its text ranges up in tocs whatever
  // their order in the manifest.
  for (const auto& r : manifest->ranges) {
    if (r.count != 1) continue;
    auto sector = sacd_core::read::read_sector(*file, r.start_lsn);
    if (!sector || !is_area_toc(*sector)) continue;
    if (auto offset = detect_sacdttxt_offset(*file, r.start_lsn))
      tocs.push_back({r.start_lsn, *offset, std::move(*sector)});
  }
  // An Area TOC saved in one range with the first Track_Text sectors.
  for (const auto& r : manifest->ranges) {
    auto offset = detect_sacdttxt_offset(*file, r.start_lsn);
    // With the text at offset 37, only a range of exactly 40 sectors has this layout.
    if (!offset || std::uint64_t{r.count} != std::uint64_t{*offset} + LEGACY_TEXT_SECTORS) continue;
    if (auto sector = sacd_core::read::read_sector(*file, r.start_lsn)) add(*sector, r.start_lsn, *offset);
  }
  // The first Track_Text sectors saved apart from their Area TOC.
  for (const auto& r : manifest->ranges) {
    if (r.count != LEGACY_TEXT_SECTORS) continue;
    auto sector = sacd_core::read::read_sector(*file, r.start_lsn);
    if (!sector || !signature_is(*sector, "SACDTTxt")) continue;
    // A TOC at 544 with offset 37 claims the text range that starts at 581.
    for (const auto& toc : tocs)
      if (std::uint64_t{toc.lsn} + toc.offset == r.start_lsn) add(toc.bytes, toc.lsn, toc.offset);
  }
  return out;
}

}  // namespace orvisk::sacd::writer
