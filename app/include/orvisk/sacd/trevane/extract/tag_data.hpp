#pragma once
// The disc's text as extraction carries it: gathered once from the disc
// description before an extraction starts (album values, then one area's
// values with one TrackExtra per track), and read afterwards by the output
// naming, the track files' SACD text frames and the Edited Master tags.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sacd_core/describe/describe.hpp"

namespace sacd_core::read {
struct Region;
}

namespace orvisk::sacd::trevane::extract {

using OptText = std::optional<std::string>;
using TextPair = std::pair<std::string, std::string>;
using GenreRef = ::sacd_core::describe::GenreRef;

// Base names of the per-channel pairs; each key is a base name, "_" and the
// text channel's position. Master texts in pair order (not the record's slot
// order): the album's four, the disc's four, then their phonetic forms.
inline constexpr std::array<const char*, 16> kMasterPairKeys = {
    "SACD_ALBUM_TITLE",          "SACD_ALBUM_ARTIST",          "SACD_ALBUM_PUBLISHER",
    "SACD_ALBUM_COPYRIGHT",      "SACD_DISC_TITLE",            "SACD_DISC_ARTIST",
    "SACD_DISC_PUBLISHER",       "SACD_DISC_COPYRIGHT",        "SACD_ALBUM_TITLE_PHONETIC",
    "SACD_ALBUM_ARTIST_PHONETIC", "SACD_ALBUM_PUBLISHER_PHONETIC", "SACD_ALBUM_COPYRIGHT_PHONETIC",
    "SACD_DISC_TITLE_PHONETIC",  "SACD_DISC_ARTIST_PHONETIC",  "SACD_DISC_PUBLISHER_PHONETIC",
    "SACD_DISC_COPYRIGHT_PHONETIC"};
// Track texts in the order of DescTrackText::field.
inline constexpr std::array<const char*, 16> kTrackPairKeys = {
    "SACD_TRACK_TITLE",        "SACD_TRACK_PERFORMER",        "SACD_TRACK_SONGWRITER",
    "SACD_TRACK_COMPOSER",     "SACD_TRACK_ARRANGER",         "SACD_MESSAGE",
    "SACD_EXTRA_MESSAGE",      "SACD_TRACK_COPYRIGHT",        "SACD_TITLE_PHONETIC",
    "SACD_PERFORMER_PHONETIC", "SACD_SONGWRITER_PHONETIC",    "SACD_COMPOSER_PHONETIC",
    "SACD_ARRANGER_PHONETIC",  "SACD_MESSAGE_PHONETIC",       "SACD_EXTRA_MESSAGE_PHONETIC",
    "SACD_TRACK_COPYRIGHT_PHONETIC"};
inline constexpr std::array<const char*, 4> kAreaPairKeys = {
    "SACD_AREA_DESCRIPTION", "SACD_AREA_COPYRIGHT", "SACD_AREA_DESCRIPTION_PHONETIC", "SACD_AREA_COPYRIGHT_PHONETIC"};

// The master text of `channel` in pair order (k indexes kMasterPairKeys).
const OptText& master_pair_text(const ::sacd_core::describe::DescMasterTextLocale& channel, std::size_t k);

// Pairs of one track's texts in the further channel `channel`.
std::vector<TextPair> track_channel_pairs(const ::sacd_core::describe::DescTrackText& text, std::size_t channel);

// Pairs of the area text channels after the first.
std::vector<TextPair> area_channel_pairs(const ::sacd_core::describe::DescAreaText& text);

struct TrackExtra {
  std::vector<TextPair> pairs;  // the track's texts of its further text channels
  std::vector<std::uint32_t> index_marks;  // frames from the track's start
  OptText performer, composer, isrc, genre, songwriter, arranger, message, extra_message, copyright;
  OptText title_phonetic, performer_phonetic, songwriter_phonetic, composer_phonetic, arranger_phonetic,
      message_phonetic, extra_message_phonetic, copyright_phonetic;
  OptText weblink;
  std::array<std::uint8_t, 4> mute_flags{};
  std::optional<GenreRef> genre_code;
  bool operator==(const TrackExtra&) const = default;
};

struct ExtractTags {
  std::vector<TrackExtra> tracks;
  std::vector<GenreRef> album_genres, disc_genres;
  std::vector<TextPair> master_pairs;  // master texts of the further text channels
  std::vector<TextPair> extra_pairs;   // area texts of the area's further text channels
  OptText album_publisher, album_copyright;
  OptText album_catalog, disc_catalog;
  OptText genre;
  OptText album_artist;
  OptText disc_title, disc_artist, disc_publisher, disc_copyright;
  OptText album_title_phonetic, album_artist_phonetic, album_publisher_phonetic, album_copyright_phonetic;
  OptText disc_title_phonetic, disc_artist_phonetic, disc_publisher_phonetic, disc_copyright_phonetic;
  OptText area_description, area_copyright, area_description_phonetic, area_copyright_phonetic;
  OptText spec_version, date, weblink;
  OptText languages, area_languages;
  std::optional<std::uint32_t> track_total;
  std::optional<std::uint16_t> disc_number, disc_total;
  std::optional<std::uint8_t> area_channels, area_max_channels;
  bool operator==(const ExtractTags&) const = default;
};

struct AlbumExtractInfo {
  ExtractTags tags;
  OptText album_title;
  std::optional<std::uint16_t> year;
  bool operator==(const AlbumExtractInfo&) const = default;
};

struct AreaExtractData {
  std::vector<OptText> titles;  // one per track, in track order
  ExtractTags tags;
};

// The album-level values. Never fails; without a description only the disc
// number, the set size and the year can be present (from the Master TOC in
// the head regions).
AlbumExtractInfo album_extract_info(const ::sacd_core::describe::DiscDescription* desc,
                                    const std::vector<::sacd_core::read::Region>& head);

// The described area at `area_index` of the disc's area list; nothing
// without a description or when it holds no such area.
const ::sacd_core::describe::DescArea* described_area(const ::sacd_core::describe::DiscDescription* desc,
                                                      std::uint64_t area_index);

// One area's values on top of the album's; an area index the description
// does not hold gives no titles and no tracks. Never fails.
AreaExtractData area_extract_data(const ::sacd_core::describe::DiscDescription* desc, std::uint64_t area_index,
                                  const AlbumExtractInfo& album, std::uint32_t track_total);

// The sixteen master texts of one further text channel as (key + "_" + n,
// text) pairs, skipping absent and empty texts; nothing for channel 0. The
// one producer of master-text pairs for track files and Edited Masters.
std::vector<TextPair> master_locale_pairs_of(const ::sacd_core::describe::DescMasterTextLocale& channel);

// Each channel as language "/" character set, joined with ";"; nothing for
// an empty list.
OptText languages_value(std::span<const ::sacd_core::describe::DescLocale> locales);

// Each code as table "/" index, joined with ";"; nothing for an empty list.
OptText genres_txxx_value(std::span<const GenreRef> genres);

// A text that is present and not empty.
inline bool has_text(const OptText& t) { return t && !t->empty(); }

// The first text of the list that is present and not empty.
OptText first_text(std::initializer_list<const OptText*> texts);

// The album artist of a master text: its album artist (or the phonetic
// form), else, unless the disc is one of a set of several, its disc artist
// (or the phonetic form): one disc's artist does not speak for a set.
OptText album_artist_of(const ::sacd_core::describe::DescMasterTextLocale& m, bool several_discs);

}  // namespace orvisk::sacd::trevane::extract
