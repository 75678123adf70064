// The check-text command: its table layout, its pieces, and the real binary's
// exact tables, refusals and exit codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "english_messages.hpp"
#include "kit/image.hpp"
#include "kit/isrc_disc.hpp"
#include "kit/temp.hpp"
#include "orvisk/detect_charset.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk_cli/check_text.hpp"
#include "run_cli.hpp"

namespace ct = orvisk_cli::check_text;
namespace cd = sacd_core::charset_detect;
using sacd_core::text::CharSet;
using cli_test::run_cli;

namespace {

// Ends every line with a newline, the last one too, so a joined table can be compared with the
// literal texts below, which end in "\n". No lines give an empty string.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Lets the expected rows state their padding as a number: "  Reason" is 8 characters, so
// spaces(11) brings the value to column 19.
std::string spaces(std::size_t n) { return std::string(n, ' '); }

}  // namespace

// The room for a value is 78 minus its column, but at least 16 characters. At column 19 that is
// 59: six nine-letter words with five spaces are exactly 59, so the seventh starts a new line. At
// column 70 only 8 would be left, so 16 applies, which "aaaaaaa bbbbbbbb" fills exactly. Lengths
// that land on the limit catch a wrap that is off by one in either direction.
TEST(CheckTextLayout, RowsWrapAtSeventyEightMinusTheColumn) {
  const std::string nine = "abcdefghi";
  std::string ten_words;
  for (int i = 0; i < 10; ++i) ten_words += (i ? " " : "") + nine;
  const std::string six = nine + " " + nine + " " + nine + " " + nine + " " + nine + " " + nine;
  const std::string four = nine + " " + nine + " " + nine + " " + nine;
  struct Row {
    const char* what;
    std::size_t indent;
    std::string label, value;
    // Counted from the start of the line with the indent included, so the label's padding is the
    // column less the indent and the label's width. Continuation lines are padded with the whole
    // column.
    std::size_t column;
    std::vector<std::string> want;
  };
  // Column 90 lies past 78, and these are unsigned numbers: a plain 78 - 90 would wrap round to a
  // huge width and leave the value on one line, which the expected second line rules out. In the
  // Cyrillic row the first two words are 16 characters but 31 bytes, so a width taken in bytes
  // would break the line one word too early.
  const std::vector<Row> rows{
      {"fits on one line", 2, "Reason", "plain ASCII text", 19, {"  Reason           plain ASCII text"}},
      {"59 characters a line at column 19", 2, "Reason", ten_words, 19,
       {"  Reason           " + six, spaces(19) + four}},
      {"at least 16 when 78 - column is less", 2, "Chars", "aaaaaaa bbbbbbbb c", 70,
       {"  Chars" + spaces(63) + "aaaaaaa bbbbbbbb", spaces(70) + "c"}},
      {"at least 16 past the line end", 2, "Chars", "aaaaaaa bbbbbbbb c", 90,
       {"  Chars" + spaces(83) + "aaaaaaa bbbbbbbb", spaces(90) + "c"}},
      {"a word longer than the line stands alone", 0, "L", "short averyveryverylongword x", 62,
       {"L" + spaces(61) + "short", spaces(62) + "averyveryverylongword", spaces(62) + "x"}},
      {"a label past the column keeps one space", 2, "Characters", "a b", 5, {"  Characters a b"}},
      {"an empty value", 2, "Reason", "", 19, {"  Reason" + spaces(11)}},
      {"an empty label", 2, "", "Big5, code 6", 19, {spaces(19) + "Big5, code 6"}},
      {"double spaces are kept inside a line", 2, "R", "a  b", 19, {"  R" + spaces(16) + "a  b"}},
      {"widths are characters, not bytes", 0, "Д", "ЖЖЖЖЖЖЖЖ ЖЖЖЖЖЖЖ Ж", 62,
       {"Д" + spaces(61) + "ЖЖЖЖЖЖЖЖ ЖЖЖЖЖЖЖ", spaces(62) + "Ж"}},
  };
  for (const auto& r : rows) EXPECT_EQ(ct::label_row(r.indent, r.label, r.value, r.column), r.want) << r.what;
}

