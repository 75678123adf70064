// Built only with ORVISK_NET_TEST_ROUTES (see the header).
#include "online/net_test_routes.hpp"

#include "online/curl_api.hpp"

#include <cstdlib>
#include <string_view>

namespace orvisk::net::test_routes {

// Applied only to a request of a transport, which has loaded the table.
TestRoutes::~TestRoutes() { curl::api()->slist_free_all(list); }

bool TestRoutes::apply(CURL* h) {
  // "host:port:127.0.0.1:port" entries separated by commas.
  if (const char* connect_to = std::getenv("ORVISK_NET_CONNECT_TO")) {
    std::string_view rest(connect_to);
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      const std::string entry(rest.substr(0, comma));
      if (!entry.empty()) list = curl::api()->slist_append(list, entry.c_str());
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    if (curl::api()->easy_setopt(h, CURLOPT_CONNECT_TO, list) != CURLE_OK) return false;
  }
  if (const char* ca = std::getenv("ORVISK_NET_CA_FILE")) {
    ca_file = ca;
    if (curl::api()->easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str()) != CURLE_OK) return false;
  }
  // A short whole-request limit, so that a test of a stalled reply ends soon.
  if (const char* ms = std::getenv("ORVISK_NET_TIMEOUT_MS")) {
    const long limit = std::strtol(ms, nullptr, 10);
    if (limit > 0 && curl::api()->easy_setopt(h, CURLOPT_TIMEOUT_MS, limit) != CURLE_OK) return false;
  }
  return true;
}

}  // namespace orvisk::net::test_routes
