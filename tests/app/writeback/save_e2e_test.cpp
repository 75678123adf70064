// Saving edits into kit images end to end: which bytes change, the backup
// that puts them back, and the report.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <sstream>

#include "kit/oracle.hpp"
#include "orvisk/i18n.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/safety/marker.hpp"
#include "sacd_core/safety/restore.hpp"
#include "writeback_support.hpp"

namespace {

using namespace wb_test;
namespace marker = sacd_core::marker;
namespace backup = sacd_core::backup;

TEST(SaveEndToEnd, AlbumTitleEditWritesOnlyItsSectorsAndTheBackupPutsThemBack) {
  for (const bool two : {false, true}) {
    SCOPED_TRACE(two ? "two areas" : "one area");
    Fixture f(two);
    auto r = writeback::save_edits_typed(f.image, album_title("A New Album Title"), f.backups);
    ASSERT_TRUE(r) << refusal(r);
    const auto* patch = std::get_if<orvisk::model::SectorPatch>(&r->write_method);
    ASSERT_NE(patch, nullptr);
    EXPECT_GT(patch->sectors, 0u);
    EXPECT_EQ(r->iso_size_after, f.original.size());
    EXPECT_FALSE(fs::exists(marker::marker_path(f.image)));

    auto m = backup::parse_manifest(fs::path(r->backup_path) / "manifest.json");
    ASSERT_TRUE(m) << m.error().debug();
    std::set<std::uint64_t> backed_up;
    for (const auto& range : m->ranges)
      for (std::uint32_t k = 0; k < range.count; ++k) backed_up.insert(range.start_lsn + k);
    EXPECT_EQ(backed_up.size(), patch->sectors);
    EXPECT_TRUE(m->baseline.has_value());

    // cmp -l lists every differing byte: each lies in a written sector, none
    // in an area's audio.
    const fs::path old_copy = f.dir / "old.bin";
    kit::write_file(old_copy, f.original);
    const auto cmp = kit::run_command("cmp -l " + kit::shell_quote(old_copy.string()) + " " +
                                      kit::shell_quote(f.image.string()));
    std::istringstream lines(cmp.output);
    std::uint64_t offset = 0;
    std::string a, b;
    std::size_t differing = 0;
    std::set<std::uint64_t> touched;
    while (lines >> offset >> a >> b) {
      ++differing;
      const std::uint64_t lsn = (offset - 1) / 2048;
      touched.insert(lsn);
      EXPECT_TRUE(backed_up.contains(lsn)) << "byte " << offset << " outside the written sectors";
      for (const auto& area : f.layout.areas)
        EXPECT_FALSE(lsn >= area.audio_start && lsn < area.audio_start + area.audio_sectors) << "audio byte " << offset;
    }
    EXPECT_GT(differing, 0u);
    EXPECT_EQ(touched, backed_up);

    auto restored = backup::restore_inner(r->backup_path, std::nullopt, false);
    ASSERT_TRUE(restored) << restored.error().debug();
    EXPECT_TRUE(kit::read_file(f.image) == f.original);
  }
}

TEST(SaveEndToEnd, AnAlreadyEqualPlanStillRunsTheWholePath) {
  Fixture f;
  bool marker_seen_during_gate = false;
  int runs = 0;
  Catalogue seam([&](const auto& disc, const auto& image) {
    if (++runs > 1) marker_seen_during_gate = fs::exists(marker::marker_path(f.image));
    return real_catalogue(disc, image);
  });
  auto r = writeback::save_edits_typed(f.image, album_title("Orvisk Sampler"), f.backups);
  ASSERT_TRUE(r) << refusal(r);
  EXPECT_EQ(std::get<orvisk::model::SectorPatch>(r->write_method).sectors, 0u);
  auto m = backup::parse_manifest(fs::path(r->backup_path) / "manifest.json");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->ranges.empty());
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(marker_seen_during_gate);
  EXPECT_FALSE(fs::exists(marker::marker_path(f.image)));
  EXPECT_TRUE(kit::read_file(f.image) == f.original);
}

TEST(SaveEndToEnd, EachChangedSectorIsItsOwnRangeAndSideEffectsAreReported) {
  Fixture f;
  // The album artist of channel 1 points at an empty string in all three
  // copies: saving drops it, and the report says so.
  for (const std::uint64_t lsn : {511, 521, 531}) scribble(f.image, lsn * 2048 + 18, std::string("\x07\xF8", 2));
  auto r = writeback::save_edits_typed(f.image, album_title("A New Album Title"), f.backups);
  ASSERT_TRUE(r) << refusal(r);
  EXPECT_EQ(r->collateral, (std::vector<std::string>{"Album artist (en): the empty field was removed."}));
  // The channel's three Master Text copies changed, with unchanged sectors
  // between them: three ranges of one sector.
  auto m = backup::parse_manifest(fs::path(r->backup_path) / "manifest.json");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->ranges, (std::vector<backup::SectorRange>{{511, 1}, {521, 1}, {531, 1}}));
}

TEST(SaveEndToEnd, ReportJsonKeepsTheFrontEndsNames) {
  orvisk::model::SaveReport report{true, "/b/backup_1", orvisk::model::SectorPatch{3}, 4096, {"w1", "w2"}, 1, {"c"}};
  const auto j = orvisk::model::to_json(report);
  EXPECT_EQ(j, nlohmann::ordered_json::parse(R"({"ok":true,"backupPath":"/b/backup_1",
      "writeMethod":{"kind":"sectorPatch","sectors":3},"isoSizeAfter":4096,"warnings":["w1","w2"],
      "preExistingWarningCount":1,"collateral":["c"]})"));
  report.write_method = orvisk::model::FullRewrite{};
  EXPECT_EQ(orvisk::model::to_json(report)["writeMethod"], nlohmann::ordered_json::parse(R"({"kind":"fullRewrite"})"));
}

}  // namespace
