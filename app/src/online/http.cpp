/*
 * Wraps libcurl, called through a table of function pointers that may be absent, in a parsed
 * address type and an HTTPS-only GET. Url::parse() lets curl read the address once, and get()
 * sends a copy of that same handle, so the text is not parsed a second time. During a transfer two
 * callbacks fill one Collect on the stack of get(), which then becomes the Response.
 * CurlTransport::build() must succeed before get() is used, because get() takes the table without
 * testing it.
 */
#include "orvisk/online/http.hpp"

#include <algorithm>
#include <mutex>

#include "curl_api.hpp"
#include "net_test_routes.hpp"
#include "sacd_desktop/unicode.hpp"

namespace orvisk::net {
namespace {

std::string lower_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Sizes are compared first, so the folded copies are made only for names of equal length. Only A
// to Z are folded, which keeps the result independent of the locale.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lower_ascii(std::string(a)) == lower_ascii(std::string(b));
}

// curl allocates the part it hands back, so it is copied and then released with curl's own free. A
// part the address lacks gives nullopt.
std::optional<std::string> part(const curl::Api& c, CURLU* h, CURLUPart which) {
  char* out = nullptr;
  if (c.url_get(h, which, &out, 0) != CURLUE_OK || out == nullptr) return std::nullopt;
  std::string s(out);
  c.free(out);
  return s;
}

// Both callbacks receive a pointer to this through their user argument. The limit has to be set
// before the transfer starts: left at 0, it would make on_body refuse the first data.
struct Collect {
  std::string body;
  std::size_t limit = 0;  // cap + 1
  std::vector<Header> headers;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* c = static_cast<Collect*>(user);
  const std::size_t n = size * count;
  // This cannot wrap, since each append stops at the limit. With a cap of 10 the limit is 11: if 8
  // bytes are held and 5 arrive, room is 3, three are kept and 3 is returned, which ends the
  // transfer.
  const std::size_t room = c->limit - c->body.size();
  c->body.append(data, std::min(n, room));
  // Returning less than was given stops the transfer: the body is too large
  // and nothing past cap + 1 is read.
  return std::min(n, room);
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* c = static_cast<Collect*>(user);
  const std::string_view line(data, size * count);
  const std::size_t colon = line.find(':');
  // curl also passes the status line and the blank line that ends the headers. The blank one has
  // no colon; the status line could have one in its reason text, hence the prefix test.
  if (colon != std::string_view::npos && !line.starts_with("HTTP/")) {
    c->headers.push_back({std::string(line.substr(0, colon)),
                          std::string(sacd_desktop::unicode::trim_white_space(line.substr(colon + 1)))});
  }
  // Skipped lines must be reported as consumed too, because curl aborts the transfer on any other
  // count.
  return size * count;
}

}  // namespace

// Only a handle curl made is ever freed, so the table is there.
void Url::Free::operator()(Curl_URL* h) const { curl::api()->url_cleanup(h); }

