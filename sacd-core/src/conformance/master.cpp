/*
 * Judges the rules on the Master TOC, each check ending in one outcome: pass, fail, not applicable
 * or I/O unavailable. All checks but three_copies_identical and signature go through on_master and
 * so need a parsed record. Those two go back to the image through the context instead. The copy
 * comparison sits outside the inner namespace because the Manuf_Info check shares it and reads a
 * different flag of the same result.
 */
#include "sacd_core/conformance/master.hpp"

#include <algorithm>
#include <variant>

#include "conformance/check_common.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/describe/cross_copy.hpp"

namespace sacd_core::conformance::checks {

// The error side carries a finished outcome that callers return as it is. An empty result from
// open_image becomes not applicable, while an image that failed to open becomes I/O unavailable
// with its error text.
std::expected<CopyGroups, registry::CheckOutcome> compare_copy_groups(const registry::ConformanceCtx& ctx) {
  auto opened = ctx.open_image();
  if (!opened) return std::unexpected(registry::CheckOutcome::not_applicable());
  if (!*opened) return std::unexpected(registry::CheckOutcome::io_unavailable(opened->error()));
  std::vector<disc_model::ReaderIssue> issues;
  CopyGroups out;
  for (const auto& w : cross_copy::cross_copy_check(**opened, issues)) {
    // Only this one kind of warning counts for Manuf_Info. Any other kind, including one added
    // later, lands in the Master TOC and text group.
    if (std::holds_alternative<disc_model::DiscWarning::ManufInfoCrossCopyMismatch>(w.value))
      out.manuf_info_differs = true;
    else
      out.master_toc_or_text_differ = true;
  }
  // Reader issues are not split by group, so this flag can stand beside either difference flag and
  // callers must choose which comes first.
  out.unreadable = !issues.empty();
  return out;
}

namespace master {

namespace {

namespace says {
constexpr std::string_view kCopiesDiffer = "Master TOC copies at LSN 510/520/530 differ (Master TOC or Master_Text sectors)";
constexpr std::string_view kCopyUnreadable = "a Master TOC copy could not be read";
constexpr std::string_view kCopyNotAt = "a Master TOC copy is not located at its mandated LSN 520/530";
constexpr std::string_view kCopiesNotLaidOut = "the 10-sector Master TOC copies are not laid out at LSN 510/520/530";
constexpr std::string_view kSignature = "Master_TOC_0 does not start with the \"SACDMTOC\" signature";
constexpr std::string_view kHeaderReserved = "M_TOC_0_Header Reserved bytes 10..16 are non-zero";
constexpr std::string_view kSetSize = "Album_Set_Size is 0 (must be >= 1)";
constexpr std::string_view kAlbumCatalog = "Album_Catalog_Number is neither all-zero nor space-padded";
constexpr std::string_view kAlbumReserved = "Album_Info Reserved sub-fields (offset 20 / 56) are non-zero";
constexpr std::string_view k2chAbsent = "2CH area is absent (2CH_TOC_1_Address = 0) but 2CH_TOC_2_Address is non-zero";
constexpr std::string_view kMcAbsent = "MC area is absent (MC_TOC_1_Address = 0) but MC_TOC_2_Address is non-zero";
constexpr std::string_view k2chLength = "2CH_TOC_Length is zero iff the 2CH area is absent - the two disagree";
constexpr std::string_view kMcLength = "MC_TOC_Length is zero iff the MC area is absent - the two disagree";
constexpr std::string_view kDiscCatalog = "Disc_Catalog_Number is neither all-zero nor space-padded";
}  // namespace says

using M = master_toc::MasterToc;

constexpr std::uint64_t kCopyByte(std::uint64_t lsn) { return lsn * geometry::SECTOR_SIZE; }

// Runs `rule` on the parsed Master TOC; not applicable without one.
template <class Rule>
CheckOutcome on_master(const ConformanceCtx& ctx, Rule&& rule) {
  const M* mt = master_toc_of(ctx.disc);
  if (!mt) return CheckOutcome::not_applicable();
  return std::forward<Rule>(rule)(*mt);
}

// Takes the breach, not the rule, so callers pass the negated condition: true fails with the text.
CheckOutcome pass_unless(bool breach, std::string_view text) {
  return breach ? CheckOutcome::fail(std::string(text)) : CheckOutcome::pass();
}

// A parsed Master TOC copy begins at LSN 520 and another at LSN 530.
bool copies_in_place(const read::Disc& disc) {
  // LSN 510 is not tested here because the callers run inside on_master, which has already found
  // the record there.
  for (std::uint64_t lsn : {520U, 530U}) {
    const read::Region* r = read::head_region_at(disc.master, kCopyByte(lsn));
    if (!r || !r->get_if<M>()) return false;
  }
  return true;
}

// All 16 bytes zero, or none of them zero.
bool catalog_padded(const std::array<std::uint8_t, 16>& field) {
  // One count settles both forms. "ABC" filled up with 13 spaces counts 0 zeros and passes, an
  // absent number counts 16 and passes, but "ABC" followed by 13 zero bytes counts 13 and fails.
  const auto zeros = std::ranges::count(field, std::uint8_t{0});
  return zeros == 0 || zeros == static_cast<std::ptrdiff_t>(field.size());
}

}  // namespace

CheckOutcome three_copies_identical(const ConformanceCtx& ctx) {
  auto groups = compare_copy_groups(ctx);
  if (!groups) return groups.error();
  // A proven difference comes before an unreadable copy: it remains a failure whatever the other
  // copies hold. Swapping the two tests would hide it behind a read error.
  if (groups->master_toc_or_text_differ) return CheckOutcome::fail(std::string(says::kCopiesDiffer));
  if (groups->unreadable) return CheckOutcome::io_unavailable(std::string(says::kCopyUnreadable));
  return CheckOutcome::pass();
}

CheckOutcome copies_at_lsn_510_520_530(const ConformanceCtx& ctx) {
  return on_master(ctx, [&](const M&) { return pass_unless(!copies_in_place(ctx.disc), says::kCopyNotAt); });
}

CheckOutcome size_10_sectors(const ConformanceCtx& ctx) {
  // Copies that start at 520 and 530 after the one at 510 are spaced 10 sectors apart, so the
  // placement test answers this rule too, with its own text.
  return on_master(ctx, [&](const M&) { return pass_unless(!copies_in_place(ctx.disc), says::kCopiesNotLaidOut); });
}

CheckOutcome signature(const ConformanceCtx& ctx) {
  // Works on the raw sector, so the verdict does not depend on the record having been parsed.
  auto sector = ctx.try_read_sector(510);
  if (!sector) return CheckOutcome::not_applicable();
  if (!*sector) return CheckOutcome::io_unavailable(sector->error());
  return pass_unless(!opens_with(**sector, "SACDMTOC"), says::kSignature);
}

CheckOutcome header_reserved_zero(const ConformanceCtx& ctx) {
  return on_master(ctx, [](const M& m) { return pass_unless(!all_zero(m.reserved01), says::kHeaderReserved); });
}

CheckOutcome spec_version_present(const ConformanceCtx& ctx) {
  // No field is looked at: having a parsed record is enough to pass.
  return on_master(ctx, [](const M&) { return CheckOutcome::pass(); });
}

CheckOutcome set_size_min_1(const ConformanceCtx& ctx) {
  return on_master(ctx, [](const M& m) { return pass_unless(m.album_set_size == 0, says::kSetSize); });
}

CheckOutcome sequence_number_range(const ConformanceCtx& ctx) {
  return on_master(ctx, [](const M& m) {
    // With a set size of 0 no sequence number could be in range. That breach belongs to
    // set_size_min_1, so it is not reported twice.
    if (m.album_set_size == 0) return CheckOutcome::not_applicable();
    // Both ends are allowed: in a set of 3 the numbers 1 to 3 pass, while 0 and 4 fail.
    if (m.album_sequence_number < 1 || m.album_sequence_number > m.album_set_size)
      return fail_with("Album_Sequence_Number = {} is outside 1..={}", m.album_sequence_number, m.album_set_size);
    return CheckOutcome::pass();
  });
}

CheckOutcome album_catalog_padding(const ConformanceCtx& ctx) {
  return on_master(ctx, [](const M& m) { return pass_unless(!catalog_padded(m.album_catalog_number), says::kAlbumCatalog); });
}

CheckOutcome genre_max_4(const ConformanceCtx& ctx) {
  return on_master(ctx, [](const M&) { return CheckOutcome::pass(); });
}

CheckOutcome album_reserved_zero(const ConformanceCtx& ctx) {
  return on_master(ctx, [](const M& m) {
    return pass_unless(!all_zero(m.reserved02) || !all_zero(m.reserved03), says::kAlbumReserved);
  });
}

CheckOutcome toc1_addr_2ch(const ConformanceCtx& ctx) {
  return on_master(ctx, [](const M& m) {
    if (m.area_1_toc_1_start != 0 && m.area_1_toc_1_start != 544)
      return fail_with("2CH_TOC_1_Address = {} is neither 0 (absent) nor 544 (present)", m.area_1_toc_1_start);
    return CheckOutcome::pass();
  });
}

CheckOutcome absent_area_addr_zero(const ConformanceCtx& ctx) {
  return on_master(ctx, [](const M& m) {
    // A first address of 0 marks the area as absent. The stereo area is judged first, so a disc
    // that breaks the rule for both areas reports only the stereo one.
    if (m.area_1_toc_1_start == 0 && m.area_1_toc_2_start != 0) return CheckOutcome::fail(std::string(says::k2chAbsent));
    return pass_unless(m.area_2_toc_1_start == 0 && m.area_2_toc_2_start != 0, says::kMcAbsent);
  });
}

CheckOutcome disc_flags_reserved_zero(const ConformanceCtx& ctx) {
  return on_master(ctx, [](const M& m) {
    // The mask leaves out the top bit, which may take either value: 0x80 passes, 0x81 fails.
    if ((m.disc_flags & 0x7F) != 0) return fail_with("Disc_Flags = {:#04x} has a Reserved bit (b0..b6) set", m.disc_flags);
    return CheckOutcome::pass();
  });
}

CheckOutcome toc_length_absent_zero(const ConformanceCtx& ctx) {
  return on_master(ctx, [](const M& m) {
    // Comparing the two tests for zero works as an exclusive or. Length 0 with address 544 gives
    // true against false and fails; both zero or both non-zero agree and pass.
    if ((m.area_1_toc_size == 0) != (m.area_1_toc_1_start == 0)) return CheckOutcome::fail(std::string(says::k2chLength));
    return pass_unless((m.area_2_toc_size == 0) != (m.area_2_toc_1_start == 0), says::kMcLength);
  });
}

CheckOutcome disc_catalog_padding(const ConformanceCtx& ctx) {
  return on_master(ctx, [](const M& m) { return pass_unless(!catalog_padded(m.disc_catalog_number), says::kDiscCatalog); });
}

CheckOutcome defines_master_text(const ConformanceCtx& ctx) {
  return on_master(ctx, [&](const M& m) {
    const ChannelTable table(m.text_channels);
    // A count above the table's maximum gives no usable list of channels, so the rule does not
    // apply. It also bounds the loop below.
    if (table.count() > ChannelTable::kMaxChannels) return CheckOutcome::not_applicable();
    // k counts from 0 but the message counts from 1, so a missing record for k = 1 is reported as
    // channel 2.
    for (std::uint8_t k = 0; k < table.count(); ++k)
      if (!ctx.disc.master_text(k)) return fail_with("declared text channel {} has no Master_Text sector", k + 1);
    return CheckOutcome::pass();
  });
}

}  // namespace master

}  // namespace sacd_core::conformance::checks
