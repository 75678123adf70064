#pragma once
// A kit image saved to a temporary file and imported, with the helpers the
// conformance tests share: contexts over it, read logs and hand edits of the
// imported disc.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <memory>
#include <optional>
#include <vector>

#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "sacd_core/conformance/registry.hpp"
#include "sacd_core/image/read.hpp"

namespace fixture {

using sacd_core::conformance::registry::CheckOutcome;
using sacd_core::conformance::registry::ConformanceCtx;
using sacd_core::read::Disc;

struct Imaged {
  std::unique_ptr<kit::TempDir> dir = std::make_unique<kit::TempDir>("orvisk-conf");
  std::filesystem::path path;
  Disc disc;
  kit::Layout layout;
};

// Saves `image` and imports it.
inline Imaged imaged(const kit::Bytes& image, const kit::Layout& layout = {}) {
  Imaged m;
  m.path = *m.dir / "disc.iso";
  kit::save(image, m.path);
  auto d = sacd_core::read::import_iso(m.path);
  EXPECT_TRUE(d.has_value());
  if (d) m.disc = std::move(*d);
  m.layout = layout;
  return m;
}

inline Imaged imaged(const kit::DiscSpec& spec) {
  const kit::Image img = kit::build(spec);
  return imaged(img.bytes, img.layout);
}

// Every read a context made: (offset, length).
struct ReadLog {
  std::vector<std::pair<std::uint64_t, std::size_t>> reads;
  sacd_core::file::ReadObserver observer() {
    return [this](std::uint64_t offset, std::size_t len) { reads.emplace_back(offset, len); };
  }
};

inline CheckOutcome pass() { return CheckOutcome::pass(); }
inline CheckOutcome na() { return CheckOutcome::not_applicable(); }
inline CheckOutcome fail(std::string t) { return CheckOutcome::fail(std::move(t)); }
inline CheckOutcome undecided(std::string t) { return CheckOutcome::undecidable(std::move(t)); }
inline CheckOutcome io(std::string t) { return CheckOutcome::io_unavailable(std::move(t)); }

// Outcomes by id, for a stretch of the catalogue.
using Outcomes = std::map<std::string, CheckOutcome>;

// Runs the registered entries at positions first..last against `ctx`.
inline Outcomes run_positions(const ConformanceCtx& ctx, std::size_t first, std::size_t last) {
  Outcomes out;
  for (const auto& e : sacd_core::conformance::registry::REGISTRY)
    if (e.position >= first && e.position <= last) out.emplace(std::string(e.id.text()), e.check(ctx));
  return out;
}

// `base` with `changes` laid over it.
inline Outcomes with(Outcomes base, const Outcomes& changes) {
  for (const auto& [id, o] : changes) base[id] = o;
  return base;
}

// The same outcome for every registered id at positions first..last.
inline Outcomes all_of(std::size_t first, std::size_t last, const CheckOutcome& o) {
  Outcomes out;
  for (const auto& e : sacd_core::conformance::registry::REGISTRY)
    if (e.position >= first && e.position <= last) out.emplace(std::string(e.id.text()), o);
  return out;
}

// Writes `value` at `offset` of all three Master TOC copies (LSN 510, 520, 530).
inline void patch_master_copies(kit::Bytes& image, std::uint64_t offset, std::span<const std::uint8_t> value) {
  for (std::uint64_t copy = 0; copy < 3; ++copy) kit::patch(image, (510 + 10 * copy) * kit::kSector + offset, value);
}

// The parsed primary Master TOC of a disc, for hand edits.
inline sacd_core::master_toc::MasterToc& master_of(Disc& disc) {
  std::uint64_t at = 0;
  for (auto& r : disc.master) {
    if (at == 510 * kit::kSector) return std::get<sacd_core::master_toc::MasterToc>(r.value);
    at += r.byte_len();
  }
  throw std::logic_error("no Master TOC at LSN 510");
}

// The first region of type T in a block, for hand edits.
template <class T>
T& first(std::vector<sacd_core::read::Region>& block) {
  for (auto& r : block)
    if (auto* t = std::get_if<T>(&r.value)) return *t;
  throw std::logic_error("no such region");
}

}  // namespace fixture

// Outcomes print as "fail: <text>" in test failures.
namespace sacd_core::conformance::registry {
inline void PrintTo(const CheckOutcome& o, std::ostream* os) { *os << o.debug(); }
}  // namespace sacd_core::conformance::registry
