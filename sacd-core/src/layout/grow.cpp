/*
 * Makes room for track text in both TOC copies of an area, either by enlarging an existing
 * Track_Text or by inserting a new one. Each route edits a copy of the disc and then picks between
 * two ways to find the space. If the zero pads that end both blocks are large enough, sectors are
 * taken from them; otherwise the blocks get longer and the whole disc is laid out again, with a
 * further transform for a bridge source. Discs that fail the checks for a move are refused before
 * that relayout.
 */
#include "sacd_core/layout/grow.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "layout/regions.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/layout/bridge_move.hpp"
#include "sacd_core/layout/compile.hpp"
#include "sacd_core/layout/list_guard.hpp"
#include "sacd_core/layout/relayout.hpp"

namespace sacd_core::reflow {

namespace {

using read::BytesRegion;
using read::OpaqueKind;
using read::OpaqueRegion;
using read::Region;
using layout::regions::first_of;
using layout::regions::found_master_toc;
using layout::regions::toc_b_present;
using layout::regions::untyped_kind;

constexpr std::uint64_t S = geometry::SECTOR_SIZE;
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

ReflowError malformed(std::string text) { return ReflowError::MalformedLayout{std::move(text)}; }

// Major and minor are compared as a pair, so 1.30 and 2.0 pass while 1.20 does not.
bool version_1_30_or_later(const master_toc::MasterToc& m) {
  return m.version[0] > 1 || (m.version[0] == 1 && m.version[1] >= 30);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > U64_MAX - b ? U64_MAX : a + b; }

// TOC-1 is grown before TOC-2 is looked at, so an error on the second side leaves the two copies
// unequal. Pass in areas that can be thrown away on failure.
std::expected<void, ReflowError> grow_both(std::vector<read::DiscArea>& areas, std::size_t area,
                                           std::uint16_t target) {
  struct Side {
    std::vector<Region>* block;
    const char* what;
    const char* label;
  };
  for (const Side side : {Side{&areas[area].toc_1, "TrackText (TOC-1)", "TOC-1"},
                          Side{&areas[area].toc_2, "TrackText (TOC-2 mirror)", "TOC-2"}}) {
    auto* tt = first_of<track_text::TrackText>(*side.block);
    if (!tt) return std::unexpected(ReflowError::StructureNotTyped{side.what, area});
    if (auto ok = tt->grow_to(std::size_t{target} * S); !ok)
      return std::unexpected(malformed(fmt::format("area {}: grow {} Track_Text: {}", area, side.label, ok.error().debug())));
  }
  return {};
}

std::expected<void, ReflowError> shift_both(std::vector<read::DiscArea>& areas, std::size_t area, std::uint16_t k) {
  auto* t1 = first_of<area_toc::AreaToc>(areas[area].toc_1);
  if (!t1) return std::unexpected(ReflowError::StructureNotTyped{"AreaToc (TOC-1)", area});
  if (auto ok = shift_following_list_pointers(*t1, k); !ok) return ok;
  auto* t2 = first_of<area_toc::AreaToc>(areas[area].toc_2);
  if (!t2) return std::unexpected(ReflowError::StructureNotTyped{"AreaToc (TOC-2 mirror)", area});
  return shift_following_list_pointers(*t2, k);
}

}  // namespace

// Only lists behind the Track_Text matter here, since those are the ones a grow has to move. A
// pointer of 0 can never exceed track_text_ptr, so an absent list passes. With a size of 40, a
// pointer of 39 is in bounds and 40 is not.
bool trailing_list_out_of_bounds(const area_toc::AreaToc& toc) {
  const auto& p = toc.list_pointers;
  return std::ranges::any_of(std::array{p.index_list_ptr, p.track_weblink_list_ptr, p.set_of_playlists_ptr},
                             [&](std::uint16_t q) { return q > p.track_text_ptr && q >= toc.size; });
}

// The offset counts sectors from the start of the block and must hit the first sector of a list.
// An offset inside a region, past the end or at a region of another kind gives no value.
std::optional<std::uint64_t> area_toc_list_sectors_at(std::span<const Region> block, std::uint64_t offset) {
  std::uint64_t sum = 0;
  for (const auto& r : block) {
    if (sum == offset) {
      if (untyped_kind(r) == OpaqueKind::AreaTocList) return r.byte_len() / S;
      return std::nullopt;
    }
    if (sum > offset) break;
    sum += r.byte_len() / S;
  }
  return std::nullopt;
}

// Only the last region is considered, and only when it refers to the source: a pad held as bytes
// has no source offset for callers to advance, so it gives null.
OpaqueRegion* area_toc_pad_mut(std::vector<Region>& block) {
  if (block.empty()) return nullptr;
  auto* o = std::get_if<OpaqueRegion>(&block.back().value);
  return o && o->kind == OpaqueKind::AreaTocPad ? o : nullptr;
}

const OpaqueRegion* area_toc_pad(const std::vector<Region>& block) {
  return block.empty() ? nullptr : block.back().opaque(OpaqueKind::AreaTocPad);
}

// Counts the whole trailing run, which may span several regions, whereas area_toc_pad sees just
// the last one.
std::uint64_t pad_run_sectors(std::span<const Region> block) {
  std::uint64_t n = 0;
  for (std::size_t i = trailing_pad_run_start(block); i < block.size(); ++i) n += block[i].byte_len() / S;
  return n;
}

// Every doubtful case counts as not zero: a pad longer than kPadCheckLimit, a failed seek or read,
// or a region that is neither bytes nor opaque. Callers then leave the pad alone.
bool pad_region_is_zero(file::ReadFile& source, const Region& region) {
  if (const auto* b = region.get_if<BytesRegion>())
    return std::ranges::all_of(b->bytes, [](std::uint8_t x) { return x == 0; });
  const auto* o = region.get_if<OpaqueRegion>();
  if (!o || o->len > kPadCheckLimit) return false;
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(o->len));
  if (!source.seek(o->offset) || !source.read_exact(buf)) return false;
  return std::ranges::all_of(buf, [](std::uint8_t x) { return x == 0; });
}

