#pragma once
// The volume map of the whole image and the value types several records
// share: the fixed sectors of the Master TOC area, where the first audio
// area starts, the zero gaps the format demands (file system area without a
// file system, DTCP area without an SRM list, the sectors after the Master
// TOC area, between two areas and inside the area TOC blocks), whether every
// area lies inside the file without overlapping another (module
// volume_space); Spec_Version, Disc_Date and the Genre_Codes (module
// general_types).
#include <array>

#include "sacd_core/conformance/registry.hpp"

namespace sacd_core::conformance::checks {

namespace volume_space {
using registry::CheckOutcome;
using registry::ConformanceCtx;

CheckOutcome master_toc_at_510_520_530(const ConformanceCtx& ctx);
CheckOutcome at_least_one_audio_area(const ConformanceCtx& ctx);
CheckOutcome first_area_at_544(const ConformanceCtx& ctx);
CheckOutcome rev_toc_gap_zero(const ConformanceCtx& ctx);
CheckOutcome areas_within_iso_bounds(const ConformanceCtx& ctx);
CheckOutcome file_system_area_zero_when_absent(const ConformanceCtx& ctx);
CheckOutcome dtcp_area_zero_when_list_absent(const ConformanceCtx& ctx);
CheckOutcome inter_area_gap_zero(const ConformanceCtx& ctx);
CheckOutcome area_toc_gap_zero(const ConformanceCtx& ctx);
}  // namespace volume_space

namespace general_types {
using registry::CheckOutcome;
using registry::ConformanceCtx;

CheckOutcome master_area_consistency(const ConformanceCtx& ctx);
CheckOutcome field_ranges(const ConformanceCtx& ctx);
CheckOutcome genre_reserved_zero(const ConformanceCtx& ctx);
CheckOutcome index_zero_when_table_zero(const ConformanceCtx& ctx);
CheckOutcome table_range(const ConformanceCtx& ctx);
CheckOutcome general_index_defined(const ConformanceCtx& ctx);
CheckOutcome packing(const ConformanceCtx& ctx);
}  // namespace general_types

namespace volume_space {
using registry::CatalogId;
using registry::RegistryEntry;

inline constexpr std::array<RegistryEntry, 16> TABLE{{
    {CatalogId("volume_space.master_toc_at_510_520_530"), 38, master_toc_at_510_520_530},
    {CatalogId("volume_space.at_least_one_audio_area"), 39, at_least_one_audio_area},
    {CatalogId("volume_space.first_area_at_544"), 40, first_area_at_544},
    {CatalogId("volume_space.rev_toc_gap_zero"), 41, rev_toc_gap_zero},
    {CatalogId("volume_space.areas_within_iso_bounds"), 42, areas_within_iso_bounds},
    {CatalogId("volume_space.file_system_area_zero_when_absent"), 43, file_system_area_zero_when_absent},
    {CatalogId("volume_space.dtcp_area_zero_when_list_absent"), 44, dtcp_area_zero_when_list_absent},
    {CatalogId("volume_space.inter_area_gap_zero"), 45, inter_area_gap_zero},
    {CatalogId("volume_space.area_toc_gap_zero"), 46, area_toc_gap_zero},
    {CatalogId("spec_version.master_area_consistency"), 47, general_types::master_area_consistency},
    {CatalogId("date.field_ranges"), 48, general_types::field_ranges},
    {CatalogId("genre_code.reserved_zero"), 49, general_types::genre_reserved_zero},
    {CatalogId("genre_code.index_zero_when_table_zero"), 50, general_types::index_zero_when_table_zero},
    {CatalogId("genre_code.table_range"), 51, general_types::table_range},
    {CatalogId("genre_code.general_index_defined"), 52, general_types::general_index_defined},
    {CatalogId("genre4.packing"), 53, general_types::packing},
}};
}  // namespace volume_space

}  // namespace sacd_core::conformance::checks
