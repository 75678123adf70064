#include "sacd_desktop/crash_trace.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>

#include "sacd_desktop/config_dir.hpp"
#include "sacd_desktop/platform.hpp"

namespace sacd_desktop::crash_trace {
namespace {

// SIGTRAP too: JavaScriptCore's allocator and GLib end a process with it on
// a fault they find.
constexpr std::array FATAL_SIGNALS{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr int MAX_FRAMES = 128;

// Everything the handler needs is made before any signal can come: it may
// not allocate, lock or format with stdio.
char PROGRAM[64] = "";
char TRACE_PATH[4096] = "";
struct sigaction PREVIOUS[FATAL_SIGNALS.size()];
// The alternate stack a handler runs on when the thread's own stack is
// what overflowed (the main thread's; other threads have none).
alignas(16) char ALT_STACK[256 * 1024];
volatile sig_atomic_t DYING = 0;

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "signal";
  }
}

// A line built in a fixed buffer, numbers written by hand.
struct Line {
  char text[512];
  std::size_t size = 0;
  void add(const char* s) {
    while (*s != '\0' && size + 1 < sizeof text) text[size++] = *s++;
  }
  void add_number(unsigned long long v, unsigned base) {
    char digits[32];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[v % base];
      v /= base;
    } while (v != 0 && n < 32);
    if (base == 16) add("0x");
    while (n > 0 && size + 1 < sizeof text) text[size++] = digits[--n];
  }
};

void write_all_fd(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void on_fatal(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  // A second fatal signal while the first is written (in another thread, or
  // from the writing itself) ends the process at once.
  if (DYING != 0) {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    return;
  }
  DYING = 1;
  Line head;
  head.add(PROGRAM);
  head.add(": fatal signal ");
  head.add_number(static_cast<unsigned>(sig), 10);
  head.add(" (");
  head.add(signal_name(sig));
  head.add(")");
  if (info != nullptr && (sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE) && info->si_code > 0) {
    head.add(" at address ");
    head.add_number(reinterpret_cast<unsigned long long>(info->si_addr), 16);
  } else if (info != nullptr && info->si_code <= 0) {
    head.add(" sent by process ");
    head.add_number(static_cast<unsigned long long>(info->si_pid), 10);
  }
  head.add(", thread ");
  head.add_number(static_cast<unsigned long long>(::syscall(SYS_gettid)), 10);
  head.add(", time ");
  head.add_number(static_cast<unsigned long long>(::time(nullptr)), 10);
  head.add("\nbacktrace:\n");

  void* frames[MAX_FRAMES];
  const int count = ::backtrace(frames, MAX_FRAMES);
  const char tail[] = "end of backtrace\n";
  write_all_fd(STDERR_FILENO, head.text, head.size);
  ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
  write_all_fd(STDERR_FILENO, tail, sizeof tail - 1);
  if (TRACE_PATH[0] != '\0') {
    const int fd = ::open(TRACE_PATH, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      write_all_fd(fd, head.text, head.size);
      ::backtrace_symbols_fd(frames, count, fd);
      write_all_fd(fd, tail, sizeof tail - 1);
      ::fsync(fd);
      ::close(fd);
    }
  }

  // The handler that was there before (a sanitizer's report) goes next;
  // otherwise, or when it returns, the signal's own action ends the process.
  std::size_t at = 0;
  while (at < FATAL_SIGNALS.size() && FATAL_SIGNALS[at] != sig) ++at;
  if (at < FATAL_SIGNALS.size()) {
    const struct sigaction& before = PREVIOUS[at];
    if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
      ::sigaction(sig, &before, nullptr);
      before.sa_sigaction(sig, info, context);
    } else if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
      ::sigaction(sig, &before, nullptr);
      before.sa_handler(sig);
    }
  }
  ::signal(sig, SIG_DFL);
  errno = saved_errno;
  // Pending until this handler returns: a fault then ends the process at the
  // faulting instruction, with its core dump, and a signal sent from outside
  // ends it all the same.
  ::raise(sig);
}

void copy_text(char* to, std::size_t room, std::string_view text) {
  const std::size_t n = text.size() < room - 1 ? text.size() : room - 1;
  std::memcpy(to, text.data(), n);
  to[n] = '\0';
}

}  // namespace

std::filesystem::path state_dir() {
  std::filesystem::path base = platform::state_base();
  if (base.empty()) return {};
  return base / "orvisk";
}

std::filesystem::path trace_file(std::string_view program) {
  const std::filesystem::path dir = state_dir();
  if (dir.empty()) return {};
  return dir / (std::string(program) + "-crash.txt");
}

void install(std::string_view program) {
  copy_text(PROGRAM, sizeof PROGRAM, program);
  const std::filesystem::path file = trace_file(program);
  if (!file.empty() && file.native().size() < sizeof TRACE_PATH) {
    std::error_code ec;
    if (std::filesystem::create_directories(file.parent_path(), ec))
      ::chmod(file.parent_path().c_str(), CONFIG_FOLDER_MODE);
    copy_text(TRACE_PATH, sizeof TRACE_PATH, file.native());
  }
  // backtrace() loads the unwinder on its first call, which may allocate:
  // done here, never first inside the handler.
  void* warm[4];
  (void)::backtrace(warm, 4);

  // One the process already runs with (a sanitizer's) is kept.
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t alt{};
    alt.ss_sp = ALT_STACK;
    alt.ss_size = sizeof ALT_STACK;
    ::sigaltstack(&alt, nullptr);
  }
  struct sigaction action{};
  action.sa_sigaction = on_fatal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < FATAL_SIGNALS.size(); ++i) ::sigaction(FATAL_SIGNALS[i], &action, &PREVIOUS[i]);
}

}  // namespace sacd_desktop::crash_trace