// A block that does not end in a pad gives false, not a vacuous true, because callers take true to
// mean that there is a gap to use.
bool block_pad_run_is_zero(file::ReadFile& source, std::span<const Region> block) {
  if (block.empty() || !is_pad(block.back())) return false;
  for (std::size_t i = trailing_pad_run_start(block); i < block.size(); ++i)
    if (!pad_region_is_zero(source, block[i])) return false;
  return true;
}

// Tells whether the gap at the end of both TOC blocks may be overwritten. Run it before a pad is
// trimmed, so that the sectors about to be taken over are among those read.
bool pad_runs_are_reserved_zero(const read::Disc& disc, std::size_t area) {
  if (area >= disc.areas.size()) return false;
  const auto& a = disc.areas[area];
  for (const auto* block : {&a.toc_1, &a.toc_2}) {
    const auto* toc = first_of<area_toc::AreaToc>(*block);
    if (!toc) return false;
    const auto used = block_sectors(*block, true);
    // The pad must begin at or after the end the Area TOC declares. With a size of 40 and only 38
    // sectors ahead of the pad, the first two pad sectors belong to the declared TOC and are not
    // free.
    if (!used || *used < toc->size) return false;
  }
  auto source = file::ReadFile::open(disc.source_iso);
  if (!source) return false;
  return block_pad_run_is_zero(*source, a.toc_1) && block_pad_run_is_zero(*source, a.toc_2);
}

// One non-zero field is enough. Without a typed Master TOC there is nothing to test and the answer
// is false.
bool post_audio_area_present(const std::vector<Region>& head) {
  const auto* m = found_master_toc(head);
  if (!m) return false;
  const auto& b = m->disc_info_2;
  return b.ext_toc_start != 0 || b.ext_data_start != 0 || b.ext_data_end != 0 || b.ekb2_start != 0 ||
         b.rev_area_start != 0 || b.rev_area_end != 0;
}

