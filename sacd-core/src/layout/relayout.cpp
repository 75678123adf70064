/*
 * Recomputes the sector addresses stored in a disc's records from the sizes of its regions.
 * relayout works on a copy: positions finds where each area's parts lie, write_area updates the
 * Area TOCs, track start addresses and access lists, and the Master TOC then gets the new starts
 * and sizes. Its mirrors are synced and the finished layout is validated before the copy is
 * returned, so a failure leaves the caller's disc as it was. For a source recognised as a bridge
 * image, a further transformation follows.
 */
#include "sacd_core/layout/relayout.hpp"

#include <fmt/format.h>

#include <limits>

#include "sacd_core/base/geometry.hpp"
#include "sacd_core/layout/bridge_move.hpp"
#include "sacd_core/layout/compile.hpp"
#include "sacd_core/layout/mirrors.hpp"
#include "sacd_core/layout/validate.hpp"
#include "sacd_core/records/access_list.hpp"
#include "layout/regions.hpp"

namespace sacd_core::reflow {

namespace {

using read::BytesRegion;
using read::OpaqueKind;
using read::OpaqueRegion;
using read::Region;
using layout::regions::first_of;
using layout::regions::primary_master_toc;

constexpr std::uint64_t SECTOR = geometry::SECTOR_SIZE;
constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();
// An access list read from the source image must have exactly this length.
constexpr std::uint64_t ACCESS_LIST_BYTES = 65'536;
// Access list addresses take three bytes, so 16,777,215 is the highest sector they can name.
constexpr std::uint32_t ACCESS_ADDRESS_MAX = 0xFFFFFF;

ReflowError malformed(std::string text) { return ReflowError::MalformedLayout{std::move(text)}; }

// Recognises an access list both in the source image and in memory, since a shift turns the first
// form into the second.
bool is_acc(const Region& r) {
  if (r.opaque(OpaqueKind::Acc)) return true;
  const auto* b = r.get_if<BytesRegion>();
  return b && b->kind == OpaqueKind::Acc;
}

std::expected<std::uint64_t, ReflowError> add(std::uint64_t a, std::uint64_t b) {
  // Compares against the room left instead of adding first, as the sum itself would wrap.
  if (a > std::numeric_limits<std::uint64_t>::max() - b) return std::unexpected(malformed("LSN accumulation overflowed u64"));
  return a + b;
}

// Where each area lies, from the sizes of the regions alone.
std::expected<std::vector<AreaLsn>, ReflowError> positions(const read::Disc& disc) {
  auto cursor = block_sectors(disc.master, false);
  if (!cursor) return std::unexpected(cursor.error());
  std::vector<AreaLsn> out;
  // Each area starts where the previous one ends. With a head of 540 sectors, a TOC-1 of 10, audio
  // of 1000, 2 sectors after the audio and a TOC-2 of 10, TOC-1 starts at 540, audio at 550, TOC-2
  // at 1552 and the next area at 1562.
  for (const auto& a : disc.areas) {
    AreaLsn p;
    p.toc_1_start = *cursor;
    auto toc_1 = block_sectors(a.toc_1, false);
    if (!toc_1) return std::unexpected(toc_1.error());
    auto audio_start = add(p.toc_1_start, *toc_1);
    if (!audio_start) return std::unexpected(audio_start.error());
    p.audio_start = *audio_start;
    // The division below would drop a partial sector and place everything behind the audio too
    // early.
    if (a.audio.len % SECTOR != 0) {
      return std::unexpected(
          malformed(fmt::format("audio region length {} is not a whole number of sectors ({})", a.audio.len, SECTOR)));
    }
    p.audio_sectors = a.audio.len / SECTOR;
    auto post = block_sectors(a.post_audio, false);
    if (!post) return std::unexpected(post.error());
    auto after_audio = add(p.audio_start, p.audio_sectors);
    if (!after_audio) return std::unexpected(after_audio.error());
    auto toc_2_start = add(*after_audio, *post);
    if (!toc_2_start) return std::unexpected(toc_2_start.error());
    p.toc_2_start = *toc_2_start;
    auto toc_2 = block_sectors(a.toc_2, false);
    if (!toc_2) return std::unexpected(toc_2.error());
    auto next = add(p.toc_2_start, *toc_2);
    if (!next) return std::unexpected(next.error());
    cursor = *next;
    // The lengths for the size fields are counted with the flag set to true, separately from the
    // extents above that place the blocks.
    auto len_1 = block_sectors(a.toc_1, true);
    if (!len_1) return std::unexpected(len_1.error());
    auto len_2 = block_sectors(a.toc_2, true);
    if (!len_2) return std::unexpected(len_2.error());
    p.toc_1_length = *len_1;
    p.toc_2_length = *len_2;
    out.push_back(p);
  }
  return out;
}

std::expected<void, ReflowError> shift_trl1(trl1::Trl1& list, std::int64_t d, std::size_t i) {
  // Every address is checked before any is changed.
  for (const std::uint32_t a : list.track_start_address) {
    // Signed 64-bit arithmetic holds any 32-bit address moved either way. Address 600 shifted by
    // -20 becomes 580, while address 10 would fall below zero and is refused.
    const std::int64_t moved = static_cast<std::int64_t>(a) + d;
    if (moved < 0 || static_cast<std::uint64_t>(moved) > U32_MAX) {
      return std::unexpected(
          malformed(fmt::format("area {}: Trl1 start address {} shifted by {} is out of range", i, a, d)));
    }
  }
  for (auto& a : list.track_start_address) a = static_cast<std::uint32_t>(static_cast<std::int64_t>(a) + d);
  return {};
}

// The fields of one area; `p` holds its new place.
std::expected<void, ReflowError> write_area(read::DiscArea& area, const AreaLsn& p, std::size_t i,
                                            const std::filesystem::path& source) {
  // The last sector is computed as start plus count minus one, which has no meaning for an empty
  // audio region.
  if (p.audio_sectors == 0) return std::unexpected(malformed(fmt::format("area {}: audio occupies zero sectors", i)));
  auto* toc_1 = first_of<area_toc::AreaToc>(area.toc_1);
  if (!toc_1) return std::unexpected(ReflowError::StructureNotTyped{"AreaToc (TOC-1)", i});
  if (p.audio_start > std::numeric_limits<std::uint64_t>::max() - (p.audio_sectors - 1)) {
    return std::unexpected(
        malformed(fmt::format("area {}: audio LSN {} + {} sectors overflows", i, p.audio_start, p.audio_sectors)));
  }
  // The end is inclusive: 1000 sectors from 550 end at 1549.
  const std::uint64_t end = p.audio_start + p.audio_sectors - 1;
  if (p.audio_start > U32_MAX) {
    return std::unexpected(malformed(fmt::format("area {}: track_start LSN {} exceeds u32", i, p.audio_start)));
  }
  if (end > U32_MAX) return std::unexpected(malformed(fmt::format("area {}: track_end LSN {} exceeds u32", i, end)));
  // The size field has 16 bits, so the length is checked before the narrowing cast in the lambda
  // below.
  if (p.toc_1_length > 0xFFFF) {
    return std::unexpected(malformed(fmt::format("area {}: TOC-1 size {} exceeds u16", i, p.toc_1_length)));
  }
  if (p.toc_2_length > 0xFFFF) {
    return std::unexpected(malformed(fmt::format("area {}: TOC-2 size {} exceeds u16", i, p.toc_2_length)));
  }
  // The audio displacement, once the new start is known to fit 32 bits.
  const std::int64_t d = static_cast<std::int64_t>(p.audio_start) - static_cast<std::int64_t>(toc_1->track_start);
  // Overwrites track_start, so the displacement d has to be taken from the old value first;
  // afterwards it would come out as zero.
  const auto write = [&](area_toc::AreaToc& t, std::uint64_t length) {
    t.track_start = static_cast<std::uint32_t>(p.audio_start);
    t.track_end = static_cast<std::uint32_t>(end);
    t.size = static_cast<std::uint16_t>(length);
  };
  write(*toc_1, p.toc_1_length);
  auto* toc_2 = first_of<area_toc::AreaToc>(area.toc_2);
  if (!toc_2) return std::unexpected(ReflowError::StructureNotTyped{"AreaToc (TOC-2 mirror)", i});
  write(*toc_2, p.toc_2_length);
  // With the audio in its old place, the addresses in the track and access lists still hold, and a
  // disc whose Trl1 is not parsed can pass.
  if (d == 0) return {};

  // The displacement measured on TOC-1 is applied to both copies, so both must hold a parsed Trl1.
  for (auto* block : {&area.toc_1, &area.toc_2}) {
    auto* list = first_of<trl1::Trl1>(*block);
    if (!list) return std::unexpected(ReflowError::StructureNotTyped{"Trl1", i});
    if (auto r = shift_trl1(*list, d, i); !r) return r;
  }

  const bool declared = area_declares_access_list(area);
  // A pointer in either Area TOC or an access list region in either block is enough to require the
  // shift.
  if (declared || block_has_acc(area.toc_1) || block_has_acc(area.toc_2)) {
    // Access lists are only moved towards higher sectors; a negative displacement is refused.
    if (d < 0 || static_cast<std::uint64_t>(d) > U32_MAX) return std::unexpected(ReflowError::AccessListPresent{i});
    auto n1 = shift_block_access_lists(area.toc_1, source, d, i);
    if (!n1) return std::unexpected(n1.error());
    auto n2 = shift_block_access_lists(area.toc_2, source, d, i);
    if (!n2) return std::unexpected(n2.error());
    // The Area TOC points to an access list but neither block has a region for it, so its
    // addresses could not be updated.
    if (*n1 + *n2 == 0 && declared) return std::unexpected(ReflowError::AccessListPresent{i});
  }
  return {};
}

// The three values one area contributes to the Master TOC, gathered for all areas before that
// record is changed.
struct MasterFields {
  std::uint32_t toc_1_start = 0, toc_2_start = 0;
  std::uint16_t length = 0;
};

}  // namespace

// A nonzero pointer in either copy counts, so mirrors that disagree are treated as having a list.
bool area_declares_access_list(const read::DiscArea& area) {
  if (const auto* t = first_of<area_toc::AreaToc>(area.toc_1); t && t->list_pointers.access_list_ptr != 0) return true;
  const auto* t2 = first_of<area_toc::AreaToc>(area.toc_2);
  return t2 && t2->list_pointers.access_list_ptr != 0;
}

bool block_has_acc(std::span<const Region> block) {
  return std::any_of(block.begin(), block.end(), is_acc);
}

// Adds d to every address in each access list of the block and returns how many lists were
// rewritten. The upper bound is the only one tested, so d must not be negative, which write_area
// ensures. A list from the source image ends up in memory, since its changed bytes no longer match
// the image.
std::expected<std::size_t, ReflowError> shift_block_access_lists(std::vector<Region>& block,
                                                                 const std::filesystem::path& source, std::int64_t d,
                                                                 std::size_t area) {
  std::size_t count = 0;
  for (auto& r : block) {
    if (!is_acc(r)) continue;
    std::vector<std::uint8_t> bytes;
    if (const auto* o = r.get_if<OpaqueRegion>()) {
      // The length is checked before the image is read, so a region of another size costs no read.
      if (o->len != ACCESS_LIST_BYTES) return std::unexpected(ReflowError::AccessListPresent{area});
      auto read = read_span(source, o->offset, o->len);
      if (!read) return std::unexpected(ReflowError::AccessListReadFailed{read.error()});
      bytes = std::move(*read);
    } else {
      bytes = r.get_if<BytesRegion>()->bytes;
    }
    auto list = access_list::AccessList::parse(bytes);
    if (!list) return std::unexpected(ReflowError::AccessListPresent{area});
    const auto address = [&](std::size_t at) {
      // Addresses are stored with the highest byte first: the bytes 01 02 03 give 0x010203, or
      // 66051.
      return (std::uint32_t{bytes[at]} << 16) | (std::uint32_t{bytes[at + 1]} << 8) | bytes[at + 2];
    };
    // All addresses of a list are tested before the first is changed, so the loop below cannot
    // overflow three bytes halfway through.
    for (const std::size_t at : list->address_field_offsets) {
      if (static_cast<std::int64_t>(address(at)) + d > ACCESS_ADDRESS_MAX) {
        return std::unexpected(ReflowError::AccessListPresent{area});
      }
    }
    for (const std::size_t at : list->address_field_offsets) {
      const auto v = static_cast<std::uint32_t>(static_cast<std::int64_t>(address(at)) + d);
      bytes[at] = static_cast<std::uint8_t>(v >> 16);
      bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
      bytes[at + 2] = static_cast<std::uint8_t>(v);
    }
    // Replacing the element in place keeps the member order and the vector's size, so the loop
    // over the block goes on undisturbed.
    r = BytesRegion{OpaqueKind::Acc, std::move(bytes)};
    ++count;
  }
  return count;
}

std::expected<read::Disc, ReflowError> relayout(const read::Disc& disc) {
  if (disc.is_not_an_image()) return std::unexpected(ReflowError::Unrecognised{});
  if (disc.areas.size() > 2) return std::unexpected(ReflowError::TooManyAreas{disc.areas.size()});
  // Only the places of TOC-1 and TOC-2 are recomputed. A disc that records a TOC-3 or TOC-4 would
  // keep old addresses for them, so it is refused.
  if (layout::regions::toc_b_present(disc.master)) return std::unexpected(ReflowError::AreaTocBPresent{});
  // All changes go to this copy, which is given up on any error below.
  read::Disc out = disc;
  auto places = positions(out);
  if (!places) return std::unexpected(places.error());
  for (std::size_t i = 0; i < out.areas.size(); ++i) {
    if (auto r = write_area(out.areas[i], (*places)[i], i, disc.source_iso); !r) return std::unexpected(r.error());
  }
  // The kind in the Area TOC decides which Master TOC fields an area fills, not its position in
  // the list. A kind that does not occur leaves its fields as they were.
  std::optional<MasterFields> stereo, multichannel;
  for (std::size_t i = 0; i < out.areas.size(); ++i) {
    const AreaLsn& p = (*places)[i];
    // The starts are 64-bit sums, so they are checked before being narrowed to the 32-bit fields.
    if (p.toc_1_start > U32_MAX) {
      return std::unexpected(malformed(fmt::format("area {} toc_1_start LSN {} exceeds u32", i, p.toc_1_start)));
    }
    if (p.toc_2_start > U32_MAX) {
      return std::unexpected(malformed(fmt::format("area {} toc_2_start LSN {} exceeds u32", i, p.toc_2_start)));
    }
    if (p.toc_1_length > 0xFFFF) {
      return std::unexpected(malformed(fmt::format("area {} toc_size {} exceeds u16", i, p.toc_1_length)));
    }
    const auto* toc = first_of<area_toc::AreaToc>(out.areas[i].toc_1);
    if (!toc) return std::unexpected(ReflowError::StructureNotTyped{"AreaToc (TOC-1)", i});
    const MasterFields f{static_cast<std::uint32_t>(p.toc_1_start), static_cast<std::uint32_t>(p.toc_2_start),
                         static_cast<std::uint16_t>(p.toc_1_length)};
    (toc->kind == area_toc::AreaKind::Stereo ? stereo : multichannel) = f;
  }
  // The record must be parsed and start exactly at sector 510, because the mirror sync below takes
  // its source from there.
  auto* master = primary_master_toc(out.master);
  if (!master) return std::unexpected(ReflowError::StructureNotTyped{"MasterToc primary (LSN 510)", 0});
  if (stereo) {
    master->area_1_toc_1_start = stereo->toc_1_start;
    master->area_1_toc_2_start = stereo->toc_2_start;
    master->area_1_toc_size = stereo->length;
  }
  if (multichannel) {
    master->area_2_toc_1_start = multichannel->toc_1_start;
    master->area_2_toc_2_start = multichannel->toc_2_start;
    master->area_2_toc_size = multichannel->length;
  }
  // The other Master TOC copies still hold the old addresses here, so they are updated before the
  // layout is validated.
  if (auto r = authoring::sync_master_toc_mirrors_from_primary(out); !r) {
    return std::unexpected(ReflowError::MirrorSyncFailed{r.error().debug()});
  }
  // Checks the layout compiled from the finished copy. A single issue is enough to refuse the
  // result, and the error carries the texts of all of them.
  const auto issues = layout::validate_layout(layout::compile_layout(out).regions);
  if (!issues.empty()) {
    std::vector<std::string> texts;
    for (const auto& i : issues) texts.push_back(i.text);
    return std::unexpected(ReflowError::PostconditionFailed{std::move(texts)});
  }
  return out;
}

// The plain relayout comes first, and its errors are returned before the source is examined. If
// the source is no bridge image, that result is final; otherwise it is handed over to the bridge
// transformation.
std::expected<read::Disc, ReflowError> relayout_following_the_bridge(const std::filesystem::path& source,
                                                                     const read::Disc& disc) {
  auto relaid = relayout(disc);
  if (!relaid) return relaid;
  auto bridge = source_is_bridge(source);
  if (!bridge) return std::unexpected(bridge.error());
  if (!*bridge) return relaid;
  return transform_bridge_into(source, std::move(*relaid));
}

}  // namespace sacd_core::reflow
