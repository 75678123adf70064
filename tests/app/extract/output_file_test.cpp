/*
 * Runs the writing of one output file against real temporary folders: a temporary name is derived,
 * the file is created inside a folder held open, the body goes through its sink, and finalizing
 * either renames it or removes it. `write_one` performs that chain in order; most cases prepare an
 * old file, a fault or a taken name, call it, and then list the folder to see what is left. The
 * length sentences are checked on path strings alone. The last case starts this same test program
 * again under strace and reads the order of the system calls from the log.
 */
#include "orvisk/sacd/trevane/extract/output_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <regex>

#include "../lang_guard.hpp"
#include "kit/files.hpp"
#include "kit/oracle.hpp"
#include "kit/temp.hpp"
#include "orvisk/sacd/trevane/names.hpp"
#include "sacd_desktop/paths.hpp"

namespace ex = orvisk::sacd::trevane::extract;
namespace fs = std::filesystem;
namespace io = sacd_core::io;
using sacd_core::audio::container::error::ContainerError;

namespace {

const std::vector<std::uint8_t> kBody(100'000, 0x69);  // more than one buffer

// The folder of `path`, held open.
io::File folder_of(const fs::path& path) {
  // A failure is only recorded, because the fatal gtest assertions cannot be used in a function
  // that returns a value; the caller then gets an empty handle.
  auto folder = io::create_folders_inside(path.parent_path(), "", 0777);
  EXPECT_TRUE(folder.has_value()) << path;
  return folder ? std::move(*folder) : io::File{};
}

// Writes `body` to a new output file for `final_path` and finalizes it.
std::expected<void, std::string> write_one(const fs::path& final_path, const ex::WriteResult& writer_result = {},
                                           bool overwrite = true) {
  // The handle has to outlive `finalize`, since both the creation and the final rename work inside
  // this open folder.
  const io::File folder = folder_of(final_path);
  const fs::path temp = ex::partial_path(final_path);
  auto out = ex::OutputFile::create(folder, temp);
  if (!out) return std::unexpected("create: " + out.error().message());
  ex::WriteResult written = sacd_core::audio::container::put((*out)->sink(), kBody);
  // The given failure is put in only after the whole body was written, so there is a real
  // temporary file to clean up. An actual write error takes precedence over it.
  if (written && !writer_result) written = writer_result;
  return ex::finalize(std::move(written), std::move(*out), folder, temp, final_path, overwrite);
}

}  // namespace

TEST(ExtractOutputFile, TemporaryNamesAreNewEachTime) {
  const fs::path final_path = "/music/01 Title.dsf";
  const fs::path a = ex::partial_path(final_path), b = ex::partial_path(final_path);
  EXPECT_NE(a, b);
  // The temporary file has to sit beside its final name: a rename cannot cross file systems, and
  // within one it replaces the old file in a single step.
  EXPECT_EQ(a.parent_path(), final_path.parent_path());
  EXPECT_TRUE(a.filename().string().starts_with("01 Title.dsf.")) << a;
  EXPECT_TRUE(a.filename().string().ends_with(".partial")) << a;
  EXPECT_TRUE(std::regex_match(a.filename().string(), std::regex(R"(01 Title\.dsf\.\d+-\d+-\d+\.partial)"))) << a;
}

TEST(ExtractOutputFile, CompleteFileTakesItsFinalName) {
  kit::TempDir dir("orvisk-out");
  kit::write_file(dir / "t.dsf", "old");
  ASSERT_TRUE(write_one(dir / "t.dsf"));
  EXPECT_EQ(kit::read_file(dir / "t.dsf"), std::string(kBody.begin(), kBody.end()));
  EXPECT_EQ(kit::list_names(dir.path()), std::vector<std::string>{"t.dsf"});
}

TEST(ExtractOutputFile, FailuresLeaveNoTemporaryAndKeepTheOldFile) {
  app_test::Lang en("en");
  struct Case {
    const char* name;
    std::optional<io::fault::Step> step;
    bool writer_fails;
    const char* sentence_start;
  };
  // Faults in writing, syncing and closing share one wording, as each means the content may not be
  // complete. A failed rename has its own, since by then the file is finished.
  const Case cases[] = {
      {"writer", std::nullopt, true, "write failed: "},
      {"write", io::fault::Step::Write, false, "write failed: container write I/O error: "},
      {"sync", io::fault::Step::Sync, false, "write failed: container write I/O error: "},
      {"close", io::fault::Step::Close, false, "write failed: container write I/O error: "},
      {"rename", io::fault::Step::Rename, false, "could not rename "},
  };
  for (const Case& c : cases) {
    for (const bool existing : {false, true}) {
      kit::TempDir dir("orvisk-out");
      if (existing) kit::write_file(dir / "t.dsf", "old");
      // Stays empty for the writer case, which needs no injected fault. Being local to the pass, a
      // fault is gone before the next one is set up.
      std::optional<io::fault::Scoped> fault;
      if (c.step) fault.emplace(io::fault::Plan{*c.step, EIO});
      const ex::WriteResult writer =
          c.writer_fails ? ex::WriteResult(std::unexpected(ContainerError::SourceEnded{5, 2})) : ex::WriteResult{};
      const auto r = write_one(dir / "t.dsf", writer);
      ASSERT_FALSE(r) << c.name;
      EXPECT_TRUE(r.error().starts_with(c.sentence_start)) << c.name << ": " << r.error();
      const std::vector<std::string> left = existing ? std::vector<std::string>{"t.dsf"} : std::vector<std::string>{};
      EXPECT_EQ(kit::list_names(dir.path()), left) << c.name;
      if (existing) {
        EXPECT_EQ(kit::read_file(dir / "t.dsf"), "old") << c.name;
      }
    }
  }
  kit::TempDir dir("orvisk-out");
  const auto r = write_one(dir / "t.dsf", std::unexpected(ContainerError::SourceEnded{5, 2}));
  EXPECT_EQ(r.error(), "write failed: frame source ended early: expected 5 frames, got 2");
}

// Without leave to replace, a file that took the final name since the
// checks keeps it, even a link to nowhere; the finished file goes.
TEST(ExtractOutputFile, WithoutOverwriteATakenNameIsKept) {
  app_test::Lang en("en");
  kit::TempDir dir("orvisk-out");
  kit::write_file(dir / "t.dsf", "mine");
  // A check that follows links would report this name as free, because the target does not exist;
  // the name must still count as taken.
  fs::create_symlink(dir / "nowhere", dir / "u.dsf");
  for (const char* name : {"t.dsf", "u.dsf"}) {
    const auto r = write_one(dir / name, {}, false);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "file already exists: " + (dir / name).string());
  }
  EXPECT_EQ(kit::read_file(dir / "t.dsf"), "mine");
  EXPECT_TRUE(fs::is_symlink(dir / "u.dsf"));
  EXPECT_EQ(kit::list_names(dir.path()), (std::vector<std::string>{"t.dsf", "u.dsf"}));
  // The counterpart: with the name free, the same setting lets the file through.
  ASSERT_TRUE(write_one(dir / "v.dsf", {}, false));
  EXPECT_EQ(kit::read_file(dir / "v.dsf"), std::string(kBody.begin(), kBody.end()));
}