// A bridge source or an absent or empty tail never blocks. Otherwise the answer comes from the
// first kTailProbeBytes of the source, and a source that cannot be opened or read counts as
// blocking.
bool tail_blocks_a_relocate(const read::Disc& disc, bool is_bridge) {
  if (is_bridge || !disc.tail || disc.tail->byte_len() == 0) return false;
  auto source = file::ReadFile::open(disc.source_iso);
  if (!source) return true;
  std::vector<std::uint8_t> head(kTailProbeBytes);
  if (!source->seek(0) || !source->read_exact(head)) return true;
  return std::ranges::any_of(head, [](std::uint8_t x) { return x != 0; });
}

// Returns both the region index, for the insert, and the sector offset, for track_text_ptr. The
// place is in front of the first untyped list or pad, or the end of the block if there is none. A
// length that is not whole sectors before that place is an error, because the offset could not be
// expressed in sectors.
std::expected<std::pair<std::size_t, std::uint64_t>, edit_types::EditError> track_text_insertion_point(
    std::span<const Region> block) {
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const auto kind = untyped_kind(block[i]);
    if (kind == OpaqueKind::AreaTocList || kind == OpaqueKind::AreaTocPad) return std::pair{i, offset};
    const std::uint64_t len = block[i].byte_len();
    if (len % S != 0)
      return std::unexpected(edit_types::EditError::Sacd{
          fmt::format("track_text_insertion_point: region length {} is not a whole number of sectors", len)});
    offset += len / S;
  }
  return std::pair{block.size(), offset};
}

// Adds k to each list pointer that lies behind the Track_Text. With track_text_ptr 5 and k 3, a
// pointer of 10 becomes 13, while 4 or 0 stays as it is. toc.size is not touched, and
// track_list_3_ptr is not moved either: the callers' checks refuse a disc where it lies behind the
// Track_Text.
std::expected<void, ReflowError> shift_following_list_pointers(area_toc::AreaToc& toc, std::uint16_t k) {
  auto& p = toc.list_pointers;
  // The new values gather in a copy that is stored only after all three fit in 16 bits, so an
  // overflow leaves the TOC unchanged.
  auto shifted = p;
  for (std::uint16_t area_toc::ListPointers::*field : {&area_toc::ListPointers::index_list_ptr,
                                                       &area_toc::ListPointers::track_weblink_list_ptr,
                                                       &area_toc::ListPointers::set_of_playlists_ptr}) {
    if (p.*field <= p.track_text_ptr) continue;
    const std::uint32_t sum = std::uint32_t{p.*field} + k;
    if (sum > 0xFFFF) return std::unexpected(malformed("trailing List_Pointer overflows the Area-TOC offset range on grow"));
    shifted.*field = static_cast<std::uint16_t>(sum);
  }
  p = shifted;
  return {};
}

// Grows the text in place: diff must be target minus the present size in sectors, so that what the
// text gains is what the pad loses and the block keeps its length. The regions after the block
// then need not move.
std::expected<void, ReflowError> consume_gap(std::vector<read::DiscArea>& areas, std::size_t area,
                                             std::uint16_t target, std::uint16_t diff) {
  if (auto ok = grow_both(areas, area, target); !ok) return ok;
  struct Side {
    std::vector<Region>* block;
    const char* what;
    const char* too_small;
  };
  for (const Side side : {Side{&areas[area].toc_1, "AreaTocPad (TOC-1)", "area {}: TOC-1 gap too small to consume"},
                          Side{&areas[area].toc_2, "AreaTocPad (TOC-2 mirror)", "area {}: TOC-2 mirror gap too small"}}) {
    auto* pad = area_toc_pad_mut(*side.block);
    if (!pad) return std::unexpected(ReflowError::StructureNotTyped{side.what, area});
    const std::uint64_t take = std::uint64_t{diff} * S;
    if (pad->len < take) return std::unexpected(malformed(fmt::format(fmt::runtime(side.too_small), area)));
    // Sectors leave the front of the pad, so its source offset moves on by the same amount and the
    // rest still refers to its own bytes. A pad of 10 sectors with a diff of 3 keeps 7, starting 3
    // sectors later.
    pad->len -= take;
    pad->offset = saturating_add(pad->offset, take);
  }
  return shift_both(areas, area, diff);
}

