// Saving an edit that moves the audio: the image rebuilt beside the old one,
// proven, backed up in full and renamed into place; and every refusal on the
// way leaving the image as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../../sacd_core/fs/fs_support.hpp"
#include "kit/bridge.hpp"
#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/grow.hpp"
#include "sacd_core/edit/apply.hpp"
#include "sacd_core/gate/roundtrip.hpp"
#include "sacd_core/layout/compile.hpp"
#include "sacd_core/layout/validate.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/safety/marker.hpp"
#include "sacd_core/safety/restore.hpp"
#include "writeback_support.hpp"

namespace {

using namespace wb_test;
namespace marker = sacd_core::marker;
namespace backup = sacd_core::backup;
namespace fault = sacd_core::io::fault;
namespace read = sacd_core::read;
namespace grow = orvisk::sacd::trevane::grow;
using orvisk::i18n::t;
using orvisk::i18n::t_args;
using Phase = sacd_core::save::SaveProgress::Phase;

// Bytes in a sector. The type is 64 bits wide so that a sector number times S does not overflow on
// large images.
constexpr std::uint64_t S = 2048;

// The reference points into the disc the area belongs to, so that disc must outlive its use. A
// missing Area TOC throws, which ends the test with a failure instead of handing on a null
// pointer.
const sacd_core::area_toc::AreaToc& area_toc(const read::DiscArea& area) {
  for (const auto& r : area.toc_1)
    if (const auto* t = r.get_if<sacd_core::area_toc::AreaToc>()) return *t;
  throw std::runtime_error("no Area TOC in TOC-1");
}

// Takes the first Track_Text region of TOC-1 and gives its length in whole sectors, or 0 when the
// area has none.
std::uint64_t track_text_sectors(const read::DiscArea& area) {
  for (const auto& r : area.toc_1)
    if (r.get_if<sacd_core::track_text::TrackText>()) return r.byte_len() / S;
  return 0;
}

// The bridge listing the kit would lay over the disc with the grown
// Track_Text of its first area.
std::vector<sacd_core::fs::FsFile> grown_listing(bool two_areas, std::uint64_t grown_sectors) {
  kit::DiscSpec want = spec(two_areas);
  // The field holds 8 bits, so the count must not exceed 255. Only the first area is enlarged, as
  // that is the one whose text the edit lengthens.
  want.stereo->track_text_sectors = static_cast<std::uint8_t>(grown_sectors);
  std::vector<sacd_core::fs::FsFile> files;
  for (const auto& f : kit::whole_disc_bridge_spec(want).files)
    files.push_back({f.path, {{f.lsn, static_cast<std::uint32_t>(f.length)}}});
  // Sorted so that listings can be compared as plain vectors, whatever order the files were
  // produced in.
  return fs_test::sorted(files);
}

// Every progress report of a save.
struct Progress {
  // fn() hands out a callback that captures this, so the Progress object has to stay where it is
  // until the save has returned.
  std::vector<sacd_core::save::SaveProgress> reports;
  sacd_core::save::ProgressFn fn() {
    return [this](sacd_core::save::SaveProgress p) { reports.push_back(p); };
  }
  bool saw(Phase phase) const {
    return std::any_of(reports.begin(), reports.end(), [&](const auto& p) { return p.phase == phase; });
  }
};

// Covers the image and the files beside it. The marker and the backup folder are left to each
// test, which checks them separately.
void expect_untouched(const Fixture& f) {
  EXPECT_TRUE(kit::read_file(f.image) == f.original) << "the image changed";
  EXPECT_TRUE(leftovers_beside(f.image).empty()) << "a file was left beside the image";
}

// Runs one growing edit over the four combinations of areas and bridge. The saved image is checked
// against the old bytes, then against independent listing tools, and at last the backup is
// restored over it, so later checks rely on the copy held in now and not on the file.
TEST(RebuildSave, TrackTextGrowthRebuildsTheImage) {
  fs_test::require_tools();
  for (const bool two : {false, true}) {
    for (const bool bridge : {false, true}) {
      SCOPED_TRACE(fmt::format("two areas: {}, bridge: {}", two, bridge));
      Fixture f(two, bridge);
      const auto before = read::import_iso(f.image);
      ASSERT_TRUE(before);
      Progress progress;
      auto r = writeback::save_edits_with_progress_typed(f.image, long_track_title(), f.backups, progress.fn());
      ASSERT_TRUE(r) << refusal(r);
      EXPECT_TRUE(std::holds_alternative<orvisk::model::FullRewrite>(r->write_method));
      const std::string now = kit::read_file(f.image);
      EXPECT_EQ(r->iso_size_after, now.size());
      EXPECT_GT(now.size(), f.original.size());
      EXPECT_FALSE(marked(f.image));
      EXPECT_TRUE(leftovers_beside(f.image).empty());

      auto after = read::import_iso(f.image);
      ASSERT_TRUE(after) << after.error().debug();
      // The layout is compiled again from what was read back, so it is the saved image that has to
      // validate and not the model the save held in memory.
      EXPECT_TRUE(sacd_core::layout::validate_layout(sacd_core::layout::compile_layout(*after).regions).empty());
      ASSERT_EQ(after->areas.size(), before->areas.size());
      // Every area's audio, byte for byte, at its new place.
      for (std::size_t a = 0; a < f.layout.areas.size(); ++a) {
        const auto& old_area = f.layout.areas[a];
        // The old place comes from the kit's layout and the new one from the Area TOC of the saved
        // image, so a TOC that points at the wrong sector fails the comparison too.
        const std::uint64_t moved_to = area_toc(after->areas[a]).track_start;
        EXPECT_GT(moved_to, old_area.audio_start) << "area " << a;
        const std::uint64_t len = std::uint64_t{old_area.audio_sectors} * S;
        EXPECT_TRUE(now.compare(moved_to * S, len, f.original, old_area.audio_start * S, len) == 0)
            << "the audio of area " << a << " changed";
      }
      if (bridge) {
        // The size is read from the saved image and fed to the kit, so this checks where the files
        // lie after the growth, not how much was grown.
        const auto want = grown_listing(two, track_text_sectors(after->areas[0]));
        // The ISO 9660 tree is read by two separate tools and the UDF tree by one of them. All
        // must give the same listing, since a player or computer may use either file system.
        EXPECT_EQ(fs_test::isoinfo_inventory(f.image.string()), want);
        const auto py = fs_test::pycdlib_listing(f.image.string());
        EXPECT_EQ(py.iso, want);
        EXPECT_EQ(py.udf, want);
      }

      // The full-file backup, with its baseline, puts the old image back.
      auto m = backup::parse_manifest(fs::path(r->backup_path) / "manifest.json");
      ASSERT_TRUE(m) << m.error().debug();
      EXPECT_EQ(m->kind, backup::BackupKind::FullFile);
      EXPECT_TRUE(m->baseline.has_value());
      // From here on the image file holds the old bytes again.
      auto restored = backup::restore_inner(r->backup_path, std::nullopt, false);
      ASSERT_TRUE(restored) << restored.error().debug();
      const fs::path old_copy = f.dir / "old.bin";
      kit::write_file(old_copy, f.original);
      // The comparison is done by cmp outside the test's own code, and exit code 0 means the two
      // files are identical.
      EXPECT_EQ(kit::run_command("cmp " + kit::shell_quote(old_copy.string()) + " " + kit::shell_quote(f.image.string()))
                    .exit_code,
                0);

      // The phases in their order, each measure within its total, the
      // assembly and the backup ending at their totals.
      ASSERT_FALSE(progress.reports.empty());
      for (std::size_t i = 0; i < progress.reports.size(); ++i) {
        const auto& p = progress.reports[i];
        // A report with a total of 0 must have done nothing yet; otherwise done may reach the
        // total but not pass it.
        EXPECT_LE(p.done, p.total == 0 ? 0 : p.total) << "report " << i;
        if (i > 0) {
          // Relies on the enumerators of Phase standing in the order the save goes through them.
          // Equal neighbours are allowed, as a phase may report many times.
          EXPECT_LE(progress.reports[i - 1].phase, p.phase) << "report " << i;
        }
      }
      for (const Phase phase : {Phase::Assembling, Phase::Verifying, Phase::BackingUp, Phase::Finalizing})
        EXPECT_TRUE(progress.saw(phase)) << static_cast<int>(phase);
      // For a phase that never reported this returns a default report, which is why the loop above
      // first insists that each phase was seen.
      const auto last_of = [&](Phase phase) {
        sacd_core::save::SaveProgress last;
        for (const auto& p : progress.reports)
          if (p.phase == phase) last = p;
        return last;
      };
      EXPECT_EQ(last_of(Phase::Assembling).done, now.size());
      EXPECT_EQ(last_of(Phase::Assembling).total, now.size());
      // The amount read while verifying is not known here, so only done equal to total is asked,
      // and the next check keeps two zeros from passing.
      EXPECT_EQ(last_of(Phase::Verifying).done, last_of(Phase::Verifying).total);
      EXPECT_GT(last_of(Phase::Verifying).total, 0u);
      EXPECT_EQ(last_of(Phase::BackingUp).done, f.original.size());
      EXPECT_EQ(last_of(Phase::BackingUp).total, f.original.size());
    }
  }
}

// The name of the rebuilt image while it is being made, when it exists.
std::optional<fs::path> grown_temp(const fs::path& image) {
  // A name ending in .partial does not count as the rebuilt image, so the hooks that wait for this
  // function do not fire on it.
  for (const auto& name : leftovers_beside(image))
    if (name.find(".grown-") != std::string::npos && !name.ends_with(".partial")) return image.parent_path() / name;
  return std::nullopt;
}

// The index and the new first sector of the first area's audio in the
// layout the save assembles.
std::pair<std::size_t, std::uint64_t> grown_audio(const Fixture& f) {
  // Applies the same plan and compiles the same layout as the save does, so the image must still
  // be the old one when this is called.
  auto edited = sacd_core::edit::apply_plan_with_grow(*read::import_iso(f.image), long_track_title());
  EXPECT_TRUE(edited);
  const auto layout = sacd_core::layout::compile_layout(*edited);
  // The sector numbers run parallel to the regions, so index i means the same region in both.
  const auto lsns = sacd_core::layout::region_lsns(layout.regions);
  for (std::size_t i = 0; i < layout.regions.size(); ++i) {
    const auto* o = layout.regions[i].get_if<read::OpaqueRegion>();
    if (o && o->kind == read::OpaqueKind::Audio) return {i, lsns[i]};
  }
  // ADD_FAILURE records the failure without returning, which lets a function with a return value
  // go on; ASSERT macros work only in functions that return void.
  ADD_FAILURE() << "no audio region";
  return {0, 0};
}

// Each row damages the finished temporary file in its own way and expects the exact wording of the
// check that must catch it: the length, the copied audio, or the re-emitted tables.
TEST(RebuildSave, TheGateRefusesAndDiscards) {
  struct Row {
    const char* name;
    // What is done to the new image once it has been assembled and read
    // back, just before its self-check opens it.
    std::function<void(const Fixture&, const fs::path&)> spoil;
    // Called after the save, and works the expected numbers out from f.image. That holds only
    // because a refused save leaves the image unchanged.
    std::function<std::string(const Fixture&)> want;
  };
  // The expected size of the rebuilt image is the sum of all region lengths in the compiled
  // layout.
  const auto grown_size = [](const Fixture& f) {
    auto edited = sacd_core::edit::apply_plan_with_grow(*read::import_iso(f.image), long_track_title());
    std::uint64_t n = 0;
    for (const auto& r : sacd_core::layout::compile_layout(*edited).regions) n += r.byte_len();
    return n;
  };
  const auto technical = [](const std::string& why) {
    return t_args("grow.gate_refused", {{"detail", t_args("diag.technical_detail_line", {{"why", why}})}});
  };
  const Row rows[] = {
      {"one byte too long", [](const Fixture&, const fs::path& temp) { fs::resize_file(temp, fs::file_size(temp) + 1); },
       [&](const Fixture& f) {
         const auto n = grown_size(f);
         return technical(fmt::format("the rebuilt image is {} bytes but the layout it was built from is {} bytes",
                                      n + 1, n));
       }},
      {"an audio byte flipped",
       [](const Fixture& f, const fs::path& temp) {
         // Byte 5000 lies in the third sector of the audio, 904 bytes in. Flipping a bit with XOR
         // guarantees a change whatever byte stood there, where a fixed value might already be
         // present.
         const auto [index, lsn] = grown_audio(f);
         const std::string old = kit::read_file(temp).substr(lsn * S + 5000, 1);
         scribble(temp, lsn * S + 5000, std::string(1, static_cast<char>(old[0] ^ 0x40)));
       },
       [&](const Fixture& f) {
         return technical(fmt::format("opaque region {}, was not copied verbatim (its bytes changed)",
                                      grown_audio(f).first));
       }},
      {"a Master TOC byte flipped",
       [](const Fixture&, const fs::path& temp) {
         // Sector 510 starts at byte 1,044,480. Byte 100 inside it is what the expected message
         // names as the first difference.
         const std::string old = kit::read_file(temp).substr(510 * S + 100, 1);
         scribble(temp, 510 * S + 100, std::string(1, static_cast<char>(old[0] ^ 0x5A)));
       },
       [&](const Fixture& f) {
         auto edited = sacd_core::edit::apply_plan_with_grow(*read::import_iso(f.image), long_track_title());
         const auto layout = sacd_core::layout::compile_layout(*edited);
         const auto lsns = sacd_core::layout::region_lsns(layout.regions);
         // Finds which region starts at sector 510, because the message names the region by its
         // index as well as by its sector.
         const auto at = std::find(lsns.begin(), lsns.end(), 510u) - lsns.begin();
         return technical(fmt::format("typed region {} ({}) at LSN 510 re-emits differently (first diff at byte +100)",
                                      at, sacd_core::roundtrip::label(layout.regions[at])));
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    Progress progress;
    // The damage has to fall between assembly and self-check. The condition turns true once the
    // rebuilt image exists under its own name, and the next open after that triggers the spoiling.
    before(fault::Step::Open, [&] { return grown_temp(f.image).has_value(); },
           [&] { row.spoil(f, *grown_temp(f.image)); });
    auto r = writeback::save_edits_with_progress_typed(f.image, long_track_title(), f.backups, progress.fn());
    // Disarmed before want() runs, since that opens the image again, and before the locals
    // captured by the hook go out of scope.
    fault::disarm();
    EXPECT_EQ(refusal(r), row.want(f));
    expect_untouched(f);
    EXPECT_FALSE(marked(f.image));
    EXPECT_TRUE(backup_folders(f.backups).empty());
    EXPECT_TRUE(progress.saw(Phase::Verifying));
    // The backup must not start until the new image has passed, so a refusal here costs no full
    // copy and leaves no folder.
    EXPECT_FALSE(progress.saw(Phase::BackingUp));
  }
}

TEST(RebuildSave, TheGateRefusesWhatTheCatalogueRefuses) {
  Fixture f;
  int runs = 0;
  Catalogue seam([&](const auto& disc, const auto& image) {
    auto o = real_catalogue(disc, image);
    // The first run keeps its real outcomes and only the second is made to fail. The refusal is
    // worded as the gate's, so that second run is the one on the rebuilt image.
    if (++runs == 2) o[0].second = sacd_core::conformance::registry::CheckOutcome::fail("made to fail");
    return o;
  });
  Progress progress;
  auto r = writeback::save_edits_with_progress_typed(f.image, long_track_title(), f.backups, progress.fn());
  const std::string s = refusal(r);
  // With an empty detail the localized frame is only its opening words, which is enough to
  // recognise the message without fixing what follows.
  EXPECT_TRUE(s.starts_with(t_args("grow.gate_refused", {{"detail", ""}}))) << s;
  EXPECT_NE(s.find("made to fail"), std::string::npos) << s;
  // Exactly two runs also shows that a verdict of the catalogue is not retried, unlike the failed
  // opens in the next test.
  EXPECT_EQ(runs, 2);
  expect_untouched(f);
  EXPECT_TRUE(backup_folders(f.backups).empty());
  EXPECT_FALSE(progress.saw(Phase::BackingUp));
}

TEST(RebuildSave, FourFailedOpensNameTheErrorKind) {
  Fixture f;
  Sleeps sleeps;
  // The self-check's open goes through; every open of the gate fails.
  fault::Plan refuse_all{fault::Step::Open, EACCES};
  // Sticky makes the fault hit every later open. Without it only one attempt would fail and the
  // retry would succeed.
  refuse_all.sticky = true;
  when(fault::Step::Open, [&] { return grown_temp(f.image).has_value(); }, refuse_all);
  auto r = writeback::save_edits_typed(f.image, long_track_title(), f.backups);
  fault::disarm();
  EXPECT_EQ(refusal(r), t_args("grow.gate_unreadable", {{"why", "PermissionDenied"}}));
  // Four attempts have three pauses between them, and none after the last failure.
  EXPECT_EQ(sleeps.pauses, (std::vector<long>{200, 400, 600}));
  expect_untouched(f);
  EXPECT_TRUE(backup_folders(f.backups).empty());
}

// The foreign marker is armed in the gap between the finished backup and the save's own marker.
// The save must notice it, name the folder it points to and leave it as it is.
TEST(RebuildSave, AMarkerAtTheLastStepRefusesAndTheUnusedBackupGoes) {
  Fixture f;
  const fs::path elsewhere = f.dir / "other_backup";
  fs::create_directories(elsewhere);
  // Another marker appears once the backup is complete.
  before(fault::Step::Lock, [&] { return !backup_folders(f.backups).empty(); },
         [&] { ASSERT_TRUE(marker::arm(f.image, elsewhere)); });
  auto r = writeback::save_edits_typed(f.image, long_track_title(), f.backups);
  fault::disarm();
  const std::string marker_text = kit::read_file(marker::marker_path(f.image));
  EXPECT_EQ(refusal(r), orvisk::diag_render::render_error(sacd_core::error::SacdError::localized(
                            sacd_core::diag::Diag::WriteAlreadyMarked{elsewhere.string()})));
  // The marker still has to point at the other backup folder; overwriting it would lose the way
  // back for the write it belongs to.
  EXPECT_EQ(marker::read_marker(marker::marker_path(f.image))->backup_folder, elsewhere.string()) << marker_text;
  EXPECT_TRUE(kit::read_file(f.image) == f.original);
  // The image was never replaced: its full copy would restore nothing.
  EXPECT_TRUE(backup_folders(f.backups).empty());
  EXPECT_FALSE(grown_temp(f.image).has_value());
}

TEST(RebuildSave, AFailedRenameLeavesTheImageAndClearsTheMarker) {
  Fixture f;
  // Armed at the marker's own folder flush: the next rename is the image's.
  when(fault::Step::SyncFolder, [&] { return marked(f.image); }, {fault::Step::Rename, EXDEV});
  auto r = writeback::save_edits_typed(f.image, long_track_title(), f.backups);
  fault::disarm();
  // EXDEV is what rename reports when the two paths are on different file systems, and the refusal
  // must carry the system's text for it.
  EXPECT_EQ(refusal(r), t_args("grow.replace_failed", {{"e", std::error_code(EXDEV, std::generic_category()).message()}}));
  expect_untouched(f);
  EXPECT_FALSE(marked(f.image));
  // The image was not replaced, so the backup has nothing to undo and goes together with the
  // marker.
  EXPECT_TRUE(backup_folders(f.backups).empty());
}

TEST(RebuildSave, AFolderThatCannotBeFlushedAfterTheRenameKeepsTheMarker) {
  Fixture f;
  // Armed at the marker's own folder flush: the next one is the flush that
  // makes the image's rename last.
  when(fault::Step::SyncFolder, [&] { return marked(f.image); }, {fault::Step::SyncFolder, EIO});
  auto r = writeback::save_edits_typed(f.image, long_track_title(), f.backups);
  fault::disarm();
  // The new image is already in place when the flush fails, so the save counts as done and the
  // trouble is passed on as a warning.
  ASSERT_TRUE(r) << refusal(r);
  // Asserted, not just expected, because the next line calls back(), which needs at least one
  // warning.
  ASSERT_EQ(r->warnings.size(), r->pre_existing_warning_count + 1);
  EXPECT_EQ(r->warnings.back(),
            t_args("writeback.marker_not_cleared",
                   {{"why", orvisk::diag_render::render_error(sacd_core::error::SacdError::from_error_code(
                                std::error_code(EIO, std::generic_category())))}}));
  // The marker stays because the rename is not known to have reached the disk, so the write cannot
  // yet be called finished.
  EXPECT_TRUE(marked(f.image));
  EXPECT_GT(fs::file_size(f.image), f.original.size());
}

TEST(RebuildSave, ASymlinkedPathKeepsItsLinkAndThePermissions) {
  Fixture f;
  // A mode that a freshly created file would not usually have, so it shows whether the permissions
  // were carried over to the new file.
  ASSERT_EQ(::chmod(f.image.c_str(), 0640), 0);
  const fs::path links = f.dir / "links";
  fs::create_directories(links);
  // The link sits in another folder than its target, which lets the checks below tell files left
  // beside the one from files left beside the other.
  const fs::path link = links / "album.iso";
  fs::create_symlink(f.image, link);
  auto r = writeback::save_edits_typed(link, long_track_title(), f.backups);
  ASSERT_TRUE(r) << refusal(r);
  // Renaming onto the path as given would put a plain file where the link was. The link must
  // survive and the file it points to must be the one that grew.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), f.image);
  EXPECT_GT(fs::file_size(f.image), f.original.size());
  struct stat st {};
  ASSERT_EQ(::stat(f.image.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(leftovers_beside(f.image).empty());
  EXPECT_TRUE(leftovers_beside(link).empty());
  EXPECT_FALSE(marked(link));
}

TEST(RebuildSave, RetryScheduleOfTheGate) {
  std::vector<long> slept;
  int calls = 0;
  const auto sleep = [&](std::chrono::milliseconds ms) { slept.push_back(static_cast<long>(ms.count())); };
  // Success at once needs no pause, at the third try it takes 200 and 400, at the fourth all
  // three. A success that would come at the fifth is never reached.
  for (const int succeed_at : {1, 3, 4, 5}) {
    SCOPED_TRACE(succeed_at);
    slept.clear();
    calls = 0;
    auto r = writeback::retry_with_backoff_using(
        [&]() -> std::expected<int, std::string> {
          ++calls;
          if (calls >= succeed_at) return calls;
          return std::unexpected("failure " + std::to_string(calls));
        },
        sleep);
    const int tries = std::min(succeed_at, 4);
    EXPECT_EQ(calls, tries);
    const std::vector<long> schedule{200, 400, 600};
    // One pause fewer than tries: the expected list is cut from the front of the schedule, so
    // three tries leave 200 and 400.
    EXPECT_EQ(slept, std::vector<long>(schedule.begin(), schedule.begin() + (tries - 1)));
    if (succeed_at <= 4) {
      EXPECT_EQ(r, succeed_at);
    } else {
      // The error handed back is that of the last attempt, not of the first.
      EXPECT_EQ(r, std::unexpected(std::string("failure 4")));
    }
  }
}

TEST(RebuildSave, ALayoutThatDoesNotValidateCreatesNothing) {
  Fixture f;
  auto disc = read::import_iso(f.image);
  ASSERT_TRUE(disc);
  // TOC-2 no longer the copy of TOC-1.
  auto edited = *disc;
  auto& toc2 = edited.areas[0].toc_2;
  // XOR with 1 always gives a different count, for example 3 becomes 2. Only the copy in TOC-2 is
  // touched, so the two no longer match.
  for (auto& r : toc2)
    if (auto* t = std::get_if<sacd_core::area_toc::AreaToc>(&r.value)) t->track_count ^= 1;
  // The edited layout goes straight to the last stage of the growing save, which has to validate
  // it on its own account before creating anything.
  auto r = grow::finish_grow_with_progress(sacd_core::layout::compile_layout(edited), f.image, f.backups, {}, {});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("layout validation failed (")) << r.error();
  expect_untouched(f);
  // Not even the folder for backups may exist, which shows that the refusal comes before the first
  // write.
  EXPECT_FALSE(fs::exists(f.backups));
}

}  // namespace
