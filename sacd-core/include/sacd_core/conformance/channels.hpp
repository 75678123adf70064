/*
 * Offers the catalogue a set of area checks as plain functions and binds each one, in a
 * compile-time table, to its public id and catalogue position. The registry gathers that table
 * with the other families' and calls through it with one const context per run. No check is handed
 * another's outcome, so rows that split one rule by channel count have to be read together.
 */
#pragma once
// How each audio area declares its channels and copy management, on the
// parsed records alone: Area_Config (Extra_Setting and Loudspeaker_Config)
// against N_Channels, the Area_Mute_Flags against N_Channels and the tracks'
// mute flags, the tracks' Extra_Use, and Area_Copy_Management.
#include <array>

#include "sacd_core/conformance/registry.hpp"

namespace sacd_core::conformance::checks::channels {
using registry::CheckOutcome;
using registry::ConformanceCtx;

CheckOutcome extra_setting_zero_for_2_or_5(const ConformanceCtx& ctx);
CheckOutcome extra_setting_range_for_6(const ConformanceCtx& ctx);
CheckOutcome loudspeaker_config_values(const ConformanceCtx& ctx);
CheckOutcome loudspeaker_config_matches_n_channels(const ConformanceCtx& ctx);
CheckOutcome area_mute_reserved_bits_zero(const ConformanceCtx& ctx);
CheckOutcome area_mute_nch_constraints(const ConformanceCtx& ctx);
// A bitwise AND over the tracks keeps a bit only where every track sets it: track flags 011 and
// 001 combine to 001, so one unmuted track clears the bit for the area.
CheckOutcome area_mute_amf_is_and_of_tmf(const ConformanceCtx& ctx);
CheckOutcome track_mode_extra_use_zero_for_2_or_5(const ConformanceCtx& ctx);
CheckOutcome track_mode_extra_use_range_for_6(const ConformanceCtx& ctx);
CheckOutcome area_copy_management_reserved_bits_zero(const ConformanceCtx& ctx);
CheckOutcome area_copy_management_track_attribute_zero(const ConformanceCtx& ctx);

using registry::CatalogId;
using registry::RegistryEntry;

// Positions run from 178 to 188 without a gap and the dsf table starts at 189, so a row cannot be
// slipped in here without colliding. Saved baselines hold the id and position, not the function
// name.
inline constexpr std::array<RegistryEntry, 11> TABLE{{
    {CatalogId("area_config.extra_setting_zero_for_2_or_5"), 178, extra_setting_zero_for_2_or_5},
    {CatalogId("area_config.extra_setting_range_for_6"), 179, extra_setting_range_for_6},
    {CatalogId("loudspeaker_config.values"), 180, loudspeaker_config_values},
    {CatalogId("loudspeaker_config.matches_n_channels"), 181, loudspeaker_config_matches_n_channels},
    {CatalogId("area_mute.reserved_bits_zero"), 182, area_mute_reserved_bits_zero},
    {CatalogId("area_mute.nch_constraints"), 183, area_mute_nch_constraints},
    {CatalogId("area_mute.amf_is_and_of_tmf"), 184, area_mute_amf_is_and_of_tmf},
    {CatalogId("track_mode.extra_use_zero_for_2_or_5"), 185, track_mode_extra_use_zero_for_2_or_5},
    {CatalogId("track_mode.extra_use_range_for_6"), 186, track_mode_extra_use_range_for_6},
    {CatalogId("area_copy_management.reserved_bits_zero"), 187, area_copy_management_reserved_bits_zero},
    {CatalogId("area_copy_management.track_attribute_zero"), 188, area_copy_management_track_attribute_zero},
}};

}  // namespace sacd_core::conformance::checks::channels
