// Encoding rules, decoding of stored texts and the display of set-7 escapes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sacd_core/text/text.hpp"
#include "sacd_core/text/utf8.hpp"

using sacd_core::text::EncodeError;
using sacd_core::text::CharSet;
using sacd_core::utf8::encode;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The character and disc code expected in the error. A reserved set reports character 0, since it
// refuses the text as a whole.
struct Refusal {
  char32_t character;
  std::uint8_t code;
};

// One row of the encoding table. Whether refused is set decides which outcome is checked, and
// bytes is ignored in refused rows.
struct EncodeCase {
  const char* what;
  CharSet set;
  std::string text;
  Bytes bytes;                     // when accepted
  std::optional<Refusal> refused;  // when refused
};

// Returns the text as UTF-8, or nullopt if there is none at the offset.
std::optional<std::string> decoded(const Bytes& buffer, std::size_t offset, CharSet set) {
  return sacd_core::text::decode_special_string(buffer, offset, set);
}

}  // namespace

TEST(TextEncode, Rules) {
  // In these four sets each accepted character must take two bytes. ASCII is therefore replaced by
  // its full-width form before coding: 'A' (U+0041) becomes U+FF21, which is 82 60 in Shift_JIS.
  // Characters that a coder would write as one byte are refused, because a single byte would shift
  // the pairs after it.
  const CharSet sj = CharSet::RisShiftJis, ks = CharSet::KscKorean, gb = CharSet::GbChinese, b5 = CharSet::Big5;
  const EncodeCase cases[] = {
      {"ASCII widened in Shift_JIS", sj, "ABC", {0x82, 0x60, 0x82, 0x61, 0x82, 0x62}, {}},
      {"ASCII widened in EUC-KR", ks, "A", {0xA3, 0xC1}, {}},
      {"ASCII widened in GB 2312", gb, "A", {0xA3, 0xC1}, {}},
      {"ASCII widened in Big5", b5, "A", {0xA2, 0xCF}, {}},
      {"space is the ideographic space (SJIS)", sj, " ", {0x81, 0x40}, {}},
      {"space is the ideographic space (KSC)", ks, " ", {0xA1, 0xA1}, {}},
      {"space is the ideographic space (GB)", gb, " ", {0xA1, 0xA1}, {}},
      {"space is the ideographic space (Big5)", b5, " ", {0xA1, 0x40}, {}},
      {"tilde widened", sj, "~", {0x81, 0x60}, {}},
      {"yen sign is the two-byte U+FFE5", sj, "\u00A5", {0x81, 0x8F}, {}},
      {"cent sign", sj, "\u00A2", {0x81, 0x91}, {}},
      {"pound sign", sj, "\u00A3", {0x81, 0x92}, {}},
      {"not sign", sj, "\u00AC", {0x81, 0xCA}, {}},
      {"em dash", sj, "\u2014", {0x81, 0x5C}, {}},
      {"double vertical line", sj, "\u2016", {0x81, 0x61}, {}},
      {"overline", sj, "\u203E", {0x81, 0x50}, {}},
      {"wave dash", sj, "\u301C", {0x81, 0x60}, {}},
      {"kana and kanji", sj, "\u65E5\u672C\u8A9E\u3067\u3059", {0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA, 0x82, 0xC5, 0x82, 0xB7}, {}},
      {"hangul", ks, "\uD55C\uAD6D\uC5B4", {0xC7, 0xD1, 0xB1, 0xB9, 0xBE, 0xEE}, {}},
      {"GBK writes U+00B7 into GB 2312", gb, "\u00B7", {0xA1, 0xA4}, {}},
      {"GBK writes U+2014 into GB 2312", gb, "\u2014", {0xA1, 0xAA}, {}},
      {"traditional hanzi in Big5", b5, "\u55CE", {0xB6, 0xDC}, {}},
      {"half-width katakana refused though the coder maps it to one byte", sj, "A\uFF71B", {}, Refusal{0xFF71, 3}},
      {"C0 control refused in a double-byte set", sj, "\x01", {}, Refusal{0x01, 3}},
      {"DEL refused in a double-byte set", b5, "\x7F", {}, Refusal{0x7F, 6}},
      {"a mapped code outside the strict table (EUC-KR A2E6)", ks, "\u65E5\u20AC", {}, Refusal{0x20AC, 4}},
      {"GBK writes the euro sign as one byte", gb, "\u4E2D\u20AC", {}, Refusal{0x20AC, 5}},
      {"hangul in GB 2312", gb, "\uD55C", {}, Refusal{0xD55C, 5}},
      {"the first refused character is named", sj, "\u4E2D\uFF71\uD55C", {}, Refusal{0xFF71, 3}},
      {"Big5 box drawing the encoder puts in the extension", b5, "\u2550", {}, Refusal{0x2550, 6}},
      {"line feed in Shift_JIS", sj, "a\nb", {}, Refusal{U'\n', 3}},
      {"line feed in ISO 646", CharSet::Iso646, "a\nb", {}, Refusal{U'\n', 1}},
      {"line feed in ISO 8859-1", CharSet::Iso8859_1, "a\n", {}, Refusal{U'\n', 2}},
      {"line feed in set 7", CharSet::Iso8859_1Esc, "\n", {}, Refusal{U'\n', 7}},
      {"ISO 646 printable ASCII", CharSet::Iso646, " ~Az", {0x20, 0x7E, 0x41, 0x7A}, {}},
      {"e acute in ISO 646", CharSet::Iso646, "caf\u00E9", {}, Refusal{0xE9, 1}},
      {"DEL in ISO 646", CharSet::Iso646, "\x7F", {}, Refusal{0x7F, 1}},
      {"e acute in ISO 8859-1", CharSet::Iso8859_1, "\u00E9", {0xE9}, {}},
      {"NBSP and y diaeresis", CharSet::Iso8859_1, "\u00A0\u00FF", {0xA0, 0xFF}, {}},
      {"C1 control", CharSet::Iso8859_1, "\u0085", {}, Refusal{0x85, 2}},
      {"euro sign", CharSet::Iso8859_1, "\u20AC", {}, Refusal{0x20AC, 2}},
      {"ESC in ISO 8859-1", CharSet::Iso8859_1, "\x1B", {}, Refusal{0x1B, 2}},
      {"ESC stored in set 7", CharSet::Iso8859_1Esc, "\x1B-B\u00B1", {0x1B, 0x2D, 0x42, 0xB1}, {}},
      {"DEL in set 7", CharSet::Iso8859_1Esc, "\x7F", {}, Refusal{0x7F, 7}},
      {"reserved refuses anything", CharSet::Reserved(9), "abc", {}, Refusal{0, 9}},
      {"reserved refuses even an empty text", CharSet::Reserved(0), "", {}, Refusal{0, 0}},
      {"reserved 255", CharSet::Reserved(255), "\u00E9", {}, Refusal{0, 255}},
  };
  for (const EncodeCase& c : cases) {
    // Names the row in each failure. A failing ASSERT leaves the whole test, so later rows are
    // then not run.
    SCOPED_TRACE(c.what);
    const auto got = c.set.encode(c.text, "AlbumTitle");
    if (!c.refused) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.bytes);
      // Accepted text normally has no unencodable characters. Set 7 is the exception: encode
      // stores ESC, while unencodable_chars still lists it.
      EXPECT_TRUE(c.set.unencodable_chars(c.text).empty() || c.set == CharSet::Iso8859_1Esc);
      continue;
    }
    ASSERT_FALSE(got.has_value());
    // The field name given to encode has to come back in the error, together with the first
    // refused character and the code of the set.
    const EncodeError want = sacd_core::text::CharacterNotInCharset{"AlbumTitle", c.refused->character, c.refused->code, std::nullopt};
    EXPECT_TRUE(got.error() == want);
    const auto* r = got.error().get_if<sacd_core::text::CharacterNotInCharset>();
    // The pointer is null if the error holds another alternative, so this check must precede the
    // reads below.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(static_cast<std::uint32_t>(r->character), static_cast<std::uint32_t>(c.refused->character));
    EXPECT_EQ(r->charset_code, c.refused->code);
  }
}

