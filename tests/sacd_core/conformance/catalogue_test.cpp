// The registry against the full catalogue, and the runner.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "fixture.hpp"
#include "golden_catalogue.hpp"
#include "sacd_core/conformance/conformance.hpp"

using sacd_core::conformance::registry::REGISTRY;
using sacd_core::conformance::registry::validate_targets;

namespace {

// The set drops duplicates, while the family map counts each entry, repeats included. The expected
// family counts add up to 318, so with a repeated id the set falls to 317 or fewer even if the
// totals still fit.
TEST(Catalogue, GoldenListHas318UniqueIdsIn45Families) {
  const std::set<std::string_view> unique(golden::CATALOGUE.begin(), golden::CATALOGUE.end());
  EXPECT_EQ(unique.size(), 318U);
  std::map<std::string_view, int> per_family;
  // The family is the text before the first dot, so album_info.genre_max_4 counts under
  // album_info. An id with no dot would count whole, as find gives npos, and would appear as a
  // family the expected map does not have.
  for (auto id : golden::CATALOGUE) per_family[id.substr(0, id.find('.'))]++;
  const std::map<std::string_view, int> expected{
      {"dff", 37}, {"bridge", 33}, {"id3", 19}, {"em", 18}, {"dsf", 18}, {"area_data", 15},
      {"text_channels", 12}, {"track_text", 10}, {"index_list", 10}, {"access_list", 10},
      {"volume_space", 9}, {"trl2", 9}, {"master_text", 9}, {"trl1", 7}, {"igl", 7},
      {"weblink", 6}, {"master_toc", 6}, {"list_pointers", 6}, {"disc_info", 6}, {"toc_text", 5},
      {"area_toc", 5}, {"area_text", 5}, {"album_info", 5}, {"toc_mirror", 4}, {"max_byte_rate", 4},
      {"mark", 4}, {"genre_code", 4}, {"frame_info", 4}, {"disc_weblink", 3}, {"disc_info_2", 3},
      {"audio", 3}, {"area_mute", 3}, {"track_mode", 2}, {"manuf_info", 2},
      {"loudspeaker_config", 2}, {"area_flags", 2}, {"area_copy_management", 2}, {"area_config", 2},
      {"track_flags", 1}, {"spec_version", 1}, {"master_text_channels", 1}, {"genre4", 1}, {"dst", 1},
      {"date", 1}, {"a_toc_header", 1}};
  EXPECT_EQ(per_family, expected);
}

// Gaps are accepted here: an entry is held against the golden id at its own stored position, not
// at its index in the registry. The next test demands completeness.
TEST(Catalogue, RegisteredIdsSitAtTheirGoldenPositionsInRisingOrder) {
  ASSERT_FALSE(REGISTRY.empty());
  std::size_t previous = 0;
  for (std::size_t i = 0; i < REGISTRY.size(); ++i) {
    const auto& e = REGISTRY[i];
    // This has to stop the test, because the next line indexes the golden list with the same
    // position.
    ASSERT_LT(e.position, golden::CATALOGUE.size()) << e.id.text();
    EXPECT_EQ(e.id.text(), golden::CATALOGUE[e.position]) << "position " << e.position;
    // The first entry has nothing before it, and position 0 would not be greater than the initial
    // 0.
    if (i > 0) {
      EXPECT_GT(e.position, previous) << e.id.text();
    }
    EXPECT_NE(e.check, nullptr) << e.id.text();
    previous = e.position;
  }
}

TEST(Catalogue, IsCompleteInGoldenOrderWithOneSharedFunction) {
  ASSERT_EQ(REGISTRY.size(), golden::CATALOGUE.size());
  // 318 ids with one shared pair leave 317 distinct functions. One more id wired to another id's
  // check would bring the set down to 316.
  std::set<sacd_core::conformance::registry::CheckFn> functions;
  for (std::size_t i = 0; i < REGISTRY.size(); ++i) {
    EXPECT_EQ(REGISTRY[i].position, i);
    EXPECT_EQ(REGISTRY[i].id.text(), golden::CATALOGUE[i]) << "position " << i;
    functions.insert(REGISTRY[i].check);
  }
  // The two genre_max_4 ids run one function; every other id has its own.
  EXPECT_EQ(functions.size(), 317U);
  // CheckFn{} rather than nullptr keeps both returns of one type, which the deduced return type
  // needs.
  const auto at = [](std::string_view id) {
    for (const auto& e : REGISTRY)
      if (e.id.text() == id) return e.check;
    return sacd_core::conformance::registry::CheckFn{};
  };
  EXPECT_EQ(at("album_info.genre_max_4"), at("disc_info.genre_max_4"));
}

TEST(Catalogue, RunnerGivesOnePairPerEntryAndTwoRunsAgree) {
  auto m = fixture::imaged(kit::sample_disc());
  const auto first = validate_targets(m.disc, m.path, {});
  ASSERT_EQ(first.size(), REGISTRY.size());
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].first, REGISTRY[i].id);
  EXPECT_EQ(validate_targets(m.disc, m.path, {}), first);
  // Without an image path the list keeps its length.
  EXPECT_EQ(validate_targets(m.disc, std::nullopt, {}).size(), REGISTRY.size());
}

