// `orvisk-cli delete-backup` through the real program: the preview, the
// refusals, and the folder moved into a trash under a test XDG_DATA_HOME.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "backup_support.hpp"
#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "orvisk/i18n.hpp"
#include "run_cli.hpp"
#include "sacd_core/safety/marker.hpp"

namespace {

namespace fs = std::filesystem;
using cli_test::lines_of;
using cli_test::printed_folder;
using cli_test::run_cli;

const std::string PREVIEW_HINT =
    "Preview only - nothing was deleted. Re-run with --yes to delete it to the OS trash (recoverable).";

// An image with a backup made by the backup command, and a home of its own
// whose trash the deletion uses.
struct Backed {
  kit::TempDir dir{"delete-backup-e2e"};
  fs::path image = dir / "disc.iso";
  fs::path folder;
  fs::path home = dir / "home";
  cli_test::RunOptions in_dir{.env = {{"HOME", (dir / "home").string()},
                                      {"XDG_DATA_HOME", (dir / "home" / "data").string()}},
                              .cwd = dir.path().string()};
  Backed() {
    kit::write(kit::sample_disc(), image);
    fs::create_directories(home);
    const auto r = run_cli({"backup", image.string(), (dir / "backups").string()});
    EXPECT_EQ(r.code, 0) << r.err;
    folder = printed_folder(r.out);
  }
  fs::path trash() const { return home / "data" / "Trash"; }
  // The folder as a user in the test folder types it.
  std::string typed() const { return fs::relative(folder, dir.path()).string(); }
};

}  // namespace

TEST(DeleteBackupE2e, PreviewNamesTheFolderAndItsImageAndMovesNothing) {
  Backed b;
  const auto before = kit::list_names(b.folder);
  const auto r = run_cli({"delete-backup", b.typed()}, b.in_dir);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{"Would delete backup folder: " + b.typed(),
                                                       "Backup of ISO: " + b.image.string(), PREVIEW_HINT}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(kit::list_names(b.folder), before);
  EXPECT_FALSE(fs::exists(b.trash()));
}

// --yes before or after the folder: the folder goes to files/ of the trash
// with its record in info/, and the line names it as typed.
TEST(DeleteBackupE2e, YesMovesTheFolderIntoTheTrash) {
  for (const bool yes_first : {true, false}) {
    SCOPED_TRACE(yes_first ? "--yes first" : "--yes last");
    Backed b;
    const std::string name = b.folder.filename().string();
    const std::string payload = kit::read_file(b.folder / "sectors.bin");
    const auto r = run_cli(yes_first ? std::vector<std::string>{"delete-backup", "--yes", b.typed()}
                                     : std::vector<std::string>{"delete-backup", b.typed(), "--yes"},
                           b.in_dir);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Deleted (moved to the OS trash): " + b.typed() + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(b.folder));
    EXPECT_EQ(kit::read_file(b.trash() / "files" / name / "sectors.bin"), payload);
    const std::string info = kit::read_file(b.trash() / "info" / (name + ".trashinfo"));
    EXPECT_TRUE(info.starts_with("[Trash Info]\n")) << info;
    EXPECT_NE(info.find("\nPath=" + fs::canonical(b.dir.path()).string() + "/backups/" + name + "\n"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("\nDeletionDate="), std::string::npos) << info;
  }
}

// A folder that is not one of our backups: the would-delete line first, then
// the refusal; with --yes the refusal alone. Nothing moves.
TEST(DeleteBackupE2e, AFolderThatIsNoBackupIsRefused) {
  Backed b;
  const fs::path plain = b.dir / "plain";
  fs::create_directories(plain);
  kit::write_file(plain / "sectors.bin", "x");
  const std::string refusal = "delete-backup: " + orvisk::i18n::t_in("en", "main.not_backup_folder") + "\n";

  auto r = run_cli({"delete-backup", "plain"}, b.in_dir);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "Would delete backup folder: plain\n");
  EXPECT_EQ(r.err, refusal);

  r = run_cli({"delete-backup", "plain", "--yes"}, b.in_dir);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, refusal);
  EXPECT_EQ(kit::read_file(plain / "sectors.bin"), "x");
  EXPECT_FALSE(fs::exists(b.trash()));
}

