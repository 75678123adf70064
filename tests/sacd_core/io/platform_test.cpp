// The platform layer under backups, markers and restores: positioned reads
// and writes, lengths, identities, listings that fail loudly, the image lock
// and the fault hook's counting and actions.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>

#include "kit/files.hpp"
#include "kit/temp.hpp"
#include "sacd_core/io/write.hpp"

namespace {

namespace io = sacd_core::io;
namespace fault = sacd_core::io::fault;
namespace fs = std::filesystem;

// Views the characters without copying them, so the text must outlive the span. The string
// literals passed here do, and their closing zero is not counted.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Platform, CreateFolderClaimsANameOnce) {
  kit::TempDir dir;
  ASSERT_TRUE(io::create_folder(dir / "x", 0777));
  // The second call has to fail although the folder is there: that is how a caller learns whether
  // it made the folder itself.
  auto again = io::create_folder(dir / "x", 0777);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), std::errc::file_exists);
  // A plain file under the name gives the same error as a folder would.
  kit::write_file(dir / "f", "");
  EXPECT_EQ(io::create_folder(dir / "f", 0777).error(), std::errc::file_exists);
  // Only the last level is made; a missing parent is an error.
  EXPECT_EQ(io::create_folder(dir / "none" / "x", 0777).error(), std::errc::no_such_file_or_directory);
}

// Inside a chosen folder (itself reached through a link here) the levels
// are made or entered only when they are real folders.
TEST(Platform, FoldersInsideAChosenOneAreNeverFollowedThroughALink) {
  kit::TempDir dir;
  fs::create_directories(dir / "real" / "made");
  fs::create_directory(dir / "target");
  fs::create_directory_symlink(dir / "real", dir / "chosen");
  fs::create_directory_symlink(dir / "target", dir / "real" / "album");
  fs::create_symlink(dir / "nowhere", dir / "real" / "dangling");
  kit::write_file(dir / "real" / "file", "");
  struct Case {
    const char* below;
    std::errc error;  // errc{} for success
    // The part below the chosen folder that the error must name; empty when it must name the
    // chosen folder itself.
    const char* level;
  };
  // The first case makes two levels below one that exists, and "." asks for the chosen folder
  // itself. The rest must fail at the first level that is not a real folder, or before any level
  // when the path is absolute or climbs out.
  const Case cases[] = {
      {"made/new/deeper", std::errc{}, ""},
      {".", std::errc{}, ""},
      {"album", std::errc::too_many_symbolic_link_levels, "album"},
      {"album/inside", std::errc::too_many_symbolic_link_levels, "album"},
      {"dangling/x", std::errc::too_many_symbolic_link_levels, "dangling"},
      {"file/x", std::errc::not_a_directory, "file"},
      {"../target", std::errc::invalid_argument, ""},
      {"/abs", std::errc::invalid_argument, ""},
  };
  for (const Case& c : cases) {
    auto made = io::create_folders_inside(dir / "chosen", c.below, 0777);
    if (c.error == std::errc{}) {
      EXPECT_TRUE(made) << c.below;
      continue;
    }
    ASSERT_FALSE(made) << c.below;
    EXPECT_EQ(made.error().error, c.error) << c.below;
    // For "album/inside" the level reported is the link "album", not "inside". The empty level is
    // handled apart because appending an empty path would add a trailing separator and the two
    // paths would no longer compare equal.
    EXPECT_EQ(made.error().level, *c.level == '\0' ? dir / "chosen" : dir / "chosen" / c.level) << c.below;
  }
  EXPECT_TRUE(fs::is_directory(dir / "real" / "made" / "new" / "deeper"));
  // Following the link for "album/inside" would have left a folder here.
  EXPECT_TRUE(fs::is_empty(dir / "target"));
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  // The chosen folder must exist already; it is not made along the way.
  EXPECT_EQ(io::create_folders_inside(dir / "missing", "x", 0777).error().error, std::errc::no_such_file_or_directory);
}

