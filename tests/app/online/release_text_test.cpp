// Release records' JSON form, the text normalisation of imported releases,
// and the small readers of the MusicBrainz module (identifier, date, search
// keys, percent-encoding, host test).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "orvisk/online/musicbrainz.hpp"
#include "orvisk/online/release_apply.hpp"
#include "sacd_core/text/utf8.hpp"

namespace {

using namespace orvisk;
using release_apply::ReleaseDate;

TEST(ReleaseText, EveryFoldRowAndIdempotence) {
  // Each row holds a character and its expected replacement. U+301C folds to U+FF5E, which has a
  // row of its own as unchanged; a replacement that was itself folded further would break the
  // second pass below.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"\u2019", "'"},  {"\u2018", "'"},  {"\u201B", "'"},  {"\u2032", "'"},   {"\u201C", "\""},
      {"\u201D", "\""}, {"\u201E", "\""}, {"\u2033", "\""}, {"\u2010", "-"},   {"\u2011", "-"},
      {"\u2012", "-"},  {"\u2013", "-"},  {"\u2014", "-"},  {"\u2015", "-"},   {"\u2212", "-"},
      {"\u2026", "..."}, {"\u2116", "No."}, {"\u00A0", " "}, {"\u301C", "\uFF5E"},
      // Look-alikes outside the table pass unchanged.
      {"\u201A", "\u201A"}, {"\u201F", "\u201F"}, {"\uFF5E", "\uFF5E"}};
  for (const auto& [from, to] : rows) {
    // The letters on both sides show that the neighbours survive and that no blank is added.
    const std::string text = "a" + from + "b";
    const std::string folded = release_apply::normalize_external_punctuation(text);
    EXPECT_EQ(folded, "a" + to + "b") << from;
    // Folding text that is already folded must change nothing, so it does no harm if a text passes
    // through twice.
    EXPECT_EQ(release_apply::normalize_external_punctuation(folded), folded) << from;
  }
  EXPECT_EQ(release_apply::normalize_external_punctuation("Rock\u2019n\u00A0Roll \u2013 Live\u2026"),
            "Rock'n Roll - Live...");
  EXPECT_EQ(release_apply::normalize_external_punctuation("\u21165"), "No.5");
  // A broken byte is kept as it is, not folded or dropped.
  EXPECT_EQ(release_apply::normalize_external_punctuation("x\xE2\x80y"), "x\xE2\x80y");
}

TEST(ReleaseText, ParseReleaseDate) {
  // The text is trimmed and split at hyphens. The year must be exactly four digits, or the whole
  // date is zero; blanks inside, as in "1999 -05", spoil it. A month outside 1-12 becomes 0 and
  // takes the day with it: "1999-13-01" gives 1999, 0, 0. A day outside 1-31 or with other text,
  // such as "12T10:00", becomes 0 alone. The calendar is not consulted, so 31 February stays, and
  // a fourth part is ignored.
  const std::vector<std::pair<std::string, ReleaseDate>> cases = {
      {"", {0, 0, 0}},          {"99", {0, 0, 0}},          {"19999", {0, 0, 0}},
      {"1999/05/12", {0, 0, 0}}, {"1999", {1999, 0, 0}},    {"1999-5-7", {1999, 5, 7}},
      {"1999-00", {1999, 0, 0}}, {"1999-05-32", {1999, 5, 0}}, {"1999-13-01", {1999, 0, 0}},
      {"2003-05", {2003, 5, 0}}, {" 1999-05-12\t", {1999, 5, 12}}, {"1999 -05", {0, 0, 0}},
      {"2001-02-31", {2001, 2, 31}}, {"1999-+5", {1999, 0, 0}}, {"1999-05-12T10:00", {1999, 5, 0}},
      {"0000-01-01", {0, 1, 1}}, {"1999-05-00", {1999, 5, 0}}, {"1999-05-12-7", {1999, 5, 12}},
      {"1999-", {1999, 0, 0}},  {"19990512", {0, 0, 0}}};
  for (const auto& [text, want] : cases) {
    const ReleaseDate got = release_apply::parse_release_date(text);
    // The casts make month and day print as numbers even if their type is as small as a char,
    // which a stream would show as a character.
    EXPECT_EQ(got, want) << text << " -> " << got.year << "-" << int(got.month) << "-" << int(got.day);
  }
}

