/*
 * Pins how a character set is identified and how raw bytes become text. A disc code maps to a
 * CharSet, which gives back its code, discriminant, wire name and terminator width, and the trips
 * through code and name must return the same value. The sampled codes outside 1 to 7 become
 * reserved sets that remember their byte. The remaining tests cover the fallback from UTF-8 to
 * Latin-1 and the replacement of bad input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sacd_core/text/format.hpp"
#include "sacd_core/text/text.hpp"
#include "sacd_core/text/utf8.hpp"

using sacd_core::text::CharSet;

TEST(CharSet, DiscCodesDiscriminantsAndWireNames) {
  struct Row {
    CharSet set;
    std::uint8_t disc;
    const char* wire;
    bool dbcs;
  };
  const Row rows[] = {
      {CharSet::Iso646, 1, "Iso646", false},         {CharSet::Iso8859_1, 2, "Iso8859_1", false},
      {CharSet::RisShiftJis, 3, "RisShiftJis", true}, {CharSet::KscKorean, 4, "KscKorean", true},
      {CharSet::GbChinese, 5, "GbChinese", true},     {CharSet::Big5, 6, "Big5", true},
      {CharSet::Iso8859_1Esc, 7, "Iso8859_1Esc", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.wire);
    EXPECT_EQ(r.set.disc_code(), r.disc);
    // Code 1 has discriminant 0 and code 7 has 6, which leaves 7 for the reserved sets.
    EXPECT_EQ(r.set.discriminant(), r.disc - 1);
    EXPECT_EQ(CharSet::from_disc_code(r.disc), r.set);
    EXPECT_EQ(r.set.wire_name(), r.wire);
    EXPECT_EQ(CharSet::from_wire_name(r.wire), r.set);
    EXPECT_EQ(r.set.is_double_byte(), r.dbcs);
    EXPECT_EQ(r.set.terminator_width(), r.dbcs ? 2u : 1u);
    EXPECT_FALSE(r.set.is_reserved());
  }
}

TEST(CharSet, EveryOtherCodeIsReservedAndKeepsItsByte) {
  // 0 and 8 are the direct neighbours of the range 1 to 7. These sets share one discriminant, so
  // only the kept byte tells them apart.
  for (int c : {0, 8, 9, 0x7F, 0xFF}) {
    const CharSet s = CharSet::from_disc_code(static_cast<std::uint8_t>(c));
    EXPECT_TRUE(s.is_reserved());
    EXPECT_EQ(s.kind(), CharSet::Kind::Reserved);
    EXPECT_EQ(s.discriminant(), 7);
    EXPECT_EQ(s.disc_code(), c);
    EXPECT_EQ(s, CharSet::Reserved(static_cast<std::uint8_t>(c)));
    EXPECT_FALSE(s.is_double_byte());
    EXPECT_EQ(s.terminator_width(), 1u);
    EXPECT_EQ(s.wire_name(), "Reserved");
  }
  EXPECT_NE(CharSet::Reserved(8), CharSet::Reserved(9));
}

TEST(CharSet, FromWireNameIsExactAndKnowsNoReserved) {
  for (const char* bad : {"iso646", "ISO646", "Reserved", "", "Big5 ", "big5", "Iso8859_1esc"}) {
    EXPECT_FALSE(CharSet::from_wire_name(bad).has_value()) << bad;
  }
}

TEST(DecodeText, Utf8WhenValidElseLatin1) {
  struct Case {
    std::vector<std::uint8_t> in;
    std::string want;
  };
  // The choice covers the whole input: one invalid sequence makes each byte its own code point.
  const Case cases[] = {
      {{0x41, 0xE9, 0x42}, "A\u00E9B"},
      {{0xC3, 0xA9}, "\u00E9"},                                 // valid UTF-8 kept
      {{0xE3, 0x81, 0x82}, "\u3042"},                           // あ
      {{0xC0, 0x80}, "\u00C0\u0080"},                           // overlong: not UTF-8
      {{0xED, 0xA0, 0x80}, "\u00ED\u00A0\u0080"},               // surrogate: not UTF-8
      {{0xF4, 0x90, 0x80, 0x80}, "\u00F4\u0090\u0080\u0080"},   // above U+10FFFF
      {{0xE3, 0x81}, "\u00E3\u0081"},                           // truncated
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(sacd_core::format::decode_text(c.in), c.want);
}

TEST(Utf8, DecodeReplacesEachBadByte) {
  // The literal is split after \xFF because the hex escape would otherwise take the b as another
  // digit.
  EXPECT_EQ(sacd_core::utf8::decode("a\xFF" "b\xE3\x81"), (std::u32string{U'a', 0xFFFD, U'b', 0xFFFD, 0xFFFD}));
  // D800 is a surrogate with no UTF-8 form, so U+FFFD is written instead.
  EXPECT_EQ(sacd_core::utf8::encode(std::u32string{0x1F600, 0x41, 0xD800}), "\U0001F600A\uFFFD");
}
