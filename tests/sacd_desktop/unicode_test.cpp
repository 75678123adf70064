/*
 * Checks the Unicode helpers on hand-picked inputs. The property tests take decoded code points,
 * while validation, trimming and case folding take raw UTF-8, mostly spelled as hex escapes so
 * that the exact bytes are visible. The tests share no state, and the table loops use EXPECT so
 * that one bad row does not hide the rows after it.
 */
#include <gtest/gtest.h>

#include "sacd_desktop/unicode.hpp"

namespace {

using namespace sacd_desktop::unicode;

TEST(Unicode, PropertiesSpotChecks) {
  struct Case {
    char32_t cp;
    bool alphabetic, numeric, white_space;
  };
  // The three flags are independent: U+2170 sets two of them, U+1F600 none.
  const Case cases[] = {
      {U'A', true, false, false},     {U'я', true, false, false},    {U'日', true, false, false},
      {0x0345, true, false, false},   // combining ypogegrammeni: alphabetic, not a letter category
      {0x2170, true, true, false},    // small roman numeral one
      {U'7', false, true, false},     {0x0663, false, true, false},  // Arabic-Indic digit three
      {0x00B2, false, true, false},   // superscript two
      {U'_', false, false, false},    {0x2019, false, false, false}, {0x00D7, false, false, false},
      {0x00A0, false, false, true},   {0x3000, false, false, true},  {0x0085, false, false, true},
      {0x200B, false, false, false},  {0xFEFF, false, false, false}, {0x1F600, false, false, false},
      {0x10FFFF, false, false, false}, {0x20000, true, false, false},
  };
  for (const auto& c : cases) {
    // The cast prints the code point as a hex number, matching how most of the table writes it.
    EXPECT_EQ(is_alphabetic(c.cp), c.alphabetic) << std::hex << static_cast<unsigned>(c.cp);
    EXPECT_EQ(is_numeric(c.cp), c.numeric) << std::hex << static_cast<unsigned>(c.cp);
    EXPECT_EQ(is_white_space(c.cp), c.white_space) << std::hex << static_cast<unsigned>(c.cp);
  }
}

TEST(Unicode, Utf8Validity) {
  EXPECT_TRUE(is_valid_utf8(""));
  // One character of each encoded length from one to four bytes, then U+10FFFF, the highest code
  // point.
  EXPECT_TRUE(is_valid_utf8("a\xC3\xA9\xE6\x97\xA5\xF0\x9D\x84\x9E\xF4\x8F\xBF\xBF"));
  // C0 80 would decode to U+0000 and E0 80 AF to U+002F, which both fit in one byte.
  EXPECT_FALSE(is_valid_utf8("\xC0\x80"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xE0\x80\xAF"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xE6\x97"));          // truncated
  EXPECT_FALSE(is_valid_utf8("\x80"));              // stray continuation
}

TEST(Unicode, TrimUsesWhiteSpace) {
  // U+3000 goes from the front, the tab and two-byte U+00A0 from the back; the inner space stays.
  EXPECT_EQ(trim_white_space("\xE3\x80\x80 a b\t\xC2\xA0"), "a b");
  EXPECT_EQ(trim_white_space("\xEF\xBB\xBF" "a"), "\xEF\xBB\xBF" "a");  // U+FEFF is no white space
  EXPECT_EQ(trim_white_space(" \n "), "");
}

TEST(Unicode, FoldCaseIsSimpleCaseFolding) {
  struct Row {
    const char* in;
    const char* out;
  };
  // Folding can shorten the text: the Kelvin sign goes from three bytes to one. "a\xFF" "B" is
  // split because the hex escape would otherwise take in the B.
  const Row rows[] = {
      {"Allegro", "allegro"},
      {"\xD0\x90\xD0\xBB\xD0\x91", "\xD0\xB0\xD0\xBB\xD0\xB1"},  // Cyrillic АлБ
      {"\xCE\xA3\xCF\x82", "\xCF\x83\xCF\x83"},                      // Greek capital and final sigma
      {"\xC3\x9F", "\xC3\x9F"},                                          // sharp s: full folding only
      {"\xE1\xBA\x9E", "\xC3\x9F"},                                     // capital sharp s
      {"K", "k"},
      {"\xE2\x84\xAA", "k"},                                              // Kelvin sign
      {"a\xFF" "B", "a\xFF" "b"},                                          // ill-formed byte kept
      {"01 - x.dsf", "01 - x.dsf"},
  };
  for (const Row& r : rows) EXPECT_EQ(fold_case(r.in), r.out) << r.in;
}

}  // namespace