TEST(ReleaseText, DigitsOnlyAndNormalizePart) {
  EXPECT_EQ(release_apply::digits_only("A1 b2-3"), "123");
  EXPECT_EQ(release_apply::digits_only("no digits"), "");
  EXPECT_EQ(release_apply::digits_only("\u0661\u0662 4"), "4");  // other scripts' digits dropped
  // Lower-cases, and turns each run of hyphens and blanks into one space with none at the ends, so
  // "Lead-Vocals" and "lead vocals" compare equal.
  EXPECT_EQ(release_apply::normalize_part("  Lead-Vocals"), "lead vocals");
  // Text made of separators alone comes out empty, so callers must expect an empty result from
  // input that was not empty.
  EXPECT_EQ(release_apply::normalize_part(" - \t- "), "");
  // U+0130 becomes two code points in lower case, "i" and the combining dot U+0307. The result can
  // therefore be longer than the input, and code must not assume one character for one.
  EXPECT_EQ(release_apply::normalize_part("\u0130STANBUL  Choir"), "i\u0307stanbul choir");
}

TEST(ReleaseText, NormalizeReleaseInfoFoldsOnlyTheTextFields) {
  // Every field gets a character that folding would change, so a field that is left alone shows up
  // as clearly as one that is folded.
  model::ReleaseInfo r;
  r.artist = "A\u2019";
  r.album = "B\u2013";
  r.catalog = "C\u2116";
  r.barcode = "1\u00A02";
  r.country = "X\u00A0Y";
  r.coverUrl = "u\u2019";
  r.releaseUrl = "v\u2019";
  // Positional order: title, performer, performerCredits, songwriter, composer, arranger. Swapping
  // two texts here would fail the checks below, as each expects its own letter.
  model::ReleaseTrack t{"T\u2026", "P\u2019", {{"N\u2019", "I\u2013"}}, "S\u201C", "C\u201D", "R\u2212"};
  r.discs = {{1, {t}}};
  // Changes the record in place; nothing is returned.
  release_apply::normalize_release_info(r);
  EXPECT_EQ(r.artist, "A'");
  EXPECT_EQ(r.album, "B-");
  EXPECT_EQ(r.catalog, "CNo.");
  // Barcode, country and the two addresses must come through byte for byte, here with the no-break
  // space still in them.
  EXPECT_EQ(r.barcode, "1\u00A02");
  EXPECT_EQ(r.country, "X\u00A0Y");
  EXPECT_EQ(r.coverUrl, "u\u2019");
  EXPECT_EQ(r.releaseUrl, "v\u2019");
  const auto& got = r.discs[0].tracks[0];
  EXPECT_EQ(got.title, "T...");
  EXPECT_EQ(got.performer, "P'");
  EXPECT_EQ(got.songwriter, "S\"");
  EXPECT_EQ(got.composer, "C\"");
  EXPECT_EQ(got.arranger, "R-");
  // The credits keep the names as supplied, although the performer text of the same track is
  // folded. Code that looks for a credit's name inside the performer text has to allow for that
  // difference.
  EXPECT_EQ(got.performerCredits[0], (release_apply::PerformerCredit{"N\u2019", "I\u2013"}));
}

