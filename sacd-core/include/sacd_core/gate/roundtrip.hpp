#pragma once
// Byte-for-byte comparison of a written image with the layout it was written
// from, and hashes of its copied-through stretches.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sacd_core/base/error.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/io/write.hpp"

namespace sacd_core::roundtrip {

using error::SacdError;

// The label of a region in messages ("area TOC", "opaque", "streamed tail").
std::string_view label(const read::Region& region);

// The bytes the region must have: a typed record's emitted sector(s) or the
// in-memory bytes; nothing for an opaque stretch; an error for a streamed tail.
std::expected<std::optional<std::vector<std::uint8_t>>, SacdError> typed_region_bytes(const read::Region& region);

// Nothing when every typed and in-memory region (and the transformed head of
// a streamed tail) holds its bytes in `file`, else the first mismatch as text.
// With `opaque_may_move` false an opaque stretch must lie where it lay in the
// source file.
std::expected<std::optional<std::string>, SacdError> typed_regions_match_with(std::span<const read::Region> regions,
                                                                               io::File& file, bool opaque_may_move);

// (position in the list, FNV-1a 64) of every opaque stretch and streamed rest,
// read where the layout puts it or where it lay in the source file.
std::expected<std::vector<std::pair<std::size_t, std::uint64_t>>, SacdError> opaque_hashes(
    std::span<const read::Region> regions, io::File& file, bool at_layout_positions,
    const std::function<void(std::uint64_t)>& progress);

using OpaqueHashes = std::vector<std::pair<std::size_t, std::uint64_t>>;

// `opaque_hashes` of the source image (where the stretches lay in it) and of
// the written one (where the layout puts them) in one go, every stretch of
// both files on a worker thread of its own as threads allow. `progress`, on
// the calling thread, gets the bytes hashed over both files so far. The
// error is the one the two passes in turn would have met first.
std::expected<std::pair<OpaqueHashes, OpaqueHashes>, SacdError> opaque_hashes_both(
    std::span<const read::Region> regions, io::File& source, io::File& written,
    const std::function<void(std::uint64_t)>& progress);

// The bytes `opaque_hashes` reads.
std::uint64_t opaque_total_bytes(std::span<const read::Region> regions);

}  // namespace sacd_core::roundtrip
