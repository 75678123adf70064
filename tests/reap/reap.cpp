// orvisk_reap: runs a command as the reaper of everything it starts, and fails
// when any of it still runs once the command has ended. Every ctest entry and
// scripts/test run under it.
//
// As the child subreaper (prctl PR_SET_CHILD_SUBREAPER) it adopts every
// process below it whose parent ends first, however deep; a sandboxed process
// in a PID namespace of its own is still below it as seen from here. Once the
// command has ended, what it left gets a few seconds to end by itself (a web
// view's helpers end a moment after the window that started them); what still
// runs then is listed on standard error and killed, and the run fails.
//
// usage: orvisk_reap [--as NAME] [--grace SECONDS] [--proc DIR] -- COMMAND [ARG...]
// (--proc: the /proc it reads, for its own test.)
// Ends with the command's exit code (128 + N when signal N ended it) when it
// left nothing running; otherwise with 1, or with the command's own code when
// that says it failed.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double GRACE_SECONDS = 10;
constexpr long long RECHECK_MS = 50;
std::string proc_root = "/proc";

struct Process {
  pid_t parent = 0;
  char state = '?';
  std::string name;
};

// A file of /proc whole, or what could be read of it: a process that ends
// between the open and the read answers ESRCH, which here means only that it
// has ended (a stream would throw from the middle of its read instead).
std::string read_proc(const std::string& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// Every process this /proc shows.
std::map<pid_t, Process> process_table() {
  std::map<pid_t, Process> table;
  DIR* proc = opendir(proc_root.c_str());
  if (proc == nullptr) return table;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    const std::string stat = read_proc(proc_root + "/" + entry->d_name + "/stat");
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;  // ended meanwhile
    Process p;
    p.name = stat.substr(open + 1, close - open - 1);
    p.state = stat[close + 2];
    p.parent = static_cast<pid_t>(std::strtol(stat.c_str() + close + 4, nullptr, 10));
    table[static_cast<pid_t>(pid)] = p;
  }
  closedir(proc);
  return table;
}

// The processes below `root` that still run (zombies have ended).
std::map<pid_t, Process> running_below(pid_t root) {
  const auto table = process_table();
  std::multimap<pid_t, pid_t> children;
  for (const auto& [pid, p] : table) children.emplace(p.parent, pid);
  std::map<pid_t, Process> found;
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    const pid_t at = todo.back();
    todo.pop_back();
    for (auto [it, end] = children.equal_range(at); it != end; ++it) {
      const Process& p = table.at(it->second);
      if (p.state != 'Z') found[it->second] = p;
      todo.push_back(it->second);
    }
  }
  return found;
}

// Collects every ended child, adopted ones included, without waiting.
void reap_children() {
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// Waits at most `seconds` until nothing below this process runs; what still runs then.
std::map<pid_t, Process> wait_until_none_below(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    reap_children();
    auto left = running_below(getpid());
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left.empty() || remaining <= 0) return left;
    // Woken as soon as any of them ends, to look again.
    std::vector<pollfd> fds;
    for (const auto& [pid, p] : left) {
      const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
      if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    }
    // One that cannot be watched (pidfd_open refused, or it ended meanwhile)
    // is looked at again after a short pause rather than at once, so the
    // wait never spins on the processor.
    const int pause = fds.size() == left.size() ? static_cast<int>(remaining)
                                                : static_cast<int>(std::min<long long>(remaining, RECHECK_MS));
    poll(fds.data(), fds.size(), pause);
    for (const auto& f : fds) close(f.fd);
  }
}

std::string describe(pid_t pid, const Process& p) {
  std::string command = read_proc(proc_root + "/" + std::to_string(pid) + "/cmdline");
  for (char& c : command) {
    if (c == '\0') c = ' ';
  }
  while (!command.empty() && command.back() == ' ') command.pop_back();
  return std::to_string(pid) + " " + p.name + " (state " + p.state + ", parent " + std::to_string(p.parent) +
         "): " + (command.empty() ? "?" : command);
}

volatile sig_atomic_t command_pid = 0;

// Asked to stop, the command is asked too; what it leaves is dealt with after.
void pass_on(int sig) {
  if (command_pid > 0) kill(command_pid, sig);
}

int usage() {
  std::fprintf(stderr, "usage: orvisk_reap [--as NAME] [--grace SECONDS] [--proc DIR] -- COMMAND [ARG...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string label;
  double grace = GRACE_SECONDS;
  int at = 1;
  for (; at < argc && std::strcmp(argv[at], "--") != 0; at += 2) {
    if (at + 1 >= argc) return usage();
    if (std::strcmp(argv[at], "--as") == 0) {
      label = argv[at + 1];
    } else if (std::strcmp(argv[at], "--grace") == 0) {
      grace = std::atof(argv[at + 1]);
    } else if (std::strcmp(argv[at], "--proc") == 0) {
      proc_root = argv[at + 1];
    } else {
      return usage();
    }
  }
  if (at + 1 >= argc) return usage();
  char** command = argv + at + 1;
  if (label.empty()) label = command[0];
  if (prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
    std::fprintf(stderr, "%s: cannot adopt what it starts: %s\n", label.c_str(), std::strerror(errno));
    return 2;
  }
  struct sigaction action {};
  action.sa_handler = pass_on;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "%s: cannot start %s: %s\n", label.c_str(), command[0], std::strerror(errno));
    return 2;
  }
  if (child == 0) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) signal(sig, SIG_DFL);
    execvp(command[0], command);
    std::fprintf(stderr, "%s: cannot start %s: %s\n", label.c_str(), command[0], std::strerror(errno));
    _exit(127);
  }
  command_pid = child;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  command_pid = 0;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  auto left = wait_until_none_below(grace);
  if (left.empty()) return code;
  std::fprintf(stderr, "%s: %zu process(es) it started still running after it ended:\n", label.c_str(), left.size());
  for (const auto& [pid, p] : left) std::fprintf(stderr, "  %s\n", describe(pid, p).c_str());
  // Killed until none is left: one may start another while the rest end.
  for (int round = 0; round < 10 && !left.empty(); ++round) {
    for (const auto& [pid, p] : left) kill(pid, SIGKILL);
    left = wait_until_none_below(30);
  }
  for (const auto& [pid, p] : left) std::fprintf(stderr, "%s: could not end %s\n", label.c_str(), describe(pid, p).c_str());
  if (left.empty()) std::fprintf(stderr, "%s: ended them\n", label.c_str());
  return code != 0 && code != 77 ? code : 1;
}
