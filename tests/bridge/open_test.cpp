// The open and read commands on kit images, through the bridge as the page
// calls them: the exact replies, and the sentences of every refusal.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "../app/lang_guard.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk_bridge/bridge.hpp"
#include "support.hpp"

namespace {

using orvisk::bridge::Bridge;
using orvisk::bridge::Reply;
using namespace std::chrono_literals;

class OpenCommands : public testing::Test {
 protected:
  bridge_test::NoShell shell;
  Bridge bridge{shell};
  kit::TempDir dir{"bridge-open"};
  app_test::Lang lang{"en"};

  Reply run(std::string_view name, std::string_view key, const std::string& path) {
    return bridge_test::run(bridge, name, nlohmann::json{{key, path}});
  }
  Reply open(const std::string& path) { return run("open_iso", "path", path); }
  Reply read(const std::string& path) { return run("read_editable", "isoPath", path); }

  static std::string sentence(const Reply& r) { return bridge_test::refusal(r); }
};

// The kit's standard-conforming two-area disc, its album title a piece of
// markup that must reach the page as plain text.
kit::DiscSpec markup_disc() {
  kit::DiscSpec spec = kit::conformant_disc();
  spec.master.texts[0][0] = "<img src=x onerror=alert(1)>";
  spec.master.disc_catalog_number = "  ORV-0001-1  ";
  return spec;
}

std::string area_json(const kit::AreaLayout& a, const kit::AreaSpec& spec, std::string_view kind, int frame_format,
                      bool plain, std::string_view layout, std::string_view titles) {
  const std::uint32_t text_sectors = std::max<std::uint32_t>(a.block.track_text_sectors, 3);
  const std::int64_t free = std::int64_t{a.audio_start} - (a.toc1 + a.block.track_text + text_sectors);
  return fmt::format(
      R"({{"kind":"{}","frameFormat":{},"willReencodeDst":{},"channelCount":{},"layout":"{}","trackCount":{},)"
      R"("tocLsn":{},"tocMirrorLsn":{},"tocSize":{},"trackStartLsn":{},"trackEndLsn":{},"hasTrackText":true,)"
      R"("freeSectors":{},"tracks":[{}]}})",
      kind, frame_format, plain, spec.channel_count, layout, spec.tracks.size(), a.toc1, a.toc2, a.block.toc_length,
      a.audio_start, a.audio_end, free, titles);
}

TEST_F(OpenCommands, AlbumOfAKitDiscExactlyAsThePageReceivesIt) {
  const auto path = dir / "markup.iso";
  const kit::DiscSpec spec = markup_disc();
  const kit::Layout layout = kit::write(spec, path);
  const Reply reply = open(path.string());
  ASSERT_TRUE(reply.ok) << reply.json;

  const std::string stereo = area_json(layout.area(false), *spec.stereo, "stereo", 2, true, "stereo",
                                       R"("Overture","Interlude in Zeros","Finale")");
  const std::string mch =
      area_json(layout.area(true), *spec.multichannel, "multichannel", 0, false, "5.0", R"("Overture","Interlude in Zeros")");
  const std::string keyed_no_args = R"({{"t":"keyed","c":{{"key":"{}","args":[]}}}})";
  // An unusual finding: its code, key word, sentences and detail arguments.
  const auto finding = [&](std::string_view code, std::string_view word, std::string_view title,
                           std::string_view detail, std::string_view detail_args) {
    return fmt::format(
        R"({{"category":"B","code":"{}","title":"{}","detail":"{}","titleSpec":{},)"
        R"("detailSpec":{{"t":"keyed","c":{{"key":"conf.{}.detail","args":[{}]}}}},)"
        R"("repairable":false,"repairLocale":null,"damage":false}})",
        code, title, detail, fmt::format(fmt::runtime(keyed_no_args), fmt::format("conf.{}.title", word)), word,
        detail_args);
  };
  const std::string expected = fmt::format(
      R"({{"isoPath":"{}","isoSize":{},"isMch":true,"artist":"The Test Kit Ensemble",)"
      R"("album":"<img src=x onerror=alert(1)>","publisher":"Orvisk Records","copyright":"","catalog":"ORV-0001-1",)"
      R"("hasGenre":true,"year":2024,"discNumber":1,"discTotal":1,"stereo":{},"mch":{},)"
      R"("tracks":["Overture","Interlude in Zeros","Finale"],"areaRelationship":"different",)"
      R"("warnings":["stereo and multichannel track titles differ"],)"
      R"("warningSpecs":[{{"t":"keyed","c":{{"key":"diag.stereo_mch_titles_differ","args":[]}}}}],"discWarnings":[],)"
      R"("conformance":[{},{},{},{}],"failedChecks":[],"failedCheckSpecs":[],"audioDamaged":false,"conformant":true}})",
      path.string(), layout.file_size(), stereo, mch,
      finding("NoBridgeFileSystem", "no_bridge_file_system", "The disc carries no file system",
              "The image has no ISO 9660/UDF file system in front of the SACD data. The standard makes it optional; "
              "SACD players do not need it.",
              ""),
      finding("RepackerTail", "repacker_tail", "Extra data after the audio",
              "The image carries data after its last audio area, as some repacking tools leave it. Players ignore it; "
              "it is harmless.",
              ""),
      finding("AccessListPresent", "access_list_present", "The area has a seek table",
              "Audio area 2 carries a seek table (Access_List). The standard requires one only for DST-coded audio; "
              "it is harmless.",
              R"(["n",{"t":"raw","c":"2"}])"),
      finding("AreaTitlesDiffer", "area_titles_differ", "The areas' track titles differ",
              "The stereo and the multichannel area carry different track titles. The standard allows it, since each "
              "area stands on its own.",
              ""));
  EXPECT_EQ(reply.json, expected);
}

TEST_F(OpenCommands, AlbumEchoesThePathExactlyAsSent) {
  std::filesystem::create_directories(dir / "Sub");
  const auto path = dir / "Sub" / "Disc.ISO";
  kit::write(kit::sample_disc(), path);
  // A path spelled with a doubled separator and a "." names the same file;
  // the album carries the spelling it was asked with, unfolded.
  const std::string spelled = (dir / "Sub").string() + "//./Disc.ISO";
  const Reply reply = open(spelled);
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(nlohmann::json::parse(reply.json)["isoPath"], spelled);
  // Another letter case is another file here.
  EXPECT_EQ(sentence(open((dir / "sub" / "disc.iso").string())), orvisk::i18n::t("diag.io_not_found"));
}

TEST_F(OpenCommands, EditableMetaOfAKitDiscExactlyAsThePageReceivesIt) {
  kit::DiscSpec spec;
  spec.master.album_catalog_number = "AC-1";
  spec.master.channels.entries = {{"en", 2}};
  kit::MasterStrings en{};
  en[0] = "Album";
  en[9] = "Disc Artist";
  spec.master.texts = {en};
  spec.master.album_genre = {1, 0, 0, 7};
  kit::AreaSpec& stereo = *spec.stereo;
  stereo.area_text = {{"About", "", "", ""}};
  stereo.track_offset = 2;
  stereo.tracks.resize(2);
  stereo.tracks[0].text = {{{1, "One"}, {4, "Composer"}}};
  stereo.tracks[0].isrc = "XXORV2400001";
  stereo.tracks[1].text = {{{1, "Two"}}};
  stereo.tracks[1].duration = {1, 2, 3};
  stereo.tracks[1].genre_table = 1;
  stereo.tracks[1].genre_index = 7;
  const auto path = dir / "small.iso";
  kit::write(spec, path);

  const Reply reply = read(path.string());
  ASSERT_TRUE(reply.ok) << reply.json;
  const std::string empty_texts =
      R"("performer":"","songwriter":"","composer":"","arranger":"","message":"","extraMessage":"","copyright":"",)"
      R"("titlePhonetic":"","performerPhonetic":"","songwriterPhonetic":"","composerPhonetic":"","arrangerPhonetic":"",)"
      R"("messagePhonetic":"","extraMessagePhonetic":"","copyrightPhonetic":"")";
  const std::string composer_texts =
      R"("performer":"","songwriter":"","composer":"Composer","arranger":"","message":"","extraMessage":"","copyright":"",)"
      R"("titlePhonetic":"","performerPhonetic":"","songwriterPhonetic":"","composerPhonetic":"","arrangerPhonetic":"",)"
      R"("messagePhonetic":"","extraMessagePhonetic":"","copyrightPhonetic":"")";
  EXPECT_EQ(
      reply.json,
      std::string(R"({"locales":[{"language":"en","charSet":"Iso8859_1"}],)") +
          R"("masterText":[{"locale":0,"albumTitle":"Album","albumArtist":"","albumPublisher":"","albumCopyright":"",)"
          R"("discTitle":"","discArtist":"Disc Artist","discPublisher":"","discCopyright":"","albumTitlePhonetic":"",)"
          R"("albumArtistPhonetic":"","albumPublisherPhonetic":"","albumCopyrightPhonetic":"","discTitlePhonetic":"",)"
          R"("discArtistPhonetic":"","discPublisherPhonetic":"","discCopyrightPhonetic":"","damaged":[]}],)"
          R"("albumCatalog":"AC-1","discCatalog":"","date":{"year":2024,"month":5,"day":17},)"
          R"("albumSet":{"sequence":1,"size":1},)"
          R"("albumGenre":[{"table":1,"index":7,"name":"Country"},{"table":0,"index":0,"name":""},)"
          R"({"table":0,"index":0,"name":""},{"table":0,"index":0,"name":""}],)"
          R"("discGenre":[{"table":0,"index":0,"name":""},{"table":0,"index":0,"name":""},)"
          R"({"table":0,"index":0,"name":""},{"table":0,"index":0,"name":""}],)"
          R"("areas":[{"kind":"Stereo","channelCount":2,"trackCount":2,"trackOffset":2,)"
          R"("locales":[{"language":"en","charSet":"Iso8859_1"}],"trackTextCap":2048,"trackTextUsed":36,"trackTextRoom":2036,"trackTextUnreadable":false}],)"
          R"("tracks":[[{"textByLocale":[{"locale":0,"title":"One",)" +
          composer_texts +
          R"(}],"genre":{"table":0,"index":0,"name":""},"isrc":"XXORV2400001","indexMarks":[],"lengthFrames":2250},)"
          R"({"textByLocale":[{"locale":0,"title":"Two",)" +
          empty_texts +
          R"(}],"genre":{"table":1,"index":7,"name":"Country"},"isrc":"","indexMarks":[],"lengthFrames":4653}]],)"
          R"("areaText":[[{"description":"About","copyright":null,"descriptionPhonetic":null,"copyrightPhonetic":null}]],)"
          R"("discWeblink":null,"trackWeblinks":[[null,null]],"overCapTracks":[],"discVersion":"1.20",)"
          R"("indexListSectors":[0],"indexMarksUnread":[false]})");
}

TEST_F(OpenCommands, RefusalsAreTheReadersSentencesInTheActiveLanguage) {
  const auto zero = dir / "zero.iso";
  std::ofstream(zero, std::ios::binary).flush();
  const auto foreign = dir / "foreign.iso";
  std::ofstream(foreign, std::ios::binary) << std::string(600 * 2048, 'x');
  const auto missing = dir / "missing.iso";

  // An empty file may be a download that never arrived: the reader cannot
  // tell it from a cut-short image, so it says so rather than "not a SACD".
  EXPECT_EQ(sentence(open(zero.string())), orvisk::i18n::t("diag.truncated"));
  EXPECT_EQ(sentence(open(foreign.string())), orvisk::i18n::t("diag.not_sacd"));
  EXPECT_EQ(sentence(read(foreign.string())), "file not recognised as a SACD image");
  EXPECT_EQ(sentence(open(missing.string())), orvisk::i18n::t("diag.io_not_found"));
  EXPECT_EQ(sentence(read(missing.string())), orvisk::i18n::t("diag.io_not_found"));
  EXPECT_FALSE(open(dir.path().string()).ok);
  EXPECT_FALSE(read(dir.path().string()).ok);

  const app_test::Lang ru("ru");
  EXPECT_EQ(sentence(open(foreign.string())), orvisk::i18n::t_in("ru", "diag.not_sacd"));
  EXPECT_EQ(sentence(read(foreign.string())), orvisk::i18n::t_in("ru", "main.not_sacd_image"));
}

TEST_F(OpenCommands, APathCutShortByANulOpensNothing) {
  // The system would read the name only up to the NUL and open this disc.
  const auto path = dir / "disc.iso";
  kit::write(kit::sample_disc(), path);
  ASSERT_TRUE(open(path.string()).ok);
  const std::string cut = path.string() + std::string(1, '\0') + ".other";
  EXPECT_TRUE(sentence(open(cut)).starts_with("invalid args `path` for command `open_iso`: ")) << sentence(open(cut));
  EXPECT_TRUE(sentence(read(cut)).starts_with("invalid args `isoPath` for command `read_editable`: "));
}

}  // namespace
