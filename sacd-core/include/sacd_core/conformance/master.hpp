/*
 * Declares the checks in two namespaces and joins them in a single table of 26 entries, each a
 * public id, a catalogue position and a function taking the ConformanceCtx and returning one
 * CheckOutcome. Namespace master is closed and reopened around master_ext because the table, which
 * lives in master, takes the addresses of functions from both and needs them declared first. An
 * id's family names the record judged, so it follows neither the namespace nor the function name.
 */
#pragma once
// The Master TOC area's checks: the three copies of the Master TOC with their
// Master_Text and Manuf_Info sectors, the Master TOC's header, Album_Info and
// Disc_Info fields, and whether every declared text channel has its
// Master_Text (module master); Manuf_Info, Disc_WebLink_Info and Disc_Info_2
// (module master_ext).
#include <array>

#include "sacd_core/conformance/registry.hpp"

namespace sacd_core::conformance::checks {

namespace master {
using registry::CheckOutcome;
using registry::ConformanceCtx;

CheckOutcome three_copies_identical(const ConformanceCtx& ctx);
CheckOutcome copies_at_lsn_510_520_530(const ConformanceCtx& ctx);
CheckOutcome size_10_sectors(const ConformanceCtx& ctx);
// Unprefixed, as namespace master has one signature rule; the Manuf_Info one is in master_ext.
CheckOutcome signature(const ConformanceCtx& ctx);
CheckOutcome header_reserved_zero(const ConformanceCtx& ctx);
CheckOutcome spec_version_present(const ConformanceCtx& ctx);
CheckOutcome set_size_min_1(const ConformanceCtx& ctx);
CheckOutcome sequence_number_range(const ConformanceCtx& ctx);
// Album_Info and Disc_Info both have a rule catalog_padding, told apart in the ids by family and
// here by the album_ and disc_ prefixes.
CheckOutcome album_catalog_padding(const ConformanceCtx& ctx);
// Album_Genre and Disc_Genre hold four codes each by construction; one
// function answers for both ids.
CheckOutcome genre_max_4(const ConformanceCtx& ctx);
CheckOutcome album_reserved_zero(const ConformanceCtx& ctx);
// Registered as "disc_info.2ch_toc1_addr"; a C++ name cannot begin with a digit, so the parts are
// turned round.
CheckOutcome toc1_addr_2ch(const ConformanceCtx& ctx);
CheckOutcome absent_area_addr_zero(const ConformanceCtx& ctx);
CheckOutcome disc_flags_reserved_zero(const ConformanceCtx& ctx);
CheckOutcome toc_length_absent_zero(const ConformanceCtx& ctx);
CheckOutcome disc_catalog_padding(const ConformanceCtx& ctx);
// Has a family of its own, master_text_channels, though it sits among the master_toc and disc_info
// rules.
CheckOutcome defines_master_text(const ConformanceCtx& ctx);
}  // namespace master

namespace master_ext {
using registry::CheckOutcome;
using registry::ConformanceCtx;

CheckOutcome manuf_signature(const ConformanceCtx& ctx);
CheckOutcome manuf_cross_copy_identical(const ConformanceCtx& ctx);
// The weblink_ functions here belong to family disc_weblink; those of the same prefix in
// checks::lists judge the Track_WebLink_List.
CheckOutcome weblink_block_128(const ConformanceCtx& ctx);
CheckOutcome weblink_terminated(const ConformanceCtx& ctx);
CheckOutcome weblink_reserved_tail_zero(const ConformanceCtx& ctx);
CheckOutcome ekb1_addr_448_or_0(const ConformanceCtx& ctx);
// Keeps the record in its name because the id's rule part is just reserved_zero, which album_info
// uses too.
CheckOutcome disc_info_2_reserved_zero(const ConformanceCtx& ctx);
CheckOutcome extension_range_ordered(const ConformanceCtx& ctx);
}  // namespace master_ext

namespace master {
using registry::CatalogId;
using registry::RegistryEntry;

// The 26 entries use 25 functions: genre_max_4 stands at positions 21 and 28, so a run over the
// table calls it twice and reports its answer under both ids. Positions go from 12 to 37 without a
// gap, and 37 - 12 + 1 = 26 is the array's size; a new rule in the middle means renumbering what
// follows. Unqualified names resolve in master, so a master_ext function needs its qualifier.
inline constexpr std::array<RegistryEntry, 26> TABLE{{
    {CatalogId("master_toc.three_copies_identical"), 12, three_copies_identical},
    {CatalogId("master_toc.copies_at_lsn_510_520_530"), 13, copies_at_lsn_510_520_530},
    {CatalogId("master_toc.size_10_sectors"), 14, size_10_sectors},
    {CatalogId("master_toc.signature"), 15, signature},
    {CatalogId("master_toc.header_reserved_zero"), 16, header_reserved_zero},
    {CatalogId("master_toc.spec_version_present"), 17, spec_version_present},
    {CatalogId("album_info.set_size_min_1"), 18, set_size_min_1},
    {CatalogId("album_info.sequence_number_range"), 19, sequence_number_range},
    {CatalogId("album_info.catalog_padding"), 20, album_catalog_padding},
    {CatalogId("album_info.genre_max_4"), 21, genre_max_4},
    {CatalogId("album_info.reserved_zero"), 22, album_reserved_zero},
    {CatalogId("disc_info.2ch_toc1_addr"), 23, toc1_addr_2ch},
    {CatalogId("disc_info.absent_area_addr_zero"), 24, absent_area_addr_zero},
    {CatalogId("disc_info.disc_flags_reserved_zero"), 25, disc_flags_reserved_zero},
    {CatalogId("disc_info.toc_length_absent_zero"), 26, toc_length_absent_zero},
    {CatalogId("disc_info.catalog_padding"), 27, disc_catalog_padding},
    {CatalogId("disc_info.genre_max_4"), 28, genre_max_4},
    {CatalogId("master_text_channels.defines_master_text"), 29, defines_master_text},
    {CatalogId("manuf_info.signature"), 30, master_ext::manuf_signature},
    {CatalogId("manuf_info.cross_copy_identical"), 31, master_ext::manuf_cross_copy_identical},
    {CatalogId("disc_weblink.block_128"), 32, master_ext::weblink_block_128},
    {CatalogId("disc_weblink.terminated"), 33, master_ext::weblink_terminated},
    {CatalogId("disc_weblink.reserved_tail_zero"), 34, master_ext::weblink_reserved_tail_zero},
    {CatalogId("disc_info_2.ekb1_addr_448_or_0"), 35, master_ext::ekb1_addr_448_or_0},
    {CatalogId("disc_info_2.reserved_zero"), 36, master_ext::disc_info_2_reserved_zero},
    {CatalogId("disc_info_2.extension_range_ordered"), 37, master_ext::extension_range_ordered},
}};
}  // namespace master

}  // namespace sacd_core::conformance::checks
