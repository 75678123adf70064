// Exhaustive checks of the strict double-byte tables and of our WHATWG codec
// tables against decodings made by Node's TextDecoder (tools/gen_whatwg_expected.js).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sacd_core/text/charset_strict.hpp"
#include "sacd_core/text/text.hpp"
#include "sacd_core/text/utf8.hpp"

using sacd_core::text::CharSet;
namespace strict = sacd_core::charset_strict;

namespace {

struct Expected {
  std::uint16_t code;
  std::u32string text;
};

// The Node decodings of every code of each strict list, by disc code of the set.
const std::map<int, std::vector<Expected>>& node_decodings() {
  static const auto table = [] {
    std::map<int, std::vector<Expected>> out;
    std::ifstream in(ORVISK_TEST_DATA_DIR "/whatwg_strict_decodings.txt");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      int set = 0;
      std::string code, cp;
      fields >> set >> code;
      Expected e{static_cast<std::uint16_t>(std::stoul(code, nullptr, 16)), {}};
      while (fields >> cp) e.text.push_back(static_cast<char32_t>(std::stoul(cp, nullptr, 16)));
      out[set].push_back(e);
    }
    return out;
  }();
  return table;
}

struct StrictCase {
  CharSet set;
  std::size_t count;
  std::uint16_t first, last;
};

const StrictCase kStrict[] = {
    {CharSet::RisShiftJis, 6879, 0x8140, 0xEAA4},
    {CharSet::KscKorean, 8224, 0xA1A1, 0xFDFE},
    {CharSet::GbChinese, 7445, 0xA1A1, 0xF7FE},
    {CharSet::Big5, 13454, 0xA140, 0xF9D5},
};

std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v);
  return buf;
}

}  // namespace

TEST(StrictTables, CountsFirstAndLastCodes) {
  for (const StrictCase& c : kStrict) {
    SCOPED_TRACE(std::string(c.set.wire_name()));
    std::vector<std::uint16_t> codes;
    for (unsigned v = 0; v < 0x10000; ++v) {
      if (strict::two_byte_code_allowed(c.set, static_cast<std::uint16_t>(v))) codes.push_back(static_cast<std::uint16_t>(v));
    }
    ASSERT_EQ(codes.size(), c.count);
    EXPECT_EQ(hex4(codes.front()), hex4(c.first));
    EXPECT_EQ(hex4(codes.back()), hex4(c.last));
    EXPECT_EQ(strict::times_built(c.set), 1u);
    // The lists the expected decodings were made from are the same codes.
    const auto& expected = node_decodings().at(c.set.disc_code());
    ASSERT_EQ(expected.size(), codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) ASSERT_EQ(expected[i].code, codes[i]) << i;
  }
}

TEST(StrictTables, Big5ZonesLeaveOutTheSevenCodesAndTheOuterZones) {
  for (std::uint16_t code : {0xA15A, 0xA1C3, 0xA1C5, 0xA1FE, 0xA240, 0xA2CC, 0xA2CE, 0xA3C0, 0xA3FE, 0xC6A1,
                             0xC8FE, 0xF9D6, 0xF9FE, 0xA17F, 0xA1A0, 0xC67F})
    EXPECT_FALSE(strict::two_byte_code_allowed(CharSet::Big5, code)) << hex4(code);
  for (std::uint16_t code : {0xA140, 0xA159, 0xA15B, 0xA3BF, 0xA440, 0xC67E, 0xC940, 0xF9D5, 0xA17E, 0xA1A1})
    EXPECT_TRUE(strict::two_byte_code_allowed(CharSet::Big5, code)) << hex4(code);
}

TEST(StrictTables, SingleByteSetsHaveNoTable) {
  for (CharSet s : {CharSet::Iso646, CharSet::Iso8859_1, CharSet::Iso8859_1Esc, CharSet::Reserved(3)}) {
    EXPECT_FALSE(strict::two_byte_code_allowed(s, 0xA1A1));
    EXPECT_TRUE(strict::code_list(s).empty());
  }
}

TEST(StrictTables, CarriedListsOpenWithTheirDescription) {
  for (const StrictCase& c : kStrict) {
    const std::string_view list = strict::code_list(c.set);
    EXPECT_TRUE(list.starts_with("# " + std::string(c.set.wire_name()) + "\n# Standard: ")) << list.substr(0, 80);
    EXPECT_NE(list.find("\n# Codes: " + std::to_string(c.count) + "\n"), std::string_view::npos);
  }
}

