// The save road's commands on kit images, through the bridge as the page
// calls them: a save in place and a rebuild with their replies and events, a
// write that cannot be read back (through the save's catalogue seam) with its
// re-check and roll-back, and a fault inside the save after the marker.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <nlohmann/json.hpp>

#include "../app/lang_guard.hpp"
#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/writeback.hpp"
#include "orvisk_bridge/bridge.hpp"
#include "support.hpp"
#include "sacd_core/conformance/registry.hpp"
#include "sacd_core/safety/marker.hpp"

namespace {

using nlohmann::json;
using orvisk::bridge::Bridge;
using orvisk::bridge::Reply;
namespace fs = std::filesystem;
namespace writeback = orvisk::sacd::trevane::writeback;
using namespace std::chrono_literals;

// Replaces the save's catalogue run for the life of the object.
struct CatalogueSeam {
  // The hook is set through a free function, not kept in this object, so it reaches saves that run
  // on the bridge's own threads as well as code on the test's thread.
  explicit CatalogueSeam(writeback::testing::Catalogue fn) { writeback::testing::set_catalogue(std::move(fn)); }
  // Hands back an empty function, not the one that was set before, so seams must not be nested:
  // the inner one would end the outer one too. It also runs when an ASSERT leaves the test early,
  // which keeps the hook out of the next test.
  ~CatalogueSeam() { writeback::testing::set_catalogue({}); }
};

// The genuine run in the shape of the hook, so that a test's hook can call it first and then spoil
// one outcome, or let the first run through and throw on a later one.
sacd_core::writegate::Outcomes real_catalogue(const sacd_core::read::Disc& disc, const fs::path& image) {
  return sacd_core::conformance::registry::validate_targets(disc, image, {});
}

// An edit that fits where the old title stood: the save patches sectors and the image keeps its
// length. The size checks against `original.size()` below depend on that.
const std::string ALBUM_TITLE =
    R"({"edits":[{"op":"SetMasterTextField","locale":0,"field":"AlbumTitle","value":"A New Album Title"}]})";

// GoogleTest builds a new fixture for each test, so each has its own image, backups and recorded
// events. Member order matters: the bridge takes a reference to the shell, and both paths are made
// from `dir`, so `shell` and `dir` must stay above what uses them.
class SaveCommands : public testing::Test {
 protected:
  bridge_test::RecordingShell shell;
  Bridge bridge{shell};
  kit::TempDir dir{"bridge-save"};
  app_test::Lang lang{"en"};
  fs::path image = dir / "disc.iso";
  fs::path backups = dir / "backups";
  // The image's bytes before any command ran, used to prove that a roll-back is exact and that a
  // failed save left the file alone.
  std::string original;

  void SetUp() override {
    kit::write(kit::sample_disc(), image);
    fs::create_directories(backups);
    // Read back from the disk after the write, so later comparisons are file against file.
    original = kit::read_file(image);
  }

  Reply run(std::string_view name, const json& args) { return bridge_test::run(bridge, name, args, 300s); }
  Reply save(const std::string& plan) {
    // The plan is parsed first so that it travels as a JSON object inside the arguments; passed as
    // it stands it would become a quoted string.
    return run("save_iso", {{"isoPath", image.string()}, {"plan", json::parse(plan)}, {"backupDir", backups.string()}});
  }
};

// The preview and the save get the same plan, so the preview's `willGrow` of false can be held
// against the `sectorPatch` the save then reports.
TEST_F(SaveCommands, InPlaceSaveAnswersItsReportAndSendsNoProgress) {
  const Reply preview = run("preview_changes", {{"isoPath", image.string()}, {"plan", json::parse(ALBUM_TITLE)}});
  ASSERT_TRUE(preview.ok) << preview.json;
  const json p = json::parse(preview.json);
  EXPECT_TRUE(p["ok"]);
  EXPECT_FALSE(p["willGrow"]);

  const Reply reply = save(ALBUM_TITLE);
  ASSERT_TRUE(reply.ok) << reply.json;
  // The ordered type keeps the keys as they were sent. Plain `json` sorts them by name, so
  // `backupPath` would come before `ok` and the order could not be checked.
  const auto report = nlohmann::ordered_json::parse(reply.json);
  std::vector<std::string> keys;
  for (const auto& [k, v] : report.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "backupPath", "writeMethod", "isoSizeAfter", "warnings",
                                            "preExistingWarningCount", "collateral"}));
  EXPECT_EQ(report["writeMethod"]["kind"], "sectorPatch");
  EXPECT_GT(report["writeMethod"]["sectors"].get<std::uint64_t>(), 0u);
  EXPECT_TRUE(fs::is_directory(report["backupPath"].get<std::string>()));
  // A finished save leaves no marker; one left behind would make the next save refuse, as the test
  // of the unreadable write shows.
  EXPECT_FALSE(fs::exists(sacd_core::marker::marker_path(image)));
  EXPECT_TRUE(shell.events.empty());
}

