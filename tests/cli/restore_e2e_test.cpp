// `orvisk-cli restore` through the real program: the preview writes nothing
// and says what a restore would do; `--yes` puts the image back byte for
// byte, then compares the disc with the outcomes stored before the edit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../sacd_core/safety/crafted_backup.hpp"
#include "../sacd_core/safety/safety_support.hpp"
#include "backup_support.hpp"
#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "run_cli.hpp"
#include "sacd_core/conformance/registry.hpp"
#include "sacd_core/gate/writegate.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/safety/marker.hpp"

namespace {

namespace fs = std::filesystem;
namespace backup = sacd_core::backup;
using cli_test::cmp_identical;
using cli_test::file_hash;
using cli_test::lines_of;
using cli_test::printed_folder;
using cli_test::run_cli;

const std::string KIND_SECTORS = "Backup kind: sectors - an in-place metadata restore.";
const std::string KIND_FULL = "Backup kind: full file - a restore REPLACES the entire ISO.";
const std::string PREVIEW_HINT = "Preview only - nothing was written. Re-run with --yes to restore.";
const std::string TARGET_MISSING =
    "The target ISO does not exist. If it was moved or renamed, re-run with --iso <path>.";

std::string en(std::string_view key) { return orvisk::i18n::t_in("en", key); }

// A fingerprinted two-area image, a copy of it as it was, and a backup of
// it made by the backup command.
struct Backed {
  kit::TempDir dir{"restore-e2e"};
  fs::path image = dir / "disc.iso";
  fs::path original = dir / "original.iso";
  fs::path folder;
  Backed() {
    kit::write(cli_test::fingerprinted_disc(), image);
    fs::copy_file(image, original);
    const auto r = run_cli({"backup", image.string(), (dir / "backups").string()});
    EXPECT_EQ(r.code, 0) << r.err;
    folder = printed_folder(r.out);
  }
  // An in-place edit of the album title, which leaves its own backup beside
  // the image.
  void edit() const {
    const auto r = run_cli({"edit", image.string(), "--set", "album-title", "Changed Title"});
    ASSERT_EQ(r.code, 0) << r.err << r.out;
    ASSERT_FALSE(cmp_identical(image, original));
  }
  void rewrite_manifest(const std::function<void(backup::Manifest&)>& change) const {
    auto m = backup::parse_manifest(folder / "manifest.json");
    ASSERT_TRUE(m.has_value());
    change(*m);
    kit::write_file(folder / "manifest.json", *backup::manifest_text(*m));
  }
};

// Everything inside a folder with its bytes, to show it untouched.
std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    out.emplace_back(e.path().string(), e.is_regular_file() ? kit::read_file(e.path()) : "");
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<fs::path> edit_backups(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_directory() && e.path().filename().string().starts_with("backup_")) out.push_back(e.path());
  return out;
}

}  // namespace

