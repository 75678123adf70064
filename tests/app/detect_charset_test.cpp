// The window's character-set detection: what it proposes for each script,
// how the disc's ISRC region and a release's country steer shared Han text,
// the Chinese-variant notes, and the refusals with the characters to blame.
#include "orvisk/detect_charset.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kit/isrc_disc.hpp"
#include "kit/temp.hpp"
#include "lang_guard.hpp"

namespace {

namespace dc = orvisk::detect_charset;

// Builds the result expected when a character set was chosen. The refusal flags and the list of
// bad characters keep their defaults, so a proposal that also raised one of them would not match.
dc::DetectResult detect_test_chosen(std::string charset, std::string confidence, std::string language,
                                    std::string reason, std::vector<std::string> alternatives,
                                    std::string advisory = "") {
  dc::DetectResult r;
  r.charset = std::move(charset);
  r.confidence = std::move(confidence);
  r.language = std::move(language);
  r.reason = std::move(reason);
  r.alternatives = std::move(alternatives);
  r.advisory = std::move(advisory);
  return r;
}

// Comparing the JSON text covers each field that to_json writes in one check, and a mismatch
// prints both results in readable form.
std::string detect_test_show(const dc::DetectResult& r) { return dc::to_json(r).dump(); }

}  // namespace

TEST(DetectCharset, ProposalForEachScriptAndRegion) {
  // The expected reasons and advisories are English sentences, so the language is fixed for the
  // whole test.
  app_test::Lang en("en");
  kit::TempDir dir;
  // The first two letters of the ISRC give the disc's region, here TW. The image written with an
  // empty ISRC gives no region.
  const std::string tw = kit::write_isrc_disc(dir, "tw.iso", "TWA120400001");
  const std::string cn = kit::write_isrc_disc(dir, "cn.iso", "CNA120400001");
  const std::string jp = kit::write_isrc_disc(dir, "jp.iso", "JPK120400001");
  const std::string plain = kit::write_isrc_disc(dir, "plain.iso", "");
  // No image is written under this name. Detection must carry on without a disc hint instead of
  // failing.
  const std::string missing = (dir / "gone.iso").string();
  const std::string ambiguous_han =
      "shared Chinese/Japanese characters - the region is unknown, so the encoding cannot be told apart automatically";
  // An advisory goes along with a proposal and does not change it: the set named is the one the
  // text needs, even where the region normally reads the other.
  const std::string to_traditional =
      "Note: this text is Simplified Chinese (GB 2312), but the release region (HK) normally uses Traditional "
      "Chinese (Big5). The other database may carry the Traditional version if you want the original script.";
  const std::string to_simplified =
      "Note: this text is Traditional Chinese (Big5), but the release region (CN) normally uses Simplified "
      "Chinese (GB 2312). The other database may carry the Simplified version if you want that script.";
  struct Row {
    std::vector<std::string> texts;
    std::string iso;
    std::optional<std::string> release;
    dc::DetectResult want;
  };
  const Row rows[] = {
      {{}, plain, std::nullopt,
       detect_test_chosen("Iso646", "High", "en", "plain ASCII text",
                          {"Iso8859_1", "GbChinese", "Big5", "RisShiftJis", "KscKorean"})},
      {{"Caf\u00E9", "Blue"}, plain, std::nullopt,
       detect_test_chosen("Iso8859_1", "High", "en", "Latin text - Latin-1 letters present", {"GbChinese"})},
      // Kana decides whatever the regions say.
      {{"\u65E5\u672C\u8A9E", "\u3067\u3059"}, cn, "CN",
       detect_test_chosen("RisShiftJis", "High", "ja", "Japanese - kana present", {"KscKorean"})},
      {{"\uD55C\uAD6D\uC5B4"}, plain, std::nullopt,
       detect_test_chosen("KscKorean", "High", "ko", "Korean - hangul present", {})},
      {{"\u4E2D\u6587"}, tw, std::nullopt,
       detect_test_chosen("Big5", "High", "zh", "disc ISRC region TW", {"GbChinese", "RisShiftJis", "KscKorean"})},
      // The disc's own region outranks the release's.
      {{"\u4E2D\u6587"}, jp, "CN",
       detect_test_chosen("RisShiftJis", "High", "ja", "disc ISRC region JP", {"GbChinese", "Big5", "KscKorean"})},
      {{"\u4E2D\u6587"}, missing, "CN",
       detect_test_chosen("GbChinese", "High", "zh", "release country CN", {"Big5", "RisShiftJis", "KscKorean"})},
      // A country that is not two bytes is no hint, and neither is an image that is not there.
      {{"\u4E2D\u6587"}, missing, "CHN",
       detect_test_chosen("GbChinese", "Ambiguous", "zh", ambiguous_han, {"Big5", "RisShiftJis", "KscKorean"})},
      {{"\u4E2D\u6587"}, plain, "",
       detect_test_chosen("GbChinese", "Ambiguous", "zh", ambiguous_han, {"Big5", "RisShiftJis", "KscKorean"})},
      // A Traditional-only character on a disc from the mainland, Simplified-only text for Hong Kong.
      {{"\u55CE"}, cn, std::nullopt,
       detect_test_chosen("Big5", "High", "zh", "Traditional Chinese - a Traditional-only character is present", {},
                          to_simplified)},
      {{"\u56FD"}, missing, "HK",
       detect_test_chosen("GbChinese", "Ambiguous", "zh",
                          "shared Chinese/Japanese characters - the region hint (HK) points at a charset that cannot "
                          "hold this text, so the encoding cannot be told apart automatically",
                          {"RisShiftJis"}, to_traditional)},
  };
  for (const Row& row : rows) {
    // The view points into the row's own string, which outlives the call. An absent release stays
    // nullopt and is not turned into an empty country.
    const auto release = row.release ? std::optional<std::string_view>(*row.release) : std::nullopt;
    EXPECT_EQ(detect_test_show(dc::detect_charset(row.texts, row.iso, release)), detect_test_show(row.want))
        << (row.texts.empty() ? "" : row.texts[0]);
  }
}

