/*
 * Checks the tags that build_em_tags derives from a disc, by writing small disc images and reading
 * the results back. A test fills a kit::DiscSpec, Built turns it into an image on disk, imports
 * that image and builds the tags, and frames_of parses a rendered ID3 tag back into comparable
 * pairs. The first test pins the full list of rows and their order for a disc with every text
 * filled in, the second the fallbacks and omissions when fields are absent. The last one writes a
 * whole Edited Master and lets ffprobe read its texts, so the result does not rest on this parser
 * alone.
 */
#include "orvisk/sacd/trevane/extract/em_tags.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kit/image.hpp"
#include "kit/oracle.hpp"
#include "kit/temp.hpp"
#include "orvisk/sacd/trevane/extract/output_file.hpp"
#include "sacd_core/describe/describe.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/io/source.hpp"

namespace ex = orvisk::sacd::trevane::extract;
namespace fs = std::filesystem;
using Frames = std::vector<std::pair<std::string, std::string>>;

namespace {

// The frames of a rendered ID3v2.3 tag in file order, as (id, text); a TXXX
// frame as ("TXXX:" + description, value). Latin-1 texts only.
Frames frames_of(const std::vector<std::uint8_t>& tag) {
  // Walks the tag by hand: skip the 10-byte tag header, then for each frame read a 10-byte header
  // (4 of id, 4 of size, 2 of flags) and a body of the given size. A zero byte where an id should
  // start means padding and ends the walk.
  Frames out;
  if (tag.size() < 10) return out;
  std::size_t at = 10;
  while (at + 10 <= tag.size() && tag[at] != 0) {
    const std::string id(tag.begin() + static_cast<std::ptrdiff_t>(at), tag.begin() + static_cast<std::ptrdiff_t>(at + 4));
    // In ID3v2.3 a frame size is a plain big-endian number with all 8 bits of each byte in use,
    // unlike the 7-bit bytes of the tag header's size. Bytes 0, 0, 1, 2 mean 258.
    const std::size_t size = (std::size_t{tag[at + 4]} << 24) | (std::size_t{tag[at + 5]} << 16) |
                             (std::size_t{tag[at + 6]} << 8) | tag[at + 7];
    const std::string body(tag.begin() + static_cast<std::ptrdiff_t>(at + 10),
                           tag.begin() + static_cast<std::ptrdiff_t>(at + 10 + size));
    EXPECT_EQ(body[0], '\0') << id;  // ISO 8859-1
    std::string text = body.substr(1);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    if (id == "TXXX") {
      // A TXXX body holds the description, a NUL and then the value. Trailing NULs are already
      // gone here, so the first one left is the separator.
      const std::size_t nul = text.find('\0');
      out.emplace_back("TXXX:" + text.substr(0, nul), text.substr(nul + 1));
    } else {
      out.emplace_back(id, text);
    }
    // The size does not count the frame's own header, hence the extra 10.
    at += 10 + size;
  }
  return out;
}

// Packs genre codes into the 16-byte field, 4 bytes each: table, a byte left zero, then the index
// with its high byte first. {1, 13}, {4, 2} becomes 1 0 0 13 4 0 0 2 and eight zeros. The field
// has room for four codes, so pass no more than that.
std::array<std::uint8_t, 16> genres(std::initializer_list<std::pair<std::uint8_t, std::uint16_t>> codes) {
  std::array<std::uint8_t, 16> field{};
  std::size_t k = 0;
  for (auto [table, index] : codes) {
    field[4 * k] = table;
    field[4 * k + 2] = static_cast<std::uint8_t>(index >> 8);
    field[4 * k + 3] = static_cast<std::uint8_t>(index);
    ++k;
  }
  return field;
}

// Master Text slots by name, in the record's slot order.
kit::MasterStrings master(std::initializer_list<std::pair<int, std::string>> slots) {
  kit::MasterStrings m{};
  for (const auto& [k, text] : slots) m[static_cast<std::size_t>(k)] = text;
  return m;
}
// The values index MasterStrings directly, from AT = 0 through DT = 8 to DCP = 15, so the order of
// the names must not change.
enum Slot { AT, AA, AP, AC, ATP, AAP, APP, ACP, DT, DA, DP, DC, DTP, DAP, DPP, DCP };

// Everything a row can come from, on a version 1.30 disc.
kit::DiscSpec full_disc() {
  kit::DiscSpec spec;
  kit::set_version(spec, 1, 30);
  auto& m = spec.master;
  m.album_set_size = 3;
  m.album_sequence_number = 2;
  m.album_catalog_number = "ALBCAT";
  m.disc_catalog_number = "DISCCAT";
  m.album_genre = genres({{1, 13}, {4, 2}});
  m.disc_genre = genres({{1, 5}});
  m.year = 2004;
  m.month = 7;
  m.day = 5;
  m.weblink = "http://disc";
  m.channels.entries = {kit::TextChannel{"en", 2}, kit::TextChannel{"de", 2}};
  // The second text channel gets an album title and nothing else, so of the master texts just that
  // one may show up with the suffix _1.
  m.texts = {master({{AT, "AlbumT"}, {AA, "AlbumA"}, {AP, "AlbumP"}, {AC, "AlbumC"}, {ATP, "AlbumTP"},
                     {AAP, "AlbumAP"}, {APP, "AlbumPP"}, {ACP, "AlbumCP"}, {DT, "DiscT"}, {DA, "DiscA"},
                     {DP, "DiscP"}, {DC, "DiscC"}, {DTP, "DiscTP"}, {DAP, "DiscAP"}, {DPP, "DiscPP"},
                     {DCP, "DiscCP"}}),
             master({{AT, "AlbumT1"}})};
  auto& a = *spec.stereo;
  // Numbering starts after the offset: with two tracks, the first is 3 and the second 4, both out
  // of 4.
  a.track_offset = 2;
  a.channels.entries = {kit::TextChannel{"en", 2}, kit::TextChannel{"de", 2}};
  a.area_text = {{"AreaD", "AreaC", "AreaDP", "AreaCP"}, {"AreaD1", "", "", ""}};
  // Two default tracks, of which only the first is filled in below. The second stays bare to show
  // what a track inherits from the disc.
  a.tracks.assign(2, kit::TrackSpec{});
  auto& t = a.tracks[0];
  t.isrc = "USAAA0400001";
  t.genre_table = 2;
  t.genre_index = 5;
  t.weblink = "http://track";
  // The first channel's list starts empty and is filled by the loop below; the second channel has
  // a title only.
  t.text = {{}, {{1, "Titel"}}};
  for (std::uint8_t k = 1; k <= 8; ++k) {
    t.text[0].push_back({k, "T" + std::to_string(k)});
    // The high bit marks the phonetic form of the same text type: type 1 is stored as 0x01 with
    // "T1" and as 0x81 with "P1".
    t.text[0].push_back({static_cast<std::uint8_t>(0x80 | k), "P" + std::to_string(k)});
  }
  a.track_text_sectors = 2;
  return spec;
}

// Holds one disc from spec to tags. The directory is declared first, so it exists before the image
// is written and outlives the other members. The byte source is local to the constructor and is
// gone by the time a test looks at the tags.
struct Built {
  kit::TempDir dir{"orvisk-em"};
  sacd_core::read::Disc disc;
  sacd_core::audio::container::edit_master::EmTags tags;
  Built(const kit::DiscSpec& spec, std::uint32_t tracks) {
    kit::write(spec, dir / "disc.iso");
    disc = *sacd_core::read::import_iso(dir / "disc.iso");
    auto source = sacd_core::fs::ByteSource::open(dir / "disc.iso");
    tags = ex::build_em_tags(disc, 0, tracks, *source);
  }
  Frames track(std::size_t i) const { return frames_of(tags.id3_tags.at(i).render()); }
};

}  // namespace

