#pragma once
// Two repairs that keep a bridge honest without moving anything: the Area
// TOC file lengths the bridge records follow the disc's own TOC lengths, and
// UDF volume descriptors with a wrong CRC in the pre-master stretch get
// their CRC back. Both work on a copy of the disc and only read the image.
#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include "sacd_core/image/read.hpp"
#include "sacd_core/records/reflow.hpp"

namespace sacd_core::reflow {

// The disc with its bridge rewritten for the layout it has now, and whether
// any bridge byte changed (false also when the image has no bridge).
std::expected<std::pair<read::Disc, bool>, ReflowError> repair_bridge_toc_lengths(const read::Disc& disc);

// The disc with every UDF volume descriptor of the first head region whose
// CRC was wrong repaired, and the sectors of those descriptors.
std::expected<std::pair<read::Disc, std::vector<std::uint64_t>>, ReflowError> repair_udf_descriptor_crcs(
    const read::Disc& disc);

}  // namespace sacd_core::reflow
