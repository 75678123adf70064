#pragma once
// The texts of an Edited Master: the DIIN artist and title of the whole
// file, its COMT comment and date, and one ID3v2 tag per track that repeats
// the album, disc and area texts beside the track's own.
#include <cstddef>
#include <cstdint>

#include "sacd_core/audio/container/edit_master.hpp"

namespace sacd_core::read {
struct Disc;
}
namespace sacd_core::fs::source {
class ByteSource;
}

namespace orvisk::sacd::trevane::extract {

// The Edited Master texts of area `area_index` of `disc` (its own TOC-1
// regions), one tag per track position 1..track_count. Never fails: what
// cannot be read is left out.
::sacd_core::audio::container::edit_master::EmTags build_em_tags(const ::sacd_core::read::Disc& disc,
                                                                 std::size_t area_index, std::uint32_t track_count,
                                                                 const ::sacd_core::fs::source::ByteSource& source);

}  // namespace orvisk::sacd::trevane::extract