TEST(ExtractOutputFile, RenameOntoAFolderFails) {
  app_test::Lang en("en");
  kit::TempDir dir("orvisk-out");
  fs::create_directory(dir / "t.dsf");
  // Overwriting is allowed here, so it is the rename itself that fails: a file cannot replace a
  // folder. The file inside shows that the folder was left alone.
  kit::write_file(dir / "t.dsf" / "inside", "x");
  const auto r = write_one(dir / "t.dsf");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("could not rename " + (dir / "t.dsf").string() + ".")) << r.error();
  // The numbers in the temporary name are not known here, so the sentence is matched on either
  // side of them.
  EXPECT_NE(r.error().find(".partial -> " + (dir / "t.dsf").string() + ": "), std::string::npos) << r.error();
  EXPECT_EQ(kit::list_names(dir.path()), std::vector<std::string>{"t.dsf"});
  EXPECT_EQ(kit::read_file(dir / "t.dsf" / "inside"), "x");
}

TEST(ExtractOutputFile, TemporaryFileIsNeverOpenedThroughALink) {
  kit::TempDir dir("orvisk-out");
  kit::write_file(dir / "victim", "keep");
  // Kept in a variable because each call gives a new name, and the link must occupy exactly the
  // one that `create` is asked for.
  const fs::path temp = ex::partial_path(dir / "t.dsf");
  fs::create_symlink(dir / "victim", temp);
  const auto out = ex::OutputFile::create(folder_of(temp), temp);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), std::errc::file_exists);
  EXPECT_EQ(kit::read_file(dir / "victim"), "keep");
}

TEST(ExtractOutputFile, LengthSentences) {
  app_test::Lang en("en");
  namespace paths = sacd_desktop::paths;
  const auto verdict_of = [](const std::string& p) { return paths::length_verdict(p); };
  // 202 characters with both slashes, so 57 more reach 259 and 58 reach 260. The long component
  // stays under 255, which leaves the whole-path limit to decide alone.
  const std::string folder = "/" + std::string(200, 'f') + "/";
  struct Case {
    std::string path;
    std::string want;  // empty: fine
  };
  const std::string astral = "\xF0\x9F\x8E\xB5";  // U+1F3B5, two UTF-16 units
  std::string n128;
  for (int i = 0; i < 128; ++i) n128 += "\xD0\x96";  // 128 units, 256 bytes
  // The single names keep the whole path within 259. With 254 letters, the astral character brings
  // the name to 256 units and 258 bytes: both limits are broken and the sentence about characters
  // wins. The 128 Cyrillic letters break only the byte limit.
  const Case cases[] = {
      {folder + std::string(259 - folder.size(), 'a'), ""},
      {folder + std::string(260 - folder.size(), 'a'), "the whole path is 260 characters and Windows accepts at most 259"},
      {"/" + std::string(255, 'n'), ""},
      {"/" + std::string(256, 'n'), "this one name is 256 characters and at most 255 are accepted"},
      {"/" + std::string(127, 'n') + astral, ""},
      {"/" + std::string(254, 'n') + astral, "this one name is 256 characters"},
      {"/" + n128, "this one name is 256 bytes long and this system accepts at most 255"},
  };
  for (const Case& c : cases) {
    const auto verdict = verdict_of(c.path);
    const std::string sentence = orvisk::sacd::trevane::names::too_long_message(c.path, verdict);
    if (c.want.empty()) {
      EXPECT_TRUE(std::holds_alternative<paths::Fine>(verdict)) << c.path.size();
      EXPECT_EQ(sentence, "");
    } else {
      EXPECT_NE(sentence.find(c.want), std::string::npos) << sentence;
    }
  }
  // Ill-formed bytes of a path show as U+FFFD.
  const std::string bad = "/" + std::string(256, 'n') + "\xFF";
  EXPECT_NE(orvisk::sacd::trevane::names::too_long_message(bad, verdict_of(bad)).find("\xEF\xBF\xBD"),
            std::string::npos);
}

