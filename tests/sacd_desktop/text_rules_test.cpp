// Title case and substitution against the shared tables of cases in
// tests/data/rules (the front end's tests read the same files).
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "sacd_desktop/substitute.hpp"
#include "sacd_desktop/title_case.hpp"
#include "sacd_desktop/unicode.hpp"
#include "sacd_core/text/utf8.hpp"

namespace {

nlohmann::json load_cases(const std::string& rule) {
  std::ifstream in(std::string(ORVISK_TEST_DATA_DIR) + "/rules/" + rule + ".json");
  return nlohmann::json::parse(in).at("cases");
}

std::vector<char32_t> code_points(const std::string& text) {
  std::vector<char32_t> out;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto d = sacd_desktop::unicode::decode_at(text, pos);
    out.push_back(d.cp);
    pos += d.len;
  }
  return out;
}

TEST(TitleCase, SharedTable) {
  const auto cases = load_cases("title_case");
  ASSERT_GT(cases.size(), 40u);
  for (const auto& c : cases) {
    const std::string input = c.at("input");
    EXPECT_EQ(sacd_desktop::title_case::title_case(input), c.at("expected").get<std::string>()) << "input: " << input;
  }
}

TEST(Substitute, SharedTable) {
  const auto cases = load_cases("substitute");
  ASSERT_GT(cases.size(), 5u);
  for (const auto& c : cases) {
    const std::string input = c.at("input");
    const auto blocked = code_points(c.at("blocked"));
    const auto result = sacd_desktop::substitute::substitute_blocked(input, blocked);
    EXPECT_EQ(result.text, c.at("expected").get<std::string>()) << "input: " << input;
    EXPECT_EQ(result.count, c.at("count").get<std::size_t>()) << "input: " << input;
  }
}

TEST(TitleCase, IllFormedUtf8NeverBreaksTheRest) {
  // A stray byte is no letter: the words around it are still cased and the
  // space runs kept.
  EXPECT_EQ(sacd_desktop::title_case::title_case("\xff  the end"), "\xff  the End");
}

TEST(TitleCase, LatinOneTextStaysLatinOne) {
  // A disc's Latin-1 text must still fit after title case: every Latin-1
  // character, at a word's start and after a joiner, comes out inside Latin-1.
  for (char32_t c = 0x21; c <= 0xFF; ++c) {
    if (c >= 0x7F && c <= 0xA0) continue;
    std::string letter;
    sacd_core::utf8::append(letter, c);
    for (const std::string& input : {letter, letter + "x", "x-" + letter, "x y " + letter}) {
      for (char32_t out : code_points(sacd_desktop::title_case::title_case(input)))
        EXPECT_LE(static_cast<std::uint32_t>(out), 0xFFu) << "input: " << input;
    }
  }
}

TEST(Substitute, IllFormedBytesAreCopied) {
  const char32_t blocked[] = {0x2026};
  const auto result = sacd_desktop::substitute::substitute_blocked("a\xe2\x80\xa6\xff", blocked);
  EXPECT_EQ(result.text, "a...\xff");
  EXPECT_EQ(result.count, 1u);
}

}  // namespace