// A folder held open keeps the files made, renamed and removed through it
// once its path leads elsewhere: here the folder is moved away and a link to
// another folder put in its place before each step.
TEST(Platform, FilesAtAHeldFolderStayInItWhateverBecomesOfItsPath) {
  kit::TempDir dir;
  fs::create_directories(dir / "chosen" / "album");
  fs::create_directory(dir / "elsewhere");
  auto held = io::create_folders_inside(dir / "chosen", "album", 0777);
  ASSERT_TRUE(held);
  // From here on the old path leads to "elsewhere", while the held folder is the one now named
  // "moved". Anything that looked the path up again would show up in the wrong folder.
  fs::rename(dir / "chosen" / "album", dir / "chosen" / "moved");
  fs::create_directory_symlink(dir / "elsewhere", dir / "chosen" / "album");
  const fs::path moved = dir / "chosen" / "moved";
  {
    auto a = io::create_exclusive_at(*held, "a.tmp", 0666);
    ASSERT_TRUE(a);
    ASSERT_TRUE(io::write_all(*a, bytes_of("one")));
    auto b = io::create_exclusive_at(*held, "b.tmp", 0600, true);
    ASSERT_TRUE(b);
    ASSERT_TRUE(io::write_all(*b, bytes_of("two")));
    std::array<std::uint8_t, 3> back{};
    EXPECT_EQ(io::pread_all(*b, 0, back).value(), 3u);  // opened for reading too
  }
  // The name is still taken in the held folder, though the folder now at the old path has no such
  // file.
  EXPECT_EQ(io::create_exclusive_at(*held, "a.tmp", 0666).error(), std::errc::file_exists);
  ASSERT_TRUE(io::rename_no_replace_at(*held, "a.tmp", "a"));
  // The refused rename must leave "b.tmp" in place, since the next step renames it.
  EXPECT_EQ(io::rename_no_replace_at(*held, "b.tmp", "a").error(), std::errc::file_exists);
  ASSERT_TRUE(io::rename_replace_at(*held, "b.tmp", "b"));
  // Written through the real path and removed through the held folder, which shows that both reach
  // the same place.
  kit::write_file(moved / "c", "");
  io::remove_quietly_at(*held, "c");
  EXPECT_EQ(kit::list_names(moved), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(kit::read_file(moved / "a"), "one");
  EXPECT_EQ(kit::list_names(dir / "elsewhere"), std::vector<std::string>{});

  // A name is one entry of the folder: nothing that could lead out of it.
  fs::create_directory(moved / "sub");
  // Each name is tried as a file to create, as the target of a replacing rename and as the source
  // of a rename that does not replace.
  for (const char* name : {"sub/x", "../x", "..", ".", "", "/x"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(io::create_exclusive_at(*held, name, 0666).error(), std::errc::invalid_argument);
    EXPECT_EQ(io::rename_replace_at(*held, "a", name).error(), std::errc::invalid_argument);
    EXPECT_EQ(io::rename_no_replace_at(*held, name, "z").error(), std::errc::invalid_argument);
  }
  EXPECT_TRUE(fs::is_empty(moved / "sub"));

  // The fault points of the path forms hold for these too.
  {
    fault::Scoped full(fault::Plan{fault::Step::Create, ENOSPC});
    EXPECT_EQ(io::create_exclusive_at(*held, "d", 0666).error(), std::errc::no_space_on_device);
  }
  {
    fault::Scoped broken(fault::Plan{fault::Step::Rename, EIO});
    EXPECT_EQ(io::rename_no_replace_at(*held, "a", "e").error(), std::errc::io_error);
  }
  {
    // A fault is spent once it fires, so the second kind of rename needs one of its own.
    fault::Scoped broken(fault::Plan{fault::Step::Rename, EIO});
    EXPECT_EQ(io::rename_replace_at(*held, "a", "e").error(), std::errc::io_error);
  }
  // The failed calls changed nothing: "a" kept its name, and neither "d" nor "e" appeared.
  EXPECT_EQ(kit::list_names(moved), (std::vector<std::string>{"a", "b", "sub"}));
}

TEST(Platform, PositionedReadsWritesAndLength) {
  kit::TempDir dir;
  kit::write_file(dir / "f", "0123456789");
  auto file = io::open_existing(dir / "f", true);
  ASSERT_TRUE(file);
  // Overwrites in place and keeps the length: the file now holds "012abc6789".
  ASSERT_TRUE(io::pwrite_all(*file, 3, bytes_of("abc")));
  std::array<std::uint8_t, 8> buf{};
  // Eight bytes are asked for at offset 6 of a ten-byte file, so four come back. A start past the
  // end, as with 100 below, gives zero bytes and no error.
  EXPECT_EQ(io::pread_all(*file, 6, buf).value(), 4u);  // short only at the end
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 4), "6789");
  EXPECT_EQ(io::pread_all(*file, 100, buf).value(), 0u);
  ASSERT_TRUE(io::truncate(*file, 4));
  EXPECT_EQ(io::file_length(*file).value(), 4u);
  file->close();
  EXPECT_EQ(kit::read_file(dir / "f"), "012a");
}

