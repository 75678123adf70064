/*
 * Overwrites an area's web link list or index list inside the space it already takes in TOC-1 and
 * TOC-2, and marks in Track_List_2 which tracks have index entries. A list is found by adding up
 * region lengths until they reach the sector named by the Area TOC's list pointer. Both
 * replacements run through one routine steered by a ListSlot constant. A result of false means the
 * bytes do not fit in place and the area is unchanged; an error means the input or the blocks
 * cannot be used.
 */
#include "sacd_core/layout/lists.hpp"

#include <fmt/format.h>

#include <optional>
#include <string_view>

#include "sacd_core/base/geometry.hpp"
#include "regions.hpp"

namespace sacd_core::authoring {

namespace {

using layout::regions::first_of;
using layout::regions::untyped_kind;

constexpr std::uint64_t kSector = geometry::SECTOR_SIZE;

EditError missing(std::string what) { return EditError::RequiredRegionMissing{std::move(what)}; }

// The index of the region that starts at block sector `pointer`, when it is a
// list region.
std::optional<std::size_t> list_region_at(const std::vector<read::Region>& block, std::uint16_t pointer) {
  // Pointer 0 means no list, so the region at the very start of a block is not looked at.
  if (pointer == 0) return std::nullopt;
  std::uint64_t sector = 0;
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (sector == pointer) {
      if (untyped_kind(block[i]) == read::OpaqueKind::AreaTocList) return i;
      return std::nullopt;
    }
    // Region starts only grow, so the search ends once it has passed the pointer. With regions of
    // 1, 2 and 4 sectors the starts are 0, 1 and 3: pointer 3 reaches the third region, pointer 2
    // falls inside the second and finds nothing.
    if (sector > pointer) return std::nullopt;
    sector += block[i].byte_len() / kSector;
  }
  return std::nullopt;
}

// Which of the two replaceable lists, with the names its refusals use.
// `pads`: a shorter list may take the region it replaces, its tail zeroed
// (a reader stops at the list's own counts).
struct ListSlot {
  std::uint16_t area_toc::ListPointers::*pointer;
  std::string_view name;
  bool pads;
};
constexpr ListSlot kWebLinks{&area_toc::ListPointers::track_weblink_list_ptr, "Track_WebLink_List", false};
constexpr ListSlot kIndexList{&area_toc::ListPointers::index_list_ptr, "Index_List", true};

std::uint64_t sectors_of(const std::vector<read::Region>& block, const ListSlot& slot) {
  const auto* toc = first_of<area_toc::AreaToc>(block);
  return toc ? list_region_sectors(block, toc->list_pointers.*slot.pointer) : 0;
}

std::expected<bool, EditError> replace_in_place(read::DiscArea& area, std::span<const std::uint8_t> bytes,
                                                 const ListSlot& slot) {
  const auto* toc_1 = first_of<area_toc::AreaToc>(area.toc_1);
  if (!toc_1) return std::unexpected(missing("AreaToc (TOC-1)"));
  if (bytes.size() % kSector != 0)
    return std::unexpected(EditError::Sacd{
        fmt::format("{}: the new list is {} bytes, not a whole number of {}-byte sectors; storing it would shift "
                    "every region behind it",
                    slot.name, bytes.size(), kSector)});
  const std::uint64_t n = bytes.size() / kSector;
  const std::uint64_t s1 = list_region_sectors(area.toc_1, toc_1->list_pointers.*slot.pointer);
  const auto* toc_2 = first_of<area_toc::AreaToc>(area.toc_2);
  if (!toc_2) return std::unexpected(missing("AreaToc (TOC-2 mirror)"));
  const std::uint64_t s2 = list_region_sectors(area.toc_2, toc_2->list_pointers.*slot.pointer);
  // For an old list of 3 sectors, 3 new sectors fit either slot, 2 fit only the slot that pads,
  // and 4 fit neither. An empty list fits only where there was none, since n = 0 is excluded from
  // padding.
  const bool fits = s1 == n || (slot.pads && n > 0 && n < s1);
  // Both copies must have the same size, because one byte vector fills both regions.
  if (s1 != s2 || !fits) return false;
  if (n == 0) return true;

  // Both sizes are nonzero from here on. The two lookups come before the first write, so a refusal
  // cannot leave the copies different.
  const auto at_1 = list_region_at(area.toc_1, toc_1->list_pointers.*slot.pointer);
  if (!at_1) return std::unexpected(missing(fmt::format("{} (TOC-1)", slot.name)));
  const auto at_2 = list_region_at(area.toc_2, toc_2->list_pointers.*slot.pointer);
  if (!at_2) return std::unexpected(missing(fmt::format("{} (TOC-2 mirror)", slot.name)));
  std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
  // Zeros fill the region up to its old length, so the regions behind it keep their sectors: 2 new
  // sectors in a 3-sector region gain one sector of zeros.
  copy.resize(s1 * kSector, 0);
  area.toc_1[*at_1] = read::BytesRegion{read::OpaqueKind::AreaTocList, copy};
  area.toc_2[*at_2] = read::BytesRegion{read::OpaqueKind::AreaTocList, copy};
  return true;
}

// The parsed Track_List_2 regions of a block.
std::vector<trl2::Trl2*> track_lists_2(std::vector<read::Region>& block) {
  std::vector<trl2::Trl2*> out;
  for (auto& r : block)
    if (auto* t = std::get_if<trl2::Trl2>(&r.value)) out.push_back(t);
  return out;
}

}  // namespace