// A value column is the widest indent plus label, with two spaces after it. In English the widest
// label of the first list is "What you can do", 2 + 15 + 2 = 19; in the second it is "Will not be
// written", 4 + 19 + 2 = 25.
TEST(CheckTextLayout, ValueColumnsFollowTheActiveLanguage) {
  // Each pair is a row's indent and the key of its label. Keys rather than finished labels are
  // passed, so the same list can give another column once the language changes.
  const std::pair<std::size_t, std::string_view> detect[] = {
      {2, "cli.check_text.table"},        {2, "cli.check_text.confidence"}, {2, "cli.check_text.reason"},
      {2, "cli.check_text.why_this_one"}, {2, "cli.check_text.also_fit"},   {2, "cli.check_text.chars"},
      {2, "cli.check_text.what_to_do"},
  };
  const std::pair<std::size_t, std::string_view> fit[] = {{2, "cli.check_text.table"}, {4, "cli.check_text.wont_fit"}};
  cli_test::EnglishMessages en;
  EXPECT_EQ(ct::value_column(detect), 19u);
  EXPECT_EQ(ct::value_column(fit), 25u);
  // Comes after the English checks because it changes the language for all that follows in this
  // test. The same two lists must now be measured by their Russian labels.
  orvisk::i18n::ACTIVE.set("ru");
  // "Что можно сделать" and "Не будет записано": 17 characters each, twice as many bytes.
  EXPECT_EQ(ct::value_column(detect), 2u + 17u + 2u);
  EXPECT_EQ(ct::value_column(fit), 4u + 17u + 2u);
}

TEST(CheckTextPieces, CountryCodesAndJoinedTexts) {
  // A code is exactly two ASCII letters in either case, returned in capitals. "Я" is one character
  // but two bytes in UTF-8, so a check of the byte length alone would let it through. "JPN" is
  // refused, not cut down to "JP".
  const std::vector<std::pair<std::string, std::optional<std::string>>> codes{
      {"JP", "JP"}, {"jp", "JP"}, {"cN", "CN"}, {"J1", std::nullopt}, {"JPN", std::nullopt},
      {"Я1", std::nullopt}, {"Я", std::nullopt}, {"", std::nullopt}, {"J", std::nullopt},
  };
  for (const auto& [in, want] : codes) EXPECT_EQ(orvisk::detect_charset::release_country_code(in), want) << in;
  const std::vector<std::string> texts{"Blue", "", "Meridian"};
  // The empty text still takes its place between two separators, hence the two spaces. Dropping
  // empty texts before joining would leave one.
  EXPECT_EQ(orvisk::detect_charset::one_channel_text(texts), "Blue  Meridian");
  cli_test::EnglishMessages en;
  // The flag is passed with its dashes and appears twice in the sentence. The command line
  // refusals further down show the same sentence after "check-text: ".
  EXPECT_EQ(ct::changes_nothing_beside_charset_line("--iso"),
            "--iso changes nothing when --charset is given - drop --iso");
}

