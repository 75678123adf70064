#pragma once
// Moving the bridge file systems with a relaid disc. The source image's
// layout is rebuilt from the relaid disc's own regions (each TOC block given
// its source size back), the two layouts give the sector map, and every
// address, length and checksum the bridge records is rewritten through it
// inside the head and tail windows. Nothing is written to the image: the
// result is a disc whose first head region holds the rewritten head and whose
// tail streams the rewritten tail structures before the source's padding.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "sacd_core/image/read.hpp"
#include "sacd_core/records/reflow.hpp"

namespace sacd_core::reflow {

// Whether the image carries a recognised ISO 9660 or UDF file system.
std::expected<bool, ReflowError> source_is_bridge(const std::filesystem::path& source);

// Exactly `length` bytes of the image at `offset`, or why not.
std::expected<std::vector<std::uint8_t>, std::string> read_span(const std::filesystem::path& source,
                                                                std::uint64_t offset, std::uint64_t length);

// Gives `block` the size in sectors `reference` has, by handing back the
// source lengths of its Track_Text and web-link list and then letting its
// last region take any difference. `reference` is only read.
std::expected<void, std::string> restore_block_length(std::vector<read::Region>& block,
                                                      std::span<const read::Region> reference);

// The relaid disc with its bridge moved to follow the new layout.
std::expected<read::Disc, ReflowError> transform_bridge_into(const std::filesystem::path& source, read::Disc relaid);

}  // namespace sacd_core::reflow
