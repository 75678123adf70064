#pragma once
// Replacing an area's Track_WebLink_List or Index_List in the sectors the old
// list occupies, in TOC-1 and TOC-2 together, so that no pointer moves and no
// region grows; and setting the per-track Index_List_Present flags of
// Track_List_2 in both blocks. A list that does not fit in place is not an
// error: the answer false leaves the area unchanged and the caller decides
// (place the list anew, or refuse). Everything works on the disc in memory.
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "sacd_core/image/read.hpp"
#include "sacd_core/records/edit_types.hpp"

namespace sacd_core::authoring {

using edit_types::EditError;

// The size in sectors of the list region that starts exactly at block sector
// `pointer`: an untyped Track_WebLink_List / Index_List region (opaque or held
// bytes) whose running start, counted in whole sectors of the regions before
// it, equals the pointer. 0 for pointer 0, for no region starting there, or
// for a region of another kind there.
std::uint64_t list_region_sectors(const std::vector<read::Region>& block, std::uint16_t pointer);

// The size in sectors of the list at the web-link (index-list) pointer of the
// block's first parsed Area TOC; 0 without an Area TOC or a list there.
std::uint64_t weblink_list_sectors(const std::vector<read::Region>& block);
std::uint64_t index_list_sectors(const std::vector<read::Region>& block);

// Puts `bytes` (a whole number of sectors) into the existing list slots of
// both blocks when each slot has exactly that many sectors; an empty list
// where neither block has one needs nothing. True when the list is in place
// (or nothing had to change), false when it does not fit and nothing changed.
// RequiredRegionMissing without an Area TOC in either block; Sacd for bytes
// that are not a whole number of sectors (they would shift every region
// behind the list).
std::expected<bool, EditError> replace_weblink_list_in_place(read::DiscArea& area, std::span<const std::uint8_t> bytes);
std::expected<bool, EditError> replace_index_list_in_place(read::DiscArea& area, std::span<const std::uint8_t> bytes);

// Sets bit 7 (Index_List_Present) of every track's Track_Flags in each parsed
// Track_List_2 of TOC-1 and of TOC-2 to `flags[track]`, keeping bits 0..6.
// Checks both blocks before changing either: RequiredRegionMissing for a
// block without a parsed Track_List_2, Sacd when a list's track count is not
// the number of flags.
std::expected<void, EditError> set_index_list_present(read::DiscArea& area, const std::vector<bool>& flags);

}  // namespace sacd_core::authoring
