#pragma once
// Small pieces the check families share: a formatted failure, a signature
// test, where a sector first holds a non-zero byte, an ID3v2 tag's declared
// size, and the Master TOC's TOC-1 address of an area's kind.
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
#include "sacd_core/io/source.hpp"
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

// The size an ID3v2 tag header declares for its frame area: four synchsafe
// bytes at 6..9; nothing when the header is shorter or a byte has its high
// bit set.
inline std::optional<std::uint64_t> id3_declared_size(std::span<const std::uint8_t> tag) {
  if (tag.size() < 10 || (tag[6] | tag[7] | tag[8] | tag[9]) >= 0x80) return std::nullopt;
  return (std::uint64_t{tag[6]} << 21) | (std::uint64_t{tag[7]} << 14) | (std::uint64_t{tag[8]} << 7) | tag[9];
}

// Whether a text that starts at `start` of `heap` ends with a terminator:
// stepping by the character width `w` from the start, some whole step that
// fits in the heap is all zero bytes.
inline bool terminated_in(std::span<const std::uint8_t> heap, std::size_t start, std::size_t w) {
  for (std::size_t at = start; at + w <= heap.size(); at += w)
    if (all_zero(heap.subspan(at, w))) return true;
  return false;
}

// The Master TOC's TOC-1 address for the area's kind (2CH or MC).
inline std::uint32_t toc1_address_of(const master_toc::MasterToc& mt, const AreaTocRecord& toc) {
  return toc.kind == sacd_core::area_toc::AreaKind::Stereo ? mt.area_1_toc_1_start : mt.area_2_toc_1_start;
}

// Runs `rule` on the parsed Master TOC; not applicable without one.
template <class Rule>
registry::CheckOutcome on_master(const registry::ConformanceCtx& ctx, Rule&& rule) {
  const master_toc::MasterToc* mt = master_toc_of(ctx.disc);
  if (!mt) return registry::CheckOutcome::not_applicable();
  return std::forward<Rule>(rule)(*mt);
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

inline constexpr std::string_view kAreaTocUndecided =
    "an audio area's TOC did not parse, so this rule could not be checked against it";

// The per-area scan: not applicable without areas; areas in disc order,
// numbered from 1; an area whose TOC-1 block holds no parsed Area TOC leaves
// `why` undecided; an area `judged` refuses is skipped untested; every other
// area is judged by `rule(n, area, toc)`, which returns an outcome that ends
// the check or nothing (tested). Pass needs a tested area.
template <class Rule, class Judged>
registry::CheckOutcome per_area(const registry::ConformanceCtx& ctx, std::string_view why, Rule&& rule, Judged&& judged) {
  if (ctx.disc.areas.empty()) return registry::CheckOutcome::not_applicable();
  return run_scan(PassNeeds::NeedsItem, [&](Scan& scan) -> Stop {
    for (std::size_t a = 0; a < ctx.disc.areas.size(); ++a) {
      const auto& area = ctx.disc.areas[a];
      const AreaTocRecord* toc = area_toc_1(area);
      if (!toc) {
        scan.undecided(why);
        continue;
      }
      if (!judged(*toc)) continue;
      if (Stop stop = rule(a + 1, area, *toc)) return stop;
      scan.tested();
    }
    return std::nullopt;
  });
}

template <class Rule>
registry::CheckOutcome per_area(const registry::ConformanceCtx& ctx, std::string_view why, Rule&& rule) {
  return per_area(ctx, why, std::forward<Rule>(rule), [](const AreaTocRecord&) { return true; });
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

// The platform's own words for a failed open, size query or read.
std::string platform_message(const error::SacdError& e);

// A byte source over an image the context opened, `length` bytes long, so
// that the file-system readers read through it and the context's observer
// sees every read.
fs::ByteSource image_source(file::ReadFile file, std::uint64_t length);

}  // namespace sacd_core::conformance::checks