// The order of the system calls: the temporary file created exclusively
// and never through a link, inside the folder held open (by its descriptor,
// not by a path that could lead elsewhere by then), flushed to the device,
// then renamed within that same folder.
TEST(ExtractOutputFile, SystemCallOrder) {
  // The traced child takes this branch, writes one file and returns; without the return it would
  // start strace again and again.
  if (const char* inner = std::getenv("ORVISK_EXTRACT_STRACE_DIR")) {
    ASSERT_TRUE(write_one(fs::path(inner) / "t.dsf"));
    return;
  }
  ASSERT_TRUE(kit::has_tool("strace"));
  kit::TempDir dir("orvisk-out");
  const fs::path log = dir / "trace.txt";
  // Resolved here because inside the command `/proc/self/exe` would name another process.
  const auto self = fs::read_symlink("/proc/self/exe");
  fs::create_directory(dir / "out");
  const auto run = kit::run_command(
      "ASAN_OPTIONS=detect_leaks=0 ORVISK_EXTRACT_STRACE_DIR=" + kit::shell_quote((dir / "out").string()) +
      " strace -f -qq -e trace=openat,fsync,fdatasync,close,rename,renameat,renameat2 -o " +
      kit::shell_quote(log.string()) + " " + kit::shell_quote(self.string()) +
      " --gtest_filter=ExtractOutputFile.SystemCallOrder 2>&1");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  std::ifstream in(log);
  std::string line, folder, fd;
  std::vector<std::string> events;
  const std::string opened_folder = "openat(AT_FDCWD, \"" + (dir / "out").string() + "\", ";
  const std::regex create_re(R"re(openat\((\d+), "t\.dsf\.[0-9-]+\.partial", ([A-Z_|]+), 0666\) = (\d+)$)re");
  const std::regex rename_re(R"re(renameat2?\((\d+), "t\.dsf\.[0-9-]+\.partial", (\d+), "t\.dsf"[^)]*\) = 0$)re");
  while (std::getline(in, line)) {
    std::smatch m;
    // Remembers the descriptor of the latest successful open of the folder; the creation and both
    // sides of the rename must use that number.
    if (line.find(opened_folder) != std::string::npos && line.find("O_DIRECTORY") != std::string::npos &&
        std::regex_search(line, m, std::regex(R"(= (\d+)$)"))) {
      folder = m[1];
    } else if (line.find(".partial") != std::string::npos && line.find("openat(") != std::string::npos) {
      const bool made = std::regex_search(line, m, create_re);
      const std::string flags = made ? m[2].str() : "";
      const bool safe = made && m[1] == folder && flags.find("O_CREAT") != std::string::npos &&
                        flags.find("O_EXCL") != std::string::npos && flags.find("O_NOFOLLOW") != std::string::npos;
      if (made) fd = m[3];
      // An unexpected call is recorded with its whole trace line, so a failed comparison shows
      // what was done instead.
      events.push_back(safe ? "create exclusive in the folder" : "create other: " + line);
    } else if (!fd.empty() && std::regex_search(line, m, std::regex(R"(f(data)?sync\((\d+)\) += 0)")) &&
               m[2] == fd) {
      events.push_back("sync");
    } else if (!fd.empty() && std::regex_search(line, m, std::regex(R"(close\((\d+)\) += 0)")) && m[1] == fd) {
      events.push_back("close");
      // The system may hand the same number to another file after the close, so later calls on it
      // must not be counted.
      fd.clear();
    } else if (line.find("rename") != std::string::npos && line.find(".partial") != std::string::npos) {
      const bool inside = std::regex_search(line, m, rename_re) && m[1] == folder && m[2] == folder;
      events.push_back(inside ? "rename in the folder" : "rename other: " + line);
    }
  }
  // Comparing the whole list catches a missing or repeated step as well as a wrong order.
  EXPECT_EQ(events, (std::vector<std::string>{"create exclusive in the folder", "sync", "close", "rename in the folder"}));
}