TEST(ExtractEmTags, EveryRowInOrder) {
  const Built b(full_disc(), 2);
  // Title and artist have different preferences: the title comes from the album although the disc
  // has one, while the artist comes from the disc although the album has one. The comment uses the
  // disc title.
  EXPECT_EQ(b.tags.title, "AlbumT");
  EXPECT_EQ(b.tags.artist, "DiscA");
  EXPECT_EQ(b.tags.comment, "Extracted from SACD: DiscT");
  EXPECT_EQ(b.tags.year, 2004);
  EXPECT_EQ(b.tags.month, 7);
  EXPECT_EQ(b.tags.day, 5);
  ASSERT_EQ(b.tags.id3_tags.size(), 2u);
  // Compared as a whole, so a missing, extra or moved row fails the test. TDAT puts the day before
  // the month, so 5 July is "0507", while SACD_DISC_DATE is written year first.
  const Frames want = {
      {"TIT2", "T1"}, {"TPE1", "T2"}, {"TALB", "AlbumT"}, {"TPE2", "AlbumA"}, {"TCOM", "T4"},
      {"TSRC", "USAAA0400001"}, {"TPUB", "AlbumP"}, {"TCOP", "AlbumC"}, {"TPOS", "2/3"}, {"TYER", "2004"},
      {"TDAT", "0507"}, {"TRCK", "3/4"}, {"TXXX:SONGWRITER", "T3"}, {"TXXX:PERFORMER", "T2"},
      // Own genre 2/5 has no English name: no TCON, and no fall-back to the album's.
      {"TXXX:CATALOGNUMBER", "ALBCAT"}, {"TXXX:SACD_DISC_CATALOG_NUMBER", "DISCCAT"},
      {"TXXX:SACD_SPEC_VERSION", "1.30"}, {"TXXX:SACD_DISC_WEBLINK", "http://disc"},
      {"TXXX:SACD_DISC_DATE", "2004-07-05"}, {"TXXX:SACD_LANGUAGES", "en/Iso8859_1;de/Iso8859_1"},
      {"TXXX:SACD_AREA_LANGUAGES", "en/Iso8859_1;de/Iso8859_1"}, {"TXXX:SACD_TRACK_WEBLINK", "http://track"},
      {"TXXX:SACD_ALBUM_TITLE_1", "AlbumT1"}, {"TXXX:SACD_AREA_DESCRIPTION_1", "AreaD1"},
      {"TXXX:SACD_TRACK_TITLE_1", "Titel"}, {"TXXX:SACD_ALBUM_TITLE", "AlbumT"},
      {"TXXX:SACD_ALBUM_ARTIST", "AlbumA"}, {"TXXX:SACD_DISC_TITLE", "DiscT"}, {"TXXX:SACD_DISC_ARTIST", "DiscA"},
      {"TXXX:SACD_DISC_PUBLISHER", "DiscP"}, {"TXXX:SACD_DISC_COPYRIGHT", "DiscC"},
      {"TXXX:SACD_ALBUM_TITLE_PHONETIC", "AlbumTP"}, {"TXXX:SACD_ALBUM_ARTIST_PHONETIC", "AlbumAP"},
      {"TXXX:SACD_ALBUM_PUBLISHER_PHONETIC", "AlbumPP"}, {"TXXX:SACD_ALBUM_COPYRIGHT_PHONETIC", "AlbumCP"},
      {"TXXX:SACD_DISC_TITLE_PHONETIC", "DiscTP"}, {"TXXX:SACD_DISC_ARTIST_PHONETIC", "DiscAP"},
      {"TXXX:SACD_DISC_PUBLISHER_PHONETIC", "DiscPP"}, {"TXXX:SACD_DISC_COPYRIGHT_PHONETIC", "DiscCP"},
      {"TXXX:SACD_GENRE_ALBUM", "1/13;4/2"}, {"TXXX:SACD_GENRE_DISC", "1/5"},
      {"TXXX:SACD_AREA_DESCRIPTION", "AreaD"}, {"TXXX:SACD_AREA_COPYRIGHT", "AreaC"},
      {"TXXX:SACD_AREA_DESCRIPTION_PHONETIC", "AreaDP"}, {"TXXX:SACD_AREA_COPYRIGHT_PHONETIC", "AreaCP"},
      {"TXXX:SACD_AREA_CHANNELS", "2"}, {"TXXX:SACD_AREA_MAX_AVAILABLE_CHANNELS", "2"},
      {"TXXX:SACD_TRACK_TITLE", "T1"}, {"TXXX:SACD_TRACK_PERFORMER", "T2"}, {"TXXX:ARRANGER", "T5"},
      {"TXXX:SACD_MESSAGE", "T6"}, {"TXXX:SACD_EXTRA_MESSAGE", "T7"}, {"TXXX:SACD_TRACK_COPYRIGHT", "T8"},
      {"TXXX:SACD_TITLE_PHONETIC", "P1"}, {"TXXX:SACD_PERFORMER_PHONETIC", "P2"},
      {"TXXX:SACD_SONGWRITER_PHONETIC", "P3"}, {"TXXX:SACD_COMPOSER_PHONETIC", "P4"},
      {"TXXX:SACD_ARRANGER_PHONETIC", "P5"}, {"TXXX:SACD_MESSAGE_PHONETIC", "P6"},
      {"TXXX:SACD_EXTRA_MESSAGE_PHONETIC", "P7"}, {"TXXX:SACD_TRACK_COPYRIGHT_PHONETIC", "P8"},
      {"TXXX:SACD_GENRE_TRACK", "2/5"},
  };
  EXPECT_EQ(b.track(0), want);
  // Track 2 has no texts of its own: the whole-file title and artist, and
  // the album's first genre.
  const Frames second = b.track(1);
  // Must stop the test when it fails, because the next lines index into the list.
  ASSERT_GE(second.size(), 4u);
  EXPECT_EQ(second[0], (std::pair<std::string, std::string>{"TIT2", "AlbumT"}));
  EXPECT_EQ(second[1], (std::pair<std::string, std::string>{"TPE1", "DiscA"}));
  EXPECT_NE(std::ranges::find(second, std::pair<std::string, std::string>{"TRCK", "4/4"}), second.end());
  const auto jazz = sacd_core::describe::genre_ref_name({1, 13});
  ASSERT_TRUE(jazz);
  EXPECT_NE(std::ranges::find(second, std::pair<std::string, std::string>{"TCON", *jazz}), second.end());
  // The inherited album genre appears as TCON only; the row for the track's own genre must not
  // claim it.
  EXPECT_EQ(std::ranges::count_if(second, [](const auto& f) { return f.first == "TXXX:SACD_GENRE_TRACK"; }), 0);
}