TEST(ReleaseJson, KeysInOrderEmptyTextsListsAndNullInstrument) {
  model::ReleaseInfo r;
  r.artist = "Art \"Q\"";
  r.year = 2003;
  r.month = 5;
  // The discs are numbered 2 and 3 to show that the number written is the stored one, not the
  // place in the list. Disc 3 has no tracks, and the second performer has no instrument.
  r.discs = {{2, {{"T", "", {}, "", "", ""}, {"U", "Ann (cello); Bo", {{"Ann", "cello"}, {"Bo", std::nullopt}}, "", "", ""}}},
             {3, {}}};
  // The whole text is compared, so the order of keys counts as well as the values. Empty texts and
  // zero numbers are written out, an empty list is [], and a missing instrument is null instead of
  // a dropped key.
  EXPECT_EQ(model::to_json(r),
            R"({"artist":"Art \"Q\"","album":"","year":2003,"month":5,"day":0,"catalog":"","barcode":"",)"
            R"("coverUrl":"","country":"","releaseUrl":"","discs":[{"number":2,"tracks":[)"
            R"({"title":"T","performer":"","performerCredits":[],"songwriter":"","composer":"","arranger":""},)"
            R"({"title":"U","performer":"Ann (cello); Bo","performerCredits":[{"name":"Ann","instrument":"cello"},)"
            R"({"name":"Bo","instrument":null}],"songwriter":"","composer":"","arranger":""}]},)"
            R"({"number":3,"tracks":[]}]})");
  // A record with nothing set still writes its full set of keys, so a reader can rely on each
  // being there.
  EXPECT_EQ(model::to_json(model::ReleaseInfo{}),
            R"({"artist":"","album":"","year":0,"month":0,"day":0,"catalog":"","barcode":"","coverUrl":"",)"
            R"("country":"","releaseUrl":"","discs":[]})");
}

TEST(ReleaseJson, SearchHitWireForm) {
  // The last three values are catalogMatch, sacdMatch and catalogPartial. The third differs from
  // the others, so mixing it up with one of them would show in the text.
  model::SearchHit hit{"42", model::HitSource::Discogs, "T", 1999, "C-1", "SACD", "DE", "th", true, true, false};
  EXPECT_EQ(model::to_json(hit),
            R"({"id":"42","source":"discogs","title":"T","year":1999,"catalog":"C-1","format":"SACD",)"
            R"("country":"DE","thumb":"th","catalogMatch":true,"sacdMatch":true,"catalogPartial":false})");
  // The source is written as a lower-case word, not as a number, so reordering the enumerators
  // must not alter the JSON.
  hit.source = model::HitSource::MusicBrainz;
  EXPECT_NE(model::to_json(hit).find(R"("source":"musicbrainz")"), std::string::npos);
}

TEST(MbText, MbidFromInput) {
  // The identifier is what follows the first "release/", up to a slash, '?', '#' or another
  // "release/", and is then trimmed: "release/ id ?x" gives "id". Input without that marker is
  // returned trimmed, and the marker is case-sensitive, so "Release/abc" comes back whole. The
  // form of the identifier is not checked; an address with nothing after the marker gives an empty
  // text, which the caller has to handle.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  0f2c-11  ", "0f2c-11"},
      {"https://musicbrainz.org/release/abc-1?tab=x", "abc-1"},
      {"https://musicbrainz.org/release/abc-1#top", "abc-1"},
      {"https://musicbrainz.org/release/abc-1/", "abc-1"},
      {"https://musicbrainz.org/release/", ""},
      {"https://musicbrainz.org/release//", ""},
      {"release/ab release/cd", "ab"},
      {"x/release/ab/cd/release/ef", "ab"},
      {"Release/abc", "Release/abc"},
      {"release/ id ?x", "id"},
      {"", ""}};
  for (const auto& [in, want] : cases) EXPECT_EQ(musicbrainz::mbid_from_input(in), want) << in;
}

TEST(MbText, YearFromDate) {
  EXPECT_EQ(musicbrainz::year_from_date("1999-05"), 1999);
  // Looks just at the first four characters after trimming, so it is looser than
  // parse_release_date, which turns "19990512" into an all-zero date.
  EXPECT_EQ(musicbrainz::year_from_date(" 19990512 "), 1999);
  EXPECT_EQ(musicbrainz::year_from_date("99"), 0);
  EXPECT_EQ(musicbrainz::year_from_date(""), 0);
  // Four characters are there, but they are not all digits, so the year is 0, the value for
  // unknown.
  EXPECT_EQ(musicbrainz::year_from_date("x999"), 0);
}

