#pragma once
// MusicBrainz and the Cover Art Archive: one paced GET for all three hosts,
// the release search with its ranking, the release fetch and the front-cover
// download. Every failure comes back as one finished sentence in the active
// user-interface language under an "mb." key; nothing here retries, nothing
// writes to the console.
//
// All requests go through `Client`: it refuses addresses off the allow-list
// before anything else, builds the HTTP agent on first use (a failed build
// stores nothing, so the next call tries again), and spaces the starts of
// all requests at least one second apart, holding its lock while it sleeps
// so that waiting callers queue. The process has one (`process_client`);
// tests make their own with a recording transport and a fake clock.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvisk/online/http.hpp"
#include "orvisk/online/model.hpp"
#include "orvisk/online/strict_json.hpp"

namespace orvisk::musicbrainz {

// The largest reply read. The heaviest real ones, a box set's release with
// every recording's and work's relations, weigh a few MiB (about 8 KB a
// track, so 8 MiB holds a thousand tracks); a search page or a Discogs
// release weighs far less. Anything larger is not read.
inline constexpr std::size_t JSON_BODY_CAP = 8'388'608;    // 8 MiB
inline constexpr std::size_t COVER_BODY_CAP = 20'971'520;  // 20 MiB

// "orvisk/<version> ( <contact> )"
std::string user_agent();

// Percent-encoding: A-Z a-z 0-9 - . _ ~ pass, every other byte is %XX.
std::string url_encode(std::string_view value);

// The address parses, its scheme is https and its host is `host` or a
// subdomain of it.
bool host_allowed(std::string_view address, std::string_view host);
bool is_coverartarchive_host(std::string_view address);
bool is_archive_image_host(std::string_view address);

struct MbGetError {
  enum class Kind : std::uint8_t { HostNotAllowed, ClientMissing, ClientSetup, Transport, Status };
  Kind kind = Kind::HostNotAllowed;
  std::string detail;  // ClientMissing: the loader's reason; ClientSetup: the TLS error; Transport: the client's text
  std::string url;
  net::Response response;  // Status: the reply, status 400 or more
  net::TransportFailure::Cause cause = net::TransportFailure::Cause::Other;  // Transport: what kind

  // A status error's description: the address, ": status code ", the status.
  std::string status_text() const;
};

using Clock = std::chrono::steady_clock;

class Client {
 public:
  using AgentBuilder = std::function<std::expected<std::shared_ptr<net::HttpTransport>, std::string>()>;
  Client(AgentBuilder build_agent, std::function<Clock::time_point()> now,
         std::function<void(Clock::duration)> sleep);

  // One paced GET. Every status below 400 is a response (3xx included);
  // `cap` bounds the body read (one more byte shows it is too large).
  std::expected<net::Response, MbGetError> get(std::string_view address, std::size_t cap = JSON_BODY_CAP);

 private:
  AgentBuilder build_agent_;
  std::function<Clock::time_point()> now_;
  std::function<void(Clock::duration)> sleep_;
  std::mutex agent_mutex_;
  std::shared_ptr<net::HttpTransport> agent_;  // AGENT: empty until a build succeeds
  std::mutex last_mutex_;
  std::optional<Clock::time_point> last_;  // LAST: start of the most recent request
};

// The process-wide client: curl with the standard time-outs, the steady
// clock and a real sleep.
Client& process_client();

// `process_client().get(address)`.
std::expected<net::Response, MbGetError> mb_get_raw(std::string_view address);

std::string map_get_error(MbGetError error);

enum class BodyError : std::uint8_t { TooLarge, NotUtf8 };
}  // namespace orvisk::musicbrainz

namespace orvisk::http_body {
// The body as UTF-8 text of at most `cap` bytes.
std::expected<std::string, musicbrainz::BodyError> read_capped(std::string body,
                                                               std::size_t cap = musicbrainz::JSON_BODY_CAP);
}  // namespace orvisk::http_body

