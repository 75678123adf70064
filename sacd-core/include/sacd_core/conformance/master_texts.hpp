#pragma once
// The eight primary Master_Text sectors (LSN 511..518, one per text
// channel): that they are there and signed, that the sectors of unused
// channels are empty, and that the position pointers of used channels are
// well formed. The namespace is master_texts, since master_text names the
// record itself.
#include <array>

#include "sacd_core/conformance/registry.hpp"

namespace sacd_core::conformance::checks::master_texts {

using registry::CheckOutcome;
using registry::ConformanceCtx;

CheckOutcome size_one_sector(const ConformanceCtx& ctx);
CheckOutcome signature(const ConformanceCtx& ctx);
CheckOutcome unused_channel_all_zero_except_sig(const ConformanceCtx& ctx);
CheckOutcome sixteen_ptrs(const ConformanceCtx& ctx);
CheckOutcome unused_ptr_zero(const ConformanceCtx& ctx);
CheckOutcome album_title_ptr_64(const ConformanceCtx& ctx);
CheckOutcome ptr_in_sector(const ConformanceCtx& ctx);
CheckOutcome used_ptr_terminated(const ConformanceCtx& ctx);
CheckOutcome reserved_zero(const ConformanceCtx& ctx);

using registry::CatalogId;
using registry::RegistryEntry;

inline constexpr std::array<RegistryEntry, 9> TABLE{{
    {CatalogId("master_text.size_one_sector"), 54, size_one_sector},
    {CatalogId("master_text.signature"), 55, signature},
    {CatalogId("master_text.unused_channel_all_zero_except_sig"), 56, unused_channel_all_zero_except_sig},
    {CatalogId("master_text.sixteen_ptrs"), 57, sixteen_ptrs},
    {CatalogId("master_text.unused_ptr_zero"), 58, unused_ptr_zero},
    {CatalogId("master_text.album_title_ptr_64"), 59, album_title_ptr_64},
    {CatalogId("master_text.ptr_in_sector"), 60, ptr_in_sector},
    {CatalogId("master_text.used_ptr_terminated"), 61, used_ptr_terminated},
    {CatalogId("master_text.reserved_zero"), 62, reserved_zero},
}};

}  // namespace sacd_core::conformance::checks::master_texts
