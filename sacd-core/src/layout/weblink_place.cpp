/*
 * Puts a new Track_WebLink_List into both copies of an area's TOC and lays the disc out again. The
 * list replaces the old one and goes right before each block's trailing pad run. Pads absorb the
 * difference in size where both blocks can afford it; otherwise the blocks grow and the area is
 * relocated. All edits are made on a copy of the disc, so an error leaves the caller's disc as it
 * was. Pointers and sizes are written only after both blocks have passed their length checks.
 */
#include "sacd_core/layout/weblink_place.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "layout/regions.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/layout/compile.hpp"
#include "sacd_core/layout/grow.hpp"
#include "sacd_core/layout/relayout.hpp"

namespace sacd_core::authoring {

namespace {

using edit_types::EditError;
using read::BytesRegion;
using read::OpaqueKind;
using read::OpaqueRegion;
using read::Region;
using layout::regions::first_of;

constexpr std::uint64_t S = geometry::SECTOR_SIZE;

// Gives 0 both for a zero pointer, which means no list, and for a pointer at which no list is
// found.
std::uint64_t list_at(const std::vector<Region>& block, std::uint16_t pointer) {
  if (pointer == 0) return 0;
  return reflow::area_toc_list_sectors_at(block, pointer).value_or(0);
}


// The trailing pad run gives up `need` sectors from its first region on.
std::expected<void, EditError> take_from_pads(std::vector<Region>& block, std::uint64_t need) {
  // The index stays put after an erase, since the next region slides into its place. With need 3
  // and pads of 2 and 4 sectors, the first pad is erased and the second gives one sector and keeps
  // three.
  std::size_t i = reflow::trailing_pad_run_start(block);
  while (need > 0) {
    if (i >= block.size()) return std::unexpected(EditError::RequiredRegionMissing{"AreaTocPad (web-link growth)"});
    const std::uint64_t len = block[i].byte_len();
    // A pad shorter than a sector can't give a whole one. It is dropped, as otherwise take would
    // be 0 and the loop would never end.
    if (len < S) {
      block.erase(block.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    const std::uint64_t take = std::min(need, len / S) * S;
    if (auto* o = std::get_if<OpaqueRegion>(&block[i].value)) {
      // Space is taken from the front, so the source offset moves on with it; it stops at the
      // largest value instead of wrapping.
      o->offset = o->offset > std::numeric_limits<std::uint64_t>::max() - take ? std::numeric_limits<std::uint64_t>::max()
                                                                              : o->offset + take;
      o->len -= take;
    } else if (auto* b = std::get_if<BytesRegion>(&block[i].value)) {
      b->bytes.erase(b->bytes.begin(), b->bytes.begin() + static_cast<std::ptrdiff_t>(take));
    }
    need -= take / S;
    if (block[i].byte_len() == 0)
      block.erase(block.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
  return {};
}

}  // namespace

// Returns the sector offset of the new list within the block, which the caller stores as its
// pointer, or 0 when sectors is 0. Unless relocating is set, the block keeps its length: a shorter
// list is followed by new zero pad, a longer one eats into the pads.
std::expected<std::uint64_t, EditError> place_weblink_in_block(std::vector<Region>& block, std::uint16_t pointer,
                                                               std::span<const std::uint8_t> list,
                                                               std::uint64_t sectors, bool relocating) {
  std::uint64_t removed = 0;
  if (pointer != 0) {
    std::uint64_t at = 0;
    // The pointer counts sectors from the block start, so region lengths are added up until they
    // reach it. The old list goes only if an untyped list region starts exactly there; otherwise
    // nothing is removed and removed stays 0.
    for (std::size_t i = 0; i < block.size(); ++i) {
      if (at == pointer) {
        if (layout::regions::untyped_kind(block[i]) == OpaqueKind::AreaTocList) {
          removed = block[i].byte_len() / S;
          block.erase(block.begin() + static_cast<std::ptrdiff_t>(i));
        }
        break;
      }
      if (at > pointer) break;
      at += block[i].byte_len() / S;
    }
  }
  std::uint64_t offset = 0;
  if (sectors != 0) {
    const std::size_t c = reflow::trailing_pad_run_start(block);
    // The list goes where the pads begin, so its pointer is the sum of the regions before them. A
    // region with a partial sector would make that sum wrong.
    for (std::size_t i = 0; i < c; ++i) {
      const std::uint64_t len = block[i].byte_len();
      if (len % S != 0)
        return std::unexpected(EditError::Sacd{
            fmt::format("track_text_insertion_point: region length {} is not a whole number of sectors", len)});
      offset += len / S;
    }
    block.insert(block.begin() + static_cast<std::ptrdiff_t>(c),
                 BytesRegion{OpaqueKind::AreaTocList, std::vector<std::uint8_t>(list.begin(), list.end())});
  }
  // From 3 sectors down to 1, for example, two zero sectors are added. The pad start is looked up
  // again because the inserted list has moved it.
  if (sectors < removed) {
    block.insert(block.begin() + static_cast<std::ptrdiff_t>(reflow::trailing_pad_run_start(block)),
                 BytesRegion{OpaqueKind::AreaTocPad, std::vector<std::uint8_t>((removed - sectors) * S, 0)});
  } else if (sectors > removed && !relocating) {
    if (auto ok = take_from_pads(block, sectors - removed); !ok) return std::unexpected(ok.error());
  }
  return offset;
}

std::expected<read::Disc, EditError> place_weblink_list(const read::Disc& disc, std::uint8_t area,
                                                        std::span<const std::uint8_t> list) {
  if (area >= disc.areas.size())
    return std::unexpected(
        EditError::AreaOutOfRange{area, static_cast<std::uint8_t>(std::min<std::size_t>(disc.areas.size(), 255))});
  const auto& a = disc.areas[area];
  const auto* t1 = first_of<area_toc::AreaToc>(a.toc_1);
  const auto* t2 = first_of<area_toc::AreaToc>(a.toc_2);
  const std::uint64_t old_1 = t1 ? list_at(a.toc_1, t1->list_pointers.track_weblink_list_ptr) : 0;
  const std::uint64_t needed = list.size() / S;
  std::uint64_t extra = needed;
  if (t2) {
    const std::uint16_t p = t2->list_pointers.track_weblink_list_ptr;
    if (p != 0 && reflow::area_toc_list_sectors_at(a.toc_2, p)) {
      // One decision serves both blocks, so only the smaller old list counts as reusable. Old
      // lists of 2 and 1 sectors with 3 needed give reused 1 and extra 2.
      const std::uint64_t reused = std::min(old_1, *reflow::area_toc_list_sectors_at(a.toc_2, p));
      extra = needed > reused ? needed - reused : 0;
    }
  }
  // Pads count as room only when they are reserved zeros, and the block with fewer of them sets
  // the limit.
  const std::uint64_t avail = reflow::pad_runs_are_reserved_zero(disc, area)
                                  ? std::min(reflow::pad_run_sectors(a.toc_1), reflow::pad_run_sectors(a.toc_2))
                                  : 0;
  const bool relocating = avail < extra;

  read::Disc placed = disc;
  auto& p = placed.areas[area];
  auto* toc_1 = first_of<area_toc::AreaToc>(p.toc_1);
  if (!toc_1) return std::unexpected(EditError::RequiredRegionMissing{"AreaToc (TOC-1)"});
  if (toc_1->list_pointers.track_list_3_ptr != 0 || toc_1->list_pointers.set_of_playlists_ptr != 0)
    return std::unexpected(EditError::Sacd{
        "cannot place Track_WebLink_List: the area carries Track_List_3 or Set_Of_PlayLists, which this path does "
        "not model"});
  auto* toc_2 = first_of<area_toc::AreaToc>(p.toc_2);
  if (!toc_2) return std::unexpected(EditError::RequiredRegionMissing{"AreaToc (TOC-2 mirror)"});
  // Read now, because the inserts below can move the records and the size fields are overwritten
  // later.
  const std::uint16_t old_length_1 = toc_1->size, old_length_2 = toc_2->size;
  auto p1 = place_weblink_in_block(p.toc_1, toc_1->list_pointers.track_weblink_list_ptr, list, needed, relocating);
  if (!p1) return std::unexpected(p1.error());
  auto p2 = place_weblink_in_block(p.toc_2, toc_2->list_pointers.track_weblink_list_ptr, list, needed, relocating);
  if (!p2) return std::unexpected(p2.error());
  if (*p1 > 0xFFFF) return std::unexpected(EditError::Sacd{"Track_WebLink_List_Ptr (TOC-1) exceeds u16"});
  if (*p2 > 0xFFFF) return std::unexpected(EditError::Sacd{"Track_WebLink_List_Ptr (TOC-2) exceeds u16"});
  const auto l1 = reflow::block_sectors(p.toc_1, true);
  if (!l1) return std::unexpected(EditError::Reflow{l1.error()});
  const auto l2 = reflow::block_sectors(p.toc_2, true);
  if (!l2) return std::unexpected(EditError::Reflow{l2.error()});
  // An Area TOC may not grow past 79 sectors: the list gets what is left.
  for (const auto& [length, old_length] : {std::pair{*l1, old_length_1}, std::pair{*l2, old_length_2}}) {
    // A block already over the limit is accepted as long as it is no longer than its recorded
    // size.
    if (length <= reflow::kMaxAreaTocSectors || length <= old_length) continue;
    // With length 81 and 4 sectors needed, the other regions take 77, so the error reports room
    // for 2 sectors.
    const std::uint64_t others = length - needed;
    const std::uint64_t left = others < reflow::kMaxAreaTocSectors ? reflow::kMaxAreaTocSectors - others : 0;
    return std::unexpected(EditError::FieldTooLong{"TrackWebLinkList.block", list.size(), left * S});
  }
  // The relocation may have taken the records' addresses: look them up again.
  toc_1 = first_of<area_toc::AreaToc>(p.toc_1);
  toc_2 = first_of<area_toc::AreaToc>(p.toc_2);
  toc_1->list_pointers.track_weblink_list_ptr = static_cast<std::uint16_t>(*p1);
  toc_1->size = static_cast<std::uint16_t>(std::min<std::uint64_t>(*l1, 0xFFFF));
  toc_2->list_pointers.track_weblink_list_ptr = static_cast<std::uint16_t>(*p2);
  toc_2->size = static_cast<std::uint16_t>(std::min<std::uint64_t>(*l2, 0xFFFF));
  auto result = relocating ? reflow::relocate_then_relayout(std::move(placed), area)
                           : reflow::relayout_following_the_bridge(disc.source_iso, placed);
  if (!result) return std::unexpected(EditError::Reflow{std::move(result.error())});
  return std::move(*result);
}

}  // namespace sacd_core::authoring
