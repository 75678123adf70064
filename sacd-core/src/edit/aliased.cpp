/*
 * Repairs text slots that share one heap position, so that each gets its own stored text. One
 * function walks the Master Text sectors of the disc head, the other the Track_Text of one area's
 * TOC-1. Both take the channel count from the matching TOC, derive each channel's character set
 * before touching its text, and add a report entry only for channels that had shared positions.
 */
#include "sacd_core/edit/aliased.hpp"

#include <algorithm>
#include <set>

#include "sacd_core/base/geometry.hpp"
#include "sacd_core/edit/charset.hpp"

namespace sacd_core::authoring {

using edit_types::EditError;

namespace {

constexpr std::uint64_t S = geometry::SECTOR_SIZE;

// Regions carry no offset, so it is summed from their lengths. Only an exact region start matches;
// an offset inside a region or past the end gives null. The pointer is valid only while the vector
// keeps its elements in place.
read::Region* head_region_at_mut(std::vector<read::Region>& head, std::uint64_t offset) {
  std::uint64_t at = 0;
  for (auto& r : head) {
    if (at == offset) return &r;
    if (at > offset) return nullptr;
    at += r.byte_len();
  }
  return nullptr;
}

}  // namespace

std::expected<void, EditError> repair_master_text_all(std::vector<read::Region>& head,
                                                      decode_warning::RepairReport& report) {
  const read::Region* m = read::head_region_at(head, geometry::MASTER_TOC_LSN * S);
  const auto* toc = m ? m->get_if<master_toc::MasterToc>() : nullptr;
  // Without a typed Master TOC or a channel table there is nothing to repair, which counts as
  // success.
  if (!toc || toc->text_channels.empty()) return {};
  const std::uint8_t n = toc->text_channels[0];
  for (std::uint8_t b = 0; b < n; ++b) {
    auto cs = edit_types::derive_master_charset(head, b);
    if (!cs) return std::unexpected(cs.error());
    const EditError missing = EditError::RequiredRegionMissing{"MasterText Primary cell for repair"};
    // Channel indexes 0 to 7 are accepted. A ninth is refused here, after the first eight were
    // handled, and their changes and report entries remain.
    if (b == 8) return std::unexpected(missing);
    // Channel b has its text b + 1 sectors after the Master TOC.
    auto* r = head_region_at_mut(head, (geometry::MASTER_TOC_LSN + 1 + b) * S);
    auto* text = r ? std::get_if<read::MasterTextRegion>(&r->value) : nullptr;
    if (!text || text->copy != read::MasterTextCopy::Primary) return std::unexpected(missing);
    auto count = text->content.repair_aliased_positions(*cs);
    if (!count) return std::unexpected(count.error());
    if (*count > 0) report.master_text.push_back({0, b, *count});
  }
  return {};
}

std::expected<void, EditError> repair_track_text_area(std::vector<read::DiscArea>& areas, std::uint8_t area,
                                                      decode_warning::RepairReport& report) {
  if (area >= areas.size())
    return std::unexpected(
        EditError::AreaOutOfRange{area, static_cast<std::uint8_t>(std::min<std::size_t>(areas.size(), 255))});
  auto& block = areas[area].toc_1;
  const auto toc = std::ranges::find_if(block, [](const read::Region& r) { return r.get_if<area_toc::AreaToc>(); });
  if (toc == block.end()) return std::unexpected(EditError::RequiredRegionMissing{"AreaToc (TOC-1)"});
  const auto& table = toc->get_if<area_toc::AreaToc>()->text_channels;
  const std::uint8_t n = table.empty() ? 0 : table[0];
  for (std::uint8_t t = 0; t < n; ++t) {
    auto cs = edit_types::derive_area_charset(areas, area, t);
    if (!cs) return std::unexpected(cs.error());
    track_text::TrackText* tt = nullptr;
    for (auto& r : block)
      if ((tt = std::get_if<track_text::TrackText>(&r.value))) break;
    // An area without typed Track_Text is left as it is.
    if (!tt) continue;
    if (t >= tt->n_text_channels || t >= tt->entries.size())
      return std::unexpected(EditError::LocaleOutOfRange{t, tt->n_text_channels});
    // Positions are compared within one channel only.
    std::set<std::size_t> seen;
    std::uint8_t aliased = 0;
    for (const auto& slot : tt->entries[t]) {
      if (!slot) continue;
      // The first use of a position is not counted: 100, 100, 140, 100 gives 2. The insert must
      // stay on the left so that it runs even when the count has stopped at 255.
      if (!seen.insert(slot->position).second && aliased < 255) ++aliased;
    }
    if (aliased == 0) continue;
    std::vector<text::CharSet> charsets = tt->charsets;
    // The derived character set goes into a copy used for packing; `tt->charsets` keeps its value.
    if (t < charsets.size()) charsets[t] = *cs;
    // Packing covers all channels' entries, not just channel t, because they share one heap.
    auto repacked = track_text::repack_into_vec(tt->entries, charsets, std::nullopt, tt->first_entry_offset,
                                                tt->preserved_trailing.size(), tt->block_len);
    if (!repacked) return std::unexpected(repacked.error());
    // Assigned only after packing succeeded, and together, since the entries' positions refer to
    // the new heap.
    tt->entries = std::move(repacked->entries);
    tt->heap = std::move(repacked->heap);
    tt->padding_count = repacked->padding_count;
    report.track_text.push_back({area, t, aliased});
  }
  return {};
}

}  // namespace sacd_core::authoring