// The preview does not look for unfinished writes; the deletion does, and
// keeps the only thing that can put the image back.
TEST(DeleteBackupE2e, ABackupAMarkerNamesMustBeRestoredFirst) {
  Backed b;
  ASSERT_TRUE(sacd_core::marker::arm(b.image, b.folder).has_value());
  auto r = run_cli({"delete-backup", b.typed()}, b.in_dir);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(lines_of(r.out).size(), 3u) << r.out;

  r = run_cli({"delete-backup", "--yes", b.typed()}, b.in_dir);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "delete-backup: an unfinished write of the image this backup protects is still marked. This folder is the "
            "only thing that can put the image back - restore it first, then the backup can be deleted.\n");
  EXPECT_TRUE(fs::exists(b.folder / "sectors.bin"));
  EXPECT_FALSE(fs::exists(b.trash()));
}

TEST(DeleteBackupE2e, ArgumentRefusals) {
  cli_test::expect_refusals({
      {{"delete-backup"}, "delete-backup: no backup folder given\n\n", true},
      {{"delete-backup", "--yes"}, "delete-backup: no backup folder given\n\n", true},
      {{"delete-backup", "f", "--yes=1"}, "delete-backup: unknown flag: --yes=1\n"},
      {{"delete-backup", "f", "--yess"}, "delete-backup: unknown flag: --yess\n"},
      {{"delete-backup", "-y", "f"}, "delete-backup: unknown flag: -y\n"},
      {{"delete-backup", "f", "g", "--yes"}, "delete-backup: extra argument: g\n"},
  });
}

// A manifest copied into a folder of other things does not make it a backup
// folder: neither the preview nor --yes acts on it, and the sentence names
// what does not belong. Each row adds one foreign entry to a real backup.
TEST(DeleteBackupE2e, AFolderHoldingMoreThanABackupIsNotRemoved) {
  struct Case {
    const char* what;
    std::function<fs::path(const fs::path&)> add;  // returns the foreign entry
  };
  const std::vector<Case> cases = {
      {"another file", [](const fs::path& f) { kit::write_file(f / "thesis.odt", "years of work"); return f / "thesis.odt"; }},
      {"a sub-folder", [](const fs::path& f) { fs::create_directory(f / "Photos"); return f / "Photos"; }},
      {"the other kind's payload", [](const fs::path& f) { kit::write_file(f / "original.iso", "x"); return f / "original.iso"; }},
      {"a link in place of the read-me", [](const fs::path& f) {
         fs::remove(f / "README.txt");
         fs::create_symlink("/etc/hostname", f / "README.txt");
         return f / "README.txt";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Backed b;
    const fs::path foreign = c.add(b.folder);
    const auto before = kit::list_names(b.folder);
    const std::string refusal =
        "delete-backup: " + orvisk::i18n::t_args("main.backup_folder_holds_other", {{"path", foreign.string()}}) + "\n";
    for (const bool yes : {false, true}) {
      auto args = std::vector<std::string>{"delete-backup", b.folder.string()};
      if (yes) args.push_back("--yes");
      const auto r = run_cli(args, b.in_dir);
      EXPECT_EQ(r.code, 1) << r.out << r.err;
      EXPECT_TRUE(r.err.ends_with(refusal)) << r.err;
      EXPECT_EQ(kit::list_names(b.folder), before);
      EXPECT_FALSE(fs::exists(b.trash()));
    }
  }
}

// A trash that cannot be made (its folder's parent is a file): the sentence
// is the trash's own reason, in either language, and the folder stays whole.
TEST(DeleteBackupE2e, ATrashThatRefusesIsToldWithItsOwnReason) {
  for (const std::string lang : {"en", "ru"}) {
    SCOPED_TRACE(lang);
    Backed b;
    kit::write_file(b.home / "data", "a file where the data folder would be");
    const auto before = kit::list_names(b.folder);
    const auto r = run_cli({"--lang", lang, "delete-backup", b.typed(), "--yes"}, b.in_dir);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string sentence = orvisk::i18n::t_in(lang, "main.trash_refused");
    const std::string lead = "delete-backup: " + sentence.substr(0, sentence.find("{reason}"));
    ASSERT_TRUE(r.err.starts_with(lead)) << r.err;
    // The reason is the trash's: it names the trash folder it could not make.
    EXPECT_NE(r.err.find((b.home / "data" / "Trash").string(), lead.size()), std::string::npos) << r.err;
    EXPECT_EQ(kit::list_names(b.folder), before);
  }
}
