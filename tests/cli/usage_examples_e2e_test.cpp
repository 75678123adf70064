// Every example command line of the usage text, English and Russian, run as
// a person would type it into a shell: in a home folder of its own holding
// the files the line names, the online services played by the local
// stand-in. Each must do its job and end with exit code 0.
#include <gtest/gtest.h>

#if ORVISK_NET_TEST_ROUTES

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kit/audio.hpp"
#include "kit/image.hpp"
#include "kit/raw_frames.hpp"
#include "kit/temp.hpp"
#include "net/standin.hpp"
#include "orvisk/i18n.hpp"
#include "run_cli.hpp"
#include "temp_settings.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using net_test::StandIn;

const std::string MBID = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const std::vector<std::string> TITLES = {"Overture", "Interlude in Zeros", "Finale"};

// The example lines of the usage text in one language: every line that runs
// the program, from the heading on (up to the next blank line when
// `one_block`).
std::vector<std::string> example_lines(const std::string& lang, const std::string& heading, bool one_block = false) {
  orvisk::i18n::ACTIVE.set(lang);
  const std::string usage = orvisk::i18n::t("cli.usage");
  orvisk::i18n::ACTIVE.set("en");
  std::vector<std::string> out;
  bool in_examples = false;
  for (const auto& line : cli_test::lines_of(usage)) {
    if (in_examples && one_block && line.empty()) break;
    in_examples = in_examples || line == heading;
    if (in_examples && line.starts_with("  orvisk-cli ")) out.push_back(line.substr(2));
  }
  return out;
}

kit::AreaSpec titled_area(std::size_t count) {
  kit::AreaSpec a;
  a.channels.entries = {{"en", 2}};
  // The Track_Text block as discs lay it down: its first item at 4096.
  a.track_text_sectors = 3;
  a.track_text_heap = 4096;
  a.tracks.clear();
  for (std::size_t i = 0; i < count; ++i) {
    kit::TrackSpec t;
    t.sectors = 80;
    t.duration = {0, 20, 0};
    t.text = {{{1, i < TITLES.size() ? TITLES[i] : "Part " + std::to_string(i + 1)}}};
    a.tracks.push_back(t);
  }
  return a;
}

// The disc the edit and extract lines work on: one English text channel
// (so that a Japanese one can be added), three two-channel tracks whose
// second is five minutes long and has index marks, seven multichannel tracks.
kit::DiscSpec edit_disc() {
  kit::DiscSpec d;
  d.master.album_catalog_number = "ORV-0001";
  d.master.channels.entries = {{"en", 2}};
  kit::MasterStrings en{};
  en[0] = "Orvisk Sampler";
  en[1] = "The Test Kit Ensemble";
  d.master.texts = {en};
  d.stereo = titled_area(3);
  d.stereo->tracks[1].duration = {5, 0, 0};
  d.stereo->tracks[1].indexes = {{0, 20, 0}, {0, 30, 0}};
  d.multichannel = titled_area(7);
  d.multichannel->channel_count = 6;
  d.multichannel->area_config = 4;
  return d;
}

// The disc the other lines read and extract: the same texts over real
// audio, plain DSD in two channels, DST in six.
kit::DiscSpec audio_disc() {
  kit::DiscSpec d = edit_disc();
  kit::put_signal_keeping_texts(*d.stereo, 2, 2, {6, 5, 4});
  kit::put_signal_keeping_texts(*d.multichannel, 0, 6, {3, 3, 3, 3, 3, 3, 3});
  return d;
}

json mb_release() {
  json tracks = json::array();
  for (std::size_t i = 0; i < TITLES.size(); ++i)
    tracks.push_back({{"position", i + 1}, {"title", TITLES[i]}, {"recording", {{"id", "r" + std::to_string(i)}}}});
  return {{"id", MBID},
          {"title", "Blue Meridian"},
          {"date", "2004-06-01"},
          {"artist-credit", {{{"name", "Anna Verlaine Quartet"}}}},
          {"label-info", {{{"catalog-number", "ORV-0001"}}}},
          {"media", {{{"position", 1}, {"tracks", tracks}}}}};
}

