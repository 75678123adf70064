#pragma once
// The character set of a text channel, taken from what the disc declares for
// it (the Character_Set_Code of the channel's table entry), never guessed from
// its text: the text edits encode with it and the repairs decode with it.
#include <cstdint>
#include <expected>
#include <vector>

#include "sacd_core/image/read.hpp"
#include "sacd_core/records/edit_types.hpp"
#include "sacd_core/text/text.hpp"

namespace sacd_core::edit_types {

// The set of disc-level channel `c`, from the primary Master TOC's table.
// Always one of the seven usable sets.
std::expected<text::CharSet, EditError> derive_master_charset(const std::vector<read::Region>& head,
                                                              std::uint8_t c);

// The set of channel `c` of area `a`, from the table of the first parsed Area
// TOC in the area's TOC-1 block.
std::expected<text::CharSet, EditError> derive_area_charset(const std::vector<read::DiscArea>& areas,
                                                            std::uint8_t a, std::uint8_t c);

}  // namespace sacd_core::edit_types
