/*
 * Checks when a backup folder may be moved to the trash, and that a refusal leaves it untouched.
 * Each deletion runs in a forked child with its own home, and its outcome comes back through a
 * pipe as text. The parent then compares folder snapshots taken before and after, and looks into
 * the trash on disk. Markers beside the image decide whether a backup is still needed, so most
 * cases differ just in the markers they plant before the child starts.
 */
#include "orvisk/sacd/writer/backup_delete.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "sacd_core/io/write.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/safety/marker.hpp"

namespace backup_delete_test {

namespace fs = std::filesystem;
namespace io = sacd_core::io;
namespace marker = sacd_core::marker;
using orvisk::sacd::writer::delete_backup;
using sacd_core::diag::Diag;
using sacd_core::error::SacdError;

namespace {

// A kit image with a sector backup of its Master TOC beside it.
struct Fixture {
  kit::TempDir dir{"delete-backup"};
  fs::path image;
  fs::path backup;
  fs::path home;
  explicit Fixture(const std::string& image_folder = "images") {
    // Creates nested parents too, which lets a case ask for a folder such as gone/deeper.
    fs::create_directories(dir / image_folder);
    image = dir.path() / image_folder / "a.iso";
    kit::write(kit::sample_disc(), image);
    const sacd_core::backup::SectorRange ranges[] = {{510, 1}};
    auto made = sacd_core::backup::create_backup(image, ranges, dir / "backups", 0);
    // A failed backup leaves `backup` as an empty path and records the failure, so the cause shows
    // ahead of the checks that follow from it.
    if (!made) ADD_FAILURE() << made.error().debug();
    backup = made.value_or(fs::path{});
    home = dir / "home";
    fs::create_directories(home);
  }
  // The child sets XDG_DATA_HOME to home/data, and the desktop trash lies in a Trash folder under
  // that.
  fs::path trash() const { return home / "data" / "Trash"; }
};

// Runs delete_backup in a child whose home and data folders are the
// fixture's, so the trash it uses is a test folder (GLib reads those
// variables once per process). "ok", or the error's debug form.
std::string delete_in_child(const fs::path& folder, const fs::path& home,
                            const std::function<void()>& before = {}) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  // The child works on a copy of the parent's memory, so its environment and fault plans never
  // reach the parent. It leaves through _exit, since returning would run the rest of the test a
  // second time and exit would run the parent's exit handlers.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    // Runs after the environment is set and just before the deletion, so a fault armed here counts
    // the deletion's own steps and none of the fixture's.
    if (before) before();
    auto r = delete_backup(folder);
    io::fault::disarm();
    const std::string out = r ? std::string("ok") : r.error().debug();
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent has closed its write end, without which the read loop would never see the end of
  // the data. Reading comes before waitpid, so a child with a long message cannot block on a full
  // pipe while the parent waits for it.
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A crash or a nonzero exit overrides whatever text arrived, so partial output is not mistaken
  // for a result.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child died";
  return out;
}

std::string debug_of(Diag d) { return SacdError::localized(std::move(d)).debug(); }

// Everything under a folder with its bytes, to show a folder unchanged.
std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& folder) {
  // Paths are relative to the folder, so a snapshot taken before a move can be compared with one
  // taken inside the trash. Folders carry empty bytes, and the sort removes the unspecified
  // directory order.
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    out.emplace_back(fs::relative(e.path(), folder).string(), e.is_regular_file() ? kit::read_file(e.path()) : "");
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(DeleteBackup, RefusesWhatIsNoBackupOrMayStillBeNeeded) {
  struct Case {
    const char* name;
    std::function<fs::path(Fixture&)> set_up;  // the folder to delete
    // A function rather than a string, because one expected message names a path that exists only
    // once the fixture is built.
    std::function<std::string(Fixture&)> want;
    std::function<void()> in_child = {};
  };
  const auto protected_by = [](Fixture&) { return debug_of(Diag::BackupProtectedByUnfinishedWrite{}); };
  const auto not_backup = [](Fixture&) { return debug_of(Diag::NotABackupFolder{}); };
  const Case cases[] = {
      {"no manifest",
       [](Fixture& f) {
         // Holds a file with a backup's usual name but no manifest, so the name alone must not be
         // enough.
         fs::create_directories(f.dir / "plain");
         kit::write_file(f.dir / "plain" / "sectors.bin", "x");
         return f.dir / "plain";
       },
       not_backup},
      {"unreadable manifest",
       [](Fixture& f) {
         kit::write_file(f.backup / "manifest.json", "{ not json");
         return f.backup;
       },
       not_backup},
      {"the image's own marker",
       [](Fixture& f) {
         EXPECT_TRUE(marker::arm(f.image, f.backup).has_value());
         return f.backup;
       },
       protected_by},
      {"the marker of the image under its earlier name",
       [](Fixture& f) {
         // No image called earlier.iso is ever written. The marker must be found by looking
         // through the folder, since the backup records a.iso as its image.
         const fs::path earlier = f.image.parent_path() / "earlier.iso";
         EXPECT_TRUE(marker::arm(earlier, f.backup).has_value());
         return f.backup;
       },
       protected_by},
      {"a damaged marker of the image",
       [](Fixture& f) {
         // An unreadable marker cannot say which backup it names, so next to this backup's own
         // image it has to count as naming this one.
         kit::write_file(marker::marker_path(f.image), "{ damaged");
         return f.backup;
       },
       protected_by},
      {"a damaged marker whose image is gone",
       [](Fixture& f) {
         // With gone.iso absent, the marker may belong to this image under a former name. Where
         // the other image does exist, a damaged marker does not block, as the next test shows.
         kit::write_file(marker::marker_path(f.image.parent_path() / "gone.iso"), "{ damaged");
         return f.backup;
       },
       protected_by},
      {"a marker naming a backup folder that cannot be resolved",
       [](Fixture& f) {
         const fs::path other = f.image.parent_path() / "other.iso";
         kit::write_file(other, "x");
         kit::write_file(f.dir / "plain-file", "x");
         // Resolution fails with ENOTDIR, not "not found": it may be this backup.
         EXPECT_TRUE(marker::arm(other, f.dir / "plain-file" / "backup").has_value());
         return f.backup;
       },
       protected_by},
      {"an image folder that cannot be listed",
       [](Fixture& f) { return f.backup; },
       [](Fixture& f) {
         // The expected folder is taken from the target the backup itself records, so the message
         // is compared with that spelling of the path. The fault skips one listing and fails the
         // second with EIO: an unknown answer has to refuse, not pass as no markers.
         const fs::path recorded(sacd_core::backup::backup_target(f.backup).value_or(""));
         return debug_of(Diag::BackupProtectionUnknown{recorded.parent_path().string()});
       },
       // The backup folder's own listing (its layout) comes first.
       [] { io::fault::arm({.step = io::fault::Step::List, .error = EIO, .skip = 1}); }},
  };
  for (const auto& c : cases) {
    // A new fixture per case keeps one case's markers from protecting the next case's backup.
    Fixture f;
    const fs::path folder = c.set_up(f);
    // Taken after the set-up, so damage done on purpose, such as the broken manifest, belongs to
    // the expected state.
    const auto before = snapshot(folder);
    EXPECT_EQ(delete_in_child(folder, f.home, c.in_child), c.want(f)) << c.name;
    EXPECT_EQ(snapshot(folder), before) << c.name;
    // The trash folder must not even exist, which shows that the refusal came before anything was
    // moved.
    EXPECT_FALSE(fs::exists(f.trash())) << c.name;
  }
}

TEST(DeleteBackup, MarkersThatProtectNothingDoNotBlock) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> set_up;
    std::string image_folder = "images";
  };
  const Case cases[] = {
      {"no marker at all", [](Fixture&) {}},
      {"a marker naming a backup folder that no longer exists",
       [](Fixture& f) {
         // The named folder is plainly not found, so the marker cannot mean this backup. This
         // differs from the ENOTDIR case above, where the lookup itself fails.
         const fs::path other = f.image.parent_path() / "other.iso";
         kit::write_file(other, "x");
         EXPECT_TRUE(marker::arm(other, f.dir / "backups" / "vanished").has_value());
       }},
      {"another image's damaged marker",
       [](Fixture& f) {
         const fs::path other = f.image.parent_path() / "other.iso";
         kit::write_file(other, "x");
         kit::write_file(marker::marker_path(other), "{ damaged");
       }},
      {"an image whose folder is gone",
       [](Fixture& f) { fs::remove_all(f.image.parent_path()); }, "gone/deeper"},
  };
  for (const auto& c : cases) {
    Fixture f(c.image_folder);
    c.set_up(f);
    const auto before = snapshot(f.backup);
    ASSERT_EQ(delete_in_child(f.backup, f.home), "ok") << c.name;
    EXPECT_FALSE(fs::exists(f.backup)) << c.name;
    // The trash is new for each case, so the folder is expected under its own name with no suffix.
    const fs::path trashed = f.trash() / "files" / f.backup.filename();
    EXPECT_EQ(snapshot(trashed), before) << c.name;
  }
}