TEST(DetectCharset, RefusalsNameWhatIsToBlame) {
  app_test::Lang en("en");
  struct Row {
    // The complete JSON reply, with its keys in the order to_json writes them, since the
    // comparison is on text.
    std::vector<std::string> texts;
    std::string reply;
  };
  // The flags tell the refusals apart. Kana with é blames the Japanese table and names the letter,
  // while kana with ä is reported as mixed scripts with no character to blame. Bad characters are
  // listed once, in order of first appearance: the euro sign occurs in both texts and и occurs
  // twice, yet each is listed a single time. For Cyrillic the é is not blamed, because the script
  // itself is unsupported.
  const Row rows[] = {
      // The texts are judged as one: kana in one and é in another; GB 2312 would hold both.
      {{"\u3042", "\u00E9"},
       R"({"noSingleCharset":true,"mixedScripts":false,"scriptTableLacks":true,"unsupportedScript":false,"badChars":["é"],"charset":"","confidence":"","language":"","reason":"The text has kana, and the Japanese table RIS 506 lacks these characters: é.","alternatives":[],"advisory":""})"},
      {{"\u00E4\u3042"},
       R"({"noSingleCharset":true,"mixedScripts":true,"scriptTableLacks":false,"unsupportedScript":false,"badChars":[],"charset":"","confidence":"","language":"","reason":"","alternatives":[],"advisory":""})"},
      {{"a\u20AC", "\u20AC b"},
       R"({"noSingleCharset":true,"mixedScripts":false,"scriptTableLacks":false,"unsupportedScript":false,"badChars":["€"],"charset":"","confidence":"","language":"","reason":"","alternatives":[],"advisory":""})"},
      {{"\u041F\u0440\u0438", "Caf\u00E9 \u0438"},
       R"({"noSingleCharset":false,"mixedScripts":false,"scriptTableLacks":false,"unsupportedScript":true,"badChars":["П","р","и"],"charset":"","confidence":"","language":"","reason":"","alternatives":[],"advisory":""})"},
  };
  // With no image and no release country there is no region hint, so each refusal rests on the
  // text alone.
  for (const Row& row : rows)
    EXPECT_EQ(detect_test_show(dc::detect_charset(row.texts, "/nonexistent/disc.iso", std::nullopt)), row.reply) << row.texts[0];
}

