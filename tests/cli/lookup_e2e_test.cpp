// The lookup command: its command-line refusals (all before the image is
// read), where the Discogs token comes from, the read failures, and the
// printed list of hits.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "orvisk/i18n.hpp"
#include "../../app/bin/cli/commands/commands.hpp"
#include "run_cli.hpp"
#include "temp_settings.hpp"

namespace {

namespace fs = std::filesystem;
using cli_test::run_cli;
using orvisk::i18n::t_in;

using cli_test::Settings;

// Each refusal must end with 2. The path does not exist, so a command that opened the image first
// would end with 1 and a read failure, as TokenSourcesAndReadFailures shows.
TEST(LookupCli, RefusalsBeforeTheImageIsRead) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string missing = "/nonexistent/disc.iso";
  // The rows mark where a value counts as missing. A following argument that begins with a dash is
  // not taken as the value of --source, but an empty string is, and is then refused as an unknown
  // source. An empty argument after the path is a second positional one. An empty --discogs-token
  // still counts as given, so it clashes with musicbrainz, wherever it stands on the line.
  const Case cases[] = {
      {{"--source", "discogs", "--source", "musicbrainz", missing}, "lookup: --source is given twice - give it once\n"},
      {{missing, "--discogs-token", "a", "--discogs-token", "b"},
       "lookup: --discogs-token is given twice - give it once\n"},
      {{missing, "--source"}, "lookup: key --source requires a value\n"},
      {{missing, "--source", "-x"}, "lookup: key --source requires a value\n"},
      {{missing, "--discogs-token"}, "lookup: key --discogs-token requires a value\n"},
      {{missing, "--source", "MusicBrainz"}, "lookup: --source must be discogs or musicbrainz (got 'MusicBrainz')\n"},
      {{missing, "--source", ""}, "lookup: --source must be discogs or musicbrainz (got '')\n"},
      {{missing, "--source=discogs"}, "lookup: unknown flag: --source=discogs\n"},
      {{missing, ""}, "lookup: extra argument: \n"},
      {{missing, "--source", "musicbrainz", "--discogs-token", "t"},
       "lookup: --discogs-token is needed only for a Discogs search, and --source musicbrainz is chosen - drop "
       "--discogs-token or --source musicbrainz\n"},
      {{"--discogs-token", "", "--source", "musicbrainz", missing},
       "lookup: --discogs-token is needed only for a Discogs search, and --source musicbrainz is chosen - drop "
       "--discogs-token or --source musicbrainz\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"lookup"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run_cli(args);
    EXPECT_EQ(r.code, 2) << c.err;
    // The whole of stderr is compared, so a refusal adds no usage text; only the missing path
    // below prints the usage.
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // The second row shows that a valid option does not stand in for the path. The reason goes to
  // stderr and the usage to stdout.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"lookup"}, std::vector<std::string>{"lookup", "--source", "discogs"}}) {
    auto r = run_cli(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "lookup: no path to the .iso image given\n\n");
    // The usage text is expected to end in one line break, whether or not the translation brings
    // its own.
    EXPECT_EQ(r.out, t_in("en", "cli.usage") + (t_in("en", "cli.usage").ends_with('\n') ? "" : "\n"));
  }
}

TEST(LookupCli, TokenSourcesAndReadFailures) {
  kit::TempDir dir;
  const auto image = dir / "disc.iso";
  kit::write(kit::sample_disc(), image);
  const std::string needs = "lookup: " + t_in("en", "cli.lookup_search_needs_token") + "\n";
  {
    // The braces end this Settings object before the next one is made, so the two token setups
    // never overlap.
    Settings none("");
    // No token anywhere: refused after the image was read (a missing image
    // gives the read failure instead).
    auto r = run_cli({"lookup", image.string()});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, needs);
    // No token is given here either, yet the result is the read failure with 1 and not the token
    // refusal with 2, which fixes the order of the two checks.
    auto missing = run_cli({"lookup", (dir / "none.iso").string()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.starts_with("lookup: could not read the image: ")) << missing.err;
    // A blank option token is no token either.
    auto blank = run_cli({"lookup", image.string(), "--discogs-token", " \t"});
    EXPECT_EQ(blank.code, 2);
    EXPECT_EQ(blank.err, needs);
  }
  {
    // With a token in the file, a command that fell back to it on an empty option would go on to
    // search instead of refusing.
    Settings stored("stored-token");
    // An empty option beats the file.
    auto r = run_cli({"lookup", image.string(), "--discogs-token", ""});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, needs);
  }
  // Not an SACD image.
  const auto junk = dir / "junk.iso";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // command reads it.
  std::ofstream(junk, std::ios::binary) << std::string(70000, 'x');
  Settings none("");
  // A token is given so that the run cannot end at the token refusal and has to judge the image.
  auto r = run_cli({"lookup", junk.string(), "--discogs-token", "t"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "lookup: " + t_in("en", "cli.search_not_sacd") + "\n");
}

// libcurl is loaded the first time the program goes online. When it cannot
// be (a file that is no library stands first on the search path under its
// name), a lookup and an online edit say that the HTTP client could not be
// set up, in the person's language, with the loader's reason (not that the
// service is out of reach), end with 1 and leave the image as it was.
TEST(LookupCli, WithoutItsHttpClientALookupSaysSoAndChangesNothing) {
  kit::TempDir dir;
  const auto image = dir / "disc.iso";
  kit::write(kit::sample_disc(), image);
  const auto libs = dir / "libs";
  fs::create_directory(libs);
  // The loader looks in LD_LIBRARY_PATH before the system folders, so it meets this file before a
  // real libcurl of the same name.
  const auto planted = libs / "libcurl.so.4";
  std::ofstream(planted, std::ios::binary) << "not a shared library\n";
  // Taken once before all runs and compared after each, so a change made by any of them, the edits
  // included, is noticed.
  const auto before = cli_test::file_hash(image.string());
  Settings none("");
  struct Case {
    const char* lang;
    std::vector<std::string> args;
    const char* key;
  };
  const std::string disc = image.string();
  // Both commands are tried with both services. The Discogs rows carry a token, since without one
  // the lookup would be refused before it needed the HTTP client.
  const Case cases[] = {
      {"en", {"lookup", disc, "--source", "musicbrainz"}, "mb.client_missing"},
      {"ru", {"lookup", disc, "--source", "musicbrainz"}, "mb.client_missing"},
      {"en", {"lookup", disc, "--discogs-token", "t"}, "discogs.client_missing"},
      {"ru", {"lookup", disc, "--discogs-token", "t"}, "discogs.client_missing"},
      {"en", {"edit", disc, "--from-musicbrainz", "5e6f-input"}, "mb.client_missing"},
      {"ru", {"edit", disc, "--from-discogs", "77", "--discogs-token", "t"}, "discogs.client_missing"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--lang", c.lang};
    args.insert(args.end(), c.args.begin(), c.args.end());
    cli_test::RunOptions options;
    // The search path is set for the started program only; the test process keeps its own.
    options.env = {{"LD_LIBRARY_PATH", libs.string()}};
    const auto r = cli_test::run_cli(args, options);
    const std::string sentence = t_in(c.lang, c.key);
    // The loader's reason replaces {e} and is not known here, so only the text before it is
    // compared.
    const std::string around = sentence.substr(0, sentence.find("{e}"));
    // Without a placeholder find gives npos and substr returns the whole sentence. Equal sizes
    // therefore mean that the translation has no place for the reason.
    ASSERT_NE(around.size(), sentence.size()) << c.key;
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_TRUE(r.err.starts_with(c.args[0] + ": " + around)) << r.err;
    // Its own sentence, not a TLS failure.
    const std::string tls = t_in(c.lang, std::string_view(c.key).starts_with("mb.") ? "mb.tls_init_failed"
                                                                                    : "discogs.tls_init_failed");
    // The TLS sentence is cut at its placeholder too, because the reason filled in there would
    // differ and a search for the full text would never match.
    EXPECT_EQ(r.err.find(tls.substr(0, tls.find("{e}"))), std::string::npos) << r.err;
    // The path in the message proves that the planted file caused the failure, and not some other
    // trouble with the client.
    EXPECT_NE(r.err.find(planted.string()), std::string::npos) << r.err;
    if (c.args[0] == "lookup") {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(cli_test::file_hash(disc), before);
  }
}

TEST(LookupCli, ResultLines) {
  using orvisk::model::HitSource;
  using orvisk::model::SearchHit;
  // The three hits cover the full and the empty forms. The catalog number is printed without its
  // outer spaces. A year of 0, a blank catalog number and an empty format or country each become a
  // dash. A blank id leaves its column empty and drops the link, but the hit is still counted and
  // numbered.
  SearchHit full{"123", HitSource::Discogs, "Kind of Blue", 1999, " CS 8163 ", "SACD, Hybrid", "US", "", true, true, false};
  SearchHit bare{"5e6f", HitSource::MusicBrainz, "Bare", 0, " ", "", "", "", false, false, false};
  SearchHit no_id{" ", HitSource::Discogs, "No id", 2001, "X", "CD", "DE", "", false, false, false};
  EXPECT_EQ(orvisk_cli::commands::lookup::result_lines({full, bare, no_id}),
            (std::vector<std::string>{
                "Releases found: 3 (a star marks a catalog match)",
                "*1. 123  Kind of Blue  (1999)  [CS 8163]  SACD, Hybrid US (SACD)  https://www.discogs.com/release/123",
                " 2. 5e6f  Bare  (-)  [-]  - -  https://musicbrainz.org/release/5e6f",
                " 3.    No id  (2001)  [X]  CD DE"}));
  // An empty list gives this line alone, without the heading that counts releases.
  EXPECT_EQ(orvisk_cli::commands::lookup::result_lines({}), (std::vector<std::string>{"Nothing found."}));

  struct Case {
    std::vector<std::string> partial_catalogs;
    const char* lang;
    std::string note;
  };
  // The wording follows two separate counts. Two hits with A1 give "releases" but a single
  // "number", since equal numbers are named once; A1 and B2 give "numbers". The blank number is
  // left out of the list.
  const Case cases[] = {
      {{"A1"}, "en", "Note: this disc's catalog field holds several numbers separated by a slash, and the release with the number A1 matches one of them."},
      {{"A1", "A1"}, "en", "Note: this disc's catalog field holds several numbers separated by a slash, and the releases with the number A1 match one of them."},
      {{"A1", " ", "B2"}, "en", "Note: this disc's catalog field holds several numbers separated by a slash, and the releases with the numbers A1, B2 match one of them."},
      {{"A1", "A1"}, "ru", "Примечание: в поле каталожного номера этого диска несколько номеров через косую черту, и релизы с номером A1 совпадают с одним из них."},
  };
  // The active language is shared by the whole process and result_lines reads it, so it is put
  // back after the loop for the tests that follow.
  const std::string saved = orvisk::i18n::ACTIVE.get();
  for (const Case& c : cases) {
    orvisk::i18n::ACTIVE.set(c.lang);
    std::vector<SearchHit> hits;
    // The last flag marks a partial catalog match, the one thing that brings up the note; the star
    // and SACD flags stay off.
    for (const std::string& cat : c.partial_catalogs) hits.push_back({"1", HitSource::Discogs, "T", 0, cat, "", "", "", false, false, true});
    const auto lines = orvisk_cli::commands::lookup::result_lines(hits);
    // The three extra lines are the heading, a blank line and the note. With two hits that makes
    // five: heading at 0, hits at 1 and 2, blank at 3, note at 4.
    ASSERT_EQ(lines.size(), hits.size() + 3);
    EXPECT_EQ(lines[hits.size() + 1], "");
    // Only the beginning is compared, so text after the first sentence of the note is not checked
    // here.
    EXPECT_TRUE(lines.back().starts_with(c.note)) << lines.back();
  }
  orvisk::i18n::ACTIVE.set(saved);
}

}  // namespace
