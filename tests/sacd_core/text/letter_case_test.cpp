/*
 * Checks the lowercase and uppercase tests for single code points against a table that reaches
 * beyond ASCII and beyond the basic plane.
 */
#include "sacd_core/text/letter_case.hpp"

#include <gtest/gtest.h>

namespace text = sacd_core::text;

TEST(LetterCase, LowercaseAndUppercaseProperties) {
  struct Row {
    char32_t c;
    bool lower, upper;
  };
  // '@', '[', '`' and '{' lie directly outside the ASCII letter ranges and catch a bound that is
  // off by one. The two properties are separate answers, since a character may have neither.
  for (const Row& r : {
           Row{U'a', true, false}, Row{U'z', true, false}, Row{U'A', false, true}, Row{U'Z', false, true},
           Row{U'0', false, false}, Row{U' ', false, false}, Row{U'@', false, false}, Row{U'[', false, false},
           Row{U'`', false, false}, Row{U'{', false, false}, Row{U'ß', true, false}, Row{U'É', false, true},
           Row{U'ж', true, false}, Row{U'Ж', false, true}, Row{U'ª', true, false},      // U+00AA, Lo yet Lowercase
           Row{U'ǅ', false, false},                                                   // title case: neither
           Row{U'Ⅰ', false, true}, Row{U'ⅰ', true, false},                            // Roman numerals (Nl)
           Row{U'あ', false, false}, Row{U'\uFFFD', false, false}, Row{U'\U0001D400', false, true},
           Row{U'\U0001D41A', true, false}, Row{char32_t{0x10FFFF}, false, false},
       }) {
    // The cast makes a failure print the code point as a number.
    EXPECT_EQ(text::is_lowercase(r.c), r.lower) << static_cast<std::uint32_t>(r.c);
    EXPECT_EQ(text::is_uppercase(r.c), r.upper) << static_cast<std::uint32_t>(r.c);
  }
}
