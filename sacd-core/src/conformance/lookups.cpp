/*
 * Finds parsed records in a disc that has already been read, so that the rules elsewhere need not
 * walk its regions. Master sectors are looked up by their exact byte offset, area records by the
 * first region in the area's first TOC block that holds the wanted type. A null result means that
 * nothing of that type was found there.
 */
#include "sacd_core/conformance/lookups.hpp"

#include "sacd_core/base/geometry.hpp"
#include "sacd_core/base/saturating.hpp"

namespace sacd_core::conformance::checks {

namespace {

constexpr std::uint64_t kMasterTocByte = 510 * geometry::SECTOR_SIZE;
constexpr std::uint64_t kMasterTextByte = 511 * geometry::SECTOR_SIZE;

template <class T>
const T* first_of(const std::vector<read::Region>& block) {
  for (const auto& r : block)
    if (const auto* t = r.get_if<T>()) return t;
  return nullptr;
}

}  // namespace

const master_toc::MasterToc* master_toc_of(const read::Disc& disc) {
  const read::Region* r = read::head_region_at(disc.master, kMasterTocByte);
  return r ? r->get_if<master_toc::MasterToc>() : nullptr;
}

// k counts from 0, so k = 2 looks at sector 513. A region that is not the primary copy gives null.
const master_text::MasterText* primary_master_text(const read::Disc& disc, std::size_t k) {
  const read::Region* r = read::head_region_at(disc.master, kMasterTextByte + k * geometry::SECTOR_SIZE);
  const auto* t = r ? r->get_if<read::MasterTextRegion>() : nullptr;
  return t && t->copy == read::MasterTextCopy::Primary ? &t->content : nullptr;
}

const AreaTocRecord* area_toc_1(const read::DiscArea& area) { return first_of<AreaTocRecord>(area.toc_1); }

const track_text::TrackText* track_text_1(const read::DiscArea& area) {
  return first_of<track_text::TrackText>(area.toc_1);
}

std::optional<std::uint64_t> toc_1_first_byte(const read::DiscArea& area) {
  std::uint64_t len = 0;
  for (const auto& r : area.toc_1) len = detail::saturating_add(len, r.byte_len());
  // A sum stuck at the maximum is no real length, and a length beyond the audio offset would wrap
  // the subtraction below.
  if (len == UINT64_MAX || area.audio.offset < len) return std::nullopt;
  return area.audio.offset - len;
}

std::string_view area_kind_shown(const AreaTocRecord& toc) {
  return toc.kind == sacd_core::area_toc::AreaKind::Stereo ? "2-channel stereo" : "multichannel";
}

}  // namespace sacd_core::conformance::checks
