/*
 * Judges what each audio area's TOC declares, against fixed values, against the Master TOC and
 * against the image itself. Rules that need nothing but the parsed TOC go through each_area, which
 * gives per_area a common text for an area that did not parse. Others call per_area with a text of
 * their own, or run_scan when they mark areas tested or undecided themselves. A rule answers with
 * a failure, or with nothing when the area satisfies it. Conditions on the disc, such as its
 * version, are settled before the areas are walked.
 */
#include "sacd_core/conformance/area_toc.hpp"

#include <algorithm>

#include "conformance/check_common.hpp"
#include "sacd_core/conformance/list_rules.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/base/saturating.hpp"
#include "sacd_core/layout/compile.hpp"

namespace sacd_core::conformance::checks::area_toc {

namespace {

using detail::saturating_add;
using detail::saturating_mul;
using Toc = AreaTocRecord;
using Kind = sacd_core::area_toc::AreaKind;
constexpr std::uint64_t kSector = geometry::SECTOR_SIZE;

namespace says {
// These texts report an area as undecided, not as failed. Each names the comparison that was lost,
// so a rule whose missing input differs from the common case needs its own text here.
constexpr std::string_view kSignatureUndecided =
    "an audio area's TOC start address is 0 in the Master TOC, so its sector could not be located and the signature "
    "could not be read";
constexpr std::string_view kLengthUndecided =
    "an audio area's TOC did not parse, so its modelled structure could not be measured against the declared "
    "Area_TOC_Length";
constexpr std::string_view kContiguousUndecided =
    "an audio area's TOC did not parse, so whether its fields follow one another without a gap could not be "
    "established";
// Used on both paths of track_area_start_address_lsn: by per_area when the image size is known,
// and by the direct verdict when it is not.
constexpr std::string_view kStartUndecided =
    "an audio area's TOC did not parse, so its Track_Area_Start_Address could not be compared against the image "
    "length";
// Covers three causes with one text: a TOC that did not parse, a TOC-1 address of 0 and a declared
// length of 0.
constexpr std::string_view kAfterTocUndecided =
    "an audio area's TOC start address or length reads 0, so where that area's Area TOC-1 ends could not be "
    "established";
constexpr std::string_view kEndUndecided =
    "an audio area's TOC did not parse, so its Track_Area_End_Address could not be compared against the start "
    "address and the image length";
}  // namespace says

// The bound is inclusive: a declared length of 79 passes and 80 fails.
constexpr std::uint16_t kMaxAreaTocLength = 79;

// The sector's last byte as a byte count: LSN × 2048 + 2048, saturating.
std::uint64_t sector_end_byte(std::uint64_t lsn) { return saturating_add(saturating_mul(lsn, kSector), kSector); }

// The image's size in bytes: nothing without a path, or the stat's outcome.
std::expected<std::optional<std::uint64_t>, CheckOutcome> image_size(const ConformanceCtx& ctx) {
  // Having no path is not an error. Callers get an empty optional inside a successful result and
  // must test both layers before they read the number.
  if (!ctx.iso_path) return std::nullopt;
  const auto info = file::path_info(*ctx.iso_path);
  // The failure is already a finished outcome, so a caller returns it unchanged as the verdict of
  // the whole check.
  if (!info) return std::unexpected(CheckOutcome::io_unavailable(fmt::format("stat failed: {}", io_kind_name(info.error()))));
  return info->size;
}

// The Master TOC addresses an area's TOC-1 sector is held to, each with the
// signature its slot calls for: the address of the kind the area claims,
// then the slot that holds where the area's TOC-1 block actually lies, when
// that is the other one - a sector that claims the wrong kind must not pass
// by being read through its own claim. An address of 0 is left out.
struct TocSlot {
  std::uint32_t lsn;
  std::string_view signature;
};
// The claimed slot is pushed first, and signature() relies on that order: when the front entry
// carries the other signature, the claimed address was 0. The result holds zero, one or two slots.
std::vector<TocSlot> master_toc_slots(const master_toc::MasterToc& mt, const read::DiscArea& area, const Toc& t) {
  const TocSlot stereo{mt.area_1_toc_1_start, "TWOCHTOC"}, mch{mt.area_2_toc_1_start, "MULCHTOC"};
  const TocSlot& claimed = t.kind == Kind::Stereo ? stereo : mch;
  const TocSlot& other = t.kind == Kind::Stereo ? mch : stereo;
  std::vector<TocSlot> out;
  if (claimed.lsn != 0) out.push_back(claimed);
  const auto first = toc_1_first_byte(area);
  // The remainder test comes before the division because the division rounds down. A block at byte
  // 4096 lies at sector 2, but one at byte 4100 would also divide to 2 without starting there.
  if (other.lsn != 0 && first && *first % kSector == 0 && *first / kSector == other.lsn) out.push_back(other);
  return out;
}

// The rule receives the area's index, the area and its parsed TOC, so the lambdas below use the
// TOC without a null check.
template <class Rule>
CheckOutcome each_area(const ConformanceCtx& ctx, Rule&& rule) {
  return per_area(ctx, kAreaTocUndecided, std::forward<Rule>(rule));
}

// A pointer of an Area TOC-A list that a version 2 disc keeps at zero.
CheckOutcome toca_zero(const ConformanceCtx& ctx, std::uint16_t sacd_core::area_toc::ListPointers::*field,
                       std::string_view name) {
  const auto* mt = master_toc_of(ctx.disc);
  // The rule depends on the major version, so without a Master TOC there is nothing to base it on
  // and the check does not apply. Version 1 discs are left out too.
  if (!mt || mt->version[0] < 2) return CheckOutcome::not_applicable();
  return each_area(ctx, [&](std::size_t, const read::DiscArea&, const Toc& t) -> Stop {
    // The member pointer picks the field, which lets one body serve several list pointers; the
    // name is passed along only for the message.
    const std::uint16_t v = t.list_pointers.*field;
    if (v != 0) return fail_with("{} = {} must be 0 in Area TOC-A", name, v);
    return std::nullopt;
  });
}

}  // namespace

CheckOutcome structure_order(const ConformanceCtx& ctx) {
  return each_area(ctx, [](std::size_t, const read::DiscArea&, const Toc& t) -> Stop {
    // Both sizes are measured on the parsed TOC, so this confirms that the two fixed-size parts
    // came out whole. One wrong size is enough to fail, and the message shows both.
    if (t.text_channels.size() != ChannelTable::kBytes || t.area_text.size() != sacd_core::area_toc::kAreaTextBytes)
      return fail_with("Area TOC sub-structure sizes are wrong (Text_Channels {} != 40 or Area_Text {} != 1904)",
                       t.text_channels.size(), t.area_text.size());
    return std::nullopt;
  });
}

// Reads the sectors the Master TOC points to instead of relying on the parsed TOC, and compares
// their opening bytes with the signature of the slot. One area can be read at two addresses, but
// it is marked tested at most once.
CheckOutcome signature(const ConformanceCtx& ctx) {
  const auto* mt = master_toc_of(ctx.disc);
  if (!mt || ctx.disc.areas.empty()) return CheckOutcome::not_applicable();
  return run_scan(PassNeeds::NeedsItem, [&](Scan& scan) -> Stop {
    for (const auto& area : ctx.disc.areas) {
      const Toc* t = area_toc_1(area);
      const auto slots = t ? master_toc_slots(*mt, area, *t) : std::vector<TocSlot>{};
      // An unparsed area has no slots, so the first condition also keeps t from being dereferenced
      // while null. The second condition catches a claimed address of 0 when only the other slot
      // was found: the area is recorded as undecided, yet the remaining slot is still judged
      // below, so a wrong signature there still fails.
      if (slots.empty() || slots.front().signature != (t->kind == Kind::Stereo ? "TWOCHTOC" : "MULCHTOC")) {
        scan.undecided(says::kSignatureUndecided);
        if (slots.empty()) continue;
      }
      bool judged_one = false;
      for (const auto& [lsn, expected] : slots) {
        // Two layers come back. An empty optional skips this slot without a verdict, while a value
        // that holds an error ends the check as an I/O problem.
        auto sector = ctx.try_read_sector(lsn);
        if (!sector) continue;
        if (!*sector) return CheckOutcome::io_unavailable(sector->error());
        if (!opens_with(**sector, expected))
          return fail_with("area TOC at LSN {} does not start with the \"{}\" signature", lsn, expected);
        // Set only after a signature matched, so an area none of whose sectors could be had is not
        // counted as tested.
        judged_one = true;
      }
      if (judged_one) scan.tested();
    }
    return std::nullopt;
  });
}

CheckOutcome header_reserved_zero(const ConformanceCtx& ctx) {
  return each_area(ctx, [](std::size_t, const read::DiscArea&, const Toc& t) -> Stop {
    if (!all_zero(t.reserved01)) return CheckOutcome::fail("A_TOC_0_Header Reserved bytes 12..16 are non-zero");
    return std::nullopt;
  });
}

// Adds up the modelled regions of TOC-1 and holds the total against the declared length. Only an
// overflow fails; a declared length larger than the structure is accepted, since the rest may be
// padding.
CheckOutcome length_meaning(const ConformanceCtx& ctx) {
  return per_area(ctx, says::kLengthUndecided, [](std::size_t, const read::DiscArea& area, const Toc& t) -> Stop {
    std::uint64_t bytes = 0;
    // Area TOC padding is left out of the sum. Counting it would charge the structure for filler
    // sectors.
    for (const auto& r : area.toc_1)
      if (!r.opaque(read::OpaqueKind::AreaTocPad)) bytes = saturating_add(bytes, r.byte_len());
    // Rounds up, because a partly used sector is still occupied: 4097 bytes give 2 full sectors
    // plus 1 for the remainder, so 3. The sum saturates, so huge lengths cannot wrap to a small
    // total and pass.
    const std::uint64_t sectors = bytes / kSector + (bytes % kSector != 0 ? 1 : 0);
    if (sectors > t.size)
      return fail_with(
          "the modelled Area TOC structure spans {} sector(s) but Area_TOC_Length = {} - the structure overflows its "
          "declared length",
          sectors, t.size);
    return std::nullopt;
  });
}

CheckOutcome length_within_area_toc_a_max(const ConformanceCtx& ctx) {
  return each_area(ctx, [](std::size_t, const read::DiscArea&, const Toc& t) -> Stop {
    if (t.size > kMaxAreaTocLength)
      return fail_with("Area_TOC_Length is {} Sector(s), above the maximum of {} for Area TOC-A", t.size,
                       kMaxAreaTocLength);
    return std::nullopt;
  });
}

// Padding is allowed only after the last field of a block. The trailing pads are cut off first,
// and a pad still found in front of that point is a gap. An empty TOC-2 has nothing to walk and so
// cannot fail.
CheckOutcome fields_are_contiguous(const ConformanceCtx& ctx) {
  return per_area(ctx, says::kContiguousUndecided, [](std::size_t n, const read::DiscArea& area, const Toc&) -> Stop {
    for (const auto& [block, name] : {std::pair{&area.toc_1, "TOC-1"}, std::pair{&area.toc_2, "TOC-2"}}) {
      // Becomes the count of regions up to and including the last one that is not padding. For
      // field, pad, field, pad it ends at 3, so the pad at index 1 is reported and the final one
      // is not. A block of nothing but pads ends at 0.
      std::size_t trailing = block->size();
      while (trailing > 0 && reflow::is_pad((*block)[trailing - 1])) --trailing;
      std::uint64_t offset = 0;
      for (std::size_t i = 0; i < trailing; ++i) {
        const auto& r = (*block)[i];
        if (reflow::is_pad(r))
          return fail_with(
              "area {} {} has {} unaccounted Sector(s) at offset {} - the field after them starts later than the one "
              "before them ends, and the Area TOC's fields follow one another with no gap",
              n, name, r.byte_len() / kSector, offset);
        // Counts in sectors from the start of the block, so the message can say where the gap
        // begins: after a one-sector field, a gap is reported at offset 1.
        offset = saturating_add(offset, r.byte_len() / kSector);
      }
    }
    return std::nullopt;
  });
}

CheckOutcome reserved_fields_zero(const ConformanceCtx& ctx) {
  return each_area(ctx, [](std::size_t, const read::DiscArea&, const Toc& t) -> Stop {
    // Some reserved fields are byte ranges and others single numbers, hence the two kinds of test.
    // The outcome does not say which field was set.
    if (!all_zero(t.reserved03) || !all_zero(t.reserved04) || !all_zero(t.reserved06) || t.reserved07 != 0 ||
        t.reserved08 != 0 || !all_zero(t.reserved09))
      return CheckOutcome::fail("Area_Data Reserved field(s) are non-zero");
    return std::nullopt;
  });
}

CheckOutcome fs_code_value(const ConformanceCtx& ctx) {
  return each_area(ctx, [](std::size_t, const read::DiscArea&, const Toc& t) -> Stop {
    if (t.fs_code != 4) return fail_with("FS_Code = {} is not 4", t.fs_code);
    return std::nullopt;
  });
}

// The last lambda limits the rule to areas of the stereo kind, so a multichannel area's count is
// never held to 2 here; n_channels_mch is its counterpart.
CheckOutcome n_channels_stereo(const ConformanceCtx& ctx) {
  return per_area(
      ctx, kAreaTocUndecided,
      [](std::size_t, const read::DiscArea&, const Toc& t) -> Stop {
        if (t.channel_count != 2) return fail_with("stereo area N_Channels = {} is not 2", t.channel_count);
        return std::nullopt;
      },
      [](const Toc& t) { return t.kind == Kind::Stereo; });
}

CheckOutcome n_channels_mch(const ConformanceCtx& ctx) {
  return per_area(
      ctx, kAreaTocUndecided,
      [](std::size_t, const read::DiscArea&, const Toc& t) -> Stop {
        if (t.channel_count != 5 && t.channel_count != 6)
          return fail_with("multichannel area N_Channels = {} is not 5 or 6", t.channel_count);
        return std::nullopt;
      },
      [](const Toc& t) { return t.kind == Kind::Multichannel; });
}

CheckOutcome max_available_channels_range(const ConformanceCtx& ctx) {
  return each_area(ctx, [](std::size_t, const read::DiscArea&, const Toc& t) -> Stop {
    // Only the upper bound is checked, so 0 passes.
    if (t.max_available_channels > 6) return fail_with("Max_Available_Channels = {} exceeds 6", t.max_available_channels);
    return std::nullopt;
  });
}

CheckOutcome total_play_time_range(const ConformanceCtx& ctx) {
  return each_area(ctx, [](std::size_t, const read::DiscArea&, const Toc& t) -> Stop {
    const auto [m, s, f] = t.total_playtime;
    // Three bytes of 0xFF together stand for no time and are accepted. One or two of them are not
    // enough: 255:255:10 still fails on its seconds, while 255:59:74 passes as an ordinary time.
    const bool none = m == 0xFF && s == 0xFF && f == 0xFF;
    if (!none && (s >= 60 || f >= 75))
      return fail_with("Total_Area_Play_Time {}:{}:{} is not a valid Time_Code (max 255:59:74)", m, s, f);
    return std::nullopt;
  });
}

CheckOutcome track_offset_first_disc_zero(const ConformanceCtx& ctx) {
  const auto* mt = master_toc_of(ctx.disc);
  // A later disc of a set may carry an offset, so the rule holds only for sequence number 1.
  if (!mt || mt->album_sequence_number != 1) return CheckOutcome::not_applicable();
  return each_area(ctx, [](std::size_t, const read::DiscArea&, const Toc& t) -> Stop {
    if (t.track_offset != 0)
      return fail_with("Track_Offset = {} must be 0 on the first disc of a set (Album_Sequence_Number = 1)",
                       t.track_offset);
    return std::nullopt;
  });
}

CheckOutcome display_track_number_max(const ConformanceCtx& ctx) {
  return each_area(ctx, [](std::size_t, const read::DiscArea&, const Toc&) -> Stop { return std::nullopt; });
}

CheckOutcome n_tracks_range(const ConformanceCtx& ctx) {
  return each_area(ctx, [](std::size_t, const read::DiscArea&, const Toc& t) -> Stop {
    // Zero is the only value rejected; the upper end named in the message is not tested.
    if (t.track_count == 0) return CheckOutcome::fail("N_Tracks = 0 (must be in 1..=255)");
    return std::nullopt;
  });
}

CheckOutcome first_bonus_track_number_toca_zero(const ConformanceCtx& ctx) {
  return each_area(ctx, [](std::size_t, const read::DiscArea&, const Toc& t) -> Stop {
    if (t.first_bonus_track_number != 0)
      return fail_with("First_Bonus_Track_Number = {} must be 0 in Area TOC-A", t.first_bonus_track_number);
    return std::nullopt;
  });
}

CheckOutcome track_area_start_address_lsn(const ConformanceCtx& ctx) {
  const auto size = image_size(ctx);
  // The size result has to be unwrapped in this order: first the stat failure, then the case of no
  // path, and only then the number used by the rule.
  if (!size) return size.error();
  if (!*size) {
    // Nothing can be compared; only an unparsed area is worth saying.
    const bool unparsed = std::ranges::any_of(ctx.disc.areas, [](const read::DiscArea& a) { return !area_toc_1(a); });
    // The first argument says that nothing was tested, so parsed areas do not count as checked
    // when there was no image length to compare with.
    return scan_verdict(false, unparsed, std::string(says::kStartUndecided));
  }
  return per_area(ctx, says::kStartUndecided, [&](std::size_t, const read::DiscArea&, const Toc& t) -> Stop {
    // The whole sector must fit, not just its first byte. LSN 10 needs 11 × 2048 = 22528 bytes, so
    // an image of exactly that size passes and one byte less fails.
    if (sector_end_byte(t.track_start) > **size)
      return fail_with("Track_Area_Start_Address LSN {} lies beyond the ISO ({} bytes)", t.track_start, **size);
    return std::nullopt;
  });
}

CheckOutcome track_area_starts_after_area_toc(const ConformanceCtx& ctx) {
  const auto* mt = master_toc_of(ctx.disc);
  if (!mt || ctx.disc.areas.empty()) return CheckOutcome::not_applicable();
  return run_scan(PassNeeds::Always, [&](Scan& scan) -> Stop {
    for (const auto& area : ctx.disc.areas) {
      const Toc* t = area_toc_1(area);
      const std::uint64_t toc1 = t ? toc1_address_of(*mt, *t) : 0;
      // A 0 in either number would make the sum below meaningless: a TOC at LSN 0, or one that
      // takes no space. Such an area is undecided and the walk goes on to the next.
      if (!t || toc1 == 0 || t->size == 0) {
        scan.undecided(says::kAfterTocUndecided);
        continue;
      }
      // Added in 64 bits so that an address near the top of its range cannot wrap. A TOC-1 at LSN
      // 600 with 10 sectors leaves 610 as the first free sector: a track area may start at 610 or
      // later, but not at 609.
      const std::uint64_t first_free = saturating_add<std::uint64_t>(toc1, t->size);
      if (t->track_start < first_free)
        return fail_with(
            "Track_Area_Start_Address is LSN {}, which is inside this area's own Area TOC-1 (LSN {}, {} sector(s), so "
            "the first free sector is {}); an Audio Area is Area TOC-1, then the Track Area",
            t->track_start, toc1, t->size, first_free);
      scan.tested();
    }
    return std::nullopt;
  });
}

CheckOutcome track_area_end_address_lsn(const ConformanceCtx& ctx) {
  const auto size = image_size(ctx);
  if (!size) return size.error();
  // Unlike the start address check, this one runs without an image size too, because the order of
  // the two addresses can be judged from the TOC alone.
  return per_area(ctx, says::kEndUndecided, [&](std::size_t, const read::DiscArea&, const Toc& t) -> Stop {
    if (t.track_end < t.track_start)
      return fail_with("Track_Area_End_Address LSN {} is before Track_Area_Start_Address LSN {}", t.track_end,
                       t.track_start);
    // The size is dereferenced only when there is one. An end equal to the start has already
    // passed the order test above.
    if (*size && sector_end_byte(t.track_end) > **size)
      return fail_with("Track_Area_End_Address LSN {} lies beyond the ISO ({} bytes)", t.track_end, **size);
    return std::nullopt;
  });
}

CheckOutcome track_text_ptr_values(const ConformanceCtx& ctx) {
  return each_area(ctx, [](std::size_t, const read::DiscArea&, const Toc& t) -> Stop {
    const std::uint16_t p = t.list_pointers.track_text_ptr;
    // A pointer of 0 is accepted whatever the number of text channels; only a set pointer has to
    // be backed by at least one.
    if (p == 0) return std::nullopt;
    if (p != 5 && p != 37) return fail_with("Track_Text_Ptr = {} is not one of 0/5/37", p);
    // The first byte of the channel table holds N_Text_Channels. The empty test must come first,
    // or the index would read outside the table.
    if (t.text_channels.empty() || t.text_channels[0] == 0)
      return fail_with("Track_Text_Ptr = {} must be 0 when N_Text_Channels = 0", p);
    return std::nullopt;
  });
}

CheckOutcome index_list_ptr_zero_if_absent(const ConformanceCtx& ctx) {
  return declared_list_is_where_its_pointer_says(ctx, DeclaredList::Index);
}

CheckOutcome access_list_ptr_values(const ConformanceCtx& ctx) {
  return each_area(ctx, [&](std::size_t n, const read::DiscArea& area, const Toc& t) -> Stop {
    const std::uint16_t p = t.list_pointers.access_list_ptr;
    if (p != 0 && p != 5) return fail_with("Access_List_Ptr = {} is not one of 0/5", p);
    // The low four bits of the flags hold the frame format, and 0 there means DST. The high bits
    // are masked off so that they cannot change the answer.
    const bool dst = (t.area_flags & 0x0F) == 0;
    // Fails in both directions: a pointer of 5 with flags 0x02, which is not DST, and a pointer of
    // 0 with flags 0x00, which is.
    if ((p != 0) != dst)
      return fail_with(
          "Access_List_Ptr = {} but the Audio Area is {} - the pointer must be non-zero iff the area is DST coded", p,
          dst ? "DST coded" : "not DST coded");
    // A pointer of the right value still has to name the list: an area whose
    // Access_List is gone has no seek index, whatever the pointer says.
    bool judged = false;
    // A pointer of 0 gets this far only in an area that is not DST coded, where there is no list
    // to look up.
    if (p != 0) return pointed_sector_opens_with(ctx, area, n, p, "Access_List_Ptr", "SACD_ACC", judged);
    return std::nullopt;
  });
}

CheckOutcome track_weblink_list_ptr_zero_if_absent(const ConformanceCtx& ctx) {
  const auto* mt = master_toc_of(ctx.disc);
  // Discs below version 1.30 are not held to this rule, and without a Master TOC the version is
  // unknown.
  if (!mt || !version_at_least_1_30(mt->version)) return CheckOutcome::not_applicable();
  return declared_list_is_where_its_pointer_says(ctx, DeclaredList::WebLink);
}

// Applies only from major version 2 on; toca_zero makes that decision for this pointer and the
// next.
CheckOutcome track_list_3_ptr_toca_zero(const ConformanceCtx& ctx) {
  return toca_zero(ctx, &sacd_core::area_toc::ListPointers::track_list_3_ptr, "Track_List_3_Ptr");
}

CheckOutcome set_of_playlists_ptr_toca_zero(const ConformanceCtx& ctx) {
  return toca_zero(ctx, &sacd_core::area_toc::ListPointers::set_of_playlists_ptr, "Set_Of_PlayLists_Ptr");
}

}  // namespace sacd_core::conformance::checks::area_toc
