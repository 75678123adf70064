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

}  // namespace sacd_core::layout::regions