TEST(DetectCharset, SentencesFollowTheInterfaceLanguage) {
  // Must stay in force until the expected sentence has been looked up below, because t_args is
  // expected to answer in the same language.
  app_test::Lang ru("ru");
  const std::vector<std::string> texts{"\u4E2D"};
  const auto got = dc::detect_charset(texts, "/nonexistent/disc.iso", "TW");
  EXPECT_EQ(got.charset, "Big5");
  EXPECT_EQ(got.reason, orvisk::i18n::t_args("detect.reason_release_region", {{"c", "TW"}}));
  // The check above would also pass if both sides came out in English, so this one makes sure that
  // the sentence was translated.
  EXPECT_NE(got.reason, "release country TW");
}

TEST(DetectCharset, RegionHints) {
  // The letters keep the case they came in. The extra parentheses protect the commas inside the
  // braces from being read as macro argument separators.
  EXPECT_EQ(dc::release_region("CN"), (sacd_core::charset_detect::RegionCode{'C', 'N'}));
  EXPECT_EQ(dc::release_region("cn"), (sacd_core::charset_detect::RegionCode{'c', 'n'}));
  // The last value is two bytes long but is a single Cyrillic letter, so length alone does not
  // make a region.
  for (const char* odd : {"", "C", "CHN", "\xD0\xAF"}) EXPECT_EQ(dc::release_region(odd), std::nullopt) << odd;
  EXPECT_EQ(dc::disc_region("/nonexistent/disc.iso"), std::nullopt);
}

// Which regions read which Chinese variant is one rule for both programs'
// notes; the region's letters may come in either case.
TEST(DetectCharset, ChineseVariantNotes) {
  using sacd_core::text::CharSet;
  using R = sacd_core::charset_detect::RegionCode;
  struct Case {
    CharSet set;
    R region;
    dc::VariantNote note;
  };
  // CN and SG read Simplified, while TW, HK and MO read Traditional. A note appears when a Chinese
  // character set meets a region of the other group; Japanese and Latin sets give none, whatever
  // the region.
  const Case cases[] = {
      {CharSet::Big5, R{'C', 'N'}, dc::VariantNote::TraditionalInSimplified},
      {CharSet::Big5, R{'s', 'g'}, dc::VariantNote::TraditionalInSimplified},
      {CharSet::Big5, R{'T', 'W'}, dc::VariantNote::None},
      {CharSet::Big5, R{'H', 'K'}, dc::VariantNote::None},
      {CharSet::GbChinese, R{'H', 'K'}, dc::VariantNote::SimplifiedInTraditional},
      {CharSet::GbChinese, R{'m', 'o'}, dc::VariantNote::SimplifiedInTraditional},
      {CharSet::GbChinese, R{'T', 'W'}, dc::VariantNote::SimplifiedInTraditional},
      {CharSet::GbChinese, R{'C', 'N'}, dc::VariantNote::None},
      {CharSet::RisShiftJis, R{'C', 'N'}, dc::VariantNote::None},
      {CharSet::Iso8859_1, R{'H', 'K'}, dc::VariantNote::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dc::chinese_variant_note(c.set, c.region), c.note)
        << dc::region_letters(c.region) << " " << static_cast<int>(c.set.kind());
  }
  // Region codes keep their case internally, so the capitals are produced at this point, for
  // display.
  EXPECT_EQ(dc::region_letters(R{'h', 'k'}), "HK");
  // A release that names its country in words gets the note through the
  // same region rule the window uses.
  const auto hk = dc::release_country_region("Hong Kong");
  // The value is dereferenced on the next line, so an unrecognised country name has to stop the
  // test here.
  ASSERT_TRUE(hk.has_value());
  EXPECT_EQ(dc::chinese_variant_note(CharSet::GbChinese, *hk), dc::VariantNote::SimplifiedInTraditional);
}
