#include "orvisk/file_kind.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/iso2064.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/io/file.hpp"
#include "sacd_core/records/master_toc.hpp"

namespace orvisk::file_kind {

namespace {

constexpr std::uint64_t SECTOR = sacd_core::geometry::SECTOR_SIZE;

// Whether a file too short for the Master TOC may still be the start of a
// disc image: its first 16 sectors (an image's system area) hold nothing but
// zeros as far as it reaches, unless an ISO 9660 volume descriptor there
// says the volume ends within the file (a whole data image, no SACD).
bool may_be_cut_short(sacd_core::file::ReadFile& file) {
  std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), 16 * SECTOR)));
  if (!file.seek(0) || !file.read_exact(head)) return true;
  for (std::uint8_t b : head) {
    if (b != 0) return false;
  }
  std::array<std::uint8_t, 84> pvd{};
  if (file.size() < 16 * SECTOR + pvd.size() || !file.seek(16 * SECTOR) || !file.read_exact(pvd)) return true;
  if (pvd[0] != 1 || std::memcmp(pvd.data() + 1, "CD001", 5) != 0) return true;
  const std::uint64_t volume = pvd[80] | (pvd[81] << 8) | (pvd[82] << 16) | (std::uint64_t{pvd[83]} << 24);
  return volume * SECTOR > file.size();
}

}  // namespace

Kind of(const std::filesystem::path& path) {
  if (iso2064::is_2064_image(path)) return Kind::Rip2064;
  auto file = sacd_core::file::ReadFile::open(path);
  if (!file) return Kind::SacdImage;
  constexpr std::uint64_t at = 510 * SECTOR;
  std::array<std::uint8_t, 8> sig{};
  if (file->size() < at + sig.size()) return may_be_cut_short(*file) ? Kind::CutShort : Kind::NoSacdDirectory;
  if (!file->seek(at) || !file->read_exact(sig)) return Kind::SacdImage;
  if (std::memcmp(sig.data(), "SACDMTOC", sig.size()) != 0) return Kind::NoSacdDirectory;
  // A Master TOC whose areas' tables lie past the end of the file: the
  // image was cut between them.
  std::vector<std::uint8_t> sector(SECTOR);
  if (file->size() < at + SECTOR || !file->seek(at) || !file->read_exact(sector)) return Kind::CutShort;
  const auto mtoc = sacd_core::master_toc::MasterToc::parse(sector);
  if (!mtoc) return Kind::SacdImage;
  const std::uint64_t sectors = file->size() / SECTOR;
  const auto past_end = [&](std::uint32_t lsn) { return lsn != 0 && lsn >= sectors; };
  if (past_end(mtoc->area_1_toc_1_start) || past_end(mtoc->area_2_toc_1_start)) return Kind::CutShort;
  return Kind::SacdImage;
}

WhyNotOpened why_not_opened(const std::filesystem::path& path, const sacd_core::error::SacdError& error) {
  loc_msg::LocMsg spec;
  switch (of(path)) {
    case Kind::Rip2064: spec = loc_msg::LocMsg::keyed("diag.rip_2064"); break;
    case Kind::NoSacdDirectory: spec = diag_render::error_msg(sacd_core::error::SacdError::NotSacd{}); break;
    case Kind::CutShort: {
      const sacd_core::error::SacdError cut{sacd_core::error::SacdError::Truncated{}};
      return {diag_render::render_error(cut), diag_render::error_msg(cut)};
    }
    case Kind::SacdImage: return {diag_render::render_error(error), diag_render::error_msg(error)};
  }
  return {loc_msg::render(spec, i18n::ACTIVE.get()), std::move(spec)};
}

}  // namespace orvisk::file_kind
