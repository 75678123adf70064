/*
 * Checks that list pointers behind the Track_Text still name the first sector of a real list, so
 * that a stale pointer is refused. For each TOC copy the Area TOC supplies the pointers, and the
 * region lengths of the same block are summed to see what starts there.
 */
#include "sacd_core/layout/list_guard.hpp"

#include <fmt/format.h>
#include <string_view>

#include "sacd_core/base/geometry.hpp"

namespace sacd_core::reflow {

namespace {

bool is_list_region(const read::Region& r) {
  if (r.opaque(read::OpaqueKind::AreaTocList)) return true;
  const auto* b = r.get_if<read::BytesRegion>();
  return b && b->kind == read::OpaqueKind::AreaTocList;
}

// Whether a list region begins at block-relative sector `p`.
bool list_starts_at(const std::vector<read::Region>& block, std::uint64_t p) {
  std::uint64_t sector = 0;
  for (const auto& r : block) {
    if (sector == p) return is_list_region(r);
    if (sector > p) return false;
    sector += r.byte_len() / geometry::SECTOR_SIZE;
  }
  return false;
}

// With a TOC of 5 sectors, a Track_Text of 1 and a list of 2, a pointer of 6 passes and 7 is
// refused, as it falls inside the list. A pointer of 0 or one not beyond track_text_ptr is
// skipped, and a block without an Area TOC passes.
std::expected<void, ReflowError> check_block(const std::vector<read::Region>& block, std::string_view label,
                                             std::size_t area_number) {
  const area_toc::AreaToc* toc = nullptr;
  for (const auto& r : block)
    if ((toc = r.get_if<area_toc::AreaToc>())) break;
  if (!toc) return {};
  const auto& lp = toc->list_pointers;
  for (std::uint16_t p : {lp.index_list_ptr, lp.track_weblink_list_ptr, lp.set_of_playlists_ptr}) {
    if (p == 0 || p <= lp.track_text_ptr) continue;
    if (!list_starts_at(block, p))
      return std::unexpected(ReflowError::MalformedLayout{
          fmt::format("area {}, {}: List_Pointer {} names no list at that Sector; refusing rather than write a "
                      "stale pointer",
                      area_number, label, p)});
  }
  return {};
}

}  // namespace

// TOC-1 is checked first, and its error hides one in TOC-2.
std::expected<void, ReflowError> declared_lists_start_at_their_pointers(const read::DiscArea& area,
                                                                        std::size_t area_number) {
  if (auto r = check_block(area.toc_1, "TOC-1", area_number); !r) return r;
  return check_block(area.toc_2, "TOC-2", area_number);
}

}  // namespace sacd_core::reflow