// The two MusicBrainz routes of the stand-in: the search that lists the
// release, and the release itself.
json mb_routes(const json& release) {
  const json search = {{"releases",
                        {{{"id", MBID}, {"title", release["title"]}, {"date", "2004"}, {"country", "DE"},
                          {"label-info", {{{"catalog-number", "ORV-0001"}}}}, {"media", {{{"format", "Hybrid SACD"}}}}}}}};
  return json::array({{{"host", "musicbrainz.org"}, {"path", "/ws/2/release/?query="}, {"prefix", true}, {"status", 200},
                       {"body", search.dump()}},
                      {{"host", "musicbrainz.org"}, {"path", "/ws/2/release/" + MBID + "?"}, {"prefix", true},
                       {"status", 200}, {"body", release.dump()}}});
}

json discogs_release() {
  json tracklist = json::array();
  for (int disc = 1; disc <= 2; ++disc)
    for (std::size_t i = 0; i < TITLES.size(); ++i)
      tracklist.push_back({{"type_", "track"},
                           {"position", std::to_string(disc) + "-" + std::to_string(i + 1)},
                           {"title", TITLES[i]}});
  return {{"id", 1234567},
          {"title", "Night Harbour"},
          {"artists", {{{"name", "Anna Verlaine Quartet"}, {"join", ""}}}},
          {"year", 2004},
          {"labels", {{{"catno", "ORV-0001"}}}},
          {"images", {{{"type", "primary"}, {"uri", "https://i.discogs.com/cover.jpg"}}}},
          {"tracklist", tracklist}};
}

// Lays down what the line names in `home`: disc.iso (a conforming disc for
// the commands that judge it; for a restore, one whose first area is long
// enough for its audio to tell the disc), raw2064.iso, the backup folder, extracted
// files, a cover.
void furnish(const fs::path& home, const std::vector<std::string>& words) {
  const std::string& command = words.at(1);
  const fs::path disc = home / "disc.iso";
  fs::create_directories(home / "music");
  const bool judged = command == "verify" || command == "conformance" || command == "verify-extracted";
  const bool restored = command == "restore" || command == "delete-backup";
  kit::write(judged ? kit::conformant_disc() : command == "edit" || restored ? edit_disc() : audio_disc(), disc);
  const cli_test::RunOptions here{{{"HOME", home.string()}}, home.string()};
  auto run = [&](const std::vector<std::string>& args) {
    const auto r = cli_test::run_cli(args, here);
    ASSERT_EQ(r.code, 0) << r.err;
  };
  if (command == "convert") {
    kit::save(kit::wrap_2064(kit::build(audio_disc()).bytes, 7), home / "raw2064.iso");
    fs::remove(disc);
  } else if (command == "restore" || command == "delete-backup") {
    run({"backup", "disc.iso", "backups"});
    fs::rename(fs::directory_iterator(home / "backups")->path(), home / "backups" / "backup_20240601-120000");
  } else if (command == "cover") {
    std::ofstream(home / "cover.jpg", std::ios::binary) << std::string("\xFF\xD8\xFF\xE0", 4) << "JFIF" << "\xFF\xD9";
  } else if (command == "verify-extracted" || command == "conformance") {
    run({"extract", "disc.iso", "--format", "dsf", "--area", "stereo", "-o", "out"});
    fs::path area;
    for (const auto& e : fs::recursive_directory_iterator(home / "out"))
      if (e.path().filename() == "Stereo [DSF]") area = e.path();
    ASSERT_FALSE(area.empty());
    // Where extract puts the examples' album (its own test holds the name).
    const fs::path album = home / "music" / "Anna Verlaine Quartet - Blue Meridian (2004)" / "Stereo [DSF]";
    fs::create_directories(album.parent_path());
    fs::rename(area, album);
    fs::copy_file(album / "01 - Overture.dsf", home / "music" / "01 - Slow Tide.dsf");
  }
}

class UsageExamples : public net_test::StandInTest {};

