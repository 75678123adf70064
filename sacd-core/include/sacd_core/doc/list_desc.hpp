#pragma once
// Describers of an area's multi-sector lists: the ISRC and genre list, the
// Access_List, the Index_List, the Track_Text, the Set of PlayLists and the
// Track_WebLink_List. Entries are listed as far as the area's counts and the
// block's bytes reach; texts are found through their pointers and shown
// with their terminators; offsets count from the block's first byte.
#include <cstdint>
#include <span>

#include "sacd_core/doc/toc_desc.hpp"
#include "sacd_core/text/text.hpp"

namespace sacd_core::sector_desc {

// `block` must be 4096 bytes.
Described describe_igl(Bytes block, std::uint8_t n_tracks);
// `block` must be 65536 bytes.
Described describe_access_list(Bytes block);
Described describe_index_list(Bytes block, std::uint8_t n_tracks);
// `charsets` holds one set per text channel; a channel without one reads
// single-byte terminators.
Described describe_track_text(Bytes block, std::uint8_t n_channels, std::uint8_t n_tracks,
                              std::span<const text::CharSet> charsets);
Described describe_playlists(Bytes block, std::uint8_t n_channels);
Described describe_weblink_list(Bytes block, std::uint8_t n_tracks);

}  // namespace sacd_core::sector_desc
