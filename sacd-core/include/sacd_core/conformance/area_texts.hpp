/*
 * Declares the checks on an area's texts and binds them to their catalog keys and numbers in one
 * constant table. The three namespaces keep short names such as signature apart from the same
 * names in other check groups. Every check has the same shape, taking the context by const
 * reference and returning its outcome by value, which is what lets a table row hold it as a plain
 * function. The single TABLE sits in area_text but covers all three namespaces, so a caller that
 * walks it needs no separate table for track_text_block or toc_text.
 */
#pragma once
// The text an audio area carries in its own TOC block: the Area_Text inside
// the Area TOC sector (module area_text), the layout of the Track_Text block
// (module track_text_block; track_text names the record itself) and the
// TOC_Text items stored in it (module toc_text). Areas are visited in disc
// order, channels and tracks channel-major, items in stored order.
#include <array>

#include "sacd_core/conformance/registry.hpp"

namespace sacd_core::conformance::checks {

namespace area_text {
using registry::CheckOutcome;
using registry::ConformanceCtx;
CheckOutcome always_present(const ConformanceCtx& ctx);
CheckOutcome four_ptrs_per_channel(const ConformanceCtx& ctx);
CheckOutcome unused_ptr_zero(const ConformanceCtx& ctx);
CheckOutcome ptr_zone_reserved_zero(const ConformanceCtx& ctx);
CheckOutcome ptr_in_range(const ConformanceCtx& ctx);
}  // namespace area_text

namespace track_text_block {
using registry::CheckOutcome;
using registry::ConformanceCtx;
// Reported under the key prefix track_text, not under the namespace's own name, so a search for
// the key's prefix does not lead here.
CheckOutcome signature(const ConformanceCtx& ctx);
CheckOutcome max_32_sectors(const ConformanceCtx& ctx);
CheckOutcome present_has_item(const ConformanceCtx& ctx);
CheckOutcome item_ptr_matrix_channel_major(const ConformanceCtx& ctx);
CheckOutcome first_nonzero_ptr_4096(const ConformanceCtx& ctx);
CheckOutcome item_ptr_zero_iff_no_item(const ConformanceCtx& ctx);
CheckOutcome item_ptr_in_range(const ConformanceCtx& ctx);
CheckOutcome n_items_range(const ConformanceCtx& ctx);
CheckOutcome item_reserved_zero(const ConformanceCtx& ctx);
CheckOutcome items_increasing_text_type(const ConformanceCtx& ctx);
}  // namespace track_text_block

namespace toc_text {
using registry::CheckOutcome;
using registry::ConformanceCtx;
CheckOutcome text_type_valid(const ConformanceCtx& ctx);
CheckOutcome padding1_space(const ConformanceCtx& ctx);
CheckOutcome special_string_terminated(const ConformanceCtx& ctx);
CheckOutcome padding2_zero(const ConformanceCtx& ctx);
CheckOutcome length_multiple_4(const ConformanceCtx& ctx);
}  // namespace toc_text

namespace area_text {
using registry::CatalogId;
using registry::RegistryEntry;
namespace tt = track_text_block;

// Numbers run from 88 to 107 without a gap, 5 rows for area_text, 10 for track_text and 5 for
// toc_text, in the order of the declarations above. They continue from 87, the last number in the
// Area TOC table. A new check needs its declaration, its row and a larger array size; an extra row
// without the larger size does not compile. The tt prefix is needed because an unqualified name
// here is looked up in area_text and its enclosing namespaces, not in the sibling.
inline constexpr std::array<RegistryEntry, 20> TABLE{{
    {CatalogId("area_text.always_present"), 88, always_present},
    {CatalogId("area_text.four_ptrs_per_channel"), 89, four_ptrs_per_channel},
    {CatalogId("area_text.unused_ptr_zero"), 90, unused_ptr_zero},
    {CatalogId("area_text.ptr_zone_reserved_zero"), 91, ptr_zone_reserved_zero},
    {CatalogId("area_text.ptr_in_range"), 92, ptr_in_range},
    {CatalogId("track_text.signature"), 93, tt::signature},
    {CatalogId("track_text.max_32_sectors"), 94, tt::max_32_sectors},
    {CatalogId("track_text.present_has_item"), 95, tt::present_has_item},
    {CatalogId("track_text.item_ptr_matrix_channel_major"), 96, tt::item_ptr_matrix_channel_major},
    {CatalogId("track_text.first_nonzero_ptr_4096"), 97, tt::first_nonzero_ptr_4096},
    {CatalogId("track_text.item_ptr_zero_iff_no_item"), 98, tt::item_ptr_zero_iff_no_item},
    {CatalogId("track_text.item_ptr_in_range"), 99, tt::item_ptr_in_range},
    {CatalogId("track_text.n_items_range"), 100, tt::n_items_range},
    {CatalogId("track_text.item_reserved_zero"), 101, tt::item_reserved_zero},
    {CatalogId("track_text.items_increasing_text_type"), 102, tt::items_increasing_text_type},
    {CatalogId("toc_text.text_type_valid"), 103, toc_text::text_type_valid},
    {CatalogId("toc_text.padding1_space"), 104, toc_text::padding1_space},
    {CatalogId("toc_text.special_string_terminated"), 105, toc_text::special_string_terminated},
    {CatalogId("toc_text.padding2_zero"), 106, toc_text::padding2_zero},
    {CatalogId("toc_text.length_multiple_4"), 107, toc_text::length_multiple_4},
}};
}  // namespace area_text

}  // namespace sacd_core::conformance::checks
