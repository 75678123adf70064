/*
 * Checks how a text's character set is chosen from its script first and from two optional region
 * hints after that. A table of texts and hints goes through the detector, and each result is
 * compared with a hand-built one, both as a printed line and as a value. Small helpers build the
 * expected results and print the possible outcomes. The later tests check two parts separately:
 * the step that either settles on a set or refuses, and the mapping from region to set along with
 * the candidate order.
 */
#include "sacd_core/text/charset_detect.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sacd_core/text/utf8.hpp"

namespace d = sacd_core::charset_detect;
using d::Chosen;
using d::Confidence;
using d::DetectReason;
using d::Refused;
using d::UnsupportedScript;
using sacd_core::text::CharSet;
using K = DetectReason::Kind;
using Sets = std::vector<CharSet>;

namespace {

// Null stands for "no hint". Otherwise the first two bytes are taken as they are, so "jp" and "JP"
// give different codes; the string must hold at least two characters.
std::optional<d::RegionCode> rc(const char* s) {
  if (s == nullptr) return std::nullopt;
  return d::RegionCode{static_cast<std::uint8_t>(s[0]), static_cast<std::uint8_t>(s[1])};
}

Chosen high(CharSet s, K k, Sets alts, const char* region = nullptr) {
  return {s, Confidence::High, {k, rc(region)}, std::move(alts)};
}
Chosen ambiguous(CharSet s, K k, Sets alts, const char* region = nullptr) {
  return {s, Confidence::Ambiguous, {k, rc(region)}, std::move(alts)};
}

// Prints fields in a fixed order, so two results can be compared as text and a failed test shows
// where they differ. Enum kinds appear as their integer values.
std::string show(const d::CharsetDetection& r) {
  if (const auto* c = std::get_if<Chosen>(&r)) {
    std::string s = "Chosen " + std::string(c->charset.wire_name()) +
                    (c->confidence == Confidence::High ? " High " : " Ambiguous ") +
                    std::to_string(static_cast<int>(c->reason.kind));
    if (c->reason.region) s += std::string(" ") + char((*c->reason.region)[0]) + char((*c->reason.region)[1]);
    for (CharSet a : c->alternatives) s += " +" + std::string(a.wire_name());
    return s;
  }
  std::vector<char32_t> chars;
  std::string s;
  if (const auto* f = std::get_if<Refused>(&r)) {
    s = "Refused " + std::to_string(static_cast<int>(f->kind));
    if (f->script_set) s += " " + std::string(f->script_set->wire_name());
    chars = f->chars;
  } else {
    s = "UnsupportedScript";
    // std::get throws if the result holds some other alternative, so a new kind of outcome cannot
    // be printed as this one.
    chars = std::get<UnsupportedScript>(r).chars;
  }
  for (char32_t c : chars) s += " [" + sacd_core::utf8::encode(c) + "]";
  return s;
}

}  // namespace