TEST_F(SaveCommands, RebuildSendsEachPhaseInOrderWithDoneWithinTotal) {
  // 6000 one-byte letters are more than two sectors of 2048 bytes hold, and with this title the
  // save rewrites the whole image instead of patching it.
  const std::string long_title = R"({"edits":[{"op":"SetTrackField","area":0,"track":1,"locale":0,"field":"Title","value":")" +
                                 std::string(6000, 'x') + R"("}]})";
  const Reply reply = save(long_title);
  ASSERT_TRUE(reply.ok) << reply.json;
  // The whole object is compared, so a rewrite must not carry the `sectors` count that a patch
  // has.
  EXPECT_EQ(json::parse(reply.json)["writeMethod"], json({{"kind", "fullRewrite"}}));
  std::vector<std::string> phases;
  for (const auto& [event, payload] : shell.events) {
    EXPECT_EQ(event, "save-progress");
    const auto done = payload["done"].get<std::uint64_t>();
    const auto total = payload["total"].get<std::uint64_t>();
    // A total of 0 means the phase has no count to show, and then `done` has to be 0 as well.
    if (total > 0) {
      EXPECT_LE(done, total);
    } else {
      EXPECT_EQ(done, 0u);
    }
    // Folds a run of equal phases into one entry: assembling, assembling, verifying becomes two. A
    // phase that came back later would be added again, so the comparison below also catches a
    // wrong order.
    if (phases.empty() || phases.back() != payload["phase"]) phases.push_back(payload["phase"]);
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"assembling", "verifying", "backingUp", "finalizing"}));
}

TEST_F(SaveCommands, UnreadableWriteIsAQuestionThenRecheckAndRollBack) {
  // Counts the catalogue runs across the saves in this test; the hook changes it by reference, so
  // it must outlive the seam.
  int runs = 0;
  CatalogueSeam seam([&](const auto& disc, const auto& path) {
    // The real run comes first, so just one outcome is replaced and the others stay true to the
    // image.
    auto o = real_catalogue(disc, path);
    // The baseline reads; every run after the write cannot.
    if (++runs >= 2) o[3].second = sacd_core::conformance::registry::CheckOutcome::io_unavailable("read failed: Other");
    return o;
  });
  const Reply reply = save(ALBUM_TITLE);
  ASSERT_FALSE(reply.ok);
  // A failed save answers with an object, not a bare sentence; `unverified` is there when the
  // image may have been written but could not be checked.
  const auto failure = nlohmann::ordered_json::parse(reply.json);
  const auto& u = failure["unverified"];
  std::vector<std::string> keys;
  for (const auto& [k, v] : u.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"editLine", "backupLine", "rollbackLine", "isoPath", "backupPath",
                                            "markerPath", "isoSizeExpected"}));
  // The message is the headline and the same three lines the object carries one by one, joined by
  // line breaks, so the text and the separate fields cannot drift apart.
  EXPECT_EQ(failure["message"], orvisk::i18n::t("writeback.unverified_head") + "\n" + u["editLine"].get<std::string>() +
                                    "\n" + u["backupLine"].get<std::string>() + "\n" + u["rollbackLine"].get<std::string>());
  EXPECT_EQ(u["rollbackLine"], orvisk::i18n::t("writeback.unverified_rollback_possible"));
  EXPECT_EQ(u["markerPath"], sacd_core::marker::marker_path(image).string());
  EXPECT_EQ(u["isoSizeExpected"], original.size());
  EXPECT_TRUE(fs::exists(sacd_core::marker::marker_path(image)));

  // The marker stops the next save until the person deals with it.
  const Reply again = save(ALBUM_TITLE);
  // Here the save stops at the marker, so the refusal must name the first save's backup and
  // marker, taken from its reply.
  ASSERT_FALSE(again.ok);
  EXPECT_EQ(json::parse(again.json)["message"],
            orvisk::i18n::t_args("writeback.marker_present",
                                 {{"backup", u["backupPath"].get<std::string>()}, {"marker", u["markerPath"].get<std::string>()}}));

  // The expected size is handed over exactly as the failure gave it, the way a caller would pass
  // it on.
  const Reply recheck = run("recheck_saved_iso", {{"isoPath", image.string()}, {"expectedSize", u["isoSizeExpected"]}});
  ASSERT_TRUE(recheck.ok) << recheck.json;
  // Compared as text, so the order of the keys counts too. The write itself had landed; the hook
  // spoiled only the check, and so the plan matches.
  EXPECT_EQ(recheck.json, nlohmann::ordered_json({{"readable", true},
                                {"sizeOnDisk", original.size()},
                                {"sizeMatches", true},
                                {"parsesAsSacd", true},
                                {"matchesPlan", true},
                                {"summary", orvisk::i18n::t("writeback.recheck_ok_planned")}})
                              .dump());
  // One byte more than the file has is enough to change the verdict, and the summary must give
  // both sizes.
  const Reply short_of = run("recheck_saved_iso", {{"isoPath", image.string()}, {"expectedSize", original.size() + 1}});
  EXPECT_EQ(json::parse(short_of.json)["summary"],
            orvisk::i18n::t_args("writeback.recheck_size_changed", {{"actual", std::to_string(original.size())},
                                                                    {"expected", std::to_string(original.size() + 1)}}));

  const Reply kind = run("backup_kind", {{"backupFolder", u["backupPath"]}});
  EXPECT_EQ(kind.json, R"("sectors")");
  // No image path is passed: the backup folder alone has to lead the roll-back to the right file.
  const Reply restored = run("restore_backup", {{"backupFolder", u["backupPath"]}});
  ASSERT_TRUE(restored.ok) << restored.json;
  EXPECT_EQ(kit::read_file(image), original);
  EXPECT_FALSE(fs::exists(sacd_core::marker::marker_path(image)));
}

