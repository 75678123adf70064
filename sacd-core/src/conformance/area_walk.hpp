#pragma once
// The walk most area families share: areas in disc order, numbered from 1,
// each handed to the family's body with the scan, which the body marks tested
// or undecided itself (or leaves alone for an area it passes over).
#include <cstddef>
#include <optional>
#include <vector>

#include "sacd_core/conformance/registry.hpp"
#include "sacd_core/conformance/scan.hpp"
#include "sacd_core/image/read.hpp"

namespace sacd_core::conformance::checks {

// Not applicable without areas; otherwise `body(n, area, scan)` for each area
// in order, an outcome it returns ending the check.
template <class Body>
registry::CheckOutcome each_area(const registry::ConformanceCtx& ctx, PassNeeds needs, Body&& body) {
  if (ctx.disc.areas.empty()) return registry::CheckOutcome::not_applicable();
  return run_scan(needs, [&](Scan& scan) -> Stop {
    for (std::size_t a = 0; a < ctx.disc.areas.size(); ++a)
      if (Stop stop = body(a + 1, ctx.disc.areas[a], scan)) return stop;
    return std::nullopt;
  });
}

// The first parsed record of type T in a TOC block, or nothing.
template <class T>
const T* first_record(const std::vector<read::Region>& block) {
  for (const auto& r : block)
    if (const T* t = r.get_if<T>()) return t;
  return nullptr;
}

}  // namespace sacd_core::conformance::checks