TEST(MbText, SearchKeys) {
  // This is the form in which catalogue numbers are compared: letters and digits remain, in lower
  // case, and even the slash goes.
  EXPECT_EQ(musicbrainz::norm_catno("SACD-1234 / b"), "sacd1234b");
  EXPECT_EQ(model::SearchHit::catalog_parts("A-1 / A-2"), (std::vector<std::string>{"A-1", "A-2"}));
  // Both slashes split, the parts are trimmed, and the empty part between the two slashes is
  // dropped.
  EXPECT_EQ(model::SearchHit::catalog_parts("A\\B// C"), (std::vector<std::string>{"A", "B", "C"}));
  // A number without a slash has no parts, so the caller must compare the whole number separately.
  EXPECT_TRUE(model::SearchHit::catalog_parts("A-1").empty());
  EXPECT_TRUE(model::SearchHit::format_is_sacd("Hybrid SaCd"));
  EXPECT_FALSE(model::SearchHit::format_is_sacd("CD"));
  // Punctuation is dropped and the words are joined by single blanks, which leaves nothing that
  // the query syntax could read as an operator sign.
  EXPECT_EQ(musicbrainz::lucene_bare_tokens("Symphony No. 5 (Live)"), "Symphony No 5 Live");
  EXPECT_EQ(musicbrainz::lucene_bare_tokens("--- !"), "");
  // Letters of any script count as word characters, and so does a number sign such as ½; a filter
  // for ASCII letters would empty this title.
  EXPECT_EQ(musicbrainz::lucene_bare_tokens("Дерево, ½"), "Дерево ½");
  // Meant for text inside quotes, where just the quote and the backslash need a backslash in
  // front; the star stays as it is.
  EXPECT_EQ(musicbrainz::lucene_escape(R"(a"b\c*)"), R"(a\"b\\c*)");
}

TEST(MbText, UrlEncodeFixedCases) {
  EXPECT_EQ(musicbrainz::url_encode(""), "");
  EXPECT_EQ(musicbrainz::url_encode("AZaz09-._~"), "AZaz09-._~");
  // Works byte by byte with upper-case hex: ü is the two bytes C3 BC and gives %C3%BC. A blank
  // becomes %20, never '+', and a real plus becomes %2B.
  EXPECT_EQ(musicbrainz::url_encode("a b+c/\xC3\xBC"), "a%20b%2Bc%2F%C3%BC");
  // The length is given because a string built from the bare literal would end at its leading zero
  // byte. FF can't occur in UTF-8, which shows that the input need not be well-formed.
  EXPECT_EQ(musicbrainz::url_encode(std::string("\x00\x7F\xFF", 3)), "%00%7F%FF");
}

// Python's urllib.parse.quote(s, safe='') is the oracle over random UTF-8.
TEST(MbText, UrlEncodeMatchesPythonQuote) {
  // A fixed seed gives the same samples on every run, so a failure can be repeated.
  std::mt19937 rng(41);
  std::vector<std::string> samples;
  // Mixes characters that stay as they are with reserved ones, control characters and code points
  // that take two (U+00E9, U+0416), three (U+20AC, U+FFFD) and four (U+1F3B5) bytes in UTF-8.
  const char32_t pool[] = {U'a', U'Z', U'0', U' ', U'+', U'/', U'%', U'~', U'-', U'.', U'_', U'&', U'=', U'?',
                           U'#', U'"', U'\\', U'\n', 0x7F, 0xE9, 0x416, 0x20AC, 0x1F3B5, 0xFFFD};
  for (int i = 0; i < 200; ++i) {
    std::string s;
    // Lengths run from 0 to 11 code points, so empty samples occur too.
    const int n = static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) sacd_core::utf8::append(s, pool[rng() % std::size(pool)]);
    samples.push_back(s);
  }
  const std::string dir = testing::TempDir();
  const std::string in_path = dir + "/url_encode_in.txt", out_path = dir + "/url_encode_out.txt";
  {
    // JSON carries the quotes, backslashes and line breaks in the samples as escapes. The stream
    // lives in its own block because its destructor flushes and closes the file, which has to
    // happen before Python reads it.
    std::ofstream in(in_path, std::ios::binary);
    in << nlohmann::json(samples).dump();
  }
  // With -c, argv[1] is the first argument after the program text, here the input path. A line
  // break inside a sample comes out as %0A, so each output line belongs to exactly one sample. The
  // test needs python3 on the search path.
  const std::string cmd = "python3 -c \"import json,sys,urllib.parse; "
                          "print('\\n'.join(urllib.parse.quote(s, safe='') for s in json.load(open(sys.argv[1], "
                          "encoding='utf-8'))))\" " +
                          in_path + " > " + out_path;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream out(out_path);
  for (const std::string& s : samples) {
    std::string line;
    // An empty sample is an empty line, which getline still reads successfully, even at the end,
    // since print adds a final line break. This fails if Python wrote fewer lines than there are
    // samples, and stops before a stale line is compared.
    ASSERT_TRUE(std::getline(out, line));
    EXPECT_EQ(musicbrainz::url_encode(s), line);
  }
}