TEST(DeleteBackup, TheTrashKeepsTheFolderItsOriginAndSameNamesApart) {
  Fixture f;
  // A second backup folder of the same name in another parent.
  const fs::path twin = f.dir / "elsewhere" / f.backup.filename();
  fs::create_directories(twin.parent_path());
  fs::copy(f.backup, twin, fs::copy_options::recursive);
  // The changed README makes the two contents differ, so the checks below can tell which folder
  // became which entry.
  kit::write_file(twin / "README.txt", "the twin");
  const auto first = snapshot(f.backup);
  const auto second = snapshot(twin);

  ASSERT_EQ(delete_in_child(f.backup, f.home), "ok");
  // Both deletions share one home, so the second meets a name already taken in the trash.
  ASSERT_EQ(delete_in_child(twin, f.home), "ok");
  EXPECT_FALSE(fs::exists(f.backup));
  EXPECT_FALSE(fs::exists(twin));

  const auto names = kit::list_names(f.trash() / "files");
  ASSERT_EQ(names.size(), 2u);
  std::vector<std::vector<std::pair<std::string, std::string>>> contents;
  std::vector<std::string> origins;
  for (const auto& n : names) {
    contents.push_back(snapshot(f.trash() / "files" / n));
    const std::string info = kit::read_file(f.trash() / "info" / (n + ".trashinfo"));
    EXPECT_TRUE(info.starts_with("[Trash Info]\n")) << info;
    EXPECT_NE(info.find("\nDeletionDate="), std::string::npos) << info;
    const auto at = info.find("\nPath=");
    ASSERT_NE(at, std::string::npos) << info;
    // The match begins at the newline and is 6 characters long, so the value starts at `at` + 6.
    // In "[Trash Info]\nPath=/a\n" `at` is 12, the value starts at 18, the next newline is at 20,
    // and the length is 20 - 12 - 6 = 2.
    origins.push_back(info.substr(at + 6, info.find('\n', at + 1) - at - 6));
  }
  std::sort(origins.begin(), origins.end());
  // Canonical paths are used because the temporary folder may be reached through a symbolic link.
  std::vector<std::string> want{fs::canonical(f.dir.path()).string() + "/backups/" + f.backup.filename().string(),
                                fs::canonical(f.dir.path()).string() + "/elsewhere/" + f.backup.filename().string()};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(origins, want);
  // Either order is accepted, as the test does not rely on which name the trash gives the second
  // folder.
  EXPECT_TRUE((contents[0] == first && contents[1] == second) || (contents[0] == second && contents[1] == first));
}

