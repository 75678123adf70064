/*
 * Checks how an area's settings, masks and titles become output paths, mostly by comparing
 * finished file names. Most path cases take the `naming` helper's struct, change a few fields and
 * then ask for the path; the fields have to be set first, since the path is worked out at the
 * call. The functions that supply mask values are also called directly, which tells a wrong value
 * from a wrong rendering. The last case takes its titles from a disc image written and read back,
 * and ends at the length check.
 */
#include "orvisk/sacd/trevane/extract/naming.hpp"

#include <gtest/gtest.h>

#include "../lang_guard.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "orvisk/sacd/trevane/names.hpp"
#include "sacd_core/describe/describe.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_desktop/paths.hpp"

namespace ex = orvisk::sacd::trevane::extract;
namespace d = sacd_core::describe;

namespace {

// `titles` gets one empty entry per track, so a test can assign a title by index. The index counts
// from 0 and track numbers from 1: `titles[2]` is the title of track 3.
ex::AreaNaming naming(std::uint64_t count, std::uint64_t offset, std::uint8_t format) {
  ex::AreaNaming n;
  n.folder = "/out";
  n.area_name = "Stereo";
  n.format_name = format == 0 ? "DSF" : "DFF-DSD";
  n.track_count = count;
  n.track_offset = offset;
  n.format = format;
  n.titles.resize(count);
  return n;
}

}  // namespace

TEST(ExtractNaming, TrackNumbersArePaddedToTheTotal) {
  struct Case {
    std::uint64_t count, offset, n;
    std::string mask;
    std::string want;
  };
  // Numbers have at least two digits and grow with the track count: 9 tracks give 01, 120 give
  // 001. An offset shifts both number and total, so the first of 5 tracks after 100 is 101 of 105.
  const Case cases[] = {
      {9, 0, 1, "%track%", "01.dsf"},
      {120, 0, 1, "%track%", "001.dsf"},
      {5, 100, 1, "%track% of %totaltracks%", "101 of 105.dsf"},
      {5, 100, 1, "%title%", "101 - Track.dsf"},  // the fallback counts the offset too
      {12, 0, 3, "%title%", "03 - Track.dsf"},  // no title: nothing rendered, the fallback
  };
  for (const Case& c : cases) {
    auto n = naming(c.count, c.offset, 0);
    n.masks.track_file = c.mask;
    EXPECT_EQ(n.track_path(c.n), std::filesystem::path("/out") / c.want) << c.mask;
  }
  for (std::uint8_t format : {1, 2}) {
    auto dff = naming(12, 0, format);
    dff.masks.track_file = "%title%";
    EXPECT_EQ(dff.track_path(3).filename(), "03 - Track.dff");
  }
  // An empty mask and one of spaces only are the default "%track% - %title%".
  for (const char* mask : {"", "   "}) {
    auto n = naming(12, 0, 0);
    n.titles[2] = "Song";
    n.masks.track_file = mask;
    EXPECT_EQ(n.track_path(3).filename(), "03 - Song.dsf") << "[" << mask << "]";
  }
  // A mask left untouched gives the same name as a blank one.
  auto titled = naming(12, 0, 2);
  titled.titles[2] = "Song";
  EXPECT_EQ(titled.track_path(3).filename(), "03 - Song.dff");
}

TEST(ExtractNaming, MaskWithSurroundingSpacesIsUsedAsWritten) {
  auto n = naming(2, 0, 0);
  n.titles[0] = "Intro";
  n.masks.track_file = "  %title%  ";  // not blank, so not replaced by the default
  // The expected name is built from the two steps by hand, with the spaces still in the mask, to
  // show that `track_path` passes it on unchanged. The literal below pins the result: the outer
  // spaces do not survive rendering.
  const auto values = ex::track_mask_values(n.album, n.tags, 1, 2, 0, n.titles[0], "Stereo", "DSF");
  EXPECT_EQ(n.track_path(1).filename().string(),
            ex::track_filename_masked("  %title%  ", values, 1, 2, "dsf"));
  EXPECT_EQ(n.track_path(1).filename(), "Intro.dsf");
}

TEST(ExtractNaming, AlbumValuesTrimAndFallBack) {
  ex::AlbumExtractInfo album;
  album.album_title = "  ";
  album.tags.disc_title = " Disc Title ";
  album.tags.album_artist = "Artist";
  album.tags.disc_number = 2;
  album.year = 1999;
  const auto v = ex::album_mask_values(album, album.tags);
  EXPECT_EQ(v.album, "Disc Title");  // a blank album title gives way to the disc title
  EXPECT_EQ(v.albumartist, "Artist");
  EXPECT_EQ(v.year, "1999");
  EXPECT_EQ(v.disc, "2");
  EXPECT_EQ(v.track, std::nullopt);
  album.album_title = "Album";
  EXPECT_EQ(ex::album_mask_values(album, album.tags).album, "Album");
}

