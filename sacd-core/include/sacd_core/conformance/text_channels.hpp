/*
 * Declares twelve conformance checks with one shared signature and lists them in a compile-time
 * table. Each takes the context by const reference and returns its own CheckOutcome, so code
 * walking the table can call any row the same way, without knowing which check it holds.
 */
#pragma once
// The text_channels family: the Master TOC's and each Area TOC's
// Text_Channels tables (count, used channels, language and character-set
// codes, reserved bytes), whether every used channel carries text, and
// whether the stored bytes fit the character set their channel declares.
#include <array>

#include "sacd_core/conformance/registry.hpp"

namespace sacd_core::conformance::checks::text_channels {

using registry::CheckOutcome;
using registry::ConformanceCtx;

// These declarations must come before TABLE, whose rows name the functions; a new check also needs
// a row there to be reached through the table.
CheckOutcome n_le_8(const ConformanceCtx& ctx);
CheckOutcome n_equals_used_count(const ConformanceCtx& ctx);
CheckOutcome used_start_at_one(const ConformanceCtx& ctx);
CheckOutcome used_channel_has_item(const ConformanceCtx& ctx);
CheckOutcome area_used_channel_has_item(const ConformanceCtx& ctx);
CheckOutcome area_valid(const ConformanceCtx& ctx);
CheckOutcome language_code_nonzero(const ConformanceCtx& ctx);
CheckOutcome language_code_iso639(const ConformanceCtx& ctx);
CheckOutcome charset_code_range(const ConformanceCtx& ctx);
CheckOutcome reserved_zero(const ConformanceCtx& ctx);
CheckOutcome text_fits_declared_charset(const ConformanceCtx& ctx);
CheckOutcome two_byte_text_in_declared_table(const ConformanceCtx& ctx);

using registry::CatalogId;
using registry::RegistryEntry;

// The number in each row equals its position, 0 to 11: text_fits_declared_charset is row 10 and
// carries 10. The ranges in volume_space (38 to 53) and toc_mirror (108 to 129) do not overlap it.
// The size is written out, so a thirteenth row does not compile until 12 is raised.
inline constexpr std::array<RegistryEntry, 12> TABLE{{
    {CatalogId("text_channels.n_le_8"), 0, n_le_8},
    {CatalogId("text_channels.n_equals_used_count"), 1, n_equals_used_count},
    {CatalogId("text_channels.used_start_at_one"), 2, used_start_at_one},
    {CatalogId("text_channels.used_channel_has_item"), 3, used_channel_has_item},
    {CatalogId("text_channels.area_used_channel_has_item"), 4, area_used_channel_has_item},
    {CatalogId("text_channels.area_valid"), 5, area_valid},
    {CatalogId("text_channels.language_code_nonzero"), 6, language_code_nonzero},
    {CatalogId("text_channels.language_code_iso639"), 7, language_code_iso639},
    {CatalogId("text_channels.charset_code_range"), 8, charset_code_range},
    {CatalogId("text_channels.reserved_zero"), 9, reserved_zero},
    {CatalogId("text_channels.text_fits_declared_charset"), 10, text_fits_declared_charset},
    {CatalogId("text_channels.two_byte_text_in_declared_table"), 11, two_byte_text_in_declared_table},
}};

}  // namespace sacd_core::conformance::checks::text_channels