// Script evidence outranks both hints: kana with release "CN" stays RisShiftJis, and U+55CE with
// ISRC "CN" stays Big5. Hints matter only while several sets still fit.
TEST(CharsetDetect, DecisionOrder) {
  const CharSet gb = CharSet::GbChinese, b5 = CharSet::Big5, sj = CharSet::RisShiftJis, ks = CharSet::KscKorean;
  // The order counts, because alternatives are printed and compared in sequence; it follows the
  // candidate order checked in RegionTable.
  const Sets all_but_646 = {CharSet::Iso8859_1, gb, b5, sj, ks};
  struct Case {
    const char* text;
    const char* isrc;
    const char* release;
    d::CharsetDetection want;
  };
  // U+56FD fits only GbChinese and RisShiftJis, which shows how hints fall through. With "TW" then
  // "JP", Big5 cannot hold it, so the release region picks RisShiftJis. With "TW" then "KR"
  // neither helps, and the ambiguous result names "TW", the first mapped region. With "US" then
  // "KR" it names "KR", as "US" maps to no set. Lower-case "jp" maps to nothing either, so no
  // region is named.
  const Case cases[] = {
      {"", nullptr, nullptr, high(CharSet::Iso646, K::AsciiOnly, all_but_646)},
      {"Hello", nullptr, nullptr, high(CharSet::Iso646, K::AsciiOnly, all_but_646)},
      {"Hello", "JP", "CN", high(CharSet::Iso646, K::AsciiOnly, all_but_646)},  // hints never beat the script
      {"Caf\u00E9", nullptr, nullptr, high(CharSet::Iso8859_1, K::LatinOnly, {gb})},
      {"\u65E5\u672C\u8A9E\u3067\u3059", nullptr, nullptr, high(sj, K::JapaneseKana, {ks})},
      {"\u65E5\u672C\u8A9E\u3067\u3059", nullptr, "CN", high(sj, K::JapaneseKana, {ks})},
      {"\uD55C\uAD6D\uC5B4", nullptr, nullptr, high(ks, K::KoreanHangul, {})},
      {"\u3042\uD55C", nullptr, nullptr, Refused{Refused::Kind::ScriptTableLacks, sj, {0xD55C}}},
      {"\u55CE", nullptr, nullptr, high(b5, K::TraditionalExclusive, {})},
      {"\u55CE", "CN", nullptr, high(b5, K::TraditionalExclusive, {})},
      {"\u4E2D\u6587", nullptr, nullptr, ambiguous(gb, K::AmbiguousHan, {b5, sj, ks})},
      {"\u4E2D\u6587", "JP", nullptr, high(sj, K::IsrcRegion, {gb, b5, ks}, "JP")},
      {"\u4E2D\u6587", "TW", "JP", high(b5, K::IsrcRegion, {gb, sj, ks}, "TW")},
      {"\u4E2D\u6587", "US", "HK", high(b5, K::ReleaseRegion, {gb, sj, ks}, "HK")},
      {"\u4E2D\u6587", nullptr, "KR", high(ks, K::ReleaseRegion, {gb, b5, sj}, "KR")},
      {"\u4E2D\u6587", "jp", nullptr, ambiguous(gb, K::AmbiguousHan, {b5, sj, ks})},
      {"\u03B1\u03B2\u03B3", nullptr, nullptr, ambiguous(gb, K::AmbiguousHan, {b5, sj, ks})},
      {"\u56FD", "TW", nullptr, ambiguous(gb, K::AmbiguousHanRegionUnencodable, {sj}, "TW")},
      {"\u56FD", "TW", "JP", high(sj, K::ReleaseRegion, {gb}, "JP")},
      {"\u56FD", "US", "KR", ambiguous(gb, K::AmbiguousHanRegionUnencodable, {sj}, "KR")},
      {"\u56FD", "TW", "KR", ambiguous(gb, K::AmbiguousHanRegionUnencodable, {sj}, "TW")},
      {"\u56FD", "jp", nullptr, ambiguous(gb, K::AmbiguousHan, {sj})},
      {"\u56FD", "MO", "CN", high(gb, K::ReleaseRegion, {sj}, "CN")},
      {"Caf\u00E9 \u4E2D", "TW", nullptr, high(gb, K::OnlySingleEncodable, {})},
      {"\u041F\u0440\u0438\u0432\u0435\u0442", nullptr, nullptr,
       UnsupportedScript{{0x41F, 0x440, 0x438, 0x432, 0x435, 0x442}}},
      {"Caf\u00E9 \u0414\u0430\u0414", nullptr, nullptr, UnsupportedScript{{0x414, 0x430}}},
      {"\u00E4\u3042", nullptr, nullptr, Refused{Refused::Kind::MixedScripts, std::nullopt, {}}},
      {"\u20AC", nullptr, nullptr, Refused{Refused::Kind::BadChars, std::nullopt, {0x20AC}}},
      {"a\nb\u20AC\n", nullptr, nullptr, Refused{Refused::Kind::BadChars, std::nullopt, {U'\n', 0x20AC}}},
      {"\uFF71", nullptr, nullptr, Refused{Refused::Kind::BadChars, std::nullopt, {0xFF71}}},
  };
  for (const Case& c : cases) {
    const auto got = d::detect_text_charset(c.text, rc(c.isrc), rc(c.release));
    EXPECT_EQ(show(got), show(c.want)) << c.text;
    // Compares the values themselves too, so equality does not rest on what the printed form
    // happens to include.
    EXPECT_TRUE(got == c.want) << c.text;
  }
}

// The last argument lists the sets that can hold the text. If the wanted set is among them it is
// chosen and the rest become alternatives; if only others fit, the refusal names the wanted set
// and the characters it lacks; if none fit, the characters are reported without a set.
TEST(CharsetDetect, DecisiveOrRefuse) {
  const Sets fits = {CharSet::GbChinese, CharSet::RisShiftJis};
  EXPECT_EQ(show(d::decisive_or_refuse("\u56FD", CharSet::RisShiftJis, {K::JapaneseKana, {}}, fits)),
            show(high(CharSet::RisShiftJis, K::JapaneseKana, {CharSet::GbChinese})));
  // Only U+56FD is reported: Big5 holds U+55CE, so its two occurrences are left out.
  EXPECT_EQ(show(d::decisive_or_refuse("\u56FD\u55CE\u55CE", CharSet::Big5, {K::TraditionalExclusive, {}}, fits)),
            show(Refused{Refused::Kind::ScriptTableLacks, CharSet::Big5, {0x56FD}}));
  EXPECT_EQ(show(d::decisive_or_refuse("\u20AC", CharSet::Big5, {K::TraditionalExclusive, {}}, {})),
            show(Refused{Refused::Kind::BadChars, std::nullopt, {0x20AC}}));
}

TEST(CharsetDetect, RegionTable) {
  EXPECT_EQ(d::region_set(*rc("CN")), CharSet::GbChinese);
  for (const char* r : {"HK", "MO", "TW"}) EXPECT_EQ(d::region_set(*rc(r)), CharSet::Big5);
  EXPECT_EQ(d::region_set(*rc("JP")), CharSet::RisShiftJis);
  EXPECT_EQ(d::region_set(*rc("KR")), CharSet::KscKorean);
  // Matching is exact on upper-case letters, and an unmapped region gives nullopt rather than a
  // default set.
  for (const char* r : {"cn", "Jp", "US", "RU", "SG"}) EXPECT_EQ(d::region_set(*rc(r)), std::nullopt) << r;
  const auto c = d::candidates();
  EXPECT_EQ(Sets(c.begin(), c.end()), (Sets{CharSet::Iso646, CharSet::Iso8859_1, CharSet::GbChinese, CharSet::Big5,
                                            CharSet::RisShiftJis, CharSet::KscKorean}));
}
