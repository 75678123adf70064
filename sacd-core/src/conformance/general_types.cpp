/*
 * Compares the Master TOC of a disc with its Area TOCs and judges the date and the genre codes it
 * carries. Most genre checks share one path: codes_of unpacks the eight codes, and each_code hands
 * them to a check's own test until one fails. The packing check walks the unpacked codes itself,
 * because it has to remember earlier slots. Without a Master TOC the checks are not applicable.
 */
#include <array>

#include "conformance/check_common.hpp"
#include "sacd_core/conformance/volume_space.hpp"

namespace sacd_core::conformance::checks::general_types {

namespace {

using M = master_toc::MasterToc;

constexpr std::string_view kVersionUndecided =
    "an audio area's TOC did not parse, so its Spec_Version could not be compared against the Master TOC's";

struct Code {
  std::uint8_t table = 0, reserved = 0;
  std::uint16_t index = 0;
};

// The eight Genre_Codes in order (Album_Genre 1..4, Disc_Genre 1..4), each
// with the name of its field.
std::array<std::pair<std::string_view, Code>, 8> codes_of(const M& m) {
  std::array<std::pair<std::string_view, Code>, 8> out{};
  for (std::size_t i = 0; i < 8; ++i) {
    const auto& field = i < 4 ? m.album_genre : m.disc_genre;
    // Four bytes make up a code, with the index high byte first. Slot 5 is Disc_Genre bytes 4 to
    // 7; there 01 00 00 0C gives table 1, reserved 0 and index 12.
    const std::size_t at = 4 * (i % 4);
    out[i] = {i < 4 ? "Album_Genre" : "Disc_Genre",
              Code{field[at], field[at + 1], static_cast<std::uint16_t>(field[at + 2] << 8 | field[at + 3])}};
  }
  return out;
}

// Judges each code in order with `breach`, which returns a failure or nothing.
template <class Breach>
CheckOutcome each_code(const ConformanceCtx& ctx, Breach&& breach) {
  const M* mt = master_toc_of(ctx.disc);
  if (!mt) return CheckOutcome::not_applicable();
  for (const auto& [name, code] : codes_of(*mt))
    if (Stop stop = breach(name, code)) return std::move(*stop);
  return CheckOutcome::pass();
}

}  // namespace

CheckOutcome master_area_consistency(const ConformanceCtx& ctx) {
  const M* mt = master_toc_of(ctx.disc);
  if (!mt) return CheckOutcome::not_applicable();
  return run_scan(PassNeeds::NeedsItem, [&](Scan& scan) -> Stop {
    for (const auto& area : ctx.disc.areas) {
      const auto* toc = area_toc_1(area);
      if (!toc) {
        // An unparsed area does not end the scan, so a version mismatch in a later area still
        // fails.
        scan.undecided(kVersionUndecided);
        continue;
      }
      if (toc->version != mt->version)
        return fail_with(
            "Area TOC Spec_Version {}.{} does not match Master TOC Spec_Version {}.{} (Spec_Version names the format "
            "version of the whole disc, so the Master TOC and every Area TOC are expected to carry the same one)",
            toc->version[0], toc->version[1], mt->version[0], mt->version[1]);
      scan.tested();
    }
    return std::nullopt;
  });
}

CheckOutcome field_ranges(const ConformanceCtx& ctx) {
  const M* mt = master_toc_of(ctx.disc);
  if (!mt) return CheckOutcome::not_applicable();
  // Only the upper bounds are tested, so 0 passes for both, and the day is held against 31
  // whatever the month.
  if (mt->disc_date_month > 12) return fail_with("Disc_Date Month = {} exceeds 12", mt->disc_date_month);
  if (mt->disc_date_day > 31) return fail_with("Disc_Date Day = {} exceeds 31", mt->disc_date_day);
  return CheckOutcome::pass();
}

CheckOutcome genre_reserved_zero(const ConformanceCtx& ctx) {
  return each_code(ctx, [](std::string_view name, const Code& c) -> Stop {
    if (c.reserved != 0) return fail_with("{} contains a Genre_Code with a non-zero Reserved byte", name);
    return std::nullopt;
  });
}

CheckOutcome index_zero_when_table_zero(const ConformanceCtx& ctx) {
  return each_code(ctx, [](std::string_view name, const Code& c) -> Stop {
    if (c.table == 0 && c.index != 0)
      return fail_with("{} contains a Genre_Code with Genre_Table = 0 but Genre_Index = {} (must be 0)", name, c.index);
    return std::nullopt;
  });
}

CheckOutcome table_range(const ConformanceCtx& ctx) {
  return each_code(ctx, [](std::string_view name, const Code& c) -> Stop {
    if (c.table > 2) return fail_with("{} contains a Genre_Code with Genre_Table = {} (3..255 are Reserved)", name, c.table);
    return std::nullopt;
  });
}

CheckOutcome general_index_defined(const ConformanceCtx& ctx) {
  return each_code(ctx, [](std::string_view name, const Code& c) -> Stop {
    // Index 0 passes with table 0 but fails with table 1. The index of a table 2 code is not
    // judged here.
    if (c.table == 1 && (c.index < 1 || c.index > 29))
      return fail_with(
          "{} contains a General-table Genre_Code with Genre_Index = {} (the General genre table defines 1..29; 0 and "
          "30..65535 are Reserved)",
          name, c.index);
    return std::nullopt;
  });
}

CheckOutcome packing(const ConformanceCtx& ctx) {
  const M* mt = master_toc_of(ctx.disc);
  if (!mt) return CheckOutcome::not_applicable();
  const auto codes = codes_of(*mt);
  for (std::size_t field = 0; field < 2; ++field) {
    // Reset for each field, so empty Album_Genre slots do not count against a used Disc_Genre
    // code.
    bool unused_seen = false;
    for (std::size_t i = 4 * field; i < 4 * field + 4; ++i) {
      // A code with table 0 and a non-zero index counts as used; the reserved byte plays no part
      // and is left to genre_reserved_zero. Tables 1, 0, 1, 0 with zero indexes in the unused
      // slots fail at the third code.
      const bool used = codes[i].second.table != 0 || codes[i].second.index != 0;
      if (used && unused_seen)
        return fail_with("{} has a used Genre_Code after an unused (all-zero) one - used codes must be packed first",
                         codes[i].first);
      if (!used) unused_seen = true;
    }
  }
  return CheckOutcome::pass();
}

}  // namespace sacd_core::conformance::checks::general_types