// Grows the text without touching the pad, so both blocks get longer and everything behind them
// must be laid out again by the caller.
std::expected<void, ReflowError> relocate(std::vector<read::DiscArea>& areas, std::size_t area,
                                          std::uint16_t target) {
  const auto* tt = first_of<track_text::TrackText>(areas[area].toc_1);
  // The old size has to be read before grow_both changes it, or the pointer shift would come out
  // as 0. A missing Track_Text gives 0 here and is then refused by grow_both.
  const std::uint64_t cur = tt ? tt->block_len / S : 0;
  const auto g = static_cast<std::uint16_t>(target > cur ? target - cur : 0);
  if (auto ok = grow_both(areas, area, target); !ok) return ok;
  return shift_both(areas, area, g);
}

// The bounds and track_list_3_ptr are checked in all areas, not just the edited one, as the
// relayout that may follow takes in the whole disc.
std::expected<void, ReflowError> created_track_text_gates(const std::vector<read::DiscArea>& areas,
                                                          std::size_t area) {
  for (std::size_t i = 0; i < areas.size(); ++i) {
    for (const auto* block : {&areas[i].toc_1, &areas[i].toc_2}) {
      const auto* toc = first_of<area_toc::AreaToc>(*block);
      if (!toc) continue;
      if (toc->list_pointers.track_list_3_ptr > toc->list_pointers.track_text_ptr)
        return std::unexpected(ReflowError::TrackList3Present{i});
      if (trailing_list_out_of_bounds(*toc)) return std::unexpected(ReflowError::TrailingListOutOfBounds{i});
    }
    // Only the edited area had its pointers moved, so only there must they be shown to land on
    // real lists.
    if (i == area)
      if (auto ok = declared_lists_start_at_their_pointers(areas[i], i); !ok) return ok;
  }
  return {};
}

// Expects a disc whose new Track_Text is already inserted and whose pointers are already moved, so
// unlike relocate it shifts nothing. The checks on data in memory come first, before the source
// has to be opened.
std::expected<read::Disc, ReflowError> relocate_then_relayout(read::Disc disc, std::size_t area) {
  if (post_audio_area_present(disc.master)) return std::unexpected(ReflowError::PostAudioAreaPresent{});
  if (auto ok = created_track_text_gates(disc.areas, area); !ok) return std::unexpected(ok.error());
  const auto bridge = source_is_bridge(disc.source_iso);
  if (!bridge) return std::unexpected(bridge.error());
  if (tail_blocks_a_relocate(disc, *bridge)) return std::unexpected(ReflowError::NonEmptyTail{});
  auto relaid = relayout(disc);
  // A failed relayout is passed on as it is, and for a plain disc the relayout is already the
  // result. Only a bridge source goes on to the transform.
  if (!relaid || !*bridge) return relaid;
  const auto source = disc.source_iso;
  return transform_bridge_into(source, std::move(*relaid));
}

