// The online commands through the real program against the local stand-in
// (tests/net/standin.py): lookup lists from both services, and the edit
// command filling a kit image from a MusicBrainz or Discogs release, read
// back with `describe --json`. Every run's streams, the files it leaves and
// the stand-in's log are searched for the Discogs token.
#include <gtest/gtest.h>

#if ORVISK_NET_TEST_ROUTES

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "net/standin.hpp"
#include "orvisk/i18n.hpp"
#include "run_cli.hpp"
#include "sacd_core/text/text.hpp"
#include "temp_settings.hpp"

namespace {

namespace fs = std::filesystem;
using cli_test::file_hash;
using cli_test::Result;
using cli_test::Settings;
using json = nlohmann::json;
using net_test::g_dir;
using net_test::StandIn;
using orvisk::i18n::t_in;

// The checks look for this as a plain substring, so the value has to be one that cannot turn up by
// chance in a listing, a path or an image's bytes.
const std::string TOKEN = "Tk9-s3cret-QvZ";
// Long enough for a whole test's runs on a busy machine; each stand-in
// stops when its test ends.
constexpr double STANDIN_SECONDS = 240;
const std::string MB_RELEASE =
    "/ws/2/release/5e6f-input?inc=recordings+artist-credits+labels+artist-rels+recording-level-rels+work-rels+"
    "work-level-rels&fmt=json";

// Reads in binary mode so that image and picture bytes come back unchanged. A file that cannot be
// opened gives an empty string, which is why comparing a missing cover with JPEG_BODY fails
// instead of throwing.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A disc of one English channel: "Kind of Blue" by Miles Davis, the stereo
// area's tracks titled as given, and a multichannel area when titles for it
// are given.
kit::DiscSpec disc(const std::vector<std::string>& stereo, const std::vector<std::string>& mch = {},
                   const std::string& catalog = "CS 8163") {
  kit::DiscSpec d;
  d.master.album_catalog_number = catalog;
  d.master.channels.entries = {{"en", 2}};
  // Zero-initialised, so the text fields not set here stay empty. Index 0 is read back by
  // `describe` as the album title and index 1 as the album artist.
  kit::MasterStrings en{};
  en[0] = "Kind of Blue";
  en[1] = "Miles Davis";
  d.master.texts = {en};
  auto area = [](const std::vector<std::string>& titles) {
    kit::AreaSpec a;
    a.channels.entries = {{"en", 2}};
    // Drops whatever tracks a new AreaSpec starts with, so the area has exactly as many tracks as
    // titles were given. The "3 of 3 tracks matched" counts depend on that.
    a.tracks.clear();
    for (const auto& title : titles) {
      kit::TrackSpec t;
      // The outer list has one entry per text channel, the inner one pairs of a text type and its
      // string. Type 1 is what `describe` reports as `title`; the single entry here belongs to the
      // one English channel.
      t.text = {{{1, title}}};
      a.tracks.push_back(t);
    }
    return a;
  };
  d.stereo = area(stereo);
  // No multichannel titles means no such area at all, rather than an empty one;
  // ManualSetWinsOverTheImport relies on this when it asks for `--area mch` and expects a refusal.
  if (!mch.empty()) {
    d.multichannel = area(mch);
    d.multichannel->channel_count = 6;
    d.multichannel->area_config = 4;
  }
  return d;
}

// Every run of a test, kept so that the token search sees them all.
struct Runs {
  std::vector<Result> all;
  // Returns a copy. A reference into `all` would dangle as soon as a later run made the vector
  // grow, and the tests hold on to earlier results while they start new runs.
  Result operator()(const std::vector<std::string>& args) {
    all.push_back(cli_test::run_cli(args));
    return all.back();
  }
};

class OnlineCli : public net_test::StandInTest {
 public:
  // The token is on no stream of any run and in no file under `folder`.
  static void expect_token_nowhere(const Runs& runs, const fs::path& folder) {
    for (const auto& r : runs.all) {
      EXPECT_EQ(r.out.find(TOKEN), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find(TOKEN), std::string::npos) << r.err;
    }
    // Counted so that the search cannot pass on a folder without files, where the loop body would
    // not run even once.
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      // The walk goes into subfolders, so the images under `other` and `moved` in the Discogs edit
      // test are searched along with the top folder.
      if (!e.is_regular_file()) continue;
      ++files;
      EXPECT_EQ(slurp(e.path()).find(TOKEN), std::string::npos) << e.path();
    }
    EXPECT_GT(files, 0u);
  }

  // Authorization only on the API host, over TLS; nothing on the plain
  // listener.
  static void expect_token_only_to_api(const StandIn& s) {
    // Hosts are compared whole, so the picture host i.discogs.com falls in the second branch and
    // must get no authorization, although it belongs to the same service. An empty log passes
    // here; that requests were made at all is shown by the count or the request list in the tests
    // themselves.
    for (const auto& entry : s.log()) {
      EXPECT_EQ(entry["listener"], "tls") << entry.dump();
      if (entry["host"] == "api.discogs.com")
        EXPECT_EQ(entry["authorization"], "Discogs token=" + TOKEN) << entry.dump();
      else
        EXPECT_TRUE(entry["authorization"].is_null()) << entry.dump();
    }
  }
};