TEST(ExtractNaming, TrackValuesComeFromTheTrackOrTheArea) {
  ex::AlbumExtractInfo album;
  ex::ExtractTags tags;
  tags.album_artist = "Band";
  tags.genre = "Jazz";
  ex::TrackExtra x;
  x.performer = "Solo";
  x.genre = "Blues";
  x.composer = "Comp";
  x.songwriter = "Lyr";
  x.isrc = "USAAA0000001";
  // One entry for an area of three tracks: track 1 finds its own values, which win over Band and
  // Jazz, while track 3 lies past the end of the list.
  tags.tracks = {x};
  const auto own = ex::track_mask_values(album, tags, 1, 3, 0, "T", "Stereo", "DSF");
  EXPECT_EQ(own.artist, "Solo");
  EXPECT_EQ(own.genre, "Blues");
  EXPECT_EQ(own.composer, "Comp");
  EXPECT_EQ(own.lyricist, "Lyr");
  EXPECT_EQ(own.isrc, "USAAA0000001");
  EXPECT_EQ(own.area, "Stereo");
  EXPECT_EQ(own.format, "DSF");
  // Track 3 has no TrackExtra: the area's artist and genre, nothing else.
  const auto beyond = ex::track_mask_values(album, tags, 3, 3, 0, std::nullopt, "Stereo", "DSF");
  EXPECT_EQ(beyond.artist, "Band");
  EXPECT_EQ(beyond.genre, "Jazz");
  EXPECT_EQ(beyond.composer, std::nullopt);
  EXPECT_EQ(beyond.lyricist, std::nullopt);
  EXPECT_EQ(beyond.isrc, std::nullopt);
  EXPECT_EQ(beyond.track, "03");
  EXPECT_EQ(beyond.totaltracks, "3");
}

TEST(ExtractNaming, EditMasterMasksHaveNoTrackValues) {
  auto n = naming(3, 0, 3);
  n.format_name = "Edit Master DSD";
  // A title is present on purpose: the empty values below then show that it is withheld from this
  // mask, not merely absent.
  n.titles[0] = "Song";
  n.album.album_title = "Album";
  const auto v = ex::edit_master_mask_values(n.album, n.tags, n.area_name, n.format_name);
  EXPECT_EQ(v.album, "Album");
  EXPECT_EQ(v.area, "Stereo");
  EXPECT_EQ(v.format, "Edit Master DSD");
  for (std::size_t k = sacd_desktop::names::FIRST_PER_TRACK_VARIABLE; k < 16; ++k) EXPECT_EQ(v.at(k), std::nullopt);
  EXPECT_EQ(n.edit_master_path(), "/out/Edit Master.dff");
  // The two empty variables leave only spaces after the album, and those are dropped before the
  // extension.
  n.masks.edit_master = "%album% %track% %title%";
  EXPECT_EQ(n.edit_master_path(), "/out/Album.dff");
  n.masks.edit_master = "%track%";  // nothing left: the fallback
  EXPECT_EQ(n.edit_master_path(), "/out/Edit Master.dff");
}

// Track titles from a disc: each name stays one component inside the area's
// folder, whatever the title holds; the over-long one is refused in bytes.
TEST(ExtractNaming, HostileDiscTitlesStayInsideTheFolder) {
  // 150 Cyrillic letters (U+0416) stored in Shift JIS, two bytes each; they
  // read back as 300 bytes of UTF-8.
  std::string cyrillic_sjis, cyrillic;
  for (int i = 0; i < 150; ++i) {
    cyrillic_sjis += "\x84\x47";
    cyrillic += "\xD0\x96";
  }
  kit::DiscSpec spec;
  spec.stereo->channels.entries = {kit::TextChannel{"ja", 3}};
  const std::vector<std::string> titles = {"../x", "..", "a/b", cyrillic_sjis};
  spec.stereo->tracks.clear();
  for (const auto& t : titles) {
    kit::TrackSpec track;
    track.text = {{kit::TrackItem{1, t}}};
    spec.stereo->tracks.push_back(track);
  }
  kit::TempDir dir("orvisk-names");
  kit::write(spec, dir / "disc.iso");
  const auto disc = sacd_core::read::import_iso(dir / "disc.iso");
  ASSERT_TRUE(disc.has_value());
  const auto desc = d::DiscDescription::from_disc(*disc);
  ASSERT_TRUE(desc.has_value());
  const auto album = ex::album_extract_info(&*desc, disc->master);
  const auto data = ex::area_extract_data(&*desc, 0, album, 4);
  ASSERT_EQ(data.titles.size(), 4u);
  // Titles come back from the disc uncleaned; making them fit for a file name is left to the path
  // building below.
  EXPECT_EQ(data.titles[0], "../x");
  EXPECT_EQ(data.titles[3], cyrillic);

  ex::AreaNaming n;
  n.folder = dir / "out";
  n.album = album;
  n.tags = data.tags;
  n.titles = data.titles;
  n.area_name = "Stereo";
  n.format_name = "DSF";
  n.track_count = 4;
  for (std::uint64_t t = 1; t <= 4; ++t) {
    const auto path = n.track_path(t);
    EXPECT_EQ(path.parent_path(), n.folder) << path;
    const std::string name = path.filename().string();
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
    // A bare `..` would pass both checks above, as its parent is still the folder and it holds no
    // slash, so it is ruled out separately.
    EXPECT_NE(path.filename(), "..");
    EXPECT_NE(path.filename(), ".");
  }
  // 150 letters are 150 UTF-16 units but 300 bytes: too long for this system.
  const auto long_path = n.track_path(4);
  // Under the default mask the name is `04 - `, the title and `.dsf`: 5 + 300 + 4 = 309 bytes but
  // only 159 units, so the byte limit alone refuses it.
  const auto verdict = sacd_desktop::paths::length_verdict(long_path);
  ASSERT_TRUE(std::holds_alternative<sacd_desktop::paths::ComponentTooLong>(verdict));
  app_test::Lang en("en");
  const std::string sentence = orvisk::sacd::trevane::names::too_long_message(long_path, verdict);
  EXPECT_NE(sentence.find("bytes long and this system accepts at most 255"), std::string::npos) << sentence;
  EXPECT_NE(sentence.find(long_path.filename().string()), std::string::npos);
}