TEST(DeleteBackup, AcrossFileSystemsTheFolderIsNeverCopied) {
  Fixture f;
  struct stat here {}, there {};
  ASSERT_EQ(::stat(f.dir.path().c_str(), &here), 0);
  ASSERT_EQ(::stat("/dev/shm", &there), 0);
  // On a single file system the move would be an ordinary rename and the test would prove nothing.
  ASSERT_NE(here.st_dev, there.st_dev) << "the test needs /dev/shm on a file system of its own";

  // The process id keeps parallel runs apart.
  const fs::path elsewhere = fs::path("/dev/shm") / ("orvisk-trash-" + std::to_string(::getpid()));
  fs::create_directories(elsewhere);
  const fs::path folder = elsewhere / f.backup.filename();
  fs::copy(f.backup, folder, fs::copy_options::recursive);
  const auto before = snapshot(folder);

  const std::string result = delete_in_child(folder, f.home);
  // Never in the home trash, which lies on the other file system.
  EXPECT_FALSE(fs::exists(f.trash() / "files" / folder.filename()));
  // Two outcomes are right: the folder went to a trash on its own file system, or the deletion
  // failed and left it whole.
  if (result == "ok") {
    EXPECT_FALSE(fs::exists(folder));
    const fs::path own = fs::path("/dev/shm") / (".Trash-" + std::to_string(::getuid())) / "files";
    bool found = false;
    for (const auto& n : kit::list_names(own)) {
      // This trash belongs to the user and may hold unrelated entries. A prefix match also catches
      // a name that was given a suffix on collision, and the matches are removed with their info
      // files once compared.
      if (!n.starts_with(folder.filename().string())) continue;
      if (snapshot(own / n) == before) found = true;
      fs::remove_all(own / n);
      fs::remove(own.parent_path() / "info" / (n + ".trashinfo"));
    }
    EXPECT_TRUE(found);
  } else {
    EXPECT_NE(result.find("recycle-bin operation failed: "), std::string::npos) << result;
    EXPECT_EQ(snapshot(folder), before);
  }
  // This folder lies outside the fixture's temporary directory, so it needs its own removal.
  fs::remove_all(elsewhere);
}

}  // namespace backup_delete_test
