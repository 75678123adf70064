#pragma once
// The service-neutral records of an online lookup: a fetched release with its
// discs, tracks and performer credits, and one search hit of either service.
// Everything after a fetch or a search works on these values alone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvisk::release_apply {

struct PerformerCredit {
  std::string name;                       // trimmed, never empty
  std::optional<std::string> instrument;  // absent when unknown, never present and empty
  bool operator==(const PerformerCredit&) const = default;
};

}  // namespace orvisk::release_apply

namespace orvisk::model {

struct ReleaseTrack {
  std::string title;
  std::string performer;  // "name (instrument)" pieces joined with "; "
  std::vector<release_apply::PerformerCredit> performerCredits;
  std::string songwriter;
  std::string composer;
  std::string arranger;
  bool operator==(const ReleaseTrack&) const = default;
};

struct DiscTracks {
  std::uint32_t number = 0;
  std::vector<ReleaseTrack> tracks;
  bool operator==(const DiscTracks&) const = default;
};

struct ReleaseInfo {
  std::string artist;
  std::string album;
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  std::string catalog;
  std::string barcode;  // ASCII digits only
  std::string coverUrl;
  std::string country;
  std::string releaseUrl;
  std::vector<DiscTracks> discs;
  bool operator==(const ReleaseInfo&) const = default;
};

// Compact JSON with every key always written, in declaration order; an
// absent instrument is null.
std::string to_json(const ReleaseInfo& release);

enum class HitSource : std::uint8_t { Discogs = 0, MusicBrainz = 1 };

struct SearchHit {
  std::string id;
  HitSource source = HitSource::MusicBrainz;
  std::string title;
  std::uint16_t year = 0;
  std::string catalog;
  std::string format;
  std::string country;
  std::string thumb;
  bool catalogMatch = false;
  bool sacdMatch = false;
  bool catalogPartial = false;
  bool operator==(const SearchHit&) const = default;

  // The trimmed, non-empty pieces between '/' and '\' separators; nothing
  // when the text holds neither separator.
  static std::vector<std::string> catalog_parts(std::string_view text);
  // The format text names SACD ("sacd" anywhere, ASCII case ignored).
  static bool format_is_sacd(std::string_view format);
};

// The desktop program's wire form of a hit: one compact JSON object.
std::string to_json(const SearchHit& hit);

}  // namespace orvisk::model
