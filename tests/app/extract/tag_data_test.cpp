/*
 * Checks how a disc's text description and its master record become tag values and name/value
 * pairs. album_extract_info takes both sources, either of which may be absent; its result is then
 * handed to area_extract_data, which adds the values of one area and its tracks, so the album call
 * comes first. Descriptions are filled in by hand, while the tests that need a set size or a year
 * import an image built from a spec. No state is shared between the tests.
 */
#include "orvisk/sacd/trevane/extract/tag_data.hpp"

#include <gtest/gtest.h>

#include "imported.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "sacd_core/image/read.hpp"

namespace d = sacd_core::describe;
namespace ex = orvisk::sacd::trevane::extract;

namespace {

// The sequence number is fixed at 1, which is why disc_number is expected to be 1 even in a set of
// three.
kit::DiscSpec disc_with(std::uint16_t set_size, std::uint16_t year) {
  kit::DiscSpec spec;
  spec.master.album_set_size = set_size;
  spec.master.album_sequence_number = 1;
  spec.master.year = year;
  return spec;
}

// Only the locale is set, so a test sees just the fields it fills in itself. Locale 0 feeds the
// plain values; locales 1 and 2 turn up as the suffix of the pair names.
d::DescMasterTextLocale master(std::uint8_t locale) {
  d::DescMasterTextLocale m;
  m.locale = locale;
  return m;
}

}  // namespace

TEST(ExtractTagData, ChannelZeroGivesAlbumValuesAndOthersGivePairs) {
  d::DiscDescription desc;
  auto m1 = master(1);
  m1.album_title = "Titel";
  m1.album_artist = "";  // present but empty: no pair
  m1.disc_copyright_phonetic = "P";
  auto m0 = master(0);
  m0.album_title = "Title";
  m0.album_publisher = "Pub";
  m0.disc_title = "Disc";
  // Channel 1 stands first here, so the album values have to be found by locale number and not by
  // position.
  desc.master_text = {m1, m0};
  const auto info = ex::album_extract_info(&desc, {});
  EXPECT_EQ(info.album_title, "Title");
  EXPECT_EQ(info.tags.album_publisher, "Pub");
  EXPECT_EQ(info.tags.disc_title, "Disc");
  const std::vector<ex::TextPair> want = {{"SACD_ALBUM_TITLE_1", "Titel"},
                                          {"SACD_DISC_COPYRIGHT_PHONETIC_1", "P"}};
  EXPECT_EQ(info.tags.master_pairs, want);
  EXPECT_TRUE(ex::master_locale_pairs_of(m0).empty());
}

TEST(ExtractTagData, MasterPairsFollowAlbumThenDiscThenPhoneticOrder) {
  auto m = master(2);
  // Each value carries its slot number, so an expected "v8" tells which slot a pair was taken
  // from.
  for (std::size_t k = 0; k < 16; ++k) m.field(k) = "v" + std::to_string(k);
  const auto pairs = ex::master_locale_pairs_of(m);
  ASSERT_EQ(pairs.size(), 16u);
  // The record's slots run album, album phonetic, disc, disc phonetic; the
  // pairs run album, disc, album phonetic, disc phonetic.
  EXPECT_EQ(pairs[0], (ex::TextPair{"SACD_ALBUM_TITLE_2", "v0"}));
  // The groups hold four slots each and the middle two change places: pair 4 comes from slot 8 and
  // pair 8 from slot 4, while the first and last groups stay where they are.
  EXPECT_EQ(pairs[4], (ex::TextPair{"SACD_DISC_TITLE_2", "v8"}));
  EXPECT_EQ(pairs[8], (ex::TextPair{"SACD_ALBUM_TITLE_PHONETIC_2", "v4"}));
  EXPECT_EQ(pairs[15], (ex::TextPair{"SACD_DISC_COPYRIGHT_PHONETIC_2", "v15"}));
}

