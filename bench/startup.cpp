// Start-up of the desktop window, against the least a WebKitGTK window does.
//
// Timed in one run, alternating, `rounds` times each (default 7):
// - `orvisk --probe`, from its start until a kit disc (the conformant sample,
//   every check run) is open and on screen: the probe opens it as the
//   person's "Open ISO" does, waits for two frames and answers;
// - bench_bare_window (bench/reference/), from its start until an empty page
//   is loaded and on screen (two frames as well).
// Printed: the median of each and their ratio (goal: at most 1.5). Then the
// memory with a disc open: PSS and RSS summed over `orvisk` and every process
// below it (the web view's page and network processes), beside the same for
// the bare window.
//
// Run under a display without a GPU, as the window tests do:
//   xvfb-run -a build/bench/bench/bench_startup [rounds]
// Both programs get a home of their own in a temporary folder and WebKit's
// shared-memory renderer. ORVISK_BENCH_WINDOW names another orvisk to time
// (an earlier build, to pair before and after in one sitting).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "timing.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output
};

Child start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  Child c;
  if (posix_spawn(&c.pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
    std::fprintf(stderr, "cannot start %s\n", args[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  c.out = fds[0];
  return c;
}

// The first line the child writes; empty when it ends without one.
std::string first_line(const Child& c) {
  std::string line;
  char ch;
  while (read(c.out, &ch, 1) == 1 && ch != '\n') line += ch;
  return line;
}

int finish(Child& c, bool terminate) {
  if (terminate) kill(c.pid, SIGTERM);
  int status = 0;
  waitpid(c.pid, &status, 0);
  close(c.out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// PSS and RSS in KiB summed over `root` and every process below it.
std::pair<long, long> tree_memory(pid_t root) {
  std::map<pid_t, pid_t> parent;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    parent[std::stoi(name)] = ppid;
  }
  long pss = 0;
  long rss = 0;
  for (const auto& [pid, ppid] : parent) {
    bool below = pid == root;
    for (pid_t up = ppid; !below && up > 1; up = parent.contains(up) ? parent[up] : 0) below = up == root;
    if (!below) continue;
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string key; rollup >> key;) {
      long kib = 0;
      if (key == "Pss:" && rollup >> kib) pss += kib;
      else if (key == "Rss:" && rollup >> kib) rss += kib;
    }
  }
  return {pss, rss};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "run under a display: xvfb-run -a %s\n", argv[0]);
    return 2;
  }
  const char* other = std::getenv("ORVISK_BENCH_WINDOW");
  const std::string orvisk = other != nullptr ? other : ORVISK_WINDOW_BINARY;
  kit::TempDir dir("bench-startup");
  const fs::path disc = dir.path() / "disc.iso";
  kit::write(kit::conformant_disc(), disc);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string kv = *e;
    if (!kv.starts_with("HOME=") && !kv.starts_with("XDG_") && !kv.starts_with("APPDATA=")) env.push_back(kv);
  }
  for (const char* sub : {"home", "config", "cache", "data", "runtime"}) fs::create_directories(dir.path() / sub);
  fs::permissions(dir.path() / "runtime", fs::perms::owner_all);
  env.push_back("HOME=" + (dir.path() / "home").string());
  env.push_back("XDG_CONFIG_HOME=" + (dir.path() / "config").string());
  env.push_back("XDG_CACHE_HOME=" + (dir.path() / "cache").string());
  env.push_back("XDG_DATA_HOME=" + (dir.path() / "data").string());
  env.push_back("XDG_RUNTIME_DIR=" + (dir.path() / "runtime").string());
  env.push_back("WEBKIT_DISABLE_DMABUF_RENDERER=1");
  env.push_back("GSETTINGS_BACKEND=memory");
  env.push_back("NO_AT_BRIDGE=1");
  // No update check: the network is no part of the start-up being timed.
  fs::create_directories(dir.path() / "config" / "orvisk");
  std::ofstream(dir.path() / "config" / "orvisk" / "settings.json") << R"({"checkUpdates": false})";

  const fs::path marker = dir.path() / "measured";
  // The page's start is awaited through the store's live binding once the
  // entry module has run: before that, `started` is still its placeholder
  // and the disc would be opened while the page is still starting.
  const std::string open = "(async () => { const store = await import('orvisk://app/core/store.js');"
                           " await import('orvisk://app/app.js');"
                           " const { openIso } = await import('orvisk://app/services/disc-files.js');"
                           " const { invoke } = await import('orvisk://app/services/commands.js');"
                           " await store.started; await openIso(" + std::string("\"") + disc.string() +
                           "\"); await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));";
  const std::string timed_probe = open + " return !!store.state.album && document.getElementById('busy').hidden; })()";
  // Held open with the disc on screen until the memory is read; the page
  // says it is there by writing its settings back (the file grows).
  const std::string held_probe = open + " await invoke('save_settings', { cfg: store.state.settings }); while (!(await " +
                                 "invoke('dir_exists', { path: \"" + marker.string() +
                                 "\" }))) await new Promise((r) => setTimeout(r, 50)); return true; })()";

  std::vector<double> ours;
  std::vector<double> bare;
  for (int i = 0; i < rounds; ++i) {
    {
      const double t0 = bench::now();
      Child c = start({BARE_WINDOW_BINARY}, env);
      const std::string line = first_line(c);
      bare.push_back(bench::now() - t0);
      finish(c, true);
      if (line != "shown") return std::fprintf(stderr, "the bare window did not show its page\n"), 1;
    }
    {
      const double t0 = bench::now();
      Child c = start({orvisk, "--probe", timed_probe}, env);
      const std::string line = first_line(c);
      ours.push_back(bench::now() - t0);
      if (finish(c, false) != 0 || line != "true") return std::fprintf(stderr, "orvisk did not show the disc: %s\n", line.c_str()), 1;
    }
  }
  const double o = median(ours);
  const double b = median(bare);
  std::printf("start to a disc on screen: orvisk %.3f s, bare WebKitGTK window to an empty page %.3f s (medians of %d)\n", o,
              b, rounds);
  std::printf("ratio: %.2fx the bare window (goal: at most 1.5x)\n", o / b);

  {
    Child c = start({BARE_WINDOW_BINARY}, env);
    first_line(c);
    const auto [pss, rss] = tree_memory(c.pid);
    finish(c, true);
    std::printf("memory, bare window with an empty page: PSS %.0f MB, RSS %.0f MB (all its processes)\n", pss / 1024.0,
                rss / 1024.0);
  }
  {
    const fs::path settings = dir.path() / "config" / "orvisk" / "settings.json";
    const auto before = fs::file_size(settings);
    Child c = start({orvisk, "--probe", held_probe}, env);
    std::error_code ec;
    while (fs::file_size(settings, ec) == before || ec) {
      if (waitpid(c.pid, nullptr, WNOHANG) != 0) return std::fprintf(stderr, "orvisk ended early\n"), 1;
      usleep(20'000);
    }
    const auto [pss, rss] = tree_memory(c.pid);
    fs::create_directory(marker);
    finish(c, false);
    std::printf("memory, orvisk with the disc open: PSS %.0f MB, RSS %.0f MB (all its processes)\n", pss / 1024.0,
                rss / 1024.0);
  }
  return 0;
}