TEST(StrictTables, BuildTableFormatRules) {
  struct Case {
    const char* list;
    bool ok;
  };
  const Case cases[] = {
      {"# x\n8140\n8141\n", true},
      {"8140\r\n8141", true},             // CR before LF dropped, last line without LF
      {"8140\n\n8141\n", false},          // empty line
      {"8140\n8141\n\n", false},          // empty last line
      {"8140\n8140\n", false},            // not ascending
      {"8141\n8140\n", false},
      {"81a0\n", false},                  // lower-case hex
      {"814\n", false},
      {"81400\n", false},
      {" 8140\n", false},
      {"8040\n", false},                  // lead byte below 81
      {"FF40\n", false},                  // lead byte above FE
      {"813F\n", false},                  // trail byte below 40
      {"81FF\n", false},                  // trail byte above FE
      {"# only comments\n", false},       // no code
      {"", false},
      {"8140\r", false},                  // a CR not followed by LF stays in the line
      {"FEFE\n", true},
  };
  for (const Case& c : cases) EXPECT_EQ(strict::build_table(c.list).has_value(), c.ok) << c.list;
  const auto t = strict::build_table("# c\r\n8140\nA1FE\n");
  ASSERT_TRUE(t.has_value());
  std::size_t bits = 0;
  for (std::uint64_t w : *t) bits += static_cast<std::size_t>(__builtin_popcountll(w));
  EXPECT_EQ(bits, 2u);
  EXPECT_EQ(((*t)[0x8140 / 64] >> (0x8140 % 64)) & 1u, 1u);
  EXPECT_EQ(((*t)[0xA1FE / 64] >> (0xA1FE % 64)) & 1u, 1u);
}

TEST(WhatwgTables, EveryStrictCodeDecodesAsNodeDoes) {
  for (const StrictCase& c : kStrict) {
    SCOPED_TRACE(std::string(c.set.wire_name()));
    std::size_t mismatches = 0;
    for (const Expected& e : node_decodings().at(c.set.disc_code())) {
      const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(e.code >> 8), static_cast<std::uint8_t>(e.code & 0xFF)};
      const auto got = sacd_core::text::decode_special_string(bytes, 0, c.set);
      const std::string want = sacd_core::utf8::encode(e.text);
      if (got != want && ++mismatches <= 5) ADD_FAILURE() << hex4(e.code) << ": got " << got.value_or("<none>") << ", Node " << want;
    }
    EXPECT_EQ(mismatches, 0u);
  }
}

TEST(WhatwgTables, Iso8859PartsDecodeAsNodeDoes) {
  std::ifstream in(ORVISK_TEST_DATA_DIR "/whatwg_iso8859_decodings.txt");
  std::string line;
  std::size_t checked = 0;
  const char finals[] = {0, 0, 'B', 'C', 'D', 'L'};
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int part = 0;
    std::string byte, cp;
    fields >> part >> byte >> cp;
    const auto b = static_cast<char32_t>(std::stoul(byte, nullptr, 16));
    std::string text = "\x1B-";
    text.push_back(finals[part]);
    sacd_core::utf8::append(text, b);
    const auto shown = sacd_core::text::code7_shown(text);
    // U+0080..U+009F are always shown as they are.
    const char32_t want = b < 0xA0 ? b : static_cast<char32_t>(std::stoul(cp, nullptr, 16));
    EXPECT_EQ(shown.text, sacd_core::utf8::encode(want)) << line;
    EXPECT_FALSE(shown.unrecognised);
    ++checked;
  }
  EXPECT_EQ(checked, 512u);
}

// Five Big5 codes of the common zones decode to characters that the WHATWG
// Big5 encoder writes elsewhere: U+2550, U+255E, U+256A and U+2561 to their
// last pointers F9F9, F9E9, F9EA and F9EB (the excluded extension F9D6-F9FE),
// and U+4EDD to its first pointer C6DF (the excluded zone C6A1-C8FE). Those
// characters are therefore refused in Big5 rather than written to a code the
// standard's encoder would not choose.
const std::uint16_t kBig5NotWrittenBack[] = {0xA2A4, 0xA2A5, 0xA2A6, 0xA2A7, 0xC969};

TEST(WhatwgTables, EveryStrictCodeEncodesBackFromItsDecoding) {
  for (const StrictCase& c : kStrict) {
    SCOPED_TRACE(std::string(c.set.wire_name()));
    std::size_t mismatches = 0;
    for (const Expected& e : node_decodings().at(c.set.disc_code())) {
      const auto got = c.set.encode(sacd_core::utf8::encode(e.text), "f");
      if (c.set == CharSet::Big5 && std::ranges::count(kBig5NotWrittenBack, e.code) == 1) {
        ASSERT_FALSE(got.has_value()) << hex4(e.code);
        const auto* refusal = got.error().get_if<sacd_core::text::CharacterNotInCharset>();
        ASSERT_NE(refusal, nullptr);
        EXPECT_EQ(std::u32string(1, refusal->character), e.text);
        continue;
      }
      const std::vector<std::uint8_t> want = {static_cast<std::uint8_t>(e.code >> 8), static_cast<std::uint8_t>(e.code & 0xFF)};
      if ((!got || *got != want) && ++mismatches <= 5) {
        ADD_FAILURE() << hex4(e.code) << " -> " << sacd_core::utf8::encode(e.text) << " -> "
                      << (got ? (got->size() == 2 ? hex4(unsigned((*got)[0]) << 8 | (*got)[1]) : "odd") : "refused");
      }
    }
    EXPECT_EQ(mismatches, 0u);
  }
}
