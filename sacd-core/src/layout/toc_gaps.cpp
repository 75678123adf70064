/*
 * Two repairs of area TOC blocks, each done on a copy of the disc so that a failure leaves the
 * caller's disc as it was. The first moves zero-filled pad regions lying between structures to the
 * end of their block, lowers the list pointers to match, then carries the new lengths into the
 * master TOC, its mirrors and, for a bridge source, a fresh layout. The second zeroes index list
 * and web link pointers that meet its staleness test and reports what the sector they named holds.
 * Both take list pointers as sector offsets from the start of the block.
 */
#include "sacd_core/layout/toc_gaps.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "sacd_core/base/geometry.hpp"
#include "sacd_core/layout/bridge_move.hpp"
#include "sacd_core/layout/compile.hpp"
#include "sacd_core/layout/mirrors.hpp"
#include "sacd_core/layout/relayout.hpp"
#include "layout/regions.hpp"

namespace sacd_core::reflow {

namespace {

using read::BytesRegion;
using read::OpaqueKind;
using read::OpaqueRegion;
using read::Region;

constexpr std::uint64_t SECTOR = geometry::SECTOR_SIZE;

area_toc::AreaToc* first_area_toc(std::vector<Region>& block) { return layout::regions::first_of<area_toc::AreaToc>(block); }

// Closes the gaps of one block; the gaps moved are appended to `closed`.
std::expected<void, ReflowError> close_block(std::vector<Region>& block, const std::filesystem::path& source,
                                             std::size_t number, const char* label, std::vector<ClosedGap>& closed) {
  // All later arithmetic is in whole sectors, so a region with a partial sector has to be refused
  // before any division.
  for (const auto& r : block) {
    if (r.byte_len() % SECTOR != 0) {
      return std::unexpected(ReflowError::MalformedLayout{fmt::format(
          "area {} {}: region length {} is not a multiple of the sector size {}", number, label, r.byte_len(), SECTOR)});
    }
  }
  // `counted` ends up one past the last region that is not pad. Pad from there on is the block's
  // tail and is not a gap.
  std::size_t counted = block.size();
  while (counted > 0 && is_pad(block[counted - 1])) --counted;
  struct Gap {
    std::size_t index;
    std::uint64_t offset;  // sectors from the block start
    std::uint64_t sectors;
  };
  std::vector<Gap> gaps;
  std::uint64_t at = 0;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const std::uint64_t n = block[i].byte_len() / SECTOR;
    // A gap is pad with something other than pad after it. For sizes 5, 4 (pad), 32, 2 (pad), the
    // only gap is index 1 at offset 5 with 4 sectors.
    if (i < counted && is_pad(block[i])) gaps.push_back({i, at, n});
    at += n;
  }
  if (gaps.empty()) return {};
  // Gaps may only be moved in a block that already ends in pad; here the last region is not pad.
  if (counted == block.size()) return std::unexpected(ReflowError::AreaTocGapNoTrailingPad{number, label});
  // Every gap must be all zero before anything is moved. Its bytes come from the source image for
  // an opaque region and from memory otherwise, which relies on `is_pad` accepting just those two
  // region types. The error gives the byte offset within the gap.
  for (const auto& g : gaps) {
    std::vector<std::uint8_t> bytes;
    if (const auto* o = block[g.index].get_if<OpaqueRegion>()) {
      auto read = read_span(source, o->offset, o->len);
      if (!read) return std::unexpected(ReflowError::AreaTocGapReadFailed{read.error()});
      bytes = std::move(*read);
    } else {
      bytes = block[g.index].get_if<BytesRegion>()->bytes;
    }
    const auto nonzero = std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; });
    if (nonzero != bytes.end()) {
      return std::unexpected(ReflowError::AreaTocGapNotZero{
          number, g.offset, g.sectors, static_cast<std::uint64_t>(nonzero - bytes.begin()), label});
    }
  }
  auto* toc = first_area_toc(block);
  // `number` counts from 1, while this error takes the zero-based area index.
  if (!toc) return std::unexpected(ReflowError::StructureNotTyped{"AreaToc", number - 1});
  // Sums the gap sectors that start before `p`, which is how far the target of `p` moves forward.
  // With a 4-sector gap at offset 5, pointer 9 shifts by 4 and becomes 5, while pointer 5 shifts
  // by 0 because the comparison is strict.
  const auto shift = [&](std::uint64_t p) {
    std::uint64_t s = 0;
    for (const auto& g : gaps) {
      if (g.offset < p) s += g.sectors;
    }
    return s;
  };
  auto& lp = toc->list_pointers;
  const auto enumerated = [&](std::uint16_t p, std::initializer_list<std::uint64_t> allowed,
                              const char* name) -> std::expected<void, ReflowError> {
    // Zero marks an absent list. A pointer that does not move is accepted whatever its value, so
    // only new positions are held to the allowed set.
    if (p == 0 || shift(p) == 0) return {};
    const std::uint64_t moved = p - shift(p);
    if (std::find(allowed.begin(), allowed.end(), moved) == allowed.end()) {
      return std::unexpected(ReflowError::AreaTocGapMovesEnumeratedPointer{
          number, label, name, static_cast<std::uint16_t>(std::min<std::uint64_t>(moved, 65535))});
    }
    return {};
  };
  // Both checks run before the first pointer is written. Track_Text_Ptr may land on 5 or 37 and
  // Access_List_Ptr on 5 only.
  if (auto r = enumerated(lp.track_text_ptr, {0, 5, 37}, "Track_Text_Ptr"); !r) return r;
  if (auto r = enumerated(lp.access_list_ptr, {0, 5}, "Access_List_Ptr"); !r) return r;
  for (std::uint16_t* p : {&lp.track_text_ptr, &lp.index_list_ptr, &lp.access_list_ptr, &lp.track_weblink_list_ptr,
                           &lp.track_list_3_ptr, &lp.set_of_playlists_ptr}) {
    if (*p != 0) *p = static_cast<std::uint16_t>(*p - shift(*p));
  }
  // Both groups keep their order, and the gaps go behind the old trailing pad. The same regions
  // remain, so the total length of the block is unchanged.
  std::vector<Region> kept, moved;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const bool gap = std::any_of(gaps.begin(), gaps.end(), [&](const Gap& g) { return g.index == i; });
    (gap ? moved : kept).push_back(std::move(block[i]));
  }
  kept.insert(kept.end(), std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
  block = std::move(kept);
  auto length = block_sectors(block, true);
  if (!length) return std::unexpected(length.error());
  // Area_TOC_Length is stored in 16 bits, so a larger value must be refused and not truncated.
  if (*length > 0xFFFF) {
    return std::unexpected(ReflowError::MalformedLayout{
        fmt::format("area {} {}: repaired Area_TOC_Length {} exceeds u16", number, label, *length)});
  }
  // The area TOC is looked up again because `toc` pointed into the vector contents that were just
  // replaced.
  first_area_toc(block)->size = static_cast<std::uint16_t>(*length);
  // Reached only when the whole block succeeded, so a failed block adds no entries.
  for (const auto& g : gaps) closed.push_back({label, number, g.sectors});
  return {};
}

}  // namespace

