/*
 * Sends release searches, release fetches and cover downloads to MusicBrainz or Discogs, and turns
 * typed text into the id the chosen service needs. A fetch goes through release_ref, which gives
 * either a reference or the reason there is none, and meta_fetch words that reason in the active
 * language. A source name other than "musicbrainz" is treated as Discogs.
 */
#include "orvisk/lookup.hpp"

#include <algorithm>

#include "orvisk/i18n.hpp"
#include "orvisk/online/discogs.hpp"
#include "orvisk/online/musicbrainz.hpp"
#include "orvisk/sacd/trevane/extract/track_selection.hpp"
#include "orvisk/settings.hpp"
#include "sacd_desktop/unicode.hpp"

namespace orvisk::lookup {

using sacd_desktop::unicode::trim_white_space;

std::vector<std::string> search_catalogs(const std::vector<std::string_view>& in_order) {
  std::vector<std::string> out;
  for (const std::string_view raw : in_order) {
    const std::string code(trim_white_space(raw));
    // Codes are compared after trimming and keep the order of their first appearance, so " A1",
    // "B2", "A1" gives A1, B2.
    if (!code.empty() && std::ranges::find(out, code) == out.end()) out.push_back(code);
  }
  return out;
}

std::optional<std::uint64_t> discogs_release_id(std::string_view text) {
  // A plain number with an optional "+" and nothing else.
  if (auto n = sacd::trevane::extract::parse_track_number(trim_white_space(text))) return n;
  // Otherwise the id is the run of digits straight after the first "release/": "release/123-Title"
  // gives 123.
  const std::size_t at = text.find("release/");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view piece = text.substr(at + 8);
  // Stops at a second "release/", if there is one; with none, find returns npos and the piece
  // stays whole.
  piece = piece.substr(0, piece.find("release/"));
  std::size_t digits = 0;
  while (digits < piece.size() && piece[digits] >= '0' && piece[digits] <= '9') ++digits;
  // The digits must follow the marker directly, so "release/x12" has no id.
  if (digits == 0) return std::nullopt;
  return sacd::trevane::extract::parse_track_number(piece.substr(0, digits));
}

bool is_musicbrainz(std::string_view source) { return source == "musicbrainz"; }

std::expected<ReleaseRef, NoRelease> release_ref(Source source, std::string_view text) {
  // Only the id of the chosen service gets filled in; the other stays empty or 0, so readers must
  // go by source.
  ReleaseRef ref{source, {}, 0};
  if (source == Source::MusicBrainz) {
    ref.mbid = musicbrainz::mbid_from_input(text);
    if (ref.mbid.empty()) return std::unexpected(NoRelease::NoMbid);
    return ref;
  }
  const auto number = discogs_release_id(text);
  if (!number) {
    // Looked at only after no release number was found, so text that holds both a master link and
    // a usable release number still works.
    if (text.find("master/") != std::string_view::npos) return std::unexpected(NoRelease::DiscogsMasterLink);
    return std::unexpected(NoRelease::NoDiscogsNumber);
  }
  ref.discogs_id = *number;
  return ref;
}

std::expected<model::ReleaseInfo, std::string> fetch_release(const ReleaseRef& ref, std::string_view discogs_token) {
  if (ref.source == Source::MusicBrainz) return musicbrainz::fetch_release(ref.mbid);
  return discogs::fetch_release(ref.discogs_id, discogs_token);
}

std::expected<std::filesystem::path, std::string> save_cover(Source source, std::string_view address,
                                                             const std::filesystem::path& folder,
                                                             cover_file::Existing existing) {
  // The download knows only the temporary path it is handed; the folder and the choice about an
  // existing file go to save_beside.
  return cover_file::save_beside(
      folder,
      [&](const std::filesystem::path& temp) {
        return source == Source::MusicBrainz ? musicbrainz::download_cover(address, temp)
                                             : discogs::download_cover(address, temp);
      },
      existing);
}

std::expected<std::vector<model::SearchHit>, std::string> meta_search(std::string_view source,
                                                                     std::string_view artist,
                                                                     std::string_view album,
                                                                     const std::vector<std::string>& catalogs) {
  if (is_musicbrainz(source)) return musicbrainz::search_releases(artist, album, catalogs);
  // The settings are loaded for the Discogs token only, after the MusicBrainz search has already
  // returned.
  return discogs::search_releases(artist, album, catalogs, settings::load().discogsToken);
}

std::expected<model::ReleaseInfo, std::string> meta_fetch(std::string_view source, std::string_view id) {
  const auto ref = release_ref(is_musicbrainz(source) ? Source::MusicBrainz : Source::Discogs, id);
  if (!ref) {
    switch (ref.error()) {
      case NoRelease::NoMbid: return std::unexpected(i18n::t("main.no_mbid"));
      case NoRelease::DiscogsMasterLink: return std::unexpected(i18n::t("main.discogs_master_link"));
      // Leaves the switch for the message below, which also gives the function a return on that
      // path.
      case NoRelease::NoDiscogsNumber: break;
    }
    return std::unexpected(i18n::t("main.no_discogs_release_id"));
  }
  return fetch_release(*ref, settings::load().discogsToken);
}

std::string hits_json(const std::vector<model::SearchHit>& hits) {
  std::string out = "[";
  for (const auto& hit : hits) {
    // Before the first hit the text is just the bracket, so a length above 1 means a comma is due.
    // No hits give [].
    if (out.size() > 1) out += ',';
    out += model::to_json(hit);
  }
  return out + "]";
}

}  // namespace orvisk::lookup
