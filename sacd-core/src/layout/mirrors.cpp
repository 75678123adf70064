/*
 * Brings the repeated structures of a disc in line with their primaries: the Master TOC and Master
 * Text copies and the Manuf_Info regions in the head, and TOC-2 of each area from its TOC-1.
 * sync_mirror_sequence runs the steps in order and ends with a check of the result. An area whose
 * two blocks have the same structure is updated member by member; otherwise TOC-2 is rebuilt from
 * TOC-1 within its old length. Parsed copies stay parsed, while unparsed ones become bytes held in
 * memory, read from the source image where needed.
 */
#include "sacd_core/layout/mirrors.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sacd_core/base/geometry.hpp"
#include "sacd_core/io/file.hpp"
#include "sacd_core/layout/compile.hpp"
#include "sacd_core/layout/members.hpp"

namespace sacd_core::authoring {

namespace {

using read::BytesRegion;
using read::MasterTextCopy;
using read::MasterTextRegion;
using read::OpaqueKind;
using read::OpaqueRegion;
using read::Region;

constexpr std::uint64_t kSector = geometry::SECTOR_SIZE;
// 0x400000 is 4 MiB. The same limit applies to the TOC-2 block that a repair may pad out.
constexpr std::uint64_t kMaxCopied = 0x400000;  // an untyped region read for copying

EditError missing(std::string what) { return EditError::RequiredRegionMissing{std::move(what)}; }

// A missing image keeps its own error with the path, so callers can tell it from other failures,
// which are wrapped whole.
EditError from_sacd(const error::SacdError& e) {
  if (const auto* m = e.get_if<error::SacdError::IsoMissing>()) return EditError::IsoMissing{m->path};
  return EditError::FromSacd{e};
}

template <class T>
std::expected<std::vector<std::uint8_t>, EditError> emit(const T& record) {
  auto e = record.emit();
  if (!e) return std::unexpected(from_sacd(e.error()));
  return std::move(*e);
}

// The head region at sector `lsn`; nothing when the lengths skip over it.
Region* head_at(read::Disc& disc, std::uint64_t lsn) {
  const Region* r = read::head_region_at(disc.master, lsn * kSector);
  // The lookup yields a const pointer into the master list; its index there gives write access to
  // the same region.
  return r ? &disc.master[static_cast<std::size_t>(r - disc.master.data())] : nullptr;
}

// An untyped 2048-byte region of `kind` that a mirror may overwrite.
bool acceptable_slot(const Region& r, OpaqueKind kind) {
  if (const auto* o = r.get_if<OpaqueRegion>()) return o->kind == kind && o->len == kSector;
  if (const auto* b = r.get_if<BytesRegion>()) return b->kind == kind && b->bytes.size() == kSector;
  return false;
}

std::string primary_name(std::uint8_t c) {
  // Channel 3 has its primary at LSN 514.
  return fmt::format("MasterText primary for channel {} (LSN {})", c, 511 + c);
}
std::string copy_name(std::size_t copy, std::uint8_t c) {
  // Copies lie 10 sectors apart and are counted from 0 in code but from 1 in messages: copy 1 of
  // channel 3 is "copy #2" at LSN 524.
  return fmt::format("MasterText copy #{} (LSN {})", copy + 1, 511 + 10 * copy + c);
}

// Reads source bytes for copying, opening the image once on first need.
class SourceReader {
 public:
  explicit SourceReader(const std::filesystem::path& path) : path_(path) {}
  std::expected<std::vector<std::uint8_t>, EditError> read(const OpaqueRegion& o, std::string_view what) {
    // The length comes from the region record, so it is checked before memory is set aside for it
    // and before the image is opened.
    if (o.len > kMaxCopied) return std::unexpected(EditError::RegionImplausiblyLarge{std::string(what), o.len});
    if (!file_) {
      auto f = file::ReadFile::open(path_);
      if (!f) return std::unexpected(EditError::SourceImageUnreadable{});
      file_.emplace(std::move(*f));
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(o.len));
    // A failed seek or a failed read gives the same refusal as an image that cannot be opened.
    if (!file_->seek(o.offset) || !file_->read_exact(bytes)) return std::unexpected(EditError::SourceImageUnreadable{});
    return bytes;
  }

