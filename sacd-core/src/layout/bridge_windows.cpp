/*
 * Derives what a rewrite needs from a disc's region lists: optional TOC lengths, the byte windows
 * of the opaque head and tail, and a map of how sectors moved between two layouts. The functions
 * that return a FsResult refuse input of the wrong shape with a text that says why, while a Master
 * TOC that cannot be found just gives empty lengths.
 */
#include "sacd_core/layout/bridge_windows.hpp"

#include <fmt/format.h>

#include "sacd_core/base/geometry.hpp"

namespace sacd_core::fs::transform {

namespace {

std::unexpected<FsError> refuse(std::string text) { return std::unexpected(FsError::unrecognised(std::move(text))); }

}  // namespace

// Region lengths are summed until one region starts exactly at the Master TOC's byte offset. A
// region that spans that offset, a region of another kind there or a list that ends too soon
// leaves all four lengths empty.
TocLengths toc_lengths_from_disc(const std::vector<read::Region>& master) {
  constexpr std::uint64_t MASTER_TOC_OFFSET = geometry::MASTER_TOC_LSN * geometry::SECTOR_SIZE;
  const auto sectors_to_bytes = [](std::uint16_t n) -> std::optional<std::uint64_t> {
    if (n == 0) return std::nullopt;
    return std::uint64_t{n} * geometry::SECTOR_SIZE;
  };
  std::uint64_t at = 0;
  for (const auto& r : master) {
    if (at > MASTER_TOC_OFFSET) break;
    if (at == MASTER_TOC_OFFSET) {
      const auto* m = r.get_if<master_toc::MasterToc>();
      if (!m) break;
      return {sectors_to_bytes(m->area_1_toc_size), sectors_to_bytes(m->disc_info_2.area_1_toc_b_size),
              sectors_to_bytes(m->area_2_toc_size), sectors_to_bytes(m->disc_info_2.area_2_toc_b_size)};
    }
    const std::uint64_t len = r.byte_len();
    if (len > UINT64_MAX - at) break;
    at += len;
  }
  return {};
}

FsResult<Window> head_region(const std::vector<read::Region>& master) {
  if (master.empty()) return refuse("3c: disc has no master regions");
  const auto* pre = master.front().opaque(read::OpaqueKind::PreMaster);
  if (!pre) return refuse("3c: master[0] is not an opaque PreMaster region");
  if (pre->offset != 0) return refuse(fmt::format("3c: head PreMaster region starts at byte {} not 0", pre->offset));
  return Window{0, pre->len};
}

FsResult<Window> tail_region(const std::optional<read::Region>& tail) {
  if (!tail) return refuse("3c: disc has no tail region - nothing to transform");
  const auto* t = tail->opaque(read::OpaqueKind::Tail);
  if (!t) return refuse("3c: tail region is not an opaque Tail");
  return Window{t->offset, t->len};
}

// Regions are paired by index, so the map only makes sense if both images hold the same kinds in
// the same order; that is checked pair by pair.
FsResult<LsnMap> lsn_map_between(const layout::DiscImage& before, const layout::DiscImage& after) {
  const auto& a = before.regions;
  const auto& b = after.regions;
  if (a.size() != b.size()) {
    return refuse(fmt::format("3c remap: region count changed under relayout ({} -> {})", a.size(), b.size()));
  }
  LsnMap map;
  std::uint64_t old_total = 0, new_total = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind_label() != b[i].kind_label()) {
      return refuse(fmt::format(
          "3c remap: region {} kind changed under relayout ({} -> {}) - relayout must preserve region order and kind",
          i, a[i].kind_label(), b[i].kind_label()));
    }
    const std::uint64_t old_sectors = a[i].byte_len() / geometry::SECTOR_SIZE;
    const std::uint64_t new_sectors = b[i].byte_len() / geometry::SECTOR_SIZE;
    // Lengths of 510, 10 and 100 sectors that become 510, 12 and 100 give spans starting at 0 ->
    // 0, 510 -> 510 and 520 -> 522, with only the second marked as resized and a growth of 2.
    map.spans.push_back({old_total, new_total, old_sectors, old_sectors != new_sectors});
    if (old_total > UINT64_MAX - old_sectors || new_total > UINT64_MAX - new_sectors) {
      return refuse("3c remap: layout sector count overflows u64");
    }
    old_total += old_sectors;
    new_total += new_sectors;
  }
  // A single region may shrink if others make up for it. Only a smaller total is refused, which
  // also keeps the unsigned subtraction below from wrapping.
  if (new_total < old_total) {
    return refuse(fmt::format("3c remap: disc shrank under relayout ({} -> {})", old_total, new_total));
  }
  map.growth = new_total - old_total;
  return map;
}

}  // namespace sacd_core::fs::transform