TEST(TextEncode, UnencodableCharsListsEachRefusedCharacterOnce) {
  using V = std::vector<char32_t>;
  // The list follows the order of first appearance: the second euro sign adds nothing, and U+0085
  // comes after it.
  EXPECT_EQ(CharSet::Iso8859_1.unencodable_chars("a\u20ACb\u20ACc\u0085"), (V{0x20AC, 0x85}));
  EXPECT_EQ(CharSet::Iso646.unencodable_chars("Caf\u00E9 \u00E9t\u00E9\n"), (V{0xE9, U'\n'}));
  EXPECT_EQ(CharSet::RisShiftJis.unencodable_chars("\uFF71\u65E5\n\uFF71\uD55C"), (V{0xFF71, U'\n', 0xD55C}));
  // Here a reserved set names each distinct character, unlike encode, which reports character 0
  // for the whole text.
  EXPECT_EQ(CharSet::Reserved(9).unencodable_chars("abca"), (V{U'a', U'b', U'c'}));
  // Set 7 stores ESC but never writes a new escape switch.
  EXPECT_EQ(CharSet::Iso8859_1Esc.unencodable_chars("x\x1B-B\x1B"), (V{0x1B}));
  // The space and the ASCII letters do not count as unencodable, since they are widened to
  // two-byte forms.
  EXPECT_TRUE(CharSet::GbChinese.unencodable_chars("\u4E2D\u6587 ABC").empty());
  EXPECT_TRUE(CharSet::Iso646.unencodable_chars("").empty());
}

