#pragma once
// Two rules that look past the parsed records at the image's bytes, each
// shared by two catalogue entries of other families: a track list's sector
// opens with its signature, and a declared Index_List or Track_WebLink_List
// sits where its pointer says in both TOC blocks.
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
}  // namespace area_toc

}  // namespace sacd_core::conformance::checks
