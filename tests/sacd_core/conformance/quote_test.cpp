// Quoted ids and values in the texts of the extracted-file checks.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <string>

#include "sacd_core/conformance/quote.hpp"

namespace {

namespace quote = sacd_core::conformance::quote;

TEST(Quote, EscapeTableAgreesWithIcuAtEveryCodePoint) {
  // The table is generated from the same Unicode version ICU carries here.
  EXPECT_TRUE(std::string(quote::unicode_version()).starts_with(U_UNICODE_VERSION))
      << quote::unicode_version() << " against ICU's " << U_UNICODE_VERSION;
  int disagreements = 0;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    const auto type = static_cast<UCharCategory>(u_charType(c));
    const bool category = type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || type == U_SURROGATE ||
                          type == U_PRIVATE_USE_CHAR || type == U_UNASSIGNED || type == U_LINE_SEPARATOR ||
                          type == U_PARAGRAPH_SEPARATOR || (type == U_SPACE_SEPARATOR && c != 0x20);
    const bool want = category || u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND);
    if (quote::escaped(static_cast<char32_t>(c)) != want && ++disagreements <= 10)
      ADD_FAILURE() << "U+" << std::hex << c << " escaped " << !want;
  }
  EXPECT_EQ(disagreements, 0);
}

TEST(Quote, QuotedTexts) {
  const std::pair<std::string, std::string> rows[] = {
      {"FRM8", "\"FRM8\""},
      {"LS  ", "\"LS  \""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("\0\t\n\r", 4), "\"\\0\\t\\n\\r\""},
      {"\x01\x7f", "\"\\u{1}\\u{7f}\""},
      {"\xC2\xA0x", "\"\\u{a0}x\""},                  // no-break space
      {"e\xCC\x81", "\"e\\u{301}\""},                 // combining acute
      {"\xE2\x80\xA8", "\"\\u{2028}\""},             // line separator
      {"\xEE\x80\x80", "\"\\u{e000}\""},             // private use
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // an emoji stays
      {"\xFF" "A", "\"\xEF\xBF\xBD" "A\""},          // ill-formed: U+FFFD
      {"\xD0\x96", "\"\xD0\x96\""},                  // Cyrillic stays
  };
  for (const auto& [in, want] : rows) EXPECT_EQ(quote::quoted(in), want) << in;
}

}  // namespace
