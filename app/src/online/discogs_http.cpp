/*
 * Sends the requests to Discogs and turns each failure into a translated sentence. Client::get
 * checks the token and the host, makes its transport on first use and refuses statuses from 400
 * up. Its callers deal with the redirects that still come through: read_json_body before it
 * decodes the text, download_cover before it writes the image to disk.
 */
#include <algorithm>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/online/discogs.hpp"
#include "orvisk/online/hosts.hpp"
#include "orvisk/online/musicbrainz.hpp"
#include "sacd_core/base/tool.hpp"
#include "sacd_desktop/atomic_write.hpp"

namespace orvisk::discogs {
namespace {

// Accepts the domain itself or a name below it, over https only. The dot in front of the suffix is
// required: were the domain `example.org`, `img.example.org` would pass and `myexample.org` would
// not. The size test has to come before the index, which would otherwise wrap for a short host.
bool on_domain(const net::Url& url) {
  if (url.scheme() != "https") return false;
  const std::string& h = url.host();
  const std::string_view d = online::DISCOGS_DOMAIN;
  return h == d || (h.size() > d.size() && h.ends_with(d) && h[h.size() - d.size() - 1] == '.');
}

// Narrower than on_domain: one exact host, the one that may receive the token.
bool is_api_host(const net::Url& url) { return url.scheme() == "https" && url.host() == online::DISCOGS_API_HOST; }

std::string status_sentence(const std::string& address, long status) {
  switch (status) {
    case 401:
    case 403: return i18n::t("discogs.rejected");
    case 404: return i18n::t("discogs.not_found");
    case 429: return i18n::t("discogs.rate_limited");
    default: return i18n::t_args("discogs.request_failed", {{"other", address + ": status code " + std::to_string(status)}});
  }
}

}  // namespace

std::string user_agent() { return "Orvisk/" + std::string(sacd_core::tool::PROGRAM_VERSION); }

bool is_discogs_address(std::string_view address) {
  const auto url = net::Url::parse(address);
  return url && on_domain(*url);
}

bool takes_token(std::string_view address) {
  const auto url = net::Url::parse(address);
  return url && is_api_host(*url);
}

bool token_malformed(std::string_view token) {
  // Control bytes are refused because the token becomes part of a header line, which a line break
  // would end early. Without the cast, bytes from 0x80 up would be negative where char is signed
  // and would count as control bytes.
  return std::ranges::any_of(token, [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

Client::Client(AgentBuilder build_agent) : build_agent_(std::move(build_agent)) {}

std::expected<net::Response, std::string> Client::get(std::string_view address, std::string_view token,
                                                      std::size_t cap) {
  if (token_malformed(token)) return std::unexpected(i18n::t("discogs.token_malformed"));
  const auto setup_failed = [](const std::string& why) { return i18n::t_args("discogs.tls_init_failed", {{"e", why}}); };
  // Without the HTTP client no address can be read: that is its set-up
  // failure, not an unreachable service.
  if (auto missing = net::client_missing())
    return std::unexpected(i18n::t_args("discogs.client_missing", {{"e", *missing}}));
  // The host tests look at the very parse that is sent.
  const auto url = net::Url::parse(address);
  if (!url || !on_domain(*url)) return std::unexpected(i18n::t("discogs.unreachable"));

  std::shared_ptr<net::HttpTransport> agent;
  {
    // The lock covers the build, so two first callers cannot make two transports. It is released
    // before the request, so one slow transfer does not hold up the others; the copied pointer
    // keeps the transport alive meanwhile.
    std::lock_guard lock(agent_mutex_);
    if (!agent_) {
      auto built = build_agent_();
      // agent_ stays null after a failed build, so the next call tries again.
      if (!built) return std::unexpected(setup_failed(built.error()));
      agent_ = std::move(*built);
    }
    agent = agent_;
  }

  std::vector<net::Header> headers{{"User-Agent", user_agent()}};
  // A token given for another host on the domain is left out without an error, and the request
  // still goes.
  if (!token.empty() && is_api_host(*url)) headers.push_back({"Authorization", "Discogs token=" + std::string(token)});
  auto reply = agent->get(*url, headers, cap);
  if (!reply) {
    switch (reply.error().cause) {
      case net::TransportFailure::Cause::CertificateUntrusted:
        return std::unexpected(i18n::t("discogs.certificate_untrusted"));
      case net::TransportFailure::Cause::TimedOut: return std::unexpected(i18n::t("discogs.timed_out"));
      case net::TransportFailure::Cause::Other: break;
    }
    return std::unexpected(i18n::t("discogs.unreachable"));
  }
  // Statuses below 400 are returned as replies, redirects included, so each caller has to look at
  // the status itself.
  if (reply->status >= 400) return std::unexpected(status_sentence(url->text(), reply->status));
  return std::move(*reply);
}

Client& process_client() {
  // Only the recipe is stored here; the transport is built by the first get() that passes its
  // checks.
  static Client client([]() -> std::expected<std::shared_ptr<net::HttpTransport>, std::string> {
    auto built = net::CurlTransport::build();
    if (!built) return std::unexpected(built.error());
    return std::shared_ptr<net::HttpTransport>(std::move(*built));
  });
  return client;
}

std::expected<net::Response, std::string> http_get(std::string_view address, std::string_view token,
                                                   Client& client) {
  return client.get(address, token);
}

// Expects a reply from Client::get, which has already refused statuses from 400 up. The response
// is taken by value so that its body can be moved into the decoder.
std::expected<std::string, std::string> read_json_body(net::Response response) {
  // A redirect's body is the server's note about the move, not the answer.
  if (response.status >= 300 && response.status <= 399) return std::unexpected(i18n::t("discogs.redirected"));
  auto text = http_body::read_capped(std::move(response.body), JSON_BODY_CAP);
  if (text) return std::move(*text);
  if (text.error() == musicbrainz::BodyError::TooLarge) return std::unexpected(i18n::t("discogs.response_too_large"));
  return std::unexpected(i18n::t_args("discogs.unexpected_response", {{"e", "not UTF-8"}}));
}

std::string unexpected_response(const strict_json::ReadError& error) {
  return i18n::t_args("discogs.unexpected_response", {{"e", error.describe()}});
}

// The target is not touched until the whole body has arrived and passed the checks, so a refused
// or failed download leaves an existing cover as it was.
std::expected<void, std::string> download_cover(std::string_view address, const std::filesystem::path& target,
                                                Client& client) {
  if (address.empty()) return std::unexpected(i18n::t("discogs.no_cover"));
  if (!address.starts_with("https://")) return std::unexpected(i18n::t("discogs.cover_not_https"));
  // The host is read by the network library itself: without it every
  // address would look refused, and the missing library is what the person
  // can mend.
  if (auto missing = net::client_missing())
    return std::unexpected(i18n::t_args("discogs.client_missing", {{"e", *missing}}));
  // Client::get would refuse a foreign host too, but as an unreachable service; testing here gives
  // the sentence about covers.
  if (!is_discogs_address(address)) return std::unexpected(i18n::t("discogs.cover_host_refused"));
  // The token stays home: an image host has no use for it.
  auto reply = client.get(address, {}, COVER_BODY_CAP);
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (reply->status < 200 || reply->status > 299) return std::unexpected(i18n::t("discogs.cover_redirected"));
  if (reply->body.empty()) return std::unexpected(i18n::t("discogs.cover_empty"));
  // A body of exactly the cap is accepted.
  if (reply->body.size() > COVER_BODY_CAP) return std::unexpected(i18n::t("discogs.cover_too_large"));
  if (auto written = sacd_desktop::atomic_write(target, reply->body); !written) {
    return std::unexpected(
        diag_render::render_error(sacd_core::error::SacdError::from_error_code(written.error())));
  }
  return {};
}

}  // namespace orvisk::discogs
