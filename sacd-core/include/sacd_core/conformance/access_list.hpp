#pragma once
// Each audio area's Access_List ("SACD_ACC", 32 sectors in the TOC-1 block),
// the table from play time to sector addresses: signature, size, entry count
// against the play time and step, reserved bytes, the Detailed flags and the
// entries' addresses against the Track Area.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sacd_core/conformance/registry.hpp"

namespace sacd_core::conformance::checks::access_list {
using registry::CheckOutcome;
using registry::ConformanceCtx;

// An Access_List address held against the audio it indexes: main entry k
// names the Sector where the frame k x Main_Step_Size of the area starts, and
// sub-entry m (1..9) of its detail record the Sector where the frame
// (Main_Step_Size / 10) x m further on starts. A frame is known by its Time
// Code, counted from the area's first frame.
struct MisplacedAddress {
  std::uint64_t entry = 0;
  std::uint8_t sub = 0;         // 0: the main entry
  std::uint32_t lsn = 0;
  std::uint32_t time_code = 0;  // frames: the frame whose start the Sector lacks
};
// One sector of the image, or the read's failure text.
using SectorRead = std::function<std::expected<std::vector<std::uint8_t>, std::string>(std::uint64_t lsn)>;
// The first address of a whole, well-formed Access_List whose Sector holds no
// frame start at all (so not the start of its frame), reading one Sector per address (the area's first audio
// Sector for the first frame's Time Code). Addresses outside the area's audio
// and Sectors that do not parse as audio are not judged; nor is anything when
// the list does not parse or the first frame's Time Code cannot be read.
std::expected<std::optional<MisplacedAddress>, std::string> first_misplaced_address(
    std::span<const std::uint8_t> list, const read::OpaqueRegion& audio, std::uint8_t frame_format,
    const SectorRead& read);

CheckOutcome signature(const ConformanceCtx& ctx);
CheckOutcome size_32_sectors(const ConformanceCtx& ctx);
CheckOutcome n_entries_range(const ConformanceCtx& ctx);
CheckOutcome n_entries_formula(const ConformanceCtx& ctx);
CheckOutcome main_step_size_range(const ConformanceCtx& ctx);
CheckOutcome reserved_zero(const ConformanceCtx& ctx);
CheckOutcome last_interval_detailed_zero(const ConformanceCtx& ctx);
CheckOutcome first_detailed_list_ptr_zero(const ConformanceCtx& ctx);
CheckOutcome max_1213_detailed(const ConformanceCtx& ctx);
CheckOutcome entry_lsn_in_area(const ConformanceCtx& ctx);

using registry::CatalogId;
using registry::RegistryEntry;

inline constexpr std::array<RegistryEntry, 10> TABLE{{
    {CatalogId("access_list.signature"), 130, signature},
    {CatalogId("access_list.size_32_sectors"), 131, size_32_sectors},
    {CatalogId("access_list.n_entries_range"), 132, n_entries_range},
    {CatalogId("access_list.n_entries_formula"), 133, n_entries_formula},
    {CatalogId("access_list.main_step_size_range"), 134, main_step_size_range},
    {CatalogId("access_list.reserved_zero"), 135, reserved_zero},
    {CatalogId("access_list.last_interval_detailed_zero"), 136, last_interval_detailed_zero},
    {CatalogId("access_list.first_detailed_list_ptr_zero"), 137, first_detailed_list_ptr_zero},
    {CatalogId("access_list.max_1213_detailed"), 138, max_1213_detailed},
    {CatalogId("access_list.entry_lsn_in_area"), 139, entry_lsn_in_area},
}};

}  // namespace sacd_core::conformance::checks::access_list
