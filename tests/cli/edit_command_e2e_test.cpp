// The edit command through the real program: what it prints, its exit codes
// and what it leaves on disk, on kit images.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kit/image.hpp"
#include "kit/oracle.hpp"
#include "kit/temp.hpp"
#include "orvisk/diag_render.hpp"
#include "run_cli.hpp"
#include "sacd_core/text/text.hpp"

namespace {

namespace fs = std::filesystem;
using cli_test::lines_of;
using cli_test::file_hash;
using cli_test::run_cli;
using sacd_core::text::CharSet;

// Text as a channel of `code` stores it.
std::string stored(std::uint8_t code, std::string_view text) {
  // A failed encode records a test failure but doesn't stop the test: the caller goes on with an
  // empty string. Text handed to this helper has to exist in the character set of `code`.
  auto bytes = CharSet::from_disc_code(code).encode(text, "kit");
  EXPECT_TRUE(bytes.has_value()) << text;
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// One stereo area of three tracks, one text channel of `code`.
kit::DiscSpec one_channel_disc(std::uint8_t code, const std::string& lang) {
  // The disc and the area declare the same single channel, so number 0 means the same language and
  // character set in both. Album text, area text and track titles go through stored(), since the
  // kit takes bytes as the disc holds them, not UTF-8.
  kit::DiscSpec d;
  d.master.channels.entries = {{lang, code}};
  kit::MasterStrings m{};
  m[0] = stored(code, "Old Album");
  m[1] = stored(code, "Old Artist");
  d.master.texts = {m};
  kit::AreaSpec a;
  a.channels.entries = {{lang, code}};
  a.area_text = {{stored(code, "Old description"), "", "", ""}};
  a.track_text_sectors = 3;
  a.track_text_heap = 4096;
  a.pad_sectors = 2;
  a.tracks.clear();
  for (int i = 0; i < 3; ++i) {
    kit::TrackSpec t;
    // The middle value runs 20, 21, 22, so no two tracks have the same duration.
    t.duration = {0, static_cast<std::uint8_t>(20 + i), 0};
    // The 1 is the text type that describe reports as `title`. The outer list has one entry per
    // channel, here just one.
    t.text = {{{1, stored(code, "Track " + std::to_string(i + 1))}}};
    a.tracks.push_back(t);
  }
  d.stereo = a;
  return d;
}


// Gathers the string values at any depth of a JSON document, so a test can ask whether a text is
// shown without fixing where. Duplicates collapse in the set, and parse throws if the document
// isn't valid JSON.
std::set<std::string> json_strings(const std::string& doc) {
  std::set<std::string> out;
  // An explicit stack replaces recursion. The order of the visit doesn't matter because the result
  // is a set.
  std::vector<nlohmann::json> stack{nlohmann::json::parse(doc)};
  while (!stack.empty()) {
    auto j = std::move(stack.back());
    stack.pop_back();
    if (j.is_string()) out.insert(j.get<std::string>());
    // Iterating over an nlohmann object yields its values, so key names are never collected and
    // can't be mistaken for a text that was read back.
    if (j.is_array() || j.is_object())
      for (auto& v : j) stack.push_back(v);
  }
  return out;
}

// `cmp -l` prints a line for each differing byte: its offset counted from 1, then the two byte
// values in octal. The values are read only to step to the next line. Taking 1 off the offset
// before dividing keeps the last byte of a sector in that sector: with 2048-byte sectors, offset
// 2048 gives sector 0 and offset 1046529 gives 511. Identical files give an empty set.
std::set<std::uint64_t> differing_sectors(const fs::path& a, const fs::path& b) {
  const auto r = kit::run_command("cmp -l " + kit::shell_quote(a.string()) + " " + kit::shell_quote(b.string()));
  std::set<std::uint64_t> out;
  std::istringstream lines(r.output);
  std::uint64_t offset = 0;
  unsigned x = 0, y = 0;
  while (lines >> offset >> x >> y) out.insert((offset - 1) / kit::kSector);
  return out;
}

// Looks only at the direct children of `dir`, and only at folders, so images and copies lying
// beside a backup aren't counted. Directory iteration has no fixed order, so callers shouldn't
// rely on which backup comes first when there are several.
std::vector<fs::path> backups_in(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_directory() && e.path().filename().string().starts_with("backup_")) out.push_back(e.path());
  return out;
}

// The suffix is added to the full file name, not put in place of the extension: disc.iso gives
// disc.iso.unfinished-write.json in the same folder.
fs::path marker_of(const fs::path& image) { return fs::path(image.string() + ".unfinished-write.json"); }

}  // namespace