// Zero stands for a null pointer as well as for one that does not land on the start of an untyped
// list region.
std::uint64_t list_region_sectors(const std::vector<read::Region>& block, std::uint16_t pointer) {
  const auto at = list_region_at(block, pointer);
  return at ? block[*at].byte_len() / kSector : 0;
}

std::uint64_t weblink_list_sectors(const std::vector<read::Region>& block) { return sectors_of(block, kWebLinks); }
std::uint64_t index_list_sectors(const std::vector<read::Region>& block) { return sectors_of(block, kIndexList); }

std::expected<bool, EditError> replace_weblink_list_in_place(read::DiscArea& area,
                                                             std::span<const std::uint8_t> bytes) {
  return replace_in_place(area, bytes, kWebLinks);
}

std::expected<bool, EditError> replace_index_list_in_place(read::DiscArea& area, std::span<const std::uint8_t> bytes) {
  return replace_in_place(area, bytes, kIndexList);
}

// Every Track_List_2 in both blocks must hold exactly one duration per flag. All of them are
// checked before the first flag is written, so a refusal changes nothing. The collected pointers
// stay valid because no region is added or removed in between.
std::expected<void, EditError> set_index_list_present(read::DiscArea& area, const std::vector<bool>& flags) {
  std::vector<trl2::Trl2*> lists;
  for (auto* block : {&area.toc_1, &area.toc_2}) {
    const auto found = track_lists_2(*block);
    if (found.empty()) return std::unexpected(missing("Track_List_2 (SACDTRL2)"));
    for (const auto* list : found)
      if (list->durations.size() != flags.size())
        return std::unexpected(EditError::Sacd{
            fmt::format("Index_List_Present: Track_List_2 holds {} track(s), the marks describe {}",
                        list->durations.size(), flags.size())});
    lists.insert(lists.end(), found.begin(), found.end());
  }
  for (auto* list : lists)
    for (std::size_t t = 0; t < flags.size(); ++t) {
      auto& f = list->durations[t].track_flags;
      // Bit 7 is the mark and the lower seven bits are kept: 0x05 becomes 0x85 when set, and 0x85
      // goes back to 0x05 when cleared.
      f = static_cast<std::uint8_t>((f & 0x7F) | (flags[t] ? 0x80 : 0));
    }
  return {};
}

}  // namespace sacd_core::authoring
