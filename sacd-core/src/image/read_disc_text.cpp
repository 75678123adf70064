// Finding the head records of a disc by their place in the image.
#include "sacd_core/image/read.hpp"
#include "sacd_core/base/geometry.hpp"

namespace sacd_core::read {
namespace {

constexpr std::uint64_t kMasterTocOffset = 510 * geometry::SECTOR_SIZE;
constexpr std::uint64_t kMasterTextOffset = 511 * geometry::SECTOR_SIZE;
constexpr std::uint8_t kMaxChannel = 7;

}  // namespace

// Finds the region that starts exactly at offset by adding up lengths, so typed regions are found
// as well as opaque ones. at never passes offset, which keeps offset - at from wrapping.
const Region* head_region_at(const std::vector<Region>& head, std::uint64_t offset) {
  std::uint64_t at = 0;
  for (const Region& region : head) {
    if (at == offset) return &region;
    const std::uint64_t len = region.byte_len();
    if (len > offset - at) return nullptr;  // runs across the offset (or would overflow)
    at += len;
  }
  return nullptr;
}

// Needs a typed Master TOC at sector 510, whose first text_channels entry is the channel count.
// Channel 2 is then looked up at sector 513.
const master_text::MasterText* Disc::master_text(std::uint8_t c) const {
  const Region* toc_region = head_region_at(master, kMasterTocOffset);
  const auto* toc = toc_region != nullptr ? toc_region->get_if<master_toc::MasterToc>() : nullptr;
  if (toc == nullptr || toc->text_channels.empty()) return nullptr;
  if (c > kMaxChannel || c >= toc->text_channels[0]) return nullptr;
  const Region* region = head_region_at(master, kMasterTextOffset + std::uint64_t{c} * geometry::SECTOR_SIZE);
  const auto* text = region != nullptr ? region->get_if<MasterTextRegion>() : nullptr;
  // The region must be a typed primary copy; opaque text or a mirror gives null.
  if (text == nullptr || text->copy != MasterTextCopy::Primary) return nullptr;
  return &text->content;
}

}  // namespace sacd_core::read