TEST(ExtractTagData, AlbumArtistChain) {
  struct Case {
    const char* name;
    ex::OptText album_artist, album_artist_ph, disc_artist, disc_artist_ph;
    std::uint16_t set_size;
    ex::OptText want;
  };
  // The order is album artist, its phonetic form, disc artist, its phonetic form, and an empty
  // text counts as missing. The two disc fields are considered only when the set size is 1: the
  // same "D" that wins on a single disc gives nullopt in a set of two.
  const Case cases[] = {
      {"album artist first", "A", "Aph", "D", "Dph", 1, "A"},
      {"empty album artist skipped", "", "Aph", "D", "Dph", 1, "Aph"},
      {"disc artist on a single disc", std::nullopt, "", "D", "Dph", 1, "D"},
      {"disc artist phonetic", std::nullopt, std::nullopt, "", "Dph", 1, "Dph"},
      {"no disc artist in a set of two", std::nullopt, std::nullopt, "D", "Dph", 2, std::nullopt},
      {"album artist in a set of two", "A", std::nullopt, "D", std::nullopt, 2, "A"},
  };
  for (const Case& c : cases) {
    // The set size comes from the imported master and not from the description, so each row needs
    // an image of its own. The year 2001 plays no part in the result.
    Imported img(disc_with(c.set_size, 2001));
    d::DiscDescription desc;
    auto m = master(0);
    m.album_artist = c.album_artist;
    m.album_artist_phonetic = c.album_artist_ph;
    m.disc_artist = c.disc_artist;
    m.disc_artist_phonetic = c.disc_artist_ph;
    desc.master_text = {m};
    EXPECT_EQ(ex::album_extract_info(&desc, img.disc.master).tags.album_artist, c.want) << c.name;
  }
}

TEST(ExtractTagData, MasterTocGivesSetAndYear) {
  {
    Imported img(disc_with(3, 0));
    // A null description is allowed: the texts stay unset, while set and year still come from the
    // master.
    const auto info = ex::album_extract_info(nullptr, img.disc.master);
    EXPECT_EQ(info.year, std::nullopt);  // year 0 is no year
    EXPECT_EQ(info.tags.disc_total, 3);
    EXPECT_EQ(info.tags.disc_number, 1);
    EXPECT_EQ(info.album_title, std::nullopt);
  }
  {
    Imported img(disc_with(1, 1999));
    EXPECT_EQ(ex::album_extract_info(nullptr, img.disc.master).year, 1999);
  }
  // With neither source the set fields are nullopt, not zero.
  const auto none = ex::album_extract_info(nullptr, {});
  EXPECT_EQ(none.tags.disc_number, std::nullopt);
  EXPECT_EQ(none.tags.disc_total, std::nullopt);
}

TEST(ExtractTagData, GenreFallsBackToTheFirstNamedCode) {
  struct Case {
    std::vector<d::GenreRef> album, disc;
    ex::OptText want;
  };
  // Album codes are tried before disc codes, and codes without a name are passed over. In the
  // second row {2, 5}, {1, 40} and {1, 0} are skipped before {1, 24} gives the name; in the last
  // row no code has one.
  const Case cases[] = {
      {{{1, 13}, {1, 24}}, {{1, 1}}, d::genre_ref_name({1, 13})},
      {{{2, 5}, {1, 40}}, {{1, 0}, {1, 24}}, d::genre_ref_name({1, 24})},
      {{{2, 5}}, {{3, 3}}, std::nullopt},
  };
  for (const Case& c : cases) {
    d::DiscDescription desc;
    desc.album_genre = c.album;
    desc.disc_genre = c.disc;
    const auto info = ex::album_extract_info(&desc, {});
    EXPECT_EQ(info.tags.genre, c.want);
    // The code list keeps each album code in order, including those skipped in the search for a
    // name.
    EXPECT_EQ(info.tags.album_genres, c.album);
  }
}

TEST(ExtractTagData, LanguagesAndGenreValues) {
  const std::vector<d::DescLocale> locales = {{0, "en", "Iso8859_1"}, {1, "ja", "RisShiftJis"}};
  // The channel number is not written out, so only the order of the entries tells which channel a
  // language belongs to. An empty list gives nullopt and not an empty text.
  EXPECT_EQ(ex::languages_value(locales), "en/Iso8859_1;ja/RisShiftJis");
  EXPECT_EQ(ex::languages_value({}), std::nullopt);
  const std::vector<d::GenreRef> genres = {{1, 13}, {4, 2}};
  EXPECT_EQ(ex::genres_txxx_value(genres), "1/13;4/2");
  EXPECT_EQ(ex::genres_txxx_value({}), std::nullopt);
}

