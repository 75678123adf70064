// Faults of the libraries under the desktop window, for its tests, put in
// front of them with LD_PRELOAD. ORVISK_TEST_FAULT names the one wanted:
//   helper  WebKit cannot start the process that shows the page (as when its
//           helper program is missing or the system refuses a new process);
//   page    every file of the page's orvisk:// scheme fails to load;
//   entry   the page's entry module (app.js) arrives only once the window's
//           process gets SIGUSR1: the page has loaded but does not listen yet;
//   write   the window process's first rename says "held rename: TARGET" on
//           standard error and waits for SIGUSR2: a save stays inside its
//           write.
// Without it every call goes through unchanged.
#include <dlfcn.h>
#include <errno.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <semaphore.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool fault_is(const char* name) {
  const char* fault = std::getenv("ORVISK_TEST_FAULT");
  return fault != nullptr && std::strcmp(fault, name) == 0;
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
  if (fault_is("entry") && uri != nullptr && std::strcmp(uri, "orvisk://app/app.js") == 0) {
    g_unix_signal_add(SIGUSR1, release_held, new Held{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                                      WEBKIT_URI_SCHEME_RESPONSE(g_object_ref(response))});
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

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  static std::atomic_flag held = ATOMIC_FLAG_INIT;
  // Only the window's own process: WebKit's helpers inherit the fault too.
  if (fault_is("write") && std::strcmp(program_invocation_short_name, "orvisk") == 0 && !held.test_and_set()) {
    sem_init(&RELEASED, 0, 0);
    struct sigaction release {};
    release.sa_handler = on_release;
    sigaction(SIGUSR2, &release, nullptr);
    std::fprintf(stderr, "held rename: %s\n", to);
    std::fflush(stderr);
    while (sem_wait(&RELEASED) != 0) {
    }
  }
  using Rename = int (*)(const char*, const char*);
  static const Rename real = next<Rename>("rename");
  return real(from, to);
}
