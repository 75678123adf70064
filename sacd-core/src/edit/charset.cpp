/*
 * Looks up the character set that a text channel declares, for the master text or for one area.
 * Both functions find the parsed TOC, read the channel's code from its table through a shared
 * bounds check and turn the code into a CharSet. A missing TOC, a bad index or a reserved code
 * comes back as an error, never as a default set.
 */
#include "sacd_core/edit/charset.hpp"

#include <fmt/format.h>
#include <optional>
#include <span>

#include "sacd_core/base/geometry.hpp"

namespace sacd_core::edit_types {

namespace {

// The Character_Set_Code of entry `c` of a 40-byte text channel table: byte 0
// is the channel count, entry i's code is byte 10 + 4i.
std::expected<std::uint8_t, EditError> channel_code(std::span<const std::uint8_t> table, std::uint8_t c) {
  const std::uint8_t n = table.empty() ? 0 : table[0];
  // Channel 2 has its code at byte 10 + 8 = 18. A channel that is declared but lies past the end
  // of a short table gives the same error as an undeclared one.
  const std::size_t at = 10 + (4 * static_cast<std::size_t>(c));
  if (c >= n || at >= table.size()) return std::unexpected(EditError::LocaleOutOfRange{c, n});
  return table[at];
}

}  // namespace

std::expected<text::CharSet, EditError> derive_master_charset(const std::vector<read::Region>& head,
                                                              std::uint8_t c) {
  const read::Region* r = read::head_region_at(head, geometry::MASTER_TOC_LSN * geometry::SECTOR_SIZE);
  const auto* toc = r ? r->get_if<master_toc::MasterToc>() : nullptr;
  if (!toc) return std::unexpected(EditError::RequiredRegionMissing{"MasterToc primary (LSN 510)"});
  auto k = channel_code(toc->text_channels, c);
  if (!k) return std::unexpected(k.error());
  const auto set = text::CharSet::from_disc_code(*k);
  // Reserved codes stop here, so callers never receive a set that is_reserved reports as reserved.
  if (set.is_reserved())
    return std::unexpected(
        EditError::Sacd{fmt::format("unknown or spec-reserved Character_Set_Code {} on master locale {}", *k, c)});
  return set;
}

// Here c is the area's own channel number, which can differ from the disc's number for the same
// language.
std::expected<text::CharSet, EditError> derive_area_charset(const std::vector<read::DiscArea>& areas,
                                                            std::uint8_t a, std::uint8_t c) {
  if (a >= areas.size())
    return std::unexpected(EditError::AreaOutOfRange{a, static_cast<std::uint8_t>(areas.size())});
  const area_toc::AreaToc* toc = nullptr;
  for (const auto& r : areas[a].toc_1) {
    if ((toc = r.get_if<area_toc::AreaToc>())) break;
  }
  if (!toc) return std::unexpected(EditError::RequiredRegionMissing{"AreaToc (TOC-1)"});
  auto k = channel_code(toc->text_channels, c);
  if (!k) return std::unexpected(k.error());
  const auto set = text::CharSet::from_disc_code(*k);
  if (set.is_reserved())
    return std::unexpected(EditError::Sacd{
        fmt::format("unknown or spec-reserved Character_Set_Code {} on area {} locale {}", *k, a, c)});
  return set;
}

}  // namespace sacd_core::edit_types
