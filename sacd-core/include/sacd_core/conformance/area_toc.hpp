/*
 * Declares the checks on an area's TOC record and lists them in a constant table that pairs a
 * catalog key and a number with the function to run. A check receives the shared context by const
 * reference and hands back its outcome by value, so the declared interface asks for no call order
 * between checks. The key's prefix names the part of the record concerned, area_toc, a_toc_header,
 * area_data or list_pointers, while the functions share one namespace. Function names therefore
 * carry the distinction themselves where two parts have a similar rule.
 */
#pragma once
// Each audio area's Area TOC: the sizes of the parsed record and the length
// it declares, the signature of its sector on disc, the reserved bytes of its
// header and Area_Data, the Area_Data fields (sampling-frequency code,
// channel counts, play time, track numbering, Track Area addresses) and the
// List_Pointers. Areas are visited in disc order; an area whose TOC-1 Area
// TOC did not parse leaves the check undecided unless another area fails.
#include <array>

#include "sacd_core/conformance/list_rules.hpp"
#include "sacd_core/conformance/registry.hpp"

namespace sacd_core::conformance::checks::area_toc {

using registry::CheckOutcome;
using registry::ConformanceCtx;

CheckOutcome structure_order(const ConformanceCtx& ctx);
CheckOutcome signature(const ConformanceCtx& ctx);
// The key is a_toc_header.reserved_zero; the word header in the function's name keeps it apart
// from reserved_fields_zero, which belongs to area_data.
CheckOutcome header_reserved_zero(const ConformanceCtx& ctx);
CheckOutcome length_meaning(const ConformanceCtx& ctx);
// The key is the shorter area_toc.length_within_max, so searching for the function's name does not
// find the catalog entry.
CheckOutcome length_within_area_toc_a_max(const ConformanceCtx& ctx);
CheckOutcome fields_are_contiguous(const ConformanceCtx& ctx);
CheckOutcome reserved_fields_zero(const ConformanceCtx& ctx);
CheckOutcome fs_code_value(const ConformanceCtx& ctx);
// The stereo and multichannel channel counts are two checks with their own numbers, 71 and 72, so
// their outcomes can be told apart.
CheckOutcome n_channels_stereo(const ConformanceCtx& ctx);
CheckOutcome n_channels_mch(const ConformanceCtx& ctx);
CheckOutcome max_available_channels_range(const ConformanceCtx& ctx);
CheckOutcome total_play_time_range(const ConformanceCtx& ctx);
CheckOutcome track_offset_first_disc_zero(const ConformanceCtx& ctx);
CheckOutcome display_track_number_max(const ConformanceCtx& ctx);
CheckOutcome n_tracks_range(const ConformanceCtx& ctx);
CheckOutcome first_bonus_track_number_toca_zero(const ConformanceCtx& ctx);
CheckOutcome track_area_start_address_lsn(const ConformanceCtx& ctx);
CheckOutcome track_area_starts_after_area_toc(const ConformanceCtx& ctx);
CheckOutcome track_area_end_address_lsn(const ConformanceCtx& ctx);
CheckOutcome track_text_ptr_values(const ConformanceCtx& ctx);
CheckOutcome index_list_ptr_zero_if_absent(const ConformanceCtx& ctx);
CheckOutcome access_list_ptr_values(const ConformanceCtx& ctx);
CheckOutcome track_weblink_list_ptr_zero_if_absent(const ConformanceCtx& ctx);
CheckOutcome track_list_3_ptr_toca_zero(const ConformanceCtx& ctx);
CheckOutcome set_of_playlists_ptr_toca_zero(const ConformanceCtx& ctx);

using registry::CatalogId;
using registry::RegistryEntry;

// Numbers run from 63 to 87 without a gap, in the order of the declarations above: 63 to 68 for
// the record and its header, 69 to 81 for area_data and 82 to 87 for list_pointers. The next
// number, 88, already belongs to the first area text check, so a row added at the end cannot
// simply count on. The array size must grow with the rows, since more rows than 25 do not compile.
inline constexpr std::array<RegistryEntry, 25> TABLE{{
    {CatalogId("area_toc.structure_order"), 63, structure_order},
    {CatalogId("area_toc.signature"), 64, signature},
    {CatalogId("a_toc_header.reserved_zero"), 65, header_reserved_zero},
    {CatalogId("area_toc.length_meaning"), 66, length_meaning},
    {CatalogId("area_toc.length_within_max"), 67, length_within_area_toc_a_max},
    {CatalogId("area_toc.fields_are_contiguous"), 68, fields_are_contiguous},
    {CatalogId("area_data.reserved_fields_zero"), 69, reserved_fields_zero},
    {CatalogId("area_data.fs_code_value"), 70, fs_code_value},
    {CatalogId("area_data.n_channels_stereo"), 71, n_channels_stereo},
    {CatalogId("area_data.n_channels_mch"), 72, n_channels_mch},
    {CatalogId("area_data.max_available_channels_range"), 73, max_available_channels_range},
    {CatalogId("area_data.total_play_time_range"), 74, total_play_time_range},
    {CatalogId("area_data.track_offset_first_disc_zero"), 75, track_offset_first_disc_zero},
    {CatalogId("area_data.display_track_number_max"), 76, display_track_number_max},
    {CatalogId("area_data.n_tracks_range"), 77, n_tracks_range},
    {CatalogId("area_data.first_bonus_track_number_toca_zero"), 78, first_bonus_track_number_toca_zero},
    {CatalogId("area_data.track_area_start_address_lsn"), 79, track_area_start_address_lsn},
    {CatalogId("area_data.track_area_starts_after_area_toc"), 80, track_area_starts_after_area_toc},
    {CatalogId("area_data.track_area_end_address_lsn"), 81, track_area_end_address_lsn},
    {CatalogId("list_pointers.track_text_ptr_values"), 82, track_text_ptr_values},
    {CatalogId("list_pointers.index_list_ptr_zero_if_absent"), 83, index_list_ptr_zero_if_absent},
    {CatalogId("list_pointers.access_list_ptr_values"), 84, access_list_ptr_values},
    {CatalogId("list_pointers.track_weblink_list_ptr_zero_if_absent"), 85, track_weblink_list_ptr_zero_if_absent},
    {CatalogId("list_pointers.track_list_3_ptr_toca_zero"), 86, track_list_3_ptr_toca_zero},
    {CatalogId("list_pointers.set_of_playlists_ptr_toca_zero"), 87, set_of_playlists_ptr_toca_zero},
}};

}  // namespace sacd_core::conformance::checks::area_toc
