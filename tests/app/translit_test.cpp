/*
 * Transliterates Cyrillic to Latin and checks which Cyrillic letters are still found afterwards.
 * Letters without a mapping pass through unchanged, and the residual test is what reports them.
 * Fixed words cover the spelling rules, block edges cover the residual test, and Python's Unicode
 * data supplies the capitals to try.
 */
#include "orvisk/translit.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "sacd_core/text/utf8.hpp"

using orvisk::translit::has_residual_cyrillic;
using orvisk::translit::transliterate_cyrillic;

TEST(Translit, Cases) {
  struct Case {
    const char* in;
    const char* out;
    bool residual;
  };
  // The endings "ый" and "ий" shrink to one "y" at the end of a word, also before a comma, but
  // "Выйти" keeps both letters as "Vyyti". A capital raises just the first Latin letter, so "ЖУК"
  // gives "ZhUK". The letters ї, ґ and ѐ stay as they are and make the residual test true.
  const Case cases[] = {
      {"Старый Зимний Вечер", "Stary Zimny Vecher", false},
      {"Ёлка", "Yolka", false},
      {"Соль", "Sol'", false},
      {"СИНИЙ", "SINY", false},
      {"Синий,", "Siny,", false},
      {"Выйти", "Vyyti", false},
      {"", "", false},
      {"Її", "Її", true},
      {"Білий", "Bily", false},
      {"Blue Meridian 3", "Blue Meridian 3", false},
      {"ЖУК Щука Ъ", "ZhUK Shchuka '", false},
      {"ў Ў ґ", "w W ґ", true},
      {"Красный", "Krasny", false},
      {"ё ѐ", "yo ѐ", true},
  };
  for (const auto& c : cases) {
    const std::string got = transliterate_cyrillic(c.in);
    EXPECT_EQ(got, c.out) << c.in;
    EXPECT_EQ(has_residual_cyrillic(got), c.residual) << c.in;
  }
}

TEST(Translit, ResidualTestCoversEveryCyrillicBlock) {
  // Lists edges of the blocks, and the second array has the code points just beyond them: 0x0400
  // and 0x052F must be found, 0x03FF and 0x0530 must not.
  const char32_t inside[] = {0x0400, 0x052F, 0x1C80, 0x1C8F, 0x1D2B, 0x1D78, 0x2DE0, 0x2DFF,
                             0xA640, 0xA69F, 0xFE2E, 0xFE2F, 0x1E030, 0x1E08F};
  const char32_t outside[] = {0x03FF, 0x0530, 0x1C7F, 0x1C90, 0x1D2A, 0x1D79, 0x2DDF, 0x2E00,
                              0xA63F, 0xA6A0, 0xFE2D, 0xFE30, 0x1E02F, 0x1E090, U'a'};
  for (char32_t c : inside) EXPECT_TRUE(has_residual_cyrillic(sacd_core::utf8::encode(c))) << std::hex << std::uint32_t(c);
  for (char32_t c : outside) EXPECT_FALSE(has_residual_cyrillic(sacd_core::utf8::encode(c))) << std::hex << std::uint32_t(c);
}

// The table is reached through the lower case of a letter; Python's own
// Unicode tables say which code points lower-case into the table's block.
// Every one of them must be a capital the transliteration turns into the
// capitalised form of its small letter.
TEST(Translit, EveryCapitalOfTheTableFollowsItsSmallLetter) {
  // Prints a capital's code point and that of its small letter in decimal, for example "1025 1105"
  // for Ё and ё. Surrogates are skipped because they are not characters, and letters that are
  // already small are left out.
  const char* script =
      "python3 -c \"\nfor c in range(0x110000):\n"
      "    if 0xD800<=c<=0xDFFF: continue\n"
      "    l=chr(c).lower()\n"
      "    if l and 0x430<=ord(l[0])<=0x45F and ord(l[0])!=c: print(c, ord(l[0]))\n\"";
  // The pointer closes the pipe with pclose on every way out, a failed assertion included.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(script, "r"), pclose);
  ASSERT_TRUE(pipe);
  unsigned long upper = 0, lower = 0;
  int seen = 0;
  while (std::fscanf(pipe.get(), "%lu %lu", &upper, &lower) == 2) {
    ++seen;
    EXPECT_TRUE(upper >= 0x0400 && upper <= 0x042F) << std::hex << upper;
    std::string small = transliterate_cyrillic(sacd_core::utf8::encode(static_cast<char32_t>(lower)));
    std::string big = transliterate_cyrillic(sacd_core::utf8::encode(static_cast<char32_t>(upper)));
    // Raises the first letter alone, so "zh" becomes "Zh"; an apostrophe has no capital and is
    // left as it is.
    if (!small.empty() && small[0] >= 'a' && small[0] <= 'z') small[0] = static_cast<char>(small[0] - 'a' + 'A');
    // A small letter that comes back unchanged has no mapping, as with ѐ, so there is no
    // capitalised form to expect from its capital.
    if (small != sacd_core::utf8::encode(static_cast<char32_t>(lower))) {
      EXPECT_EQ(big, small) << std::hex << upper;
    }
  }
  // popen succeeds even if the shell finds no python3; the output is then empty, and without this
  // check the test would pass with nothing compared.
  EXPECT_GT(seen, 0);
}
