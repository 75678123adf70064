/*
 * Builds disc images from a spec, imports them and checks the DiscDescription made from the
 * result. The shared helper lays out the image, lets a test patch raw bytes, writes and imports a
 * temporary file, derives the description and then fills in the area lists from the bytes still in
 * memory. Patches must come before the import, as the description is derived from the imported
 * disc. Some tests instead copy the imported disc, edit a field of that copy and describe it
 * directly.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "sacd_core/describe/describe.hpp"
#include "sacd_core/image/read.hpp"

namespace d = sacd_core::describe;
namespace rd = sacd_core::read;

namespace {

constexpr std::uint64_t kMtoc = 510 * kit::kSector;

// Holds every stage of one run, so a test can compare the description with the layout it came
// from. desc stays empty when the import fails or the disc yields no description, hence the checks
// before its use.
struct Described {
  kit::Image image;
  rd::Disc disc;
  std::optional<d::DiscDescription> desc;

  std::uint64_t area_toc(std::size_t i) const { return std::uint64_t{image.layout.areas[i].toc1} * kit::kSector; }
};

// Lays the spec down, applies the patches, imports the image and describes it
// (with its lists read from the image bytes).
Described describe(const kit::DiscSpec& spec, const std::function<void(kit::Image&)>& patches = {}) {
  Described out;
  out.image = kit::build(spec);
  if (patches) patches(out.image);
  kit::TempDir dir("describe");
  const auto path = dir / "disc.iso";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the import opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.image.bytes.data()), static_cast<std::streamsize>(out.image.bytes.size()));
  auto disc = rd::import_iso(path);
  EXPECT_TRUE(disc.has_value());
  // ASSERT cannot be used in a function that returns a value, so a failed import is recorded and
  // the half-filled result returned.
  if (!disc) return out;
  out.disc = std::move(*disc);
  out.desc = d::DiscDescription::from_disc(out.disc);
  if (out.desc) {
    const kit::Bytes& bytes = out.image.bytes;
    d::complete_area_lists(*out.desc, out.disc,
                           [&bytes](std::uint64_t offset, std::uint64_t len) -> std::optional<std::vector<std::uint8_t>> {
                             // Comparing len with the bytes left, instead of adding it to offset,
                             // keeps huge values from wrapping round past the test.
                             if (offset > bytes.size() || len > bytes.size() - offset) return std::nullopt;
                             return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                                              bytes.begin() + static_cast<std::ptrdiff_t>(offset + len));
                           });
  }
  return out;
}

// Relies on the default spec having a stereo area with at least one track. The nesting is channel,
// then items of a type and a text; type 1 is the title.
kit::DiscSpec one_track_disc() {
  kit::DiscSpec spec;
  spec.stereo->tracks[0].text = {{{1, "Song"}}};
  return spec;
}

}  // namespace

TEST(Describe, DiscFields) {
  kit::DiscSpec spec = one_track_disc();
  spec.master.version = {1, 30};
  spec.master.album_set_size = 3;
  spec.master.album_sequence_number = 2;
  spec.master.album_catalog_number = "ABC 12";
  spec.master.disc_catalog_number = "";
  // Each genre takes four bytes, with the table first and the index last: 1, 0, 0, 5 reads as
  // table 1, index 5.
  spec.master.album_genre = {1, 0, 0, 5, 1, 0, 0, 3};
  spec.master.disc_genre = {1, 0, 0, 5, 0, 0, 0, 0, 1, 0, 0, 3};  // a used code after an empty one
  spec.master.disc_flags = 0x80;
  spec.master.year = 0;
  spec.master.month = 5;
  spec.master.day = 0;
  spec.master.weblink = "http://example.org/\xE9";
  const Described r = describe(spec, [](kit::Image& img) {
    kit::patch(img.bytes, kMtoc + 336, kit::be32(600));  // ekb1_start
    kit::patch(img.bytes, kMtoc + 328, kit::be32(700));  // ext_data_start
  });
  ASSERT_TRUE(r.desc.has_value());
  const d::DiscDescription& desc = *r.desc;
  EXPECT_EQ(desc.spec_version, "1.30");
  EXPECT_EQ(desc.set_size, 3);
  EXPECT_EQ(desc.set_sequence, 2);
  EXPECT_EQ(desc.album_catalog, "ABC 12");
  EXPECT_EQ(desc.disc_catalog, std::nullopt);
  EXPECT_EQ(desc.album_genre, (std::vector<d::GenreRef>{{1, 5}, {1, 3}}));
  // One gap voids the whole list: even the code before the empty one is dropped.
  EXPECT_TRUE(desc.disc_genre.empty());
  EXPECT_EQ(desc.date, "0000-05-00");
  EXPECT_TRUE(desc.hybrid);
  EXPECT_EQ(desc.weblink, "http://example.org/\u00E9");
  EXPECT_TRUE(desc.has_extension_area);
  EXPECT_TRUE(desc.has_ekb1);
  EXPECT_FALSE(desc.has_ekb2);
  EXPECT_FALSE(desc.has_revocation_data);
  EXPECT_EQ(d::later_list_slots(r.disc.master), (std::pair<bool, bool>{true, false}));
}

// The minor number is padded to two digits, so version 1, 5 prints as 1.05 and counts as older
// than 1.20. Version 1.30 opens the first later slot, 2.00 both.
TEST(Describe, VersionTextsAndListSlots) {
  const std::tuple<std::uint8_t, std::uint8_t, const char*, bool, bool> cases[] = {
      {1, 20, "1.20", false, false}, {1, 30, "1.30", true, false}, {2, 0, "2.00", true, true}, {1, 5, "1.05", false, false}};
  for (const auto& [major, minor, text, v130, v200] : cases) {
    kit::DiscSpec spec = one_track_disc();
    spec.master.version = {major, minor};
    const Described r = describe(spec);
    ASSERT_TRUE(r.desc.has_value());
    EXPECT_EQ(r.desc->spec_version, text);
    EXPECT_EQ(d::later_list_slots(r.disc.master), (std::pair<bool, bool>{v130, v200})) << text;
  }
}

// Overwriting the signature is enough to leave the disc without a Master TOC. later_list_slots
// must cope with that and answer false for both slots.
TEST(Describe, NoMasterTocNoDescription) {
  const Described r = describe(one_track_disc(), [](kit::Image& img) { kit::patch(img.bytes, kMtoc, "XXXXXXXX"); });
  EXPECT_FALSE(r.desc.has_value());
  EXPECT_EQ(d::later_list_slots(r.disc.master), (std::pair<bool, bool>{false, false}));
}

// Code 2 maps to ISO 8859-1, while 0 and 9 are both reported as reserved. A reserved channel keeps
// its place in locales, so the indexes still match the disc.
TEST(Describe, TextChannels) {
  kit::DiscSpec spec = one_track_disc();
  spec.master.channels.entries = {{"en", 2}, {"de", 0}, {"fr", 9}};
  spec.master.texts = {kit::MasterStrings{"Album"}, kit::MasterStrings{"Reserved text"}};
  const Described r = describe(spec, [](kit::Image& img) {
    // The length is given because the literal starts with a zero byte, which would otherwise end
    // the string at once. A language byte that cannot be shown comes out as a question mark.
    kit::patch(img.bytes, kMtoc + 128 + 8, std::string("\x00\x41", 2));  // channel 0 language bytes 00 41
  });
  ASSERT_TRUE(r.desc.has_value());
  EXPECT_EQ(r.desc->locales, (std::vector<d::DescLocale>{{0, "?A", "Iso8859_1"}, {1, "de", "Reserved"}, {2, "fr", "Reserved"}}));
  // Channels whose set is reserved have no Master Text entry.
  ASSERT_EQ(r.desc->master_text.size(), 1u);
  EXPECT_EQ(r.desc->master_text[0].locale, 0);
  EXPECT_EQ(r.desc->master_text[0].album_title, "Album");
  EXPECT_EQ(r.desc->master_text[0].album_artist, std::nullopt);
}

TEST(Describe, AtMostEightTextChannels) {
  kit::DiscSpec spec = one_track_disc();
  spec.master.channels.entries.assign(8, kit::TextChannel{"en", 1});
  // The declared count goes one past the eight entries that exist; the description must stop at
  // eight.
  spec.master.channels.count = 9;
  const Described r = describe(spec);
  ASSERT_TRUE(r.desc.has_value());
  EXPECT_EQ(r.desc->locales.size(), 8u);
}

TEST(Describe, NoTextChannels) {
  kit::DiscSpec spec = one_track_disc();
  spec.master.channels.entries.clear();
  spec.master.texts.clear();
  const Described r = describe(spec);
  ASSERT_TRUE(r.desc.has_value());
  EXPECT_TRUE(r.desc->locales.empty());
  EXPECT_TRUE(r.desc->master_text.empty());
}

// Position slots are two bytes each from byte 16. A position of 3000 is beyond a 2048-byte sector,
// so the field reads as absent, but it is also listed as damaged with its raw position, which
// tells it apart from a field never set. The title beside it is unaffected.
TEST(Describe, DamagedMasterTextSlotsAreListed) {
  kit::DiscSpec spec = one_track_disc();
  spec.master.texts = {kit::MasterStrings{"Album", "Artist"}};
  const Described r = describe(spec, [](kit::Image& img) {
    // Album_Artist's position (slot 1, sector byte 18) points past the sector.
    kit::patch(img.bytes, (511 * kit::kSector) + 18, kit::be16(3000));
  });
  ASSERT_TRUE(r.desc.has_value());
  ASSERT_EQ(r.desc->master_text.size(), 1u);
  const auto& mt = r.desc->master_text[0];
  EXPECT_EQ(mt.album_title, "Album");
  EXPECT_EQ(mt.album_artist, std::nullopt);
  EXPECT_EQ(mt.damaged,
            (std::vector<d::DamagedMasterField>{{sacd_core::master_text::MasterField::AlbumArtist, 3000}}));
}

TEST(Describe, AreaFields) {
  kit::DiscSpec spec = one_track_disc();
  spec.multichannel = kit::AreaSpec{};
  spec.multichannel->channel_count = 6;
  spec.multichannel->area_config = 0x24;  // Extra_Setting 1, 5.1
  spec.multichannel->tracks[0].text = {{{1, "Song"}}};
  const Described r = describe(spec, [&](kit::Image& img) {
    const std::uint64_t st = std::uint64_t{img.layout.areas[0].toc1} * kit::kSector;
    // 0x48 has bits 6 and 3 set, which give the first and fourth mute flags.
    kit::patch(img.bytes, st + 35, kit::Bytes{0x48});              // Area_Mute_Flags
    // No valid time, so the text becomes dashes and the frame count 0.
    kit::patch(img.bytes, st + 64, kit::Bytes{0xFF, 0xFF, 0xFF});  // Total_Area_Play_Time
    kit::patch(img.bytes, st + 48, kit::Bytes{0x0A});              // Area_Copy_Management
    kit::patch(img.bytes, st + 68, kit::Bytes{4, 1, 3});           // Track_Offset, N_Tracks, First_Bonus
  });
  ASSERT_TRUE(r.desc.has_value());
  ASSERT_EQ(r.desc->areas.size(), 2u);
  const d::DescArea& st = r.desc->areas[0];
  EXPECT_EQ(st.index, 0u);
  EXPECT_EQ(st.kind, d::AreaKind::Stereo);
  EXPECT_EQ(st.loudspeaker_config, "Stereo");
  EXPECT_EQ(st.channel_count, 2);
  EXPECT_EQ(st.frame_format, 2);
  EXPECT_FALSE(st.dst_coded);
  EXPECT_EQ(st.area_mute_flags, (std::array<bool, 4>{true, false, false, true}));
  EXPECT_EQ(st.total_area_play_time, "--:--:--");
  EXPECT_EQ(st.total_area_play_time_frames, 0u);
  EXPECT_EQ(st.track_attribute, 0x0A);
  EXPECT_EQ(st.track_offset, 4);
  EXPECT_EQ(st.first_bonus_track_number, 3);
  EXPECT_EQ(st.audio_lsn_start, r.image.layout.areas[0].audio_start);
  EXPECT_EQ(st.audio_sectors, r.image.layout.areas[0].audio_sectors);
  ASSERT_EQ(st.tracks.size(), 1u);
  EXPECT_FALSE(st.tracks[0].dst_coded);

  const d::DescArea& mc = r.desc->areas[1];
  EXPECT_EQ(mc.kind, d::AreaKind::MultiChannel);
  EXPECT_EQ(mc.loudspeaker_config, "FivePointOne");
  EXPECT_EQ(mc.extra_setting, 1);
  EXPECT_EQ(mc.total_area_play_time, "00:30:00");
  // Times read minutes, seconds and frames at 75 frames a second: 30 * 75 = 2250.
  EXPECT_EQ(mc.total_area_play_time_frames, 2250u);
}

// A pause runs from the end of the previous track, or from 0 for the first one, which gives 150
// frames. Track 1 ends at 150 + 2250 = 2400 and track 2 starts at 33 * 75 = 2475, leaving 75.
// Track 3 overlaps track 2, and its pause is 0 rather than a wrapped negative number.
TEST(Describe, TracksTimesIsrcGenreAndFlags) {
  kit::DiscSpec spec;
  kit::AreaSpec& a = *spec.stereo;
  a.tracks.assign(3, kit::TrackSpec{});
  a.tracks[0].isrc = "usabc9912345";
  a.tracks[0].genre_table = 0;
  a.tracks[0].genre_index = 5;
  // 0x88 sets two bits: one gives the index list flag, the other the first mute flag. In the mode
  // byte, 0xA0 holds 5 in its top three bits.
  a.tracks[0].track_flags = 0x88;
  a.tracks[0].track_mode = 0xA0;
  // Digits stand where the country letters belong, and letters at the end where digits belong, so
  // neither the code nor its parts are given.
  a.tracks[1].isrc = "1234567890AB";
  a.tracks[1].duration = {1, 2, 3};
  const Described r = describe(spec, [](kit::Image& img) {
    const auto& l = img.layout.areas[0];
    const std::uint64_t trl2 = (std::uint64_t{l.toc1} + l.block.trl2) * kit::kSector;
    kit::patch(img.bytes, trl2 + 8, kit::Bytes{0, 2, 0});       // track 1 starts at 0:02:00
    kit::patch(img.bytes, trl2 + 8 + 4, kit::Bytes{0, 33, 0});  // track 2 one second after track 1 ends
    // Track 3 starts 10 frames before track 2 ends (2475 + 4653 - 10 = 1:34:68).
    kit::patch(img.bytes, trl2 + 8 + 8, kit::Bytes{1, 34, 68});
  });
  ASSERT_TRUE(r.desc.has_value());
  const auto& tracks = r.desc->areas.at(0).tracks;
  ASSERT_EQ(tracks.size(), 3u);
  EXPECT_EQ(tracks[0].index, 1u);
  EXPECT_EQ(tracks[0].start_time, "00:02:00");
  EXPECT_EQ(tracks[0].start_frames, 150u);
  EXPECT_EQ(tracks[0].pause_frames, 150u);
  EXPECT_EQ(tracks[0].duration, "00:30:00");
  EXPECT_EQ(tracks[0].duration_frames, 2250u);
  EXPECT_EQ(tracks[0].isrc, "USABC9912345");
  ASSERT_TRUE(tracks[0].isrc_components.has_value());
  EXPECT_EQ(*tracks[0].isrc_components, (d::IsrcParts{"US", "ABC", "99", "12345"}));
  EXPECT_EQ(tracks[0].genre, (d::GenreRef{0, 5}));
  EXPECT_TRUE(tracks[0].index_list_present);
  EXPECT_EQ(tracks[0].track_mute_flags, (std::array<bool, 4>{true, false, false, false}));
  EXPECT_EQ(tracks[0].extra_use, 5);
  EXPECT_EQ(tracks[0].lsn_start, r.image.layout.areas[0].track_starts[0]);
  EXPECT_EQ(tracks[0].lsn_length, 8u);

  EXPECT_EQ(tracks[1].isrc, std::nullopt);
  EXPECT_EQ(tracks[1].isrc_components, std::nullopt);
  EXPECT_EQ(tracks[1].genre, std::nullopt);
  EXPECT_EQ(tracks[1].duration, "01:02:03");
  EXPECT_EQ(tracks[1].duration_frames, 4653u);
  EXPECT_EQ(tracks[1].pause_frames, 75u);
  EXPECT_FALSE(tracks[1].index_list_present);
  EXPECT_EQ(tracks[2].start_time, "01:34:68");
  EXPECT_EQ(tracks[2].pause_frames, 0u);
}

// The count is end - start + 1, both ends included: 5 to 5 is one sector. An end before the start
// gives 0, and 0 to 0xFFFFFFFF would be one more than 32 bits hold, so it stops at 0xFFFFFFFF.
TEST(Describe, AudioSectorCountsSaturate) {
  // Addresses like these make the importer give up on the image, so they are
  // set on the imported Area TOC.
  const Described r = describe(one_track_disc());
  const std::tuple<std::uint32_t, std::uint32_t, std::uint32_t> cases[] = {
      {1000, 999, 0}, {0, 0xFFFFFFFFu, 0xFFFFFFFFu}, {5, 5, 1}};
  for (const auto& [start, end, sectors] : cases) {
    rd::Disc disc = r.disc;
    auto* atoc = std::get_if<sacd_core::area_toc::AreaToc>(&disc.areas.at(0).toc_1.at(0).value);
    ASSERT_NE(atoc, nullptr);
    atoc->track_start = start;
    atoc->track_end = end;
    const auto desc = d::DiscDescription::from_disc(disc);
    ASSERT_TRUE(desc.has_value());
    EXPECT_EQ(desc->areas.at(0).audio_sectors, sectors) << start << ".." << end;
    EXPECT_EQ(desc->areas.at(0).audio_lsn_end, end);
  }
}

// The track's own fields come from the area channel that matches the disc's first channel in both
// language and character set. Letter case does not matter, as EN finds en, and area channel 0
// shows that the same language with another set is no match.
TEST(Describe, TrackTextsPerChannelAndPrimaryChannel) {
  kit::DiscSpec spec;
  spec.master.channels.entries = {{"EN", 2}};
  kit::AreaSpec& a = *spec.stereo;
  a.channels.entries = {{"en", 3}, {"en", 2}};
  kit::TrackSpec t;
  std::vector<kit::TrackItem> latin;
  for (std::uint8_t k = 0; k < 16; ++k) {
    // Types 1 to 8 fill fields 0 to 7 and types 0x81 to 0x88 fill fields 8 to 15, so k = 9 gives
    // 0x82.
    const std::uint8_t type = k < 8 ? static_cast<std::uint8_t>(k + 1) : static_cast<std::uint8_t>(0x81 + k - 8);
    latin.push_back({type, "text " + std::to_string(k)});
  }
  t.text = {{{1, "\x89\xB9\x8A\x79"}}, latin};
  a.tracks = {t};
  const Described r = describe(spec);
  ASSERT_TRUE(r.desc.has_value());
  const d::DescTrack& track = r.desc->areas.at(0).tracks.at(0);
  ASSERT_EQ(track.text_by_locale.size(), 2u);
  EXPECT_EQ(track.text_by_locale[0].title, "音楽");
  EXPECT_EQ(track.text_by_locale[0].performer, "");
  EXPECT_EQ(track.text_by_locale[0].n_items, 1u);
  EXPECT_EQ(track.text_by_locale[1].n_items, 16u);
  for (std::size_t k = 0; k < 16; ++k) {
    EXPECT_EQ(track.text_by_locale[1].field(k), "text " + std::to_string(k));
    // The disc's first channel is English in ISO 8859-1: the area's channel 1.
    EXPECT_EQ(track.field(k), "text " + std::to_string(k));
  }
  // Sixteen items are over the cap, so track 1 is listed with its count, though all its texts are
  // kept.
  ASSERT_EQ(r.desc->areas[0].over_cap_tracks.size(), 1u);
  EXPECT_EQ(r.desc->areas[0].over_cap_tracks[0], (d::OverCapTrack{1, 16}));
}

// No area channel is German, and sharing the character set is not enough, so channel 0 supplies
// the title.
TEST(Describe, PrimaryChannelFallsBackToChannelZero) {
  kit::DiscSpec spec;
  spec.master.channels.entries = {{"de", 2}};
  kit::AreaSpec& a = *spec.stereo;
  a.channels.entries = {{"en", 3}, {"en", 2}};
  a.tracks[0].text = {{{1, "\x89\xB9\x8A\x79"}}, {{1, "Latin"}}};
  const Described r = describe(spec);
  ASSERT_TRUE(r.desc.has_value());
  EXPECT_EQ(r.desc->areas.at(0).tracks.at(0).title, "音楽");
}

// Only the track time list is laid out, so sectors, ISRC and texts have no source. The tracks
// themselves remain. A missing title is an empty string in the per-channel entry but absent in the
// track's own field.
TEST(Describe, MissingTrackListsGiveEmptyValues) {
  kit::DiscSpec spec;
  spec.stereo->tracks.assign(3, kit::TrackSpec{});
  spec.stereo->order = {kit::BlockItem::Trl2};
  const Described r = describe(spec);
  ASSERT_TRUE(r.desc.has_value());
  const auto& tracks = r.desc->areas.at(0).tracks;
  ASSERT_EQ(tracks.size(), 3u);
  for (const auto& t : tracks) {
    EXPECT_EQ(t.lsn_start, 0u);
    EXPECT_EQ(t.lsn_length, 0u);
    EXPECT_EQ(t.isrc, std::nullopt);
    EXPECT_TRUE(t.text_by_locale.at(0).title.empty());
    EXPECT_EQ(t.title, std::nullopt);
  }
}

TEST(Describe, ListsReadThroughPointers) {
  kit::DiscSpec spec;
  // Playlists need version 2.00, as their slot is not defined before it.
  spec.master.version = {2, 0};
  kit::AreaSpec& a = *spec.stereo;
  a.tracks.assign(2, kit::TrackSpec{});
  a.tracks[1].indexes = {{0, 0, 0}, {0, 40, 0}, {0xFF, 0xFF, 0xFF}};
  a.extra_lists = {{kit::PointerList::WebLink, 4}, {kit::PointerList::PlayLists, 5}};
  const Described r = describe(spec, [](kit::Image& img) {
    const auto& l = img.layout.areas[0];
    for (const auto& list : l.block.lists) {
      // List offsets count sectors from the start of the Area TOC.
      const std::uint64_t at = (std::uint64_t{l.toc1} + list.offset) * kit::kSector;
      if (list.which == kit::PointerList::WebLink) {
        kit::patch(img.bytes, at + 8, kit::be16(0));
        kit::patch(img.bytes, at + 10, kit::be16(524));
        kit::patch(img.bytes, at + 524, "http://t2");
      } else if (list.which == kit::PointerList::PlayLists) {
        kit::patch(img.bytes, at + 8, kit::Bytes{1});
        kit::patch(img.bytes, at + 16, kit::be16(40));
        kit::patch(img.bytes, at + 40, std::string("Mine\0", 5));
        kit::patch(img.bytes, at + 2048, kit::Bytes{1, 0, 2, 1});
      }
    }
  });
  ASSERT_TRUE(r.desc.has_value());
  const d::DescArea& area = r.desc->areas.at(0);
  EXPECT_EQ(area.track_weblinks, (std::vector<std::optional<std::string>>{std::nullopt, "http://t2"}));
  EXPECT_FALSE(area.track_weblinks_unread);
  ASSERT_EQ(area.playlists.size(), 1u);
  EXPECT_EQ(area.playlists[0].name, "Mine");
  EXPECT_EQ(area.playlists[0].entries, (std::vector<d::PlaylistEntry>{{2, 1}}));
  EXPECT_FALSE(area.playlists_unread);
  EXPECT_FALSE(area.index_marks_unread);
  // Track 2 starts at 0:30:00 (2250 frames): the mark at 0:00:00 lies before
  // it and FF FF FF is no time.
  EXPECT_EQ(area.tracks.at(1).index_marks, (std::vector<std::uint32_t>{3000 - 2250}));
  EXPECT_TRUE(area.tracks.at(0).index_marks.empty());
}

// The index list does not depend on the later slots and is read all the same: 0:05:00 is 5 * 75 =
// 375 frames, and track 1 starts at 0.
TEST(Describe, ListsOfOlderVersionsStayUnread) {
  kit::DiscSpec spec;
  spec.master.version = {1, 20};
  spec.stereo->extra_lists = {{kit::PointerList::WebLink, 1}};
  spec.stereo->tracks[0].indexes = {{0, 5, 0}};
  const Described r = describe(spec);
  ASSERT_TRUE(r.desc.has_value());
  const d::DescArea& area = r.desc->areas.at(0);
  // Before 1.30 the web-link slot is not defined: neither read nor flagged.
  EXPECT_FALSE(area.track_weblinks_unread);
  EXPECT_TRUE(area.track_weblinks.empty());
  EXPECT_EQ(area.tracks.at(0).index_marks, (std::vector<std::uint32_t>{375}));
}

// An unread flag means that the Area TOC points to a list whose content was not taken in. With the
// signatures overwritten, complete_area_lists cannot use the lists, so both flags stay raised and
// no marks appear.
TEST(Describe, UnreadableListsKeepTheirFlags) {
  kit::DiscSpec spec;
  spec.master.version = {1, 30};
  spec.stereo->extra_lists = {{kit::PointerList::WebLink, 1}};  // no signature written below
  spec.stereo->tracks[0].indexes = {{0, 5, 0}};
  const Described r = describe(spec, [](kit::Image& img) {
    const auto& l = img.layout.areas[0];
    for (const auto& list : l.block.lists) {
      kit::patch(img.bytes, (std::uint64_t{l.toc1} + list.offset) * kit::kSector, "XXXXXXXX");
    }
  });
  ASSERT_TRUE(r.desc.has_value());
  const d::DescArea& area = r.desc->areas.at(0);
  EXPECT_TRUE(area.track_weblinks_unread);
  EXPECT_TRUE(area.index_marks_unread);
  EXPECT_TRUE(area.tracks.at(0).index_marks.empty());
}

// Each channel's text must come back under its own number: A, B and C. Number 3 was not declared
// and 8 is past the eight possible channels; both give null.
TEST(Describe, MasterTextOfDeclaredChannelsOnly) {
  kit::DiscSpec spec = one_track_disc();
  spec.master.channels.entries = {{"en", 2}, {"de", 2}, {"fr", 2}};
  spec.master.texts = {kit::MasterStrings{"A"}, kit::MasterStrings{"B"}, kit::MasterStrings{"C"}};
  const Described r = describe(spec);
  for (std::uint8_t c = 0; c < 3; ++c) {
    const auto* mt = r.disc.master_text(c);
    ASSERT_NE(mt, nullptr) << int{c};
    const auto title = mt->read_field_decoded(sacd_core::master_text::MasterField::AlbumTitle,
                                              sacd_core::text::CharSet::Iso8859_1);
    ASSERT_TRUE(title.has_value() && title->has_value());
    EXPECT_EQ(**title, std::string(1, static_cast<char>('A' + c)));
  }
  EXPECT_EQ(r.disc.master_text(3), nullptr);
  EXPECT_EQ(r.disc.master_text(8), nullptr);
}

// The offset worked out from the imported area must equal the one the layout recorded, also with
// pad sectors in the second area.
TEST(Describe, AreaTocOneOffsetIsWhereTheBlockStarts) {
  kit::DiscSpec spec = one_track_disc();
  spec.multichannel = kit::AreaSpec{};
  spec.multichannel->channel_count = 6;
  spec.multichannel->area_config = 4;
  spec.multichannel->pad_sectors = 3;
  const Described r = describe(spec);
  ASSERT_EQ(r.disc.areas.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(d::area_toc_1_byte_offset(r.disc.areas[i]), r.area_toc(i));
  rd::DiscArea broken = r.disc.areas[0];
  // So small an audio offset leaves no room for the Area TOC before it; the answer is then absent,
  // not a wrapped number.
  broken.audio.offset = 100;
  EXPECT_EQ(d::area_toc_1_byte_offset(broken), std::nullopt);
}

// The low five bits of area_config choose the layout and the top three the extra setting: 0xE5
// gives 5, which is reserved, and 7. A reserved layout still counts as multichannel. In area_flags
// the high half is ignored, as 0xF2 gives format 2, and DST goes with format 0.
TEST(Describe, LoudspeakerConfigAndFrameFormat) {
  const Described r = describe(one_track_disc());
  struct Case {
    std::uint8_t area_config, area_flags;
    d::AreaKind kind;
    const char* config;
    std::uint8_t extra, frame_format;
    bool dst;
  };
  const Case cases[] = {{0x00, 0x02, d::AreaKind::Stereo, "Stereo", 0, 2, false},
                        {0x04, 0x00, d::AreaKind::MultiChannel, "FivePointOne", 0, 0, true},
                        {0x01, 0x00, d::AreaKind::MultiChannel, "Reserved", 0, 0, true},
                        {0x03, 0xF2, d::AreaKind::MultiChannel, "FiveChannel", 0, 2, false},
                        {0x24, 0x00, d::AreaKind::MultiChannel, "FivePointOne", 1, 0, true},
                        {0xE5, 0x01, d::AreaKind::MultiChannel, "Reserved", 7, 1, false}};
  for (const Case& c : cases) {
    rd::Disc disc = r.disc;
    auto* atoc = std::get_if<sacd_core::area_toc::AreaToc>(&disc.areas.at(0).toc_1.at(0).value);
    ASSERT_NE(atoc, nullptr);
    atoc->area_config = c.area_config;
    atoc->area_flags = c.area_flags;
    const auto desc = d::DiscDescription::from_disc(disc);
    ASSERT_TRUE(desc.has_value());
    const d::DescArea& a = desc->areas.at(0);
    EXPECT_EQ(a.kind, c.kind) << int{c.area_config};
    EXPECT_EQ(a.loudspeaker_config, c.config) << int{c.area_config};
    EXPECT_EQ(a.extra_setting, c.extra) << int{c.area_config};
    EXPECT_EQ(a.frame_format, c.frame_format);
    EXPECT_EQ(a.dst_coded, c.dst);
    EXPECT_EQ(a.tracks.at(0).dst_coded, c.dst);
  }
}

// An area whose TOC is gone is skipped without losing the description. An index past the last
// area, such as 1 on this one-area disc, gets the same empty answer from build_area.
TEST(Describe, AreaWithoutAreaTocIsLeftOut) {
  const Described r = describe(one_track_disc());
  rd::Disc disc = r.disc;
  disc.areas.at(0).toc_1.erase(disc.areas.at(0).toc_1.begin());
  EXPECT_EQ(d::build_area(disc, 0), std::nullopt);
  EXPECT_EQ(d::build_area(r.disc, 1), std::nullopt);
  const auto desc = d::DiscDescription::from_disc(disc);
  ASSERT_TRUE(desc.has_value());
  EXPECT_TRUE(desc->areas.empty());
}
