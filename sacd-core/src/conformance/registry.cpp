// The registry gathers the families' tables in catalogue order.
#include <algorithm>
#include <array>

#include "sacd_core/conformance/area_texts.hpp"
#include "sacd_core/conformance/area_toc.hpp"
#include "sacd_core/conformance/access_list.hpp"
#include "sacd_core/conformance/audio_dst.hpp"
#include "sacd_core/conformance/bridge.hpp"
#include "sacd_core/conformance/channels.hpp"
#include "sacd_core/conformance/dff.hpp"
#include "sacd_core/conformance/dsf.hpp"
#include "sacd_core/conformance/edit_master.hpp"
#include "sacd_core/conformance/id3.hpp"
#include "sacd_core/conformance/lists.hpp"
#include "sacd_core/conformance/master.hpp"
#include "sacd_core/conformance/master_texts.hpp"
#include "sacd_core/conformance/registry.hpp"
#include "sacd_core/conformance/text_channels.hpp"
#include "sacd_core/conformance/track_lists.hpp"
#include "sacd_core/conformance/volume_space.hpp"

namespace sacd_core::conformance::registry {

namespace {

// Each table is copied behind the one before it, in argument order, at compile time. Tables of 3
// and 2 entries give an array of 5, the second copied from slot 3. The comma fold runs left to
// right, so `i` holds the number of entries already placed. At least one table is needed, since a
// `+` fold over an empty pack does not compile.
template <std::size_t... N>
constexpr auto gather(const std::array<RegistryEntry, N>&... tables) {
  std::array<RegistryEntry, (N + ...)> all{};
  std::size_t i = 0;
  ((std::ranges::copy(tables, all.begin() + static_cast<std::ptrdiff_t>(i)), i += N), ...);
  return all;
}

// The argument order decides the order of results, and the assertions below reject a family put in
// the wrong place.
constexpr auto kAll = gather(checks::text_channels::TABLE, checks::master::TABLE, checks::volume_space::TABLE,
                            checks::master_texts::TABLE, checks::area_toc::TABLE,
                            checks::area_text::TABLE, checks::toc_mirror::TABLE, checks::access_list::TABLE,
                            checks::lists::TABLE, checks::audio_dst::TABLE, checks::channels::TABLE,
                            checks::dsf::TABLE, checks::dff::TABLE, checks::edit_master::TABLE,
                            checks::id3::TABLE, checks::bridge::TABLE);

// Sorting with `less` still accepts equal neighbours, so adjacent_find is needed to rule out two
// checks at one position. Gaps are accepted.
static_assert(std::ranges::is_sorted(kAll, std::ranges::less{}, &RegistryEntry::position) &&
                  std::ranges::adjacent_find(kAll, {}, &RegistryEntry::position) == kAll.end(),
              "registered positions must rise");
// Positions count from 0, and rising order makes the last one the largest, so testing back()
// covers the rest.
static_assert(kAll.size() <= CATALOGUE_SIZE && (kAll.empty() || kAll.back().position < CATALOGUE_SIZE),
              "every registered check has a place in the full catalogue");

}  // namespace

const std::span<const RegistryEntry> REGISTRY{kAll};

Result validate_targets(const read::Disc& disc, const std::optional<std::filesystem::path>& iso_path,
                        const ExtractedInputs& extracted, file::ReadObserver observer,
                        std::shared_ptr<const file::SectorOverlay> overlay) {
  const ConformanceCtx ctx(disc, iso_path, extracted, std::move(observer), std::move(overlay));
  Result out;
  // Every entry yields one result, so the size is known beforehand; a failing check does not stop
  // those after it.
  out.reserve(REGISTRY.size());
  for (const auto& e : REGISTRY) out.emplace_back(e.id, e.check(ctx));
  return out;
}

}  // namespace sacd_core::conformance::registry