// Enlarges an existing Track_Text as far as the limits allow, not to a size the caller asks for.
// All structures it relies on are checked in both TOC copies before the disc is copied, and the
// input disc is never changed.
std::expected<read::Disc, ReflowError> make_room_for_track_text(const read::Disc& disc, std::size_t area) {
  if (disc.is_not_an_image()) return std::unexpected(ReflowError::Unrecognised{});
  if (area >= disc.areas.size()) return std::unexpected(ReflowError::StructureNotTyped{"area index out of range", area});
  if (toc_b_present(disc.master)) return std::unexpected(ReflowError::AreaTocBPresent{});
  const auto& a = disc.areas[area];
  const auto* toc_1 = first_of<area_toc::AreaToc>(a.toc_1);
  if (!toc_1) return std::unexpected(ReflowError::StructureNotTyped{"AreaToc (TOC-1)", area});
  const auto* toc_2 = first_of<area_toc::AreaToc>(a.toc_2);
  if (!toc_2) return std::unexpected(ReflowError::StructureNotTyped{"AreaToc (TOC-2 mirror)", area});
  for (const auto* t : {toc_1, toc_2})
    if (t->list_pointers.track_list_3_ptr > t->list_pointers.track_text_ptr)
      return std::unexpected(ReflowError::TrackList3Present{area});
  if (trailing_list_out_of_bounds(*toc_1) || trailing_list_out_of_bounds(*toc_2))
    return std::unexpected(ReflowError::TrailingListOutOfBounds{area});
  const auto* tt = first_of<track_text::TrackText>(a.toc_1);
  if (!tt) return std::unexpected(ReflowError::StructureNotTyped{"TrackText (TOC-1)", area});

  // The target: as far as the 79-sector Area TOC allows, keeping room for a
  // four-sector web-link list on a version 1.30 disc, capped at 32 sectors.
  const auto cur = static_cast<std::uint16_t>(std::min<std::size_t>(tt->block_len / S, 0xFFFF));
  const std::uint16_t length = toc_1->size;
  // The size of the web-link list already present, in sectors. It stays 0 if the pointer is 0,
  // lies before the Track_Text or does not name an untyped list.
  std::uint64_t w = 0;
  const auto& p = toc_1->list_pointers;
  if (p.track_weblink_list_ptr != 0 && p.track_weblink_list_ptr > p.track_text_ptr)
    w = area_toc_list_sectors_at(a.toc_1, p.track_weblink_list_ptr).value_or(0);
  std::uint16_t room = length >= kMaxAreaTocSectors ? 0 : static_cast<std::uint16_t>(kMaxAreaTocSectors - length);
  if (const auto* m = found_master_toc(disc.master); m && version_1_30_or_later(*m) && w <= 0xFFFF) {
    // An existing list counts towards the reserve. With the limits named above and a TOC of 70
    // sectors, room starts at 9; without a web-link list 4 are kept back and 5 remain, while a
    // list of 1 sector leaves 6.
    const std::uint64_t keep = w >= kWebLinkReserveSectors ? 0 : kWebLinkReserveSectors - w;
    room = static_cast<std::uint16_t>(room > keep ? room - keep : 0);
  }
  // Room of 5 and a present size of 1 give a target of 6. Room of 35 would give 36, which the cap
  // brings down to 32.
  const auto target = static_cast<std::uint16_t>(std::min<std::uint32_t>(kMaxTrackTextSectors, std::uint32_t{cur} + room));
  // Past this check the target exceeds the present size, so diff is at least 1 and a missing pad,
  // which counts as 0 sectors, can never satisfy the gap test.
  if (cur >= target)
    return std::unexpected(
        ReflowError::AreaTocTooLarge{area, length, cur, toc_1->kind != area_toc::AreaKind::Multichannel});

  read::Disc grown = disc;
  const auto diff = static_cast<std::uint16_t>(target - cur);
  const auto* pad_1 = area_toc_pad(a.toc_1);
  const auto* pad_2 = area_toc_pad(a.toc_2);
  const std::uint64_t d = pad_1 ? pad_1->len / S : 0;
  // The gap is the smaller of the two pads, since both copies must give up the same number. Pads
  // of 40 and 36 sectors cover a diff of 31, but 40 and 20 lead to a relocate.
  const std::uint64_t e = pad_2 ? std::min(d, pad_2->len / S) : 0;
  if (pad_runs_are_reserved_zero(disc, area) && e >= diff) {
    if (auto ok = consume_gap(grown.areas, area, target, diff); !ok) return std::unexpected(ok.error());
    return relayout_following_the_bridge(disc.source_iso, grown);
  }
  if (post_audio_area_present(grown.master)) return std::unexpected(ReflowError::PostAudioAreaPresent{});
  const auto bridge = source_is_bridge(disc.source_iso);
  if (!bridge) return std::unexpected(bridge.error());
  if (tail_blocks_a_relocate(grown, *bridge)) return std::unexpected(ReflowError::NonEmptyTail{});
  // This edits the disc only after the refusals above, and the relayout must follow, because the
  // longer blocks have not yet been given new positions.
  if (auto ok = relocate(grown.areas, area, target); !ok) return std::unexpected(ok.error());
  auto relaid = relayout(grown);
  if (!relaid || !*bridge) return relaid;
  return transform_bridge_into(disc.source_iso, std::move(*relaid));
}

}  // namespace sacd_core::reflow

