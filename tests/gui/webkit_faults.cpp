// Faults of the libraries under the desktop window, for its tests, put in
// front of them with LD_PRELOAD. ORVISK_TEST_FAULT names the one wanted:
//   helper  WebKit cannot start the process that shows the page (as when its
//           helper program is missing or the system refuses a new process);
//   page    every file of the page's orvisk:// scheme fails to load;
//   entry   the module the page's entry module listens through
//           (services/bridge.js) arrives only once the window's process gets
//           SIGUSR1: the page's document is there, but does not listen yet;
//   write   the first rename off the window's main thread whose target lies
//           under ORVISK_TEST_HELD_UNDER says "held rename: TARGET" on
//           standard error and waits for SIGUSR2: a save stays inside its
//           write while the window goes on;
//   write-fail  the same hold, and then the first flush (fsync) of the file
//           ORVISK_TEST_FAILED_FILE names fails with EIO: the save's write
//           of the image fails as a failing disc makes it fail;
//   rename-fail  the same hold, and then that rename fails with EIO: a move
//           into the trash (which renames the folder there) stays inside
//           its write while the window goes on, then fails;
//   flush-fail  the first flush (fsync) off the window's main thread of a
//           file under ORVISK_TEST_HELD_UNDER says "held flush: PATH" on
//           standard error, waits for SIGUSR2 and then fails with EIO: any
//           write (a restore, a backup) stays inside its write while the
//           window goes on, then fails as a failing disc makes it fail.
// Without it every call goes through unchanged. The faults are the window's
// own: the library leaves LD_PRELOAD as it loads, so the processes WebKit
// starts neither load it nor the sanitizer runtime it brings.
#include <dlfcn.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <gio/gio.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Takes this library out of LD_PRELOAD before the window starts anything. A
// sanitizer runtime in a sandboxed web process cannot stop that process's
// threads for its leak check at exit, and spins there for good.
__attribute__((constructor)) void leave_the_children_alone() {
  Dl_info self{};
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload == nullptr || dladdr(reinterpret_cast<void*>(&leave_the_children_alone), &self) == 0 ||
      self.dli_fname == nullptr) {
    return;
  }
  // Entries are separated by colons or spaces.
  std::string kept;
  const std::string list = preload;
  for (std::size_t at = 0; at <= list.size();) {
    std::size_t end = list.find_first_of(": ", at);
    if (end == std::string::npos) end = list.size();
    const std::string entry = list.substr(at, end - at);
    if (!entry.empty() && entry != self.dli_fname) kept += (kept.empty() ? "" : ":") + entry;
    at = end + 1;
  }
  if (kept.empty()) {
    unsetenv("LD_PRELOAD");
  } else {
    setenv("LD_PRELOAD", kept.c_str(), 1);
  }
}

// ORVISK_TEST_FAULT may name several, separated by commas.
bool fault_is(const char* name) {
  const char* fault = std::getenv("ORVISK_TEST_FAULT");
  if (fault == nullptr) return false;
  const std::string_view wanted = name;
  for (std::string_view rest = fault; !rest.empty();) {
    const std::size_t comma = rest.find(',');
    if (rest.substr(0, comma) == wanted) return true;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return false;
}

template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" GSubprocess* g_subprocess_launcher_spawnv(GSubprocessLauncher* launcher, const gchar* const* argv,
                                                     GError** error) {
  if (fault_is("helper")) {
    for (const gchar* const* arg = argv; arg != nullptr && *arg != nullptr; ++arg) {
      if (std::strstr(*arg, "WebKitWebProcess") != nullptr) {
        g_set_error_literal(error, G_SPAWN_ERROR, G_SPAWN_ERROR_NOENT, "test fault: the page process cannot start");
        return nullptr;
      }
    }
  }
  using Spawn = GSubprocess* (*)(GSubprocessLauncher*, const gchar* const*, GError**);
  static const Spawn real = next<Spawn>("g_subprocess_launcher_spawnv");
  return real(launcher, argv, error);
}

namespace {

using Finish = void (*)(WebKitURISchemeRequest*, WebKitURISchemeResponse*);

struct Held {
  WebKitURISchemeRequest* request;
  WebKitURISchemeResponse* response;
};

gboolean release_held(gpointer data) {
  auto* held = static_cast<Held*>(data);
  static const Finish real = next<Finish>("webkit_uri_scheme_request_finish_with_response");
  real(held->request, held->response);
  g_object_unref(held->request);
  g_object_unref(held->response);
  delete held;
  return G_SOURCE_REMOVE;
}

}  // namespace

extern "C" void webkit_uri_scheme_request_finish_with_response(WebKitURISchemeRequest* request,
                                                               WebKitURISchemeResponse* response) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (fault_is("entry") && uri != nullptr && std::strcmp(uri, "orvisk://app/services/bridge.js") == 0) {
    g_unix_signal_add(SIGUSR1, release_held, new Held{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                                      WEBKIT_URI_SCHEME_RESPONSE(g_object_ref(response))});
    std::fprintf(stderr, "held entry module\n");
    std::fflush(stderr);
    return;
  }
  if (fault_is("page")) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "test fault: the page file cannot be read");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  static const Finish real = next<Finish>("webkit_uri_scheme_request_finish_with_response");
  real(request, response);
}

