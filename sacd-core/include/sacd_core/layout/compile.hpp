#pragma once
// The flat view of a disc that is written, compared and checked: every
// region of the image in disc order, each one starting where the previous one
// ends. `compile_layout` lays the editable disc's regions end to end without
// judging them; whether the result is sound is `validate_layout`'s business.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <vector>

#include "sacd_core/image/read.hpp"
#include "sacd_core/records/reflow.hpp"

namespace sacd_core::layout {

struct DiscImage {
  // The image the disc was imported from; opaque regions and the padding of
  // a streamed tail name byte ranges of this file.
  std::filesystem::path source_path;
  std::vector<read::Region> regions;  // region 0 starts at byte 0
  bool operator==(const DiscImage&) const = default;
};

// Head regions; then per area its TOC-1 block, its audio span as one opaque
// region (even when empty), the post-audio regions and its TOC-2 block; then
// the tail. The regions are copies; nothing is tested, merged or dropped.
DiscImage compile_layout(const read::Disc& disc);

// The start sector of each region, counted from the start of the list. A
// region advances the count by its whole sectors only.
std::vector<std::uint64_t> region_lsns(std::span<const read::Region> regions);

}  // namespace sacd_core::layout

namespace sacd_core::reflow {

// Whether the region is area TOC padding (opaque or held bytes).
bool is_pad(const read::Region& r);

// The index of the first region of the run of pads that ends the block (the
// block's length when it does not end in a pad).
std::size_t trailing_pad_run_start(std::span<const read::Region> block);

// The 2048-byte sectors a TOC block occupies. With `without_trailing_pad` the
// run of pad regions that ends the block is left out: that count is the
// area's Area_TOC_Length. Fails with MalformedLayout on a counted region that
// is not a whole number of sectors.
std::expected<std::uint64_t, ReflowError> block_sectors(std::span<const read::Region> block,
                                                        bool without_trailing_pad);

}  // namespace sacd_core::reflow
