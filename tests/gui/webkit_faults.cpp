// Faults of the libraries under the desktop window, for its tests, put in
// front of them with LD_PRELOAD. ORVISK_TEST_FAULT names the one wanted:
//   helper  WebKit cannot start the process that shows the page (as when its
//           helper program is missing or the system refuses a new process);
//   page    every file of the page's orvisk:// scheme fails to load.
// Without it every call goes through unchanged.
#include <dlfcn.h>
#include <gio/gio.h>
#include <webkit2/webkit2.h>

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

extern "C" void webkit_uri_scheme_request_finish_with_response(WebKitURISchemeRequest* request,
                                                               WebKitURISchemeResponse* response) {
  if (fault_is("page")) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "test fault: the page file cannot be read");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  using Finish = void (*)(WebKitURISchemeRequest*, WebKitURISchemeResponse*);
  static const Finish real = next<Finish>("webkit_uri_scheme_request_finish_with_response");
  real(request, response);
}