TEST(Platform, OpenExistingRefusesWhatIsNotARegularFile) {
  kit::TempDir dir;
  // A plain blocking open of a fifo waits for the other end, so this case would hang the test if
  // the open did not avoid that.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "d");
  kit::write_file(dir / "f", "x");
  fs::create_symlink(dir / "f", dir / "link");
  struct Case {
    const char* name;
    fs::path path;
    io::Follow follow;
    std::errc want;
  };
  const Case cases[] = {
      {"fifo without a writer", dir / "fifo", io::Follow::Links, std::errc::invalid_argument},
      {"folder", dir / "d", io::Follow::Links, std::errc::is_a_directory},
      {"absent", dir / "none", io::Follow::Links, std::errc::no_such_file_or_directory},
      {"link refused", dir / "link", io::Follow::NoLinks, std::errc::too_many_symbolic_link_levels},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The error must be the same whether the file is opened for reading or for writing.
    for (const bool w : {false, true}) {
      auto r = io::open_existing(c.path, w, c.follow);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.want);
    }
  }
  // The link refused above opens when links may be followed, because it leads to a regular file.
  EXPECT_TRUE(io::open_existing(dir / "link", true, io::Follow::Links));
  // Opening for writing must not create the missing file.
  EXPECT_FALSE(fs::exists(dir / "none"));
}

TEST(Platform, FileIdTellsHardLinksAndCopiesApart) {
  kit::TempDir dir;
  kit::write_file(dir / "a", "x");
  kit::write_file(dir / "copy", "x");
  // A hard link is a second name for the same file and a symbolic link is followed to it, so both
  // share its id. The copy has equal content but is a different file.
  fs::create_hard_link(dir / "a", dir / "hard");
  fs::create_symlink(dir / "a", dir / "soft");
  const auto a = io::file_id(dir / "a").value();
  EXPECT_EQ(io::file_id(dir / "hard").value(), a);
  EXPECT_EQ(io::file_id(dir / "soft").value(), a);
  EXPECT_NE(io::file_id(dir / "copy").value(), a);
  // The id taken from an open file must match the one taken from a path, so the two can be
  // compared.
  auto f = io::open_existing(dir / "hard", false);
  EXPECT_EQ(io::file_id(*f).value(), a);
}

TEST(Platform, ListingFailsInsteadOfLookingEmpty) {
  kit::TempDir dir;
  fs::create_directory(dir / "empty");
  EXPECT_EQ(io::list_folder(dir / "empty").value(), std::vector<fs::path>{});
  auto absent = io::list_folder(dir / "none");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), std::errc::no_such_file_or_directory);
  // The folder listed fine above; with the fault armed the same call must report the error, as an
  // empty list would pass for a folder with nothing in it.
  fault::Scoped armed({fault::Step::List, EACCES});
  auto denied = io::list_folder(dir / "empty");
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(), std::errc::permission_denied);
}

