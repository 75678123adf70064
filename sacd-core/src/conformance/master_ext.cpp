/*
 * Judges the Manuf_Info sectors and the web link and Disc_Info_2 fields of the Master TOC. The two
 * Manuf_Info checks go to the image, one through raw sector reads and the other through the shared
 * copy comparison. The remaining checks use the parsed record by way of on_master and are not
 * applicable without it. A check returns at its first breach, so the order of its tests decides
 * which message is shown.
 */
#include <algorithm>

#include "conformance/check_common.hpp"
#include "sacd_core/conformance/master.hpp"

namespace sacd_core::conformance::checks::master_ext {

namespace {

namespace says {
constexpr std::string_view kManufDiffer = "Manuf_Info copies at LSN 519/529/539 differ";
constexpr std::string_view kManufUnreadable = "a Manuf_Info copy could not be read";
constexpr std::string_view kNotTerminated = "Disc_WebLink_Info has no Zero_Byte terminator in its 128 bytes";
constexpr std::string_view kTail = "Disc_WebLink_Info Reserved tail after the Zero_Byte terminator is non-zero";
constexpr std::string_view kReserved =
    "Disc_Info_2 Reserved span(s) (offset 312..316 / 326..328 / 352..360) are non-zero";
constexpr std::string_view kExtensionAbsent =
    "Disc_Info_2 Extension is absent (E_TOC_Address = 0) but its E_TOC_Length / E_Data_Start / E_Data_End are not "
    "all 0";
}  // namespace says

using M = master_toc::MasterToc;

template <class Rule>
CheckOutcome on_master(const ConformanceCtx& ctx, Rule&& rule) {
  const M* mt = master_toc_of(ctx.disc);
  if (!mt) return CheckOutcome::not_applicable();
  return std::forward<Rule>(rule)(*mt);
}

}  // namespace

CheckOutcome manuf_signature(const ConformanceCtx& ctx) {
  bool read_any = false;
  for (std::uint64_t lsn : {519U, 529U, 539U}) {
    auto sector = ctx.try_read_sector(lsn);
    // A sector that yields no result at all is skipped, whereas a failed read ends the check at
    // once. A wrong signature at 519 is therefore reported even if 529 cannot be read, but not the
    // other way round.
    if (!sector) continue;
    if (!*sector) return CheckOutcome::io_unavailable(sector->error());
    if (!opens_with(**sector, "SACD_Man"))
      return fail_with("Manuf_Info sector at LSN {} does not start with the \"SACD_Man\" signature", lsn);
    read_any = true;
  }
  // A pass needs at least one sector that was really looked at.
  return read_any ? CheckOutcome::pass() : CheckOutcome::not_applicable();
}

CheckOutcome manuf_cross_copy_identical(const ConformanceCtx& ctx) {
  auto groups = compare_copy_groups(ctx);
  if (!groups) return groups.error();
  // As with the Master TOC copies, a difference that was found outranks a copy that could not be
  // read.
  if (groups->manuf_info_differs) return CheckOutcome::fail(std::string(says::kManufDiffer));
  if (groups->unreadable) return CheckOutcome::io_unavailable(std::string(says::kManufUnreadable));
  return CheckOutcome::pass();
}

CheckOutcome weblink_block_128(const ConformanceCtx& ctx) {
  return on_master(ctx, [](const M& m) {
    if (m.disc_weblink_info.size() != master_toc::kWeblinkBytes)
      return fail_with("Disc_WebLink_Info is {} bytes, not the spec-mandated 128", m.disc_weblink_info.size());
    return CheckOutcome::pass();
  });
}

CheckOutcome weblink_terminated(const ConformanceCtx& ctx) {
  return on_master(ctx, [](const M& m) {
    // A zero in the first byte counts as a terminator, so an empty link passes.
    if (std::ranges::find(m.disc_weblink_info, std::uint8_t{0}) == m.disc_weblink_info.end())
      return CheckOutcome::fail(std::string(says::kNotTerminated));
    return CheckOutcome::pass();
  });
}

CheckOutcome weblink_reserved_tail_zero(const ConformanceCtx& ctx) {
  return on_master(ctx, [](const M& m) {
    const auto& w = m.disc_weblink_info;
    const auto zero = std::ranges::find(w, std::uint8_t{0});
    // Without a terminator there is no tail to judge; weblink_terminated reports that case.
    if (zero == w.end()) return CheckOutcome::not_applicable();
    // The range starts at the terminator itself, which is zero and cannot fail. If it is the last
    // byte, the tail is empty and the check passes.
    if (!std::all_of(zero, w.end(), [](std::uint8_t b) { return b == 0; }))
      return CheckOutcome::fail(std::string(says::kTail));
    return CheckOutcome::pass();
  });
}

CheckOutcome ekb1_addr_448_or_0(const ConformanceCtx& ctx) {
  return on_master(ctx, [](const M& m) {
    const std::uint32_t v = m.disc_info_2.ekb1_start;
    if (v != 0 && v != 448)
      return fail_with(
          "EKB1_Area_Address = {} is neither 0 (absent, version 1.30 or lower) nor 448 (version 2.00)", v);
    return CheckOutcome::pass();
  });
}

CheckOutcome disc_info_2_reserved_zero(const ConformanceCtx& ctx) {
  return on_master(ctx, [](const M& m) {
    const auto& d = m.disc_info_2;
    if (!all_zero(d.reserved_a) || !all_zero(d.reserved_b) || !all_zero(d.reserved_c))
      return CheckOutcome::fail(std::string(says::kReserved));
    return CheckOutcome::pass();
  });
}

CheckOutcome extension_range_ordered(const ConformanceCtx& ctx) {
  return on_master(ctx, [](const M& m) {
    const auto& d = m.disc_info_2;
    // Equal ends are accepted, which lets an absent range of 0 and 0 through. A start of 0 with a
    // non-zero end also passes this test, and is caught by the absence tests further down.
    if (d.ext_data_end < d.ext_data_start)
      return fail_with("Disc_Info_2 E_Data_End ({}) < E_Data_Start ({})", d.ext_data_end, d.ext_data_start);
    if (d.rev_area_end < d.rev_area_start)
      return fail_with("Disc_Info_2 Rev_Area_End ({}) < Rev_Area_Start ({})", d.rev_area_end, d.rev_area_start);
    if (d.ext_toc_start == 0 && (d.ext_data_start != 0 || d.ext_data_end != 0 || d.ext_toc_size != 0))
      return CheckOutcome::fail(std::string(says::kExtensionAbsent));
    // Covers what the order test lets through: start 0 and end 5 are in order, yet an absent area
    // must have both at 0.
    if (d.rev_area_start == 0 && d.rev_area_end != 0)
      return fail_with("Disc_Info_2 Revocation Data Area is absent (Rev_Area_Start = 0) but Rev_Area_End = {} is not 0",
                       d.rev_area_end);
    // A non-zero length needs two addresses from different places: the area's own in the Master
    // TOC and the one for TOC-B in Disc_Info_2. A length of 0 passes whatever the addresses are.
    if (d.area_1_toc_b_size != 0 && (m.area_1_toc_1_start == 0 || d.area_1_toc_3_start == 0))
      return fail_with("Disc_Info_2 2CH_TOC_B_Length = {} but the 2-Channel Stereo Area or its Area TOC-B is absent",
                       d.area_1_toc_b_size);
    if (d.area_2_toc_b_size != 0 && (m.area_2_toc_1_start == 0 || d.area_2_toc_3_start == 0))
      return fail_with("Disc_Info_2 MC_TOC_B_Length = {} but the Multi Channel Area or its Area TOC-B is absent",
                       d.area_2_toc_b_size);
    return CheckOutcome::pass();
  });
}

}  // namespace sacd_core::conformance::checks::master_ext
