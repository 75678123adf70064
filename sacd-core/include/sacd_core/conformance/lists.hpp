/*
 * Declares 24 check functions of one shared signature and binds each, in a compile-time table, to
 * a public id and a catalogue position. A caller passes a function the ConformanceCtx and gets one
 * CheckOutcome back, with no state kept between calls. Four id families share this one namespace,
 * so the function names carry prefixes where the ids have a family before the full stop.
 */
#pragma once
// The lists an audio area's TOC-1 block carries after its Area TOC: the ISRC
// and genre list (family igl), the Index_List (index_list), the
// Track_WebLink_List (weblink), and the agreement of the Index_List with the
// Index_List_Present flags of Track_List_2 (track_flags).
#include <array>

#include "sacd_core/conformance/registry.hpp"

namespace sacd_core::conformance::checks::lists {
using registry::CheckOutcome;
using registry::ConformanceCtx;

// The prefix is needed because three families here have a rule called signature, and the functions
// differ in nothing else: same namespace, same parameter, same return type.
CheckOutcome igl_signature(const ConformanceCtx& ctx);
CheckOutcome igl_always_present_two_sectors(const ConformanceCtx& ctx);
CheckOutcome igl_reserved_zero(const ConformanceCtx& ctx);
CheckOutcome igl_isrc_unused_all_nul(const ConformanceCtx& ctx);
CheckOutcome igl_isrc_iso3901(const ConformanceCtx& ctx);
CheckOutcome igl_genre_unused_zero(const ConformanceCtx& ctx);
CheckOutcome igl_genre_general_index_defined(const ConformanceCtx& ctx);
CheckOutcome index_signature(const ConformanceCtx& ctx);
CheckOutcome index_max_10_sectors(const ConformanceCtx& ctx);
CheckOutcome index_present_has_index(const ConformanceCtx& ctx);
// The id repeats the word, "index_list.index_ptr_zero_iff_no_index", so index_ belongs to the
// rule's own name here and is not a family prefix to strip.
CheckOutcome index_ptr_zero_iff_no_index(const ConformanceCtx& ctx);
CheckOutcome index_first_nonzero_ptr_524(const ConformanceCtx& ctx);
CheckOutcome index_n_stored_indexes_range(const ConformanceCtx& ctx);
CheckOutcome index_reserved_zero(const ConformanceCtx& ctx);
CheckOutcome index_start_tc_after_track_start(const ConformanceCtx& ctx);
CheckOutcome index_start_tc_increasing(const ConformanceCtx& ctx);
CheckOutcome index_start_tc_within_track(const ConformanceCtx& ctx);
CheckOutcome weblink_signature(const ConformanceCtx& ctx);
CheckOutcome weblink_max_4_sectors(const ConformanceCtx& ctx);
CheckOutcome weblink_present_has_link(const ConformanceCtx& ctx);
CheckOutcome weblink_first_nonzero_ptr_524(const ConformanceCtx& ctx);
CheckOutcome weblink_ptr_zero_iff_absent(const ConformanceCtx& ctx);
CheckOutcome weblink_reserved_zero(const ConformanceCtx& ctx);
// The one check of family track_flags, hence without the prefix of the Index_List checks whose
// subject it shares.
CheckOutcome ilp_matches_index_ptr(const ConformanceCtx& ctx);

using registry::CatalogId;
using registry::RegistryEntry;

// Positions are written by hand and run without a gap from 140 to 163, so 163 - 140 + 1 = 24 gives
// the array's size. Adding an entry without raising the size fails to compile, but removing one
// without lowering it leaves a last entry with an empty id, position 0 and a null check that must
// not be called. CatalogId only views its text, so the ids have to stay string literals or other
// static text.
inline constexpr std::array<RegistryEntry, 24> TABLE{{
    {CatalogId("igl.signature"), 140, igl_signature},
    {CatalogId("igl.always_present_two_sectors"), 141, igl_always_present_two_sectors},
    {CatalogId("igl.reserved_zero"), 142, igl_reserved_zero},
    {CatalogId("igl.isrc_unused_all_nul"), 143, igl_isrc_unused_all_nul},
    {CatalogId("igl.isrc_iso3901"), 144, igl_isrc_iso3901},
    {CatalogId("igl.genre_unused_zero"), 145, igl_genre_unused_zero},
    {CatalogId("igl.genre_general_index_defined"), 146, igl_genre_general_index_defined},
    {CatalogId("index_list.signature"), 147, index_signature},
    {CatalogId("index_list.max_10_sectors"), 148, index_max_10_sectors},
    {CatalogId("index_list.present_has_index"), 149, index_present_has_index},
    {CatalogId("index_list.index_ptr_zero_iff_no_index"), 150, index_ptr_zero_iff_no_index},
    {CatalogId("index_list.first_nonzero_ptr_524"), 151, index_first_nonzero_ptr_524},
    {CatalogId("index_list.n_stored_indexes_range"), 152, index_n_stored_indexes_range},
    {CatalogId("index_list.reserved_zero"), 153, index_reserved_zero},
    {CatalogId("index_list.start_tc_after_track_start"), 154, index_start_tc_after_track_start},
    {CatalogId("index_list.start_tc_increasing"), 155, index_start_tc_increasing},
    {CatalogId("index_list.start_tc_within_track"), 156, index_start_tc_within_track},
    {CatalogId("weblink.signature"), 157, weblink_signature},
    {CatalogId("weblink.max_4_sectors"), 158, weblink_max_4_sectors},
    {CatalogId("weblink.present_has_link"), 159, weblink_present_has_link},
    {CatalogId("weblink.first_nonzero_ptr_524"), 160, weblink_first_nonzero_ptr_524},
    {CatalogId("weblink.ptr_zero_iff_absent"), 161, weblink_ptr_zero_iff_absent},
    {CatalogId("weblink.reserved_zero"), 162, weblink_reserved_zero},
    {CatalogId("track_flags.ilp_matches_index_ptr"), 163, ilp_matches_index_ptr},
}};

}  // namespace sacd_core::conformance::checks::lists
