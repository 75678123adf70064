/*
 * Turns the parsed disc description into the tag values used for extraction. album_extract_info
 * gathers what holds for the whole disc, and area_extract_data copies that result and adds the
 * area's texts and one entry for each track. Text of locale or channel 0 goes to plain fields,
 * while other channels become key and text pairs whose key ends in the channel number. A missing
 * description is not an error: both steps still return the few values they can get elsewhere. The
 * helpers hold no state, and some return pointers or references into the description, which must
 * outlive them.
 */
#include "orvisk/sacd/trevane/extract/tag_data.hpp"

#include <fmt/format.h>

#include "sacd_core/image/read.hpp"
#include "sacd_core/records/master_toc.hpp"

namespace orvisk::sacd::trevane::extract {
namespace describe = ::sacd_core::describe;

namespace {

// Prefers the entry with locale 0 wherever it stands, then falls back to the first entry. The
// pointer leads into desc and is null only when there is no master text.
const describe::DescMasterTextLocale* chosen_master_text(const describe::DiscDescription& desc) {
  for (const auto& entry : desc.master_text) {
    if (entry.locale == 0) return &entry;
  }
  return desc.master_text.empty() ? nullptr : &desc.master_text.front();
}

// Base "SACD_DISC_TITLE" and channel 2 give "SACD_DISC_TITLE_2". channel_suffix in
// extracted_render.cpp splits such keys again at the last underscore.
std::string key_of(std::string_view base, std::size_t channel) { return fmt::format("{}_{}", base, channel); }

}  // namespace

// The order of the list is the order of preference. The pointers must not be null; they may point
// to absent texts.
OptText first_text(std::initializer_list<const OptText*> texts) {
  for (const OptText* t : texts) {
    if (has_text(*t)) return *t;
  }
  return std::nullopt;
}

// In a set of several discs the disc artist may differ from the album's, so it does not stand in
// for a missing album artist. For a single disc it does, after both album spellings.
OptText album_artist_of(const describe::DescMasterTextLocale& m, bool several_discs) {
  if (several_discs) return first_text({&m.album_artist, &m.album_artist_phonetic});
  return first_text({&m.album_artist, &m.album_artist_phonetic, &m.disc_artist, &m.disc_artist_phonetic});
}

// The table's order is tied to kMasterPairKeys, because master_locale_pairs_of uses the same k for
// both. Reordering one without the other would store texts under wrong keys. A k above 15 makes
// at() throw.
const OptText& master_pair_text(const describe::DescMasterTextLocale& c, std::size_t k) {
  static const std::array<OptText describe::DescMasterTextLocale::*, 16> fields = {
      &describe::DescMasterTextLocale::album_title,          &describe::DescMasterTextLocale::album_artist,
      &describe::DescMasterTextLocale::album_publisher,      &describe::DescMasterTextLocale::album_copyright,
      &describe::DescMasterTextLocale::disc_title,           &describe::DescMasterTextLocale::disc_artist,
      &describe::DescMasterTextLocale::disc_publisher,       &describe::DescMasterTextLocale::disc_copyright,
      &describe::DescMasterTextLocale::album_title_phonetic, &describe::DescMasterTextLocale::album_artist_phonetic,
      &describe::DescMasterTextLocale::album_publisher_phonetic,
      &describe::DescMasterTextLocale::album_copyright_phonetic,
      &describe::DescMasterTextLocale::disc_title_phonetic,  &describe::DescMasterTextLocale::disc_artist_phonetic,
      &describe::DescMasterTextLocale::disc_publisher_phonetic,
      &describe::DescMasterTextLocale::disc_copyright_phonetic};
  return c.*fields.at(k);
}

std::vector<TextPair> master_locale_pairs_of(const describe::DescMasterTextLocale& channel) {
  std::vector<TextPair> out;
  // Locale 0 is the preferred source of the plain tags, so it gets no suffixed copy. If a disc has
  // no locale 0, its first entry feeds both the plain tags and these pairs.
  if (channel.locale == 0) return out;
  for (std::size_t k = 0; k < kMasterPairKeys.size(); ++k) {
    const OptText& text = master_pair_text(channel, k);
    if (has_text(text)) out.emplace_back(key_of(kMasterPairKeys[k], channel.locale), *text);
  }
  return out;
}

// The caller passes the channel and leaves out locale 0 itself; this function adds a suffix for
// whatever number it is given.
std::vector<TextPair> track_channel_pairs(const describe::DescTrackText& text, std::size_t channel) {
  std::vector<TextPair> out;
  for (std::size_t k = 0; k < kTrackPairKeys.size(); ++k) {
    if (!text.field(k).empty()) out.emplace_back(key_of(kTrackPairKeys[k], channel), text.field(k));
  }
  return out;
}

std::vector<TextPair> area_channel_pairs(const describe::DescAreaText& text) {
  std::vector<TextPair> out;
  // Starts at 1 because area_extract_data puts channel 0 into the plain area fields.
  for (std::size_t i = 1; i < text.channels.size(); ++i) {
    const auto& c = text.channels[i];
    // The order must match kAreaPairKeys, which is indexed by the same k below.
    const std::array<const OptText*, 4> texts = {&c.description, &c.copyright, &c.description_phonetic,
                                                 &c.copyright_phonetic};
    for (std::size_t k = 0; k < texts.size(); ++k) {
      if (has_text(*texts[k])) out.emplace_back(key_of(kAreaPairKeys[k], i), **texts[k]);
    }
  }
  return out;
}

// Joins the locales as language/char_set with semicolons, for example "zh/Big5;en/X" for two
// locales. The position in the text matters, since the report finds a channel's language by
// counting entries.
OptText languages_value(std::span<const describe::DescLocale> locales) {
  if (locales.empty()) return std::nullopt;
  std::string out;
  for (const auto& l : locales) {
    // The slash makes out non-empty after the first locale, even one with blank names, so each
    // later locale gets its separator.
    if (!out.empty()) out += ';';
    out += l.language + "/" + l.char_set;
  }
  return out;
}

// Table 1 index 12 followed by table 2 index 3 gives "1/12;2/3". genre_pairs in
// extracted_render.cpp reads this form back.
OptText genres_txxx_value(std::span<const GenreRef> genres) {
  if (genres.empty()) return std::nullopt;
  std::string out;
  for (const auto& g : genres) {
    if (!out.empty()) out += ';';
    out += fmt::format("{}/{}", g.table, g.index);
  }
  return out;
}

AlbumExtractInfo album_extract_info(const describe::DiscDescription* desc,
                                    const std::vector<::sacd_core::read::Region>& head) {
  AlbumExtractInfo info;
  ExtractTags& t = info.tags;
  // The disc's number, set size and year come from the master TOC in head, so they are filled even
  // when desc is null.
  const auto* mt = describe::find_master_toc(head);
  if (mt != nullptr) {
    t.disc_number = mt->album_sequence_number;
    t.disc_total = mt->album_set_size;
    // A year of 0 stands for no date and leaves info.year unset.
    if (mt->disc_date_year != 0) info.year = mt->disc_date_year;
  }
  if (desc == nullptr) return info;

  if (const auto* m = chosen_master_text(*desc)) {
    info.album_title = m->album_title;
    t.album_publisher = m->album_publisher;
    t.album_copyright = m->album_copyright;
    t.disc_title = m->disc_title;
    t.disc_artist = m->disc_artist;
    t.disc_publisher = m->disc_publisher;
    t.disc_copyright = m->disc_copyright;
    t.album_title_phonetic = m->album_title_phonetic;
    t.album_artist_phonetic = m->album_artist_phonetic;
    t.album_publisher_phonetic = m->album_publisher_phonetic;
    t.album_copyright_phonetic = m->album_copyright_phonetic;
    t.disc_title_phonetic = m->disc_title_phonetic;
    t.disc_artist_phonetic = m->disc_artist_phonetic;
    t.disc_publisher_phonetic = m->disc_publisher_phonetic;
    t.disc_copyright_phonetic = m->disc_copyright_phonetic;
    // Without a master TOC the set size is unknown and the disc is treated as a single one, which
    // lets the disc artist stand in.
    t.album_artist = album_artist_of(*m, mt != nullptr && mt->album_set_size >= 2);
  }
  // Takes the first genre that has a name, looking through the album's list before the disc's. A
  // reference without a name is passed over, not treated as the end of the search.
  for (const auto* list : {&desc->album_genre, &desc->disc_genre}) {
    if (t.genre) break;
    for (const GenreRef& g : *list) {
      if (auto name = describe::genre_ref_name(g)) {
        t.genre = std::move(name);
        break;
      }
    }
  }
  // The full lists are kept beside the one chosen name, so references without a name are still
  // written as codes.
  t.album_genres = desc->album_genre;
  t.disc_genres = desc->disc_genre;
  t.album_catalog = desc->album_catalog;
  t.disc_catalog = desc->disc_catalog;
  t.spec_version = desc->spec_version;
  t.date = desc->date;
  t.weblink = desc->weblink;
  t.languages = languages_value(desc->locales);
  // Goes through all entries, including the chosen one; master_locale_pairs_of decides which give
  // pairs.
  for (const auto& m : desc->master_text) {
    auto pairs = master_locale_pairs_of(m);
    t.master_pairs.insert(t.master_pairs.end(), pairs.begin(), pairs.end());
  }
  return info;
}

namespace {

TrackExtra track_extra(const describe::DescArea& area, const describe::DescTrack& track, std::size_t j) {
  TrackExtra x;
  for (const auto& text : track.text_by_locale) {
    // Locale 0 gets no suffixed pairs; the track's unsuffixed texts are copied from its own fields
    // below.
    if (text.locale == 0) continue;
    auto pairs = track_channel_pairs(text, text.locale);
    x.pairs.insert(x.pairs.end(), pairs.begin(), pairs.end());
  }
  // If the marks could not be read, the field keeps its default instead of taking over a list that
  // cannot be relied on.
  if (!area.index_marks_unread) x.index_marks = track.index_marks;
  x.performer = track.performer;
  x.composer = track.composer;
  x.isrc = track.isrc;
  if (track.genre) x.genre = describe::genre_ref_name(*track.genre);
  x.songwriter = track.songwriter;
  x.arranger = track.arranger;
  x.message = track.message;
  x.extra_message = track.extra_message;
  x.copyright = track.copyright;
  x.title_phonetic = track.title_phonetic;
  x.performer_phonetic = track.performer_phonetic;
  x.songwriter_phonetic = track.songwriter_phonetic;
  x.composer_phonetic = track.composer_phonetic;
  x.arranger_phonetic = track.arranger_phonetic;
  x.message_phonetic = track.message_phonetic;
  x.extra_message_phonetic = track.extra_message_phonetic;
  x.copyright_phonetic = track.copyright_phonetic;
  // The link list may be shorter than the track list, so j is checked before use.
  if (!area.track_weblinks_unread && j < area.track_weblinks.size()) x.weblink = area.track_weblinks[j];
  for (std::size_t k = 0; k < 4; ++k) x.mute_flags[k] = track.track_mute_flags[k] ? 1 : 0;
  // The code is stored even when genre_ref_name found no name above, so that it can still be
  // written as SACD_GENRE_TRACK.
  x.genre_code = track.genre;
  return x;
}

}  // namespace

// Matches the area's own index value, not its place in the list, so a description that lacks some
// areas still works. The pointer leads into desc.
const describe::DescArea* described_area(const describe::DiscDescription* desc, std::uint64_t area_index) {
  if (desc == nullptr) return nullptr;
  for (const auto& a : desc->areas) {
    if (a.index == area_index) return &a;
  }
  return nullptr;
}

AreaExtractData area_extract_data(const describe::DiscDescription* desc, std::uint64_t area_index,
                                  const AlbumExtractInfo& album, std::uint32_t track_total) {
  AreaExtractData out;
  // A copy, so the same album data can serve several areas without one area's values leaking into
  // the next.
  out.tags = album.tags;
  ExtractTags& t = out.tags;
  t.track_total = track_total;
  const describe::DescArea* area = described_area(desc, area_index);
  if (area == nullptr) return out;
  // titles and t.tracks grow together, so one index, counted from 0, finds both the title and the
  // details of a track.
  for (std::size_t j = 0; j < area->tracks.size(); ++j) {
    out.titles.push_back(area->tracks[j].title);
    t.tracks.push_back(track_extra(*area, area->tracks[j], j));
  }
  if (!area->area_text.channels.empty()) {
    const auto& first = area->area_text.channels.front();
    t.area_description = first.description;
    t.area_copyright = first.copyright;
    t.area_description_phonetic = first.description_phonetic;
    t.area_copyright_phonetic = first.copyright_phonetic;
  }
  // Channel 0 was handled above, so suffixed pairs exist only from the second channel on.
  if (area->area_text.channels.size() >= 2) t.extra_pairs = area_channel_pairs(area->area_text);
  t.area_languages = languages_value(area->locales);
  t.area_channels = area->channel_count;
  t.area_max_channels = area->max_available_channels;
  return out;
}

}  // namespace orvisk::sacd::trevane::extract