namespace sacd_core::authoring {

namespace {

using edit_types::EditError;
using read::Region;
using layout::regions::first_of;
using reflow::ReflowError;

constexpr std::uint64_t S = geometry::SECTOR_SIZE;

// The Character_Set_Code of channel `c` in a channel table, when the table
// declares it and holds its entry.
std::optional<std::uint8_t> declared_code(const std::vector<std::uint8_t>& table, std::size_t c) {
  // The first byte of the table is the number of channels, and the code of channel c sits at byte
  // 10 + 4 * c: 10 for channel 0, 14 for channel 1. Both the count and the real length are tested,
  // so a table cut short gives no value instead of a read past its end.
  const std::size_t at = 10 + 4 * c;
  if (table.empty() || table[0] <= c || table.size() <= at) return std::nullopt;
  return table[at];
}

// Channel 0 is already there from new_empty, so the loop starts at 1, and a count of 0 or 1 adds
// nothing. A channel without a readable code falls back to 1. The area's TOC-1 must hold an
// AreaToc, which the caller has checked.
std::expected<void, EditError> push_declared_channels(read::DiscArea& area, std::uint8_t count) {
  if (count < 2) return {};
  auto* tt = first_of<track_text::TrackText>(area.toc_1);
  if (!tt)
    return std::unexpected(EditError::Sacd{
        "create_track_text_for_declared_channels: Track_Text vanished right after create_track_text_from_absent"});
  const auto& table = first_of<area_toc::AreaToc>(area.toc_1)->text_channels;
  for (std::uint8_t c = 1; c < count; ++c)
    if (auto ok = tt->push_locale(text::CharSet::from_disc_code(declared_code(table, c).value_or(1))); !ok) return ok;
  return {};
}

// A pad between the new Track_Text and the next list would be read as part
// of the Track_Text: it must hold nothing.
std::expected<void, EditError> abuts_no_hole_with_content(const read::Disc& disc, std::uint8_t area,
                                                          std::size_t at_1, std::size_t at_2) {
  std::optional<file::ReadFile> source;
  struct Side {
    const std::vector<Region>* block;
    std::size_t at;
    const char* label;
  };
  const auto& a = disc.areas[area];
  for (const Side side : {Side{&a.toc_1, at_1, "TOC-1"}, Side{&a.toc_2, at_2, "TOC-2"}}) {
    const auto& block = *side.block;
    const std::size_t next = side.at + 1;
    const std::size_t run = reflow::trailing_pad_run_start(block);
    // Only a pad in the middle of the block is a hole. For TOC, Track_Text, pad, list, pad the run
    // starts at 4 and index 2 is checked; for TOC, Track_Text, pad the run starts at 2, so that
    // pad is the end gap, which place_created judges.
    if (next >= block.size() || next >= run || !reflow::is_pad(block[next])) continue;
    // The source is opened only when a hole turns up, and then serves both sides, so a disc
    // without holes passes here without its source being read.
    if (!source) {
      auto opened = file::ReadFile::open(disc.source_iso);
      if (!opened)
        return std::unexpected(EditError::Reflow{ReflowError::MalformedLayout{fmt::format(
            "area {}: the source could not be opened to check the hole after Track_Text: {}", area,
            opened.error().display())}});
      source.emplace(std::move(*opened));
    }
    if (!reflow::pad_region_is_zero(*source, block[next]))
      return std::unexpected(EditError::Reflow{ReflowError::MalformedLayout{fmt::format(
          "area {}, {}: the new Track_Text would be followed by an unaccounted span that is not all zero - a reader "
          "would take those bytes for Track_Text; refusing",
          area, side.label)}});
  }
  return {};
}

// Finds space for a Track_Text that is already in the region lists. The pointers were moved when
// it was inserted, so only the pads remain to be adjusted here.
std::expected<read::Disc, ReflowError> place_created(const read::Disc& disc, std::uint8_t area) {
  if (layout::regions::toc_b_present(disc.master)) return reflow::relocate_then_relayout(disc, area);
  if (auto ok = reflow::created_track_text_gates(disc.areas, area); !ok) return std::unexpected(ok.error());
  const auto& a = disc.areas[area];
  // The measured length of the new text, so any channels must have been added to it before this
  // point.
  const std::uint64_t n = first_of<track_text::TrackText>(a.toc_1)->block_len / S;
  std::uint64_t avail = 0;
  if (reflow::pad_runs_are_reserved_zero(disc, area)) {
    const auto* pad_1 = reflow::area_toc_pad(a.toc_1);
    const auto* pad_2 = reflow::area_toc_pad(a.toc_2);
    avail = pad_1 && pad_2 ? std::min(pad_1->len, pad_2->len) / S : 0;
  }
  // If either pad is too short, not zero or missing, avail falls below the need and the disc is
  // laid out again instead.
  if (avail < n) return reflow::relocate_then_relayout(disc, area);
  read::Disc placed = disc;
  struct Side {
    std::vector<Region>* block;
    const char* what;
    const char* too_small;
  };
  auto& p = placed.areas[area];
  for (const Side side :
       {Side{&p.toc_1, "AreaTocPad (TOC-1)", "area {}: TOC-1 gap too small for the new Track_Text"},
        Side{&p.toc_2, "AreaTocPad (TOC-2 mirror)", "area {}: TOC-2 mirror gap too small for the new Track_Text"}}) {
    auto* pad = reflow::area_toc_pad_mut(*side.block);
    if (!pad) return std::unexpected(ReflowError::StructureNotTyped{side.what, area});
    if (pad->len < n * S)
      return std::unexpected(ReflowError::MalformedLayout{fmt::format(fmt::runtime(side.too_small), area)});
    // The pad gives up exactly the n sectors that the insert added, which brings the block back to
    // its old length. Its offset advances with it, so the remaining pad still refers to its own
    // source bytes.
    pad->len -= n * S;
    pad->offset = pad->offset > std::numeric_limits<std::uint64_t>::max() - n * S ? std::numeric_limits<std::uint64_t>::max()
                                                                                : pad->offset + n * S;
  }
  return reflow::relayout_following_the_bridge(disc.source_iso, placed);
}

}  // namespace

// Inserts an empty Track_Text into both TOC copies of an area that has none. All work is done on a
// copy, so an error at any step leaves the caller's disc as it was. The order matters: check both
// layouts, rewrite the TOC fields, insert the regions, add the channels, check for holes and only
// then find the space.
std::expected<read::Disc, EditError> create_track_text_from_absent(const read::Disc& working, std::uint8_t area) {
  if (area >= working.areas.size())
    return std::unexpected(
        EditError::AreaOutOfRange{area, static_cast<std::uint8_t>(std::min<std::size_t>(working.areas.size(), 255))});
  read::Disc disc = working;
  read::DiscArea& a = disc.areas[area];
  const auto* toc_1 = first_of<area_toc::AreaToc>(a.toc_1);
  if (!toc_1) return std::unexpected(EditError::RequiredRegionMissing{"AreaToc (TOC-1)"});
  // Values are copied out here because toc_1 points into the region list, and the insert further
  // down may move that list's storage.
  const std::uint8_t n_tracks = toc_1->track_count;
  const std::uint8_t n_channels = toc_1->text_channels.empty() ? 0 : toc_1->text_channels[0];
  // An area that declares no channel gets the plain ISO 646 set.
  const text::CharSet first_set = text::CharSet::from_disc_code(declared_code(toc_1->text_channels, 0).value_or(1));
  if (first_of<track_text::TrackText>(a.toc_1))
    return std::unexpected(EditError::Sacd{"create_track_text_from_absent: area already has a Track_Text"});
  // A non-zero pointer without a typed Track_Text means the area declares one that is held in some
  // other form, and a second one would contradict it.
  if (toc_1->list_pointers.track_text_ptr != 0)
    return std::unexpected(EditError::Sacd{
        "create_track_text_from_absent: area declares a Track_Text_Ptr != 0 (an opaque block is present); refusing "
        "to insert a duplicate region"});
  const auto at_1 = reflow::track_text_insertion_point(a.toc_1);
  if (!at_1) return std::unexpected(at_1.error());
  const std::uint64_t p1 = at_1->second;
  // Exactly two places are accepted: sector 5 without an access list and sector 37 with one. Any
  // other offset is refused rather than written to the pointer.
  const std::uint64_t expected_1 = toc_1->list_pointers.access_list_ptr != 0 ? 37 : 5;
  const auto* toc_2 = first_of<area_toc::AreaToc>(a.toc_2);
  if (!toc_2) return std::unexpected(EditError::RequiredRegionMissing{"AreaToc (TOC-2 mirror)"});
  if (p1 != expected_1)
    return std::unexpected(EditError::Sacd{fmt::format(
        "cannot create Track_Text: area layout puts it at sector offset {}, but with this area's Access_List_Ptr "
        "Track_Text_Ptr must be {}",
        p1, expected_1)});
  const auto at_2 = reflow::track_text_insertion_point(a.toc_2);
  if (!at_2) return std::unexpected(at_2.error());
  const std::uint64_t expected_2 = toc_2->list_pointers.access_list_ptr != 0 ? 37 : 5;
  // TOC-2 must agree twice, by its own Access_List_Ptr and by its own regions, since the single
  // offset p1 is written to both copies below.
  if (p1 != expected_2 || at_2->second != p1)
    return std::unexpected(EditError::Sacd{fmt::format(
        "cannot create Track_Text: TOC-2 mirror layout (offset {}) diverges from TOC-1 (offset {})", at_2->second, p1)});
  auto created = track_text::TrackText::new_empty(n_tracks, first_set);
  if (!created) return std::unexpected(EditError::Sacd{fmt::format("new_empty: {}", created.error().debug())});

  // Clamped, so that a value near the 16-bit limit cannot wrap round to a small and plausible
  // sector.
  const auto grow = [](std::uint16_t v) {
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(0xFFFF, std::uint32_t{v} + reflow::kCreatedTrackTextSectors));
  };
  for (auto* block : {&a.toc_1, &a.toc_2}) {
    area_toc::AreaToc toc = *first_of<area_toc::AreaToc>(*block);
    auto& lp = toc.list_pointers;
    // The test includes p1 itself, because the list that starts there is the one the new text
    // pushes back: with p1 at 5, a pointer of 5 becomes 5 + kCreatedTrackTextSectors, while 0
    // stays 0. A track_list_3_ptr beyond p1 moves too and then lies behind the Track_Text, which
    // created_track_text_gates refuses.
    for (std::uint16_t* q : {&lp.index_list_ptr, &lp.track_weblink_list_ptr, &lp.track_list_3_ptr,
                             &lp.set_of_playlists_ptr})
      if (*q >= p1) *q = grow(*q);
    toc.size = grow(toc.size);
    lp.track_text_ptr = static_cast<std::uint16_t>(p1);
    *first_of<area_toc::AreaToc>(*block) = std::move(toc);
  }
  // The indexes were found before either insert, and each block is changed once, so both still
  // hold. From here on they are also the positions of the new Track_Text regions.
  a.toc_1.insert(a.toc_1.begin() + static_cast<std::ptrdiff_t>(at_1->first), Region{*created});
  a.toc_2.insert(a.toc_2.begin() + static_cast<std::ptrdiff_t>(at_2->first), Region{std::move(*created)});
  // Channels go in before place_created, which measures the Track_Text to decide how many sectors
  // it needs.
  if (auto ok = push_declared_channels(a, n_channels); !ok) return std::unexpected(ok.error());
  if (auto ok = abuts_no_hole_with_content(disc, area, at_1->first, at_2->first); !ok)
    return std::unexpected(ok.error());
  auto placed = place_created(disc, area);
  if (!placed) return std::unexpected(EditError::Reflow{placed.error()});
  return std::move(*placed);
}

}  // namespace sacd_core::authoring
