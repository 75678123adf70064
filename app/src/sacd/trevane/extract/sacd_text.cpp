/*
 * Flattens the collected tags into an ordered list of key and text pairs for one track. Disc and
 * area values come first, then the pairs whose keys already carry a channel suffix, then the title
 * and the track's own values. Absent or empty values are dropped, so the list's length varies from
 * disc to disc. The report code in extracted_render.cpp looks many of these keys up by exact
 * spelling, so a renamed key has to change in both places.
 */
#include "orvisk/sacd/trevane/extract/sacd_text.hpp"

#include <fmt/format.h>

namespace orvisk::sacd::trevane::extract {

// A null x means that no track details are known: the result then ends after the title. The disc
// and area part is built afresh on each call, so it is repeated for each track.
std::vector<TextPair> sacd_extra_txxx(const ExtractTags& t, const TrackExtra* x, const OptText& title) {
  std::vector<TextPair> out;
  // The has_text test also guards the dereference, so an absent value never reaches *value.
  const auto add = [&](const char* key, const OptText& value) {
    if (has_text(value)) out.emplace_back(key, *value);
  };
  const auto add_pairs = [&](const std::vector<TextPair>& pairs) {
    for (const auto& p : pairs) {
      if (!p.second.empty()) out.push_back(p);
    }
  };
  // Keeps an absent count absent, so that add drops it, while a present 0 is written as "0". The
  // 8-bit number is printed as digits, not as a character: 6 gives "6".
  const auto count = [](const std::optional<std::uint8_t>& n) -> OptText {
    return n ? OptText(std::to_string(*n)) : std::nullopt;
  };
  add("SACD_DISC_CATALOG_NUMBER", t.disc_catalog);
  add("SACD_DISC_TITLE", t.disc_title);
  add("SACD_DISC_ARTIST", t.disc_artist);
  add("SACD_DISC_PUBLISHER", t.disc_publisher);
  add("SACD_DISC_COPYRIGHT", t.disc_copyright);
  add("SACD_ALBUM_TITLE_PHONETIC", t.album_title_phonetic);
  add("SACD_ALBUM_ARTIST_PHONETIC", t.album_artist_phonetic);
  add("SACD_ALBUM_PUBLISHER_PHONETIC", t.album_publisher_phonetic);
  add("SACD_ALBUM_COPYRIGHT_PHONETIC", t.album_copyright_phonetic);
  add("SACD_DISC_TITLE_PHONETIC", t.disc_title_phonetic);
  add("SACD_DISC_ARTIST_PHONETIC", t.disc_artist_phonetic);
  add("SACD_DISC_PUBLISHER_PHONETIC", t.disc_publisher_phonetic);
  add("SACD_DISC_COPYRIGHT_PHONETIC", t.disc_copyright_phonetic);
  // The genre helper returns nothing for an empty list, which add then skips.
  add("SACD_GENRE_ALBUM", genres_txxx_value(t.album_genres));
  add("SACD_GENRE_DISC", genres_txxx_value(t.disc_genres));
  add("SACD_AREA_DESCRIPTION", t.area_description);
  add("SACD_AREA_COPYRIGHT", t.area_copyright);
  add("SACD_AREA_DESCRIPTION_PHONETIC", t.area_description_phonetic);
  add("SACD_AREA_COPYRIGHT_PHONETIC", t.area_copyright_phonetic);
  add("SACD_AREA_CHANNELS", count(t.area_channels));
  add("SACD_AREA_MAX_AVAILABLE_CHANNELS", count(t.area_max_channels));
  add("SACD_SPEC_VERSION", t.spec_version);
  add("SACD_DISC_DATE", t.date);
  add("SACD_DISC_WEBLINK", t.weblink);
  add("SACD_LANGUAGES", t.languages);
  add("SACD_AREA_LANGUAGES", t.area_languages);
  add_pairs(t.master_pairs);
  add_pairs(t.extra_pairs);
  add("SACD_TRACK_TITLE", title);
  // From here on x is dereferenced without further checks.
  if (x == nullptr) return out;
  add("SACD_TRACK_PERFORMER", x->performer);
  add("SACD_TRACK_WEBLINK", x->weblink);
  add_pairs(x->pairs);
  add("ARRANGER", x->arranger);
  add("SACD_MESSAGE", x->message);
  add("SACD_EXTRA_MESSAGE", x->extra_message);
  add("SACD_TRACK_COPYRIGHT", x->copyright);
  add("SACD_TITLE_PHONETIC", x->title_phonetic);
  add("SACD_PERFORMER_PHONETIC", x->performer_phonetic);
  add("SACD_SONGWRITER_PHONETIC", x->songwriter_phonetic);
  add("SACD_COMPOSER_PHONETIC", x->composer_phonetic);
  add("SACD_ARRANGER_PHONETIC", x->arranger_phonetic);
  add("SACD_MESSAGE_PHONETIC", x->message_phonetic);
  add("SACD_EXTRA_MESSAGE_PHONETIC", x->extra_message_phonetic);
  add("SACD_TRACK_COPYRIGHT_PHONETIC", x->copyright_phonetic);
  // Written as table/index, for example "1/12", the same form genres_txxx_value gives to each list
  // entry, so one parser can read both.
  if (x->genre_code) add("SACD_GENRE_TRACK", fmt::format("{}/{}", x->genre_code->table, x->genre_code->index));
  return out;
}

}  // namespace orvisk::sacd::trevane::extract