// The answers are built by hand and handed straight to detect_lines, so these rows fix the wording
// and layout of each table without depending on what the detector would say about a real text.
TEST(CheckTextPieces, EveryKindOfAnswerHasItsTable) {
  cli_test::EnglishMessages en;
  // Wrapped values and further entries of a list start under the first value, at the English
  // column 19 that value_column gives above.
  const std::string c19 = spaces(19);
  struct Row {
    const char* what;
    // Either a Chosen with its set, confidence, reason and the other sets that fit, or a Refused
    // with its kind, an optional set and the characters at fault.
    cd::CharsetDetection detection;
    std::string want;
  };
  // The other sets are listed in the order given, the first beside the label and the rest under
  // it; an empty list leaves the row out. In the mixed ESC row the input starts with ESC, yet ESC
  // moves to a second Reason and Characters pair at the end, and the heading changes from "NO
  // SUITABLE" to "NO SINGLE". The control character 0x07 is shown as U+0007, since printing it raw
  // would show nothing. Mixed scripts has no characters to name, so it has no Characters row.
  const std::vector<Row> rows{
      {"low confidence with three other sets",
       cd::Chosen{CharSet::GbChinese, cd::Confidence::Ambiguous, {cd::DetectReason::Kind::AmbiguousHan, std::nullopt},
                  {CharSet::Big5, CharSet::RisShiftJis, CharSet::KscKorean}},
       "THE CHARACTER SET FOR THIS TEXT\n"
       "  Character set    GB 2312-80, code 5\n"
       "  Confidence       NOT CERTAIN\n"
       "  Reason           shared Chinese/Japanese characters - the region is unknown,\n" +
           c19 + "so the encoding cannot be told apart automatically\n" +
           "  Why this one     the order of preference is fixed, and of the ones that fit\n" + c19 +
           "it comes first\n"
           "  These also fit   Big5, code 6\n" +
           c19 + "RIS 506, code 3\n" + c19 + "KSC 5601-1989, code 4\n"},
      {"certain, nothing else fits",
       cd::Chosen{CharSet::RisShiftJis, cd::Confidence::High, {cd::DetectReason::Kind::IsrcRegion, {{'J', 'P'}}}, {}},
       "THE CHARACTER SET FOR THIS TEXT\n"
       "  Character set    RIS 506, code 3\n"
       "  Confidence       certain\n"
       "  Reason           disc ISRC region JP\n"},
      {"the script's table lacks characters",
       cd::Refused{cd::Refused::Kind::ScriptTableLacks, CharSet::KscKorean, {U'\uD7A4', U'\u1100'}},
       "NO SUITABLE CHARACTER SET HOLDS THIS TEXT\n"
       "  Reason           the text has hangul, and the Korean table KSC 5601-1989\n" +
           c19 + "lacks these characters\n" +
           "  Characters       \uD7A4 \u1100\n"
           "  What you can do  remove or replace these characters\n"},
      {"ESC alone", cd::Refused{cd::Refused::Kind::BadChars, std::nullopt, {0x1B}},
       "NO SUITABLE CHARACTER SET HOLDS THIS TEXT\n"
       "  Reason           the program does not write the ESC character - a switch to\n" +
           c19 + "another set of letters: no player we tested showed text\n" + c19 + "with such a switch\n" +
           "  Characters       ESC\n"},
      {"ESC among other characters: the others first",
       cd::Refused{cd::Refused::Kind::BadChars, std::nullopt, {0x1B, U'\u20AC', 0x07}},
       "NO SINGLE CHARACTER SET HOLDS THIS TEXT\n"
       "  Reason           the text has characters that are in none of the character\n" +
           c19 + "sets this program writes\n" +
           "  Characters       \u20AC U+0007\n"
           "  Reason           the program does not write the ESC character - a switch to\n" +
           c19 + "another set of letters: no player we tested showed text\n" + c19 + "with such a switch\n" +
           "  Characters       ESC\n"},
      {"mixed scripts", cd::Refused{cd::Refused::Kind::MixedScripts, std::nullopt, {}},
       "NO SINGLE CHARACTER SET HOLDS THIS TEXT\n"
       "  Reason           every character is in some character set, but none of the\n" +
           c19 + "sets this program writes holds them all\n"},
  };
  for (const auto& r : rows) EXPECT_EQ(joined(ct::detect_lines(r.detection)), r.want) << r.what;
}

// ---- the real binary ----------------------------------------------------------

namespace {

// The table does not repeat the text it judges, which is why two different ASCII texts can share
// it below. Confidence stays "certain" although five other sets fit too, and no "Why this one" row
// appears.
const std::string ASCII_TABLE =
    "THE CHARACTER SET FOR THIS TEXT\n"
    "  Character set    ISO 646 IRV, code 1\n"
    "  Confidence       certain\n"
    "  Reason           plain ASCII text\n"
    "  These also fit   ISO 8859-1, code 2\n"
    "                   GB 2312-80, code 5\n"
    "                   Big5, code 6\n"
    "                   RIS 506, code 3\n"
    "                   KSC 5601-1989, code 4\n";

}  // namespace

