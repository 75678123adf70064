#pragma once
// Each audio area's Access_List ("SACD_ACC", 32 sectors in the TOC-1 block),
// the table from play time to sector addresses: signature, size, entry count
// against the play time and step, reserved bytes, the Detailed flags and the
// entries' addresses against the Track Area.
#include <array>

#include "sacd_core/conformance/registry.hpp"

namespace sacd_core::conformance::checks::access_list {
using registry::CheckOutcome;
using registry::ConformanceCtx;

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