TEST(ExtractEmTags, EdgeCases) {
  // Gives the first frame with this id, or nullopt, so that an absent frame can be told from one
  // with an empty text.
  const auto find = [](const Frames& f, const std::string& id) -> std::optional<std::string> {
    for (const auto& [k, v] : f) {
      if (k == id) return v;
    }
    return std::nullopt;
  };
  {  // Album title only: it is title, artist and comment.
    kit::DiscSpec spec;
    spec.master.texts = {master({{AT, "Only"}})};
    const Built b(spec, 1);
    EXPECT_EQ(b.tags.title, "Only");
    EXPECT_EQ(b.tags.artist, "Only");
    EXPECT_EQ(b.tags.comment, "Extracted from SACD: Only");
    spec.master.texts = {master({{AT, "Only"}, {DT, "Disc"}})};
    const Built with_disc(spec, 1);
    EXPECT_EQ(with_disc.tags.title, "Only");
    EXPECT_EQ(with_disc.tags.artist, "Disc");
    EXPECT_EQ(with_disc.tags.comment, "Extracted from SACD: Disc");
  }
  {  // No master text at all.
    kit::DiscSpec spec;
    spec.master.texts = {};
    spec.stereo->tracks[0].text = {{{1, "Song"}}};
    const Built b(spec, 1);
    EXPECT_EQ(b.tags.title, std::nullopt);
    EXPECT_EQ(b.tags.artist, std::nullopt);
    EXPECT_EQ(b.tags.comment, "Extracted from SACD: Unknown");
    const Frames f = b.track(0);
    EXPECT_EQ(find(f, "TALB"), std::nullopt);
    EXPECT_EQ(find(f, "TIT2"), "Song");
    // A track title alone yields no artist: the track has no performer and the whole-file artist
    // is absent too.
    EXPECT_EQ(find(f, "TPE1"), std::nullopt);
  }
  struct DateCase {
    std::uint16_t year;
    std::uint8_t month, day;
    std::optional<std::string> tyer, tdat;
  };
  // Year and day/month stand or fall separately: a zero year drops TYER but keeps TDAT, and a zero
  // month and day do the reverse. Year 987 is padded to four digits.
  for (const DateCase& c : {DateCase{2004, 7, 5, "2004", "0507"}, DateCase{2004, 0, 0, "2004", std::nullopt},
                            DateCase{0, 7, 5, std::nullopt, "0507"}, DateCase{987, 12, 31, "0987", "3112"}}) {
    kit::DiscSpec spec;
    spec.master.year = c.year;
    spec.master.month = c.month;
    spec.master.day = c.day;
    // The temporary Built and its directory vanish after this statement; the frames are returned
    // by value and remain usable.
    const Frames f = Built(spec, 1).track(0);
    EXPECT_EQ(find(f, "TYER"), c.tyer) << c.year;
    EXPECT_EQ(find(f, "TDAT"), c.tdat) << c.year;
  }
  {  // A set of 3, disc 2: TPOS, and no disc artist standing in for the album artist.
    kit::DiscSpec spec;
    spec.master.album_set_size = 3;
    spec.master.album_sequence_number = 2;
    spec.master.texts = {master({{DA, "DiscA"}})};
    const Frames f = Built(spec, 1).track(0);
    EXPECT_EQ(find(f, "TPOS"), "2/3");
    EXPECT_EQ(find(f, "TPE2"), std::nullopt);
    // The same texts in a set of one: now the disc artist does stand in for the album artist.
    spec.master.album_set_size = 1;
    spec.master.album_sequence_number = 1;
    EXPECT_EQ(find(Built(spec, 1).track(0), "TPE2"), "DiscA");
  }
  {  // Track offset 2, count 5: the third track is 5/7.
    kit::DiscSpec spec;
    spec.stereo->track_offset = 2;
    spec.stereo->tracks.assign(5, kit::TrackSpec{});
    // Index 2 is the third track, so 2 + 3 = 5, and the total is 2 + 5 = 7.
    EXPECT_EQ(find(Built(spec, 5).track(2), "TRCK"), "5/7");
  }
  {  // A broken album genre field gives no album genres; TCON falls back to the disc's.
    kit::DiscSpec spec;
    // The empty code sits between two filled ones. The whole field is then dropped, including the
    // {1, 13} before the gap.
    spec.master.album_genre = genres({{1, 13}, {0, 0}, {4, 2}});
    spec.master.disc_genre = genres({{1, 5}});
    const Frames f = Built(spec, 1).track(0);
    EXPECT_EQ(find(f, "TXXX:SACD_GENRE_ALBUM"), std::nullopt);
    EXPECT_EQ(find(f, "TCON"), sacd_core::describe::genre_ref_name({1, 5}));
    EXPECT_EQ(find(f, "TXXX:SACD_GENRE_TRACK"), std::nullopt);  // the ISRC/genre entry is all zero
  }
}