namespace {

sem_t RELEASED;

void on_release(int) { sem_post(&RELEASED); }

// The whole path a rename gives as its target: a name relative to a folder
// descriptor is read through that descriptor.
std::string target_path(int folder, const char* to) {
  if (to[0] == '/' || folder == AT_FDCWD) return to;
  char link[PATH_MAX];
  const std::string fd_name = "/proc/self/fd/" + std::to_string(folder);
  const ssize_t n = readlink(fd_name.c_str(), link, sizeof link - 1);
  if (n <= 0) return to;
  return std::string(link, static_cast<std::size_t>(n)) + "/" + to;
}

// Says "held WHAT: PATH" and waits until SIGUSR2 comes.
void hold_until_released(const char* what, const std::string& path) {
  sem_init(&RELEASED, 0, 0);
  struct sigaction release {};
  release.sa_handler = on_release;
  sigaction(SIGUSR2, &release, nullptr);
  std::fprintf(stderr, "held %s: %s\n", what, path.c_str());
  std::fflush(stderr);
  while (sem_wait(&RELEASED) != 0) {
  }
}

// Holds the first rename the fault asks for until SIGUSR2 comes. The main
// thread is never held: it runs the window, which must go on meanwhile.
// True when the held rename is then to fail.
bool maybe_hold(int folder, const char* to) {
  static std::atomic_flag held = ATOMIC_FLAG_INIT;
  const char* under = std::getenv("ORVISK_TEST_HELD_UNDER");
  const bool fails = fault_is("rename-fail");
  if (!(fault_is("write") || fault_is("write-fail") || fails) || under == nullptr || to == nullptr ||
      syscall(SYS_gettid) == getpid())
    return false;
  const std::string target = target_path(folder, to);
  if (target.rfind(under, 0) != 0 || held.test_and_set()) return false;
  hold_until_released("rename", target);
  if (fails) {
    std::fprintf(stderr, "failed rename: %s\n", target.c_str());
    std::fflush(stderr);
  }
  return fails;
}

// The first flush off the main thread of a file under the held folder, held
// and then failed: true when this flush is the one to fail.
bool held_flush_fails(int fd) {
  static std::atomic_flag held = ATOMIC_FLAG_INIT;
  const char* under = std::getenv("ORVISK_TEST_HELD_UNDER");
  if (!fault_is("flush-fail") || under == nullptr || syscall(SYS_gettid) == getpid()) return false;
  char link[PATH_MAX];
  const std::string fd_name = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(fd_name.c_str(), link, sizeof link - 1);
  if (n <= 0) return false;
  const std::string file(link, static_cast<std::size_t>(n));
  if (file.rfind(under, 0) != 0 || held.test_and_set()) return false;
  hold_until_released("flush", file);
  std::fprintf(stderr, "failed flush: %s\n", file.c_str());
  std::fflush(stderr);
  return true;
}

}  // namespace

extern "C" int rename(const char* from, const char* to) noexcept {
  if (maybe_hold(AT_FDCWD, to)) {
    errno = EIO;
    return -1;
  }
  using Rename = int (*)(const char*, const char*);
  static const Rename real = next<Rename>("rename");
  return real(from, to);
}

extern "C" int renameat(int from_folder, const char* from, int to_folder, const char* to) noexcept {
  if (maybe_hold(to_folder, to)) {
    errno = EIO;
    return -1;
  }
  using Renameat = int (*)(int, const char*, int, const char*);
  static const Renameat real = next<Renameat>("renameat");
  return real(from_folder, from, to_folder, to);
}

extern "C" int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) noexcept {
  if (maybe_hold(to_folder, to)) {
    errno = EIO;
    return -1;
  }
  using Renameat2 = int (*)(int, const char*, int, const char*, unsigned);
  static const Renameat2 real = next<Renameat2>("renameat2");
  return real(from_folder, from, to_folder, to, flags);
}

extern "C" int fsync(int fd) {
  if (held_flush_fails(fd)) {
    errno = EIO;
    return -1;
  }
  static std::atomic_flag failed = ATOMIC_FLAG_INIT;
  const char* image = std::getenv("ORVISK_TEST_FAILED_FILE");
  if (fault_is("write-fail") && image != nullptr) {
    char link[PATH_MAX];
    const std::string fd_name = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(fd_name.c_str(), link, sizeof link - 1);
    if (n > 0 && std::string(link, static_cast<std::size_t>(n)) == image && !failed.test_and_set()) {
      std::fprintf(stderr, "failed flush: %s\n", image);
      std::fflush(stderr);
      errno = EIO;
      return -1;
    }
  }
  using Fsync = int (*)(int);
  static const Fsync real = next<Fsync>("fsync");
  return real(fd);
}
