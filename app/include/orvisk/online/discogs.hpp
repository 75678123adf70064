#pragma once
// Discogs: the one HTTP agent for the Discogs hosts, the release search, the
// release fetch with its tracklist flattening, and the cover download. Every
// failure comes back as one finished sentence in the active user-interface
// language under a "discogs." key; nothing here retries, nothing writes to
// the console, and Discogs requests are not paced.
//
// All requests go through `Client::get`: it refuses, before anything is
// sent, an address that is not https on the Discogs domain and a token that
// holds a control character (it would end the header it travels in); it
// sends the token only to the API host, and never follows a redirect.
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

namespace orvisk::discogs {

// The largest reply read. The heaviest real ones, a box set's release with
// every recording's and work's relations, weigh a few MiB (about 8 KB a
// track, so 8 MiB holds a thousand tracks); a search page or a Discogs
// release weighs far less. Anything larger is not read.
inline constexpr std::size_t JSON_BODY_CAP = 8'388'608;    // 8 MiB
inline constexpr std::size_t COVER_BODY_CAP = 20'971'520;  // 20 MiB

// "Orvisk/<version>"
std::string user_agent();

// The address parses, is https, and its host is the Discogs domain or one of
// its subdomains.
bool is_discogs_address(std::string_view address);
// The address is https to the Discogs API host itself: the token goes there
// and nowhere else.
bool takes_token(std::string_view address);
// A token holding U+0000..U+001F or U+007F.
bool token_malformed(std::string_view token);

class Client {
 public:
  using AgentBuilder = std::function<std::expected<std::shared_ptr<net::HttpTransport>, std::string>()>;
  explicit Client(AgentBuilder build_agent);

  // One GET: every status below 400 is a response (3xx included, never
  // followed); a failure is its sentence.
  std::expected<net::Response, std::string> get(std::string_view address, std::string_view token,
                                                std::size_t cap = JSON_BODY_CAP);

 private:
  AgentBuilder build_agent_;
  std::mutex agent_mutex_;
  std::shared_ptr<net::HttpTransport> agent_;  // empty until a build succeeds
};

// The process-wide client over curl with the standard time-outs.
Client& process_client();

std::expected<net::Response, std::string> http_get(std::string_view address, std::string_view token,
                                                   Client& client = process_client());
// The body as UTF-8 text of at most JSON_BODY_CAP bytes.
std::expected<std::string, std::string> read_json_body(net::Response response);
std::string unexpected_response(const strict_json::ReadError& error);

// ---- Search ----

using ParamSet = std::vector<std::pair<std::string, std::string>>;
// The parameter sets in the order they are asked, SACD form first.
std::vector<ParamSet> search_param_sets(std::string_view artist, std::string_view title,
                                        const std::vector<std::string>& codes);
std::string search_address(const ParamSet& set);
// Hits of one search reply, duplicates dropped; not yet ranked (the
// MusicBrainz ranking serves both services).
std::expected<std::vector<model::SearchHit>, strict_json::ReadError> parse_search_response(std::string_view text);
std::expected<std::vector<model::SearchHit>, std::string> search_releases(std::string_view artist,
                                                                          std::string_view title,
                                                                          const std::vector<std::string>& codes,
                                                                          std::string_view token,
                                                                          Client& client = process_client());

// ---- Release ----

struct ApiCredit {
  std::string name, anv, role, tracks;
};
struct ApiTrack {
  std::string position, type, title;
  std::vector<ApiTrack> sub_tracks;
  std::vector<ApiCredit> extraartists;
};

std::string clean_artist(std::string_view name);
std::uint32_t disc_of_or(std::string_view position, std::uint32_t fallback);
bool is_section_heading(std::string_view heading);
// The instrument a credit role names, lower-case and normalised.
std::optional<std::string> instrument_of(std::string_view role);
// The tracklist walked depth first into (disc number, track) pairs.
void collect_flat(const std::vector<ApiTrack>& entries, const std::string& heading,
                  const std::vector<ApiCredit>& credits, std::uint32_t disc,
                  const std::vector<ApiCredit>& release_credits,
                  std::vector<std::pair<std::uint32_t, model::ReleaseTrack>>& out);

// A read failure is already its sentence.
std::expected<model::ReleaseInfo, std::string> parse_release_response(std::string_view text);
std::expected<model::ReleaseInfo, std::string> fetch_release(std::uint64_t id, std::string_view token,
                                                             Client& client = process_client());

// ---- Cover ----

// Fetches a cover image from a Discogs host, without the token, and writes
// it to `target` in one rename; on any failure nothing is written.
std::expected<void, std::string> download_cover(std::string_view address, const std::filesystem::path& target,
                                                Client& client = process_client());

}  // namespace orvisk::discogs
