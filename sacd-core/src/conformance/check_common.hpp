#pragma once
// Small pieces the check families share: a formatted failure, a signature
// test, where a sector first holds a non-zero byte, and the Master TOC's
// TOC-1 address of an area's kind.
#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "sacd_core/conformance/lookups.hpp"
#include "sacd_core/conformance/registry.hpp"

namespace sacd_core::conformance::checks {

template <class... Args>
registry::CheckOutcome fail_with(fmt::format_string<Args...> f, Args&&... args) {
  return registry::CheckOutcome::fail(fmt::format(f, std::forward<Args>(args)...));
}

inline bool opens_with(std::span<const std::uint8_t> bytes, std::string_view sig) {
  return bytes.size() >= sig.size() && std::memcmp(bytes.data(), sig.data(), sig.size()) == 0;
}

// The offset of the first non-zero byte of `bytes` from `from` on, or nothing.
inline std::optional<std::size_t> first_non_zero(std::span<const std::uint8_t> bytes, std::size_t from = 0) {
  for (std::size_t i = from; i < bytes.size(); ++i)
    if (bytes[i] != 0) return i;
  return std::nullopt;
}

inline bool all_zero(std::span<const std::uint8_t> bytes) { return !first_non_zero(bytes); }

// The Master TOC's TOC-1 address for the area's kind (2CH or MC).
inline std::uint32_t toc1_address_of(const master_toc::MasterToc& mt, const AreaTocRecord& toc) {
  return toc.kind == sacd_core::area_toc::AreaKind::Stereo ? mt.area_1_toc_1_start : mt.area_2_toc_1_start;
}

// Spec_Version 1.30 or later.
inline bool version_at_least_1_30(const std::array<std::uint8_t, 2>& v) { return v[0] > 1 || (v[0] == 1 && v[1] >= 30); }

// The copy comparison of the Master TOC area on the context's image: the
// drifting groups and whether any of the 30 sectors could not be read; or the
// outcome to return (NotApplicable without an image path, IoUnavailable
// "open failed: {kind}").
struct CopyGroups {
  bool master_toc_or_text_differ = false;
  bool manuf_info_differs = false;
  bool unreadable = false;
};
std::expected<CopyGroups, registry::CheckOutcome> compare_copy_groups(const registry::ConformanceCtx& ctx);

}  // namespace sacd_core::conformance::checks
