/*
 * Judges the text parts of a disc's audio areas: the Area_Text pointer table in the Area TOC, the
 * Track_Text block, and the TOC_Text items inside that block. Each public check hands a small rule
 * to a scan that walks the areas; the rule returns an outcome to end the scan, or nothing to go
 * on. Where a needed record did not parse, the scan is marked undecided and continues. The rules
 * work on parsed records, except that signature and item_reserved_zero also read sectors from the
 * image, at addresses that block_lsn works out.
 */
#include "sacd_core/conformance/area_texts.hpp"

#include <fmt/ranges.h>

#include <algorithm>

#include "conformance/check_common.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/base/saturating.hpp"

namespace sacd_core::conformance::checks {

namespace {

using detail::saturating_add;
using registry::ConformanceCtx;
using Toc = AreaTocRecord;
using Block = sacd_core::track_text::TrackText;
using Item = sacd_core::track_text::TocTextItemRaw;
constexpr std::size_t kAreaTextOffset = sacd_core::area_toc::kAreaTextOffset;  // 144
// 144 + 64, the first byte after the pointer table of 8 channels with 4 pointers of 2 bytes each.
// Area_Text pointers count from the start of the sector, not from the start of Area_Text.
constexpr std::size_t kHeapFirst = 208;
constexpr std::size_t kSectorEnd = 2048;
// Item pointers count from the start of the Track_Text block; the bytes before this offset hold
// the pointer matrix and its reserved rest.
constexpr std::size_t kItemHeap = 4096;

namespace says {
constexpr std::string_view kAreaTextUndecided =
    "an audio area's TOC did not parse, so its Area_Text could not be reached and this rule could not be checked "
    "against it";
// Serves two cases in signature: a declared block that did not parse, and a parsed one whose
// address cannot be formed.
constexpr std::string_view kSignatureUndecided =
    "an audio area declares a Track_Text block whose sector could not be located, so its signature could not be read";
constexpr std::string_view kBlockUndecided =
    "an audio area declares a Track_Text block that did not parse, so this rule could not be checked against it";
constexpr std::string_view kItemUndecided =
    "an audio area declares a Track_Text block that did not parse, or one of its TOC_Text items could not be read, so "
    "this rule could not be checked against it";
constexpr std::string_view kReservedUndecided =
    "the pointer-zone Reserved bytes of a Track_Text block could not be inspected: its Area TOC did not parse, or the "
    "block could not be located or read in the image";
}  // namespace says

// ---- Area_Text ----

// The used channels: min(N_Text_Channels, 8); none for an empty table.
std::size_t used_channels(const Toc& t) {
  // Byte 0 of the table is the channel count. The cap keeps a larger stored count, say 12, from
  // reaching past the 8 pointer slots.
  return t.text_channels.empty() ? 0 : std::min<std::size_t>(t.text_channels[0], ChannelTable::kMaxChannels);
}

// The terminator width of channel k: 2 for the two-byte codes 3..6.
std::size_t width_of(const Toc& t, std::size_t k) {
  // The codes sit 4 bytes apart from byte 10 on, so k = 2 is read at byte 18. A table that ends
  // before the code gives width 1.
  const std::size_t at = 10 + 4 * k;
  if (at >= t.text_channels.size()) return 1;
  const std::uint8_t code = t.text_channels[at];
  return code >= 3 && code <= 6 ? 2 : 1;
}

// Calls `judge(k, j, pointer)` for each used channel's field whose pointer
// bytes lie inside the stored Area_Text.
template <class Judge>
Stop each_pointer(const Toc& t, Judge&& judge) {
  const auto& at = t.area_text;
  for (std::size_t k = 0; k < used_channels(t); ++k)
    for (std::size_t j = 0; j < 4; ++j) {
      // Each channel has four big-endian pointers of 2 bytes, so k = 1, j = 2 lies at bytes 12 and
      // 13, and the bytes 00 D0 there give 208.
      const std::size_t off = 8 * k + 2 * j;
      if (off + 1 >= at.size()) continue;
      const auto p = static_cast<std::size_t>(at[off] << 8 | at[off + 1]);
      // The first outcome returned ends the walk, so later fields are not looked at and only one
      // problem is reported.
      if (Stop stop = judge(k, j, p)) return stop;
    }
  return std::nullopt;
}

template <class Rule>
CheckOutcome each_area_text(const ConformanceCtx& ctx, Rule&& rule) {
  return per_area(ctx, says::kAreaTextUndecided,
                  [&](std::size_t, const read::DiscArea&, const Toc& t) -> Stop { return rule(t); });
}

// ---- Track_Text ----

// The Track_Text scan: areas in order; an unparsed Area TOC, or a declared
// block that did not parse, leaves `why` undecided; an area without a
// declared block is skipped; `rule(area, toc, block, scan)` judges the rest
// and says itself what it tested.
template <class Rule>
CheckOutcome track_text_scan(const ConformanceCtx& ctx, std::string_view why, Rule&& rule) {
  if (ctx.disc.areas.empty()) return CheckOutcome::not_applicable();
  return run_scan(PassNeeds::NeedsItem, [&](Scan& scan) -> Stop {
    for (const auto& area : ctx.disc.areas) {
      const Toc* t = area_toc_1(area);
      if (!t) {
        // Undecided does not end the loop: later areas are still judged, and a failure in one of
        // them still ends the scan.
        scan.undecided(why);
        continue;
      }
      const Block* b = track_text_1(area);
      if (!b) {
        if (t->list_pointers.track_text_ptr != 0) scan.undecided(why);
        continue;
      }
      if (Stop stop = rule(area, *t, *b, scan)) return stop;
    }
    return std::nullopt;
  });
}

// A block rule judged once per block; every judged block counts as tested.
template <class Rule>
CheckOutcome each_block(const ConformanceCtx& ctx, Rule&& rule) {
  return track_text_scan(ctx, says::kBlockUndecided,
                         [&](const read::DiscArea&, const Toc&, const Block& b, Scan& scan) -> Stop {
                           // A failing block returns before tested(), so only blocks that hold are
                           // counted.
                           if (Stop stop = rule(b)) return stop;
                           scan.tested();
                           return std::nullopt;
                         });
}

// Calls `judge(c, t, entry)` for each present entry, channel-major.
template <class Judge>
Stop each_entry(const Block& b, Judge&& judge) {
  // The loops go by the stored sizes, not by N_Text_Channels and N_Tracks, so a matrix whose shape
  // disagrees with those counts is still walked within its bounds. Slots without an entry are
  // skipped.
  for (std::size_t c = 0; c < b.entries.size(); ++c)
    for (std::size_t t = 0; t < b.entries[c].size(); ++t)
      if (const auto& slot = b.entries[c][t])
        if (Stop stop = judge(c, t, *slot)) return stop;
  return std::nullopt;
}

// An item rule: each TOC_Text item that holds counts as tested; `rule`
// returns a failure, or `Verdict::Undecided` for an item it cannot judge.
enum class ItemVerdict : std::uint8_t { Holds, Undecided };
template <class Rule>
CheckOutcome each_item(const ConformanceCtx& ctx, Rule&& rule) {
  return track_text_scan(ctx, says::kItemUndecided,
                         [&](const read::DiscArea&, const Toc&, const Block& b, Scan& scan) -> Stop {
                           for (const Item& item : b.toc_text_items()) {
                             // Stays empty unless the rule sets it, and empty counts as the item
                             // holding. A rule that cannot judge sets Undecided and returns
                             // nothing; the remaining items are still judged.
                             std::optional<ItemVerdict> v;
                             if (Stop stop = rule(item, v)) return stop;
                             if (v == ItemVerdict::Undecided)
                               scan.undecided(says::kItemUndecided);
                             else
                               scan.tested();
                           }
                           return std::nullopt;
                         });
}

// The LSN where an area's Track_Text block starts, or nothing when the
// Master TOC, its TOC-1 address or Track_Text_Ptr is missing.
std::optional<std::uint64_t> block_lsn(const ConformanceCtx& ctx, const Toc& t) {
  const auto* mt = master_toc_of(ctx.disc);
  if (!mt) return std::nullopt;
  const std::uint64_t toc1 = toc1_address_of(*mt, t);
  // 0 stands for a missing address in both fields. Adding to it anyway would give a sector that
  // has nothing to do with the block.
  if (toc1 == 0 || t.list_pointers.track_text_ptr == 0) return std::nullopt;
  // Track_Text_Ptr counts sectors from the area's TOC-1, so TOC-1 at 600 and a pointer of 32 give
  // LSN 632.
  return saturating_add<std::uint64_t>(toc1, t.list_pointers.track_text_ptr);
}

}  // namespace

namespace area_text {

// The rule accepts each area it is called for, so the result rests on whether the Area TOCs
// parsed. The length of the stored Area_Text is judged by four_ptrs_per_channel.
CheckOutcome always_present(const ConformanceCtx& ctx) {
  return each_area_text(ctx, [](const Toc&) -> Stop { return std::nullopt; });
}

CheckOutcome four_ptrs_per_channel(const ConformanceCtx& ctx) {
  return each_area_text(ctx, [](const Toc& t) -> Stop {
    // The full table of 8 channels x 4 pointers x 2 bytes is required, however few channels are in
    // use.
    if (t.area_text.size() < 64)
      return fail_with("Area_Text block is {} bytes, too small for the 64-byte per-channel pointer table",
                       t.area_text.size());
    return std::nullopt;
  });
}

CheckOutcome unused_ptr_zero(const ConformanceCtx& ctx) {
  return each_area_text(ctx, [](const Toc& t) -> Stop {
    const std::span<const std::uint8_t> text(t.area_text);
    return each_pointer(t, [&](std::size_t k, std::size_t j, std::size_t p) -> Stop {
      // A pointer of 0 marks an absent field, and any other one outside the heap is reported by
      // ptr_in_range. Dropping both here also keeps the unsigned p - 144 below from wrapping.
      if (p < kHeapFirst || p >= kSectorEnd) return std::nullopt;
      // The stored text begins at sector byte 144, so pointer 208 is looked up at index 64. The
      // width follows the channel's code: a two-byte channel needs a two-byte terminator.
      if (!terminated_in(text, p - kAreaTextOffset, width_of(t, k)))
        return fail_with(
            "Area_Text channel {} field {} pointer is {}, so the field is declared present, but no Special_String "
            "terminator was found at that offset - a pointer must be 0 exactly when its field is absent",
            k + 1, j, p);
      return std::nullopt;
    });
  });
}

CheckOutcome ptr_zone_reserved_zero(const ConformanceCtx& ctx) {
  return each_area_text(ctx, [](const Toc& t) -> Stop {
    // first(64) below needs all 64 bytes; a shorter block is reported by four_ptrs_per_channel.
    if (t.area_text.size() < 64) return std::nullopt;
    // Used channels fill the table from the front: with 2 channels, bytes 16 to 63 must be zero.
    // With 8 channels c is 64 and nothing is left to test.
    const std::size_t c = 8 * used_channels(t);
    if (first_non_zero(std::span<const std::uint8_t>(t.area_text).first(64), c))
      return fail_with("Area_Text unused-channel pointer slots (bytes {}..{}, sector {}..208) are non-zero", c, 64,
                       c + kAreaTextOffset);
    return std::nullopt;
  });
}

CheckOutcome ptr_in_range(const ConformanceCtx& ctx) {
  return each_area_text(ctx, [](const Toc& t) -> Stop {
    return each_pointer(t, [](std::size_t k, std::size_t j, std::size_t p) -> Stop {
      // 0 is allowed because it marks an absent field. The upper end is exclusive: 208 and 2047
      // hold, 207 and 2048 fail.
      if (p != 0 && (p < kHeapFirst || p >= kSectorEnd))
        return fail_with("Area_Text channel {} field {} pointer {} is outside the heap range {}..{}", k + 1, j, p,
                         kHeapFirst, kSectorEnd);
      return std::nullopt;
    });
  });
}

}  // namespace area_text

namespace track_text_block {

// Takes the signature from the image itself, not from the parsed record: it finds the block's
// first sector through block_lsn and compares the opening bytes.
CheckOutcome signature(const ConformanceCtx& ctx) {
  // Block addresses are built on the Master TOC, so without one the check does not apply, rather
  // than being undecided for each area.
  if (!master_toc_of(ctx.disc) || ctx.disc.areas.empty()) return CheckOutcome::not_applicable();
  return track_text_scan(ctx, says::kSignatureUndecided,
                         [&](const read::DiscArea&, const Toc& t, const Block&, Scan& scan) -> Stop {
                           const auto lsn = block_lsn(ctx, t);
                           if (!lsn) {
                             scan.undecided(says::kSignatureUndecided);
                             return std::nullopt;
                           }
                           auto sector = ctx.try_read_sector(*lsn);
                           // There are two levels of result here. No result at all passes over the
                           // area without counting it as tested, while a result that holds an
                           // error ends the whole check as an I/O outcome.
                           if (!sector) return std::nullopt;
                           if (!*sector) return CheckOutcome::io_unavailable(sector->error());
                           if (!opens_with(**sector, "SACDTTxt"))
                             return fail_with("Track_Text block at LSN {} does not start with the \"SACDTTxt\" signature",
                                              *lsn);
                           scan.tested();
                           return std::nullopt;
                         });
}

CheckOutcome max_32_sectors(const ConformanceCtx& ctx) {
  return each_block(ctx, [](const Block& b) -> Stop {
    const std::size_t len = b.block_len;
    // 0 is a multiple of any sector size, so it has to be ruled out by its own test. With
    // 2048-byte sectors, 4096 holds and 5000 fails with 904 left over.
    if (len == 0 || len % geometry::SECTOR_SIZE != 0 || len > sacd_core::track_text::kMaxBlock)
      return fail_with("Track_Text length is {} bytes - must be an integer number of sectors, at most {}", len, 32);
    return std::nullopt;
  });
}

CheckOutcome present_has_item(const ConformanceCtx& ctx) {
  return track_text_scan(ctx, says::kBlockUndecided,
                         [](const read::DiscArea&, const Toc&, const Block& b, Scan& scan) -> Stop {
                           // The Stop serves as a found flag here: pass() ends the walk at the
                           // first entry that has a field, and has_value() tells whether that
                           // happened. A block fails when its entries are all absent or empty.
                           const bool any = each_entry(b, [](std::size_t, std::size_t, const auto& e) -> Stop {
                                              if (e.entry.fields.empty()) return std::nullopt;
                                              return CheckOutcome::pass();
                                            }).has_value();
                           if (!any) return CheckOutcome::fail("Track_Text is present but contains no Text_Item");
                           scan.tested();
                           return std::nullopt;
                         });
}

CheckOutcome item_ptr_matrix_channel_major(const ConformanceCtx& ctx) {
  return each_block(ctx, [](const Block& b) -> Stop {
    std::vector<std::size_t> lengths;
    for (const auto& list : b.entries) lengths.push_back(list.size());
    // The number of lists and the length of each one must both match. For 2 channels and 12 tracks
    // that means two lists of 12; twelve lists of 2 fail although they hold as many slots. The
    // lengths are collected first because the message prints them.
    const bool fits = b.entries.size() == b.n_text_channels &&
                      std::ranges::all_of(lengths, [&](std::size_t n) { return n == b.n_tracks; });
    if (!fits)
      return fail_with("Track_Text pointer matrix shape {}x[{}] does not match N_Text_Channels {} x N_Tracks {} "
                       "channel-major",
                       b.entries.size(), fmt::join(lengths, ", "), b.n_text_channels, b.n_tracks);
    return std::nullopt;
  });
}

CheckOutcome first_nonzero_ptr_4096(const ConformanceCtx& ctx) {
  return each_block(ctx, [](const Block& b) -> Stop {
    // Both branches return an outcome, so the walk ends at the first present entry in
    // channel-major order, and later pointers are left to item_ptr_in_range.
    return each_entry(b, [](std::size_t, std::size_t, const auto& e) -> Stop {
      if (e.position != kItemHeap)
        return fail_with("first non-zero Track_Text_Item_Ptr is {}, must be {}", e.position, kItemHeap);
      return CheckOutcome::pass();
    }).and_then([](CheckOutcome o) -> Stop {
      // Turns the pass that ended the walk back into "go on". Handed on as it is, it would end the
      // whole scan at this block, before tested() and before later areas were judged. A block
      // without entries skips this step and holds.
      if (o.tag == CheckOutcome::Tag::Pass) return std::nullopt;
      return o;
    });
  });
}

CheckOutcome item_ptr_zero_iff_no_item(const ConformanceCtx& ctx) {
  return each_block(ctx, [](const Block& b) -> Stop {
    return each_entry(b, [](std::size_t c, std::size_t t, const auto& e) -> Stop {
      const std::size_t n = e.entry.fields.size();
      // Fails when just one side is zero: pointer 0 with 2 fields, or pointer 4096 with none.
      // Slots without an entry are not visited, so they are not judged here.
      if ((e.position == 0) != (n == 0))
        return fail_with(
            "Track_Text_Item_Ptr[{}][{}] = {} but N_Items = {} - a pointer must be 0 exactly when no Text_Item is "
            "available",
            c + 1, t + 1, e.position, n);
      return std::nullopt;
    });
  });
}

CheckOutcome item_ptr_in_range(const ConformanceCtx& ctx) {
  return each_block(ctx, [](const Block& b) -> Stop {
    return each_entry(b, [&](std::size_t c, std::size_t t, const auto& e) -> Stop {
      // The upper end is the block's own length, exclusive: in a block of 8192 bytes, 8191 is the
      // last offset allowed. In a block of 4096 bytes or less no pointer can hold.
      if (e.position < kItemHeap || e.position >= b.block_len)
        return fail_with("Track_Text_Item_Ptr[{}][{}] = {} is outside the heap range {}..{}", c + 1, t + 1, e.position,
                         kItemHeap, b.block_len);
      return std::nullopt;
    });
  });
}

CheckOutcome n_items_range(const ConformanceCtx& ctx) {
  return each_block(ctx, [](const Block& b) -> Stop {
    return each_entry(b, [](std::size_t c, std::size_t t, const auto& e) -> Stop {
      const std::size_t n = e.entry.fields.size();
      // An entry that is present but has no fields counts as 0 and fails here. The indexes in the
      // message count from 1.
      if (n < 1 || n > 10) return fail_with("N_Items[{}][{}] = {} is outside 1..=10", c + 1, t + 1, n);
      return std::nullopt;
    });
  });
}

// Looks at two places in each block: the Reserved bytes of each entry, which the parsed record
// keeps, and then the gap between the pointer matrix and the item heap, which has to be read from
// the image.
CheckOutcome item_reserved_zero(const ConformanceCtx& ctx) {
  if (ctx.disc.areas.empty()) return CheckOutcome::not_applicable();
  return run_scan(PassNeeds::NeedsItem, [&](Scan& scan) -> Stop {
    for (const auto& area : ctx.disc.areas) {
      const Toc* t = area_toc_1(area);
      if (!t) {
        scan.undecided(says::kReservedUndecided);
        continue;
      }
      const Block* b = track_text_1(area);
      if (!b) continue;
      if (Stop stop = each_entry(*b, [](std::size_t c, std::size_t tr, const auto& e) -> Stop {
            if (!all_zero(e.entry.reserved))
              return fail_with("Track_Text entry [{}][{}] 3-byte Reserved after N_Items is non-zero", c + 1, tr + 1);
            return std::nullopt;
          }))
        return stop;
      // h is the end of the pointer matrix: 8 bytes, then 2 for each channel and track. 2 channels
      // and 12 tracks give 56; 8 channels and 255 tracks give 4088, which leaves a gap of 8 bytes
      // before the heap.
      const std::size_t h = 8 + 2 * std::size_t{b->n_text_channels} * b->n_tracks;
      // A block that ends before the heap offset also ends the gap, so no sector beyond the block
      // is read.
      const std::size_t j = std::min(b->block_len, kItemHeap);
      // The matrix fills the zone and leaves no gap to read. The entries' own Reserved bytes have
      // held by now, so the area counts as tested.
      if (h >= j) {
        scan.tested();
        continue;
      }
      const auto lsn = block_lsn(ctx, *t);
      if (!lsn) {
        scan.undecided(says::kReservedUndecided);
        continue;
      }
      bool unread = false;
      // Rounds up, so that a gap ending inside a sector still has that sector read: j = 4096 gives
      // 2 sectors, j = 4097 would give 3.
      const std::size_t sectors = (j + geometry::SECTOR_SIZE - 1) / geometry::SECTOR_SIZE;
      for (std::size_t s = 0; s < sectors && !unread; ++s) {
        auto sector = ctx.try_read_sector(saturating_add<std::uint64_t>(*lsn, s));
        if (!sector) {
          unread = true;
          break;
        }
        if (!*sector) return CheckOutcome::io_unavailable(sector->error());
        const std::size_t base = s * geometry::SECTOR_SIZE;
        // Cuts the gap h..j down to this sector, counted from the sector's start. With h = 3000
        // and j = 4096, sector 0 gives 3000..2048, which the from < to test drops, and sector 1
        // gives 952..2048.
        const std::size_t from = std::max(h, base) - base;
        const std::size_t to = std::min(j, base + geometry::SECTOR_SIZE) - base;
        if (from < to && first_non_zero(std::span<const std::uint8_t>(**sector).first(to), from))
          return fail_with("Track_Text ptr-zone Reserved (bytes {}..{}) is non-zero", h, j);
      }
      // One sector without a result is enough to withhold the tested mark, as its bytes were not
      // seen. A non-zero byte in an earlier sector has already ended the check as a failure.
      if (unread)
        scan.undecided(says::kReservedUndecided);
      else
        scan.tested();
    }
    return std::nullopt;
  });
}

CheckOutcome items_increasing_text_type(const ConformanceCtx& ctx) {
  return each_block(ctx, [](const Block& b) -> Stop {
    return each_entry(b, [](std::size_t c, std::size_t t, const auto& e) -> Stop {
      const auto& items = e.entry.fields;
      // Compares neighbours only, so repeated types are allowed: 1, 1, 3 holds, while 1, 3, 2
      // fails at the last pair. Entries with fewer than two fields hold.
      for (std::size_t i = 1; i < items.size(); ++i)
        if (items[i].field_type < items[i - 1].field_type)
          return fail_with(
              "Track_Text[{}][{}] Text_Items are not in increasing (non-decreasing) Text_Type order (0x{:02x} then "
              "0x{:02x})",
              c + 1, t + 1, items[i - 1].field_type, items[i].field_type);
      return std::nullopt;
    });
  });
}

}  // namespace track_text_block

namespace toc_text {

CheckOutcome text_type_valid(const ConformanceCtx& ctx) {
  const auto* mt = master_toc_of(ctx.disc);
  // Without a Master TOC the version is unknown and the lower limit of 7 applies.
  const bool v130 = mt && version_at_least_1_30(mt->version);
  const std::uint8_t last = v130 ? 8 : 7;
  return each_item(ctx, [&](const Item& item, std::optional<ItemVerdict>&) -> Stop {
    const std::uint8_t type = item.text_type;
    // The valid range appears twice, the second time with the top bit set: up to 8 it is 0x01 to
    // 0x08 and 0x81 to 0x88. 0x00 and 0x80 fail under either limit.
    if ((type >= 1 && type <= last) || (type >= 0x81 && type <= 0x80 + last)) return std::nullopt;
    return fail_with("TOC_Text item [locale {}][track {}] Text_Type 0x{:02x} is Reserved - valid values are {}{}",
                     item.channel + 1, item.track + 1, type, v130 ? "1..=8 or 129..=136" : "1..=7 or 129..=135",
                     v130 ? ""
                          : " - 8 / 136 (Copyright) were added in version 1.30, and this disc declares an earlier one");
  });
}

CheckOutcome padding1_space(const ConformanceCtx& ctx) {
  return each_item(ctx, [](const Item& item, std::optional<ItemVerdict>&) -> Stop {
    if (item.marker != 0x20)
      return fail_with("TOC_Text item [locale {}][track {}] Padding1 is 0x{:02x}, must be 0x20 (one space)",
                       item.channel + 1, item.track + 1, item.marker);
    return std::nullopt;
  });
}

CheckOutcome special_string_terminated(const ConformanceCtx& ctx) {
  return each_item(ctx, [](const Item& item, std::optional<ItemVerdict>& v) -> Stop {
    // An absent terminator leaves the item undecided, and this test must come before the value is
    // used. One that is present but empty fails below; it needs its own test, having no non-zero
    // byte to find.
    if (!item.terminator) {
      v = ItemVerdict::Undecided;
      return std::nullopt;
    }
    if (item.terminator->empty() || !all_zero(*item.terminator))
      return fail_with("TOC_Text item [locale {}][track {}] Sp_String has no zero terminator (Zero_Special_Char)",
                       item.channel + 1, item.track + 1);
    return std::nullopt;
  });
}

CheckOutcome padding2_zero(const ConformanceCtx& ctx) {
  return each_item(ctx, [](const Item& item, std::optional<ItemVerdict>& v) -> Stop {
    // Only absent padding is undecided. Unlike an empty terminator, empty padding is not singled
    // out as a failure.
    if (!item.padding) {
      v = ItemVerdict::Undecided;
      return std::nullopt;
    }
    if (!all_zero(*item.padding))
      return fail_with("TOC_Text item [locale {}][track {}] Padding2 is non-zero - all bytes must be zero",
                       item.channel + 1, item.track + 1);
    return std::nullopt;
  });
}

CheckOutcome length_multiple_4(const ConformanceCtx& ctx) {
  return each_item(ctx, [](const Item& item, std::optional<ItemVerdict>&) -> Stop {
    // A length of 18 leaves 2 over and fails, while 20 holds; 0 holds as well.
    if (item.encoded_len % 4 != 0)
      return fail_with("TOC_Text item [locale {}][track {}] length {} is not a multiple of 4 bytes", item.channel + 1,
                       item.track + 1, item.encoded_len);
    return std::nullopt;
  });
}

}  // namespace toc_text

}  // namespace sacd_core::conformance::checks
