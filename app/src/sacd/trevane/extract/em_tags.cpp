/*
 * Builds the text tags of an edit master: album title, artist, comment and date, and one ID3v2 tag
 * for each track number from 1 to track_count. The disc is first turned into a description, which
 * supplies the area, the master texts and the genres; the track loop then mixes these shared
 * values with the track's own. Values travel as optional texts to TagWriter, so an absent
 * description, area or track leaves frames out instead of failing the build.
 */
#include "orvisk/sacd/trevane/extract/em_tags.hpp"

#include <fmt/format.h>

#include "orvisk/sacd/trevane/extract/tag_data.hpp"
#include "sacd_core/describe/describe.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/io/source.hpp"
#include "sacd_core/records/master_toc.hpp"

namespace orvisk::sacd::trevane::extract {
namespace describe = ::sacd_core::describe;
using ::sacd_core::audio::container::edit_master::EmTags;
using ::sacd_core::audio::container::id3v2::Id3v2Builder;

namespace {

// The track fields read below are plain strings in which empty stands for absent; the optional
// form lets them share the fallbacks and the writer of the master texts.
OptText text_of(const std::string& s) { return s.empty() ? std::nullopt : OptText(s); }

// Adds frames only for texts that are present and not empty.
struct TagWriter {
  Id3v2Builder& tag;
  // The parameter binds to an array of exactly five chars, four for the ID and one for the
  // terminator, so a literal of another length does not compile.
  void text(const char (&id)[5], const OptText& value) {
    if (has_text(value)) tag.add_text({id[0], id[1], id[2], id[3]}, *value);
  }
  void txxx(std::string_view key, const OptText& value) {
    if (has_text(value)) tag.add_txxx(key, *value);
  }
  void pairs(const std::vector<TextPair>& list) {
    for (const auto& [key, value] : list) {
      if (!value.empty()) tag.add_txxx(key, value);
    }
  }
};

}  // namespace

EmTags build_em_tags(const ::sacd_core::read::Disc& disc, std::size_t area_index, std::uint32_t track_count,
                     const ::sacd_core::fs::source::ByteSource& source) {
  const auto* mt = describe::find_master_toc(disc.master);
  auto desc = describe::DiscDescription::from_disc(disc);
  if (desc) describe::complete_area_lists(*desc, disc, source);
  // With a description its area is the one to read; without one (no Master
  // TOC) the area is built on its own.
  const describe::DescArea* listed = described_area(desc ? &*desc : nullptr, area_index);
  // Kept in a local of the whole function because area may point into it until the last track is
  // written.
  const std::optional<describe::DescArea> built =
      desc ? std::nullopt : describe::build_area(disc, area_index);
  // An area that the description does not list stays null and is not built here. In the fallback
  // case listed is null while area is not, which is why the two are tested separately below.
  const describe::DescArea* area = desc ? listed : built ? &*built : nullptr;

  describe::DescMasterTextLocale none;
  // Starts at the empty locale so that the code below can read through m without a null check. If
  // several entries have locale 0, the last one wins.
  const describe::DescMasterTextLocale* m = &none;
  std::vector<TextPair> album_pairs;
  if (desc) {
    for (const auto& entry : desc->master_text) {
      if (entry.locale == 0) m = &entry;
      auto pairs = master_locale_pairs_of(entry);
      album_pairs.insert(album_pairs.end(), pairs.begin(), pairs.end());
    }
  }
  // Track texts need the area's first text channel in a known character set.
  const bool track_texts = area && !area->locales.empty() &&
                           area->locales.front().char_set != describe::char_set_name(0);

  EmTags em;
  em.title = first_text({&m->album_title, &m->album_title_phonetic, &m->disc_title, &m->disc_title_phonetic});
  em.artist = first_text({&m->disc_artist, &m->disc_artist_phonetic, &m->album_artist, &m->album_artist_phonetic,
                          &m->disc_title, &m->disc_title_phonetic, &m->album_title, &m->album_title_phonetic});
  // Needs em.title from above, which stands in when the disc has no title of its own.
  em.comment = "Extracted from SACD: " + first_text({&m->disc_title, &em.title}).value_or("Unknown");
  std::uint16_t set_size = 0;
  const std::vector<describe::GenreRef> no_genres;
  const auto& album_genres = desc ? desc->album_genre : no_genres;
  const auto& disc_genres = desc ? desc->disc_genre : no_genres;
  if (mt != nullptr) {
    em.year = mt->disc_date_year;
    em.month = mt->disc_date_month;
    em.day = mt->disc_date_day;
    set_size = mt->album_set_size;
  }
  // A set size of 0, as when there is no Master TOC, counts like a single disc.
  const OptText album_artist = album_artist_of(*m, set_size >= 2);
  // Shifts both halves of TRCK: with an offset of 10 and 5 tracks, the first track gets "11/15"
  // and the last "15/15".
  const std::uint64_t offset = area ? area->track_offset : 0;
  const std::vector<TextPair> area_pairs = area ? area_channel_pairs(area->area_text) : std::vector<TextPair>{};
  const describe::DescAreaTextChannel* area_text =
      area && !area->area_text.channels.empty() ? &area->area_text.channels.front() : nullptr;

  // Track numbers start at 1 and the lists at 0, hence p - 1. A number beyond the area's list
  // still gets a tag, filled from the album and disc values, so id3_tags[p - 1] belongs to track
  // p.
  for (std::uint32_t p = 1; p <= track_count; ++p) {
    const describe::DescTrack* track = area && p <= area->tracks.size() ? &area->tracks[p - 1] : nullptr;
    const describe::DescTrackText* own =
        track_texts && track != nullptr && !track->text_by_locale.empty() ? &track->text_by_locale.front() : nullptr;
    const auto field = [&](std::size_t k) { return own != nullptr ? text_of(own->field(k)) : std::nullopt; };
    const OptText title = field(0), performer = field(1), songwriter = field(2), composer = field(3);

    // The reference holds only until id3_tags grows again, so tag and writer are made anew on each
    // pass.
    Id3v2Builder& tag = em.id3_tags.emplace_back();
    TagWriter w{tag};
    // Title and performer fall back to the album's values here, while SACD_TRACK_TITLE and
    // SACD_TRACK_PERFORMER further down carry the track's own text or are left out.
    w.text("TIT2", has_text(title) ? title : em.title);
    w.text("TPE1", has_text(performer) ? performer : em.artist);
    w.text("TALB", em.title);
    w.text("TPE2", album_artist);
    w.text("TCOM", composer);
    w.text("TSRC", track != nullptr ? track->isrc : std::nullopt);
    w.text("TPUB", m->album_publisher);
    w.text("TCOP", m->album_copyright);
    if (mt != nullptr && mt->album_set_size != 0) {
      w.text("TPOS", fmt::format("{}/{}", mt->album_sequence_number, mt->album_set_size));
    }
    if (em.year != 0) w.text("TYER", fmt::format("{:04}", em.year));
    // Both parts must be in range, or the frame is dropped whole. The day comes first: 5 March
    // gives "0503".
    if (em.month >= 1 && em.month <= 12 && em.day >= 1 && em.day <= 31) {
      w.text("TDAT", fmt::format("{:02}{:02}", em.day, em.month));
    }
    w.text("TRCK", fmt::format("{}/{}", offset + p, offset + track_count));
    w.txxx("SONGWRITER", songwriter);
    w.txxx("PERFORMER", performer);
    // One genre code decides; a code without an English name gives no TCON.
    const bool own_genre = track != nullptr && track->genre.has_value();
    // The track's own genre goes first, then the first album genre, then the first disc genre.
    std::optional<describe::GenreRef> genre = own_genre ? track->genre : std::nullopt;
    if (!genre && !album_genres.empty()) genre = album_genres.front();
    if (!genre && !disc_genres.empty()) genre = disc_genres.front();
    if (genre) w.text("TCON", describe::genre_ref_name(*genre));
    w.txxx("CATALOGNUMBER", desc ? desc->album_catalog : std::nullopt);
    w.txxx("SACD_DISC_CATALOG_NUMBER", desc ? desc->disc_catalog : std::nullopt);
    w.txxx("SACD_SPEC_VERSION", desc ? OptText(desc->spec_version) : std::nullopt);
    w.txxx("SACD_DISC_WEBLINK", desc ? desc->weblink : std::nullopt);
    w.txxx("SACD_DISC_DATE", desc ? desc->date : std::nullopt);
    w.txxx("SACD_LANGUAGES", desc ? languages_value(desc->locales) : std::nullopt);
    // Uses listed, not area, so an area built without a description gives neither its languages
    // nor track weblinks.
    w.txxx("SACD_AREA_LANGUAGES", listed != nullptr ? languages_value(listed->locales) : std::nullopt);
    if (listed != nullptr && !listed->track_weblinks_unread && p <= listed->track_weblinks.size()) {
      w.txxx("SACD_TRACK_WEBLINK", listed->track_weblinks[p - 1]);
    }
    w.pairs(album_pairs);
    w.pairs(area_pairs);
    if (track_texts && track != nullptr) {
      // Starts at 1 because the first channel is already written through field() as frames of its
      // own.
      for (std::size_t c = 1; c < track->text_by_locale.size(); ++c) {
        w.pairs(track_channel_pairs(track->text_by_locale[c], c));
      }
    }
    w.txxx("SACD_ALBUM_TITLE", m->album_title);
    w.txxx("SACD_ALBUM_ARTIST", m->album_artist);
    w.txxx("SACD_DISC_TITLE", m->disc_title);
    w.txxx("SACD_DISC_ARTIST", m->disc_artist);
    w.txxx("SACD_DISC_PUBLISHER", m->disc_publisher);
    w.txxx("SACD_DISC_COPYRIGHT", m->disc_copyright);
    w.txxx("SACD_ALBUM_TITLE_PHONETIC", m->album_title_phonetic);
    w.txxx("SACD_ALBUM_ARTIST_PHONETIC", m->album_artist_phonetic);
    w.txxx("SACD_ALBUM_PUBLISHER_PHONETIC", m->album_publisher_phonetic);
    w.txxx("SACD_ALBUM_COPYRIGHT_PHONETIC", m->album_copyright_phonetic);
    w.txxx("SACD_DISC_TITLE_PHONETIC", m->disc_title_phonetic);
    w.txxx("SACD_DISC_ARTIST_PHONETIC", m->disc_artist_phonetic);
    w.txxx("SACD_DISC_PUBLISHER_PHONETIC", m->disc_publisher_phonetic);
    w.txxx("SACD_DISC_COPYRIGHT_PHONETIC", m->disc_copyright_phonetic);
    w.txxx("SACD_GENRE_ALBUM", genres_txxx_value(album_genres));
    w.txxx("SACD_GENRE_DISC", genres_txxx_value(disc_genres));
    if (area_text != nullptr) {
      w.txxx("SACD_AREA_DESCRIPTION", area_text->description);
      w.txxx("SACD_AREA_COPYRIGHT", area_text->copyright);
      w.txxx("SACD_AREA_DESCRIPTION_PHONETIC", area_text->description_phonetic);
      w.txxx("SACD_AREA_COPYRIGHT_PHONETIC", area_text->copyright_phonetic);
    }
    if (area) {
      w.txxx("SACD_AREA_CHANNELS", std::to_string(area->channel_count));
      w.txxx("SACD_AREA_MAX_AVAILABLE_CHANNELS", std::to_string(area->max_available_channels));
    }
    w.txxx("SACD_TRACK_TITLE", title);
    w.txxx("SACD_TRACK_PERFORMER", performer);
    static constexpr std::array<const char*, 12> kOwnRows = {
        "ARRANGER",           "SACD_MESSAGE",           "SACD_EXTRA_MESSAGE",          "SACD_TRACK_COPYRIGHT",
        "SACD_TITLE_PHONETIC", "SACD_PERFORMER_PHONETIC", "SACD_SONGWRITER_PHONETIC",  "SACD_COMPOSER_PHONETIC",
        "SACD_ARRANGER_PHONETIC", "SACD_MESSAGE_PHONETIC", "SACD_EXTRA_MESSAGE_PHONETIC",
        "SACD_TRACK_COPYRIGHT_PHONETIC"};
    // Track fields 4 (arranger) to 15, in the order of the rows above.
    for (std::size_t k = 0; k < kOwnRows.size(); ++k) w.txxx(kOwnRows[k], field(4 + k));
    // own_genre implies a track with a genre. The raw numbers are written even when the code has
    // no English name and TCON is missing.
    if (own_genre) w.txxx("SACD_GENRE_TRACK", fmt::format("{}/{}", track->genre->table, track->genre->index));
  }
  return em;
}

}  // namespace orvisk::sacd::trevane::extract
