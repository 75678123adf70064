/*
 * Exercises atomic_write against real folders, then the suffix generator. A typical test makes its
 * own temporary folder, writes through atomic_write, and checks the returned result, the bytes of
 * the target and the folder listing, where a leftover temporary file would show up as an extra
 * name. Failures come either from real obstacles, such as a folder in the target's place, or from
 * a fault plan armed for one step of the write. The umask and the current folder belong to the
 * whole process, so tests that change them put them back before an assertion can leave the test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "kit/files.hpp"
#include "kit/temp.hpp"
#include "sacd_desktop/atomic_write.hpp"
#include "sacd_desktop/platform.hpp"
#include "sacd_desktop/unique_suffix.hpp"

namespace {

namespace fault = sacd_desktop::platform::fault;
using sacd_desktop::atomic_write;

// The two texts differ in length as well as wording, so a target cut short or partly overwritten
// equals neither of them.
const std::string OLD = "old contents of the target\n";
const std::string NEW = "new contents, somewhat longer than the old ones\n";

TEST(AtomicWrite, CreatesFoldersAndFile) {
  kit::TempDir dir;
  const auto target = dir / "a" / "b" / "file.bin";
  ASSERT_TRUE(atomic_write(target, NEW));
  EXPECT_EQ(kit::read_file(target), NEW);
  // The exact listing proves that the write left no second name beside the target.
  EXPECT_EQ(kit::list_names(dir / "a" / "b"), std::vector<std::string>{"file.bin"});
}

TEST(AtomicWrite, EmptyContentsMakeAnEmptyFile) {
  kit::TempDir dir;
  ASSERT_TRUE(atomic_write(dir / "empty", std::string_view()));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "empty"));
  EXPECT_EQ(std::filesystem::file_size(dir / "empty"), 0u);
}

TEST(AtomicWrite, ReplacesTargetWithoutLeftovers) {
  kit::TempDir dir;
  kit::write_file(dir / "t", OLD);
  ASSERT_TRUE(atomic_write(dir / "t", NEW));
  EXPECT_EQ(kit::read_file(dir / "t"), NEW);
  EXPECT_EQ(kit::list_names(dir.path()), std::vector<std::string>{"t"});
}

TEST(AtomicWrite, PathWithoutFolderWritesIntoCurrentFolder) {
  kit::TempDir dir;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const auto result = atomic_write("plain.txt", NEW);
  // Restored before the first assertion: ASSERT_TRUE returns from the test on failure, and later
  // tests would then run inside a folder that is about to be deleted.
  std::filesystem::current_path(previous);
  ASSERT_TRUE(result);
  EXPECT_EQ(kit::read_file(dir / "plain.txt"), NEW);
  EXPECT_EQ(kit::list_names(dir.path()), std::vector<std::string>{"plain.txt"});
}

TEST(AtomicWrite, ModesApplyToNewFileAndFolders) {
  kit::TempDir dir;
  // A fixed mask makes the outcome independent of the runner's own. 022 clears no bit of 0600 or
  // 0700, so both modes must come out exactly as requested.
  const mode_t old_mask = ::umask(022);
  const auto result = atomic_write(dir / "private" / "f", NEW, {.file_mode = 0600, .folder_mode = 0700});
  ::umask(old_mask);
  ASSERT_TRUE(result);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "private").c_str(), &st), 0);
  // The type bits are masked off, since st_mode holds them next to the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir / "private" / "f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicWrite, TargetIsAFolder) {
  kit::TempDir dir;
  std::filesystem::create_directory(dir / "t");
  // A file inside shows that a refused write has neither emptied nor replaced the folder.
  kit::write_file(dir / "t" / "inside", OLD);
  const auto result = atomic_write(dir / "t", NEW);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::errc::is_a_directory);
  EXPECT_EQ(kit::list_names(dir.path()), std::vector<std::string>{"t"});
  EXPECT_EQ(kit::read_file(dir / "t" / "inside"), OLD);
}

TEST(AtomicWrite, ParentIsAFile) {
  kit::TempDir dir;
  kit::write_file(dir / "f", OLD);
  // The obstacle sits two levels above the target, so it is met while folders are being made,
  // before there is a place for a temporary file.
  const auto result = atomic_write(dir / "f" / "sub" / "t", NEW);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::errc::not_a_directory);
  EXPECT_EQ(kit::read_file(dir / "f"), OLD);
}

TEST(AtomicWrite, SymlinkedTemporaryNameIsRefused) {
  // Temporary files are created exclusively and without following links: a
  // link planted under the name is refused, never written through.
  kit::TempDir dir;
  kit::write_file(dir / "victim", OLD);
  std::filesystem::create_symlink(dir / "victim", dir / "link");
  const auto file = sacd_desktop::platform::create_exclusive(dir / "link", 0600);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), std::errc::file_exists);
  EXPECT_EQ(kit::read_file(dir / "victim"), OLD);
}

struct InjectedCase {
  const char* name;
  fault::Plan plan;
};

// Each step failing in turn: the error comes back, the temporary file is
// gone and the old target is byte-identical.
TEST(AtomicWrite, InjectedFailuresLeaveTargetUntouched) {
  // Each row pairs a step with the errno it should give. The write rows add a count: half of NEW's
  // 48 bytes in one, 0 in the other, which covers a partly filled temporary file as well as one
  // with nothing in it.
  const std::vector<InjectedCase> cases = {
      {"create", {fault::Step::Create, EACCES}},
      {"write fails half way", {fault::Step::Write, ENOSPC, NEW.size() / 2}},
      {"write fails at once", {fault::Step::Write, EIO, 0}},
      {"flush", {fault::Step::Sync, EIO}},
      {"close", {fault::Step::Close, EIO}},
      {"rename", {fault::Step::Rename, EBUSY}},
  };
  for (const auto& c : cases) {
    kit::TempDir dir;
    kit::write_file(dir / "target", OLD);
    // Armed once the old target is in place, and fresh for each row. Locals are destroyed in
    // reverse order, so the plan goes before the temporary folder does.
    fault::Scoped armed(c.plan);
    const auto result = atomic_write(dir / "target", NEW);
    ASSERT_FALSE(result) << c.name;
    // The plan's errno has to come back unchanged, in the generic category, and not as an error
    // from cleaning up.
    EXPECT_EQ(result.error(), std::error_code(c.plan.error, std::generic_category())) << c.name;
    EXPECT_EQ(kit::read_file(dir / "target"), OLD) << c.name;
    EXPECT_EQ(kit::list_names(dir.path()), std::vector<std::string>{"target"}) << c.name;
  }
}

TEST(AtomicWrite, InjectedFailureWithoutOldTargetLeavesNothing) {
  kit::TempDir dir;
  fault::Scoped armed({fault::Step::Write, ENOSPC, 3});
  ASSERT_FALSE(atomic_write(dir / "sub" / "target", NEW));
  // The folder made on the way may stay; what must be absent is a target or a temporary file
  // inside it.
  EXPECT_TRUE(kit::list_names(dir / "sub").empty());
}

TEST(AtomicWrite, FolderCreationFailureStopsEarly) {
  kit::TempDir dir;
  fault::Scoped armed({fault::Step::CreateFolder, EACCES});
  const auto result = atomic_write(dir / "new" / "target", NEW);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::errc::permission_denied);
  EXPECT_TRUE(kit::list_names(dir.path()).empty());
}

// An error here does not mean that the old contents were kept: callers must not treat a failed
// result as proof that nothing changed.
TEST(AtomicWrite, FolderFlushFailureIsReportedAfterTheRename) {
  kit::TempDir dir;
  kit::write_file(dir / "target", OLD);
  fault::Scoped armed({fault::Step::SyncFolder, EIO});
  const auto result = atomic_write(dir / "target", NEW);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::errc::io_error);
  // The rename has happened: the target is whole, and new.
  EXPECT_EQ(kit::read_file(dir / "target"), NEW);
  EXPECT_EQ(kit::list_names(dir.path()), std::vector<std::string>{"target"});
}

TEST(AtomicWrite, ConcurrentWritersNeverMix) {
  kit::TempDir dir;
  const auto target = dir / "shared";
  std::vector<std::string> payloads;
  // Lengths 4096, 5096, 6096 and 7096 with the letters a to d: a blend of two writers differs from
  // each payload in its length or its letters.
  for (int i = 0; i < 4; ++i) payloads.push_back(std::string(4096 + i * 1000, static_cast<char>('a' + i)));
  std::vector<std::jthread> writers;
  for (const auto& p : payloads) {
    // Capturing p by reference is sound because payloads is complete before the first thread
    // starts and is not resized afterwards. A failed ASSERT_TRUE leaves just this lambda, so the
    // other writers go on.
    writers.emplace_back([&target, &p] {
      for (int n = 0; n < 10; ++n) ASSERT_TRUE(atomic_write(target, p));
    });
  }
  // Destroying a jthread joins it, so this waits for all writers; reading earlier could catch a
  // temporary file in the listing.
  writers.clear();
  const std::string result = kit::read_file(target);
  EXPECT_NE(std::find(payloads.begin(), payloads.end(), result), payloads.end());
  EXPECT_EQ(kit::list_names(dir.path()), std::vector<std::string>{"shared"});
}

TEST(UniqueSuffix, FormAndCounter) {
  // Three decimal numbers joined by hyphens: process id, counter and clock in nanoseconds. The
  // pattern admits no leading zeros.
  const std::regex form("(0|[1-9][0-9]*)-(0|[1-9][0-9]*)-(0|[1-9][0-9]*)");
  const std::string first = sacd_desktop::unique_suffix();
  const std::string second = sacd_desktop::unique_suffix();
  std::smatch a, b;
  ASSERT_TRUE(std::regex_match(first, a, form)) << first;
  ASSERT_TRUE(std::regex_match(second, b, form)) << second;
  EXPECT_EQ(std::stoul(a[1]), static_cast<unsigned long>(::getpid()));
  // The counter must rise by exactly one between two calls, while the clock part may repeat when
  // both calls read the same time. Uniqueness within the process therefore rests on the counter.
  EXPECT_EQ(std::stoull(b[2]), std::stoull(a[2]) + 1);
  EXPECT_GE(std::stoull(b[3]), std::stoull(a[3]));
  EXPECT_GT(std::stoull(a[3]), 1'600'000'000'000'000'000ull);  // a clock reading after 2020
}

TEST(UniqueSuffix, ClockPartAndWideNumbers) {
  using sacd_desktop::format_suffix;
  using sacd_desktop::platform::u128;
  using sacd_desktop::platform::unix_time_ns;
  // A time before 1970 becomes 0 and brings no minus sign into the name, which would add a fourth
  // hyphenated part.
  EXPECT_EQ(format_suffix(7, 0, unix_time_ns(-1, 999'999'999)), "7-0-0");
  EXPECT_EQ(format_suffix(7, 3, unix_time_ns(0, 0)), "7-3-0");
  EXPECT_EQ(format_suffix(4312, 12, unix_time_ns(1'765'544'109, 123'456'789)), "4312-12-1765544109123456789");
  // The largest 32-bit id, the largest 64-bit counter and 2^64 as the time: the last has to print
  // in full where a 64-bit conversion would give 0.
  EXPECT_EQ(format_suffix(4294967295u, 18446744073709551615ull, u128(1) << 64),
            "4294967295-18446744073709551615-18446744073709551616");
  // Beyond 64 bits of nanoseconds (after the year 2554) nothing wraps.
  EXPECT_EQ(format_suffix(1, 1, unix_time_ns(20'000'000'000, 5)), "1-1-20000000000000000005");
}

}  // namespace