namespace orvisk::musicbrainz {

std::expected<std::string, std::string> read_json_body(net::Response response);
std::string unexpected_response(const strict_json::ReadError& error);

// The usual JSON lookup: a paced GET of `address`, its body as text, then
// `read` of that text; each failure as its sentence.
template <class Read>
auto get_json(Client& client, const std::string& address, Read read)
    -> std::expected<typename decltype(read(std::string_view{}))::value_type, std::string> {
  auto reply = client.get(address);
  if (!reply) return std::unexpected(map_get_error(std::move(reply.error())));
  auto text = read_json_body(std::move(*reply));
  if (!text) return std::unexpected(std::move(text.error()));
  auto value = read(*text);
  if (!value) return std::unexpected(unexpected_response(value.error()));
  return std::move(*value);
}

// ---- Search ----

std::string lucene_escape(std::string_view text);
std::string lucene_bare_tokens(std::string_view text);
// ASCII letters (lower-cased) and digits of the text.
std::string norm_catno(std::string_view text);
// The search queries in the order they are asked, SACD form first.
std::vector<std::string> search_queries(std::string_view artist, std::string_view title,
                                        const std::vector<std::string>& codes);
// Hits of one search reply, duplicates dropped; not yet ranked.
std::expected<std::vector<model::SearchHit>, strict_json::ReadError> parse_search_response(std::string_view text);
// Marks catalogue matches and orders: catalogue matches, then SACD, then reply order.
std::vector<model::SearchHit> rank(std::vector<model::SearchHit> hits, const std::vector<std::string>& codes);
std::expected<std::vector<model::SearchHit>, std::string> search_releases(std::string_view artist,
                                                                          std::string_view title,
                                                                          const std::vector<std::string>& codes,
                                                                          Client& client = process_client());

// ---- Fetch ----

struct MbRelArtist {
  std::string name;
};
struct MbRelation;
struct MbWork {
  std::vector<MbRelation> relations;
};
struct MbRelation {
  std::string type;
  std::optional<MbRelArtist> artist;
  std::optional<MbWork> work;
  std::vector<std::string> attributes;
};
struct MbRecording {
  std::vector<MbRelation> relations;
};
struct MbTrack {
  std::uint32_t position = 0;
  std::string title;
  std::optional<MbRecording> recording;
};
struct MbMediaFull {
  std::uint32_t position = 0;
  std::vector<MbTrack> tracks;
};
struct MbArtistCredit {
  std::string name;
  std::string joinphrase;
};
struct MbReleaseFull {
  std::string id, title, date, barcode, country;
  std::vector<MbArtistCredit> artist_credit;
  std::vector<std::string> catalog_numbers;  // "label-info" entries' "catalog-number"
  std::vector<MbMediaFull> media;
};

std::expected<MbReleaseFull, strict_json::ReadError> parse_release_reply(std::string_view text);

// One credit a track's relations give, in the order they are found; the
// track-credit collector turns them into the credit fields.
struct CreditCall {
  std::string role;
  std::string name;
  std::optional<std::string> instrument;
  bool operator==(const CreditCall&) const = default;
};
std::vector<CreditCall> credit_calls(const MbRecording& recording);

std::string mbid_from_input(std::string_view input);
std::uint16_t year_from_date(std::string_view date);
// The record built from a read reply; `mbid` names the cover address.
model::ReleaseInfo build_release(const MbReleaseFull& reply, std::string_view mbid);
std::expected<model::ReleaseInfo, std::string> fetch_release(std::string_view input,
                                                             Client& client = process_client());

// ---- Cover ----

// Fetches the release's front cover through the archive's redirects and
// writes it to `target` in one rename.
std::expected<void, std::string> download_cover(std::string_view cover_url, const std::filesystem::path& target,
                                                Client& client = process_client());

}  // namespace orvisk::musicbrainz
