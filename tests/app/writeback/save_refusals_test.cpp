// Every way a save refuses, with its exact sentence and what it leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "sacd_core/conformance/registry.hpp"
#include "sacd_core/edit/apply.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/safety/marker.hpp"
#include "writeback_support.hpp"

namespace {

using namespace wb_test;
namespace marker = sacd_core::marker;
namespace backup = sacd_core::backup;
namespace fault = sacd_core::io::fault;
namespace edits = sacd_core::edit::edits;
using orvisk::i18n::t;
using orvisk::i18n::t_args;
using sacd_core::conformance::registry::CheckOutcome;
using sacd_core::writegate::Outcomes;

TEST(SaveRefusals, MarkerBesideTheImage) {
  struct Row {
    const char* name;
    std::function<void(Fixture&)> arrange;
    std::function<std::string(const Fixture&)> want;
  };
  const Row rows[] = {
      {"marker names an existing backup",
       [](Fixture& f) {
         fs::create_directories(f.dir / "old_backup");
         ASSERT_TRUE(marker::arm(f.image, f.dir / "old_backup"));
       },
       [](const Fixture& f) {
         const std::string m = marker::marker_path(f.image).string(), b = (f.dir / "old_backup").string();
         return "an earlier save of this image did not finish. Restore it from the backup in " + b +
                " before editing it again - the image may be damaged, and saving now would hide that. If that "
                "backup turns out to be unusable and you decide to edit this image anyway, delete the file " +
                m + " first - that removes the warning, not the damage.";
       }},
      {"marker names a backup that is gone",
       [](Fixture& f) { ASSERT_TRUE(marker::arm(f.image, f.dir / "gone")); },
       [](const Fixture& f) {
         return t_args("writeback.marker_present_backup_missing",
                       {{"backup", (f.dir / "gone").string()}, {"marker", marker::marker_path(f.image).string()}});
       }},
      {"marker is not JSON",
       [](Fixture& f) { kit::write_file(marker::marker_path(f.image), "{not json"); },
       [](const Fixture& f) {
         return t_args("writeback.marker_unreadable", {{"marker", marker::marker_path(f.image).string()}});
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    row.arrange(f);
    const std::string marker_before = kit::read_file(marker::marker_path(f.image));
    auto r = writeback::save_edits_typed(f.image, album_title("X"), f.backups);
    EXPECT_EQ(refusal(r), row.want(f));
    EXPECT_TRUE(kit::read_file(f.image) == f.original);
    EXPECT_EQ(kit::read_file(marker::marker_path(f.image)), marker_before);
    EXPECT_TRUE(backup_folders(f.backups).empty());
  }
}

TEST(SaveRefusals, FolderThatCannotBeListed) {
  Fixture f;
  std::expected<orvisk::model::SaveReport, writeback::SaveError> r;
  {
    fault::Scoped armed({fault::Step::List, EACCES});
    r = writeback::save_edits_typed(f.image, album_title("X"), f.backups);
  }
  EXPECT_EQ(refusal(r), t_args("writeback.marker_dir_unreadable", {{"why", "PermissionDenied"}}));
  EXPECT_TRUE(backup_folders(f.backups).empty());
}

TEST(SaveRefusals, NotAnSacdImage) {
  kit::TempDir dir;
  const fs::path image = dir / "zeros.iso";
  kit::write_file(image, std::string(2048 * 600, '\0'));
  auto r = writeback::save_edits_typed(image, album_title("X"), dir / "backups");
  EXPECT_EQ(refusal(r), "file not recognised as a SACD image");
  EXPECT_FALSE(fs::exists(dir / "backups"));
  EXPECT_TRUE(leftovers_beside(image).empty());
}

// A catalogue whose runs up to `failing` cannot read two checks.
writeback::testing::Catalogue unreadable_for(int failing, int& runs) {
  return [failing, &runs](const auto& disc, const auto& image) {
    auto o = real_catalogue(disc, image);
    if (++runs <= failing) {
      o[0].second = CheckOutcome::io_unavailable("read failed: Other");
      o[5].second = CheckOutcome::io_unavailable("read failed: Other");
    }
    return o;
  };
}

TEST(SaveRefusals, BaselineRetriedWhileChecksCannotRead) {
  {
    Fixture f;
    Sleeps sleeps;
    int runs = 0;
    Catalogue seam(unreadable_for(4, runs));
    auto r = writeback::save_edits_typed(f.image, album_title("X"), f.backups);
    const auto o = real_catalogue(*sacd_core::read::import_iso(f.image), f.image);
    EXPECT_EQ(refusal(r), "could not check the image before saving (2 checks could not read it: " +
                              std::string(o[0].first.text()) + ", " + std::string(o[5].first.text()) +
                              ") - nothing was written. Close any program using the file (an antivirus scan, a "
                              "media player) and try again.");
    EXPECT_EQ(runs, 4);
    EXPECT_EQ(sleeps.pauses, (std::vector<long>{200, 400, 600}));
    EXPECT_TRUE(backup_folders(f.backups).empty());
  }
  {
    Fixture f;
    Sleeps sleeps;
    int runs = 0;
    Catalogue seam(unreadable_for(3, runs));
    auto r = writeback::save_edits_typed(f.image, album_title("X"), f.backups);
    ASSERT_TRUE(r) << refusal(r);
    EXPECT_EQ(sleeps.pauses, (std::vector<long>{200, 400, 600}));
    auto m = backup::parse_manifest(fs::path(r->backup_path) / "manifest.json");
    ASSERT_TRUE(m && m->baseline);
    for (const auto& [id, outcome] : m->baseline->outcomes)
      EXPECT_NE(outcome.kind, backup::RecordedOutcome::Kind::IoUnavailable) << id;
  }
}

TEST(SaveRefusals, WebLinksThatCannotBeReadOnALaterDisc) {
  for (const bool later : {true, false}) {
    SCOPED_TRACE(later ? "version 1.30" : "version 1.20");
    kit::TempDir dir;
    auto s = spec(false);
    if (later) kit::set_version(s, 1, 30);
    s.stereo->tracks[0].weblink = "https://example.org/1";
    const fs::path image = dir / "disc.iso";
    const auto layout = kit::write(s, image);
    const auto& area = layout.areas[0];
    std::uint32_t list = 0;
    for (const auto& l : area.block.lists)
      if (l.which == kit::PointerList::WebLink) list = l.offset;
    ASSERT_NE(list, 0u);
    scribble(image, (std::uint64_t{area.toc1} + list) * 2048, "NOT_WLL!");
    const sacd_core::edit::EditPlan plan{{edits::SetAreaWebLinks{0, {std::string("https://example.org/new"), {}, {}}}}};
    auto r = writeback::save_edits_typed(image, plan, dir / "backups");
    const bool refused_here = !r && std::holds_alternative<writeback::Refused>(r.error()) &&
                              std::get<writeback::Refused>(r.error()).sentence == t("writeback.weblinks_unread");
    EXPECT_EQ(refused_here, later);
    if (later) {
      EXPECT_FALSE(fs::exists(dir / "backups"));
    }
  }
}

TEST(SaveRefusals, APlanThatDoesNotFitComesBackAsItsEditError) {
  Fixture f;
  const sacd_core::edit::EditPlan plan{{edits::SetTrackField{0, 99, 0, sacd_core::track_text::TrackField::Title, "x"}}};
  auto r = writeback::save_edits_typed(f.image, plan, f.backups);
  ASSERT_FALSE(r);
  const auto* e = std::get_if<writeback::EditRefused>(&r.error());
  ASSERT_NE(e, nullptr);
  auto direct = sacd_core::edit::apply_plan_with_grow(*sacd_core::read::import_iso(f.image), plan);
  ASSERT_FALSE(direct);
  EXPECT_EQ(e->error, orvisk::diag_render::name_the_overflowing_field(direct.error(), plan.edits));
  EXPECT_TRUE(backup_folders(f.backups).empty());
}

TEST(SaveRefusals, LayoutThatFailsValidation) {
  Fixture f;
  // TOC-2 no longer the copy of TOC-1: the edited layout keeps that.
  scribble(f.image, std::uint64_t{f.layout.areas[0].toc2} * 2048 + 84, "\x01");
  auto r = writeback::save_edits_typed(f.image, album_title("X"), f.backups);
  const std::string s = refusal(r);
  EXPECT_TRUE(s.starts_with("layout validation failed (1): ")) << s;
  EXPECT_NE(s.find("Area TOC-2 must be identical to Area TOC-1"), std::string::npos) << s;
  EXPECT_TRUE(backup_folders(f.backups).empty());
}

TEST(InPlaceWrite, OnlyALayoutThatKeepsEveryByteInPlaceIsPatched) {
  using sacd_core::read::BytesRegion;
  using sacd_core::read::OpaqueKind;
  using sacd_core::read::OpaqueRegion;
  using sacd_core::read::Region;
  using sacd_core::read::StreamedTail;
  const std::vector<Region> source{OpaqueRegion{OpaqueKind::PreMaster, 0, 4096}, OpaqueRegion{OpaqueKind::Audio, 4096, 4096}};
  struct Row {
    const char* name;
    std::vector<Region> edited;
    bool want;
  };
  const Row rows[] = {
      {"the same regions", source, true},
      {"new bytes of the same length",
       {BytesRegion{OpaqueKind::PreMaster, std::vector<std::uint8_t>(4096, 1)}, OpaqueRegion{OpaqueKind::Audio, 4096, 4096}},
       true},
      {"audio moved by one sector, same total",
       {BytesRegion{OpaqueKind::PreMaster, std::vector<std::uint8_t>(6144, 1)}, OpaqueRegion{OpaqueKind::Audio, 4096, 2048}},
       false},
      {"longer in all",
       {OpaqueRegion{OpaqueKind::PreMaster, 0, 4096}, OpaqueRegion{OpaqueKind::Audio, 4096, 6144}}, false},
      {"a region of part of a sector",
       {BytesRegion{OpaqueKind::PreMaster, std::vector<std::uint8_t>(4000, 1)},
        BytesRegion{OpaqueKind::AreaTocPad, std::vector<std::uint8_t>(96, 1)}, OpaqueRegion{OpaqueKind::Audio, 4096, 4096}},
       false},
      {"a streamed file-system tail",
       {OpaqueRegion{OpaqueKind::PreMaster, 0, 4096}, StreamedTail{std::vector<std::uint8_t>(2048, 0), 4096, 2048}},
       false},
  };
  for (const auto& row : rows) EXPECT_EQ(writeback::layout_structurally_unchanged(source, row.edited), row.want) << row.name;
}

TEST(SaveRefusals, AnotherProcessHoldingTheImage) {
  Fixture f;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto lock = sacd_core::io::lock_image(f.image);
    const char c = lock ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  auto r = writeback::save_edits_typed(f.image, album_title("X"), f.backups);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(refusal(r), "the image " + f.image.string() +
                            " is being written by another program or window - wait until it finishes, then try "
                            "again. Nothing was written.");
  EXPECT_TRUE(backup_folders(f.backups).empty());
  EXPECT_FALSE(marked(f.image));
}

TEST(SaveRefusals, AnotherWriterAfterTheBackupStopsTheWrite) {
  Fixture f;
  // Just before the image is opened for writing, something else writes the
  // Master Text sector the edit is about to replace.
  before(fault::Step::Open, [&] { return marked(f.image); }, [&] { scribble(f.image, 511 * 2048 + 200, "other"); });
  const std::string changed = [&] {
    std::string s = f.original;
    s.replace(511 * 2048 + 200, 5, "other");
    return s;
  }();
  auto r = writeback::save_edits_typed(f.image, album_title("A New Album Title"), f.backups);
  fault::disarm();
  const auto folders = backup_folders(f.backups);
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(refusal(r), "the image changed after its backup was taken - another program wrote to it. Nothing was "
                        "written; the backup is in " + folders[0].string() +
                        ". Open the image again and repeat the edit.");
  EXPECT_FALSE(marked(f.image));
  EXPECT_TRUE(kit::read_file(f.image) == changed);
}

TEST(SaveRefusals, BackupAlteredBeforeItsProof) {
  Fixture f;
  const auto complete = [&] {
    const auto folders = backup_folders(f.backups);
    return !folders.empty() && fs::exists(folders[0] / "README.txt") && fs::exists(folders[0] / "manifest.json");
  };
  before(fault::Step::Open, complete, [&] { scribble(backup_folders(f.backups)[0] / "sectors.bin", 30, "altered"); });
  auto r = writeback::save_edits_typed(f.image, album_title("A New Album Title"), f.backups);
  fault::disarm();
  EXPECT_EQ(refusal(r), orvisk::diag_render::render_error(sacd_core::error::SacdError::localized(
                            sacd_core::diag::Diag::BackupSectorDataIntegrity{})));
  EXPECT_FALSE(marked(f.image));
  // Nothing was written: the backup that failed its proof is not left behind.
  EXPECT_TRUE(backup_folders(f.backups).empty());
  EXPECT_TRUE(kit::read_file(f.image) == f.original);
}

TEST(SaveRefusals, ImageShorterThanTheSectorsToWrite) {
  Fixture f;
  before(fault::Step::Open, [&] { return marked(f.image); }, [&] { fs::resize_file(f.image, 520 * 2048); });
  auto r = writeback::save_edits_typed(f.image, album_title("A New Album Title"), f.backups);
  fault::disarm();
  const auto folders = backup_folders(f.backups);
  ASSERT_EQ(folders.size(), 1u);
  const auto m = backup::parse_manifest(folders[0] / "manifest.json");
  ASSERT_TRUE(m && !m->ranges.empty());
  const auto last = m->ranges.back().start_lsn + m->ranges.back().count - 1;
  EXPECT_EQ(refusal(r), "ISO is shorter than expected (sector " + std::to_string(last) +
                            " past end of file) - write cancelled; backup in " + folders[0].string());
  EXPECT_FALSE(marked(f.image));
  EXPECT_EQ(fs::file_size(f.image), 520u * 2048);
}

TEST(SaveRefusals, WriteFaults) {
  struct Row {
    const char* name;
    fault::Step arm_at;
    fault::Plan plan;
    bool equal_plan;
    const char* key;
  };
  const Row rows[] = {
      // The flush of a write that wrote nothing: no byte can have reached the file.
      {"flush with nothing written", fault::Step::SyncFolder, {fault::Step::Sync, EIO}, true, "writeback.write_failed"},
      {"first sector write", fault::Step::Open, {fault::Step::Write, ENOSPC}, false, "writeback.write_failed_rolled_back"},
      {"flush after writing", fault::Step::SyncFolder, {fault::Step::Sync, EIO}, false,
       "writeback.write_failed_rolled_back"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    Sleeps sleeps;
    when(row.arm_at, [&] { return marked(f.image); }, row.plan);
    auto r = writeback::save_edits_typed(f.image, album_title(row.equal_plan ? "Orvisk Sampler" : "New"), f.backups);
    fault::disarm();
    const auto folders = backup_folders(f.backups);
    ASSERT_EQ(folders.size(), 1u);
    const std::string detail = std::error_code(row.plan.error, std::generic_category()).message();
    const std::string want = std::string(row.key) == "writeback.write_failed"
                                 ? t_args(row.key, {{"backup", folders[0].string()}, {"detail", detail}})
                                 : t_args(row.key, {{"detail", detail}});
    EXPECT_EQ(refusal(r), want);
    EXPECT_FALSE(marked(f.image));
    EXPECT_TRUE(kit::read_file(f.image) == f.original);
  }
}

// The image stops opening for writing after its backup was made: the
// refusal names the file, and the backup of a write that never happened goes.
TEST(SaveRefusals, OpenForWritingRefused) {
  for (const int e : {EROFS, EACCES}) {
    Fixture f;
    when(fault::Step::SyncFolder, [&] { return marked(f.image); }, {fault::Step::Open, e});
    auto r = writeback::save_edits_typed(f.image, album_title("New"), f.backups);
    fault::disarm();
    EXPECT_EQ(refusal(r), t_args("writeback.image_not_writable",
                                 {{"image", f.image.string()},
                                  {"why", std::error_code(e, std::generic_category()).message()}}));
    EXPECT_FALSE(marked(f.image));
    EXPECT_TRUE(backup_folders(f.backups).empty());
    EXPECT_TRUE(kit::read_file(f.image) == f.original);
  }
}

}  // namespace
