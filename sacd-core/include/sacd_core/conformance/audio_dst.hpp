#pragma once
// How each audio area declares and stores its audio: the Frame_Format and
// reserved bits of Area_Flags, Max_Byte_Rate against the caps of DST and the
// fixed rates of plain DSD, and a fixed sample of the first audio sectors
// (DST_Coded, channel bits, the first frame's span, time codes, N_Sectors,
// and the packet layout of plain DSD's first group).
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sacd_core/audio/sector.hpp"
#include "sacd_core/conformance/registry.hpp"

namespace sacd_core::conformance::checks::audio_dst {
using registry::CheckOutcome;
using registry::ConformanceCtx;

// The Frame_Infos of the first min(48, length / 2048) audio sectors, with the
// LSN of the sector holding each; a sector that does not parse ends the
// sample, its LSN and error kept.
struct FrameInfoSample {
  std::vector<std::pair<std::uint64_t, audio::sector::FrameInfo>> infos;
  std::optional<std::pair<std::uint64_t, audio::error::AudioError>> stopped;
};
// Nothing for audio shorter than one sector; the readers' outcome when a read
// fails (NotApplicable without an image path).
std::expected<std::optional<FrameInfoSample>, CheckOutcome> sample_frame_infos(const ConformanceCtx& ctx,
                                                                               std::uint64_t offset, std::uint64_t len,
                                                                               std::uint8_t frame_format);

// "SD 24, Audio 2016 (frame start)": each packet's kind and length, joined.
std::string packets_shown(std::span<const audio::sector::PacketInfo> packets);

CheckOutcome frame_format_values(const ConformanceCtx& ctx);
CheckOutcome area_flags_reserved_zero(const ConformanceCtx& ctx);
CheckOutcome dst_coded_iff_frame_format(const ConformanceCtx& ctx);
CheckOutcome frame_ch_bits_match_n_channels(const ConformanceCtx& ctx);
CheckOutcome frame_n_sectors_matches_span(const ConformanceCtx& ctx);
CheckOutcome time_code_increases_contiguously(const ConformanceCtx& ctx);
CheckOutcome time_code_fields_in_range(const ConformanceCtx& ctx);
CheckOutcome dst_frame_info_structure(const ConformanceCtx& ctx);
CheckOutcome plain_dsd_14_sector_format(const ConformanceCtx& ctx);
CheckOutcome plain_dsd_16_sector_format(const ConformanceCtx& ctx);
CheckOutcome dst_stereo_cap(const ConformanceCtx& ctx);
CheckOutcome dst_mch_cap(const ConformanceCtx& ctx);
CheckOutcome plaindsd14_value(const ConformanceCtx& ctx);
CheckOutcome plaindsd16_value(const ConformanceCtx& ctx);

using registry::CatalogId;
using registry::RegistryEntry;

inline constexpr std::array<RegistryEntry, 14> TABLE{{
    {CatalogId("area_flags.frame_format_values"), 164, frame_format_values},
    {CatalogId("area_flags.reserved_zero"), 165, area_flags_reserved_zero},
    {CatalogId("audio.dst_coded_iff_frame_format"), 166, dst_coded_iff_frame_format},
    {CatalogId("frame_info.ch_bits_match_n_channels"), 167, frame_ch_bits_match_n_channels},
    {CatalogId("frame_info.n_sectors_matches_span"), 168, frame_n_sectors_matches_span},
    {CatalogId("frame_info.time_code_increases_contiguously"), 169, time_code_increases_contiguously},
    {CatalogId("frame_info.time_code_fields_in_range"), 170, time_code_fields_in_range},
    {CatalogId("dst.frame_info_structure"), 171, dst_frame_info_structure},
    {CatalogId("audio.plain_dsd_14_sector_format"), 172, plain_dsd_14_sector_format},
    {CatalogId("audio.plain_dsd_16_sector_format"), 173, plain_dsd_16_sector_format},
    {CatalogId("max_byte_rate.dst_stereo_cap"), 174, dst_stereo_cap},
    {CatalogId("max_byte_rate.dst_mch_cap"), 175, dst_mch_cap},
    {CatalogId("max_byte_rate.plaindsd14_value"), 176, plaindsd14_value},
    {CatalogId("max_byte_rate.plaindsd16_value"), 177, plaindsd16_value},
}};

}  // namespace sacd_core::conformance::checks::audio_dst
