#pragma once
// Placing an area's Track_WebLink_List anew when its size in sectors changed:
// the old list leaves both TOC blocks, the new one goes just before each
// block's trailing pad run and the pointer follows it. The extra sectors come
// from the pads when both are all zero and large enough; otherwise the blocks
// grow and the audio moves (the relocation gates of track-text growth apply).
// A shorter list leaves a zero pad behind, so no block shrinks.
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "sacd_core/image/read.hpp"
#include "sacd_core/records/edit_types.hpp"

namespace sacd_core::authoring {

// The disc with `list` (an encoded Track_WebLink_List, whole sectors) placed
// in both blocks of `area`.
std::expected<read::Disc, edit_types::EditError> place_weblink_list(const read::Disc& disc, std::uint8_t area,
                                                                    std::span<const std::uint8_t> list);

// One block: removes the list at `pointer`, inserts `list` (`sectors` long)
// before the trailing pad run and settles the pads; the list's new sector
// offset.
std::expected<std::uint64_t, edit_types::EditError> place_weblink_in_block(std::vector<read::Region>& block,
                                                                           std::uint16_t pointer,
                                                                           std::span<const std::uint8_t> list,
                                                                           std::uint64_t sectors, bool relocating);

}  // namespace sacd_core::authoring