// A result with a value means the text may be written. Only set 7 is held to this rule; the other
// sets pass even with an ESC, so a caller still needs encode to refuse characters outside the set.
TEST(TextEncode, RefuseNewEscapeSwitch) {
  const auto refused = sacd_core::text::refuse_new_escape_switch(CharSet::Iso8859_1Esc, "a\x1B-B", "TrackText.Title");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error() == EncodeError(sacd_core::text::EscapeSwitchNotWritten{"TrackText.Title"}));
  EXPECT_TRUE(sacd_core::text::refuse_new_escape_switch(CharSet::Iso8859_1Esc, "a-B\u00E9", "f").has_value());
  for (CharSet s : {CharSet::Iso646, CharSet::Iso8859_1, CharSet::RisShiftJis, CharSet::Reserved(7)})
    EXPECT_TRUE(sacd_core::text::refuse_new_escape_switch(s, "\x1B", "f").has_value());
}

TEST(TextEncode, Iso8859_1CoderSharedBySetsTwoAndSeven) {
  using sacd_core::text::encode_iso8859_1;
  // The flag lets ESC through, and the set code matters only for the error. The two calls give the
  // same ESC opposite outcomes through the flag alone.
  EXPECT_EQ(*encode_iso8859_1("\x1B\u00FF", true, "f", 7), (Bytes{0x1B, 0xFF}));
  const auto refused = encode_iso8859_1("\x1B", false, "f", 2);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().get_if<sacd_core::text::CharacterNotInCharset>()->charset_code, 2);
}

