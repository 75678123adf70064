/*
 * Carries the requests to MusicBrainz and the cover hosts and turns their failures into messages
 * for the user. Client::get() checks the address against the allowed hosts, builds the transport
 * on first use, keeps requests a second apart and then sends. The transport and the time of the
 * last request are shared between threads, each under its own mutex. read_json_body() then vets a
 * reply's status, size and encoding before it is parsed, and map_get_error() words whatever went
 * wrong.
 */
#include <thread>

#include "orvisk/i18n.hpp"
#include "orvisk/online/hosts.hpp"
#include "orvisk/online/musicbrainz.hpp"
#include "sacd_core/base/tool.hpp"
#include "sacd_desktop/unicode.hpp"

namespace orvisk::musicbrainz {

std::string user_agent() {
  return "orvisk/" + std::string(sacd_core::tool::PROGRAM_VERSION) + " ( " + std::string(online::CONTACT_ADDRESS) +
         " )";
}

// Percent-encodes byte by byte, keeping only letters, digits and "-._~". A space becomes %20, and
// a UTF-8 "é" becomes %C3%A9.
std::string url_encode(std::string_view value) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  for (const char ch : value) {
    // Where char is signed, a byte from 0x80 up would be negative and index outside HEX.
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(HEX[c >> 4]);
      out.push_back(HEX[c & 0xF]);
    }
  }
  return out;
}

namespace {

bool host_matches(const net::Url& url, std::string_view host) {
  if (url.scheme() != "https") return false;
  const std::string& h = url.host();
  // Accepts the host itself or a subdomain of it. For "a.org", "x.a.org" passes but "xa.org" does
  // not, because the character before the match must be a dot. The size test keeps that index from
  // wrapping. Url holds its host in lower case, so the given host must be lower case too.
  return h == host || (h.size() > host.size() && h.ends_with(host) && h[h.size() - host.size() - 1] == '.');
}

bool any_allowed(const net::Url& url) {
  return host_matches(url, online::MUSICBRAINZ_HOST) || host_matches(url, online::COVERARTARCHIVE_HOST) ||
         host_matches(url, online::ARCHIVE_IMAGE_HOST);
}

}  // namespace

bool host_allowed(std::string_view address, std::string_view host) {
  const auto url = net::Url::parse(address);
  return url && host_matches(*url, host);
}
bool is_coverartarchive_host(std::string_view address) {
  return host_allowed(address, online::COVERARTARCHIVE_HOST);
}
bool is_archive_image_host(std::string_view address) { return host_allowed(address, online::ARCHIVE_IMAGE_HOST); }

std::string MbGetError::status_text() const { return url + ": status code " + std::to_string(response.status); }

Client::Client(AgentBuilder build_agent, std::function<Clock::time_point()> now,
               std::function<void(Clock::duration)> sleep)
    : build_agent_(std::move(build_agent)), now_(std::move(now)), sleep_(std::move(sleep)) {}

// Replies below status 400 are successes, redirects included. Redirects are not followed here: a
// caller that wants the target calls get() again, which checks the new host as well.
std::expected<net::Response, MbGetError> Client::get(std::string_view address, std::size_t cap) {
  const std::string text(address);
  // Without the HTTP client no address can be read: that is its set-up
  // failure, not a refused address.
  if (auto missing = net::client_missing()) {
    return std::unexpected(MbGetError{MbGetError::Kind::ClientMissing, std::move(*missing), text, {}, {}});
  }
  // The allow-list is checked on the very parse that is sent.
  const auto url = net::Url::parse(address);
  if (!url || !any_allowed(*url)) return std::unexpected(MbGetError{MbGetError::Kind::HostNotAllowed, {}, text, {}, {}});

  std::shared_ptr<net::HttpTransport> agent;
  {
    std::lock_guard lock(agent_mutex_);
    // A failed build leaves agent_ empty, so the next request tries again.
    if (!agent_) {
      auto built = build_agent_();
      if (!built) return std::unexpected(MbGetError{MbGetError::Kind::ClientSetup, built.error(), text, {}, {}});
      agent_ = std::move(*built);
    }
    // The copy lets the transfer run without the lock, so a slow request does not hold up others
    // at this point.
    agent = agent_;
  }

  {
    // The lock is held through the sleep, so that threads arriving together queue up and start one
    // second apart instead of all waking at once.
    std::lock_guard lock(last_mutex_);
    if (last_) {
      const Clock::time_point now = now_();
      // With the last request at 10.0 s and now 10.3 s, the wait is 0.7 s. If the clock reads
      // earlier than the last request, elapsed counts as zero; a negative value would stretch the
      // wait beyond a second.
      const Clock::duration elapsed = now > *last_ ? now - *last_ : Clock::duration::zero();
      if (elapsed < std::chrono::seconds(1)) sleep_(std::chrono::seconds(1) - elapsed);
    }
    // Read again after the sleep, so the start of this request is stored and not its arrival. It
    // is stored before sending, so failed requests count towards the spacing too.
    last_ = now_();
  }

  auto reply = agent->get(*url, {{"User-Agent", user_agent()}}, cap);
  if (!reply) {
    return std::unexpected(MbGetError{MbGetError::Kind::Transport, reply.error().detail, text, {}, reply.error().cause});
  }
  if (reply->status >= 400) {
    // The whole reply goes into the error, which lets callers look at the status: download_cover()
    // gives 404 its own message.
    return std::unexpected(MbGetError{MbGetError::Kind::Status, {}, text, std::move(*reply), {}});
  }
  return std::move(*reply);
}

