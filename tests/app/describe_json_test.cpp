/*
 * Checks the JSON that render_json makes from a disc description, first as exact bytes and then as
 * values read back by independent parsers. One shared sample, full of awkward strings, extreme
 * numbers and unset optionals, feeds both the golden-file comparison and a round trip through
 * Python's json.tool. Smaller descriptions built inside the tests pin the sparse shape, the string
 * escaping and the refusal of bad UTF-8. The golden file holds the rendered sample byte for byte,
 * so a change to the sample needs a matching change there.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "orvisk/sacd/trevane/describe_render.hpp"

namespace d = sacd_core::describe;
namespace dr = orvisk::sacd::trevane::describe_render;

namespace {

// Fields left alone matter as much as those set: disc_catalog and the track's performer and genre
// stay unset so that the readers can check for null.
d::DiscDescription sample_description() {
  d::DiscDescription desc;
  desc.spec_version = "1.30";
  desc.set_size = 2;
  desc.set_sequence = 1;
  desc.album_catalog = "ABC 12";
  desc.album_genre = {{1, 24}};
  desc.date = "2001-02-03";
  desc.hybrid = true;
  desc.has_ekb2 = true;
  desc.locales = {{0, "en", "Iso646"}};
  d::DescMasterTextLocale mt;
  mt.locale = 0;
  // The tab, the quotes and the backslash each need a JSON escape, so a missed one shows up in the
  // bytes and usually breaks the parse too.
  mt.album_title = "Tab\there \"q\" \\";
  mt.disc_copyright_phonetic = "\x01";
  mt.damaged = {{sacd_core::master_text::MasterField::AlbumArtist, 3000}};
  desc.master_text = {mt};

  d::DescArea area;
  area.index = 0;
  area.kind = d::AreaKind::MultiChannel;
  area.channel_count = 6;
  area.max_available_channels = 6;
  area.loudspeaker_config = "FivePointOne";
  area.dst_coded = true;
  area.track_count = 1;
  area.area_mute_flags = {true, false, false, true};
  area.total_area_play_time = "01:02:03";
  // The same length as the text above at 75 frames a second: (60 + 2) * 75 + 3 = 4653.
  area.total_area_play_time_frames = 4653;
  area.audio_lsn_start = 1000;
  area.audio_lsn_end = 4294967295u;
  // The range counts both ends: 4294967295 - 1000 + 1 = 4294966296. Both numbers need the full
  // unsigned 32-bit range and would turn negative in a signed 32-bit type.
  area.audio_sectors = 4294966296u;
  area.area_text.channels = {{"Desc", std::nullopt, std::nullopt, std::nullopt}};
  area.locales = {{0, "ja", "RisShiftJis"}};
  // The null in front keeps the second link at its position; dropping it would shift the link to
  // the first track.
  area.track_weblinks = {std::nullopt, "http://x"};
  area.playlists = {{std::nullopt, {{1, 2}}}};
  area.over_cap_tracks = {{1, 12}};

  d::DescTrack track;
  track.index = 1;
  track.title = "日本\r\n";
  d::DescTrackText tt;
  tt.locale = 0;
  tt.n_items = 12;
  tt.title = "日本\r\n";
  track.text_by_locale = {tt};
  track.start_time = "00:02:00";
  track.duration = "--:--:--";
  track.start_frames = 150;
  track.pause_frames = 150;
  track.lsn_start = 1000;
  track.isrc = "USABC9912345";
  track.isrc_components = d::IsrcParts{"US", "ABC", "99", "12345"};
  track.dst_coded = true;
  track.index_marks = {0, 7500};
  track.track_mute_flags = {true, false, false, false};
  track.extra_use = 5;
  area.tracks = {track};
  desc.areas = {area};
  return desc;
}

// Returns what json.tool prints for the document, or an empty string when the pipe cannot be
// opened or the tool exits with an error. Callers therefore treat empty as a refusal.
std::string run_json_tool(const std::string& json) {
  // The process id keeps test processes running at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("describe_json_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto in = dir / "in.json";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the tool opens the file.
  std::ofstream(in, std::ios::binary) << json;
  const std::string cmd = "/usr/bin/python3 -m json.tool '" + in.string() + "'";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // The exit status is known only after pclose, so output gathered from a failed run is thrown
    // away here.
    if (::pclose(p) != 0) out.clear();
  }
  std::filesystem::remove_all(dir);
  return out;
}

}  // namespace

TEST(DescribeJson, DiscWithoutAreasByteForByte) {
  d::DiscDescription desc;
  desc.spec_version = "2.00";
  desc.set_size = 1;
  desc.set_sequence = 1;
  desc.disc_catalog = "D-1";
  desc.disc_genre = {{1, 5}};
  desc.weblink = "http://e";
  desc.has_ekb1 = true;
  const auto json = dr::render_json(desc);
  ASSERT_TRUE(json.has_value());
  // Unset optionals appear as null and empty lists as [], so no key is left out. The text ends at
  // the closing brace, without a newline.
  EXPECT_EQ(*json,
            "{\n"
            "  \"disc\": {\n"
            "    \"spec_version\": \"2.00\",\n"
            "    \"set_size\": 1,\n"
            "    \"set_sequence\": 1,\n"
            "    \"album_catalog\": null,\n"
            "    \"disc_catalog\": \"D-1\",\n"
            "    \"album_genre\": [],\n"
            "    \"disc_genre\": [\n"
            "      {\n"
            "        \"table\": 1,\n"
            "        \"index\": 5\n"
            "      }\n"
            "    ],\n"
            "    \"date\": null,\n"
            "    \"hybrid\": false,\n"
            "    \"weblink\": \"http://e\",\n"
            "    \"has_extension_area\": false,\n"
            "    \"has_ekb1\": true,\n"
            "    \"has_ekb2\": false,\n"
            "    \"has_revocation_data\": false\n"
            "  },\n"
            "  \"locales\": [],\n"
            "  \"master_text\": [],\n"
            "  \"areas\": []\n"
            "}");
}

TEST(DescribeJson, FullDescriptionByteForByte) {
  const auto json = dr::render_json(sample_description());
  ASSERT_TRUE(json.has_value());
  // Binary mode stops newline translation, which would spoil a byte comparison on some platforms.
  std::ifstream golden(std::string(ORVISK_TEST_DATA_DIR) + "/describe/full_description.json", std::ios::binary);
  ASSERT_TRUE(golden.good());
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string expected((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>());
  EXPECT_EQ(*json, expected);
}

TEST(DescribeJson, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  d::DiscDescription desc;
  // Mixes characters that must be escaped with ones that must pass through: the slash, 0x7F and
  // the non-ASCII letters.
  desc.weblink = std::string("a\"b\\c/\x08\x09\x0A\x0C\x0D\x01\x1F\x7F") + "日本é";
  const auto json = dr::render_json(desc);
  ASSERT_TRUE(json.has_value());
  // The raw literal holds the escapes as visible backslash sequences, while the ordinary literals
  // hold the real bytes.
  EXPECT_NE(json->find(R"("weblink": "a\"b\\c/\b\t\n\f\r\u0001\u001f)" "\x7F" "日本é\","), std::string::npos) << *json;
}

TEST(DescribeJson, EscapesC1ControlsAndBidirectionalOverrides) {
  d::DiscDescription desc;
  // Escaped: U+0080, U+0085, U+009F, U+202A, U+202E, U+2066, U+2069. Kept: their
  // neighbours U+00A0, U+2029, U+202F, U+2065, U+206A.
  const std::string text = "\u0080\u0085\u009f\u00a0\u2029\u202a\u202e\u202f\u2065\u2066\u2069\u206a";
  desc.weblink = text;
  const auto json = dr::render_json(desc);
  ASSERT_TRUE(json.has_value());
  // Raw pieces expect six-character escapes and ordinary pieces expect the characters themselves,
  // so the edges of each escaped range are checked from both sides.
  EXPECT_NE(json->find(R"("weblink": "\u0080\u0085\u009f)" "\u00a0\u2029" R"(\u202a\u202e)" "\u202f\u2065"
                       R"(\u2066\u2069)" "\u206a\","),
            std::string::npos)
      << *json;
  // Escaping must not change the value: a parser gets the original characters back.
  EXPECT_EQ(nlohmann::json::parse(*json)["disc"]["weblink"], text);
}

TEST(DescribeJson, InvalidUtf8IsAnErrorNotPartialText) {
  d::DiscDescription desc;
  // Neither 0xFF nor 0xFE can occur in UTF-8, so the whole rendering has to fail instead of
  // returning a document with a damaged string.
  desc.album_catalog = std::string("\xFF\xFE");
  const auto json = dr::render_json(desc);
  ASSERT_FALSE(json.has_value());
  EXPECT_FALSE(json.error().message.empty());
}

TEST(DescribeJson, PythonReadsTheSameValues) {
  const d::DiscDescription desc = sample_description();
  const auto json = dr::render_json(desc);
  ASSERT_TRUE(json.has_value());
  const std::string tool_out = run_json_tool(*json);
  ASSERT_FALSE(tool_out.empty()) << "python3 -m json.tool refused the document";
  const auto parsed = nlohmann::ordered_json::parse(tool_out);
  // json.tool keeps the key order; its values must be the description's.
  EXPECT_EQ(parsed, nlohmann::ordered_json::parse(*json));
  // Collected in document order, which ordered_json preserves; the default json type would sort
  // the keys by name.
  std::vector<std::string> top;
  for (const auto& [key, value] : parsed.items()) top.push_back(key);
  EXPECT_EQ(top, (std::vector<std::string>{"disc", "locales", "master_text", "areas"}));
  EXPECT_EQ(parsed["disc"]["album_catalog"], *desc.album_catalog);
  EXPECT_TRUE(parsed["disc"]["disc_catalog"].is_null());
  EXPECT_EQ(parsed["master_text"][0]["album_title"], *desc.master_text[0].album_title);
  EXPECT_EQ(parsed["master_text"][0]["damaged"][0]["field"], "AlbumArtist");
  EXPECT_EQ(parsed["master_text"][0]["damaged"][0]["position"], 3000);
  const auto& area = parsed["areas"][0];
  EXPECT_EQ(area["kind"], "MultiChannel");
  EXPECT_EQ(area["audio_lsn_end"], 4294967295u);
  EXPECT_EQ(area["area_mute_flags"], nlohmann::ordered_json::parse("[true,false,false,true]"));
  EXPECT_TRUE(area["track_weblinks"][0].is_null());
  EXPECT_TRUE(area["playlists"][0]["name"].is_null());
  const auto& track = area["tracks"][0];
  EXPECT_EQ(track["title"], *desc.areas[0].tracks[0].title);
  // Text inside a locale entry that was not set is an empty string, while the track's own unset
  // performer below is null.
  EXPECT_EQ(track["text_by_locale"][0]["performer"], "");
  EXPECT_TRUE(track["performer"].is_null());
  EXPECT_TRUE(track["genre"].is_null());
  EXPECT_EQ(track["isrc_components"]["designation_code"], "12345");
  EXPECT_EQ(track["index_marks"], nlohmann::ordered_json::parse("[0,7500]"));
}