TEST(CheckTextE2e, ASCIIIsWritableAndCyrillicIsNot) {
  const auto ascii = run_cli({"check-text", "Blue Meridian"});
  // Exit code 0 means a set was found and 1 that none is suitable. Both are answers, so the table
  // goes to standard output and standard error stays empty either way.
  EXPECT_EQ(ascii.code, 0);
  EXPECT_EQ(ascii.err, "");
  EXPECT_EQ(ascii.out, ASCII_TABLE);

  // A single dash starts a text, not an option.
  const auto dash = run_cli({"check-text", "-x"});
  EXPECT_EQ(dash.code, 0) << dash.err;
  EXPECT_EQ(dash.out, ASCII_TABLE);

  // Thirty-two letters make the Characters row wrap: thirty of them with 29 spaces fill the 59
  // characters after column 19 exactly, and the last two go to the next line.
  const auto cyrillic = run_cli({"check-text", "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"});
  EXPECT_EQ(cyrillic.code, 1);
  EXPECT_EQ(cyrillic.err, "");
  EXPECT_EQ(cyrillic.out,
            "CYRILLIC IS SAFER WRITTEN IN LATIN\n"
            "  Reason           SACD has no Cyrillic character set of its own; of the sets\n"
            "                   this program writes, Russian letters are only in the\n"
            "                   Japanese, Korean and Simplified Chinese ones, and not every\n"
            "                   player shows such text\n"
            "  Characters       А Б В Г Д Е Ж З И Й К Л М Н О П Р С Т У Ф Х Ц Ч Ш Щ Ъ Ы Ь Э\n"
            "                   Ю Я\n"
            "  What you can do  write it in Latin - add the --translit key to the edit\n");
}

// With --charset nothing is detected: each text gets its own block, in the order given, listing
// the characters the set lacks. The option may stand between two texts without ending the list.
TEST(CheckTextE2e, EachTextAgainstAGivenSet) {
  const auto r = run_cli({"check-text", "Café über", "--charset", "Iso646", "plain"});
  // One text that does not fit is enough for exit code 1, even though "plain" is written in full.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "THE TEXT AGAINST THE GIVEN CHARACTER SET\n"
            "  Character set          ISO 646 IRV, code 1\n"
            "\n"
            "  Café über\n"
            "    Will not be written  é ü\n"
            "\n"
            "  plain\n"
            "    Written in full\n");
  const auto all_fit = run_cli({"check-text", "--charset", "Iso8859_1", "Café über", "plain"});
  EXPECT_EQ(all_fit.code, 0);
  EXPECT_EQ(all_fit.out,
            "THE TEXT AGAINST THE GIVEN CHARACTER SET\n"
            "  Character set          ISO 8859-1, code 2\n"
            "\n"
            "  Café über\n"
            "    Written in full\n"
            "\n"
            "  plain\n"
            "    Written in full\n");
}