// Closes the gaps in both TOC blocks of each area, then updates what depends on their lengths. The
// order matters: the primary master TOC has to be final before its mirrors are synced, and the
// bridge relayout works on the finished result.
std::expected<std::pair<read::Disc, std::vector<ClosedGap>>, ReflowError> close_area_toc_gaps(const read::Disc& disc) {
  if (disc.is_not_an_image()) return std::unexpected(ReflowError::Unrecognised{});
  read::Disc out = disc;
  std::vector<ClosedGap> closed;
  for (std::size_t i = 0; i < out.areas.size(); ++i) {
    if (auto r = close_block(out.areas[i].toc_1, disc.source_iso, i + 1, "TOC-1", closed); !r) {
      return std::unexpected(r.error());
    }
    if (auto r = close_block(out.areas[i].toc_2, disc.source_iso, i + 1, "TOC-2", closed); !r) {
      return std::unexpected(r.error());
    }
  }
  // With no gap closed the copy goes back as it is, and the master TOC and the layout are not
  // touched.
  if (closed.empty()) return std::pair{std::move(out), std::move(closed)};
  std::optional<std::uint16_t> stereo, multichannel;
  // Lengths are taken again for every area, including those without gaps, from TOC-1 alone. The
  // area kind, not its position in the list, decides which master field receives the length.
  for (std::size_t i = 0; i < out.areas.size(); ++i) {
    auto length = block_sectors(out.areas[i].toc_1, true);
    if (!length) return std::unexpected(length.error());
    if (*length > 0xFFFF) {
      return std::unexpected(
          ReflowError::MalformedLayout{fmt::format("area {}: repaired Area_TOC_Length {} exceeds u16", i, *length)});
    }
    const auto* toc = first_area_toc(out.areas[i].toc_1);
    if (!toc) return std::unexpected(ReflowError::StructureNotTyped{"AreaToc", i});
    (toc->kind == area_toc::AreaKind::Stereo ? stereo : multichannel) = static_cast<std::uint16_t>(*length);
  }
  auto* master = layout::regions::primary_master_toc(out.master);
  if (!master) return std::unexpected(ReflowError::StructureNotTyped{"MasterToc primary (LSN 510)", 0});
  // The size field of a kind the disc does not have keeps its old value.
  if (stereo) master->area_1_toc_size = *stereo;
  if (multichannel) master->area_2_toc_size = *multichannel;
  if (auto r = authoring::sync_master_toc_mirrors_from_primary(out); !r) {
    return std::unexpected(ReflowError::MirrorSyncFailed{r.error().debug()});
  }
  auto bridge = source_is_bridge(disc.source_iso);
  if (!bridge) return std::unexpected(bridge.error());
  if (*bridge) {
    auto relaid = relayout_following_the_bridge(disc.source_iso, out);
    if (!relaid) return std::unexpected(relaid.error());
    // The relayout builds a new disc, which replaces the repaired copy.
    out = std::move(*relaid);
  }
  return std::pair{std::move(out), std::move(closed)};
}

}  // namespace sacd_core::reflow

