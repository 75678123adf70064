#pragma once
// Small lookups into region lists shared by the relayout, the gap repair and
// the bridge move.
#include <cstdint>
#include <optional>
#include <vector>

#include "sacd_core/base/geometry.hpp"
#include "sacd_core/image/read.hpp"

namespace sacd_core::layout::regions {

// The kind of an untyped region, opaque or held in memory.
inline std::optional<read::OpaqueKind> untyped_kind(const read::Region& r) {
  if (const auto* o = r.get_if<read::OpaqueRegion>()) return o->kind;
  if (const auto* b = r.get_if<read::BytesRegion>()) return b->kind;
  return std::nullopt;
}

// The first region of the block holding a T.
template <class T>
T* first_of(std::vector<read::Region>& block) {
  for (auto& r : block) {
    if (auto* t = std::get_if<T>(&r.value)) return t;
  }
  return nullptr;
}
template <class T>
const T* first_of(const std::vector<read::Region>& block) {
  for (const auto& r : block) {
    if (const auto* t = r.get_if<T>()) return t;
  }
  return nullptr;
}

// The typed primary Master TOC: the head region starting at sector 510.
inline master_toc::MasterToc* primary_master_toc(std::vector<read::Region>& head) {
  constexpr std::uint64_t at_byte = geometry::MASTER_TOC_LSN * geometry::SECTOR_SIZE;
  std::uint64_t at = 0;
  for (auto& r : head) {
    if (at == at_byte) return std::get_if<master_toc::MasterToc>(&r.value);
    if (at > at_byte) return nullptr;
    at += r.byte_len();
  }
  return nullptr;
}

// The typed Master TOC that starts at sector 510 of a head region list.
inline const master_toc::MasterToc* found_master_toc(const std::vector<read::Region>& head) {
  const read::Region* r = read::head_region_at(head, geometry::MASTER_TOC_LSN * geometry::SECTOR_SIZE);
  return r ? r->get_if<master_toc::MasterToc>() : nullptr;
}

// The Master TOC records an Area TOC-B (TOC-3 or TOC-4) for some area.
inline bool toc_b_present(const std::vector<read::Region>& head) {
  const auto* m = found_master_toc(head);
  if (!m) return false;
  const auto& b = m->disc_info_2;
  return b.area_1_toc_3_start != 0 || b.area_1_toc_4_start != 0 || b.area_2_toc_3_start != 0 ||
         b.area_2_toc_4_start != 0;
}

}  // namespace sacd_core::layout::regions