// backup, an in-place edit, restore --yes: the image is the original again.
TEST(RestoreE2e, RoundTripThroughTheBackupCommand) {
  Backed b;
  ASSERT_FALSE(b.folder.empty());
  b.edit();

  const auto preview_before = file_hash(b.image.string());
  const auto p = run_cli({"restore", b.folder.string()});
  EXPECT_EQ(p.code, 0) << p.err;
  EXPECT_EQ(p.out, "Target ISO: " + b.image.string() + "\n" + KIND_SECTORS + "\n" + PREVIEW_HINT + "\n");
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(file_hash(b.image.string()), preview_before);

  const auto r = run_cli({"restore", "--yes", b.folder.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, KIND_SECTORS + "\nRestored: " + b.image.string() + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(cmp_identical(b.image, b.original));
  EXPECT_FALSE(fs::exists(sacd_core::marker::marker_path(b.image)));
}

// The edit's own backup carries the outcomes taken before the edit; the
// restored disc answers them as before, so nothing is said about them.
TEST(RestoreE2e, RoundTripThroughTheEditsOwnBackup) {
  Backed b;
  b.edit();
  const auto folders = edit_backups(b.dir.path());
  ASSERT_EQ(folders.size(), 1u);
  ASSERT_TRUE(backup::parse_manifest(folders[0] / "manifest.json")->baseline.has_value());

  const auto r = run_cli({"restore", folders[0].string(), "--yes"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, KIND_SECTORS + "\nRestored: " + b.image.string() + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(cmp_identical(b.image, b.original));
}

// An old backup: no fingerprint, no checksum. Nothing ties it to the image
// it names, so --yes would refuse it: the preview shows that refusal after
// the checksum warning, exit 1. Named with --iso, the preview warns of both,
// the identity first; this backup's own marker on the image ties the two, so
// the identity warning goes. Nothing is written.
TEST(RestoreE2e, PreviewOfABackupWithoutFingerprintAndChecksum) {
  Backed b;
  b.rewrite_manifest([](backup::Manifest& m) {
    m.fingerprint.reset();
    m.payload_hash.reset();
    m.integrity.reset();
  });
  const auto image_before = file_hash(b.image.string());
  const auto folder_before = snapshot(b.folder);
  const std::string target = "Target ISO: " + b.image.string() + "\n";
  const std::string identity = "warning: " + en("cli.restore_identity_unverified") + "\n";
  const std::string payload = "warning: " + en("cli.restore_payload_unverified") + "\n";

  // At its recorded path nothing proves the file is the backup's disc: the
  // preview says so and how the person names it, since --yes confirms only
  // what a preview showed; named with --iso, it is previewed with the warning.
  auto r = run_cli({"restore", b.folder.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, target + KIND_SECTORS + "\n");
  EXPECT_EQ(r.err, payload + "restore: " +
                       orvisk::diag_render::render_error(sacd_core::error::SacdError::localized(
                           sacd_core::diag::Diag::BackupIdentityNoFingerprint{b.image.string()})) +
                       "\n  " + en("cli.restore_name_the_file") + "\n");

  r = run_cli({"restore", b.folder.string(), "--iso", b.image.string()});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, target + KIND_SECTORS + "\n" + PREVIEW_HINT + "\n");
  EXPECT_EQ(r.err, identity + payload);

  ASSERT_TRUE(sacd_core::marker::arm(b.image, b.folder).has_value());
  r = run_cli({"restore", b.folder.string()});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, target + KIND_SECTORS + "\n" + PREVIEW_HINT + "\n");
  EXPECT_EQ(r.err, payload);

  EXPECT_EQ(file_hash(b.image.string()), image_before);
  EXPECT_EQ(snapshot(b.folder), folder_before);
}

// A backup without a checksum of its bytes, one byte of which decayed: the
// restore cannot notice and writes it. The run says so, as the preview does,
// and its report does not claim a proven restore.
TEST(RestoreE2e, ARestoreWithoutAChecksumSaysItsBytesAreUnproven) {
  Backed b;
  b.edit();
  b.rewrite_manifest([](backup::Manifest& m) {
    m.payload_hash.reset();
    m.integrity.reset();
  });
  std::string sectors = kit::read_file(b.folder / "sectors.bin");
  // A byte of the last saved sector, past the file's index of ranges.
  ASSERT_GT(sectors.size(), 2048u);
  const std::size_t decayed = sectors.size() - 100;
  sectors[decayed] = static_cast<char>(sectors[decayed] ^ 0x01);
  kit::write_file(b.folder / "sectors.bin", sectors);
  const std::string payload = "warning: " + en("cli.restore_payload_unverified") + "\n";

  const auto preview = run_cli({"restore", b.folder.string()});
  EXPECT_EQ(preview.code, 0) << preview.err;
  EXPECT_EQ(preview.err, payload);

  const auto r = run_cli({"restore", b.folder.string(), "--yes"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.err.starts_with(payload)) << r.err;
  EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{
                                 KIND_SECTORS, orvisk::i18n::t_args("cli.restore_done_unproven",
                                                                    {{"path", b.image.string()}})}));
  EXPECT_FALSE(cmp_identical(b.image, b.original));  // the decayed byte went in, as warned
}

// The image moved after the backup: the recorded path is missing, --iso
// names the new place, and the restore writes there.
TEST(RestoreE2e, AMovedOrVanishedTarget) {
  Backed b;
  b.edit();
  const fs::path moved = b.dir / "moved.iso";
  fs::rename(b.image, moved);
  const std::string F = b.folder.string();

  auto r = run_cli({"restore", F});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "Target ISO: " + b.image.string() + "\n" + KIND_SECTORS + "\n" + PREVIEW_HINT + "\n");
  EXPECT_EQ(r.err, TARGET_MISSING + "\n");

  r = run_cli({"restore", F, "--yes"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, KIND_SECTORS + "\n");
  EXPECT_EQ(lines_of(r.err), (std::vector<std::string>{
                                 "restore: the original ISO is no longer at " + b.image.string(),
                                 "  The target ISO was not found. If it was moved or renamed, re-run with --iso <path>.",
                             }));

  // A target given with --iso that is not there either is named as given.
  const fs::path nowhere = b.dir / "nowhere.iso";
  r = run_cli({"restore", F, "--iso", nowhere.string(), "--yes"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(lines_of(r.err)[0], "restore: the original ISO is no longer at " + nowhere.string());
  EXPECT_FALSE(fs::exists(nowhere));

  const auto moved_before = file_hash(moved.string());
  r = run_cli({"restore", "--iso=" + moved.string(), F});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "Target ISO: " + moved.string() + "\n" + KIND_SECTORS + "\n" + PREVIEW_HINT + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(file_hash(moved.string()), moved_before);

  r = run_cli({"restore", F, "--iso", moved.string(), "--yes"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, KIND_SECTORS + "\nRestored: " + moved.string() + "\n");
  EXPECT_TRUE(cmp_identical(moved, b.original));
  EXPECT_FALSE(fs::exists(b.image));
}

// A baseline attached to the backup, changed the way a newer program or a
// changed check would see it; the restore itself succeeds in every row.
TEST(RestoreE2e, TheRestoredDiscIsComparedWithTheStoredBaseline) {
  struct Row {
    const char* name;
    std::function<void(backup::BaselineRecord&, std::size_t fail_at)> change;
    std::function<std::string(const backup::BaselineRecord&, std::size_t fail_at)> err;
  };
  const auto none = [](const backup::BaselineRecord&, std::size_t) { return std::string(); };
  const std::vector<Row> rows = {
      {"as stored", [](backup::BaselineRecord&, std::size_t) {}, none},
      {"one failure's text changed",
       [](backup::BaselineRecord& rec, std::size_t at) { rec.outcomes[at].second.message += " (older text)"; },
       [](const backup::BaselineRecord& rec, std::size_t at) {
         return "warning: the image was restored and its bytes verified, but 1 check now answers differently than "
                "before the edit: " +
                rec.outcomes[at].first + ". The bytes match the backup exactly; please report this.\n";
       }},
      {"a check the catalogue no longer has",
       [](backup::BaselineRecord& rec, std::size_t) { rec.outcomes.push_back({"ZZZ-999", {}}); },
       [](const backup::BaselineRecord&, std::size_t) {
         return "warning: " + en("restore.baseline_registry_changed") + "\n";
       }},
      {"a check that could not read its sectors before",
       [](backup::BaselineRecord& rec, std::size_t at) {
         rec.outcomes[at].second = {backup::RecordedOutcome::Kind::IoUnavailable, "short read"};
       },
       none},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Backed b;
    auto disc = sacd_core::read::import_iso(b.image);
    ASSERT_TRUE(disc.has_value());
    sacd_core::writegate::Baseline baseline{sacd_core::conformance::registry::validate_targets(*disc, b.image, {})};
    auto record = baseline.to_record();
    const auto fail = std::find_if(record.outcomes.begin(), record.outcomes.end(), [](const auto& o) {
      return o.second.kind == backup::RecordedOutcome::Kind::Fail;
    });
    ASSERT_NE(fail, record.outcomes.end()) << "the kit disc fails no check";
    const auto at = static_cast<std::size_t>(fail - record.outcomes.begin());
    row.change(record, at);
    ASSERT_TRUE(backup::attach_baseline(b.folder, record.outcomes).has_value());
    b.edit();

    const auto r = run_cli({"restore", b.folder.string(), "--yes"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, KIND_SECTORS + "\nRestored: " + b.image.string() + "\n");
    EXPECT_EQ(r.err, row.err(record, at));
    EXPECT_TRUE(cmp_identical(b.image, b.original));
  }
}

// A backup folder handed over by someone else, naming a file that is no disc
// image: nothing is written, whether the file is there or not, and a missing
// file is made only where --iso names it (and then only from a disc image).
TEST(RestoreE2e, ACraftedBackupWritesNothingButADiscImage) {
  kit::TempDir dir{"restore-e2e"};
  fs::create_directories(dir / "home" / ".ssh");
  const fs::path keys = dir / "home" / ".ssh" / "authorized_keys";
  const std::string key = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAA someone-else\n";
  const fs::path folder = dir / "Downloads" / "backup_20250102-030405";
  fs::create_directories(folder);
  kit::write_file(folder / "original.iso", key);
  backup::Manifest m;
  m.iso_path = keys.string();
  m.iso_size_before = key.size();
  m.kind = backup::BackupKind::FullFile;
  kit::write_file(folder / "manifest.json", *backup::manifest_text(m));

  for (const auto& named : {std::vector<std::string>{}, std::vector<std::string>{"--iso", keys.string()}}) {
    std::vector<std::string> args{"restore", folder.string(), "--yes"};
    args.insert(args.end(), named.begin(), named.end());
    const auto r = run_cli(args);
    EXPECT_EQ(r.code, 1);
    // After the warning that the backup holds no checksum of its bytes.
    EXPECT_TRUE(r.err.ends_with("\nrestore: " + en("diag.restore_backup_not_sacd") + "\n")) << r.err;
    EXPECT_FALSE(fs::exists(keys));
  }

  // A sector backup of a file that is no disc: the file stays as it is.
  const fs::path file = dir / "plain.iso";
  const std::string bytes(600 * 2048, 'x');
  kit::write_file(file, bytes);
  const backup::SectorRange ranges[] = {{510, 2}};
  const auto sectors = backup::create_backup(file, ranges, dir / "backups", 0);
  ASSERT_TRUE(sectors.has_value());
  kit::patch_file(file, 510 * 2048, "changed");
  const std::string changed = kit::read_file(file);
  const std::string refusal =
      "restore: " + orvisk::i18n::t_args("diag.restore_target_not_sacd", {{"path", file.string()}}) + "\n";
  auto r = run_cli({"restore", sectors->string(), "--iso", file.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.ends_with(refusal)) << r.err;
  r = run_cli({"restore", sectors->string(), "--iso", file.string(), "--yes"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, refusal);
  EXPECT_EQ(kit::read_file(file), changed);
}

// Backups made by hand to get past the restore's checks, each run with
// --yes and no --iso: nothing is written and no marker is left.
TEST(RestoreE2e, CraftedSectorBackupsAreRefusedBeforeAnyWrite) {
  struct Row {
    const char* name;
    std::function<safety_test::CraftedBackup(const fs::path& image, std::uint32_t audio)> craft;
    std::function<std::string(const fs::path& image)> err;
  };
  const auto diag = [](const std::string& key) {
    return [key](const fs::path& image) { return orvisk::i18n::t_args(key, {{"path", image.string()}, {"index", "1"}}); };
  };
  const std::vector<Row> rows = {
      {"the whole fingerprint window saved, the hash of its own bytes as the fingerprint", safety_test::forged_window,
       diag("diag.backup_audio_differs")},
      {"a copy of the same rip, its true fingerprint, changed audio sectors", safety_test::same_rip_sectors,
       diag("diag.backup_audio_differs")},
      {"a full copy of the same rip whose audio differs", safety_test::same_rip_full_file,
       diag("diag.backup_audio_differs")},
      {"overlapping ranges of different bytes", safety_test::overlapping_ranges, diag("diag.backup_range_inconsistent")},
      {"a NUL in the recorded path",
       [](const fs::path& image, std::uint32_t audio) {
         return safety_test::recording_path(image, audio, image.string() + std::string("\0.txt", 5));
       },
       diag("diag.backup_manifest_damaged")},
      {"a relative recorded path",
       [](const fs::path& image, std::uint32_t audio) {
         return safety_test::recording_path(image, audio, fs::relative(image).string());
       },
       diag("diag.backup_manifest_damaged")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    kit::TempDir dir{"restore-e2e"};
    const fs::path image = dir / "disc.iso";
    const auto layout = kit::write(cli_test::fingerprinted_disc(), image);
    const fs::path folder = dir / "Downloads" / "backup_20250102-030405";
    safety_test::write_crafted(folder, row.craft(image, layout.areas.at(0).audio_start));
    const std::string before = kit::read_file(image);
    const auto r = run_cli({"restore", folder.string(), "--yes"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.ends_with("restore: " + row.err(image) + "\n")) << r.err;
    EXPECT_EQ(r.out.find("Restored"), std::string::npos) << r.out;
    EXPECT_EQ(kit::read_file(image), before);
    EXPECT_FALSE(fs::exists(sacd_core::marker::marker_path(image)));
  }
}

// A backup whose recorded path is a link: the preview names the file the
// link leads to, which the restore writes; the link stays a link.
TEST(RestoreE2e, ThePreviewNamesTheFileALinkLeadsTo) {
  Backed b;
  const fs::path link = b.dir / "link.iso";
  fs::create_symlink(b.image, link);
  const auto made = run_cli({"backup", link.string(), (b.dir / "by-link").string()});
  ASSERT_EQ(made.code, 0) << made.err;
  const fs::path folder = printed_folder(made.out);
  b.edit();
  const std::string writes =
      "warning: " +
      orvisk::i18n::t_args("cli.restore_writes_file", {{"file", b.image.string()}, {"path", link.string()}}) + "\n";

  auto r = run_cli({"restore", folder.string()});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "Target ISO: " + link.string() + "\n" + KIND_SECTORS + "\n" + PREVIEW_HINT + "\n");
  EXPECT_EQ(r.err, writes);

  r = run_cli({"restore", folder.string(), "--yes"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, writes);
  EXPECT_TRUE(cmp_identical(b.image, b.original));
  EXPECT_TRUE(fs::is_symlink(link));

  // A file that is not there yet, named relative to the folder the program
  // runs in, is reached through no link.
  const fs::path fresh = fs::relative(b.dir / "new.iso");
  ASSERT_TRUE(fresh.is_relative());
  r = run_cli({"restore", folder.string(), "--iso", fresh.string()});
  EXPECT_EQ(r.err.find(orvisk::i18n::t_args("cli.restore_writes_file", {{"file", fresh.string()}, {"path", fresh.string()}})),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("through a link"), std::string::npos) << r.err;
}

// A backup without a fingerprint cannot tell that the file at its recorded
// path is still its disc: --yes alone confirms only what a preview proved,
// so the restore is refused with how to go on, and writes nothing; the
// person vouches for the file by naming it with --iso.
TEST(RestoreE2e, ABackupWithoutAFingerprintGoesOntoAnImageOnlyWhereItIsNamed) {
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "moved" : "at its recorded path");
    Backed b;
    b.rewrite_manifest([](backup::Manifest& m) {
      m.fingerprint.reset();
      m.integrity.reset();
    });
    b.edit();
    const fs::path target = moved ? b.dir / "moved.iso" : b.image;
    if (moved) fs::rename(b.image, target);
    if (!moved) {
      const std::string refused = "restore: " +
                                  orvisk::diag_render::render_error(sacd_core::error::SacdError::localized(
                                      sacd_core::diag::Diag::BackupIdentityNoFingerprint{target.string()})) +
                                  "\n  " + en("cli.restore_name_the_file") + "\n";
      for (const bool yes : {false, true}) {
        std::vector<std::string> args{"restore", b.folder.string()};
        if (yes) args.push_back("--yes");
        const auto r = run_cli(args);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_EQ(r.err, refused);
        EXPECT_FALSE(cmp_identical(target, b.original)) << "nothing is written";
      }
    }
    const auto r = run_cli({"restore", b.folder.string(), "--yes", "--iso", target.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, KIND_SECTORS + "\nRestored: " + target.string() + "\n");
    EXPECT_EQ(r.err, "warning: " + en("cli.restore_identity_unverified") + "\n");
    EXPECT_TRUE(cmp_identical(target, b.original));
  }
}

// A whole-file backup made without the disc's audio start records no
// fingerprint in its manifest; its audio, compared byte for byte with the
// image's before anything is replaced, tells the disc, so its preview doubts
// nothing.
TEST(RestoreE2e, AFullFileBackupIsPreviewedAsAWholeFile) {
  Backed b;
  const auto folder = backup::create_full_file_backup_with_progress(b.image, b.dir / "full", {});
  ASSERT_TRUE(folder.has_value());
  const std::string target = "Target ISO: " + b.image.string() + "\n";
  auto r = run_cli({"restore", folder->string()});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, target + KIND_FULL + "\n" + PREVIEW_HINT + "\n");
  EXPECT_EQ(r.err, "");
  // A whole-file restore makes a missing file only where --iso names it:
  // the preview says it is missing, and there is no disc to doubt.
  fs::remove(b.image);
  r = run_cli({"restore", folder->string()});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, target + KIND_FULL + "\n" + PREVIEW_HINT + "\n");
  EXPECT_EQ(r.err, TARGET_MISSING + "\n");
  r = run_cli({"restore", folder->string(), "--yes"});
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(fs::exists(b.image));
  r = run_cli({"restore", folder->string(), "--iso", b.image.string()});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  r = run_cli({"restore", folder->string(), "--iso", b.image.string(), "--yes"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(cmp_identical(b.image, b.original));
}

// `restore --yes` of a full copy reads the copy, the image's audio and what
// it wrote once each, as the restore alone does: the checks it asks before
// the restore read the tables and the fingerprints, and leave the audio to
// the restore, which compares it as it copies. They used to compare it
// first, reading the copy's audio and the image's once more. Besides those
// the program reads the tables and fingerprints of the files it judges and
// runs the conformance checks on the restored disc: a few MiB in all.
TEST(RestoreE2e, AFullFileRestoreWithYesReadsEachFileOnce) {
  kit::TempDir dir{"restore-e2e"};
  const fs::path image = dir / "disc.iso";
  kit::DiscSpec spec = cli_test::fingerprinted_disc();
  for (auto* area : {&*spec.stereo, &*spec.multichannel})
    for (auto& track : area->tracks) track.sectors = 1500;
  const auto layout = kit::write(spec, image);
  const std::string original = kit::read_file(image);
  const auto folder = backup::create_full_file_backup_with_progress(image, dir / "full", layout.areas.at(0).audio_start, {});
  ASSERT_TRUE(folder.has_value());
  std::string edited = original;
  for (std::size_t i = 511 * 2048; i < 512 * 2048; ++i) edited[i] = static_cast<char>(edited[i] ^ 0x5a);
  kit::write_file(image, edited);
  const std::uint64_t size = original.size();
  std::uint64_t audio = 0;
  for (const auto& area : layout.areas) audio += std::uint64_t{area.audio_sectors} * 2048;
  constexpr std::uint64_t TABLES = 8 << 20;
  const std::uint64_t before = safety_test::bytes_read_so_far();
  const auto r = run_cli({"restore", folder->string(), "--yes"});
  const std::uint64_t read = safety_test::bytes_read_so_far() - before;
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(kit::read_file(image) == original);
  EXPECT_LE(read, 2 * size + audio + TABLES) << "image " << size << " bytes, audio " << audio;
}

TEST(RestoreE2e, ArgumentRefusals) {
  const std::string needs_value = "restore: key --iso requires a value\n";
  cli_test::expect_refusals({
      {{"restore"}, "restore: no backup folder given\n\n", true},
      {{"restore", "--yes"}, "restore: no backup folder given\n\n", true},
      {{"restore", "--iso=a", "--iso", "b"}, "restore: --iso is given twice - give it once\n"},
      {{"restore", "f", "--iso="}, needs_value},
      {{"restore", "f", "--iso"}, needs_value},
      {{"restore", "f", "--iso", ""}, needs_value},
      {{"restore", "f", "--iso", "--yes"}, needs_value},
      {{"restore", "f", "--force"}, "restore: unknown flag: --force\n"},
      {{"restore", "f", "--yes=1"}, "restore: unknown flag: --yes=1\n"},
      {{"restore", "f", "g"}, "restore: extra argument: g\n"},
  });
}

// A folder with no readable manifest: without --iso nothing is printed but
// the error; with --iso the target line comes first.
TEST(RestoreE2e, APreviewWithoutAManifest) {
  kit::TempDir dir{"restore-e2e"};
  const fs::path folder = dir / "plain";
  fs::create_directories(folder);
  const fs::path image = dir / "disc.iso";
  kit::write_file(image, "not touched");

  auto r = run_cli({"restore", folder.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "restore: this folder is not a backup - \"manifest.json\" is missing. Pick the folder named like "
            "\"backup_<timestamp>\" itself.\n");

  r = run_cli({"restore", folder.string(), "--iso", image.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "Target ISO: " + image.string() + "\n");
  EXPECT_EQ(r.err, "restore: this folder is not a backup - \"manifest.json\" is missing.\n");
  EXPECT_EQ(kit::read_file(image), "not touched");
}

// Run as nobody in a folder nobody may change (CI runs as root, who may): the
// image is restored, but this backup's marker beside it cannot be removed.
TEST(RestoreE2e, AMarkerThatCannotBeRemovedIsReported) {
  Backed b;
  b.edit();
  ASSERT_TRUE(sacd_core::marker::arm(b.image, b.folder).has_value());
  const fs::path marker = sacd_core::marker::marker_path(b.image);
  for (const auto& e : fs::recursive_directory_iterator(b.dir.path()))
    ::chown(e.path().c_str(), e.path() == marker || e.is_directory() ? 0 : 65534, 65534);
  ::chown(b.image.c_str(), 65534, 65534);
  fs::permissions(b.dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);

  const auto r = cli_test::run_cli_under({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"},
                                         {"restore", b.folder.string(), "--yes"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, KIND_SECTORS + "\nRestored: " + b.image.string() + "\n");
  EXPECT_EQ(r.err, "warning: " + orvisk::i18n::t_args("restore.marker_not_cleared", {{"marker", marker.string()}}) +
                       "\n");
  EXPECT_TRUE(cmp_identical(b.image, b.original));
  EXPECT_TRUE(fs::exists(marker));
}

// An image saved again since the backup by a rebuild (a track title that no
// longer fits its block grows it, by less than 256 KiB) is called that by the
// preview and by the restore, in either language, and nothing is written.
TEST(RestoreE2e, AnImageRebuiltSinceTheBackupIsCalledThat) {
  Backed b;
  // An in-place edit first, which leaves its own backup beside the image.
  b.edit();
  const auto edits = edit_backups(b.dir.path());
  ASSERT_EQ(edits.size(), 1u);
  const auto grown = run_cli({"edit", b.image.string(), "--set-track", "stereo", "2", "title", std::string(6000, 'x'),
                              "--backup", (b.dir / "edit-backups").string()});
  ASSERT_EQ(grown.code, 0) << grown.err;
  const auto size = fs::file_size(b.image);
  const auto before = fs::file_size(b.original);
  ASSERT_GT(size, before);
  ASSERT_LE(size - before, 262'144u);
  const std::string rebuilt = kit::read_file(b.image);
  for (const auto& [folder, made_by] : {std::pair{b.folder, "the backup command"}, std::pair{edits[0], "the edit"}})
  for (const std::string lang : {"en", "ru"}) {
    orvisk::i18n::ACTIVE.set(lang);
    const std::string says = "restore: " + orvisk::diag_render::render_error(sacd_core::error::SacdError::localized(
                                               sacd_core::diag::Diag::BackupImageRebuiltAfter{b.image.string()}));
    orvisk::i18n::ACTIVE.set("en");
    for (const bool yes : {false, true}) {
      SCOPED_TRACE(std::string(made_by) + " " + lang + (yes ? " --yes" : " preview"));
      std::vector<std::string> args{"--lang", lang, "restore", folder.string()};
      if (yes) args.push_back("--yes");
      const auto r = run_cli(args);
      EXPECT_EQ(r.code, 1) << r.err;
      EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
      EXPECT_EQ(kit::read_file(b.image), rebuilt);
    }
  }
}

// A full copy one byte of which decayed where its audio fingerprint is read,
// over a disc edited since: the preview and the restore call it damaged, in
// either language, and write nothing. It used to be called another disc's,
// with advice to copy it over the image by hand.
TEST(RestoreE2e, ADamagedFullCopyIsCalledDamaged) {
  kit::TempDir dir{"restore-e2e"};
  const fs::path image = dir / "disc.iso";
  const auto layout = kit::write(cli_test::fingerprinted_disc(), image);
  const auto folder = backup::create_full_file_backup_with_progress(image, dir / "full", layout.areas.at(0).audio_start, {});
  ASSERT_TRUE(folder.has_value());
  ASSERT_EQ(run_cli({"edit", image.string(), "--set", "album-title", "Changed"}).code, 0);
  std::string copy = kit::read_file(*folder / "original.iso");
  copy[(std::uint64_t{layout.areas.at(0).audio_start} + 70) * 2048 + 7] ^= 1;
  kit::write_file(*folder / "original.iso", copy);
  const std::string edited = kit::read_file(image);
  for (const std::string lang : {"en", "ru"}) {
    orvisk::i18n::ACTIVE.set(lang);
    const std::string says = "restore: " + orvisk::diag_render::render_error(sacd_core::error::SacdError::localized(
                                               sacd_core::diag::Diag::BackupPayloadCorrupt{})) + "\n";
    orvisk::i18n::ACTIVE.set("en");
    for (const bool yes : {false, true}) {
      SCOPED_TRACE(lang + (yes ? " --yes" : " preview"));
      std::vector<std::string> args{"--lang", lang, "restore", folder->string()};
      if (yes) args.push_back("--yes");
      const auto r = run_cli(args);
      EXPECT_EQ(r.code, 1) << r.err;
      EXPECT_TRUE(r.err.ends_with(says)) << r.err;
      EXPECT_EQ(kit::read_file(image), edited);
    }
  }
}

// The kit's sample disc has a first area too short for a fingerprint. A
// full copy of it, at the path it records, is its disc by its audio: the
// preview doubts nothing and the restore puts it back byte for byte.
TEST(RestoreE2e, AFullCopyWithoutAFingerprintRestoresAtItsRecordedPath) {
  kit::TempDir dir{"restore-e2e"};
  const fs::path image = dir / "disc.iso";
  const auto layout = kit::write(kit::sample_disc(), image);
  const std::string original = kit::read_file(image);
  const auto folder = backup::create_full_file_backup_with_progress(image, dir / "full", layout.areas.at(0).audio_start, {});
  ASSERT_TRUE(folder.has_value());
  ASSERT_FALSE(backup::parse_manifest(*folder / "manifest.json")->fingerprint.has_value());
  ASSERT_EQ(run_cli({"edit", image.string(), "--set", "album-title", "Changed"}).code, 0);
  auto r = run_cli({"restore", folder->string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Target ISO: " + image.string() + "\n" + KIND_FULL + "\n" + PREVIEW_HINT + "\n");
  EXPECT_EQ(r.err, "");
  r = run_cli({"restore", folder->string(), "--yes"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(kit::read_file(image) == original);
}

// A disc whose first area is too short for a fingerprint, an edit's own
// backup, then a save that rebuilt the image: the backup is refused as one
// of an image rebuilt since, in either language, not as a file that is no
// disc image.
TEST(RestoreE2e, ABackupWithoutAFingerprintOfAnImageRebuiltSinceIsCalledThat) {
  kit::TempDir dir{"restore-e2e"};
  const fs::path image = dir / "disc.iso";
  kit::write(kit::sample_disc(), image);
  auto r = run_cli({"edit", image.string(), "--backup", (dir / "first").string(), "--set", "album-title", "Changed"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto size = fs::file_size(image);
  r = run_cli({"edit", image.string(), "--backup", (dir / "second").string(), "--set-track", "stereo", "1", "title",
               std::string(6000, 'x')});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_GT(fs::file_size(image), size);
  const auto first = edit_backups(dir / "first");
  ASSERT_EQ(first.size(), 1u);
  const std::string rebuilt = kit::read_file(image);
  for (const std::string lang : {"en", "ru"}) {
    orvisk::i18n::ACTIVE.set(lang);
    const std::string says = "restore: " + orvisk::diag_render::render_error(sacd_core::error::SacdError::localized(
                                               sacd_core::diag::Diag::BackupImageRebuiltAfter{image.string()}));
    orvisk::i18n::ACTIVE.set("en");
    for (const bool yes : {false, true}) {
      SCOPED_TRACE(lang + (yes ? " --yes" : " preview"));
      std::vector<std::string> args{"--lang", lang, "restore", first[0].string()};
      if (yes) args.push_back("--yes");
      r = run_cli(args);
      EXPECT_EQ(r.code, 1) << r.err;
      EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
      EXPECT_EQ(kit::read_file(image), rebuilt);
    }
  }
}