namespace sacd_core::list_pointer_repair {

namespace {

using edit_types::EditError;
using read::BytesRegion;
using read::OpaqueKind;
using read::OpaqueRegion;
using read::Region;
using layout::regions::untyped_kind;

constexpr std::uint64_t SECTOR = geometry::SECTOR_SIZE;

// What sector `p` of the block holds.
std::expected<NamedSector, EditError> classify(const std::vector<Region>& block, std::uint64_t p,
                                               const std::filesystem::path& source) {
  // `at` is the first sector of the current region. With region sizes 1, 32 and 1, sector 33
  // passes the first two and lands at the start of the third.
  std::uint64_t at = 0;
  for (const auto& r : block) {
    const std::uint64_t n = r.byte_len() / SECTOR;
    if (p >= at + n) {
      at += n;
      continue;
    }
    const auto kind = untyped_kind(r);
    if (r.get_if<track_text::TrackText>() || kind == OpaqueKind::TrackText) return NamedSector::TrackText;
    // A region without an untyped kind was parsed into a structure, so it counts as a list or
    // record.
    if (!kind) return NamedSector::ListOrRecord;
    switch (*kind) {
      case OpaqueKind::AreaTocList:
      case OpaqueKind::AreaToc:
      case OpaqueKind::Trl1:
      case OpaqueKind::Trl2:
      case OpaqueKind::Igl:
      case OpaqueKind::Acc:
        return NamedSector::ListOrRecord;
      case OpaqueKind::AreaTocPad: {
        // Only the sector `p` points at is tested, not the whole pad region, so this is the byte
        // offset of that sector within the region.
        const std::uint64_t from = (p - at) * SECTOR;
        std::vector<std::uint8_t> bytes;
        if (const auto* b = r.get_if<BytesRegion>()) {
          if (from < b->bytes.size()) {
            bytes.assign(b->bytes.begin() + static_cast<std::ptrdiff_t>(from),
                         b->bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(from + SECTOR, b->bytes.size())));
          }
        } else {
          auto read = reflow::read_span(source, r.get_if<OpaqueRegion>()->offset + from, SECTOR);
          if (!read) return std::unexpected(EditError::SourceImageUnreadable{});
          bytes = std::move(*read);
        }
        const bool zero = std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
        return zero ? NamedSector::ZeroPad : NamedSector::Other;
      }
      default:
        return NamedSector::Other;
    }
  }
  // `p` lies beyond the end of the block.
  return NamedSector::Other;
}

}  // namespace

