#pragma once
// Two rules that look past the parsed records at the image's bytes, each
// shared by two catalogue entries of other families: a track list's sector
// opens with its signature, and a declared Index_List or Track_WebLink_List
// sits where its pointer says in both TOC blocks; and what a list pointer's
// sector opens with, which the Access_List pointer's check uses too.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "sacd_core/conformance/registry.hpp"

namespace sacd_core::conformance::checks {

namespace track_list {
enum class Which : bool { Trl1, Trl2 };
// Reads the sector of each area's track list (located inside its TOC-1
// block, which ends where the audio begins) and compares its first 8 bytes
// with `signature` ("SACDTRL1", "SACDTRL2"), which also names the list.
registry::CheckOutcome signature_impl(const registry::ConformanceCtx& ctx, Which which, std::string_view signature);
}  // namespace track_list

namespace area_toc {
enum class DeclaredList : bool { Index, WebLink };
// Index_List_Ptr or Track_WebLink_List_Ptr of every area: zero, or past the
// Track_Text and the Access_List (and, for web links, the Index_List), inside
// the Area TOC, and naming a sector that opens with "SACD_Ind" or "SACD_WLL"
// in both TOC blocks.
registry::CheckOutcome declared_list_is_where_its_pointer_says(const registry::ConformanceCtx& ctx, DeclaredList list);

// What the sector at list pointer `pointer` of area `n`'s TOC-1 and TOC-2
// blocks opens with: a failure "area {n}, Area TOC-{k}: {name} = {pointer}
// names a Sector that does not open with \"{signature}\"" at the first
// block that breaks it, a read's IoUnavailable, or nothing; `judged` says
// whether both blocks were looked at (not so without an image path).
std::optional<registry::CheckOutcome> pointed_sector_opens_with(const registry::ConformanceCtx& ctx,
                                                                const read::DiscArea& area, std::size_t n,
                                                                std::uint16_t pointer, std::string_view name,
                                                                std::string_view signature, bool& judged);
}  // namespace area_toc

}  // namespace sacd_core::conformance::checks
