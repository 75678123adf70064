/*
 * Flattens a parsed disc into one ordered region list and measures such lists in sectors. The list
 * order carries the layout: region_lsns finds each start purely by summing the lengths before it,
 * so a region put in the wrong place shifts all that follow. The pad helpers find the run of
 * filler that ends a block, and block_sectors can leave that run out of its count.
 */
#include "sacd_core/layout/compile.hpp"

#include <fmt/format.h>

#include <limits>

#include "sacd_core/base/geometry.hpp"

namespace sacd_core::layout {

using read::Region;

DiscImage compile_layout(const read::Disc& disc) {
  std::size_t n = disc.master.size() + (disc.tail ? 1 : 0);
  for (const auto& a : disc.areas) n += a.toc_1.size() + a.post_audio.size() + a.toc_2.size() + 1;

  DiscImage img;
  img.source_path = disc.source_iso;
  img.regions.reserve(n);
  auto append = [&](const std::vector<Region>& rs) { img.regions.insert(img.regions.end(), rs.begin(), rs.end()); };
  append(disc.master);
  for (const auto& a : disc.areas) {
    append(a.toc_1);
    img.regions.emplace_back(a.audio);
    append(a.post_audio);
    append(a.toc_2);
  }
  if (disc.tail) img.regions.push_back(*disc.tail);
  return img;
}

std::vector<std::uint64_t> region_lsns(std::span<const Region> regions) {
  std::vector<std::uint64_t> out;
  out.reserve(regions.size());
  std::uint64_t lsn = 0;
  for (const auto& r : regions) {
    out.push_back(lsn);
    lsn += r.byte_len() / geometry::SECTOR_SIZE;
  }
  return out;
}

}  // namespace sacd_core::layout

namespace sacd_core::reflow {

using read::OpaqueKind;

// A pad can be a reference into the source or bytes held in memory, and both forms must count, or
// a run would end early at the first region of the other form.
bool is_pad(const read::Region& r) {
  if (r.opaque(OpaqueKind::AreaTocPad)) return true;
  const auto* b = r.get_if<read::BytesRegion>();
  return b && b->kind == OpaqueKind::AreaTocPad;
}

// For a TOC, a pad, a list and two pads this gives 3: the pad before the list is not part of the
// run. Without a trailing pad the result is the block's size, and for an empty block 0.
std::size_t trailing_pad_run_start(std::span<const read::Region> block) {
  std::size_t i = block.size();
  while (i > 0 && is_pad(block[i - 1])) --i;
  return i;
}

std::expected<std::uint64_t, ReflowError> block_sectors(std::span<const read::Region> block,
                                                        bool without_trailing_pad) {
  const std::size_t counted = without_trailing_pad ? trailing_pad_run_start(block) : block.size();
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < counted; ++i) {
    const std::uint64_t len = block[i].byte_len();
    if (len % geometry::SECTOR_SIZE != 0)
      return std::unexpected(ReflowError::MalformedLayout{
          fmt::format("region length {} is not a multiple of the sector size {}", len, geometry::SECTOR_SIZE)});
    const std::uint64_t s = len / geometry::SECTOR_SIZE;
    if (total > std::numeric_limits<std::uint64_t>::max() - s)
      return std::unexpected(ReflowError::MalformedLayout{"sector-count accumulation overflow"});
    total += s;
  }
  return total;
}

}  // namespace sacd_core::reflow