// The kit's conformant disc is the fixture of every "clean disc" row: each
// check either passes on it or does not apply.
TEST(Catalogue, TheKitsConformantDiscPassesEveryCheckThatApplies) {
  auto m = fixture::imaged(kit::conformant_disc());
  std::size_t passed = 0;
  for (const auto& [id, outcome] : validate_targets(m.disc, m.path, {})) {
    EXPECT_TRUE(outcome.name() == "pass" || outcome.name() == "not_applicable") << id.text() << ": " << outcome.debug();
    // The comparison adds 1 or 0, and the count keeps a run in which no check applied from going
    // through.
    passed += outcome.name() == "pass";
  }
  EXPECT_GT(passed, 0U);
}

TEST(Catalogue, OutcomesCarryTheirStoredNames) {
  using fixture::fail;
  const std::pair<sacd_core::conformance::registry::CheckOutcome, std::string_view> rows[] = {
      {fixture::pass(), "pass"},          {fail("x"), "fail"},
      {fixture::na(), "not_applicable"}, {fixture::undecided("x"), "undecidable"},
      {fixture::io("x"), "io_unavailable"}};
  for (const auto& [o, name] : rows) EXPECT_EQ(o.name(), name);
  // The number is pinned as well as the name, so moving io_unavailable within the tags shows here.
  EXPECT_EQ(static_cast<int>(fixture::io("x").tag), 4);
}

TEST(Catalogue, CatalogIdNamesItsFamily) {
  using sacd_core::conformance::registry::CatalogId;
  EXPECT_EQ(CatalogId("disc_info.2ch_toc1_addr").family(), "disc_info");
  EXPECT_EQ(CatalogId("toc_mirror.area_toc_1_eq_2").family(), "toc_mirror");
}

}  // namespace

namespace {

TEST(Catalogue, ARunOnASparseMultiGigabyteImageReadsOnlyTheNamedSectors) {
  // A tail and three gigabytes of zeros after the last TOC-2 block: no entry
  // names a sector there, so none is read.
  kit::DiscSpec spec = kit::sample_disc();
  // The ULL factor keeps the product, 3221225472, clear of 32-bit overflow; with 2048-byte sectors
  // it comes to 1572864 sectors.
  spec.zero_tail_sectors = 3ULL * 1024 * 1024 * 1024 / kit::kSector;
  kit::TempDir dir("orvisk-conf-sparse");
  const auto path = dir / "sparse.iso";
  const kit::Layout layout = kit::write(spec, path);
  auto disc = sacd_core::read::import_iso(path);
  ASSERT_TRUE(disc.has_value());
  std::uint64_t furthest = 0, bytes = 0;
  const auto result = validate_targets(*disc, path, {}, [&](std::uint64_t offset, std::size_t len) {
    // offset + len is the first byte after the read, so reading sector tail_lsn - 1 ends exactly
    // on the limit tested below and is still accepted.
    furthest = std::max<std::uint64_t>(furthest, offset + len);
    bytes += len;
  });
  ASSERT_EQ(result.size(), REGISTRY.size());
  // If the observer were not called, furthest would stay 0 and the limit below would hold without
  // showing anything.
  EXPECT_GT(bytes, 0U);
  EXPECT_LE(furthest, layout.tail_lsn * kit::kSector);
}

}  // namespace
