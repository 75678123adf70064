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
#include <vector>

#include "sacd_core/conformance/lookups.hpp"
#include "conformance/read_text.hpp"
#include "sacd_core/conformance/registry.hpp"
#include "sacd_core/conformance/scan.hpp"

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

// What a raw scan over a stretch of sectors met: no image path, an outcome
// that ends the check (the judge's, or IoUnavailable at the first failing
// read), or the number of sectors read and judged.
struct StretchScan {
  bool no_path = false;
  Stop stop;
  std::size_t read = 0;
};

// Reads the sectors `lsns` in order through one open of the image and hands
// each to `judge(lsn, sector)`, which returns a Stop to end the scan. A
// sector is judged as soon as it is read, so a breach met before an
// unreadable sector wins.
template <class Judge>
StretchScan scan_sectors(const registry::ConformanceCtx& ctx, std::span<const std::uint64_t> lsns, Judge&& judge) {
  auto opened = ctx.open_image();
  if (!opened) return {true, std::nullopt, 0};
  if (!*opened) return {false, registry::CheckOutcome::io_unavailable(opened->error()), 0};
  StretchScan out;
  for (std::uint64_t lsn : lsns) {
    auto sector = read_one(**opened, lsn);
    if (!sector) {
      out.stop = registry::CheckOutcome::io_unavailable(std::move(sector.error()));
      return out;
    }
    ++out.read;
    if (Stop stop = judge(lsn, std::span<const std::uint8_t>(*sector))) {
      out.stop = std::move(stop);
      return out;
    }
  }
  return out;
}

// The LSNs first .. first + count - 1.
inline std::vector<std::uint64_t> lsn_run(std::uint64_t first, std::uint64_t count) {
  std::vector<std::uint64_t> out(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = first + i;
  return out;
}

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
