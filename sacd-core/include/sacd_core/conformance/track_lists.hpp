#pragma once
// Each audio area's TOC-2 mirror against its TOC-1 block (module toc_mirror:
// parsed records, untyped members, raw bytes) and its two track lists
// (module track_list: Track_List_1's addresses and lengths, Track_List_2's
// time codes and flag bytes, their relation to the Area TOC and to the audio
// sectors at the track starts).
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "sacd_core/conformance/registry.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/records/timecode.hpp"

namespace sacd_core::conformance::checks {

namespace toc_mirror {
using registry::CheckOutcome;
using registry::ConformanceCtx;
CheckOutcome area_toc_2_mirror_readable(const ConformanceCtx& ctx);
CheckOutcome area_toc_1_eq_2(const ConformanceCtx& ctx);
CheckOutcome area_toc_1_eq_2_opaque_lists(const ConformanceCtx& ctx);
CheckOutcome area_toc_1_eq_2_raw_bytes(const ConformanceCtx& ctx);
}  // namespace toc_mirror

namespace track_list {
using registry::CheckOutcome;
using registry::ConformanceCtx;

// One track's start as the track lists and the audio tell it: its number
// (from 1), Track_Start_Address, Track_Start_Time_Code, and the time codes of
// the frames starting in the sector at that address (absent when the address
// lies outside the Track Area or the sector did not parse).
struct TrackStart {
  std::size_t track = 0;
  std::uint32_t lsn = 0;
  timecode::TimeCode start_time;
  std::optional<std::vector<timecode::TimeCode>> frame_times;
  bool operator==(const TrackStart&) const = default;
};

// The starts of a TOC-1 block's tracks (as many as both track lists hold),
// reading the sectors inside the Track Area through one open; nothing when
// the block lacks Track_List_1, Track_List_2 or a parsed Area TOC; or the
// readers' outcome (NotApplicable without an image path, IoUnavailable).
std::expected<std::optional<std::vector<TrackStart>>, CheckOutcome> track_starts(
    const ConformanceCtx& ctx, const std::vector<read::Region>& block);

CheckOutcome trl1_signature(const ConformanceCtx& ctx);
CheckOutcome trl1_always_present_one_sector(const ConformanceCtx& ctx);
CheckOutcome trl1_track_start_address_in_area(const ConformanceCtx& ctx);
CheckOutcome trl1_track_length_nonzero(const ConformanceCtx& ctx);
CheckOutcome trl1_track_ordering(const ConformanceCtx& ctx);
CheckOutcome trl1_reserved_zero(const ConformanceCtx& ctx);
CheckOutcome trl2_signature(const ConformanceCtx& ctx);
CheckOutcome trl2_always_present_one_sector(const ConformanceCtx& ctx);
CheckOutcome trl2_time_length_min_1s(const ConformanceCtx& ctx);
CheckOutcome trl2_start_time_code_ordering(const ConformanceCtx& ctx);
CheckOutcome trl2_time_codes_valid(const ConformanceCtx& ctx);
CheckOutcome trl2_track_mode_reserved_zero(const ConformanceCtx& ctx);
CheckOutcome trl2_track_flags_reserved_zero(const ConformanceCtx& ctx);
CheckOutcome trl2_reserved_zero(const ConformanceCtx& ctx);
CheckOutcome track_area_end_relation(const ConformanceCtx& ctx);
CheckOutcome total_play_time_relation(const ConformanceCtx& ctx);
CheckOutcome trl2_start_time_code_in_audio_header(const ConformanceCtx& ctx);
CheckOutcome trl1_start_address_first_frame(const ConformanceCtx& ctx);
}  // namespace track_list

namespace toc_mirror {
using registry::CatalogId;
using registry::RegistryEntry;
namespace tl = track_list;

inline constexpr std::array<RegistryEntry, 22> TABLE{{
    {CatalogId("toc_mirror.area_toc_2_mirror_readable"), 108, area_toc_2_mirror_readable},
    {CatalogId("toc_mirror.area_toc_1_eq_2"), 109, area_toc_1_eq_2},
    {CatalogId("toc_mirror.area_toc_1_eq_2_opaque_lists"), 110, area_toc_1_eq_2_opaque_lists},
    {CatalogId("toc_mirror.area_toc_1_eq_2_raw_bytes"), 111, area_toc_1_eq_2_raw_bytes},
    {CatalogId("trl1.signature"), 112, tl::trl1_signature},
    {CatalogId("trl1.always_present_one_sector"), 113, tl::trl1_always_present_one_sector},
    {CatalogId("trl1.track_start_address_in_area"), 114, tl::trl1_track_start_address_in_area},
    {CatalogId("trl1.track_length_nonzero"), 115, tl::trl1_track_length_nonzero},
    {CatalogId("trl1.track_ordering"), 116, tl::trl1_track_ordering},
    {CatalogId("trl1.reserved_zero"), 117, tl::trl1_reserved_zero},
    {CatalogId("trl2.signature"), 118, tl::trl2_signature},
    {CatalogId("trl2.always_present_one_sector"), 119, tl::trl2_always_present_one_sector},
    {CatalogId("trl2.time_length_min_1s"), 120, tl::trl2_time_length_min_1s},
    {CatalogId("trl2.start_time_code_ordering"), 121, tl::trl2_start_time_code_ordering},
    {CatalogId("trl2.time_codes_valid"), 122, tl::trl2_time_codes_valid},
    {CatalogId("trl2.track_mode_reserved_zero"), 123, tl::trl2_track_mode_reserved_zero},
    {CatalogId("trl2.track_flags_reserved_zero"), 124, tl::trl2_track_flags_reserved_zero},
    {CatalogId("trl2.reserved_zero"), 125, tl::trl2_reserved_zero},
    {CatalogId("area_data.track_area_end_relation"), 126, tl::track_area_end_relation},
    {CatalogId("area_data.total_play_time_relation"), 127, tl::total_play_time_relation},
    {CatalogId("trl2.start_time_code_in_audio_header"), 128, tl::trl2_start_time_code_in_audio_header},
    {CatalogId("trl1.start_address_first_frame"), 129, tl::trl1_start_address_first_frame},
}};
}  // namespace toc_mirror

}  // namespace sacd_core::conformance::checks
