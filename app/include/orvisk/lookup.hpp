#pragma once
// What an online lookup needs from a disc and from what a person pastes,
// shared by the command line and the window: the catalogue numbers a search
// goes by, the Discogs release number in a pasted text, and the window's
// search and fetch bodies, and the one release fetch and cover download both
// programs go through.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvisk/cover_file.hpp"
#include "orvisk/online/model.hpp"

namespace orvisk::lookup {

// The catalogue numbers to search by, in the order given: each trimmed,
// blanks and exact repeats dropped.
std::vector<std::string> search_catalogs(const std::vector<std::string_view>& in_order);

// The Discogs release number a text names: the whole trimmed text as a
// decimal number (an optional leading "+") that fits in 64 bits, else the
// digits that open what follows the first "release/" (up to a second
// "release/"). Nothing when neither gives a number.
std::optional<std::uint64_t> discogs_release_id(std::string_view text);

// "musicbrainz" exactly selects MusicBrainz; every other name Discogs.
bool is_musicbrainz(std::string_view source);

enum class Source : std::uint8_t { Discogs, MusicBrainz };

// The release a typed text names at a source.
struct ReleaseRef {
  Source source = Source::Discogs;
  std::string mbid;                 // MusicBrainz
  std::uint64_t discogs_id = 0;     // Discogs
};
// Why a text names no release; each program words it its own way.
enum class NoRelease : std::uint8_t {
  NoMbid,             // MusicBrainz: no release id in the text
  DiscogsMasterLink,  // Discogs: a master release's address, a group of editions
  NoDiscogsNumber,    // Discogs: no release number otherwise
};
// The release id or number in a text (`mbid_from_input`, `discogs_release_id`).
// Nothing is asked of a service for a text that names none.
std::expected<ReleaseRef, NoRelease> release_ref(Source source, std::string_view text);

// Fetches the release; Discogs with `discogs_token` (which may be empty).
// The error is the service's own sentence.
std::expected<model::ReleaseInfo, std::string> fetch_release(const ReleaseRef& ref, std::string_view discogs_token);

// Downloads a release's cover from `source`'s image host (never with the
// Discogs token) and saves it beside an image in `folder` by the rules of
// `cover_file::save_beside`. The saved cover's path, or the sentence of
// what failed.
std::expected<std::filesystem::path, std::string> save_cover(Source source, std::string_view address,
                                                             const std::filesystem::path& folder,
                                                             cover_file::Existing existing);

// The window's search: the ranked hits of the first query that finds any
// (possibly none), or the sentence of the first failure. Discogs goes with
// the token of the settings file.
std::expected<std::vector<model::SearchHit>, std::string> meta_search(std::string_view source,
                                                                     std::string_view artist,
                                                                     std::string_view album,
                                                                     const std::vector<std::string>& catalogs);

// The window's fetch of one release by a pasted identifier or web address.
// A Discogs text that names no release number is refused before any request:
// a master release's address with its own sentence.
std::expected<model::ReleaseInfo, std::string> meta_fetch(std::string_view source, std::string_view id);

// Compact JSON lists of the wire records.
std::string hits_json(const std::vector<model::SearchHit>& hits);

}  // namespace orvisk::lookup