TEST(ExtractTagData, AreaValuesAndTrackExtras) {
  d::DiscDescription desc;
  d::DescArea area;
  area.index = 1;
  area.channel_count = 6;
  area.max_available_channels = 5;
  area.locales = {{0, "en", "Iso646"}, {1, "de", "Iso8859_1"}};
  // In the second row the empty second value and the missing third give no pair, so just the first
  // and the fourth appear in extra_pairs.
  area.area_text.channels = {{"Desc", "Copy", std::nullopt, "CopyPh"}, {"Beschr", "", std::nullopt, "KPh"}};
  // Links belong to tracks by position. With one link for two tracks, the second track has none.
  area.track_weblinks = {"http://a"};
  d::DescTrack t1;
  t1.title = "One";
  t1.performer = "Perf";
  t1.genre = d::GenreRef{1, 13};
  t1.index_marks = {75, 150};
  t1.track_mute_flags = {true, false, false, true};
  d::DescTrackText c0;
  c0.title = "One";
  d::DescTrackText c1;
  c1.locale = 1;
  c1.title = "Eins";
  c1.arranger = "Arr";
  // Text in c0, which keeps the default locale, adds no pair; only the channel 1 texts do, with
  // the title before the arranger.
  t1.text_by_locale = {c0, c1};
  d::DescTrack t2;
  t2.genre = d::GenreRef{2, 5};
  area.tracks = {t1, t2};
  desc.areas = {area};

  const auto album = ex::album_extract_info(&desc, {});
  // The area sits at position 0 of the vector but has index 1, so it is looked up by its index
  // field.
  const auto data = ex::area_extract_data(&desc, 1, album, 2);
  // The untitled second track keeps an empty entry, so titles stay in step with track numbers.
  EXPECT_EQ(data.titles, (std::vector<ex::OptText>{"One", std::nullopt}));
  const auto& t = data.tags;
  EXPECT_EQ(t.area_description, "Desc");
  EXPECT_EQ(t.area_copyright_phonetic, "CopyPh");
  EXPECT_EQ(t.extra_pairs,
            (std::vector<ex::TextPair>{{"SACD_AREA_DESCRIPTION_1", "Beschr"}, {"SACD_AREA_COPYRIGHT_PHONETIC_1", "KPh"}}));
  EXPECT_EQ(t.area_languages, "en/Iso646;de/Iso8859_1");
  EXPECT_EQ(t.area_channels, 6);
  EXPECT_EQ(t.area_max_channels, 5);
  EXPECT_EQ(t.track_total, 2u);
  ASSERT_EQ(t.tracks.size(), 2u);
  const auto& x = t.tracks[0];
  EXPECT_EQ(x.pairs, (std::vector<ex::TextPair>{{"SACD_TRACK_TITLE_1", "Eins"}, {"SACD_TRACK_ARRANGER_1", "Arr"}}));
  EXPECT_EQ(x.performer, "Perf");
  EXPECT_EQ(x.genre, d::genre_ref_name({1, 13}));
  EXPECT_EQ(x.index_marks, (std::vector<std::uint32_t>{75, 150}));
  EXPECT_EQ(x.weblink, "http://a");
  EXPECT_EQ(x.mute_flags, (std::array<std::uint8_t, 4>{1, 0, 0, 1}));
  EXPECT_EQ(t.tracks[1].genre, std::nullopt);  // table 2 has no names
  // The code is kept even when it has no name, so the genre is not lost.
  EXPECT_EQ(t.tracks[1].genre_code, (d::GenreRef{2, 5}));
  EXPECT_EQ(t.tracks[1].weblink, std::nullopt);

  // Lists the area could not read stay empty.
  desc.areas[0].index_marks_unread = true;
  desc.areas[0].track_weblinks_unread = true;
  // The description still holds the two marks and the link used above, so it is the flags that
  // empty them here.
  const auto unread = ex::area_extract_data(&desc, 1, album, 2);
  EXPECT_TRUE(unread.tags.tracks[0].index_marks.empty());
  EXPECT_EQ(unread.tags.tracks[0].weblink, std::nullopt);
}

TEST(ExtractTagData, AreaNotOnTheDiscKeepsTheAlbumValues) {
  d::DiscDescription desc;
  auto m = master(0);
  m.album_publisher = "Pub";
  desc.master_text = {m};
  d::DescArea area;
  area.index = 0;
  area.channel_count = 2;
  area.tracks.resize(3);
  desc.areas = {area};
  const auto album = ex::album_extract_info(&desc, {});
  const d::DiscDescription* with = &desc;
  const d::DiscDescription* without = nullptr;
  // A description without area 1 and no description at all must give the same result. Area 0, with
  // its 2 channels and 3 tracks, must not stand in for the area asked for.
  for (const d::DiscDescription* source : {with, without}) {
    const auto data = ex::area_extract_data(source, 1, album, 7);
    EXPECT_TRUE(data.titles.empty());
    EXPECT_TRUE(data.tags.tracks.empty());
    // The total is the count passed by the caller, so it stays 7 although no track entries are
    // made.
    EXPECT_EQ(data.tags.track_total, 7u);
    EXPECT_EQ(data.tags.area_channels, std::nullopt);
    EXPECT_EQ(data.tags.area_languages, std::nullopt);
    EXPECT_EQ(data.tags.album_publisher, "Pub");  // from the album, with or without a description
  }
}