std::optional<Url> Url::parse(std::string_view text) {
  // url_set reads a C string and would stop at an embedded NUL, so the handle would describe a
  // shorter address than text_ holds.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const curl::Api* c = curl::api();
  if (c == nullptr) return std::nullopt;
  CURLU* raw = c->url();
  if (raw == nullptr) return std::nullopt;
  Url url;
  // The handle gets its owner before anything else can fail, so the early returns below release
  // it.
  url.handle_ = std::shared_ptr<Curl_URL>(raw, Free{});
  url.text_ = std::string(text);
  // With no flags curl does not guess a scheme, so text without one is refused.
  if (c->url_set(raw, CURLUPART_URL, url.text_.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = part(*c, raw, CURLUPART_SCHEME);
  auto host = part(*c, raw, CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  // Scheme and host are stored in lower case so that callers can compare them with plain ==.
  url.scheme_ = lower_ascii(*scheme);
  url.host_ = lower_ascii(*host);
  return url;
}

// When a name occurs more than once, the first one received is returned.
std::optional<std::string> Response::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (equal_ignoring_ascii_case(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::optional<std::string> client_missing() {
  if (curl::api() != nullptr) return std::nullopt;
  return curl::load_failure();
}

std::expected<std::shared_ptr<CurlTransport>, std::string> CurlTransport::build(Timeouts timeouts) {
  if (auto missing = client_missing()) return std::unexpected("the HTTP client could not be loaded: " + *missing);
  const curl::Api* c = curl::api();
  static std::once_flag once;
  // curl's global set-up runs once per process. Its result is kept, so a failure then is reported
  // by each later build() as well.
  static CURLcode init = CURLE_OK;
  std::call_once(once, [c] { init = c->global_init(CURL_GLOBAL_DEFAULT); });
  if (init != CURLE_OK) return std::unexpected(std::string(c->easy_strerror(init)));
  const curl_version_info_data* info = c->version_info(CURLVERSION_NOW);
  // get() permits https only, so a curl without TLS would fail on every request; it is turned down
  // here instead.
  if (info == nullptr || (info->features & CURL_VERSION_SSL) == 0) {
    return std::unexpected(std::string("the HTTP client has no TLS support"));
  }
  return std::shared_ptr<CurlTransport>(new CurlTransport(timeouts));
}

// Any HTTP status counts as success here, redirects and errors included; only a failed transfer
// gives a TransportFailure. A body over the cap also comes back as a response, with cap + 1 bytes,
// so the caller has to compare its size with the cap.
std::expected<Response, TransportFailure> CurlTransport::get(const Url& url, const std::vector<Header>& headers,
                                                             std::size_t cap) {
  // A transport exists only once build() has loaded the table.
  const curl::Api& c = *curl::api();
  std::unique_ptr<CURL, decltype(c.easy_cleanup)> easy(c.easy_init(), c.easy_cleanup);
  if (!easy) return std::unexpected(TransportFailure{"the HTTP client could not start a request"});
  curl_slist* list = nullptr;
  // curl copies each line into the list, so the temporary string may end with the statement.
  for (const Header& h : headers) list = c.slist_append(list, (h.name + ": " + h.value).c_str());
  std::unique_ptr<curl_slist, decltype(c.slist_free_all)> header_list(list, c.slist_free_all);
  // curl may rewrite the handle it is given; it gets its own copy.
  std::unique_ptr<CURLU, decltype(c.url_cleanup)> target(c.url_dup(url.handle()), c.url_cleanup);
  if (!target) return std::unexpected(TransportFailure{"the HTTP client could not copy the address"});

  Collect collect;
  // The extra byte tells a body of exactly cap bytes from a longer one. The cap must stay below
  // the largest size_t, or the sum wraps to 0.
  collect.limit = cap + 1;
  char errors[CURL_ERROR_SIZE] = {};
  CURL* h = easy.get();
  bool set_ok = true;
  // One refused option is remembered through the later calls. The request is then not sent at all,
  // rather than sent without, say, the https limit or the certificate checks.
  auto set = [&](CURLcode rc) { set_ok = set_ok && rc == CURLE_OK; };
  set(c.easy_setopt(h, CURLOPT_CURLU, target.get()));
  set(c.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https"));
  set(c.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
  set(c.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
  set(c.easy_setopt(h, CURLOPT_PROXY, ""));
  set(c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
  set(c.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count())));
  set(c.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts_.whole.count())));
  set(c.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
  set(c.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
  set(c.easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get()));
  set(c.easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body));
  set(c.easy_setopt(h, CURLOPT_WRITEDATA, &collect));
  set(c.easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header));
  set(c.easy_setopt(h, CURLOPT_HEADERDATA, &collect));
  set(c.easy_setopt(h, CURLOPT_ERRORBUFFER, errors));
  if (!set_ok) return std::unexpected(TransportFailure{"the HTTP client refused its settings"});
  // Applied after the settings above and before the transfer, on the same handle; the object lives
  // until get() returns.
  test_routes::TestRoutes routes;
  if (!routes.apply(h)) return std::unexpected(TransportFailure{"the test routes could not be set"});

  const CURLcode rc = c.easy_perform(h);
  Response response;
  c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  response.headers = std::move(collect.headers);
  response.body = std::move(collect.body);
  // A write error is what curl reports when on_body takes less than it was offered. The length
  // separates that deliberate stop from other write errors, which fall through as failures.
  if (rc == CURLE_WRITE_ERROR && response.body.size() > cap) return response;  // too large, by its length
  if (rc != CURLE_OK) {
    std::string detail = c.easy_strerror(rc);
    // curl may leave the buffer empty, in which case its general text for the code stands alone.
    if (errors[0] != '\0') detail += std::string(": ") + errors;
    TransportFailure::Cause cause = TransportFailure::Cause::Other;
    if (rc == CURLE_OPERATION_TIMEDOUT) {
      cause = TransportFailure::Cause::TimedOut;
    } else if (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE || rc == CURLE_SSL_ISSUER_ERROR ||
               rc == CURLE_SSL_PINNEDPUBKEYNOTMATCH || rc == CURLE_SSL_INVALIDCERTSTATUS) {
      cause = TransportFailure::Cause::CertificateUntrusted;
    }
    return std::unexpected(TransportFailure{std::move(detail), cause});
  }
  return response;
}

}  // namespace orvisk::net
