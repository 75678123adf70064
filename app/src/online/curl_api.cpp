/*
 * Binds libcurl at run time and keeps the resulting function table in one static for the process.
 * The first call to either public function does the load; later calls read the stored result, so a
 * failed load is not tried again. A caller asks for the table first and turns to the failure text
 * when it gets null.
 */
#include "online/curl_api.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <functional>

namespace orvisk::net::curl {
namespace {

// The library the build found, by the name its package keeps across versions.
constexpr const char* CURL_LIBRARY = "libcurl.so.4";

struct LoadedCurl {
  Api api{};
  bool ok = false;
  std::string failure;
};

template <typename F>
bool find_symbol(void* lib, const char* name, F& slot, std::string& failure) {
  slot = reinterpret_cast<F>(dlsym(lib, name));
  // Written only while empty, so the text names the first missing symbol, not the last.
  if (slot == nullptr && failure.empty()) failure = std::string(CURL_LIBRARY) + " has no " + name;
  return slot != nullptr;
}

LoadedCurl load_curl() {
  LoadedCurl l;
  // RTLD_NOW makes unresolved symbols fail here, as a null handle, instead of at some later call.
  void* lib = dlopen(CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* why = dlerror();
    l.failure = why != nullptr ? why : std::string("cannot load ") + CURL_LIBRARY;
    return l;
  }
  // Kept loaded for the rest of the process: its handles outlive any caller.
  Api& a = l.api;
  std::string& f = l.failure;
  // An array rather than a chain of &&, so that a miss does not stop the later slots from being
  // assigned.
  const bool found[] = {
      find_symbol(lib, "curl_global_init", a.global_init, f),
      find_symbol(lib, "curl_version_info", a.version_info, f),
      find_symbol(lib, "curl_easy_init", a.easy_init, f),
      find_symbol(lib, "curl_easy_cleanup", a.easy_cleanup, f),
      find_symbol(lib, "curl_easy_setopt", a.easy_setopt, f),
      find_symbol(lib, "curl_easy_perform", a.easy_perform, f),
      find_symbol(lib, "curl_easy_getinfo", a.easy_getinfo, f),
      find_symbol(lib, "curl_easy_strerror", a.easy_strerror, f),
      find_symbol(lib, "curl_slist_append", a.slist_append, f),
      find_symbol(lib, "curl_slist_free_all", a.slist_free_all, f),
      find_symbol(lib, "curl_url", a.url, f),
      find_symbol(lib, "curl_url_cleanup", a.url_cleanup, f),
      find_symbol(lib, "curl_url_dup", a.url_dup, f),
      find_symbol(lib, "curl_url_get", a.url_get, f),
      find_symbol(lib, "curl_url_set", a.url_set, f),
      find_symbol(lib, "curl_free", a.free, f),
  };
  l.ok = std::ranges::all_of(found, std::identity{});
  return l;
}

const LoadedCurl& loaded_curl() {
  // Initialisation of a local static runs once even with concurrent first callers; the others wait
  // for it.
  static const LoadedCurl l = load_curl();
  return l;
}

}  // namespace

const Api* api() { return loaded_curl().ok ? &loaded_curl().api : nullptr; }

const std::string& load_failure() { return loaded_curl().failure; }

}  // namespace orvisk::net::curl