// Clears the index list and web link pointers separately in both TOC blocks of each area. A disc
// without a typed master TOC is returned unchanged with an empty list, since both the version and
// the block starts come from there.
std::expected<std::pair<read::Disc, std::vector<ClearedListPointer>>, EditError> clear_stale_list_pointers(
    const read::Disc& disc) {
  if (disc.is_not_an_image()) return std::unexpected(EditError::DiscNotTyped{});
  const auto* head = read::head_region_at(disc.master, geometry::MASTER_TOC_LSN * SECTOR);
  const auto* master = head ? head->get_if<master_toc::MasterToc>() : nullptr;
  if (!master) return std::pair{disc, std::vector<ClearedListPointer>{}};
  // True above version 1.29: 1.30 and 2.0 pass, 1.29 does not.
  const bool web_links = master->version[0] > 1 || (master->version[0] == 1 && master->version[1] > 29);
  read::Disc out = disc;
  std::vector<ClearedListPointer> cleared;
  for (std::size_t i = 0; i < out.areas.size(); ++i) {
    auto& area = out.areas[i];
    const auto* toc_1 = layout::regions::first_of<area_toc::AreaToc>(std::as_const(area.toc_1));
    if (!toc_1) continue;
    const bool stereo = toc_1->kind == area_toc::AreaKind::Stereo;
    // Block starts as LSNs, TOC-1 first. Adding a list pointer gives the absolute sector for the
    // report.
    const std::uint64_t starts[2] = {stereo ? master->area_1_toc_1_start : master->area_2_toc_1_start,
                                     stereo ? master->area_1_toc_2_start : master->area_2_toc_2_start};
    for (const WhichPointer which : {WhichPointer::IndexList, WhichPointer::TrackWebLinkList}) {
      // Limits the report to one entry per area and pointer. TOC-1 goes first, so TOC-2 supplies
      // the entry only if TOC-1 did not qualify; both are still cleared.
      bool recorded = false;
      for (std::size_t b = 0; b < 2; ++b) {
        auto& block = b == 0 ? area.toc_1 : area.toc_2;
        const auto* toc = layout::regions::first_of<area_toc::AreaToc>(std::as_const(block));
        if (!toc) continue;
        const auto& lp = toc->list_pointers;
        const std::uint16_t p = which == WhichPointer::IndexList ? lp.index_list_ptr : lp.track_weblink_list_ptr;
        const bool has_trl2 = std::any_of(block.begin(), block.end(), [](const Region& r) { return r.get_if<trl2::Trl2>(); });
        // The pointer must be set and lie at or before Track_Text_Ptr: with Track_Text_Ptr 5, a
        // value of 5 qualifies and 37 does not. If Track_Text_Ptr is 0, nothing can qualify.
        const bool qualifies = p != 0 && p <= lp.track_text_ptr &&
                               (which == WhichPointer::IndexList ? has_trl2 : web_links);
        if (!qualifies) continue;
        // `p` is a copy, so both this lookup and the report below use the old value even after the
        // field is zeroed.
        auto held = classify(block, p, disc.source_iso);
        if (!held) return std::unexpected(held.error());
        std::uint32_t flags = 0;
        for (auto& r : block) {
          if (auto* t = std::get_if<area_toc::AreaToc>(&r.value)) {
            (which == WhichPointer::IndexList ? t->list_pointers.index_list_ptr
                                              : t->list_pointers.track_weblink_list_ptr) = 0;
          } else if (auto* t2 = std::get_if<trl2::Trl2>(&r.value); t2 && which == WhichPointer::IndexList) {
            for (auto& d : t2->durations) {
              // Bit 7 of the track flags goes together with the index list pointer, and the other
              // bits stay: 0x81 becomes 0x01. `flags` counts the entries changed.
              if (d.track_flags & 0x80) {
                d.track_flags &= 0x7F;
                ++flags;
              }
            }
          }
        }
        if (!recorded) {
          cleared.push_back({i + 1, starts[b] + p, flags, *held, stereo, which});
          recorded = true;
        }
      }
    }
  }
  return std::pair{std::move(out), std::move(cleared)};
}

}  // namespace sacd_core::list_pointer_repair
