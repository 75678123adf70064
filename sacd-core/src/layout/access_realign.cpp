/*
 * Rebuilds the seek index (the regions of kind Acc) of each disc area from where its audio frames
 * start, and counts the intervals that differ from the stored ones. realign_using copies the disc,
 * gets the frame starts through a callback and passes each stored list to rebuild, swapping a
 * region only when its bytes changed. The starts come from walking the image or from the caller.
 * misaligned_counts then compares the original with the copy, region by region. In the realigning
 * functions an empty optional means that the walk was stopped.
 */
#include "sacd_core/layout/access_realign.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <utility>

#include "sacd_core/audio/area.hpp"
#include "sacd_core/audio/area_encode.hpp"
#include "sacd_core/base/endian.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/base/saturating.hpp"
#include "sacd_core/io/source.hpp"
#include "sacd_core/layout/bridge_move.hpp"
#include "sacd_core/records/access_list.hpp"
#include "layout/regions.hpp"

namespace sacd_core::reflow {

namespace {

using read::BytesRegion;
using read::OpaqueKind;
using read::OpaqueRegion;
using read::Region;
using audio::area_encode::FrameInterval;
using layout::regions::first_of;
using layout::regions::untyped_kind;

constexpr std::uint64_t S = geometry::SECTOR_SIZE;
constexpr std::uint64_t kLargestAddress = 0xFFFFFF;
// A detail record must start below this offset from the detail table.
constexpr std::size_t kDetailTableRoom = 32742;
// Progress is reported after every this many frame starts.
constexpr std::size_t kProgressFrames = 4096;

// The first label stands for toc_1 and the second for toc_2; the loops below choose the block by
// comparing with kBlocks[0].
constexpr std::array<std::string_view, 2> kBlocks{"TOC-1", "TOC-2"};

bool is_acc(const Region& r) { return untyped_kind(r) == OpaqueKind::Acc; }

ReflowError not_whole_frames(std::size_t n, const audio::error::AudioError& e) {
  return ReflowError::MalformedLayout{fmt::format(
      "area {}: the audio does not demultiplex into whole frames, so where each frame starts cannot be "
      "established: {}",
      n, e.debug())};
}

// Where every frame of the area starts, from its first audio sector; nothing
// when `progress` asked to stop.
std::expected<std::optional<std::vector<std::uint32_t>>, ReflowError> area_frame_starts(
    const std::filesystem::path& source, const OpaqueRegion& audio, const area_toc::AreaToc& toc, std::size_t n,
    std::uint64_t done, const WalkProgress& progress) {
  auto opened = fs::ByteSource::open(source);
  if (!opened) return std::unexpected(ReflowError::AccessListRealignReadFailed{opened.error().display()});
  const fs::ByteSource& image = *opened;
  const audio::area::ReadFn read =
      [&image](std::uint64_t offset, std::size_t len) -> std::expected<std::vector<std::uint8_t>, audio::error::AudioError> {
    auto got = image.read_at(offset, len);
    if (!got) return std::unexpected(audio::error::AudioError::Truncated{len * 8, 0});
    return std::move(*got);
  };
  // Only the low four bits of area_flags are passed on to the scan.
  const audio::area::AreaSpan span{audio.offset, audio.len, static_cast<std::uint8_t>(toc.area_flags & 0x0F),
                                   toc.channel_count};
  bool cancelled = false;
  auto starts = audio::area::scan_frame_starts(
      span, read, kProgressFrames,
      [&](std::uint64_t bytes) { return !progress || progress(detail::saturating_add(done, bytes)); }, cancelled);
  // Tested before `starts`, so a stop is reported as a stop whatever the scan itself returned.
  if (cancelled) return std::nullopt;
  if (!starts) return std::unexpected(not_whole_frames(n, starts.error()));
  // A last report at the full length of the area, since the scan reports in steps and may end
  // between two of them. It can also still stop the walk.
  if (progress && !progress(detail::saturating_add(done, audio.len))) return std::nullopt;
  return std::move(*starts);
}

struct AreaFacts {
  std::size_t n = 0;              // the area's number, from 1
  std::uint64_t base = 0;         // the sector of the audio's first byte
  std::uint32_t audio_sectors = 0;
  std::uint32_t lo = 0, hi = 0;   // the Track Area, from the TOC-1 Area TOC
  // Borrowed from the caller's vector, which must live as long as these facts are used.
  std::span<const std::uint32_t> starts;
};

// The list's bytes rebuilt from the area's frame starts, or why not.
std::expected<std::vector<std::uint8_t>, ReflowError> rebuild(const std::vector<std::uint8_t>& stored,
                                                              const AreaFacts& area, std::string_view block) {
  const auto cannot = [&](access_list::AccessRewriteRefusal why) {
    return std::unexpected(ReflowError::AccessListCannotBeRebuilt{area.n, std::string(block), why});
  };
  // Parsing comes first because the code below reads fields of `stored` at fixed offsets.
  const auto parsed = access_list::AccessList::parse(stored);
  if (!parsed) return std::unexpected(ReflowError::AccessListUnreadable{area.n, std::string(block)});
  // The interval length is taken from the list's own byte 10, so the rebuilt list keeps the step
  // that the stored one declares.
  const auto intervals = audio::area_encode::frame_intervals(area.starts, stored[10], area.audio_sectors);
  if (!intervals) {
    return std::unexpected(ReflowError::MalformedLayout{fmt::format(
        "area {} {}: the seek index's own Main_Step_Size does not describe this area's {} frame(s): {}", area.n,
        block, area.starts.size(), intervals.error().debug())});
  }
  const std::uint16_t n_entries = detail::be16(stored, 8);
  // The list is corrected in place and never resized, so the stored entry count must match the
  // number of intervals computed.
  if (n_entries != intervals->size()) return cannot(access_list::EntryCountMismatch{n_entries, intervals->size()});

  // Every write is planned before any is made, so a refusal leaves nothing half done.
  std::vector<std::pair<std::size_t, std::uint32_t>> addresses;
  std::vector<std::pair<std::size_t, std::uint16_t>> flags;
  const auto address = [&](std::size_t at, std::uint32_t offset) -> std::optional<access_list::AccessRewriteRefusal> {
    const std::uint64_t value = area.base + offset;
    // The address field is three bytes wide; a larger sector number would lose its top bits when
    // written.
    if (value > kLargestAddress) return access_list::AddressOutOfField{value};
    addresses.emplace_back(at, static_cast<std::uint32_t>(value));
    return std::nullopt;
  };
  // Counts the detailed entries met so far. Detail records lie in the order of those entries, so
  // `d` is also the index of the next record.
  std::size_t d = 0;
  for (std::size_t k = 0; k < intervals->size(); ++k) {
    const FrameInterval& iv = (*intervals)[k];
    // Entries are five bytes long and start at 16: two bytes of flags, then three of address.
    // Entry 3 has its flags at 31 and its address at 33.
    if (auto refused = address(18 + 5 * k, iv.start)) return cannot(*refused);
    // The top bit of the flags marks an entry that has a record in the detail table. Its flag word
    // is left as stored; an entry without the bit gets the newly computed margin there instead.
    const bool detailed = (detail::be16(stored, 16 + 5 * k) & 0x8000) != 0;
    if (!detailed) {
      flags.emplace_back(16 + 5 * k, iv.margin);
      continue;
    }
    // Three cases in which a detailed entry cannot be recomputed: it is the last interval, its
    // interval has no defined sub-entries, or its record would start beyond the table. The list is
    // refused rather than partly corrected.
    if (iv.last) return cannot(access_list::DetailedOnLastInterval{k});
    if (!iv.detailable) return cannot(access_list::SubEntriesUndefined{k});
    if (access_list::kDetailedRecord * d >= kDetailTableRoom) return cannot(access_list::DetailedListOutsideBlock{k});
    for (std::size_t m = 0; m < iv.subs.size(); ++m) {
      if (auto refused = address(access_list::kDetailedAt + access_list::kDetailedRecord * d + 3 * m, iv.subs[m]))
        return cannot(*refused);
    }
    ++d;
  }
  // Starts from a copy, so every byte outside the planned fields stays as it was stored.
  std::vector<std::uint8_t> out = stored;
  for (const auto& [at, value] : addresses) {
    out[at] = static_cast<std::uint8_t>(value >> 16);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
    out[at + 2] = static_cast<std::uint8_t>(value);
  }
  for (const auto& [at, margin] : flags) detail::put16(out, at, margin);

  // Checks the finished bytes, including address fields that the plan did not touch. If the lowest
  // and the highest address lie within the Track Area, limits included, so do all the others.
  if (!parsed->address_field_offsets.empty()) {
    std::uint32_t lowest = 0xFFFFFFFF, highest = 0;
    for (const std::size_t at : parsed->address_field_offsets) {
      lowest = std::min(lowest, detail::be24(out, at));
      highest = std::max(highest, detail::be24(out, at));
    }
    for (const std::uint32_t lsn : {lowest, highest}) {
      if (lsn < area.lo || lsn > area.hi) {
        return std::unexpected(
            ReflowError::AccessListStillOutsideArea{area.n, lsn, area.lo, area.hi, std::string(block)});
      }
    }
  }
  return out;
}

}  // namespace

std::expected<std::optional<std::vector<std::uint8_t>>, ReflowError> acc_region_bytes(
    const Region& region, const std::filesystem::path& source, std::size_t area, std::string_view block) {
  // A list already held in memory, such as one that a realignment put there, is returned without
  // reading the image.
  if (const auto* b = region.get_if<BytesRegion>(); b && b->kind == OpaqueKind::Acc) return b->bytes;
  const auto* o = region.get_if<OpaqueRegion>();
  // An empty optional says that the region is not an access list, which callers skip; it is not an
  // error.
  if (!o || o->kind != OpaqueKind::Acc) return std::nullopt;
  // Checked before reading, so a region of the wrong size is refused without touching the image.
  if (o->len != access_list::kAccessListBytes) {
    return std::unexpected(ReflowError::AccessListUnreadable{area, std::string(block)});
  }
  auto bytes = read_span(source, o->offset, o->len);
  if (!bytes) return std::unexpected(ReflowError::AccessListRealignReadFailed{std::move(bytes.error())});
  return std::move(*bytes);
}

namespace {

// Where area `i`'s frames start (its audio, Area TOC and number given), or
// nothing when the walk was stopped.
using StartsOf = std::function<std::expected<std::optional<std::vector<std::uint32_t>>, ReflowError>(
    std::size_t i, const OpaqueRegion& audio, const area_toc::AreaToc& toc, std::uint64_t done)>;

std::expected<std::optional<RealignedAccessLists>, ReflowError> realign_using(const read::Disc& disc,
                                                                             const StartsOf& starts_of) {
  if (disc.is_not_an_image()) return std::unexpected(ReflowError::Unrecognised{});
  // Works on a copy; the caller's disc is left unchanged and stays available for comparison.
  RealignedAccessLists out{disc, {}};
  std::uint64_t done = 0;
  for (std::size_t i = 0; i < out.disc.areas.size(); ++i) {
    read::DiscArea& area = out.disc.areas[i];
    const auto* toc = first_of<area_toc::AreaToc>(std::as_const(area.toc_1));
    if (!toc) return std::unexpected(ReflowError::StructureNotTyped{"AreaToc (TOC-1)", i});
    // An area without a list in either block is skipped before the costly walk. Its audio is then
    // not added to `done` either.
    if (std::ranges::none_of(area.toc_1, is_acc) && std::ranges::none_of(area.toc_2, is_acc)) continue;
    const std::size_t n = i + 1;
    auto starts = starts_of(i, area.audio, *toc, done);
    if (!starts) return std::unexpected(std::move(starts.error()));
    // The walk was stopped, so the lists already rebuilt for earlier areas are dropped with the
    // copy.
    if (!*starts) return std::nullopt;
    // Added after the walk, because the callback expects the total of the areas before this one.
    done = detail::saturating_add(done, area.audio.len);
    const auto audio_sectors = static_cast<std::uint32_t>(area.audio.len / S);
    if (audio_sectors == 0) return std::unexpected(ReflowError::MalformedLayout{fmt::format("area {} has no audio sectors", n)});
    // The same frame starts and the Track Area from TOC-1 serve both blocks, so the lists in toc_1
    // and toc_2 are rebuilt against one set of facts.
    const AreaFacts facts{n, area.audio.offset / S, audio_sectors, toc->track_start, toc->track_end, **starts};
    for (const std::string_view label : kBlocks) {
      for (Region& region : label == kBlocks[0] ? area.toc_1 : area.toc_2) {
        auto stored = acc_region_bytes(region, out.disc.source_iso, n, label);
        if (!stored) return std::unexpected(std::move(stored.error()));
        if (!*stored) continue;
        auto rebuilt = rebuild(**stored, facts, label);
        if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
        // An already correct list keeps its original region and is not named in `changed`.
        if (*rebuilt == **stored) continue;
        // Replaced at the same position in the block; misaligned_counts relies on this to pair old
        // and new regions by index.
        region = BytesRegion{OpaqueKind::Acc, std::move(*rebuilt)};
        out.changed.push_back({label, n});
      }
    }
  }
  return out;
}

// The per-area counts of a realignment: the entries it changed.
std::expected<std::vector<SeekIndexCount>, ReflowError> misaligned_counts(const read::Disc& disc,
                                                                          const read::Disc& rebuilt) {
  std::vector<SeekIndexCount> out;
  for (std::size_t i = 0; i < std::min(disc.areas.size(), rebuilt.areas.size()); ++i) {
    const std::size_t n = i + 1;
    // A set shared by both blocks, so an interval that is wrong in both counts once: {3, 7} in
    // TOC-1 and {7, 9} in TOC-2 give 3.
    std::set<std::size_t> misaligned;
    std::optional<std::size_t> total;
    for (const std::string_view label : kBlocks) {
      const bool first = label == kBlocks[0];
      const auto& stored_block = first ? disc.areas[i].toc_1 : disc.areas[i].toc_2;
      const auto& rebuilt_block = first ? rebuilt.areas[i].toc_1 : rebuilt.areas[i].toc_2;
      for (std::size_t j = 0; j < std::min(stored_block.size(), rebuilt_block.size()); ++j) {
        auto stored = acc_region_bytes(stored_block[j], disc.source_iso, n, label);
        if (!stored) return std::unexpected(std::move(stored.error()));
        if (!*stored) continue;
        auto again = acc_region_bytes(rebuilt_block[j], rebuilt.source_iso, n, label);
        if (!again) return std::unexpected(std::move(again.error()));
        if (!*again) continue;
        const auto differing = access_list::differing_intervals(**stored, **again);
        if (!differing) return std::unexpected(ReflowError::AccessListUnreadable{n, std::string(label)});
        misaligned.insert(differing->begin(), differing->end());
        // The total is the entry count of the first list found in the area; later lists do not add
        // to it.
        if (!total) total = detail::be16(**stored, 8);
      }
    }
    // An area without any list gets no record at all, rather than one with zero counts.
    if (total) out.push_back({n, misaligned.size(), *total});
  }
  return out;
}

}  // namespace

std::expected<std::optional<RealignedAccessLists>, ReflowError> realign_access_lists_with(
    const read::Disc& disc, const WalkProgress& progress) {
  return realign_using(disc, [&](std::size_t i, const OpaqueRegion& audio, const area_toc::AreaToc& toc,
                                 std::uint64_t done) {
    return area_frame_starts(disc.source_iso, audio, toc, i + 1, done, progress);
  });
}

// Performs the whole realignment and keeps only the counts. Frame starts are found by reading the
// audio, so this takes as long as a real realignment and can be stopped in the same way.
std::expected<std::optional<std::vector<SeekIndexCount>>, ReflowError> count_misaligned_access_lists(
    const read::Disc& disc, const WalkProgress& progress) {
  auto realigned = realign_access_lists_with(disc, progress);
  if (!realigned) return std::unexpected(std::move(realigned.error()));
  if (!*realigned) return std::nullopt;
  return misaligned_counts(disc, (*realigned)->disc);
}

// Does the same count with frame starts that the caller already has, which saves walking the
// audio. `starts` is called with the area's index from 0, and only for areas that hold a list.
std::expected<std::vector<SeekIndexCount>, ReflowError> count_misaligned_access_lists_from(
    const read::Disc& disc, const FrameStarts& starts) {
  auto realigned = realign_using(
      disc, [&](std::size_t i, const OpaqueRegion&, const area_toc::AreaToc&,
                std::uint64_t) -> std::expected<std::optional<std::vector<std::uint32_t>>, ReflowError> {
        auto found = starts(i);
        // Errors name areas from 1, hence the added one.
        if (!found) return std::unexpected(not_whole_frames(i + 1, found.error()));
        return std::move(*found);
      });
  if (!realigned) return std::unexpected(std::move(realigned.error()));
  // This callback returns starts or an error and never an empty optional, so the realignment
  // cannot have been stopped and its result is used without a test.
  return misaligned_counts(disc, (*realigned)->disc);
}

}  // namespace sacd_core::reflow