json describe(const fs::path& image) {
  auto r = cli_test::run_cli({"describe", "--json", image.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  // Parsing with exceptions turned off: output that is not JSON gives a discarded value, for which
  // `is_object()` is false, so a broken `describe` shows up as a failed check and not as an
  // exception.
  return json::parse(r.out, nullptr, false);
}

// Gives one string per track, in track order. A field that is missing or not a string becomes an
// empty string instead of being skipped, so positions hold: with a performer on the first of three
// tracks the result is that name followed by two empty strings.
std::vector<std::string> titles_of(const json& area, const char* field = "title") {
  std::vector<std::string> out;
  for (const auto& t : area["tracks"]) out.push_back(t.contains(field) && t[field].is_string() ? t[field] : "");
  return out;
}

// A picture body as a service sends one: the JPEG signature, then anything.
const std::string JPEG_BODY = "\xFF\xD8\xFF\xE0 JPEG bytes";
fs::path jpeg_file(const fs::path& dir) {
  std::ofstream(dir / "front.jpg", std::ios::binary) << JPEG_BODY;
  return dir / "front.jpg";
}

// Compares whole lines, leading spaces included; a caller looking for an indented line has to pass
// the indent, as the dry-run checks do with their two spaces.
bool has_line(const std::string& text, const std::string& line) {
  const auto lines = cli_test::lines_of(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(OnlineCli, LookupListsFromBothServices) {
  kit::TempDir dir;
  // One catalog number, and a field of two numbers of which the hits
  // match one.
  const auto image = dir / "disc.iso";
  const auto split = dir / "split.iso";
  kit::write(disc({"So What"}), image);
  kit::write(disc({"So What"}, {}, "CS 8163/CK 64935"), split);
  // The second release has a null date and neither country, label nor media, so each column of its
  // row falls back to a dash: `(-)  [-]  - -`.
  const json mb = {{"releases",
                    {{{"id", "5e6f"}, {"title", "Kind of Blue"}, {"date", "1999-05-12"}, {"country", "US"},
                      {"label-info", {{{"catalog-number", "CS 8163"}}}}, {"media", {{{"format", "Hybrid SACD"}}}}},
                     {{"id", "77aa"}, {"title", "Kind of Blue (LP)"}, {"date", nullptr}}}}};
  // The second hit has no year, format or country, and its number PC 8163 differs from the disc's
  // CS 8163, so its row shows dashes and gets no star. The first hit's two formats are printed
  // joined by a comma.
  const json dc = {{"results",
                    {{{"id", 123}, {"title", "Miles Davis - Kind Of Blue"}, {"year", "1999"}, {"catno", "CS 8163"},
                      {"format", {"SACD", "Hybrid"}}, {"country", "US"}},
                     {{"id", 456}, {"title", "Miles Davis - Kind Of Blue"}, {"catno", "PC 8163"}}}}};
  // Both routes match by prefix because the rest of the query is built from what the disc holds;
  // the test fixes the host and the search path, not the wording of the query.
  StandIn s("lookup",
            json::array({{{"host", "musicbrainz.org"}, {"path", "/ws/2/release/?query="}, {"prefix", true},
                          {"status", 200}, {"body", mb.dump()}},
                         {{"host", "api.discogs.com"}, {"path", "/database/search?"}, {"prefix", true},
                          {"status", 200}, {"body", dc.dump()}}}),
            "services", 60, STANDIN_SECONDS);
  ASSERT_TRUE(s.ready());
  // Has to exist before the first Discogs lookup: that run and the Russian one pass no
  // `--discogs-token` and take the token from here.
  Settings stored(TOKEN);
  Runs run;

  // Written without its first character, because that one depends on the disc: `*` when the disc's
  // whole catalog field equals the release's number, a space when it does not. The date 1999-05-12
  // is shown as its year.
  const std::string mb_first =
      "1. 5e6f  Kind of Blue  (1999)  [CS 8163]  Hybrid SACD US (SACD)  https://musicbrainz.org/release/5e6f";
  const std::string mb_second = " 2. 77aa  Kind of Blue (LP)  (-)  [-]  - -  https://musicbrainz.org/release/77aa";
  auto from_mb = run({"lookup", image.string(), "--source", "musicbrainz"});
  ASSERT_EQ(from_mb.code, 0) << from_mb.err;
  EXPECT_EQ(cli_test::lines_of(from_mb.out),
            (std::vector<std::string>{"Releases found: 2 (a star marks a catalog match)", "*" + mb_first, mb_second}));
  auto split_mb = run({"lookup", split.string(), "--source", "musicbrainz"});
  ASSERT_EQ(split_mb.code, 0) << split_mb.err;
  const auto split_lines = cli_test::lines_of(split_mb.out);
  ASSERT_EQ(split_lines.size(), 5u) << split_mb.out;
  // The same release that had a star above has none here: the field `CS 8163/CK 64935` as a whole
  // is not CS 8163, so it is a partial match and is explained in the note instead.
  EXPECT_EQ(std::vector<std::string>(split_lines.begin(), split_lines.begin() + 4),
            (std::vector<std::string>{"Releases found: 2 (a star marks a catalog match)", " " + mb_first, mb_second, ""}));
  // Compared by its beginning, which carries the matched number; whatever the note says after that
  // may change without breaking the test.
  EXPECT_TRUE(split_lines[4].starts_with("Note: this disc's catalog field holds several numbers separated by a slash, "
                                         "and the release with the number CS 8163 matches one of them."))
      << split_lines[4];

  // The token from the settings file, then from the option.
  const std::string dc_first = "1. 123  Miles Davis - Kind Of Blue  (1999)  [CS 8163]  SACD, Hybrid US (SACD)  "
                               "https://www.discogs.com/release/123";
  const std::string dc_second = " 2. 456  Miles Davis - Kind Of Blue  (-)  [PC 8163]  - -  https://www.discogs.com/release/456";
  // Neither run names a `--source`, and both get the Discogs list, so this also pins the default
  // service when a token is at hand. The output must be the same wherever the token came from.
  for (const auto& args : {std::vector<std::string>{"lookup", image.string()},
                           std::vector<std::string>{"lookup", image.string(), "--discogs-token", TOKEN}}) {
    auto r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(cli_test::lines_of(r.out),
              (std::vector<std::string>{"Releases found: 2 (a star marks a catalog match)", "*" + dc_first, dc_second}));
  }
  // The partial note in Russian.
  auto ru = run({"--lang", "ru", "lookup", split.string()});
  ASSERT_EQ(ru.code, 0) << ru.err;
  const auto ru_lines = cli_test::lines_of(ru.out);
  ASSERT_EQ(ru_lines.size(), 5u) << ru.out;
  // The release row is the same text as in the English run; the language changes the lines around
  // it, not the data.
  EXPECT_EQ(ru_lines[1], " " + dc_first);
  EXPECT_TRUE(ru_lines[4].starts_with("Примечание: в поле каталожного номера этого диска несколько номеров через "
                                      "косую черту, и релиз с номером CS 8163 совпадает с одним из них."))
      << ru_lines[4];

  expect_token_only_to_api(s);
  // Adds one for each request to the API host. Three runs used Discogs (stored token, token
  // option, Russian), so three requests mean one per lookup, and none from the two MusicBrainz
  // runs.
  std::size_t to_api = 0;
  for (const auto& entry : s.log()) to_api += entry["host"] == "api.discogs.com";
  EXPECT_EQ(to_api, 3u);
  expect_token_nowhere(run, dir.path());
}

TEST_F(OnlineCli, LookupSearchFailureExitsOne) {
  kit::TempDir dir;
  const auto image = dir / "disc.iso";
  kit::write(disc({"So What"}), image);
  StandIn s("lookup_fail", json::array({{{"host", "api.discogs.com"}, {"path", "/database/search?"}, {"prefix", true},
                                         {"status", 401}, {"body", "{}"}}}),
            "services", 20, STANDIN_SECONDS);
  ASSERT_TRUE(s.ready());
  Settings none("");
  Runs run;
  auto r = run({"lookup", image.string(), "--discogs-token", TOKEN});
  EXPECT_EQ(r.code, 1);
  // The stream is compared whole, so an extra line, such as one repeating the token or the
  // service's reply, would fail the test. The wording is taken from the string table, so a
  // reworded message needs no change here.
  EXPECT_EQ(r.err, "lookup: " + t_in("en", "discogs.rejected") + "\n");
  // A failed search prints no heading and no empty list, so a script reading the standard output
  // gets nothing to mistake for a result.
  EXPECT_EQ(r.out, "");
  expect_token_only_to_api(s);
  expect_token_nowhere(run, dir.path());
}

TEST_F(OnlineCli, EditFromMusicBrainzFillsTheDiscAndSavesTheCover) {
  kit::TempDir dir;
  const auto image = dir / "disc.iso";
  // The multichannel titles differ from the stereo ones on purpose of the match: "so what" meets
  // the release's "So What" despite its case, and "Something Else" meets nothing, which gives the
  // "1 of 2 tracks matched" below.
  kit::write(disc({"So What", "Freddie Freeloader", "Blue in Green"}, {"so what", "Something Else"}), image);
  // The cover takes two requests: the archive answers 307 and the picture comes from the host in
  // its Location header. This redirect to another host is followed, unlike one from the Discogs
  // API in the test further down.
  StandIn s("mb_edit",
            json::array({{{"host", "musicbrainz.org"}, {"path", MB_RELEASE}, {"status", 200},
                          {"body_file", std::string(ORVISK_TEST_DATA_DIR) + "/online/mb_release_full.json"}},
                         {{"host", "coverartarchive.org"}, {"path", "/release/5e6f-input/front"}, {"status", 307},
                          {"headers", {{"Location", "https://ia800.us.archive.org/items/x/front.jpg"}}}},
                         {{"host", "ia800.us.archive.org"}, {"path", "/items/x/front.jpg"}, {"status", 200},
                          {"body_file", jpeg_file(dir.path()).string()}}}),
            "services", 20, STANDIN_SECONDS);
  ASSERT_TRUE(s.ready());
  Runs run;
  const std::vector<std::string> args{"edit", image.string(), "--from-musicbrainz",
                                      "https://musicbrainz.org/release/5e6f-input", "--cover"};
  // Taken before the dry run, so that the comparison after it shows the image is unchanged byte
  // for byte.
  const auto before = file_hash(image.string());
  auto dry_args = args;
  dry_args.push_back("--dry-run");
  auto dry = run(dry_args);
  EXPECT_EQ(dry.code, 0) << dry.err;
  // The source line names 5e6f-release although 5e6f-input was asked for, so the printed address
  // comes from the reply and is no echo of the argument. Order matters: these must be the first
  // six lines of the output.
  const std::vector<std::string> head{
      "Release source: https://musicbrainz.org/release/5e6f-release",
      t_in("en", "cli.edit_cover_would_save"),
      "The release fills language 0 (en, ISO 8859-1): its tracks are matched by their titles there.",
      "Stereo area: 3 of 3 tracks matched.",
      "Multichannel area: 1 of 2 tracks matched. The other 1 will stay as it is.",
      "Area 2: 1 track has no release track of the same title (2) - left as it is."};
  auto dry_lines = cli_test::lines_of(dry.out);
  // Without this guard a shorter output would put `begin() + 6` past the end of the vector.
  ASSERT_GE(dry_lines.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(dry_lines.begin(), dry_lines.begin() + 6), head) << dry.out;
  EXPECT_TRUE(has_line(dry.out, "  " + t_in("en", "cli.dry_run.can_save"))) << dry.out;
  EXPECT_EQ(file_hash(image.string()), before);
  // The dry run announces the cover in its second line, yet must not leave one on the disk.
  EXPECT_FALSE(fs::exists(dir / "cover.jpg"));

  // The same arguments without `--dry-run`: what the first run announced is now carried out.
  auto saved = run(args);
  ASSERT_EQ(saved.code, 0) << saved.err;
  EXPECT_TRUE(has_line(saved.out, "Cover saved: " + (dir / "cover.jpg").string())) << saved.out;
  EXPECT_EQ(slurp(dir / "cover.jpg"), JPEG_BODY);

  const json d = describe(image);
  // Stops here if `describe` gave no JSON object; indexing a const json by a key it does not have
  // is undefined, so the lookups below must not run on such a value.
  ASSERT_TRUE(d.is_object());
  EXPECT_EQ(d["master_text"][0]["album_title"], "Kind 'Of' Blue...");
  EXPECT_EQ(d["master_text"][0]["album_artist"], "Miles Davis & John Coltrane,");
  EXPECT_EQ(d["disc"]["date"], "1999-05-12");
  // The kit disc came with CS 8163 as its album catalog number. After the import that field holds
  // the release's long number, and CS 8163 stands in the disc catalog field.
  EXPECT_EQ(d["disc"]["album_catalog"], "074646936325");
  EXPECT_EQ(d["disc"]["disc_catalog"], "CS 8163");
  EXPECT_EQ(titles_of(d["areas"][0]), (std::vector<std::string>{"So What", "Freddie Freeloader", "Blue in Green"}));
  // Only the first track gets credits from the release; the empty strings show that they did not
  // spill over to its neighbours.
  EXPECT_EQ(titles_of(d["areas"][0], "performer"),
            (std::vector<std::string>{"Miles Davis (trumpet); John Coltrane (tenor saxophone and soprano saxophone)",
                                      "", ""}));
  EXPECT_EQ(titles_of(d["areas"][0], "composer"), (std::vector<std::string>{"Miles Davis", "", ""}));
  EXPECT_EQ(titles_of(d["areas"][0], "songwriter"), (std::vector<std::string>{"Jon Hendricks", "", ""}));
  // The multichannel area's "so what" took the release's title; its other
  // track stayed.
  EXPECT_EQ(titles_of(d["areas"][1]), (std::vector<std::string>{"So What", "Something Else"}));
  // No Discogs request is expected in this test, so authorization must be null for every host, the
  // two cover hosts included.
  for (const auto& entry : s.log()) {
    EXPECT_EQ(entry["listener"], "tls");
    EXPECT_TRUE(entry["authorization"].is_null());
  }
}

TEST_F(OnlineCli, ManualSetWinsOverTheImport) {
  kit::TempDir dir;
  const auto image = dir / "disc.iso";
  kit::write(disc({"So What", "Freddie Freeloader", "Blue in Green"}), image);
  StandIn s("mb_manual", json::array({{{"host", "musicbrainz.org"}, {"path", MB_RELEASE}, {"status", 200},
                                       {"body_file", std::string(ORVISK_TEST_DATA_DIR) + "/online/mb_release_full.json"}}}),
            "services", 20, STANDIN_SECONDS);
  ASSERT_TRUE(s.ready());
  // An area the disc does not have: refused after the fetch, nothing written.
  const auto before = file_hash(image.string());
  auto no_area = cli_test::run_cli({"edit", image.string(), "--from-musicbrainz", "5e6f-input", "--area", "mch"});
  // A request that cannot apply to this disc ends with 2, whereas a failing service, as in
  // LookupSearchFailureExitsOne, ends with 1.
  EXPECT_EQ(no_area.code, 2);
  EXPECT_EQ(no_area.err, "edit: the disc has no area 'mch'\n");
  EXPECT_EQ(file_hash(image.string()), before);
  auto r = cli_test::run_cli({"edit", image.string(), "--from-musicbrainz", "5e6f-input", "--set", "album-title", "Mine"});
  ASSERT_EQ(r.code, 0) << r.err;
  const json d = describe(image);
  // The manual value replaces just the field it names. The artist on the next line still comes
  // from the release, which shows that `--set` did not switch the import off.
  EXPECT_EQ(d["master_text"][0]["album_title"], "Mine");
  EXPECT_EQ(d["master_text"][0]["album_artist"], "Miles Davis & John Coltrane,");
}

// Builds a reply whose cover address the caller picks, so the same release can point to an
// accepted or a refused host. Some values need work before they go on the disc: the `(3)` after
// the artist's name is dropped, the barcode loses its spaces and becomes 074646936325, and the
// role is written in small letters.
json discogs_release(const std::string& cover) {
  return {{"id", 77},
          {"title", "Kind Of Blue"},
          {"artists", {{{"name", "Miles Davis (3)"}, {"join", ""}}}},
          {"year", 2024},
          {"released", "2024"},
          {"country", "US"},
          {"labels", {{{"catno", "CS 8163"}}}},
          {"images", {{{"type", "primary"}, {"uri", cover}}}},
          {"identifiers", {{{"type", "Barcode"}, {"value", "0 74646 93632 5"}}}},
          {"tracklist",
           {{{"type_", "track"}, {"position", "1"}, {"title", "So What"},
             {"extraartists", {{{"name", "John Coltrane"}, {"role", "Tenor Saxophone"}}}}},
            {{"type_", "track"}, {"position", "2"}, {"title", "Freddie Freeloader"}},
            {{"type_", "track"}, {"position", "3"}, {"title", "Blue in Green"}}}}};
}

TEST_F(OnlineCli, EditFromDiscogsKeepsTheTokenOnTheApiHost) {
  kit::TempDir dir;
  const auto image = dir / "disc.iso";
  // Each image has a folder of its own because the cover is saved next to the image as cover.jpg.
  // In a shared folder the cover of the first edit would be found when the test checks that the
  // refused one was not saved.
  const auto refused_image = dir / "other" / "disc.iso";
  const auto moved_image = dir / "moved" / "disc.iso";
  fs::create_directories(refused_image.parent_path());
  fs::create_directories(moved_image.parent_path());
  const auto spec = disc({"So What", "Freddie Freeloader", "Blue in Green"}, {}, "");
  kit::write(spec, image);
  kit::write(spec, refused_image);
  kit::write(spec, moved_image);
  // Release 77 has its cover on a Discogs host, 78 on a foreign one, and 79 answers with a
  // redirect to that foreign host. The foreign host has no route here and must not appear in the
  // request list at the end.
  StandIn s("dc_edit",
            json::array({{{"host", "api.discogs.com"}, {"path", "/releases/77"}, {"status", 200},
                          {"body", discogs_release("https://i.discogs.com/img.jpg").dump()}},
                         {{"host", "api.discogs.com"}, {"path", "/releases/78"}, {"status", 200},
                          {"body", discogs_release("https://elsewhere.test/img.jpg").dump()}},
                         {{"host", "api.discogs.com"}, {"path", "/releases/79"}, {"status", 302},
                          {"headers", {{"Location", "https://elsewhere.test/releases/79"}}}},
                         {{"host", "i.discogs.com"}, {"path", "/img.jpg"}, {"status", 200},
                          {"body_file", jpeg_file(dir.path()).string()}}}),
            "services", 20, STANDIN_SECONDS);
  ASSERT_TRUE(s.ready());
  Runs run;
  {
    // No token anywhere: refused before anything is asked.
    Settings none("");
    // Goes through `run` as well, so its output is searched too. The request list at the end has a
    // single /releases/77, the one of the next run, so this refusal sent nothing.
    auto r = run({"edit", image.string(), "--from-discogs", "77"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "edit: " + t_in("en", "cli.online_discogs_needs_token") + "\n");
  }
  // Created after the block above has closed, so the settings without a token are gone before
  // these take their place.
  Settings stored(TOKEN);

  // The token from the settings file; a release address as the id.
  auto r = run({"edit", image.string(), "--from-discogs", "https://www.discogs.com/release/77-Kind-Of-Blue", "--cover"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The words after the number in the given address are dropped: `77-Kind-Of-Blue` is read as
  // release 77.
  EXPECT_TRUE(has_line(r.out, "Release source: https://www.discogs.com/release/77")) << r.out;
  EXPECT_EQ(slurp(dir / "cover.jpg"), JPEG_BODY);
  const json d = describe(image);
  EXPECT_EQ(d["master_text"][0]["album_title"], "Kind Of Blue");
  EXPECT_EQ(d["master_text"][0]["album_artist"], "Miles Davis");
  EXPECT_EQ(d["disc"]["date"], "2024-05-17");  // the release's year only, the disc's: its month and day stay
  EXPECT_EQ(d["disc"]["album_catalog"], "074646936325");
  EXPECT_EQ(d["disc"]["disc_catalog"], "CS 8163");
  EXPECT_EQ(titles_of(d["areas"][0], "performer"), (std::vector<std::string>{"John Coltrane (tenor saxophone)", "", ""}));

  // A cover off the Discogs hosts is never asked for; the edit still saves.
  auto refused = run({"edit", refused_image.string(), "--from-discogs", "78", "--discogs-token", TOKEN, "--cover"});
  // A refused cover is a warning on the error stream, not a failure: the text of the release is
  // still saved and the exit code stays 0.
  EXPECT_EQ(refused.code, 0) << refused.err;
  EXPECT_NE(refused.err.find(t_in("en", "discogs.cover_host_refused")), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(refused_image.parent_path() / "cover.jpg"));

  // A redirect of the API is not followed: nothing fetched, nothing changed.
  const auto before = file_hash(moved_image.string());
  auto moved = run({"edit", moved_image.string(), "--from-discogs", "79", "--discogs-token", TOKEN});
  EXPECT_EQ(moved.code, 1);
  EXPECT_TRUE(moved.err.starts_with("edit: ")) << moved.err;
  EXPECT_NE(moved.err.find(t_in("en", "discogs.redirected")), std::string::npos) << moved.err;
  // The source line is printed for a release that was fetched, so its absence shows that the run
  // stopped at the redirect.
  EXPECT_EQ(moved.out.find("Release source"), std::string::npos) << moved.out;
  EXPECT_EQ(file_hash(moved_image.string()), before);

  // Read after the last run, so it covers all four of them. Host and path are joined and compared
  // as an ordered list: a repeated request, a different order or any contact with the foreign host
  // would fail.
  const auto log = s.log();
  std::vector<std::string> asked;
  for (const auto& entry : log) asked.push_back(entry["host"].get<std::string>() + entry["path"].get<std::string>());
  EXPECT_EQ(asked, (std::vector<std::string>{"api.discogs.com/releases/77", "i.discogs.com/img.jpg",
                                             "api.discogs.com/releases/78", "api.discogs.com/releases/79"}));
  expect_token_only_to_api(s);
  expect_token_nowhere(run, dir.path());
}

struct Credit {
  std::string name, instrument;
};
// Filled by position in braces, as in `{title, {}}`, so the title has to stay the first member.
struct Track {
  std::string title;
  std::vector<Credit> players;
};

// A MusicBrainz release reply with one medium; each player an instrument
// relation of the track's recording.
json mb_release(const std::string& artist, const std::string& title, const std::string& catalog,
                const std::string& barcode, const std::vector<Track>& tracks) {
  // Made an array explicitly, because a default json value is null: with no tracks, or no players
  // for the relations below, the reply would otherwise hold null where a list belongs.
  json media_tracks = json::array();
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    json relations = json::array();
    for (const auto& p : tracks[i].players)
      relations.push_back({{"type", "instrument"}, {"attributes", {p.instrument}}, {"artist", {{"name", p.name}}}});
    // Positions count from 1 while the recording ids count from 0, so the first track has position
    // 1 and recording r0.
    media_tracks.push_back({{"position", i + 1}, {"title", tracks[i].title},
                            {"recording", {{"id", "r" + std::to_string(i)}, {"relations", relations}}}});
  }
  // The id is `abc` whichever route serves the reply, and the date is a day that does not exist.
  // The date is fixed here for all callers; the credits test checks that it ends up as 2011-02-00.
  return {{"id", "abc"},
          {"title", title},
          {"date", "2011-02-30"},
          {"barcode", barcode},
          {"artist-credit", {{{"name", artist}}}},
          {"label-info", {{{"catalog-number", catalog}}}},
          {"media", {{{"position", 1}, {"tracks", media_tracks}}}}};
}

const std::string MB_ABC =
    "/ws/2/release/abc?inc=recordings+artist-credits+labels+artist-rels+recording-level-rels+work-rels+"
    "work-level-rels&fmt=json";

TEST_F(OnlineCli, CreditsOverTheTrackTextCapAreCutToNamesAndTheDryRunAgrees) {
  kit::TempDir dir;
  const auto image = dir / "disc.iso";
  kit::write(disc({"One", "Two", "Three", "Four"}), image);
  // About 19 KB of credits a track: four tracks overflow the 64 KiB block,
  // three fit.
  std::string instrument;
  // Forty times 14 letters and 39 spaces make 599 characters. One credit, `Player 10 (...)`, is
  // then 611, and thirty of them joined by `; ` come to 18,388. Four tracks need 73,552 bytes,
  // over the limit of 65,536; three need 55,164.
  for (int k = 0; k < 40; ++k) instrument += (k ? " " : "") + std::string("viola da gamba");
  std::vector<Track> tracks;
  for (const char* title : {"One", "Two", "Three", "Four"}) {
    Track t{title, {}};
    // Numbering from 10 to 39 gives every name the same nine characters, so the tracks carry
    // credits of equal size.
    for (int p = 0; p < 30; ++p) t.players.push_back({"Player " + std::to_string(10 + p), instrument});
    tracks.push_back(t);
  }
  StandIn s("trim", json::array({{{"host", "musicbrainz.org"}, {"path", MB_ABC}, {"status", 200},
                                  {"body", mb_release("Consort", "Fancies", "CS 1", "", tracks).dump()}}}),
            "services", 20, STANDIN_SECONDS);
  ASSERT_TRUE(s.ready());
  // Names track 1 alone: cutting it to its names leaves 328 bytes there, about 55,500 in all, so
  // the other three can keep their instruments.
  const std::string trimmed = "edit: track 1 (area 1): performer instruments trimmed to fit the disc text budget\n";
  const auto before = file_hash(image.string());
  auto dry = cli_test::run_cli({"edit", image.string(), "--from-musicbrainz", "abc", "--dry-run"});
  EXPECT_EQ(dry.code, 0) << dry.out;
  // The dry run must give exactly the warning the real save begins with, so that a user learns of
  // the cut before anything is written.
  EXPECT_EQ(dry.err, trimmed);
  EXPECT_TRUE(has_line(dry.out, "  " + t_in("en", "cli.dry_run.can_save"))) << dry.out;
  EXPECT_EQ(file_hash(image.string()), before);

  auto saved = cli_test::run_cli({"edit", image.string(), "--from-musicbrainz", "abc"});
  ASSERT_EQ(saved.code, 0) << saved.err;
  // The save's warnings about the kit disc's own layout follow the cut.
  EXPECT_TRUE(saved.err.starts_with(trimmed)) << saved.err;
  // Searches behind the expected line, so a second "trimmed" warning for another track would be
  // found.
  EXPECT_EQ(saved.err.find("trimmed", trimmed.size()), std::string::npos) << saved.err;
  const json d = describe(image);
  const auto performers = titles_of(d["areas"][0], "performer");
  ASSERT_EQ(performers.size(), 4u);
  std::string names;
  // The expected text of the cut track: all thirty names in order, joined by `; `, without
  // brackets. Names are kept in full; it is the instruments that go.
  for (int p = 0; p < 30; ++p) names += (p ? "; " : "") + std::string("Player ") + std::to_string(10 + p);
  EXPECT_EQ(performers[0], names);
  // The start of each text, up to the opening bracket of the second player, is enough to tell an
  // uncut track from one reduced to names.
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_TRUE(performers[i].starts_with("Player 10 (" + instrument + "); Player 11 (")) << i;
  }
  EXPECT_EQ(d["disc"]["date"], "2011-02-00");  // February has no 30th
}

TEST_F(OnlineCli, ReleaseScriptsDecideTheChannel) {
  kit::TempDir dir;
  const std::vector<std::string> titles{"So What"};
  // The first release has its catalog number in full-width characters, which look like CS8163 but
  // lie outside ISO 646. The second route matches by prefix, so the query of the request is not
  // spelled out again.
  StandIn s("scripts",
            json::array({{{"host", "musicbrainz.org"}, {"path", MB_ABC}, {"status", 200},
                          {"body", mb_release("山田太郎", "音楽の時間", "ＣＳ８１６３", "4988006", {{"So What", {}}}).dump()}},
                         {{"host", "musicbrainz.org"}, {"path", "/ws/2/release/cyr?"}, {"prefix", true}, {"status", 200},
                          {"body", mb_release("Кино", "Группа крови", "CS 2", "", {{"So What", {}}}).dump()}}}),
            "services", 20, STANDIN_SECONDS);
  ASSERT_TRUE(s.ready());

  // Japanese: a channel of its own in Shift JIS, after the English one.
  const auto ja = dir / "ja.iso";
  kit::write(disc(titles), ja);
  auto r = cli_test::run_cli({"edit", ja.string(), "--from-musicbrainz", "abc"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(has_line(r.out, "ＣＳ８１６３ was not written as a catalog number: it holds characters outside ISO "
                                  "646, the only character set a catalog number may use"))
      << r.out;
  EXPECT_TRUE(has_line(r.out, "The release text is Japanese: adding a text channel with the language ja and the "
                              "character set RIS 506 for it."))
      << r.out;
  json d = describe(ja);
  // Asserted because the entry at index 1 is read next; the added channel comes after the existing
  // one, whose index stays 0.
  ASSERT_EQ(d["locales"].size(), 2u);
  EXPECT_EQ(d["locales"][1]["language"], "ja");
  EXPECT_EQ(d["locales"][1]["char_set"], "RisShiftJis");
  // The English title is still the kit's: the Japanese text went to its own channel and replaced
  // nothing.
  EXPECT_EQ(d["master_text"][0]["album_title"], "Kind of Blue");
  EXPECT_EQ(d["master_text"][1]["album_title"], "音楽の時間");
  EXPECT_EQ(d["master_text"][1]["album_artist"], "山田太郎");
  EXPECT_EQ(d["disc"]["album_catalog"], "4988006");
  EXPECT_TRUE(d["disc"]["disc_catalog"].is_null());  // the full-width number was not written

  // Cyrillic: refused as it is, written in Latin letters with --translit.
  const auto ru = dir / "ru.iso";
  kit::write(disc(titles), ru);
  const auto before = file_hash(ru.string());
  // Refused with 2 and, by the hash below, before anything is written, so the same image can serve
  // for the second attempt.
  auto refused = cli_test::run_cli({"edit", ru.string(), "--from-musicbrainz", "cyr"});
  EXPECT_EQ(refused.code, 2);
  EXPECT_TRUE(refused.err.starts_with("edit: the release is written in Cyrillic, which no SACD character set holds ("))
      << refused.err;
  EXPECT_EQ(file_hash(ru.string()), before);
  auto latin = cli_test::run_cli({"edit", ru.string(), "--from-musicbrainz", "cyr", "--translit"});
  ASSERT_EQ(latin.code, 0) << latin.err;
  d = describe(ru);
  // The transliterated text fits the English channel, so none is added, and the release overwrites
  // the titles in channel 0.
  EXPECT_EQ(d["locales"].size(), 1u);
  EXPECT_EQ(d["master_text"][0]["album_artist"], "Kino");
  EXPECT_EQ(d["master_text"][0]["album_title"], "Gruppa krovi");
}

// Lists language and character set in channel order. The order is part of what the test compares,
// since a channel's index decides which texts belong to it.
std::vector<std::pair<std::string, std::string>> locales_of(const json& d) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& l : d["locales"]) out.emplace_back(l["language"], l["char_set"]);
  return out;
}

// A release with accented letters on a disc whose first channel cannot hold
// them: it goes into a channel that can when the disc has one; otherwise
// the refusal proposes a command, which is run as printed and fills the
// channel it adds, or the English channel it declares in ISO 8859-1 (whose
// ISO 646 text reads the same there) rather than a second English one.
TEST_F(OnlineCli, AnAccentedReleaseFillsAChannelThatHoldsItOrTheProposedCommandDoes) {
  kit::TempDir dir;
  const std::vector<std::string> titles{"So What", "Blue in Green"};
  StandIn s("accented",
            json::array({{{"host", "musicbrainz.org"}, {"path", MB_ABC}, {"status", 200},
                          {"body", mb_release("Zoë Lind", "Café Nocturne", "CS 9", "", {{"So What", {}}, {"Blue in Green", {}}}).dump()}}}),
            "services", 60, STANDIN_SECONDS);
  ASSERT_TRUE(s.ready());
  using Locales = std::vector<std::pair<std::string, std::string>>;
  // One case each: the channels the disc starts with, whether the first run is refused, the index
  // of the channel that receives the release, and the full channel list expected at the end.
  struct Row {
    std::string name;
    std::vector<kit::TextChannel> channels;
    bool proposes;            // refused first, with a command to run
    std::size_t filled;       // the channel the release lands in
    Locales after;
  };
  // As the expected lists show, set 1 is Iso646, 2 is Iso8859_1 and 3 is RisShiftJis. The first
  // disc keeps one channel, declared anew at index 0; the second gets English added at index 1;
  // the third already has a fitting channel there and needs no second command.
  const std::vector<Row> rows{
      {"iso646", {{"en", 1}}, true, 0, {{"en", "Iso8859_1"}}},
      {"ris506", {{"ja", 3}}, true, 1, {{"ja", "RisShiftJis"}, {"en", "Iso8859_1"}}},
      {"has-latin1", {{"en", 1}, {"fr", 2}}, false, 1, {{"en", "Iso646"}, {"fr", "Iso8859_1"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    kit::DiscSpec spec = disc(titles);
    spec.master.channels.entries = row.channels;
    spec.master.texts.assign(row.channels.size(), {});
    // Plain ASCII, so the same bytes serve in each of the three sets, and easy to tell from the
    // release's title.
    for (auto& texts : spec.master.texts) texts[0] = "Old Title";
    spec.stereo->channels.entries = row.channels;
    for (auto& track : spec.stereo->tracks) track.text.assign(row.channels.size(), track.text.front());
    const auto image = dir / (row.name + ".iso");
    kit::write(spec, image);
    std::vector<std::string> args{"edit", image.string(), "--from-musicbrainz", "abc"};
    auto r = cli_test::run_cli(args);
    // The refusal must come with a command that works: it is taken out of the error text and run
    // as it stands in place of the first arguments. An empty result means that no command was
    // found.
    if (row.proposes) {
      EXPECT_EQ(r.code, 1) << r.out << r.err;
      args = cli_test::proposed_command(r.err, image.string());
      ASSERT_FALSE(args.empty()) << r.err;
      r = cli_test::run_cli(args);
    }
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const json d = describe(image);
    EXPECT_EQ(locales_of(d), row.after);
    ASSERT_EQ(d["master_text"].size(), row.after.size());
    // Checked where the release went to a later channel; with `filled` at 0 the old title is the
    // one that gets replaced.
    if (row.filled != 0) {
      EXPECT_EQ(d["master_text"][0]["album_title"], "Old Title");
    }
    EXPECT_EQ(d["master_text"][row.filled]["album_title"], "Café Nocturne");
    EXPECT_EQ(d["master_text"][row.filled]["album_artist"], "Zoë Lind");
    std::vector<std::string> filled_titles;
    for (const auto& track : d["areas"][0]["tracks"])
      for (const auto& text : track["text_by_locale"])
        if (text["locale"] == row.filled) filled_titles.push_back(text["title"]);
    // The release has the same track titles as the disc, so a correct match by title leaves this
    // channel's titles as they were.
    EXPECT_EQ(filled_titles, titles);
  }
}

// `text` as the set of `channel` stores it, as a kit disc takes its texts.
std::string stored(const kit::TextChannel& channel, const std::string& text) {
  // A kit disc takes raw bytes, so text for a Shift JIS or ISO 8859-1 channel has to be encoded
  // first. Text the set cannot hold is reported as a failure and gives an empty string, without
  // reading an empty result.
  const auto bytes = sacd_core::text::CharSet::from_disc_code(channel.charset_code).encode(text, "");
  EXPECT_TRUE(bytes.has_value()) << text;
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A disc of two channels, each with its own album title and track titles.
kit::DiscSpec two_channel_disc(const std::vector<kit::TextChannel>& channels, const std::vector<std::string>& albums,
                               const std::vector<std::vector<std::string>>& titles) {
  // The first title list sets the number of tracks; its texts are replaced below. Each further
  // list must be at least as long, and there must be a channel for each album title and each list.
  kit::DiscSpec d = disc(titles.front());
  d.master.channels.entries = channels;
  d.master.texts.clear();
  for (std::size_t c = 0; c < albums.size(); ++c) {
    kit::MasterStrings m{};
    m[0] = stored(channels[c], albums[c]);
    d.master.texts.push_back(m);
  }
  d.stereo->channels.entries = channels;
  // Turns the lists round: `titles` is ordered by channel and then track, the disc by track and
  // then channel, so `titles[1][0]` becomes the second text of the first track.
  for (std::size_t j = 0; j < d.stereo->tracks.size(); ++j) {
    d.stereo->tracks[j].text.clear();
    for (std::size_t c = 0; c < titles.size(); ++c) d.stereo->tracks[j].text.push_back({{1, stored(channels[c], titles[c][j])}});
  }
  return d;
}

// Selects texts by their channel index. A track without a text in that channel adds nothing, so
// the result can be shorter than the track list, unlike that of `titles_of`.
std::vector<std::string> titles_in_channel(const json& area, std::size_t channel) {
  std::vector<std::string> out;
  for (const auto& track : area["tracks"])
    for (const auto& text : track["text_by_locale"])
      if (text["locale"] == channel) out.push_back(text["title"]);
  return out;
}

// The channel a release fills is the one the window fills: a channel whose
// set holds the release and whose titles match it best, a Latin one for a
// Latin release; its tracks are matched by their titles in that channel,
// and the command says which channel it filled, in either language.
TEST_F(OnlineCli, AReleaseFillsTheChannelWhoseTitlesItMatches) {
  kit::TempDir dir;
  const std::vector<std::string> ja{"星の歌", "夜明け", "海へ", "風の道", "月光", "雨の日", "帰り道", "終わりに"};
  const std::vector<std::string> es{"Canción de la estrella", "Amanecer", "Hacia el mar", "El camino del viento",
                                    "Luz de luna", "Día de lluvia", "El regreso", "Al final"};
  const std::vector<std::string> en{"Star Song", "Daybreak", "To the Sea", "Wind Road", "Moonlight", "Rainy Day",
                                    "Homeward", "At the End"};
  // The Spanish tracks repeat the disc's second channel word for word, while the ASCII titles
  // match nothing in either channel, so the choice of channel there cannot rest on the titles.
  std::vector<Track> es_tracks, ascii_tracks;
  for (const auto& title : es) es_tracks.push_back({title, {}});
  for (const auto& title : {"Song of the Star", "Dawn", "Seaward", "Wind", "Moon", "Rain", "Return", "Finale"})
    ascii_tracks.push_back({title, {}});
  StandIn s("channels",
            json::array({{{"host", "musicbrainz.org"}, {"path", MB_ABC}, {"status", 200},
                          {"body", mb_release("Orquesta Solar", "Estrella nueva", "CS 1", "", es_tracks).dump()}},
                         {{"host", "musicbrainz.org"}, {"path", "/ws/2/release/ascii?"}, {"prefix", true}, {"status", 200},
                          {"body", mb_release("Solar Orchestra", "New Star", "CS 2", "", ascii_tracks).dump()}}}),
            "services", 60, STANDIN_SECONDS);
  ASSERT_TRUE(s.ready());
  struct Row {
    std::string name, lang, release;
    std::vector<std::string> second;
    kit::TextChannel second_channel;
    std::vector<std::string> filled_titles;
    std::string says;
  };
  const std::vector<Row> rows{
      {"Spanish release, Spanish second channel", "en", "abc", es, {"es", 2}, es,
       "The release fills language 1 (es, ISO 8859-1): its tracks are matched by their titles there."},
      {"the same in Russian", "ru", "abc", es, {"es", 2}, es,
       "Релиз заполняет язык 1 (es, ISO 8859-1): его треки сопоставлены по названиям в этом языке."},
      // Titles that match in no channel are left as they are.
      {"ASCII release, English second channel", "en", "ascii", en, {"en", 1}, en,
       "The release fills language 1 (en, ISO 646 IRV): its tracks are matched by their titles there."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Release and language together give each row its own image: abcen, abcru and asciien. The two
    // Spanish rows would otherwise share one.
    const auto image = dir / (row.release + row.lang + ".iso");
    // Japanese comes first on every disc, so a command that simply filled channel 0 would
    // overwrite it and fail the checks below.
    kit::write(two_channel_disc({{"ja", 3}, row.second_channel}, {"古い題", "Old"}, {ja, row.second}), image);
    const auto r = cli_test::run_cli({"--lang", row.lang, "edit", image.string(), "--from-musicbrainz", row.release});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(has_line(r.out, row.says)) << r.out;
    const json d = describe(image);
    // The Japanese text stays as it was; the release's goes where it belongs.
    EXPECT_EQ(d["master_text"][0]["album_title"], "古い題");
    EXPECT_EQ(titles_in_channel(d["areas"][0], 0), ja);
    EXPECT_EQ(d["master_text"][1]["album_title"], row.release == "abc" ? "Estrella nueva" : "New Star");
    // The second channel's titles end as they began in every row, for different reasons: the
    // Spanish ones equal the release's, and the English ones found no match and were left alone.
    // The album title above is what shows that the channel was filled.
    EXPECT_EQ(titles_in_channel(d["areas"][0], 1), row.filled_titles);
  }
}

}  // namespace

#endif
