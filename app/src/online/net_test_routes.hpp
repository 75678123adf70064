#pragma once
// Test builds only: lets the tests send the real addresses, with their own
// Host and TLS server name and full verification, to a local stand-in.
// Without ORVISK_NET_TEST_ROUTES this does nothing and names nothing.
#include <curl/curl.h>

#include <string>

namespace orvisk::net::test_routes {

#if ORVISK_NET_TEST_ROUTES
// Reads the stand-in's connect-to list and CA file from the environment.
struct TestRoutes {
  curl_slist* list = nullptr;
  std::string ca_file;
  ~TestRoutes();
  bool apply(CURL* h);
};
#else
struct TestRoutes {
  static bool apply(CURL*) { return true; }
};
#endif

}  // namespace orvisk::net::test_routes
