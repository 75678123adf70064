#pragma once
// A guard before a disc is written: every list an Area TOC declares past its
// Track_Text (index list, web-link list, set of playlists) must begin exactly
// at the sector its pointer names, so that no edit writes a stale pointer.
#include <cstddef>
#include <expected>

#include "sacd_core/image/read.hpp"
#include "sacd_core/records/reflow.hpp"

namespace sacd_core::reflow {

// Checks the TOC-1 block, then the TOC-2 block (a block without a typed Area
// TOC is not checked); `area_number` is the number the error text shows.
std::expected<void, ReflowError> declared_lists_start_at_their_pointers(const read::DiscArea& area,
                                                                        std::size_t area_number);

}  // namespace sacd_core::reflow