TEST_F(UsageExamples, EveryExampleRunsAsWritten) {
  std::vector<std::string> lines = example_lines("en", "Examples:");
  const auto ru = example_lines("ru", "Примеры:");
  ASSERT_GT(lines.size(), 30u);
  ASSERT_EQ(ru.size(), lines.size());
  lines.insert(lines.end(), ru.begin(), ru.end());

  json routes = mb_routes(mb_release());
  routes.push_back({{"host", "api.discogs.com"}, {"path", "/releases/1234567"}, {"status", 200},
                    {"body", discogs_release().dump()}});
  routes.push_back({{"host", "i.discogs.com"}, {"path", "/cover.jpg"}, {"status", 200}, {"body", "JPEG"}});
  StandIn s("examples", routes, "services", 400, 500);
  ASSERT_TRUE(s.ready());
  cli_test::Settings token("an-example-token");

  std::set<std::string> seen;
  for (const std::string& line : lines) {
    if (!seen.insert(line).second) continue;
    SCOPED_TRACE(line);
    kit::TempDir home{"example"};
    const auto words = cli_test::shell_words(line, home.path().string());
    ASSERT_GE(words.size(), 2u);
    ASSERT_EQ(words[0], "orvisk-cli");
    furnish(home.path(), words);
    const auto r = cli_test::run_cli(std::vector<std::string>(words.begin() + 1, words.end()),
                                     {{{"HOME", home.path().string()}}, home.path().string()});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
  }
}

// The usage text's whole job, run step after step on one disc in one home
// folder, as a person would: a step the program refuses with a command to
// run instead is followed by that command. Every step ends with exit code
// 0 and the release's text is on the disc. The discs: the conformant one,
// and the same with English in ISO 646 and Japanese in RIS 506, neither
// of which holds the accented release.
TEST_F(UsageExamples, TheWholeJobRunsFromStartToFinish) {
  json release = mb_release();
  release["title"] = "Blue Méridien";
  StandIn s("whole_job", mb_routes(release), "services", 100, 500);
  ASSERT_TRUE(s.ready());
  kit::DiscSpec narrow = kit::conformant_disc();
  narrow.master.channels.entries = {{"en", 1}, {"ja", 3}};
  for (kit::AreaSpec* a : {&*narrow.stereo, &*narrow.multichannel}) a->channels.entries = {{"en", 1}, {"ja", 3}};
  for (const auto& [disc, name] : {std::pair<kit::DiscSpec, std::string>{kit::conformant_disc(), "latin1"}, {narrow, "iso646"}})
    for (const auto& [lang, heading] : {std::pair<std::string, std::string>{"en", "A whole job, from start to finish:"},
                                        {"ru", "Вся работа от начала до конца:"}}) {
      SCOPED_TRACE(name + " " + lang);
      const auto steps = example_lines(lang, heading, true);
      ASSERT_GE(steps.size(), 4u);
      kit::TempDir home{"whole-job"};
      const fs::path image = home.path() / "disc.iso";
      fs::create_directories(home.path() / "music");
      kit::write(disc, image);
      const cli_test::RunOptions here{{{"HOME", home.path().string()}}, home.path().string()};
      for (const auto& step : steps) {
        SCOPED_TRACE(step);
        const auto words = cli_test::shell_words(step, home.path().string());
        auto r = cli_test::run_cli(std::vector<std::string>(words.begin() + 1, words.end()), here);
        if (r.code != 0) {
          const auto instead = cli_test::proposed_command(r.err, image.string());
          ASSERT_FALSE(instead.empty()) << r.out << r.err;
          r = cli_test::run_cli(instead, here);
        }
        ASSERT_EQ(r.code, 0) << r.out << r.err;
      }
      const auto d = cli_test::run_cli({"describe", "--json", image.string()});
      ASSERT_EQ(d.code, 0) << d.err;
      const json described = json::parse(d.out);
      bool found = false;
      for (const auto& m : described["master_text"])
        found = found || (m["album_title"] == "Blue Méridien" && m["album_artist"] == "Anna Verlaine Quartet");
      EXPECT_TRUE(found) << described["master_text"].dump();
    }
}

}  // namespace

#else
TEST(UsageExamples, NeedTheTestRoutes) { GTEST_SKIP() << "built without ORVISK_NET_TEST_ROUTES"; }
#endif
