// The report of one extracted file's facts and tags.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../sacd_core/conformance/extracted_fixture.hpp"
#include "kit/oracle.hpp"
#include "lang_guard.hpp"
#include "orvisk/sacd/trevane/extracted_render.hpp"
#include "orvisk/verify_report.hpp"
#include "sacd_core/audio/container/id3v2.hpp"
#include "sacd_core/audio/container/id3v2_read.hpp"

namespace {

namespace er = orvisk::sacd::trevane::extracted_render;
using sacd_core::audio::container::id3v2::Id3v2Builder;

// Tags as the library's writer puts them and its reader takes them back.
struct Tags {
  Id3v2Builder b;
  Tags& text(std::string_view id, std::string_view v) {
    b.add_text({id[0], id[1], id[2], id[3]}, v);
    return *this;
  }
  Tags& txxx(std::string_view d, std::string_view v) {
    b.add_txxx(d, v);
    return *this;
  }
  er::Id3Tags read() const {
    const auto bytes = b.render();
    auto t = sacd_core::audio::container::id3v2_read::parse_id3v2(bytes);
    EXPECT_TRUE(t.has_value());
    return t ? *t : er::Id3Tags{};
  }
};

er::FileFacts dsf_facts() {
  er::FileFacts f;
  f.duration = 74 * 4500 + 4 * 75;
  f.passed = 37;
  f.channels = 2;
  return f;
}

std::string render(const er::FileFacts& f, const std::vector<er::TrackFacts>& tracks,
                   const std::vector<std::string>& problems = {}) {
  return er::render_file(problems, f, tracks).text;
}

bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

std::string golden_path(const std::string& name) { return std::string(ORVISK_TEST_DATA_DIR) + "/extracted/" + name; }
void expect_golden(const std::string& name, const std::string& actual) {
  if (std::getenv("ORVISK_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(golden_path(name), std::ios::binary) << actual;
    return;
  }
  std::ifstream in(golden_path(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(actual, s.str()) << name;
}

er::TrackFacts rich_track() {
  er::TrackFacts t;
  t.length = 74 * 4500 + 4 * 75;
  t.tags = Tags()
               .text("TIT2", "Slow Tide")
               .text("TPE1", "Anna Verlaine")
               .text("TALB", "Blue Meridian")
               .text("TRCK", "3/9")
               .text("TPOS", "1/2")
               .text("TYER", "2004")
               .text("TCOP", "(c) 2004")
               .txxx("SACD_SPEC_VERSION", "1.20")
               .txxx("SACD_LANGUAGES", "en/Iso8859_1;ja/RisShiftJis;ru/Iso8859_1")
               .txxx("SACD_GENRE_ALBUM", "1/8; 1/13")
               .txxx("SACD_DISC_TITLE_1", "\xE9\x9D\x92\xE3\x81\x84")
               .txxx("SACD_TRACK_TITLE_1", "\xE6\xBD\xAE")
               .txxx("SACD_DISC_TITLE_2", "\xD0\xA1\xD0\xB8\xD0\xBD\xD0\xB8\xD0\xB9")
               .txxx("MY_NOTE", "x")
               .txxx("BLANK_NOTE", "   ")
               .read();
  return t;
}

TEST(ExtractedRender, DsfGoldenInBothLanguages) {
  for (const char* lang : {"en", "ru"}) {
    app_test::Lang guard(lang);
    expect_golden(std::string("dsf_tagged.") + lang + ".txt",
                  render(dsf_facts(), {rich_track()}, {"dsf.fmt_reserved_zero: fmt-chunk Reserved = 0x10, expected 0 (DSF spec p.4)"}));
  }
}

TEST(ExtractedRender, EditMasterGoldenInBothLanguages) {
  er::FileFacts f;
  f.edit_master = true;
  f.has_markers = true;
  f.channels = 6;
  f.dst = true;
  f.duration = 74 * 4500 + 4 * 75;
  f.passed = 73;
  f.undecided = 2;
  std::vector<er::TrackFacts> tracks(3);
  tracks[0].tags = Tags().text("TIT2", "Opening").txxx("SACD_SPEC_VERSION", "1.30").txxx("SACD_TRACK_TITLE_1", "Ouverture").read();
  tracks[1].tags = Tags().text("TIT2", "Seventh").text("TRCK", "7").read();
  tracks[2].tags = Tags().text("TPE1", "Someone").read();
  tracks[0].start = 0;
  tracks[0].length = 150;
  tracks[0].pause = 0;
  tracks[0].index_marks = {75};
  tracks[1].start = 150;
  tracks[1].length = 300;
  tracks[1].pause = 0;
  for (const char* lang : {"en", "ru"}) {
    app_test::Lang guard(lang);
    const std::string text = render(f, tracks);
    expect_golden(std::string("edit_master.") + lang + ".txt", text);
  }
  app_test::Lang guard("en");
  const std::string text = render(f, tracks);
  EXPECT_TRUE(has_line(text, "  TRACK 1 - Opening")) << text;
  EXPECT_TRUE(has_line(text, "  TRACK 7 - Seventh")) << text;
  EXPECT_TRUE(has_line(text, "  TRACK 3")) << text;
  EXPECT_TRUE(has_line(text, "  Edit master - the whole multichannel area in one file, 3 tracks")) << text;
}

TEST(ExtractedRender, EdgeRows) {
  app_test::Lang guard("en");
  const std::string rich = render(dsf_facts(), {rich_track()});
  // Length 74 minutes 4 seconds; MY_NOTE shown, a blank pair not.
  EXPECT_NE(rich.find("74:04:00"), std::string::npos) << rich;
  EXPECT_NE(rich.find("  MY_NOTE"), std::string::npos) << rich;
  EXPECT_EQ(rich.find("BLANK_NOTE"), std::string::npos) << rich;
  // Languages: the first entry is the value, the others extra lines; channel
  // 1 is Japanese, channel 2 has a section of its own.
  EXPECT_NE(rich.find("1: en, ISO 8859-1"), std::string::npos) << rich;
  EXPECT_NE(rich.find("2: ja, RIS 506"), std::string::npos) << rich;
  EXPECT_NE(rich.find("SECOND LANGUAGE (\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E) - album, disc, area, track (2)"), std::string::npos)
      << rich;
  EXPECT_NE(rich.find("LANGUAGE 3 (\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9) - album, disc, area, track (1)"),
            std::string::npos)
      << rich;
  EXPECT_TRUE(rich.ends_with("  Not in this file: the length, the pause and the indexes - the .dsf format does not carry them.\n"))
      << rich;

  // A channel 2 title alone gives LANGUAGE 3 without a channel 1.
  er::TrackFacts third;
  third.tags = Tags().text("TIT2", "x").txxx("SACD_DISC_TITLE_2", "y").read();
  EXPECT_NE(render(dsf_facts(), {third}).find("LANGUAGE 3 - album, disc, area, track (1)"), std::string::npos);

  // The copyright of a track exists from 1.30: not shown on a 1.20 disc,
  // listed among the empty fields on 1.30 or without a version.
  for (const auto& [version, listed] : std::vector<std::pair<std::string, bool>>{{"1.20", false}, {"1.30", true}, {"", true}}) {
    er::TrackFacts t;
    Tags tags;
    tags.text("TIT2", "x");
    if (!version.empty()) tags.txxx("SACD_SPEC_VERSION", version);
    t.tags = tags.read();
    const std::string text = render(dsf_facts(), {t});
    // The track's own empty fields sit at indent 4 in the fold; the area
    // text's Copyright sits at indent 6 under its header.
    EXPECT_EQ(("\n" + text).find("\n    Copyright ") != std::string::npos, listed)
        << version << "\n" << text;
  }

  // 30 February is refused: the date comes from TYER, and is absent without it.
  er::TrackFacts date;
  date.tags = Tags().text("TIT2", "x").text("TYER", "2011").txxx("SACD_DISC_DATE", "2011-02-30").read();
  const std::string with_year = render(dsf_facts(), {date});
  EXPECT_NE(with_year.find("Date"), std::string::npos);
  EXPECT_NE(with_year.find(" 2011\n"), std::string::npos) << with_year;
  EXPECT_EQ(with_year.find("2011-02-30"), std::string::npos) << with_year;
  date.tags = Tags().text("TIT2", "x").txxx("SACD_DISC_DATE", "2011-02-30").read();
  const std::string without_year = render(dsf_facts(), {date});
  EXPECT_TRUE(has_line(without_year, "      Date                        -")) << without_year;
  EXPECT_EQ(without_year.find("2011"), std::string::npos) << without_year;
  date.tags = Tags().text("TIT2", "x").txxx("SACD_DISC_DATE", "2011-02-28").read();
  EXPECT_NE(render(dsf_facts(), {date}).find(" 2011-02-28\n"), std::string::npos);

  // A DSF file without tags: facts, problems and the no-tags line only.
  EXPECT_EQ(render(dsf_facts(), {}, {"x: y"}), "  37 checks passed.\n  * x: y\n  No tags in this file.\n");
}

// Replaces the whole tag of `path` with the frames mutagen writes for `frames`
// ("TIT2=..." or "TXXX:DESC=...").
void mutagen_tag(const std::filesystem::path& path, const std::vector<std::string>& frames) {
  std::string command = std::string(ORVISK_SOURCE_DIR) + "/tests/oracles/mutagen_tags.py tag " + kit::shell_quote(path.string());
  for (const auto& f : frames) command += " " + kit::shell_quote(f);
  const auto r = kit::run_command(command + " 2>&1");
  ASSERT_EQ(r.exit_code, 0) << r.output;
}

// The report the check of extracted files gives for the one file in a folder.
void expect_file_golden(const std::filesystem::path& dir, const std::string& name) {
  const std::filesystem::path image = dir / "disc.iso";
  if (!std::filesystem::exists(image)) kit::save(kit::build(kit::sample_disc()).bytes, image);
  for (const char* lang : {"en", "ru"}) {
    app_test::Lang guard(lang);
    const auto sum = orvisk::verify_report::verify_extracted_report(image, std::vector<std::filesystem::path>{dir / "files"});
    ASSERT_EQ(sum.files.size(), 1U);
    expect_golden(name + "." + lang + ".txt", sum.files[0].report.text);
  }
}

// A DSF whose tag mutagen wrote, with three languages, each disc version the
// newer fields depend on (an empty one is hidden on a 1.20 disc, one with a
// value is shown), a disc date that does not exist (30 February, so the date
// comes from TYER and TDAT) and a pair of no known meaning.
TEST(ExtractedRender, DsfTaggedByMutagenGoldenInBothLanguages) {
  for (const auto& [version, name] : std::vector<std::pair<std::string, std::string>>{
           {"1.20", "mutagen_dsf_v120"}, {"1.30", "mutagen_dsf_v130"}, {"", "mutagen_dsf_unversioned"}}) {
    kit::TempDir dir("orvisk-render");
    std::filesystem::create_directory(dir / "files");
    const auto path = dir / "files" / "t.dsf";
    container_test::write_bytes(path, xf::dsf_bytes(xf::tagged(2)));
    std::vector<std::string> frames = {
        "TIT2=Slow Tide",
        "TPE1=Anna Verlaine",
        "TALB=Blue Meridian",
        "TRCK=3/9",
        "TPOS=1/2",
        "TDRC=2011-03-05",
        "TXXX:SACD_DISC_DATE=2011-02-30",
        "TXXX:SACD_LANGUAGES=en/Iso8859_1;ja/RisShiftJis;ru/Iso8859_1",
        "TXXX:SACD_TRACK_WEBLINK=http://example.org/t",
        "TXXX:SACD_DISC_TITLE_1=\xE9\x9D\x92\xE3\x81\x84",
        "TXXX:SACD_TRACK_TITLE_1=\xE6\xBD\xAE",
        "TXXX:SACD_DISC_TITLE_2=\xD0\xA1\xD0\xB8\xD0\xBD\xD0\xB8\xD0\xB9",
        "TXXX:MY_NOTE=x",
        "TXXX:BLANK_NOTE=   ",
    };
    if (!version.empty()) frames.push_back("TXXX:SACD_SPEC_VERSION=" + version);
    mutagen_tag(path, frames);
    expect_file_golden(dir.path(), name);
  }
}

// A DSDIFF track file with a pause before the music and two index marks in
// it, tagged by mutagen; its only further-language text is on channel 2.
TEST(ExtractedRender, DffWithPauseAndIndexesGoldenInBothLanguages) {
  kit::TempDir dir("orvisk-render");
  std::filesystem::create_directory(dir / "files");
  const auto path = dir / "files" / "t.dff";
  const std::uint32_t index_offsets[] = {150, 226};
  const auto marks = sacd_core::audio::container::markers::track_file_markers_with_indexes(80, 300, index_offsets);
  ASSERT_TRUE(marks.has_value());
  container_test::write_bytes(path, container_test::track_bytes(xf::tagged(2), false, 380, *marks));
  mutagen_tag(path, {"TIT2=Second Wind", "TRCK=4", "TCON=Jazz", "TXXX:SACD_SPEC_VERSION=1.30",
                     "TXXX:SACD_DISC_TITLE_2=y"});
  expect_file_golden(dir.path(), "mutagen_dff_marks");
}

TEST(ExtractedRender, Parts) {
  app_test::Lang guard("en");
  EXPECT_EQ(er::sound_of(2, false), "stereo, DSD");
  EXPECT_EQ(er::sound_of(6, true), "5.1, DST");
  EXPECT_EQ(er::sound_of(5, false), "5.0, DSD");
  EXPECT_EQ(er::sound_of(3, false), "3 channels, DSD");
  EXPECT_EQ(er::genre_pairs(" 1/8 ; +1 / 13;x;2/;300/1;1/70000"),
            (std::vector<std::pair<std::uint8_t, std::uint16_t>>{{1, 8}, {1, 13}}));
  EXPECT_EQ(er::channel_suffix("SACD_DISC_TITLE_12"), (std::pair<std::string_view, std::uint64_t>{"SACD_DISC_TITLE", 12}));
  EXPECT_FALSE(er::channel_suffix("SACD_DISC_TITLE_"));
  EXPECT_FALSE(er::channel_suffix("SACD_DISC_TITLE_99999999999999999999"));
  EXPECT_EQ(er::language_channel("SACD_AREA_COPYRIGHT_PHONETIC_1"), 1U);
  EXPECT_FALSE(er::language_channel("SACD_TRACK_TITLE_1"));
  EXPECT_EQ(er::track_text_channel("SACD_TRACK_TITLE_1"), 1U);
  EXPECT_FALSE(er::track_text_channel("SACD_TRACK_TITLE"));
}

}  // namespace
