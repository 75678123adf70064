// The crash-consistency suite: a save killed at every step, its roll-back
// killed at every step, a user's restore killed at every step, and a failure
// (ENOSPC, EIO) of every write and every flush. After each row the one
// invariant must hold: the image is its old or its new bytes, or a marker
// beside it names a complete backup that puts the old bytes back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "kit/oracle.hpp"
#include "sacd_core/conformance/registry.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/safety/marker.hpp"
#include "sacd_core/safety/restore.hpp"
#include "writeback_support.hpp"

namespace {

using namespace wb_test;
namespace fault = sacd_core::io::fault;
namespace marker = sacd_core::marker;
namespace backup = sacd_core::backup;
using sacd_core::conformance::registry::CheckOutcome;

const auto PLAN = album_title("A Title Written Under Fire");
// The same suite for a save that rebuilds the image.
const auto GROWING = long_track_title();

// The bytes a clean save of `plan` leaves.
std::string new_bytes(const sacd_core::edit::EditPlan& plan) {
  Fixture f;
  auto r = writeback::save_edits_typed(f.image, plan, f.backups);
  EXPECT_TRUE(r) << refusal(r);
  return kit::read_file(f.image);
}

// Runs `body` in a child process; true when the child was killed by SIGKILL,
// false when it ran to its end.
bool killed(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    EXPECT_EQ(WEXITSTATUS(status), 0);
    return false;
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

fault::Plan kill_at(fault::Step step, std::size_t k) {
  // A killed write has written part of its bytes.
  return {step, 0, step == fault::Step::Write ? 700u : 0u, k, fault::Action::Kill};
}

const fault::Step KILL_STEPS[] = {fault::Step::CreateFolder, fault::Step::Create, fault::Step::Write,
                                  fault::Step::Sync,         fault::Step::Close,  fault::Step::Rename,
                                  fault::Step::SyncFolder,   fault::Step::Open};

std::string step_name(fault::Step s) { return "step " + std::to_string(static_cast<int>(s)); }

// Kills a save at every run of every step, `arm` arming the kill in the
// child, and checks the invariant after each.
void kill_everywhere(const std::function<void(Fixture&, const fault::Plan&)>& arm,
                     const sacd_core::edit::EditPlan& plan = PLAN) {
  const std::string done = new_bytes(plan);
  bool saw_marker = false;
  for (const auto step : KILL_STEPS) {
    for (std::size_t k = 0;; ++k) {
      SCOPED_TRACE(step_name(step) + " #" + std::to_string(k));
      Fixture f;
      if (!killed([&] {
            arm(f, kill_at(step, k));
            (void)writeback::save_edits_typed(f.image, plan, f.backups);
          }))
        break;
      saw_marker |= expect_recoverable(f, done);
    }
  }
  // The kills reached the steps where only the backup brings the image back.
  EXPECT_TRUE(saw_marker);
}

TEST(FaultSuite, SaveKilledAtEveryStep) {
  kill_everywhere([](Fixture&, const fault::Plan& kill) { fault::arm(kill); });
}

TEST(FaultSuite, RebuildKilledAtEveryStep) {
  kill_everywhere([](Fixture&, const fault::Plan& kill) { fault::arm(kill); }, GROWING);
}

TEST(FaultSuite, RollBackKilledAtEveryStep) {
  kill_everywhere([](Fixture&, const fault::Plan& kill) {
    // The gate refuses; the kill is armed as the roll-back starts.
    auto runs = std::make_shared<int>(0);
    writeback::testing::set_catalogue([runs, kill](const auto& disc, const auto& image) {
      auto o = real_catalogue(disc, image);
      if (++*runs == 2) {
        o[0].second = CheckOutcome::fail("refused to start the roll-back");
        fault::arm(kill);
      }
      return o;
    });
  });
}

TEST(FaultSuite, UserRestoreKilledAtEveryStep) {
  for (const auto step : {fault::Step::Write, fault::Step::Sync, fault::Step::Truncate, fault::Step::Rename,
                          fault::Step::SyncFolder}) {
    for (std::size_t k = 0;; ++k) {
      SCOPED_TRACE(step_name(step) + " #" + std::to_string(k));
      Fixture f;
      // A save killed just before its flush leaves the new sectors and the marker.
      ASSERT_TRUE(killed([&] {
        when(fault::Step::SyncFolder, [&] { return marked(f.image); }, kill_at(fault::Step::Sync, 0));
        (void)writeback::save_edits_typed(f.image, PLAN, f.backups);
      }));
      ASSERT_TRUE(marked(f.image));
      const auto m = marker::read_marker(marker::marker_path(f.image));
      ASSERT_TRUE(m);
      if (!killed([&] {
            fault::arm(kill_at(step, k));
            (void)backup::restore_inner(m->backup_folder, std::nullopt, false);
          }))
        break;
      expect_recoverable(f, "");
    }
  }
}

TEST(FaultSuite, EveryWriteAndFlushFailing) {
  for (const auto* plan : {&PLAN, &GROWING}) {
    SCOPED_TRACE(plan == &PLAN ? "in place" : "rebuild");
    const std::string done = new_bytes(*plan);
    Sleeps sleeps;
    for (const auto step : {fault::Step::Write, fault::Step::Sync}) {
      for (const int error : {ENOSPC, EIO}) {
        for (std::size_t k = 0;; ++k) {
          SCOPED_TRACE(step_name(step) + " errno " + std::to_string(error) + " #" + std::to_string(k));
          ASSERT_LT(k, 100u) << "the fault is never spent";
          Fixture f;
          std::expected<orvisk::model::SaveReport, writeback::SaveError> r;
          {
            fault::Scoped armed({step, error, 100, k});
            r = writeback::save_edits_typed(f.image, *plan, f.backups);
          }
          expect_recoverable(f, done);
          // A clean save with every warning of a clean save: the fault came
          // after the last write (or flush) of the save.
          if (r && r->warnings.size() == r->pre_existing_warning_count) break;
          if (r) {
            // Only the manifest's rewrite may fail without failing the save.
            EXPECT_EQ(r->warnings.size(), r->pre_existing_warning_count + 1);
            EXPECT_TRUE(r->warnings.back().starts_with("the image was saved and checked, but the pre-edit check profile"));
          }
        }
      }
    }
  }
}

TEST(FaultSuite, AnFlockHolderRefusesTheSave) {
  if (!kit::has_tool("flock")) GTEST_SKIP() << "flock is not installed";
  Fixture f;
  const fs::path started = f.dir / "held";
  // The holder runs in a session of its own so that ending its group ends the
  // shell and the sleep under flock too, not flock alone.
  const std::string cmd = "setsid flock " + kit::shell_quote(f.image.string()) + " sh -c 'touch " +
                          kit::shell_quote(started.string()) + "; sleep 30' >/dev/null 2>&1 & echo $!";
  const auto r0 = kit::run_command(cmd);
  const int pid = std::stoi(r0.output);
  for (int i = 0; i < 500 && !fs::exists(started); ++i) ::usleep(10'000);
  ASSERT_TRUE(fs::exists(started));
  auto r = writeback::save_edits_typed(f.image, PLAN, f.backups);
  ::kill(-pid, SIGTERM);
  EXPECT_TRUE(refusal(r).find("is being written by another program or window") != std::string::npos) << refusal(r);
  EXPECT_TRUE(backup_folders(f.backups).empty());
  expect_recoverable(f, "");
}

// Re-runs this test program under strace, only the test `name` of this
// suite, with `env_var` naming `dir`: the test's inner branch then does the
// save there, and `dir`/trace.txt holds the system calls in `calls`.
void trace_self(const kit::TempDir& dir, const std::string& env_var, const std::string& name,
                const std::string& calls) {
  const auto self = fs::read_symlink("/proc/self/exe");
  const auto run = kit::run_command("ASAN_OPTIONS=detect_leaks=0 " + env_var + "=" +
                                    kit::shell_quote(dir.path().string()) + " strace -f -qq -e trace=" + calls +
                                    " -o " + kit::shell_quote((dir / "trace.txt").string()) + " " +
                                    kit::shell_quote(self.string()) + " --gtest_filter=FaultSuite." + name + " 2>&1");
  ASSERT_EQ(run.exit_code, 0) << run.output;
}

// The lines of a trace written by `strace -f`. A call that another thread
// interrupts is split in two ("openat(... <unfinished ...>" and, later,
// "<... openat resumed>) = 3"); it is joined back into one line, placed where
// the call returned, so a save that works on several threads reads as one
// ordered list of finished calls.
std::vector<std::string> trace_lines(const fs::path& log) {
  std::ifstream in(log);
  std::vector<std::string> lines;
  std::map<std::string, std::string> pending;  // thread id -> the call's first half
  std::string line;
  const std::string unfinished = " <unfinished ...>";
  while (std::getline(in, line)) {
    const std::string tid = line.substr(0, line.find(' '));
    if (line.ends_with(unfinished)) {
      pending[tid] = line.substr(0, line.size() - unfinished.size());
      continue;
    }
    const auto resumed = line.find(" resumed>");
    if (line.find("<... ") != std::string::npos && resumed != std::string::npos) {
      const auto it = pending.find(tid);
      if (it != pending.end()) {
        lines.push_back(it->second + line.substr(resumed + std::string(" resumed>").size()));
        pending.erase(it);
        continue;
      }
    }
    lines.push_back(line);
  }
  return lines;
}

// Runs a real save under strace (the test program re-runs itself with a
// filter) and reads the order of its system calls.
TEST(FaultSuite, SystemCallOrderOfASave) {
  if (!kit::has_tool("strace")) GTEST_SKIP() << "strace is not installed";
  if (const char* inner = std::getenv("ORVISK_SAVE_STRACE_DIR")) {
    const fs::path image = fs::path(inner) / "disc.iso";
    kit::write(spec(false), image);
    auto r = writeback::save_edits_typed(image, PLAN, fs::path(inner) / "backups");
    ASSERT_TRUE(r) << refusal(r);
    return;
  }
  kit::TempDir dir;
  const fs::path log = dir / "trace.txt";
  trace_self(dir, "ORVISK_SAVE_STRACE_DIR", "SystemCallOrderOfASave",
             "openat,fsync,rename,renameat,renameat2,unlink,unlinkat,pwrite64");
  if (HasFatalFailure()) return;
  const std::string image = (dir / "disc.iso").string();
  const std::string mark = image + ".unfinished-write.json";
  const std::string backups = (dir / "backups").string();
  std::map<std::string, std::string> fd_names;  // descriptor -> what it is
  std::vector<std::string> events;
  const std::regex result(R"(= (\d+)$)");
  for (const std::string& line : trace_lines(log)) {
    std::smatch m;
    if (line.find("openat(") != std::string::npos && std::regex_search(line, m, result)) {
      const std::string fd = m[1];
      fd_names.erase(fd);
      if (line.find("\"" + mark + "\"") != std::string::npos && line.find("O_EXCL") != std::string::npos) {
        fd_names[fd] = "marker";
        events.push_back("marker create");
      } else if (line.find("\"" + image + "\"") != std::string::npos && line.find("O_RDWR") != std::string::npos) {
        fd_names[fd] = "image";
      } else if (line.find(backups) != std::string::npos && line.find("O_EXCL") != std::string::npos &&
                 line.find(".tmp\"") == std::string::npos) {
        fd_names[fd] = "backup file";
      }
    } else if (std::regex_search(line, m, std::regex(R"(fsync\((\d+)\) += 0)"))) {
      const auto it = fd_names.find(m[1]);
      if (it != fd_names.end()) events.push_back(it->second + " fsync");
    } else if (std::regex_search(line, m, std::regex(R"(pwrite64\((\d+), .*, (\d+), \d+\) += (\d+))"))) {
      const auto it = fd_names.find(m[1]);
      if (it != fd_names.end() && it->second == "image") {
        EXPECT_EQ(m[2], "2048") << line;
        if (events.back() != "image pwrite") events.push_back("image pwrite");
      }
    } else if (line.find("rename") != std::string::npos && line.find("manifest.json\"") != std::string::npos) {
      events.push_back("manifest rename");
    } else if (line.find("unlink") != std::string::npos && line.find("\"" + mark + "\"") != std::string::npos) {
      events.push_back("marker unlink");
    }
  }
  // The three files of the backup, then the baseline in its manifest, then
  // the marker, the sectors, the flush, and the marker's removal.
  EXPECT_EQ(events, (std::vector<std::string>{"backup file fsync", "backup file fsync", "backup file fsync",
                                              "manifest rename", "marker create", "marker fsync", "image pwrite",
                                              "image fsync", "marker unlink"}));
}

// The same for a save that rebuilds the image: the new image is on the
// storage device before the backup is made, the backup before the marker, the
// marker before the rename, and the rename before the marker goes.
TEST(FaultSuite, SystemCallOrderOfARebuild) {
  if (!kit::has_tool("strace")) GTEST_SKIP() << "strace is not installed";
  if (const char* inner = std::getenv("ORVISK_REBUILD_STRACE_DIR")) {
    const fs::path image = fs::path(inner) / "disc.iso";
    kit::write(spec(false), image);
    auto r = writeback::save_edits_typed(image, GROWING, fs::path(inner) / "backups");
    ASSERT_TRUE(r) << refusal(r);
    return;
  }
  kit::TempDir dir;
  const fs::path log = dir / "trace.txt";
  trace_self(dir, "ORVISK_REBUILD_STRACE_DIR", "SystemCallOrderOfARebuild",
             "openat,fsync,rename,renameat,renameat2,unlink,unlinkat");
  if (HasFatalFailure()) return;
  const std::string image = (dir / "disc.iso").string();
  const std::string folder = dir.path().string();
  const std::string mark = image + ".unfinished-write.json";
  const std::string backups = (dir / "backups").string();
  std::map<std::string, std::string> fd_names;
  std::vector<std::string> events;
  const std::regex result(R"(= (\d+)$)");
  for (const std::string& line : trace_lines(log)) {
    std::smatch m;
    if (line.find("openat(") != std::string::npos && std::regex_search(line, m, result)) {
      const std::string fd = m[1];
      fd_names.erase(fd);
      if (line.find("\"" + mark + "\"") != std::string::npos && line.find("O_EXCL") != std::string::npos) {
        fd_names[fd] = "marker";
        events.push_back("marker create");
      } else if (line.find("\"" + image + ".grown-") != std::string::npos && line.find("O_EXCL") != std::string::npos) {
        fd_names[fd] = "new image";
      } else if (line.find(backups) != std::string::npos && line.find("O_EXCL") != std::string::npos &&
                 line.find(".tmp\"") == std::string::npos) {
        fd_names[fd] = "backup file";
      } else if (line.find("\"" + folder + "\"") != std::string::npos && line.find("O_DIRECTORY") != std::string::npos) {
        fd_names[fd] = "folder";
      }
    } else if (std::regex_search(line, m, std::regex(R"(fsync\((\d+)\) += 0)"))) {
      const auto it = fd_names.find(m[1]);
      // The folder's flush that counts is the one that makes the rename last.
      if (it != fd_names.end() && (it->second != "folder" || (!events.empty() && events.back() == "image rename")))
        events.push_back(it->second + " fsync");
    } else if (line.find("rename") != std::string::npos && line.find("manifest.json\"") != std::string::npos) {
      events.push_back("manifest rename");
    } else if (line.find("rename") != std::string::npos && line.find(", \"" + image + "\"") != std::string::npos) {
      events.push_back("image rename");
    } else if (line.find("unlink") != std::string::npos && line.find("\"" + mark + "\"") != std::string::npos) {
      events.push_back("marker unlink");
    }
  }
  EXPECT_EQ(events, (std::vector<std::string>{"new image fsync", "backup file fsync", "backup file fsync",
                                              "backup file fsync", "manifest rename", "marker create", "marker fsync",
                                              "image rename", "folder fsync", "marker unlink"}));
}

}  // namespace
