/*
 * Turns release and search-hit records into compact JSON text whose keys keep the order in which
 * they are assigned, and holds two text helpers for search hits. A release is built from the
 * inside out: credits go into a track, tracks into a disc, discs into the document, and each is
 * moved into its parent once it is complete. The helpers split a catalogue text at slashes and
 * look for a format word without regard to case.
 */
#include "orvisk/online/model.hpp"

#include <nlohmann/json.hpp>

#include "sacd_desktop/unicode.hpp"

namespace orvisk::model {

std::string to_json(const ReleaseInfo& release) {
  using nlohmann::ordered_json;
  ordered_json discs = ordered_json::array();
  for (const DiscTracks& disc : release.discs) {
    ordered_json tracks = ordered_json::array();
    for (const ReleaseTrack& track : disc.tracks) {
      ordered_json credits = ordered_json::array();
      for (const auto& credit : track.performerCredits) {
        ordered_json c;
        c["name"] = credit.name;
        // An absent instrument is written as null, so the key is there for every credit.
        c["instrument"] = credit.instrument ? ordered_json(*credit.instrument) : ordered_json(nullptr);
        credits.push_back(std::move(c));
      }
      ordered_json t;
      t["title"] = track.title;
      t["performer"] = track.performer;
      t["performerCredits"] = std::move(credits);
      t["songwriter"] = track.songwriter;
      t["composer"] = track.composer;
      t["arranger"] = track.arranger;
      tracks.push_back(std::move(t));
    }
    ordered_json d;
    d["number"] = disc.number;
    d["tracks"] = std::move(tracks);
    discs.push_back(std::move(d));
  }
  ordered_json doc;
  doc["artist"] = release.artist;
  doc["album"] = release.album;
  doc["year"] = release.year;
  doc["month"] = release.month;
  doc["day"] = release.day;
  doc["catalog"] = release.catalog;
  doc["barcode"] = release.barcode;
  doc["coverUrl"] = release.coverUrl;
  doc["country"] = release.country;
  doc["releaseUrl"] = release.releaseUrl;
  doc["discs"] = std::move(discs);
  // dump() without arguments writes a single line and throws if a string is not valid UTF-8.
  return doc.dump();
}

// A text without a slash gives an empty list, not a list of one. "A1 / B2" gives "A1" and "B2";
// "A//B" gives "A" and "B", as blank pieces are dropped.
std::vector<std::string> SearchHit::catalog_parts(std::string_view text) {
  std::vector<std::string> parts;
  if (text.find_first_of("/\\") == std::string_view::npos) return parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = sacd_desktop::unicode::trim_white_space(text.substr(start, end - start));
    if (!piece.empty()) parts.emplace_back(piece);
    start = end + 1;
  }
  return parts;
}

// Lowers ASCII letters only and matches anywhere in the text, so "Hybrid SACD" counts.
bool SearchHit::format_is_sacd(std::string_view format) {
  std::string lower(format);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.find("sacd") != std::string::npos;
}

std::string to_json(const SearchHit& hit) {
  nlohmann::ordered_json doc;
  doc["id"] = hit.id;
  // Every source other than Discogs is written as "musicbrainz".
  doc["source"] = hit.source == HitSource::Discogs ? "discogs" : "musicbrainz";
  doc["title"] = hit.title;
  doc["year"] = hit.year;
  doc["catalog"] = hit.catalog;
  doc["format"] = hit.format;
  doc["country"] = hit.country;
  doc["thumb"] = hit.thumb;
  doc["catalogMatch"] = hit.catalogMatch;
  doc["sacdMatch"] = hit.sacdMatch;
  doc["catalogPartial"] = hit.catalogPartial;
  return doc.dump();
}

}  // namespace orvisk::model
