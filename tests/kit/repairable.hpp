#pragma once
// Kit discs that carry one problem the issue scan reports and a repair edit
// mends: a closed gap between the lists of an Area TOC, an Access_List off
// its audio, a stale bridge length, a spoiled UDF descriptor CRC, text
// channels without text. The issue scan's tests and the edit command's
// repair rows share them.
#include <cstdint>
#include <span>

#include "kit/image.hpp"

namespace kit {

// The sample disc cut down to one two-channel area and no trailing data.
DiscSpec one_area_disc();

// One area of 60 DST frames with an Access_List every 10 frames.
DiscSpec dst_access_area();

// Moves the first entry of both Access_Lists of the first area one sector on.
void shift_first_access_entry(Bytes& image, const Layout& layout);
// The same for the area at `area` in disc order.
void shift_first_access_entry_in(Bytes& image, const Layout& layout, std::size_t area);

// An area whose block has no Track_Text and `gap` zero sectors before its
// Index_List, the only list behind a pointer, and `pad` free sectors after
// its lists.
DiscSpec gapped_area(std::uint32_t gap, std::uint32_t pad);

// Declared text channels that hold no text anywhere.
DiscSpec textless_disc();

// One area behind a whole-disc bridge whose listing gives the second Area
// TOC file one sector less than the area declares.
DiscSpec stale_bridge_toc_length();

// Spoils the CRC of the UDF descriptor at `sector` but keeps its tag checksum.
void break_descriptor_crc(Bytes& image, std::uint64_t sector);

// Writes `value` at `offset` into both Area TOC copies of `area`.
void patch_both_blocks(Bytes& image, const AreaLayout& area, std::uint64_t offset, std::span<const std::uint8_t> value);

}  // namespace kit
