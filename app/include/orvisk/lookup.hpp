#pragma once
// What an online lookup needs from a disc and from what a person pastes,
// shared by the command line and the window: the catalogue numbers a search
// goes by, the Discogs release number in a pasted text, and the window's
// search and fetch bodies.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
