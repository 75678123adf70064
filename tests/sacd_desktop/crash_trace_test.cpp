/*
 * Checks the crash handler by letting real processes die. run_child forks, redirects standard
 * error to a file, installs the handler and runs a fatal action; the parent waits, then gathers
 * the exit status and both copies of the report. The main test matches those copies against a
 * pattern for each kind of signal. The last test checks where the trace file goes, and changes
 * environment variables in the test process itself, so it restores them at the end.
 */
#include "sacd_desktop/crash_trace.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

namespace {

// A file that cannot be opened yields an empty string, so a missing trace fails the later pattern
// match and needs no separate check.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Died {
  int status = 0;
  std::string stderr_text;
  std::string trace;
};

// Runs `die` in a child process whose state folder is a fresh one and whose
// standard error goes to a file, after the trace was installed there.
Died run_child(const std::string& program, const std::function<void()>& die) {
  // The process id and the program name keep parallel runs and the rows of one run apart.
  const auto root = std::filesystem::temp_directory_path() /
                    ("crash_trace_" + std::to_string(::getpid()) + "_" + program);
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  const auto err = root / "stderr.txt";
  const pid_t pid = ::fork();
  // The redirections and the variable are set in the child alone, so the test process keeps its
  // own. They come before install, which may settle its paths at that moment.
  if (pid == 0) {
    ::setenv("XDG_STATE_HOME", root.c_str(), 1);
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    sacd_desktop::crash_trace::install(program);
    // Should die return, the child leaves with status 0, the one outcome the test rejects as not
    // having died. _exit also skips the exit handlers inherited from the parent.
    die();
    ::_exit(0);
  }
  // The wait comes before the reads, since the files are complete once the child has ended, and
  // the folder is removed after them.
  Died d;
  ::waitpid(pid, &d.status, 0);
  d.stderr_text = read_file(err);
  d.trace = read_file(root / "orvisk" / (program + "-crash.txt"));
  std::filesystem::remove_all(root);
  return d;
}

// A write through a pointer no mapping holds, as a crash in a library would.
void bad_write() {
  // Address 16 is what the first row expects to see reported as 0x10. volatile keeps the compiler
  // from dropping the store.
  volatile int* nowhere = reinterpret_cast<volatile int*>(static_cast<std::uintptr_t>(16));
  *nowhere = 1;
}

// The breakpoint instruction a library ends a process with on a fault it
// finds (JavaScriptCore's allocator; GLib's fatal ends).
void breakpoint() {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("int3");
#else
  __builtin_trap();
#endif
}

TEST(CrashTrace, FatalSignalLeavesBacktraceOnStandardErrorAndInStateFolder) {
  struct Case {
    const char* program;
    std::function<void()> die;
    const char* head;
  };
  // The heads differ by origin: a memory fault names an address, a signal sent by kill, abort or
  // raise names the sending process, and the breakpoint instruction has neither.
  const Case cases[] = {
      {"fault-test", bad_write, R"(fault-test: fatal signal 11 \(SIGSEGV\) at address 0x10, thread \d+, time \d+)"},
      {"sent-test", [] { ::kill(::getpid(), SIGSEGV); }, R"(sent-test: fatal signal 11 \(SIGSEGV\) sent by process \d+, thread \d+, time \d+)"},
      {"abort-test", [] { std::abort(); }, R"(abort-test: fatal signal 6 \(SIGABRT\) sent by process \d+, thread \d+, time \d+)"},
      {"trap-sent-test", [] { ::raise(SIGTRAP); }, R"(trap-sent-test: fatal signal 5 \(SIGTRAP\) sent by process \d+, thread \d+, time \d+)"},
      {"trap-test", breakpoint, R"(trap-test: fatal signal 5 \(SIGTRAP\), thread \d+, time \d+)"},
  };
  for (const auto& c : cases) {
    const Died d = run_child(c.program, c.die);
    // The process still dies: on the signal, or through a sanitizer's report.
    EXPECT_FALSE(WIFEXITED(d.status) && WEXITSTATUS(d.status) == 0) << c.program;
    // At least two frames with a hexadecimal address must stand between the header and the end
    // line, so a report cut off halfway does not match. The search allows other text around it,
    // such as messages from a sanitizer.
    const std::regex trace(std::string(c.head) + R"(\nbacktrace:\n(.*\[0x[0-9a-f]+\]\n){2,}end of backtrace\n)");
    EXPECT_TRUE(std::regex_search(d.stderr_text, trace)) << c.program << ":\n" << d.stderr_text;
    EXPECT_TRUE(std::regex_search(d.trace, trace)) << c.program << ":\n" << d.trace;
  }
}

TEST(CrashTrace, StateFolderResolution) {
  const char* old_state = std::getenv("XDG_STATE_HOME");
  const char* old_home = std::getenv("HOME");
  // Copied because setenv may invalidate the pointers getenv returned. Afterwards the old pointers
  // are only tested for null, which tells an unset variable from an empty one.
  const std::string saved_state = old_state ? old_state : "";
  const std::string saved_home = old_home ? old_home : "";
  ::setenv("HOME", "/home/u", 1);
  ::setenv("XDG_STATE_HOME", "/data/state", 1);
  EXPECT_EQ(sacd_desktop::crash_trace::trace_file("orvisk"), std::filesystem::path("/data/state/orvisk/orvisk-crash.txt"));
  ::setenv("XDG_STATE_HOME", "relative", 1);
  EXPECT_EQ(sacd_desktop::crash_trace::state_dir(), std::filesystem::path("/home/u/.local/state/orvisk"));
  ::unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(sacd_desktop::crash_trace::state_dir(), std::filesystem::path("/home/u/.local/state/orvisk"));
  old_state ? ::setenv("XDG_STATE_HOME", saved_state.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
  old_home ? ::setenv("HOME", saved_home.c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