TEST(Platform, ImageLockIsExclusiveAndFollowsAReplacedFile) {
  kit::TempDir dir;
  kit::write_file(dir / "a.iso", "old");
  {
    auto first = io::lock_image(dir / "a.iso");
    ASSERT_TRUE(first);
    // The first lock is still alive here. The second attempt fails at once instead of waiting,
    // even within the same process.
    auto second = io::lock_image(dir / "a.iso");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), std::errc::operation_would_block);
  }
  EXPECT_TRUE(io::lock_image(dir / "a.iso"));  // released with the value

  // The name is replaced between the lock and the check: the new file is locked.
  kit::write_file(dir / "new", "new");
  // The hook renames "new" over the image during the lock step. The lambda limits the armed fault
  // to this one call, while the lock it returns lives on for the probe.
  auto lock = [&] {
    fault::Scoped swap({fault::Step::Lock, 0, 0, 0, fault::Action::Call,
                        [&] { fs::rename(dir / "new", dir / "a.iso"); }});
    return io::lock_image(dir / "a.iso");
  }();
  ASSERT_TRUE(lock);
  // Opened after the swap, so this is the new file. Had only the replaced file been locked, the
  // probe would get its lock.
  const int probe = ::open((dir / "a.iso").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0) << "the file now under the name is not held";
  ::close(probe);
}

TEST(Platform, FaultSkipsRunsAndCanKill) {
  kit::TempDir dir;
  {
    // The last value lets two syncs pass before the third fails with EIO.
    fault::Scoped armed({fault::Step::Sync, EIO, 0, 2});
    auto f = io::create_exclusive(dir / "f", 0666);
    EXPECT_TRUE(io::sync(*f));
    EXPECT_TRUE(io::sync(*f));
    EXPECT_EQ(io::sync(*f).error(), std::errc::io_error);
    EXPECT_TRUE(io::sync(*f)) << "a fault is spent once it fired";
  }
  {
    // The second whole write call goes through untouched, the third fails after 2 bytes.
    auto f = io::create_exclusive(dir / "g", 0666);
    // Here 1 is the number of writes let through and 2 the bytes the failing one still writes, so
    // "aaaa" is followed by "bb" and the file ends at six bytes.
    fault::Scoped armed({fault::Step::Write, ENOSPC, 2, 1});
    EXPECT_TRUE(io::pwrite_all(*f, 0, bytes_of("aaaa")));
    EXPECT_EQ(io::pwrite_all(*f, 4, bytes_of("bbbb")).error(), std::errc::no_space_on_device);
    f->close();
    EXPECT_EQ(kit::read_file(dir / "g"), "aaaabb");
  }
  // The kill action ends the process that runs it, so it runs in a child. The child must leave
  // through _exit if it survives, or it would go on running the remaining tests.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    fault::arm({fault::Step::Rename, 0, 0, 0, fault::Action::Kill});
    (void)io::rename_replace(dir / "f", dir / "f2");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child that got past the rename would have exited normally with 0, so death by SIGKILL proves
  // the fault fired.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // The kill came before the rename took effect: the old name is still there and the new one is
  // not.
  EXPECT_TRUE(fs::exists(dir / "f"));
  EXPECT_FALSE(fs::exists(dir / "f2"));
}

TEST(Platform, ClockAndSleepCanBeReplaced) {
  // A time before 1970 has no unsigned value and must come out as 0 instead of wrapping to a huge
  // number.
  io::clock::set_now([] { return io::clock::TimePoint(std::chrono::seconds(-5)); });
  EXPECT_EQ(io::unix_time_ns(), 0u);
  io::clock::set_now([] { return io::clock::TimePoint(std::chrono::microseconds(1'500'001)); });
  // 1,500,001 microseconds times 1000, so the odd last microsecond is not rounded away.
  EXPECT_EQ(io::unix_time_ns(), 1'500'001'000u);
  io::clock::set_now({});
  std::vector<std::chrono::milliseconds> pauses;
  // The replacement only records the pause, so the test does not wait. It holds a reference to the
  // local vector and must be taken out again before the test returns.
  io::clock::set_sleep([&](std::chrono::milliseconds p) { pauses.push_back(p); });
  io::clock::sleep_for(std::chrono::milliseconds(200));
  io::clock::set_sleep({});
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(200)});
}

}  // namespace
