#pragma once
// One extracted Edited Master (a whole area in one DSDIFF file) against the
// rules for Edited Masters: the sample and frame rates, the channel layout
// with its LSCO, the chunks it must carry, and its markers, which are
// rebuilt into track windows with markers_to_tracks. The checks read the
// record read_edit_master made; the `mark` family judges the markers
// themselves, the `em` family the master. Track and marker numbers in their
// texts count from 0.
#include <array>

#include "sacd_core/conformance/registry.hpp"

namespace sacd_core::conformance::checks::edit_master {
using registry::CheckOutcome;
using registry::ConformanceCtx;

CheckOutcome samplerate_2822400(const ConformanceCtx& ctx);
CheckOutcome dst_framerate_75(const ConformanceCtx& ctx);
CheckOutcome abss_frame_boundary(const ConformanceCtx& ctx);
CheckOutcome config_matches_nchannels(const ConformanceCtx& ctx);
CheckOutcome required_chunks(const ConformanceCtx& ctx);
CheckOutcome required_dst_subchunks(const ConformanceCtx& ctx);
CheckOutcome diin_at_most_once(const ConformanceCtx& ctx);
CheckOutcome markers_ascending(const ConformanceCtx& ctx);
CheckOutcome marker_frame_boundary(const ConformanceCtx& ctx);
CheckOutcome unique_timestamps(const ConformanceCtx& ctx);
CheckOutcome max_255_tracks(const ConformanceCtx& ctx);
CheckOutcome track_min_1s(const ConformanceCtx& ctx);
CheckOutcome index_inside_track(const ConformanceCtx& ctx);
CheckOutcome max_254_indexes_per_track(const ConformanceCtx& ctx);
CheckOutcome total_indexes_6000(const ConformanceCtx& ctx);
CheckOutcome max_program_duration(const ConformanceCtx& ctx);
CheckOutcome program_start_present(const ConformanceCtx& ctx);
CheckOutcome trackflags_zero_unless_trackstart(const ConformanceCtx& ctx);
CheckOutcome track_definition(const ConformanceCtx& ctx);
CheckOutcome marktype_values(const ConformanceCtx& ctx);
CheckOutcome markchannel_zero(const ConformanceCtx& ctx);
CheckOutcome markchannel_range(const ConformanceCtx& ctx);

using registry::CatalogId;
using registry::RegistryEntry;

inline constexpr std::array<RegistryEntry, 22> TABLE{{
    {CatalogId("em.samplerate_2822400"), 244, samplerate_2822400},
    {CatalogId("em.dst_framerate_75"), 245, dst_framerate_75},
    {CatalogId("em.abss_frame_boundary"), 246, abss_frame_boundary},
    {CatalogId("em.config_matches_nchannels"), 247, config_matches_nchannels},
    {CatalogId("em.required_chunks"), 248, required_chunks},
    {CatalogId("em.required_dst_subchunks"), 249, required_dst_subchunks},
    {CatalogId("em.diin_at_most_once"), 250, diin_at_most_once},
    {CatalogId("em.markers_ascending"), 251, markers_ascending},
    {CatalogId("em.marker_frame_boundary"), 252, marker_frame_boundary},
    {CatalogId("em.unique_timestamps"), 253, unique_timestamps},
    {CatalogId("em.max_255_tracks"), 254, max_255_tracks},
    {CatalogId("em.track_min_1s"), 255, track_min_1s},
    {CatalogId("em.index_inside_track"), 256, index_inside_track},
    {CatalogId("em.max_254_indexes_per_track"), 257, max_254_indexes_per_track},
    {CatalogId("em.total_indexes_6000"), 258, total_indexes_6000},
    {CatalogId("em.max_program_duration"), 259, max_program_duration},
    {CatalogId("em.program_start_present"), 260, program_start_present},
    {CatalogId("mark.trackflags_zero_unless_trackstart"), 261, trackflags_zero_unless_trackstart},
    {CatalogId("mark.track_definition"), 262, track_definition},
    {CatalogId("mark.marktype_values"), 263, marktype_values},
    {CatalogId("em.markchannel_zero"), 264, markchannel_zero},
    {CatalogId("mark.markchannel_range"), 265, markchannel_range},
}};

}  // namespace sacd_core::conformance::checks::edit_master
