#pragma once
// The HTTPS layer under the online lookups. An address is parsed once by
// curl's URL parser; the host tests look at that parse and the very same
// handle is what gets sent, so what is checked is what is reached. A
// transport performs one GET of such an address and hands back the status,
// the headers and at most cap + 1 body bytes (one byte past the cap shows
// the body is too large), or a transport failure. `CurlTransport` is the real
// one: HTTPS only, no redirect following, no proxy, peer and host
// verification always on.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Curl_URL;  // curl's CURLU

namespace orvisk::net {

class Url {
 public:
  // The address read by curl's URL parser with no default or guessed
  // scheme; nothing for an unparsable, relative or scheme-less address.
  static std::optional<Url> parse(std::string_view text);

  const std::string& text() const { return text_; }
  const std::string& scheme() const { return scheme_; }  // lower case
  const std::string& host() const { return host_; }      // ASCII letters lower-cased
  Curl_URL* handle() const { return handle_.get(); }

 private:
  struct Free {
    void operator()(Curl_URL* h) const;
  };
  std::string text_;
  std::string scheme_;
  std::string host_;
  std::shared_ptr<Curl_URL> handle_;
};

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

struct Response {
  long status = 0;
  std::vector<Header> headers;  // as received, in order
  std::string body;             // at most cap + 1 bytes

  // The value of the first header named `name` (ASCII case ignored).
  std::optional<std::string> header(std::string_view name) const;
};

// No response at all: name resolution, connection, TLS, time-out, a broken
// connection. `detail` is the client's own text; `cause` tells apart the
// failures whose remedy is not the person's connection.
struct TransportFailure {
  enum class Cause : std::uint8_t { Other, CertificateUntrusted, TimedOut };
  std::string detail;
  Cause cause = Cause::Other;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual std::expected<Response, TransportFailure> get(const Url& url, const std::vector<Header>& headers,
                                                        std::size_t cap) = 0;
};

struct Timeouts {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds whole{30'000};  // to the end of the body
};

// Why the HTTP client cannot be used (its library could not be loaded), or
// nothing when it can. Addresses are read by its parser, so a caller asks
// this before it reads one: without the client every address would look
// unusable, and the person would be sent to check a connection that is fine.
std::optional<std::string> client_missing();  // the loader's reason

class CurlTransport final : public HttpTransport {
 public:
  // Initialises curl once for the process and checks that it can speak TLS;
  // the error is the reason it cannot.
  static std::expected<std::shared_ptr<CurlTransport>, std::string> build(Timeouts timeouts = {});

  std::expected<Response, TransportFailure> get(const Url& url, const std::vector<Header>& headers,
                                                std::size_t cap) override;

 private:
  explicit CurlTransport(Timeouts timeouts) : timeouts_(timeouts) {}
  Timeouts timeouts_;
};

}  // namespace orvisk::net
