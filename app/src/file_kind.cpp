#include "orvisk/file_kind.hpp"

#include <array>
#include <cstring>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/iso2064.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/io/file.hpp"

namespace orvisk::file_kind {

Kind of(const std::filesystem::path& path) {
  if (iso2064::is_2064_image(path)) return Kind::Rip2064;
  auto file = sacd_core::file::ReadFile::open(path);
  if (!file) return Kind::SacdImage;
  constexpr std::uint64_t at = 510 * sacd_core::geometry::SECTOR_SIZE;
  std::array<std::uint8_t, 8> sig{};
  // Too short to reach the Master TOC: nothing of an SACD disc is in it.
  if (file->size() < at + sig.size()) return Kind::NoSacdDirectory;
  if (!file->seek(at) || !file->read_exact(sig)) return Kind::SacdImage;
  return std::memcmp(sig.data(), "SACDMTOC", sig.size()) == 0 ? Kind::SacdImage : Kind::NoSacdDirectory;
}

WhyNotOpened why_not_opened(const std::filesystem::path& path, const sacd_core::error::SacdError& error) {
  loc_msg::LocMsg spec;
  switch (of(path)) {
    case Kind::Rip2064: spec = loc_msg::LocMsg::keyed("diag.rip_2064"); break;
    case Kind::NoSacdDirectory: spec = diag_render::error_msg(sacd_core::error::SacdError::NotSacd{}); break;
    case Kind::SacdImage: return {diag_render::render_error(error), diag_render::error_msg(error)};
  }
  return {loc_msg::render(spec, i18n::ACTIVE.get()), std::move(spec)};
}

}  // namespace orvisk::file_kind