TEST(TextDecode, SpecialStrings) {
  const CharSet sj = CharSet::RisShiftJis;
  // want is nullopt both for an offset at or past the end and for a text whose first unit is
  // already the terminator.
  struct Case {
    const char* what;
    Bytes buffer;
    std::size_t offset;
    CharSet set;
    std::optional<std::string> want;
  };
  // Double-byte text is scanned in pairs counted from the offset. In 41 00 42 43 00 00 the pairs
  // are 41 00, 42 43 and 00 00, so the first zero belongs to the text and the third pair ends it.
  // In 41 00 00 00 the second pair ends the text, and the zero left after the A is dropped as
  // padding. Starting at offset 1 moves the pairs along with it.
  const Case cases[] = {
      {"Shift_JIS up to the double zero", {0x82, 0xA0, 0x00, 0x00, 0x82, 0xA2}, 0, sj, "\u3042"},
      {"a zero byte inside a pair does not end the text", {0x41, 0x00, 0x42, 0x43, 0x00, 0x00}, 0, sj, std::string("A\0BC", 4)},
      {"the zero that pads a text to a whole pair is no character of it", {0x41, 0x00, 0x00, 0x00}, 0, sj, "A"},
      {"units count from the offset", {0x00, 0x82, 0xA0, 0x00, 0x00}, 1, sj, "\u3042"},
      {"odd last byte decoded too", {0x82, 0xA0, 0x41}, 0, sj, "\u3042A"},
      {"lone lead byte at the end", {0x82, 0xA0, 0x82}, 0, sj, "\u3042\uFFFD"},
      {"offset at the end", {0x82, 0xA0}, 2, sj, std::nullopt},
      {"offset beyond the end", {0x82, 0xA0}, 3, sj, std::nullopt},
      {"empty double-byte text", {0x00, 0x00, 0x41}, 0, sj, std::nullopt},
      {"EUC-KR", {0xC7, 0xD1, 0xB1, 0xB9, 0x00, 0x00}, 0, CharSet::KscKorean, "\uD55C\uAD6D"},
      {"GBK", {0xD6, 0xD0, 0xCE, 0xC4}, 0, CharSet::GbChinese, "\u4E2D\u6587"},
      {"Big5", {0xA4, 0xA4, 0xA4, 0xE5, 0x00, 0x00}, 0, CharSet::Big5, "\u4E2D\u6587"},
      {"single-byte sets map byte to code point", {0x41, 0xE9, 0x00, 0x42}, 0, CharSet::Iso8859_1, "A\u00E9"},
      {"ISO 646 keeps bytes outside the set", {0x80, 0xFF, 0x00}, 0, CharSet::Iso646, "\u0080\u00FF"},
      {"set 7 keeps ESC", {0x1B, 0x2D, 0x42, 0xB1}, 0, CharSet::Iso8859_1Esc, "\x1B-B\u00B1"},
      {"reserved decodes byte for byte", {0x61, 0x62}, 1, CharSet::Reserved(9), "b"},
      {"single-byte text ends at one zero", {0x41, 0x00, 0x42}, 0, CharSet::Iso8859_1, "A"},
      {"empty single-byte text", {0x00, 0x41}, 0, CharSet::Iso8859_1, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(decoded(c.buffer, c.offset, c.set), c.want) << c.what;
}

// Malformed input follows the WHATWG decoders (each error is one U+FFFD, an
// ASCII byte after a lead byte is read again). Node's ICU-backed decoders
// differ on several of these, so the expectations come from the standard's
// algorithms.
TEST(TextDecode, MalformedDoubleByteSequences) {
  // want holds code points, because one byte pair may yield two of them, as 88 62 does in Big5.
  struct Case {
    CharSet set;
    Bytes bytes;
    std::u32string want;
  };
  const CharSet sj = CharSet::RisShiftJis, ks = CharSet::KscKorean, gb = CharSet::GbChinese, b5 = CharSet::Big5;
  // A four-byte GB sequence is a mixed-radix number with weights 12600, 1260, 10 and 1, counted
  // from 81 30 81 30. 84 31 A4 39 gives 37800 + 1260 + 350 + 9 = 39419, the last value for U+FFFF,
  // and 84 31 A5 30 is one higher and has no character. The supplementary range starts at 189000,
  // so 95 32 82 36 gives 254536 - 189000 = 65536, which is U+20000. When such a sequence breaks
  // off at a wrong byte, only the first byte is lost and the others are read again.
  const Case cases[] = {
      {sj, {0x81, 0x39}, U"\uFFFD9"},
      {sj, {0xA0}, U"\uFFFD"},
      {sj, {0x85, 0x40}, U"\uFFFD@"},             // unassigned code, ASCII trail read again
      {sj, {0x85, 0x80}, U"\uFFFD"},              // unassigned code, other trail consumed
      {sj, {0x80, 0xFD, 0x41}, U"\u0080\uFFFDA"},
      {sj, {0xB1}, U"\uFF71"},                    // half-width katakana
      {sj, {0xF0, 0x40}, U"\uE000"},              // user-defined area
      {ks, {0x81, 0x41}, U"\uAC02"},              // the extended (UHC) part of the index
      {ks, {0xC9, 0xA1}, U"\uFFFD"},
      {ks, {0x81, 0x20}, U"\uFFFD "},
      {ks, {0xFF}, U"\uFFFD"},
      {b5, {0x80}, U"\uFFFD"},
      {b5, {0x88, 0x62}, U"\u00CA\u0304"},        // a letter and a combining mark
      {b5, {0x88, 0xA5}, U"\u00EA\u030C"},
      {b5, {0xA1}, U"\uFFFD"},
      {gb, {0x80}, U"\u20AC"},
      {gb, {0xFF}, U"\uFFFD"},
      {gb, {0x81, 0x30, 0x81, 0x30}, U"\u0080"},  // four-byte sequences
      {gb, {0x84, 0x31, 0xA4, 0x39}, U"\uFFFF"},
      {gb, {0x90, 0x30, 0x81, 0x30}, U"\U00010000"},
      {gb, {0x95, 0x32, 0x82, 0x36}, U"\U00020000"},
      {gb, {0x81, 0x30, 0x41}, U"\uFFFD0A"},
      {gb, {0x81, 0x30, 0x81, 0x41}, U"\uFFFD0\u4E04"},
      {gb, {0x81, 0x30}, U"\uFFFD"},
      {gb, {0x84, 0x31, 0xA5, 0x30}, U"\uFFFD"},  // past the last BMP range
      {gb, {0x84, 0x32, 0x80, 0x30}, U"\uFFFD2\u20AC0"},  // bad third byte: second and it read again
  };
  for (const Case& c : cases) {
    std::string hex;
    // The bytes are printed in decimal, so 0x81 appears as 129.
    for (auto b : c.bytes) hex += std::to_string(b) + " ";
    // decoded returns UTF-8, so the expected code points are encoded before the comparison.
    EXPECT_EQ(decoded(c.bytes, 0, c.set), encode(c.want)) << c.set.wire_name() << ": " << hex;
  }
}

TEST(TextDecode, WeblinkStrings) {
  using sacd_core::text::decode_weblink_string;
  // Two texts share the buffer: "ab" at 0 and one accented letter at 3. Offset 2 points at a
  // terminator and so gives no text, just like 5, the buffer size, and 9 beyond it.
  const Bytes buf = {0x61, 0x62, 0x00, 0xE9, 0x00};
  EXPECT_EQ(decode_weblink_string(buf, 0), "ab");
  EXPECT_EQ(decode_weblink_string(buf, 2), std::nullopt);
  EXPECT_EQ(decode_weblink_string(buf, 3), "\u00E9");
  EXPECT_EQ(decode_weblink_string(buf, 5), std::nullopt);
  EXPECT_EQ(decode_weblink_string(buf, 9), std::nullopt);
  // The end of the buffer closes a text that has no terminator.
  EXPECT_EQ(decode_weblink_string(Bytes{0x68, 0x74}, 0), "ht");
}

TEST(Code7Shown, EscapeSwitches) {
  struct Case {
    std::string in, want;
    bool unrecognised;
  };
  // The input holds each stored byte as the code point of the same value, so U+00B1 stands for
  // byte B1. After ESC - B that byte is read from ISO 8859-2 and shown as U+0105, and the switch
  // itself disappears. The first switch that is unknown or cut short sets the flag, and everything
  // from it onward is shown as stored, even a later ESC - B. Text converted before that point
  // stays converted.
  const Case cases[] = {
      {"\x1B-B\u00B1", "\u0105", false},
      {"\u00B1\x1B-L\u00C0\u00B0\x1B-A\u00C0", "\u00B1\u0420\u0410\u00C0", false},
      {"\x1B-C\u00A5\x1B-D\u00A1", "\uFFFD\u0104", false},  // 8859-3 leaves A5 unassigned
      {"\x1B-B\u0085", "\u0085", false},                    // C1 controls shown as they are
      {"\x1B-M\u00B1\x1B-B\u00B1", "\x1B-M\u00B1\x1B-B\u00B1", true},
      {"\x1B-B\u00B1\x1Bx\u00B1", "\u0105\x1Bx\u00B1", true},  // the table returns to 8859-1
      {"ab\x1B-", "ab\x1B-", true},
      {"\x1B", "\x1B", true},
      {"plain \u00E9", "plain \u00E9", false},
  };
  for (const Case& c : cases) {
    const auto shown = sacd_core::text::code7_shown(c.in);
    EXPECT_EQ(shown.text, c.want) << c.in;
    EXPECT_EQ(shown.unrecognised, c.unrecognised) << c.in;
  }
}
