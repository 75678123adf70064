#pragma once
// The bridge family: the ISO 9660 / UDF file systems in front of the SACD
// area. Every check opens the image itself, probes for a bridge, reads what
// its rule needs through the fs wing's readers and closes the file again;
// nothing carries over between checks. The checks of the bridge as a whole
// and its ISO 9660 side, the UDF checks (anchors, recognition sequence,
// descriptor sequences, checksums, revisions, File Entry lengths) and the
// checks of the files an SACD bridge must show, compared with the disc's own
// tables, make up the last 33 entries of the catalogue.
#include <array>

#include "sacd_core/conformance/registry.hpp"

namespace sacd_core::conformance::checks::bridge {
using registry::CheckOutcome;
using registry::ConformanceCtx;

// The bridge as a whole and its ISO 9660 side.
CheckOutcome fs_optional_present_or_none(const ConformanceCtx& ctx);
CheckOutcome iso9660_directory_whole_sectors(const ConformanceCtx& ctx);
CheckOutcome iso9660_directory_records_in_order(const ConformanceCtx& ctx);
CheckOutcome iso9660_pvd_valid(const ConformanceCtx& ctx);
CheckOutcome iso9660_pvd_reserved_zero(const ConformanceCtx& ctx);

// The UDF side.
CheckOutcome udf_version_102(const ConformanceCtx& ctx);
CheckOutcome udf_minimum_read_revision_0102(const ConformanceCtx& ctx);
CheckOutcome udf_descriptor_crc(const ConformanceCtx& ctx);
CheckOutcome udf_volume_recognition_sequence(const ConformanceCtx& ctx);
CheckOutcome udf_vds_well_recorded(const ConformanceCtx& ctx);
CheckOutcome udf_file_tags_intact(const ConformanceCtx& ctx);
CheckOutcome avdp_at_256_and_n(const ConformanceCtx& ctx);
CheckOutcome udf_pieces_add_up_to_length(const ConformanceCtx& ctx);
CheckOutcome udf_blocks_recorded_match_pieces(const ConformanceCtx& ctx);
CheckOutcome udf_vds_extents_at_least_16_sectors(const ConformanceCtx& ctx);
CheckOutcome udf_integrity_sequence_terminated(const ConformanceCtx& ctx);
CheckOutcome udf_file_set_sequence_terminated(const ConformanceCtx& ctx);
CheckOutcome udf_volume_descriptor_sequence_numbers(const ConformanceCtx& ctx);

// The files an SACD bridge must show, against the disc's tables.
CheckOutcome root_required_files_present(const ConformanceCtx& ctx);
CheckOutcome master_toc_files_extent(const ConformanceCtx& ctx);
CheckOutcome srm0_lst_extent(const ConformanceCtx& ctx);
CheckOutcome ekb_files_extent(const ConformanceCtx& ctx);
CheckOutcome revtoc_extent(const ConformanceCtx& ctx);
CheckOutcome extens_extent(const ConformanceCtx& ctx);
CheckOutcome revoc_extent(const ConformanceCtx& ctx);
CheckOutcome c2_audio_iff_stereo(const ConformanceCtx& ctx);
CheckOutcome c2_area_toc_extent(const ConformanceCtx& ctx);
CheckOutcome c2_tarea_extent(const ConformanceCtx& ctx);
CheckOutcome track_nnn_2ch_extent(const ConformanceCtx& ctx);
CheckOutcome mc_audio_iff_mch(const ConformanceCtx& ctx);
CheckOutcome mc_area_toc_extent(const ConformanceCtx& ctx);
CheckOutcome mc_tarea_extent(const ConformanceCtx& ctx);
CheckOutcome track_nnn_mch_extent(const ConformanceCtx& ctx);

using registry::CatalogId;
using registry::RegistryEntry;

inline constexpr std::array<RegistryEntry, 33> TABLE{{
    {CatalogId("bridge.fs_optional_present_or_none"), 285, fs_optional_present_or_none},
    {CatalogId("bridge.udf_version_102"), 286, udf_version_102},
    {CatalogId("bridge.udf_minimum_read_revision_0102"), 287, udf_minimum_read_revision_0102},
    {CatalogId("bridge.udf_descriptor_crc"), 288, udf_descriptor_crc},
    {CatalogId("bridge.udf_volume_recognition_sequence"), 289, udf_volume_recognition_sequence},
    {CatalogId("bridge.udf_vds_well_recorded"), 290, udf_vds_well_recorded},
    {CatalogId("bridge.udf_file_tags_intact"), 291, udf_file_tags_intact},
    {CatalogId("bridge.avdp_at_256_and_n"), 292, avdp_at_256_and_n},
    {CatalogId("bridge.iso9660_directory_whole_sectors"), 293, iso9660_directory_whole_sectors},
    {CatalogId("bridge.iso9660_directory_records_in_order"), 294, iso9660_directory_records_in_order},
    {CatalogId("bridge.udf_pieces_add_up_to_length"), 295, udf_pieces_add_up_to_length},
    {CatalogId("bridge.udf_blocks_recorded_match_pieces"), 296, udf_blocks_recorded_match_pieces},
    {CatalogId("bridge.udf_vds_extents_at_least_16_sectors"), 297, udf_vds_extents_at_least_16_sectors},
    {CatalogId("bridge.udf_integrity_sequence_terminated"), 298, udf_integrity_sequence_terminated},
    {CatalogId("bridge.udf_file_set_sequence_terminated"), 299, udf_file_set_sequence_terminated},
    {CatalogId("bridge.udf_volume_descriptor_sequence_numbers"), 300, udf_volume_descriptor_sequence_numbers},
    {CatalogId("bridge.root_required_files_present"), 301, root_required_files_present},
    {CatalogId("bridge.master_toc_files_extent"), 302, master_toc_files_extent},
    {CatalogId("bridge.srm0_lst_extent"), 303, srm0_lst_extent},
    {CatalogId("bridge.ekb_files_extent"), 304, ekb_files_extent},
    {CatalogId("bridge.revtoc_extent"), 305, revtoc_extent},
    {CatalogId("bridge.extens_extent"), 306, extens_extent},
    {CatalogId("bridge.revoc_extent"), 307, revoc_extent},
    {CatalogId("bridge.2c_audio_iff_stereo"), 308, c2_audio_iff_stereo},
    {CatalogId("bridge.2c_area_toc_extent"), 309, c2_area_toc_extent},
    {CatalogId("bridge.2c_tarea_extent"), 310, c2_tarea_extent},
    {CatalogId("bridge.trackNNN_2ch_extent"), 311, track_nnn_2ch_extent},
    {CatalogId("bridge.mc_audio_iff_mch"), 312, mc_audio_iff_mch},
    {CatalogId("bridge.mc_area_toc_extent"), 313, mc_area_toc_extent},
    {CatalogId("bridge.mc_tarea_extent"), 314, mc_tarea_extent},
    {CatalogId("bridge.trackNNN_mch_extent"), 315, track_nnn_mch_extent},
    {CatalogId("bridge.iso9660_pvd_valid"), 316, iso9660_pvd_valid},
    {CatalogId("bridge.iso9660_pvd_reserved_zero"), 317, iso9660_pvd_reserved_zero},
}};

}  // namespace sacd_core::conformance::checks::bridge
