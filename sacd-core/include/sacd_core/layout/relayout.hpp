#pragma once
// Laying the disc out again after an area's TOC blocks changed size: every
// sector number the disc records about its own layout (track area start and
// end, Area_TOC_Length, the Master TOC's block addresses and lengths, the
// track starts of Track_List_1, the addresses of each Access_List) is
// recomputed from the sizes of the regions and written into a copy, which
// layout validation must then accept. The audio bytes are not touched: the
// assembler copies them to their new place.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <vector>

#include "sacd_core/image/read.hpp"
#include "sacd_core/records/reflow.hpp"

namespace sacd_core::reflow {

// Where an area lies once relaid, in sectors.
struct AreaLsn {
  std::uint64_t toc_1_start = 0;
  std::uint64_t audio_start = 0;
  std::uint64_t audio_sectors = 0;
  std::uint64_t toc_2_start = 0;
  std::uint64_t toc_1_length = 0;  // Area_TOC_Length of each block
  std::uint64_t toc_2_length = 0;
  bool operator==(const AreaLsn&) const = default;
};

std::expected<read::Disc, ReflowError> relayout(const read::Disc& disc);

// relayout, then, when the image carries a bridge, the bridge moved with it.
std::expected<read::Disc, ReflowError> relayout_following_the_bridge(const std::filesystem::path& source,
                                                                     const read::Disc& disc);

// Whether the area's Area TOC (TOC-1, else TOC-2) names an Access_List.
bool area_declares_access_list(const read::DiscArea& area);
// Whether the block holds an Access_List region.
bool block_has_acc(std::span<const read::Region> block);
// Shifts every address of every Access_List region of the block by `d`
// sectors (0 <= d < 2^32); the count of regions rewritten, or a refusal.
std::expected<std::size_t, ReflowError> shift_block_access_lists(std::vector<read::Region>& block,
                                                                 const std::filesystem::path& source,
                                                                 std::int64_t d, std::size_t area);

}  // namespace sacd_core::reflow