// A fault that escapes the save after it armed the marker is told as an
// unchecked write naming the marker and the backup, not as a plain failure.
TEST_F(SaveCommands, FaultAfterTheMarkerIsAnUncheckedWrite) {
  int runs = 0;
  CatalogueSeam seam([&](const auto& disc, const auto& path) {
    // Run 1 is the baseline before anything is written; run 2 comes after the write, when the
    // marker already stands.
    if (++runs >= 2) throw std::runtime_error("checker crashed");
    return real_catalogue(disc, path);
  });
  const Reply reply = save(ALBUM_TITLE);
  ASSERT_FALSE(reply.ok);
  const json failure = json::parse(reply.json);
  // Must be fatal: `failure` is const, and reading a missing key from a const object with `[]` is
  // undefined.
  ASSERT_TRUE(failure.contains("unverified")) << reply.json;
  const auto marker = sacd_core::marker::read_marker(sacd_core::marker::marker_path(image));
  ASSERT_TRUE(marker.has_value());
  EXPECT_EQ(failure["unverified"]["markerPath"], sacd_core::marker::marker_path(image).string());
  // The reply is held against the marker on the disk, so the page is pointed at the same backup a
  // later start would find there.
  EXPECT_EQ(failure["unverified"]["backupPath"], marker->backup_folder);
  EXPECT_EQ(failure["unverified"]["editLine"],
            orvisk::i18n::t_args("writeback.unverified_fault_edit", {{"why", "checker crashed"}}));
  EXPECT_EQ(failure["unverified"]["isoSizeExpected"], original.size());
}

// Before the marker a fault is an ordinary failure: nothing was written.
TEST_F(SaveCommands, FaultBeforeAnyWriteIsAPlainFailure) {
  // The return type is spelled out because a body that only throws would be taken as returning
  // void, which does not fit the hook.
  CatalogueSeam seam([](const auto&, const auto&) -> sacd_core::writegate::Outcomes {
    throw std::runtime_error("checker crashed");
  });
  const Reply reply = save(ALBUM_TITLE);
  ASSERT_FALSE(reply.ok);
  const json failure = json::parse(reply.json);
  EXPECT_FALSE(failure.contains("unverified"));
  EXPECT_EQ(failure["message"],
            orvisk::i18n::t_args("gui.command_failed", {{"name", "save_iso"}, {"why", "checker crashed"}}));
  EXPECT_EQ(kit::read_file(image), original);
}

// A file that is not there is an answer, not a refusal: the reply is ok, every flag is false, the
// size is 0 and the summary carries the reason.
TEST_F(SaveCommands, RecheckOfAMissingFileSaysWhy) {
  const Reply r = run("recheck_saved_iso", {{"isoPath", (dir / "gone.iso").string()}, {"expectedSize", 10}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.json, nlohmann::ordered_json({{"readable", false},
                          {"sizeOnDisk", 0},
                          {"sizeMatches", false},
                          {"parsesAsSacd", false},
                          {"matchesPlan", false},
                          {"summary", orvisk::i18n::t_args("writeback.recheck_unreadable", {{"why", "NotFound"}})}})
                        .dump());
}

}  // namespace
