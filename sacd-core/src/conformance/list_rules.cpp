/*
 * Checks that the lists an audio area declares open with the right signature. The track-list rule
 * works out a sector from the lengths of the regions in front of the list; the pointer rule tests
 * a List_Pointers value against its neighbours, then follows it into both copies of the Area TOC.
 * Both run inside run_scan, where a returned outcome ends the check and an area that did not parse
 * is noted as undecided. An area with no image to read is not counted as tested.
 */
#include "sacd_core/conformance/list_rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "conformance/check_common.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/base/saturating.hpp"
#include "sacd_core/conformance/lookups.hpp"
#include "sacd_core/conformance/readers.hpp"
#include "sacd_core/conformance/scan.hpp"

namespace sacd_core::conformance::checks {

namespace {

using detail::saturating_add;
constexpr std::uint64_t kSector = geometry::SECTOR_SIZE;

}  // namespace

namespace track_list {

namespace {

constexpr std::string_view kUndecided =
    "an audio area's Track List did not parse, or its sector could not be located inside the area's TOC-1 block, so "
    "the signature could not be read";

// A region counts as the list in three shapes: a typed record, an opaque region of the matching
// kind, or raw bytes tagged with that kind. The last two let a list without a typed record still
// be located and judged.
bool is_list(const read::Region& r, Which which) {
  const auto kind = which == Which::Trl1 ? read::OpaqueKind::Trl1 : read::OpaqueKind::Trl2;
  if (which == Which::Trl1 ? r.get_if<trl1::Trl1>() != nullptr : r.get_if<trl2::Trl2>() != nullptr) return true;
  const auto* b = r.get_if<read::BytesRegion>();
  return r.opaque(kind) != nullptr || (b && b->kind == kind);
}

// The LSN of the track list inside the TOC-1 block, which ends where the
// audio begins; nothing when the list is missing or the sums do not fit.
std::optional<std::uint64_t> list_lsn(const read::DiscArea& area, Which which) {
  const auto& block = area.toc_1;
  const auto at = std::ranges::find_if(block, [&](const read::Region& r) { return is_list(r, which); });
  const auto first = toc_1_first_byte(area);
  if (at == block.end() || !first) return std::nullopt;
  std::uint64_t before = 0;
  // Adds up the regions in front of the list. If the block starts at sector 544 and 2 sectors
  // precede the list, the result is LSN 546.
  for (auto it = block.begin(); it != at; ++it) before += it->byte_len();
  return (*first + before) / kSector;
}

}  // namespace

registry::CheckOutcome signature_impl(const registry::ConformanceCtx& ctx, Which which, std::string_view signature) {
  if (ctx.disc.areas.empty()) return CheckOutcome::not_applicable();
  return run_scan(PassNeeds::NeedsItem, [&](Scan& scan) -> Stop {
    for (const auto& area : ctx.disc.areas) {
      const auto lsn = list_lsn(area, which);
      if (!lsn) {
        scan.undecided(kUndecided);
        continue;
      }
      auto sector = ctx.try_read_sector(*lsn);
      // With no image path the area is neither tested nor failed, whereas a read error, handled
      // next, ends the whole check.
      if (!sector) continue;
      if (!*sector) return CheckOutcome::io_unavailable(sector->error());
      if (!opens_with(**sector, signature))
        return CheckOutcome::fail(fmt::format("{0} sector at LSN {1} does not start with the \"{0}\" signature",
                                              signature, *lsn));
      scan.tested();
    }
    return std::nullopt;
  });
}

}  // namespace track_list

namespace area_toc {

namespace {

constexpr std::string_view kUndecided =
    "an audio area's TOC did not parse, so its List_Pointers could not be followed to the lists they name";

// The first 8 bytes at sector `pointer` of a block: a failure text to return
// at once, "no image path" (nothing), or the bytes (empty when no region
// starts there, it is a typed record, or it holds fewer than 8 bytes).
struct Opening {
  std::optional<CheckOutcome> stop;
  bool unjudged = false;
  std::vector<std::uint8_t> bytes;
};

Opening opening_at(const registry::ConformanceCtx& ctx, const std::vector<read::Region>& block, std::uint16_t pointer) {
  const read::Region* r = block_region_at(block, pointer, Remainder::Ends);
  if (!r) return {};
  if (const auto* b = r->get_if<read::BytesRegion>()) return {std::nullopt, false, b->bytes};
  const auto* o = r->get_if<read::OpaqueRegion>();
  // An opaque region off a sector boundary gives empty bytes, since reading sector offset /
  // kSector would return data that starts before the region.
  if (!o || o->offset % kSector != 0) return {};
  auto read = ctx.try_read_sector(o->offset / kSector);
  if (!read) return {std::nullopt, true, {}};
  if (!*read) return {CheckOutcome::io_unavailable(read->error()), false, {}};
  return {std::nullopt, false, std::move(**read)};
}

}  // namespace

std::optional<registry::CheckOutcome> pointed_sector_opens_with(const registry::ConformanceCtx& ctx,
                                                                const read::DiscArea& area, std::size_t n,
                                                                std::uint16_t pointer, std::string_view name,
                                                                std::string_view signature, bool& judged) {
  // Stays false on every early return and turns true only when both TOC copies open with the
  // signature. The caller needs it because an empty return value stands both for a match and for
  // having no image to read.
  judged = false;
  for (int k = 1; k <= 2; ++k) {
    Opening o = opening_at(ctx, k == 1 ? area.toc_1 : area.toc_2, pointer);
    if (o.stop) return o.stop;
    if (o.unjudged) return std::nullopt;
    if (!opens_with(o.bytes, signature))
      return CheckOutcome::fail(fmt::format("area {}, Area TOC-{}: {} = {} names a Sector that does not open with \"{}\"",
                                            n, k, name, pointer, signature));
  }
  judged = true;
  return std::nullopt;
}

registry::CheckOutcome declared_list_is_where_its_pointer_says(const registry::ConformanceCtx& ctx, DeclaredList list) {
  if (ctx.disc.areas.empty()) return CheckOutcome::not_applicable();
  const bool web = list == DeclaredList::WebLink;
  const std::string_view name = web ? "Track_WebLink_List_Ptr" : "Index_List_Ptr";
  const std::string_view signature = web ? "SACD_WLL" : "SACD_Ind";
  return run_scan(PassNeeds::NeedsItem, [&](Scan& scan) -> Stop {
    for (std::size_t a = 0; a < ctx.disc.areas.size(); ++a) {
      const std::size_t n = a + 1;
      const auto& area = ctx.disc.areas[a];
      const auto* toc = area_toc_1(area);
      if (!toc) {
        scan.undecided(kUndecided);
        continue;
      }
      const auto& lp = toc->list_pointers;
      const std::uint16_t p = web ? lp.track_weblink_list_ptr : lp.index_list_ptr;
      const std::uint16_t t = lp.track_text_ptr, acc = lp.access_list_ptr, idx = lp.index_list_ptr;
      // Zero declares the list absent, which is a valid answer and counts as tested. The tests
      // below can therefore take p as non-zero.
      if (p == 0) {
        scan.tested();
        continue;
      }
      if (p <= t)
        return CheckOutcome::fail(fmt::format(
            "area {}: {} = {} is not past Track_Text_Ptr = {}, so it names no list - with the list absent the pointer "
            "must be zero",
            n, name, p, t));
      if (p >= toc->size)
        return CheckOutcome::fail(
            fmt::format("area {}: {} = {} lies outside the Area TOC, whose length is {} Sectors", n, name, p, toc->size));
      // The Access_List takes 32 Sectors: with acc = 10 it fills 10 to 41, and 42 is the first
      // pointer accepted. The sum is capped at 65535, the largest value a pointer can hold.
      if (acc != 0 && p < std::min<unsigned>(acc + 32U, 65535U))
        return CheckOutcome::fail(fmt::format("area {}: {} = {} falls inside the Access_List, which fills Sectors {} to {}",
                                              n, name, p, acc, std::min<unsigned>(acc + 31U, 65535U)));
      // An absent index list has idx = 0, which a non-zero p always passes.
      if (web && p <= idx)
        return CheckOutcome::fail(fmt::format(
            "area {}: Track_WebLink_List_Ptr = {} is not past Index_List_Ptr = {} - the web-link list must come after "
            "the index list",
            n, p, idx));
      bool judged = false;
      // Comes last because the tests above need only the parsed TOC, while this one may have to
      // read the image.
      if (auto stop = pointed_sector_opens_with(ctx, area, n, p, name, signature, judged)) return stop;
      if (judged) scan.tested();
    }
    return std::nullopt;
  });
}

}  // namespace area_toc

}  // namespace sacd_core::conformance::checks