TEST(MbText, HostTest) {
  struct Case {
    const char* address;
    bool musicbrainz;
  };
  // The scheme must be https in any case of letters, and the host must be the domain itself or end
  // in a dot and the domain. That is why "beta.musicbrainz.org" passes and "evilmusicbrainz.org"
  // does not, though both end in the same letters. User information and port don't take part in
  // the comparison.
  const Case cases[] = {
      {"https://musicbrainz.org/ws/2/", true},
      {"HTTPS://MusicBrainz.ORG/ws/2/", true},               // case
      {"https://user:pw@musicbrainz.org/x", true},           // user information
      {"https://musicbrainz.org:8443/x", true},              // port
      {"https://beta.musicbrainz.org/x", true},              // subdomain
      {"https://evilmusicbrainz.org/x", false},              // suffix without a dot
      {"https://musicbrainz.org.evil.test/x", false},
      {"ftp://musicbrainz.org/x", false},                    // other scheme
      {"musicbrainz.org/x", false},                          // no scheme
      {"//musicbrainz.org/x", false},                        // relative
      {"/ws/2/release", false},
      // A backslash trick: what counts is the host the request really goes to.
      {"https://musicbrainz.org\\@evil.test/", false},
      {"https://evil.test\\@musicbrainz.org/", true},
      {"https://musicbrainz.org@evil.test/", false},          // '@' moves the host
      {"https://musicbrainz.org /x", false},                 // space
      {"https://musicbrainz.org/\x01", false},               // control byte
      {"https://musicbrainz.org./x", false},                 // trailing dot
      {"http://musicbrainz.org/x", false},                   // plain http
      {"https:///x", false},
      {"", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(musicbrainz::host_allowed(c.address, "musicbrainz.org"), c.musicbrainz) << c.address;
  }
  // The two remaining tests apply to other domains, and a MusicBrainz address must not pass as a
  // cover archive one although the path looks the same.
  EXPECT_TRUE(musicbrainz::is_coverartarchive_host("https://coverartarchive.org/release/x/front"));
  EXPECT_FALSE(musicbrainz::is_coverartarchive_host("https://musicbrainz.org/release/x/front"));
  // More than one label may stand in front of archive.org, while "notarchive.org" fails for want
  // of the dot.
  EXPECT_TRUE(musicbrainz::is_archive_image_host("https://ia800.us.archive.org/img.jpg"));
  EXPECT_FALSE(musicbrainz::is_archive_image_host("https://notarchive.org/img.jpg"));
}

}  // namespace
