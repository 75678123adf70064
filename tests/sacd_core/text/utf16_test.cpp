/*
 * Checks the UTF-16 codec in both directions through tables of code points and bytes. Encoding is
 * run in both byte orders, and rows that hold one supplementary character are decoded again to
 * close the loop. Decoding returns an optional, so ill-formed input is expected as nullopt and not
 * as partly decoded text.
 */
#include "sacd_core/text/utf16.hpp"

#include <gtest/gtest.h>

namespace {

using sacd_core::utf16::Order;
using Bytes = std::vector<std::uint8_t>;

TEST(Utf16, EncodesBothOrdersWithSurrogatePairs) {
  struct Case {
    std::u32string chars;
    Bytes le;
    Bytes be;
  };
  // U+1D11E less 0x10000 is 0xD11E: its top ten bits, 0x34, give the lead D834 and its low ten,
  // 0x11E, the trail DD1E. The last row holds a lone surrogate and a value past 0x10FFFF, and each
  // becomes U+FFFD.
  const Case cases[] = {
      {U"", {}, {}},
      {U"A\u20AC", {0x41, 0x00, 0xAC, 0x20}, {0x00, 0x41, 0x20, 0xAC}},
      {U"\U0001D11E", {0x34, 0xD8, 0x1E, 0xDD}, {0xD8, 0x34, 0xDD, 0x1E}},
      {U"\U0010FFFF", {0xFF, 0xDB, 0xFF, 0xDF}, {0xDB, 0xFF, 0xDF, 0xFF}},
      {std::u32string{char32_t{0xD800}, char32_t{0x110000}}, {0xFD, 0xFF, 0xFD, 0xFF}, {0xFF, 0xFD, 0xFF, 0xFD}},
  };
  for (const auto& c : cases) {
    Bytes le, be;
    sacd_core::utf16::append(le, c.chars, Order::Little);
    sacd_core::utf16::append(be, c.chars, Order::Big);
    EXPECT_EQ(le, c.le);
    EXPECT_EQ(be, c.be);
    // Rows with replaced characters cannot come back as they went in, so the round trip is limited
    // to single valid characters that need a pair.
    if (c.chars.size() == 1 && c.chars[0] > 0xFFFF && c.chars[0] <= 0x10FFFF) {
      EXPECT_EQ(sacd_core::utf16::decode(le, Order::Little), c.chars);
      EXPECT_EQ(sacd_core::utf16::decode(be, Order::Big), c.chars);
    }
  }
}

TEST(Utf16, DecodingIsStrict) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<std::u32string> le;
  };
  const Case cases[] = {
      {"empty", {}, U""},
      {"plain", {0x41, 0x00, 0x16, 0x04}, U"A\u0416"},
      {"odd count", {0x41, 0x00, 0x42}, std::nullopt},
      {"lead at the end", {0x41, 0x00, 0x34, 0xD8}, std::nullopt},
      {"lead then a plain unit", {0x34, 0xD8, 0x41, 0x00}, std::nullopt},
      {"two leads", {0x34, 0xD8, 0x34, 0xD8}, std::nullopt},
      {"trail alone", {0x1E, 0xDD, 0x41, 0x00}, std::nullopt},
      {"a pair", {0x34, 0xD8, 0x1E, 0xDD}, U"\U0001D11E"},
  };
  for (const auto& c : cases) EXPECT_EQ(sacd_core::utf16::decode(c.bytes, Order::Little), c.le) << c.name;
}

}  // namespace