// Created on the first call and shared by the whole process. The spacing between requests is kept
// per Client, so a second one would not wait for this one.
Client& process_client() {
  static Client client(
      []() -> std::expected<std::shared_ptr<net::HttpTransport>, std::string> {
        auto built = net::CurlTransport::build();
        if (!built) return std::unexpected(built.error());
        return std::shared_ptr<net::HttpTransport>(std::move(*built));
      },
      [] { return Clock::now(); }, [](Clock::duration d) { std::this_thread::sleep_for(d); });
  return client;
}

std::expected<net::Response, MbGetError> mb_get_raw(std::string_view address) {
  return process_client().get(address);
}

std::string map_get_error(MbGetError error) {
  using K = MbGetError::Kind;
  switch (error.kind) {
    case K::Transport:
      if (error.cause == net::TransportFailure::Cause::CertificateUntrusted) return i18n::t("mb.certificate_untrusted");
      if (error.cause == net::TransportFailure::Cause::TimedOut) return i18n::t("mb.timed_out");
      return i18n::t("mb.unreachable");
    case K::HostNotAllowed: return i18n::t("mb.unreachable");
    case K::ClientMissing: return i18n::t_args("mb.client_missing", {{"e", error.detail}});
    case K::ClientSetup: return i18n::t_args("mb.tls_init_failed", {{"e", error.detail}});
    // Leaves this switch so that the HTTP status picks the message below.
    case K::Status: break;
  }
  switch (error.response.status) {
    case 404: return i18n::t("mb.not_found");
    case 429: return i18n::t("mb.rate_limited");
    case 503: return i18n::t("mb.busy");
    default: return i18n::t_args("mb.request_failed", {{"other", error.status_text()}});
  }
}

}  // namespace orvisk::musicbrainz

namespace orvisk::http_body {

std::expected<std::string, musicbrainz::BodyError> read_capped(std::string body, std::size_t cap) {
  // Size is tested before encoding: a body cut off just past the cap may end inside a character
  // and would otherwise be reported as not UTF-8.
  if (body.size() > cap) return std::unexpected(musicbrainz::BodyError::TooLarge);
  if (!sacd_desktop::unicode::is_valid_utf8(body)) return std::unexpected(musicbrainz::BodyError::NotUtf8);
  return body;
}

}  // namespace orvisk::http_body

namespace orvisk::musicbrainz {

std::expected<std::string, std::string> read_json_body(net::Response response) {
  // A redirect's body is the server's note about the move, not the answer.
  if (response.status >= 300 && response.status <= 399) return std::unexpected(i18n::t("mb.redirected"));
  auto text = http_body::read_capped(std::move(response.body));
  if (text) return std::move(*text);
  if (text.error() == BodyError::TooLarge) return std::unexpected(i18n::t("mb.response_too_large"));
  return std::unexpected(i18n::t_args("mb.unexpected_response", {{"e", "not UTF-8"}}));
}

std::string unexpected_response(const strict_json::ReadError& error) {
  return i18n::t_args("mb.unexpected_response", {{"e", error.describe()}});
}

}  // namespace orvisk::musicbrainz