 private:
  std::filesystem::path path_;
  std::optional<file::ReadFile> file_;
};

template <class T>
T* first_of(std::vector<Region>& block) {
  for (auto& r : block)
    if (auto* t = std::get_if<T>(&r.value)) return t;
  return nullptr;
}
template <class T>
const T* first_of(const std::vector<Region>& block) {
  for (const auto& r : block)
    if (const auto* t = r.get_if<T>()) return t;
  return nullptr;
}

// Clones TOC-1's first record of T into TOC-2's; `missing1`/`missing2`
// name the refusal when a side has none (empty: nothing happens).
template <class T>
Done sync_member(read::DiscArea& area, std::string_view missing1, std::string_view missing2) {
  const T* src = first_of<T>(area.toc_1);
  if (!src) {
    // Without a source record, an existing TOC-2 record stays as it is.
    if (missing1.empty()) return {};
    return std::unexpected(missing(std::string(missing1)));
  }
  T* dst = first_of<T>(area.toc_2);
  if (!dst) {
    if (missing2.empty()) return {};
    return std::unexpected(missing(std::string(missing2)));
  }
  *dst = *src;
  return {};
}

// This set of kinds has to agree with is_untyped_list_kind in members.cpp: the shape check counts
// lists by that set, and the copy below pairs them by this one.
bool is_untyped_list(const Region& r) {
  auto k = [&]() -> std::optional<OpaqueKind> {
    if (const auto* o = r.get_if<OpaqueRegion>()) return o->kind;
    if (const auto* b = r.get_if<BytesRegion>()) return b->kind;
    return std::nullopt;
  }();
  return k && (*k == OpaqueKind::Trl1 || *k == OpaqueKind::Trl2 || *k == OpaqueKind::Igl || *k == OpaqueKind::Acc ||
               *k == OpaqueKind::TrackText || *k == OpaqueKind::AreaTocList);
}

// TOC-1 without its last region when that is a pad region.
std::span<const Region> toc_1_without_last_pad(const read::DiscArea& area) {
  std::span<const Region> b = area.toc_1;
  // Only one trailing pad is dropped. Pads between members stay, because they fix where the
  // following members start.
  if (!b.empty() && reflow::is_pad(b.back())) b = b.first(b.size() - 1);
  return b;
}

// True when each TOC-2 member can be overwritten where it stands. If it is false, the block has to
// be rebuilt as a whole. The blank test needs an Area TOC in TOC-1, which the caller has checked.
bool member_by_member(const read::DiscArea& a) {
  return !toc_2_mirror_is_blank(a) && !toc_a_pair_incomplete(a) && toc_a_opaque_shape_matches(a) &&
         toc_a_member_order_matches(a);
}

}  // namespace

// Copies the Master TOC at LSN 510 to LSN 520 and 530. A target must be a parsed Master TOC or a
// one-sector untyped region of that kind; anything else is refused as missing.
Done sync_master_toc_mirrors_from_primary(read::Disc& disc) {
  const Region* p = head_at(disc, 510);
  const auto* primary = p ? p->get_if<master_toc::MasterToc>() : nullptr;
  if (!primary) return std::unexpected(missing("MasterToc primary (LSN 510)"));
  // Held by value, so the source does not depend on the region list being written to.
  const master_toc::MasterToc record = *primary;
  for (const auto& [lsn, name] : {std::pair<std::uint64_t, std::string_view>{520, "MasterToc copy #2 (LSN 520)"},
                                  {530, "MasterToc copy #3 (LSN 530)"}}) {
    Region* r = head_at(disc, lsn);
    if (!r) return std::unexpected(missing(std::string(name)));
    if (auto* t = std::get_if<master_toc::MasterToc>(&r->value)) {
      *t = record;
    } else if (acceptable_slot(*r, OpaqueKind::MasterToc)) {
      // An unparsed copy takes the serialised record and from then on is a region held in memory.
      auto bytes = emit(record);
      if (!bytes) return std::unexpected(bytes.error());
      *r = BytesRegion{OpaqueKind::MasterToc, std::move(*bytes)};
    } else {
      return std::unexpected(missing(std::string(name)));
    }
  }
  return {};
}

// Updates one channel only, unlike sync_full_master_text_block_from_primary, and insists that the
// primary exists and is parsed.
Done sync_master_text_channel_from_primary(read::Disc& disc, std::uint8_t c) {
  if (c >= 8)
    return std::unexpected(EditError::Sacd{fmt::format(
        "sync_master_text_channel_from_primary: channel = {} is out of range (channels are 0..=7)", c)});
  const Region* p = head_at(disc, 511 + c);
  const auto* primary = p ? p->get_if<MasterTextRegion>() : nullptr;
  if (!primary || primary->copy != MasterTextCopy::Primary) return std::unexpected(missing(primary_name(c)));
  const master_text::MasterText record = primary->content;
  for (std::size_t copy = 1; copy < 3; ++copy) {
    Region* r = head_at(disc, 511 + 10 * copy + c);
    // The region must also carry the expected copy number. A parsed text with another number falls
    // through to the slot test below, which accepts only untyped regions, and is refused.
    if (auto* t = r ? std::get_if<MasterTextRegion>(&r->value) : nullptr;
        t && t->copy == static_cast<MasterTextCopy>(copy)) {
      t->content = record;
      continue;
    }
    auto bytes = emit(record);
    if (!bytes) return std::unexpected(bytes.error());
    if (!r || !acceptable_slot(*r, OpaqueKind::MasterText)) return std::unexpected(missing(copy_name(copy, c)));
    *r = BytesRegion{OpaqueKind::MasterText, std::move(*bytes)};
  }
  return {};
}

// Works in three passes: find the parsed primaries and copies, update the parsed copies, then fill
// the unparsed ones. A channel without any parsed text is left alone.
Done sync_full_master_text_block_from_primary(read::Disc& disc) {
  std::array<std::optional<master_text::MasterText>, 8> primary;
  // Indexed by channel, then by copy. Index 0 stays false, since primaries are kept in the array
  // above.
  std::array<std::array<bool, 3>, 8> typed{};
  const auto lsns = layout::region_lsns(disc.master);
  for (std::size_t i = 0; i < disc.master.size(); ++i) {
    const auto* mt = disc.master[i].get_if<MasterTextRegion>();
    if (!mt) continue;
    const auto copy = static_cast<std::size_t>(mt->copy);
    const std::uint64_t base = 511 + 10 * copy;
    // The subtraction is signed so that a region in front of its base gives a negative channel
    // instead of a huge one. For copy 1 the base is 521: LSN 524 is channel 3, while LSN 519 gives
    // -2 and is refused.
    const auto c = static_cast<std::int64_t>(lsns[i]) - static_cast<std::int64_t>(base);
    if (c < 0 || c >= 8)
      return std::unexpected(EditError::Sacd{
          fmt::format("Region::MasterText carries out-of-range channel = {} (channels are 0..=7)", c)});
    if (copy == 0)
      primary[static_cast<std::size_t>(c)] = mt->content;
    else
      typed[static_cast<std::size_t>(c)][copy] = true;
  }
  struct Queued {
    std::uint8_t c;
    std::size_t copy;
  };
  std::vector<Queued> queue;
  for (std::uint8_t c = 0; c < 8; ++c) {
    if (!primary[c]) {
      // A parsed copy without a primary has nothing to be updated from, so it is refused rather
      // than left with text of unknown standing.
      if (typed[c][1] || typed[c][2]) return std::unexpected(missing("MasterText primary for locale"));
      continue;
    }
    // Copies not found in parsed form are put off, because their slots have yet to be tested and
    // may be refused.
    for (std::size_t copy = 1; copy < 3; ++copy)
      if (!typed[c][copy]) queue.push_back({c, copy});
  }
  for (std::uint8_t c = 0; c < 8; ++c) {
    if (!primary[c]) continue;
    for (std::size_t copy = 1; copy < 3; ++copy) {
      if (!typed[c][copy]) continue;
      // The first pass saw a parsed copy starting at this sector and no region has moved since, so
      // the result is used without a null test.
      auto* t = std::get_if<MasterTextRegion>(&head_at(disc, 511 + 10 * copy + c)->value);
      t->content = *primary[c];
    }
  }
  for (const auto& q : queue) {
    auto bytes = emit(*primary[q.c]);
    if (!bytes) return std::unexpected(bytes.error());
    // The slot must be an untyped one-sector text region; a missing or differently sized one stops
    // the whole run.
    Region* r = head_at(disc, 511 + 10 * q.copy + q.c);
    if (!r || !acceptable_slot(*r, OpaqueKind::MasterText)) return std::unexpected(missing(copy_name(q.copy, q.c)));
    *r = BytesRegion{OpaqueKind::MasterText, std::move(*bytes)};
  }
  return {};
}

// The first SacdMan region that still lies in the source image serves as the primary. Without one
// there is nothing to copy, which counts as success.
Done sync_sacd_man_mirrors_from_primary(read::Disc& disc) {
  const OpaqueRegion* primary = nullptr;
  for (const auto& r : disc.master)
    if ((primary = r.opaque(OpaqueKind::SacdMan))) break;
  if (!primary) return {};
  // Copied out of the list because the loop below replaces regions in that list while comparing
  // against this offset.
  const OpaqueRegion p = *primary;
  SourceReader source(disc.source_iso);
  auto bytes = source.read(p, "Manuf_Info");
  if (!bytes) return std::unexpected(bytes.error());
  for (auto& r : disc.master)
    if (const auto* o = r.opaque(OpaqueKind::SacdMan); o && o->offset != p.offset)
      r = BytesRegion{OpaqueKind::SacdMan, *bytes};
  return {};
}

// The Area TOC is the one member required on both sides, hence two refusal names.
Done sync_toc_2_area_toc_from_primary(read::DiscArea& area) {
  return sync_member<area_toc::AreaToc>(area, "AreaToc (TOC-1)", "AreaToc (TOC-2 mirror)");
}
// TOC-1 may do without this record, but once it has one, TOC-2 must offer a parsed record to
// overwrite. The genre list below follows the same rule.
Done sync_toc_2_track_text_from_primary(read::DiscArea& area) {
  return sync_member<track_text::TrackText>(area, "", "TrackText (TOC-2 mirror)");
}
Done sync_toc_2_igl_from_primary(read::DiscArea& area) {
  return sync_member<igl::IsrcGenreList>(area, "", "IsrcGenreList (TOC-2 mirror)");
}
// Both names are empty, so a side without a parsed track list is no refusal. Track lists kept
// untyped are handled by sync_toc_2_opaque_lists_from_primary.
Done sync_toc_2_trl1_from_primary(read::DiscArea& area) { return sync_member<trl1::Trl1>(area, "", ""); }
Done sync_toc_2_trl2_from_primary(read::DiscArea& area) { return sync_member<trl2::Trl2>(area, "", ""); }

Done sync_toc_2_opaque_lists_from_primary(read::Disc& disc) {
  SourceReader source(disc.source_iso);
  for (auto& area : disc.areas) {
    // Lists are paired by position alone, which makes sense only when kinds and lengths agree.
    // Other areas are skipped without an error; sync_mirror_sequence catches them in its last
    // check.
    if (!first_of<area_toc::AreaToc>(area.toc_1) || !toc_a_opaque_shape_matches(area)) continue;
    struct Member {
      OpaqueKind kind;
      std::vector<std::uint8_t> bytes;
    };
    // All lists of TOC-1 are gathered before TOC-2 is touched, so a failed read leaves this area's
    // TOC-2 unchanged.
    std::vector<Member> members;
    for (const auto& r : area.toc_1) {
      if (!is_untyped_list(r)) continue;
      if (const auto* b = r.get_if<BytesRegion>()) {
        members.push_back({b->kind, b->bytes});
      } else {
        // is_untyped_list lets through only the two untyped forms, so a region that is not held in
        // memory must be an opaque one.
        const auto& o = *r.get_if<OpaqueRegion>();
        auto bytes = source.read(o, "Area TOC list");
        if (!bytes) return std::unexpected(bytes.error());
        members.push_back({o.kind, std::move(*bytes)});
      }
    }
    std::size_t next = 0;
    for (auto& r : area.toc_2) {
      if (!is_untyped_list(r)) continue;
      // Keeps the index below within the gathered lists; the matching test after the loop refuses
      // lists left over.
      if (next == members.size()) return std::unexpected(missing("Area TOC-2 opaque list"));
      r = BytesRegion{members[next].kind, std::move(members[next].bytes)};
      ++next;
    }
    if (next != members.size()) return std::unexpected(missing("Area TOC-2 opaque list"));
  }
  return {};
}

// The trailing pad of TOC-1 does not count: a TOC-1 of 10 sectors ending in a 2-sector pad fits a
// TOC-2 of 8. A block whose sectors cannot be counted does not fit.
bool toc_2_repair_fits(const read::DiscArea& area) {
  const auto one = reflow::block_sectors(toc_1_without_last_pad(area), false);
  const auto two = reflow::block_sectors(area.toc_2, false);
  return one && two && *two >= *one;
}

// Without an Area TOC in TOC-1 this is false, since there would be no primary to rebuild from.
bool toc_2_mirror_is_blank(const read::DiscArea& area) {
  return first_of<area_toc::AreaToc>(area.toc_1) && !first_of<area_toc::AreaToc>(area.toc_2);
}

bool toc_a_opaque_mirrors_primary(const read::DiscArea& area) {
  const auto a = toc_a_opaque_members(area.toc_1);
  const auto b = toc_a_opaque_members(area.toc_2);
  if (!a || !b || a->size() != b->size()) return false;
  for (std::size_t i = 0; i < a->size(); ++i) {
    const auto& x = (*a)[i];
    const auto& y = (*b)[i];
    if (x.kind != y.kind || x.len != y.len) return false;
    // A TOC-2 list still in the source image passes only if TOC-1 reads the very same offset. One
    // held in memory passes on kind and length, the form in which the list copy leaves it.
    if (y.opaque && !(x.opaque && x.source_offset == y.source_offset)) return false;
  }
  return true;
}

// Does nothing when the two blocks already have the same structure, even if their contents differ;
// those are the business of the member syncs. Otherwise all of TOC-2 is replaced, and only after
// every check has passed.
Done repair_toc_2_from_toc_1_inplace(read::DiscArea& area) {
  if (first_of<area_toc::AreaToc>(area.toc_2) && !toc_a_pair_incomplete(area) && toc_a_opaque_shape_matches(area) &&
      toc_a_member_order_matches(area))
    return {};
  if (!first_of<area_toc::AreaToc>(area.toc_1)) return std::unexpected(missing("AreaToc (TOC-1)"));
  if (!toc_2_repair_fits(area)) return std::unexpected(EditError::MirrorSlotTooSmall{});
  const auto src = toc_1_without_last_pad(area);
  std::vector<Region> block(src.begin(), src.end());
  std::uint64_t old_len = 0;
  for (const auto& r : area.toc_2) old_len += r.byte_len();
  // Also bounds the padding allocated below, which cannot be longer than the old block.
  if (old_len > kMaxCopied) return std::unexpected(EditError::RegionImplausiblyLarge{"Area TOC list", old_len});
  std::uint64_t new_len = 0;
  for (const auto& r : block) new_len += r.byte_len();
  // TOC-2 keeps its old byte length, so whatever lies behind it stays in place. A rebuilt block of
  // 6 sectors in an old one of 8 gets 2 sectors of zeros.
  if (new_len < old_len)
    block.emplace_back(BytesRegion{OpaqueKind::AreaTocPad, std::vector<std::uint8_t>(old_len - new_len, 0)});
  // Untyped regions are taken over as they are, so opaque ones in TOC-2 now refer to TOC-1's
  // offsets in the image.
  area.toc_2 = std::move(block);
  return {};
}

// The head comes first, then each area, then the untyped lists. The lists must come after the area
// loop because copying them needs equal shapes, which a rebuild may only just have produced. The
// first failure ends the run, and steps already done stay done.
Done sync_mirror_sequence(read::Disc& disc) {
  for (auto step : {sync_master_toc_mirrors_from_primary, sync_full_master_text_block_from_primary,
                    sync_sacd_man_mirrors_from_primary})
    if (auto done = step(disc); !done) return done;
  for (auto& area : disc.areas) {
    if (!first_of<area_toc::AreaToc>(area.toc_1)) continue;
    // A rebuild already brings over every member of TOC-1, so the single syncs are skipped.
    if (!member_by_member(area)) {
      if (auto done = repair_toc_2_from_toc_1_inplace(area); !done) return done;
      continue;
    }
    if (auto done = sync_toc_2_area_toc_from_primary(area); !done) return done;
    if (first_of<track_text::TrackText>(area.toc_1))
      if (auto done = sync_toc_2_track_text_from_primary(area); !done) return done;
    if (first_of<igl::IsrcGenreList>(area.toc_1))
      if (auto done = sync_toc_2_igl_from_primary(area); !done) return done;
    if (auto done = sync_toc_2_trl1_from_primary(area); !done) return done;
    if (auto done = sync_toc_2_trl2_from_primary(area); !done) return done;
  }
  if (auto done = sync_toc_2_opaque_lists_from_primary(disc); !done) return done;
  // The steps above may skip a member or an area without an error, so the result is checked as a
  // whole. The error carries the index of the first area whose blocks still disagree.
  for (std::size_t i = 0; i < disc.areas.size(); ++i) {
    const auto& a = disc.areas[i];
    if (!first_of<area_toc::AreaToc>(a.toc_1)) continue;
    if (toc_a_pair_differs(a) || toc_a_pair_incomplete(a) || !toc_a_opaque_mirrors_primary(a) ||
        !toc_a_member_order_matches(a))
      return std::unexpected(EditError::MirrorRepairIncomplete{static_cast<std::uint8_t>(i)});
  }
  return {};
}

}  // namespace sacd_core::authoring