// The two characters exist in Chinese and Japanese sets alike, so without a hint the choice stays
// uncertain. The first two letters of the disc's ISRC, or --country, settle it.
TEST(CheckTextE2e, RegionHintsDecideASharedHanText) {
  kit::TempDir dir{"check-text"};
  const std::string jp = kit::write_isrc_disc(dir, "jp.iso", "JPK120400001");
  const std::string cn = kit::write_isrc_disc(dir, "cn.iso", "CNA120400001");
  const std::string han = "中国";
  struct Row {
    std::vector<std::string> args;
    std::string set, reason;
  };
  const std::vector<Row> rows{
      {{"--iso", jp}, "RIS 506, code 3", "disc ISRC region JP"},
      {{"--iso", cn}, "GB 2312-80, code 5", "disc ISRC region CN"},
      {{"--country", "jp"}, "RIS 506, code 3", "release country JP"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> args{"check-text", han};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const auto r = run_cli(args);
    EXPECT_EQ(r.code, 0) << row.args[1] << r.err;
    const auto lines = cli_test::lines_of(r.out);
    ASSERT_GE(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[1], "  Character set    " + row.set) << row.args[1];
    EXPECT_EQ(lines[2], "  Confidence       certain") << row.args[1];
    EXPECT_EQ(lines[3], "  Reason           " + row.reason) << row.args[1];
  }
  // An image that cannot be read gives no hint and no message.
  const auto unreadable = run_cli({"check-text", han, "--iso", (dir / "missing.iso").string()});
  // The run without any hint is the yardstick for the unreadable image: same table and same exit
  // code, whatever that code is.
  const auto bare = run_cli({"check-text", han});
  EXPECT_EQ(unreadable.code, bare.code);
  EXPECT_EQ(unreadable.out, bare.out);
  EXPECT_EQ(unreadable.err, "");
  // Makes the comparison above mean something: had the bare run been certain already, a hint
  // wrongly taken from the missing image might not show.
  EXPECT_NE(bare.out.find("NOT CERTAIN"), std::string::npos) << bare.out;

  // Two texts are judged as one: the kana of the second decides for the first.
  const auto two = run_cli({"check-text", han, "の"});
  EXPECT_EQ(two.code, 0);
  EXPECT_EQ(cli_test::lines_of(two.out).at(3), "  Reason           Japanese - kana present");
}

// Refusals of the command line itself exit with 2, apart from 1 for a text that no set holds.
// Standard output stays empty except where the usage text is asked for.
TEST(CheckTextE2e, RefusalsExitTwoAndPrintNoTable) {
  kit::TempDir dir{"check-text-refusals"};
  const std::string image = (dir / "disc.iso").string();
  // A real image, so that the rows naming it are refused for their arguments and not because the
  // file is missing.
  kit::write(kit::DiscSpec{}, image);
  const std::string no_text = "check-text: at least one text is required\n\n";
  struct Row {
    std::vector<std::string> args;
    std::string err;
    // Set where no text was given at all; the message then ends in a blank line and the usage text
    // follows on standard output.
    bool usage = false;
  };
  // Two dashes make an unknown flag, while "-x" above is a text. A value must be its own argument,
  // so "--charset=Iso646" is unknown as a whole. Set names are matched with their case. When both
  // --country and --iso stand beside --charset, the message names --iso, although --country comes
  // first on the line.
  const std::vector<Row> rows{
      {{}, no_text, true},
      {{"--iso", image}, no_text, true},
      {{"--x"}, "check-text: unknown flag: --x\n"},
      {{"abc", "--charset=Iso646"}, "check-text: unknown flag: --charset=Iso646\n"},
      {{"abc", "--charset", "Iso646", "--country", "JP"},
       "check-text: --country changes nothing when --charset is given - drop --country\n"},
      {{"abc", "--charset", "Iso646", "--country", "JP", "--iso", image},
       "check-text: --iso changes nothing when --charset is given - drop --iso\n"},
      {{"abc", "--charset", "iso646"}, "check-text: unknown character set name: iso646\n"},
      {{"abc", "--charset", "Reserved"}, "check-text: unknown character set name: Reserved\n"},
      {{"abc", "--country", "J1"}, "check-text: --country needs a two-letter country code such as JP (got: J1)\n"},
      {{"abc", "--country", "JPN"}, "check-text: --country needs a two-letter country code such as JP (got: JPN)\n"},
      {{"abc", "--country", "Я1"}, "check-text: --country needs a two-letter country code such as JP (got: Я1)\n"},
      {{"abc", "--country", "JP", "--country", "CN"}, "check-text: --country is given twice - give it once\n"},
      {{"abc", "--charset"}, "check-text: key --charset requires a value\n"},
  };
  const auto before = cli_test::file_hash(image);
  for (const auto& row : rows) {
    std::vector<std::string> args{"check-text"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const auto r = run_cli(args);
    std::string shown;
    for (const auto& a : row.args) shown += " [" + a + "]";
    EXPECT_EQ(r.code, 2) << shown;
    EXPECT_EQ(r.err, row.err) << shown;
    EXPECT_EQ(r.out, row.usage ? orvisk::i18n::t_in("en", "cli.usage") : "") << shown;
  }
  // No refused command may have touched the image, including those that named it.
  EXPECT_EQ(cli_test::file_hash(image), before);
}
