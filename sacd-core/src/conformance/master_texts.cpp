/*
 * Judges the eight primary Master_Text sectors, one for each possible text channel. Some checks
 * read the sectors' raw bytes through read_primary; the others work on parsed records, through
 * used_channels for the declared channels or a loop of their own for the rest. Both kinds hand a
 * small rule to a shared scan, and the rule returns an outcome to stop or nothing to go on. A
 * channel without a parsed record is marked undecided instead of being failed.
 */
#include "sacd_core/conformance/master_texts.hpp"

#include <algorithm>

#include "conformance/check_common.hpp"

namespace sacd_core::conformance::checks::master_texts {

namespace {

using MText = sacd_core::master_text::MasterText;

namespace says {
constexpr std::string_view kUnusedPtrUndecided =
    "a Master_Text channel did not parse, so its position pointers could not be checked for the zeroes an unused "
    "channel must carry";
constexpr std::string_view kTitleUndecided =
    "a used Master_Text channel did not parse, so its Album_Title pointer could not be checked";
constexpr std::string_view kRangeUndecided =
    "a used Master_Text channel did not parse, so its position pointers could not be checked against the heap range";
constexpr std::string_view kTerminatedUndecided =
    "a used Master_Text channel did not parse, so whether each declared field really carries a terminated string "
    "could not be established";
constexpr std::string_view kReservedUndecided =
    "a used Master_Text channel did not parse, so its Reserved bytes could not be checked for zero";
}  // namespace says

constexpr std::uint16_t kHeapStart = 64;
constexpr std::uint16_t kSectorEnd = 2048;

// Pointers are offsets from the start of the sector and the upper end is open: 64 and 2047 are
// inside, 2048 is not. A pointer of 0, which marks an absent field, is outside too, so callers
// must treat it separately.
bool in_heap(std::uint16_t p) { return p >= kHeapStart && p < kSectorEnd; }

// The raw outcome of reading the primary sectors `lsns`: pass once all were
// read and judged by `judge`.
template <class Judge>
CheckOutcome read_primary(const ConformanceCtx& ctx, std::span<const std::uint64_t> lsns, Judge&& judge) {
  const auto scan = scan_sectors(ctx, lsns, std::forward<Judge>(judge));
  // No path to read from means the rule cannot apply, and this must be settled before a missing
  // stop is taken as a pass.
  if (scan.no_path) return CheckOutcome::not_applicable();
  if (scan.stop) return *scan.stop;
  return CheckOutcome::pass();
}

// Index k holds the sector of channel k + 1, so dropping the first n entries leaves the unused
// channels: with n = 3, sectors 514 to 518.
const std::array<std::uint64_t, 8> kPrimaryLsns{511, 512, 513, 514, 515, 516, 517, 518};

// N_Text_Channels of the parsed Master TOC when it is at most 8.
std::optional<std::size_t> declared_channels(const ConformanceCtx& ctx) {
  const auto* mt = master_toc_of(ctx.disc);
  if (!mt) return std::nullopt;
  const ChannelTable t(mt->text_channels);
  // A count above 8 is treated like a missing Master TOC. Callers can therefore use the number to
  // slice the eight sectors or bound a loop without testing it again.
  if (t.count() > ChannelTable::kMaxChannels) return std::nullopt;
  return t.count();
}

// Scans the used channels' records in order with `rule(k, record)`; a used
// channel without its record leaves `why` undecided.
template <class Rule>
CheckOutcome used_channels(const ConformanceCtx& ctx, std::string_view why, Rule&& rule) {
  const auto n = declared_channels(ctx);
  if (!n) return CheckOutcome::not_applicable();
  return run_scan(PassNeeds::Always, [&](Scan& scan) -> Stop {
    for (std::size_t k = 0; k < *n; ++k) {
      const MText* m = ctx.disc.master_text(static_cast<std::uint8_t>(k));
      if (!m) {
        scan.undecided(why);
        // Going on after an undecided channel lets a breach in a later one still be found.
        continue;
      }
      if (Stop stop = rule(k, *m)) return stop;
      scan.tested();
    }
    return std::nullopt;
  });
}

}  // namespace

CheckOutcome size_one_sector(const ConformanceCtx& ctx) {
  // The judge never objects, so the outcome rests on whether all eight sectors can be read.
  return read_primary(ctx, kPrimaryLsns, [](std::uint64_t, std::span<const std::uint8_t>) -> Stop { return std::nullopt; });
}

CheckOutcome signature(const ConformanceCtx& ctx) {
  return read_primary(ctx, kPrimaryLsns, [](std::uint64_t lsn, std::span<const std::uint8_t> s) -> Stop {
    // Subtracting 510 turns the sector into a channel number counted from 1: 511 is channel 1 and
    // 518 is channel 8.
    if (!opens_with(s, "SACDText"))
      return fail_with("Master_Text sector for channel {} lacks the \"SACDText\" signature", lsn - 510);
    return std::nullopt;
  });
}

CheckOutcome unused_channel_all_zero_except_sig(const ConformanceCtx& ctx) {
  const auto n = declared_channels(ctx);
  if (!n) return CheckOutcome::not_applicable();
  // With all eight channels declared none is unused, so the rule holds without a read.
  if (*n == ChannelTable::kMaxChannels) return CheckOutcome::pass();
  const std::span<const std::uint64_t> unused = std::span(kPrimaryLsns).subspan(*n);
  return read_primary(ctx, unused, [n = *n](std::uint64_t lsn, std::span<const std::uint8_t> s) -> Stop {
    // The scan starts at byte 8, just past the eight characters of "SACDText".
    if (first_non_zero(s, 8))
      return fail_with("unused Master_Text channel {} (> N_Text_Channels = {}) has non-zero bytes after its signature",
                       lsn - 510, n);
    return std::nullopt;
  });
}

CheckOutcome sixteen_ptrs(const ConformanceCtx& ctx) {
  return read_primary(ctx, std::span(kPrimaryLsns).first(1),
                      [](std::uint64_t, std::span<const std::uint8_t>) -> Stop { return std::nullopt; });
}

CheckOutcome unused_ptr_zero(const ConformanceCtx& ctx) {
  const auto n = declared_channels(ctx);
  if (!n) return CheckOutcome::not_applicable();
  if (*n == ChannelTable::kMaxChannels) return CheckOutcome::pass();
  return run_scan(PassNeeds::Always, [&](Scan& scan) -> Stop {
    for (std::size_t k = *n; k < ChannelTable::kMaxChannels; ++k) {
      // Looks the record up by its sector and accepts only the primary copy, so k = 7 means the
      // one at sector 518.
      const MText* m = primary_master_text(ctx.disc, k);
      if (!m) {
        scan.undecided(says::kUnusedPtrUndecided);
        continue;
      }
      if (std::ranges::any_of(m->positions, [](std::uint16_t p) { return p != 0; }))
        return fail_with("unused Master_Text channel {} (> N_Text_Channels = {}) has a non-zero position pointer", k + 1,
                         *n);
      scan.tested();
    }
    return std::nullopt;
  });
}

CheckOutcome album_title_ptr_64(const ConformanceCtx& ctx) {
  return used_channels(ctx, says::kTitleUndecided, [](std::size_t k, const MText& m) -> Stop {
    // Slot 0 is the album title. When present it must open the heap, so 0 and 64 are the two
    // accepted values.
    const std::uint16_t p = m.positions[0];
    if (p != 0 && p != kHeapStart)
      return fail_with("Album_Title_Ptr for channel {} is {}, must be {} when the title is present", k + 1, p, kHeapStart);
    return std::nullopt;
  });
}

CheckOutcome ptr_in_sector(const ConformanceCtx& ctx) {
  return used_channels(ctx, says::kRangeUndecided, [](std::size_t k, const MText& m) -> Stop {
    for (std::size_t slot = 0; slot < m.positions.size(); ++slot) {
      const std::uint16_t p = m.positions[slot];
      // Zero means the field is absent and is no range error.
      if (p != 0 && !in_heap(p))
        return fail_with("Master_Text channel {} slot {} pointer {} is outside the heap range {}..2048", k + 1, slot, p,
                         kHeapStart);
    }
    return std::nullopt;
  });
}

CheckOutcome used_ptr_terminated(const ConformanceCtx& ctx) {
  // May be null here, but the rule below dereferences it only when called, and used_channels
  // returns before that if there is no Master TOC.
  const auto* mt = master_toc_of(ctx.disc);
  return used_channels(ctx, says::kTerminatedUndecided, [&](std::size_t k, const MText& m) -> Stop {
    const std::uint8_t code = ChannelTable(mt->text_channels).charset_code(k);
    // The terminator is as wide as a character unit: two bytes for codes 3 to 6, one byte for the
    // others.
    const std::size_t w = code >= 3 && code <= 6 ? 2 : 1;
    const std::span<const std::uint8_t> heap(m.data);
    for (std::size_t slot = 0; slot < m.positions.size(); ++slot) {
      const std::uint16_t p = m.positions[slot];
      // Absent fields have no string to end, and pointers out of range are left to ptr_in_sector.
      // The test also keeps the offset computed below from being taken from a pointer under 64.
      if (!in_heap(p)) continue;
      // Pointers count from the start of the sector but the held data begins at kDataOffset, so
      // the difference is the index into it.
      if (!terminated_in(heap, p - sacd_core::master_text::kDataOffset, w))
        return fail_with(
            "Master_Text channel {} slot {} pointer {} is declared present, but no Special_String terminator was found "
            "at that offset - a pointer must be 0 exactly when its field is absent",
            k + 1, slot, p);
    }
    return std::nullopt;
  });
}

CheckOutcome reserved_zero(const ConformanceCtx& ctx) {
  return used_channels(ctx, says::kReservedUndecided, [](std::size_t k, const MText& m) -> Stop {
    if (!all_zero(m.reserved)) return fail_with("Master_Text channel {} Reserved bytes 8..16 are non-zero", k + 1);
    // The held data starts ahead of the heap, and its first 16 bytes are the sector's bytes 48 to
    // 63. Taking the minimum keeps first() valid when fewer bytes are held.
    const auto head = std::span<const std::uint8_t>(m.data).first(std::min<std::size_t>(16, m.data.size()));
    if (!all_zero(head)) return fail_with("Master_Text channel {} Reserved bytes 48..64 are non-zero", k + 1);
    return std::nullopt;
  });
}

}  // namespace sacd_core::conformance::checks::master_texts