// Every character set: a disc text, a track title and an area text go in
// place, read back, and touch only their own sectors.
TEST(EditCommand, TextEditsInPlaceInEveryCharacterSet) {
  struct Row {
    // `code` and `lang` build the disc. The three texts are passed on the command line and must
    // later come back unchanged from describe.
    std::uint8_t code;
    const char* lang;
    std::string album, title, description;
  };
  // Codes 5 and 6 share the language zh, so for those two rows the code alone decides how the text
  // is stored.
  const Row rows[] = {
      {1, "en", "Blue Tide", "Slow Water", "Live at the harbour"},
      {2, "fr", "Caf\u00e9 Noir", "\u00c9t\u00e9", "Enregistr\u00e9 \u00e0 Lyon"},
      {3, "ja", "\u9752\u3044\u5b50\u5348\u7dda", "\u590f", "\u89e3\u8aac"},
      {4, "ko", "\ud478\ub978\uc790\uc624\uc120", "\uc5ec\ub984", "\ud574\uc124"},
      {5, "zh", "\u84dd\u8272\u5b50\u5348\u7ebf", "\u590f\u5929", "\u8bf4\u660e"},
      {6, "zh", "\u85cd\u8272\u5b50\u5348\u7dda", "\u590f\u5929", "\u8aaa\u660e"},
      {7, "de", "Gr\u00fc\u00dfe", "Stra\u00dfe", "Aufnahme"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("set " + std::to_string(row.code));
    // A new folder for each row: the check for exactly one backup below would fail if rows shared
    // one.
    kit::TempDir dir{"edit-cs"};
    const fs::path img = dir / "disc.iso";
    const kit::Layout layout = kit::write(one_channel_disc(row.code, row.lang), img);
    // The edit overwrites disc.iso, so the comparison needs a copy taken beforehand. Being a plain
    // file, the copy doesn't count as a backup.
    const auto before = dir / "before.iso";
    fs::copy_file(img, before);

    // One run carries three texts, one of each kind, which is where the "3 texts" in the expected
    // output comes from. Track numbers on the command line start at 1.
    const auto r = run_cli({"edit", img.string(), "--set", "album-title", row.album, "--set-track", "stereo", "2",
                            "title", row.title, "--set-area-text", "stereo", "description", row.description});
    ASSERT_EQ(r.code, 0) << r.err << r.out;
    // Standard error holds only the warnings about what the disc already had.
    for (const auto& l : lines_of(r.err)) EXPECT_TRUE(l.starts_with("  ")) << l;
    const auto backups = backups_in(dir.path());
    // This has to be an ASSERT, because backups[0] is used from here on.
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(fs::exists(backups[0] / "manifest.json"));
    EXPECT_FALSE(fs::exists(marker_of(img)));

    const auto changed = differing_sectors(before, img);
    const auto& area = layout.areas[0];
    // The sectors an edit of these texts may touch. The area has two copies, at toc1 and toc2, and
    // its track text lies at the same offset from each, so a block of 3 text sectors adds 6
    // entries to the five listed here.
    std::set<std::uint64_t> allowed = {511, 521, 531, area.toc1, area.toc2};
    for (std::uint32_t s = 0; s < area.block.track_text_sectors; ++s) {
      allowed.insert(area.toc1 + area.block.track_text + s);
      allowed.insert(area.toc2 + area.block.track_text + s);
    }
    // This checks one direction only: a changed sector must be allowed, but an allowed one needn't
    // have changed. An empty set would pass, so the two checks that follow demand that the edit
    // really reached the disc text and the area.
    for (auto s : changed) EXPECT_TRUE(allowed.contains(s)) << "sector " << s;
    EXPECT_TRUE(changed.contains(511));
    EXPECT_TRUE(changed.contains(area.toc1));

    // "Sectors written" is compared with the number of sectors that differ on disk, so a sector
    // rewritten with the same bytes and counted by the program would fail here. The final size is
    // the size the kit first wrote, because an in-place edit doesn't change the length.
    const std::vector<std::string> want = {
        "The backup will be saved next to the image: " + dir.path().string(),
        "Done: the image was edited in place.",
        "  Backup: " + backups[0].string(),
        "  Sectors written: " + std::to_string(changed.size()),
        "  Final image size: " + std::to_string(layout.file_size()) + " bytes",
        "  Text written in language 0 (" + std::string(row.lang) + ", " +
            orvisk::diag_render::charset_code_name_in(row.code, "charsetShort") + "): 3 texts",
    };
    EXPECT_EQ(lines_of(r.out), want);

    const auto d = run_cli({"describe", "--json", img.string()});
    ASSERT_EQ(d.code, 0) << d.err;
    // The texts are looked up among all strings of the JSON, so this test doesn't depend on which
    // key describe puts them under.
    const auto shown = json_strings(d.out);
    for (const auto& text : {row.album, row.title, row.description}) EXPECT_TRUE(shown.contains(text)) << text;
  }
}

// Refusals: the exact lines on standard error, the exit code, and an image
// left byte for byte as it was.
TEST(EditCommand, RefusalsLeaveTheImageAlone) {
  kit::TempDir dir{"edit-refuse"};
  const fs::path img = dir / "disc.iso";
  kit::DiscSpec spec = kit::sample_disc();
  // Leaves a single area, number 0. The rows that ask for area 1 and for `mch` depend on this.
  spec.multichannel.reset();
  kit::write(spec, img);
  const fs::path not_sacd = dir / "plain.iso";
  {
    // 600 sectors of 2048 zero bytes, 1,228,800 in all, so the file reaches past sectors 511, 521
    // and 531 but holds no disc data. The enclosing block closes the stream, which puts the bytes
    // on disk before the program reads them.
    std::ofstream f(not_sacd, std::ios::binary);
    f << std::string(600 * 2048, '\0');
  }
  const std::string I = img.string();
  struct Row {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  // Exit code 1 belongs to the unrecognised image and the three unusable release ids; the other
  // rows end with 2. Some rows pin a reading of the arguments: `--cover` after `album-title`
  // counts as a missing value, not as the title; a token of blanks counts as no token; `-` asks
  // for a track's marks to be removed; and `--translit` alone changes nothing, so it isn't an
  // edit.
  const Row rows[] = {
      {{"edit"}, 2, "edit: no path to the .iso image given\n\n"},
      {{"edit", I, "--locale", "8"}, 2, "edit: --locale: channel index 0..7 (max 8 channels)\n"},
      {{"edit", I, "--set", "album-title", "--cover"}, 2, "edit: key --set <field> <value> requires a value\n"},
      {{"edit", I, "--output", ""}, 2, "edit: --output has an empty value - give a file\n"},
      {{"edit", I, "--set-track", "1", "1", "title", "X"}, 2,
       "edit: --set-track: area 1 is out of range (the disc has 1 area)\n"},
      {{"edit", I, "--set-track", "mch", "1", "title", "X"}, 2, "edit: the disc has no area 'mch'\n"},
      {{"edit", I, "--set-index", "stereo", "2", "0:00"}, 2,
       "edit: --set-index: a mark at the very start of the track is not allowed - the track itself begins there\n"},
      {{"edit", I, "--set-index", "stereo", "2", "0:08,0:05"}, 2,
       "edit: --set-index: the times of a track must rise - give them from the earliest to the latest\n"},
      {{"edit", I, "--set-index", "stereo", "2", "-"}, 2,
       "--set-index: this would remove every index mark of the area - the SACD index list cannot be left empty, so "
       "keep at least one mark\n"},
      {{"edit", I, "--set-genre-album", "Jazz", "--set-genre-album", "Pop Music", "--set-genre-album", "Rock Music",
        "--set-genre-album", "Blues", "--set-genre-album", "Folk"},
       2, "edit: --set-genre-album: at most 4 genres can be given, not 5\n"},
      {{"edit", not_sacd.string(), "--set", "album-title", "X"}, 1, "edit: file not recognised as a SACD image\n"},
      {{"edit", I, "--translit"}, 2, "edit: no field given to change\n"},
      // The online import's refusals, all before anything is asked of a service.
      {{"edit", I, "--from-musicbrainz", "https://musicbrainz.org/release/?x", "--set", "album-title", "X"}, 1,
       "edit: no MusicBrainz release id (MBID) found in the text given - give the id or the release link\n"},
      {{"edit", I, "--from-discogs", "https://www.discogs.com/master/96559"}, 1,
       "edit: this is a Discogs master link, which names a group of editions - give the link of one release (it "
       "contains release/)\n"},
      {{"edit", I, "--from-discogs", "-12"}, 1, "edit: '-12' is neither a Discogs release number nor a release link\n"},
      {{"edit", I, "--from-discogs", "12345", "--discogs-token", " \t"}, 2,
       "edit: loading from Discogs needs a token - pass --discogs-token <t>, or set it in the application settings "
       "(MusicBrainz needs no token)\n"},
      {{"edit", I, "--area-locale", "3", "--set-track", "stereo", "1", "title", "X"}, 2,
       "edit: There are 2 languages in the stereo area (numbers 0 and 1); it has no area language 3. Name one of its "
       "numbers with --area-locale, or drop the key - then the title goes into the disc language given by --locale. "
       "The image is unchanged.\n"},
  };
  // Taken once, before the first run. Later runs are compared with this same value, so a change
  // made by one row can't become the baseline for the next.
  const auto hash = file_hash(I);
  for (const auto& row : rows) {
    std::string shown;
    for (const auto& a : row.args) shown += " " + a;
    SCOPED_TRACE(shown);
    // The same refusal with --dry-run: these end before the dry run.
    std::vector<std::vector<std::string>> runs{row.args};
    // The key goes in right after the image path: edit, image, --translit becomes edit, image,
    // --dry-run, --translit. The bare `edit` row has one argument, so inserting at position 2
    // would run past its end; the size check keeps it out.
    if (row.args.size() > 2) {
      runs.push_back(row.args);
      runs.back().insert(runs.back().begin() + 2, "--dry-run");
    }
    for (const auto& args : runs) {
      const auto r = run_cli(args);
      EXPECT_EQ(r.code, row.code) << r.err;
      EXPECT_EQ(r.err, row.err);
      EXPECT_EQ(file_hash(I), hash);
      // A refusal must come before the backup is made, not merely before the image is written.
      EXPECT_TRUE(backups_in(dir.path()).empty());
    }
  }
}

// An area listing English alone on a disc of English and German: a French
// title lines the area up with the disc, which leaves German there with no
// text. The refusal names the language and the area, in both languages.
TEST(EditCommand, AStrandedLanguageIsNamedWithItsArea) {
  kit::TempDir dir{"edit-stranded"};
  const fs::path img = dir / "disc.iso";
  kit::DiscSpec spec = kit::sample_disc();
  spec.multichannel.reset();
  // Channels and texts are parallel lists: two channels on the disc need two master texts, and the
  // area cut down to English needs one area text and one text list per track.
  spec.master.channels.entries = {{"en", 2}, {"de", 2}};
  spec.master.texts = {spec.master.texts[0], spec.master.texts[0]};
  spec.stereo->channels.entries = {{"en", 2}};
  spec.stereo->area_text.resize(1);
  for (auto& t : spec.stereo->tracks) t.text.resize(1);
  kit::write(spec, img);
  const std::string I = img.string();
  const auto hash = file_hash(I);
  // The disc has languages 0 (en) and 1 (de), so the added French becomes 2, and `--locale 2`
  // points the title at it.
  const std::vector<std::string> edit{"edit", I, "--add-locale", "fr", "--locale", "2", "--set", "album-title", "Album",
                                      "--set-track", "stereo", "1", "title", "Titre"};
  struct Row {
    std::vector<std::string> lang;
    std::string said;
  };
  const Row rows[] = {
      {{}, "Stereo area: this would leave its text language de with no title and no area text"},
      {{"--lang", "ru"}, "Область «Стерео»: после этого у её языка текста de не останется"},
  };
  for (const auto& row : rows) {
    // `--lang` goes ahead of the `edit` word, so the language words start the list and the command
    // follows.
    std::vector<std::string> args = row.lang;
    args.insert(args.end(), edit.begin(), edit.end());
    const auto r = run_cli(args);
    EXPECT_NE(r.code, 0);
    // Only part of the message is compared, enough to show the language code and the area in the
    // chosen interface language. The exit code is likewise only required not to be 0.
    EXPECT_NE(r.err.find(row.said), std::string::npos) << r.err;
    EXPECT_EQ(file_hash(I), hash);
  }
}

namespace {

// A version 1.30 disc of two areas with two Latin channels (en, de) whose
// titles are written in small letters.
kit::DiscSpec two_area_130_disc() {
  kit::DiscSpec d = kit::sample_disc();
  kit::set_version(d, 1, 30);
  d.master.channels.entries = {{"en", 2}, {"de", 2}};
  kit::MasterStrings m{};
  m[0] = "the quiet sea";
  m[1] = "anna verlaine";
  // Both channels start with the same disc texts, so an edit meant for one channel shows up as a
  // difference between them.
  d.master.texts = {m, m};
  // The loop goes over pointers so that the areas inside `d` are changed; a braced list of the
  // areas themselves would hold copies. Both areas must be present in the sample disc, since they
  // are dereferenced unchecked.
  for (auto* area : {&*d.stereo, &*d.multichannel}) {
    area->channels.entries = {{"en", 2}, {"de", 2}};
    area->track_text_sectors = 3;
    area->track_text_heap = 4096;
    area->area_text = {{"Programme", "", "", ""}, {"Programm", "", "", ""}};
    // One inner list per channel, in the order declared above: en first, then de.
    for (auto& t : area->tracks) t.text = {{{1, "slow water"}}, {{1, "langsames wasser"}}};
  }
  return d;
}

// If describe fails, this records the failure with its error text and returns a null JSON value,
// so the output of a failed run is never parsed.
nlohmann::json describe_json(const fs::path& img) {
  const auto r = run_cli({"describe", "--json", img.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  return r.code == 0 ? nlohmann::json::parse(r.out) : nlohmann::json{};
}

}  // namespace

TEST(EditCommand, ValueAndLocaleEditsReadBack) {
  using J = nlohmann::json;
  struct Row {
    const char* what;
    std::vector<std::string> args;
    // The documents are passed by value so that the checks can use the non-const operator[]. For a
    // missing key it yields null, which makes the comparison fail instead of being undefined.
    std::function<void(J before, J after)> check;
  };
  // Index marks read back as frames, 75 to the second: 0:05 is 5 * 75 = 375, and 0:10:30 is 10 *
  // 75 + 30 = 780. Rows without `--locale` expect their disc text in channel 0.
  const Row rows[] = {
      {"isrc", {"--set-isrc", "stereo", "1", "USABC1234567"},
       [](J, J a) { EXPECT_EQ(a["areas"][0]["tracks"][0]["isrc"], "USABC1234567"); }},
      {"index marks", {"--set-index", "stereo", "2", "0:05,0:10:30"},
       [](J, J a) { EXPECT_EQ(a["areas"][0]["tracks"][1]["index_marks"], J({375, 780})); }},
      {"track web link", {"--set-track-weblink", "stereo", "1", "https://example.org/t1"},
       [](J, J a) { EXPECT_EQ(a["areas"][0]["track_weblinks"][0], "https://example.org/t1"); }},
      {"date", {"--set-date", "2011-09-26"}, [](J, J a) { EXPECT_EQ(a["disc"]["date"], "2011-09-26"); }},
      {"genres",
       {"--set-genre-album", "jazz", "--set-genre-disc", " Blues ", "--set-genre-track", "mch", "all", "Classical"},
       [](J, J a) {
         // Genre names are matched whatever their case and surrounding blanks: `jazz` gives 14 and
         // " Blues " gives 29. Album and disc genres are lists, while a track has a single genre
         // object.
         EXPECT_EQ(a["disc"]["album_genre"][0]["index"], 14);
         EXPECT_EQ(a["disc"]["disc_genre"][0]["index"], 29);
         for (const auto& t : a["areas"][1]["tracks"]) EXPECT_EQ(t["genre"]["index"], 5);
       }},
      {"a new channel", {"--add-locale", "ja", "--locale", "2", "--set", "album-title", "\u9752\u3044\u6d77"},
       [](J, J a) {
         // ASSERT_EQ returns from this lambda only. That is enough to skip the [2] lookups below
         // when the channel wasn't added; the loop over the rows carries on.
         ASSERT_EQ(a["locales"].size(), 3u);
         EXPECT_EQ(a["locales"][2]["language"], "ja");
         EXPECT_EQ(a["master_text"][2]["album_title"], "\u9752\u3044\u6d77");
       }},
      {"transliteration", {"--translit", "--set", "album-artist", "\u041a\u0432\u0430\u0440\u0442\u0435\u0442"},
       [](J, J a) { EXPECT_EQ(a["master_text"][0]["album_artist"], "Kvartet"); }},
      {"title case of channel 1", {"--title-case", "--locale", "1"},
       [](J b, J a) {
         // `--title-case` needs no new text: it rewrites what the chosen channel already holds, on
         // the disc and in the tracks. Channel 0 must stay in small letters in both places.
         EXPECT_EQ(a["master_text"][1]["album_title"], "The Quiet Sea");
         EXPECT_EQ(a["master_text"][1]["album_artist"], "Anna Verlaine");
         EXPECT_EQ(a["master_text"][0], b["master_text"][0]);
         EXPECT_EQ(a["areas"][0]["tracks"][0]["text_by_locale"][1]["title"], "Langsames Wasser");
         EXPECT_EQ(a["areas"][0]["tracks"][0]["text_by_locale"][0]["title"], "slow water");
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    kit::TempDir dir{"edit-values"};
    const fs::path img = dir / "disc.iso";
    kit::write(two_area_130_disc(), img);
    // Read before the edit runs, because the edit works in place and the old texts can't be read
    // from the image afterwards.
    const auto before = describe_json(img);
    std::vector<std::string> args{"edit", img.string()};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const auto r = run_cli(args);
    ASSERT_EQ(r.code, 0) << r.err;
    row.check(before, describe_json(img));
  }
}

// Transliteration leaves these two letters as they are, unlike those of the Kvartet row, so
// Cyrillic remains for a Latin channel. The run must then stop with code 1 and not store a text
// with letters lost.
TEST(EditCommand, ResidualCyrillicIsWarnedAboutAndRefused) {
  kit::TempDir dir{"edit-translit"};
  const fs::path img = dir / "disc.iso";
  kit::write(two_area_130_disc(), img);
  const auto hash = file_hash(img.string());
  const auto r = run_cli({"edit", img.string(), "--translit", "--set", "album-title", "\u0407\u0457"});
  EXPECT_EQ(r.code, 1);
  const auto err = lines_of(r.err);
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err[0], "edit: after transliteration, this text still holds Cyrillic letters: \u0407\u0457");
  EXPECT_EQ(file_hash(img.string()), hash);
}

// The steps build on each other: the first creates `out`, the next ones need it to exist, and the
// source hash taken at the start is checked again after the first run and after each attempt to
// name the source as output.
TEST(EditCommand, OutputWritesANewImageAndLeavesTheSource) {
  kit::TempDir dir{"edit-output"};
  const fs::path img = dir / "disc.iso";
  const auto layout = kit::write(two_area_130_disc(), img);
  const auto hash = file_hash(img.string());
  const fs::path out = dir / "new.iso";

  auto r = run_cli({"edit", img.string(), "--output", out.string(), "--set", "album-title", "Harbour"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The whole report is compared. It has no backup line, and the folder is checked for backups
  // too: the source isn't touched, so there is nothing to back up.
  EXPECT_EQ(lines_of(r.out),
            (std::vector<std::string>{"Done: a new image was written " + out.string() + " (" +
                                          std::to_string(layout.file_size()) + " bytes).",
                                      "  The original image is unchanged: " + img.string(),
                                      "  Text written in language 0 (en, ISO 8859-1): 1 text"}));
  EXPECT_EQ(file_hash(img.string()), hash);
  EXPECT_TRUE(backups_in(dir.path()).empty());
  EXPECT_FALSE(fs::exists(marker_of(img)));
  EXPECT_EQ(describe_json(out)["master_text"][0]["album_title"], "Harbour");

  // An existing output needs --force; a folder is never replaced.
  const auto out_hash = file_hash(out.string());
  r = run_cli({"edit", img.string(), "--output", out.string(), "--set", "album-title", "Other"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "edit: output already exists: " + out.string() + " (use --force to overwrite it)\n");
  EXPECT_EQ(file_hash(out.string()), out_hash);
  // `-f` is the short form of `--force`. It is given here to show that even force doesn't let a
  // folder be replaced.
  r = run_cli({"edit", img.string(), "--output", dir.path().string(), "-f", "--set", "album-title", "Other"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "edit: the output is a folder, not a file: " + dir.path().string() +
                       " (give the path of an image file)\n");
  r = run_cli({"edit", img.string(), "--output", out.string(), "--force", "--set", "album-title", "Other"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(describe_json(out)["master_text"][0]["album_title"], "Other");

  // The source itself, however it is named.
  fs::create_directory(dir / "sub");
  fs::create_symlink(img, dir / "link.iso");
  // Three spellings that differ from the source path as text but reach the same file. Joining
  // paths doesn't normalise them, so `.` and `..` stay in the string, and `sub` must exist for
  // `sub/..` to resolve. The source also exists and no force is given, yet the code is 2 and not
  // the 1 of an existing output: the same-file check comes first.
  for (const auto& same : {(dir.path() / "." / "disc.iso").string(), (dir.path() / "sub" / ".." / "disc.iso").string(),
                           (dir / "link.iso").string()}) {
    r = run_cli({"edit", img.string(), "--output", same, "--set", "album-title", "Other"});
    EXPECT_EQ(r.code, 2) << same;
    EXPECT_EQ(r.err,
              "edit: --output matches the input image - refused (it would destroy the source image); specify a "
              "different path\n");
    EXPECT_EQ(file_hash(img.string()), hash);
  }

  // A stale partial file is refused, never removed.
  const fs::path fresh = dir / "fresh.iso";
  // The name is the full output name with .partial added. A file already there makes the run fail
  // before fresh.iso appears.
  const fs::path partial = dir / "fresh.iso.partial";
  {
    std::ofstream f(partial);
    f << "stale";
  }
  r = run_cli({"edit", img.string(), "--output", fresh.string(), "--set", "album-title", "Other"});
  EXPECT_EQ(r.code, 1);
  // Only the start of the message is compared; the reason after the colon is left open.
  EXPECT_TRUE(r.err.starts_with("edit: could not write the new image: ")) << r.err;
  EXPECT_TRUE(fs::exists(partial));
  EXPECT_FALSE(fs::exists(fresh));
}

TEST(EditCommand, ACharsetRefusalProposesACommandThatWorks) {
  kit::TempDir dir{"edit-remedy"};
  const fs::path img = dir / "disc.iso";
  kit::write(one_channel_disc(2, "en"), img);
  const auto hash = file_hash(img.string());
  const std::string title = "\u3072\u304b\u308a";  // hiragana: Shift JIS with certainty
  auto r = run_cli({"edit", img.string(), "--set", "album-title", title});
  EXPECT_EQ(r.code, 1);
  const auto err = lines_of(r.err);
  // The lines are checked one by one below, so the count must be exact before they are indexed.
  ASSERT_EQ(err.size(), 4u) << r.err;
  // The title has three characters the channel can't hold. The message names the first and counts
  // the rest, hence "and 2 more".
  EXPECT_EQ(err[0], "edit: warning: character '\u3072' is not in the disc encoding (ISO 8859-1) (and 2 more) - key "
                    "--set album-title");
  EXPECT_EQ(err[1], "edit: character '\u3072' is not in the disc encoding (ISO 8859-1).");
  EXPECT_TRUE(err[2].starts_with("  These titles need a text channel in ")) << err[2];
  // The disc has one language, number 0, so the added one will be number 1. That is the value the
  // printed command gives to `--locale`.
  EXPECT_EQ(err[3], "    orvisk-cli edit <image.iso> --add-locale ja --locale 1 [fields...]");
  EXPECT_EQ(file_hash(img.string()), hash);

  // The printed command, with the image and the field filled in.
  r = run_cli({"edit", img.string(), "--add-locale", "ja", "--locale", "1", "--set", "album-title", title});
  ASSERT_EQ(r.code, 0) << r.err;
  // The new language holds the title under index 1. The second run could use the same image
  // because the refusal had left it unchanged.
  EXPECT_EQ(describe_json(img)["master_text"][1]["album_title"], title);
}

// A track text no channel of the disc can hold: the command the refusal
// proposes, with the field filled in, adds the channel, puts the text in
// and saves, though the new channel was given no album or disc text. The
// new channel is named as a disc language (--locale) or as the area's own
// (--area-locale): one step either way.
TEST(EditCommand, TheProposedChannelTakesATrackTextInOneStep) {
  const std::string title = "\u3072\u304b\u308a";  // hiragana: Shift JIS with certainty
  for (const std::string channel_key : {"--locale", "--area-locale"}) {
    SCOPED_TRACE(channel_key);
    // A new disc for each key: the successful run adds a language, after which the same command
    // would no longer point at a new one.
    kit::TempDir dir{"edit-remedy-track"};
    const fs::path img = dir / "disc.iso";
    kit::write(one_channel_disc(2, "en"), img);
    auto r = run_cli({"edit", img.string(), "--set-track", "stereo", "1", "title", title});
    EXPECT_EQ(r.code, 1);
    const auto err = lines_of(r.err);
    ASSERT_FALSE(err.empty()) << r.err;
    // The proposed command is the last line, and it uses `--locale` in both passes; `channel_key`
    // only matters for the run that follows.
    EXPECT_EQ(err.back(), "    orvisk-cli edit <image.iso> --add-locale ja --locale 1 [fields...]") << r.err;

    r = run_cli({"edit", img.string(), "--add-locale", "ja", channel_key, "1", "--set-track", "stereo", "1", "title", title});
    ASSERT_EQ(r.code, 0) << r.err;
    // Numbered as describe lists the languages, from 1.
    EXPECT_NE(r.out.find("Language 2 is new and was given no album or disc text, which every language needs; it takes "
                         "\"Old Album\" from language 1."),
              std::string::npos)
        << r.out;
    const auto described = describe_json(img);
    // RIS 506 holds Latin letters in their full-width form.
    EXPECT_EQ(described["master_text"][1]["album_title"], "\uff2f\uff4c\uff44\u3000\uff21\uff4c\uff42\uff55\uff4d")
        << described["master_text"].dump();
    EXPECT_EQ(described["areas"][0]["tracks"][0]["text_by_locale"][1]["title"], title) << described.dump();
    EXPECT_EQ(described["master_text"][0]["album_title"], "Old Album");
  }
}

// Japanese track text on a French disc in ISO 8859-1 whose every album or
// disc text has an accent: none of them fits the channel the refusal
// proposes, so its command asks for the new language's album title. The
// command is run as printed, its placeholders filled in as a person would.
TEST(EditCommand, TheProposedChannelAsksForAnAlbumTitleWhenNoDiscTextFitsIt) {
  kit::TempDir dir{"edit-remedy-title"};
  const fs::path img = dir / "disc.iso";
  kit::DiscSpec spec = one_channel_disc(2, "fr");
  // The title and the artist are the only disc texts this spec sets, so replacing both leaves no
  // text the program could carry over into the Japanese channel.
  spec.master.texts[0][0] = stored(2, "Été");
  spec.master.texts[0][1] = stored(2, "Éluard");
  kit::write(spec, img);
  const std::string title = "\u3072\u304b\u308a";  // hiragana: Shift JIS with certainty
  const std::string album = "\u3072\u304b\u308a\u306e\u6b4c";
  const std::vector<std::string> fields{"--set-track", "stereo", "1", "title", title};
  std::vector<std::string> args{"edit", img.string()};
  args.insert(args.end(), fields.begin(), fields.end());
  auto r = run_cli(args);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(lines_of(r.err).back(), "    orvisk-cli edit <image.iso> --add-locale ja --locale 1 --set album-title <album-title> [fields...]") << r.err;

  std::vector<std::string> proposed;
  // Each placeholder is a single word in the printed command. `<album-title>` is swapped for one
  // argument, while `[fields...]` expands to the five words of `fields`, so the run ends in --set
  // album-title, the album, --set-track stereo 1 title and the title.
  for (const auto& w : cli_test::proposed_command(r.err, img.string())) {
    if (w == "<album-title>")
      proposed.push_back(album);
    else if (w == "[fields...]")
      proposed.insert(proposed.end(), fields.begin(), fields.end());
    else
      proposed.push_back(w);
  }
  r = run_cli(proposed);
  ASSERT_EQ(r.code, 0) << r.err;
  const auto described = describe_json(img);
  EXPECT_EQ(described["master_text"][1]["album_title"], album) << described["master_text"].dump();
  EXPECT_EQ(described["master_text"][0]["album_title"], "Été");
  // Searches the track's whole JSON text. dump() writes non-ASCII characters as they are by
  // default, so the UTF-8 title can be found directly.
  EXPECT_NE(described["areas"][0]["tracks"][0].dump().find(title), std::string::npos) << described.dump();
}

// Swedish on the disc in ISO 8859-1 while its area declares Swedish in
// ISO 646: adding Swedish in ISO 646 gives that area channel to the new
// language, and a title still written in the first one has nowhere to go.
// The refusal names the language and the area; nothing is written.
TEST(EditCommand, TextForALanguageTheAreaHasNoChannelForIsRefusedByName) {
  kit::TempDir dir{"edit-area-lacks"};
  const fs::path img = dir / "disc.iso";
  kit::DiscSpec spec = kit::sample_disc();
  spec.multichannel.reset();
  // The same language code with two character sets, 2 on the disc and 1 in the area, is what sets
  // up the conflict. The texts are cut to one entry to match the single channel on each side.
  spec.master.channels.entries = {{"sv", 2}};
  spec.master.texts.resize(1);
  spec.stereo->track_text_sectors = 3;
  spec.stereo->track_text_heap = 4096;
  spec.stereo->area_text.assign(1, {});
  spec.stereo->channels.entries = {{"sv", 1}};
  for (auto& track : spec.stereo->tracks) {
    track.text.clear();
    track.text.push_back({{1, "Natt"}});
  }
  kit::write(spec, img);
  const std::string I = img.string();
  const auto hash = file_hash(I);
  // The word after `sv` names the character set for the new language. No `--locale` is given, so
  // the album and track titles are meant for language 0, the one in ISO 8859-1.
  const auto r = run_cli({"edit", I, "--add-locale", "sv", "Iso646", "--set", "album-title", "Sommar",
                          "--set-track", "stereo", "1", "title", "Dag"});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("area has no text channel of its own for the language sv in "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Stereo"), std::string::npos) << r.err;
  // Makes sure the refusal is the one naming the language and its area, not a message claiming
  // that there is no such language.
  EXPECT_EQ(r.err.find("There is no language"), std::string::npos) << r.err;
  EXPECT_EQ(file_hash(I), hash);
}