// ffprobe reads the DIIN artist and title and the comment of an Edited
// Master written with these texts.
TEST(ExtractEmTags, FfprobeReadsTheWholeFileTexts) {
  kit::DiscSpec spec;
  // Three different texts, so each tag ffprobe reports shows which one it was taken from.
  spec.master.texts = {master({{AT, "Probe Album"}, {DA, "Probe Artist"}, {DT, "Probe Disc"}})};
  const Built b(spec, 1);
  namespace c = sacd_core::audio::container;
  // One track from the start to 75, the same length as the 75 frames given to the writer below.
  const auto markers = c::markers::build_markers(
      std::vector<sacd_core::timecode::TimeCode>{{0, 0, 0}}, std::vector<sacd_core::timecode::TimeCode>{{0, 0, 75}},
      {});
  ASSERT_TRUE(markers);
  const fs::path path = b.dir / "em.dff";
  const fs::path temp = ex::partial_path(path);
  const auto folder = sacd_core::io::create_folders_inside(b.dir.path(), "", 0777);
  ASSERT_TRUE(folder);
  auto out = ex::OutputFile::create(*folder, temp);
  ASSERT_TRUE(out);
  std::uint32_t sent = 0;
  const auto written = c::edit_master::write_edit_master_dsd(
      (*out)->sink(), 2, markers->markers, b.tags, 75, 9408, "SACD-EM disc-2ch",
      [&]() -> std::expected<std::vector<std::uint8_t>, c::error::ContainerError> {
        ++sent;
        // A stereo frame is 2 x 4704 = 9408 bytes. The byte 0x69 has as many ones as zeros, which
        // makes it a silent DSD pattern.
        return std::vector<std::uint8_t>(9408, 0x69);
      });
  // The data went to the partial path, and ffprobe opens the final one, so this has to come first.
  // It takes over the output file, which must not be used afterwards.
  ASSERT_TRUE(ex::finalize(written, std::move(*out), *folder, temp, path, false));
  // A machine without ffprobe fails the test rather than skipping it.
  ASSERT_TRUE(kit::has_tool("ffprobe"));
  const auto r = kit::run_command("ffprobe -v error -of json -show_entries format_tags " + kit::shell_quote(path.string()));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const auto tags = nlohmann::json::parse(r.output).at("format").at("tags");
  // The empty default turns a missing tag into a failed comparison that prints ffprobe's output,
  // instead of an exception.
  EXPECT_EQ(tags.value("artist", ""), "Probe Artist") << r.output;
  EXPECT_EQ(tags.value("title", ""), "Probe Album") << r.output;
  // ffprobe names the comment (COMT) "general_remark".
  EXPECT_EQ(tags.value("general_remark", tags.value("comment", "")), "Extracted from SACD: Probe Disc") << r.output;
}
