/*
 * Checks reading, editing and writing back the 2048-byte Area TOC sector, mostly on sectors built
 * by hand from zeros. The helpers lay out channel records, text pointers and strings;
 * AreaToc::parse turns the sector into an object whose accessors decode the text and whose
 * set_area_text rewrites it. Text pointers count from the start of the sector, while area_text
 * starts at sector byte 144, so pointer 208 is area_text byte 64. Random sectors also have to
 * leave emit byte for byte as they went in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "record_test_util.hpp"
#include "sacd_core/records/area_toc.hpp"

namespace area_toc_test {

using namespace record_test;
using namespace sacd_core::area_toc;
using sacd_core::edit_types::EditError;
using sacd_core::text::CharSet;

namespace {
// An Area TOC sector with `codes` as its declared channels' character sets.
std::vector<std::uint8_t> area_sector(const char* sig, std::vector<std::uint8_t> codes, unsigned count = 0xFFFF) {
  auto s = with_signature(std::vector<std::uint8_t>(2048, 0), sig);
  // 0xFFFF stands for no count given and takes the number of codes. An explicit count lets byte 80
  // disagree with the records, as with one record and count 0, or eight records and count 9.
  s[80] = static_cast<std::uint8_t>(count == 0xFFFF ? codes.size() : count);
  // Channel records are 4 bytes each from byte 88: two language letters, the character set code
  // and a byte left at 0. Channel 2 has its code at 90 + 8 = 98.
  for (std::size_t i = 0; i < codes.size() && i < 8; ++i) {
    s[88 + 4 * i] = 'e';
    s[89 + 4 * i] = 'n';
    s[90 + 4 * i] = codes[i];
  }
  return s;
}
// Stores the pointer for channel c, field f and copies the text to that place; channel 1, field 0
// has its pointer at 144 + 8 = 152. No terminator is written: the text ends at the zeros already
// in the sector, so callers must leave a gap before the next string.
void put_string(std::vector<std::uint8_t>& s, std::size_t c, std::size_t f, unsigned ptr, std::string_view text) {
  put_be16(s, 144 + 8 * c + 2 * f, ptr);
  for (std::size_t i = 0; i < text.size(); ++i) s[ptr + i] = static_cast<std::uint8_t>(text[i]);
}
AreaTextChannel channel(std::optional<std::string> d, std::optional<std::string> c = {},
                        std::optional<std::string> dp = {}, std::optional<std::string> cp = {}) {
  return AreaTextChannel{{std::move(d), std::move(c), std::move(dp), std::move(cp)}};
}
}  // namespace

TEST(AreaToc, RandomSectorsReEmitIdenticallyForBothSignatures) {
  std::mt19937 rng(1106);
  for (int i = 0; i < 1000; ++i) {
    auto s = random_record(rng, 2048, i % 2 ? "TWOCHTOC" : "MULCHTOC");
    // Channel counts around 8, single- and double-byte sets, and Area_Text
    // pointers that are absent, inside the Area_Text or random.
    s[80] = static_cast<std::uint8_t>(i % 4 == 0 ? rng() : rng() % 10);
    for (std::size_t c = 0; c < 8; ++c) s[90 + 4 * c] = static_cast<std::uint8_t>(rng() % 9);
    for (std::size_t at = 144; at < 208; at += 2) {
      const unsigned roll = rng() % 4;
      if (roll == 0) put_be16(s, at, 0);
      // Gives 208 to 2048 inclusive. 2048 is one past the last byte and counts as a present but
      // empty field, not as an absent one.
      if (roll == 1) put_be16(s, at, 208 + rng() % 1841);
    }
    auto a = AreaToc::parse(s);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kind, i % 2 ? AreaKind::Stereo : AreaKind::Multichannel);
    EXPECT_EQ(a->emit().value(), s);

    // The readers never fail on arbitrary bytes and read what the sector
    // holds: one decoded channel per declared channel (8 at most), and per
    // field pointing into the Area_Text (208..2048) its bytes up to a zero.
    const std::size_t n = std::min<std::size_t>(s[80], 8);
    const auto decoded = a->area_text_decoded();
    ASSERT_EQ(decoded.size(), n) << "sector " << i;
    // A second, independent reader to compare with. It stops at the first single zero byte
    // whatever the character set, which is also what area_text_raw_fields has to do, even for
    // double-byte channels.
    const auto field_bytes = [&](std::size_t c, std::size_t f) -> std::optional<std::vector<std::uint8_t>> {
      const unsigned p = s[144 + 8 * c + 2 * f] << 8 | s[145 + 8 * c + 2 * f];
      if (p < 208 || p > 2048) return std::nullopt;
      const auto begin = s.begin() + p;
      return std::vector<std::uint8_t>(begin, std::find(begin, s.end(), std::uint8_t{0}));
    };
    // Runs from 0 to 8, so channels that are not declared are asked for as well; for those the
    // expected list stays empty.
    const auto c = static_cast<std::uint8_t>(i % 9);
    std::vector<std::pair<std::string_view, std::vector<std::uint8_t>>> raw;
    for (std::size_t f = 0; c < n && f < kAreaTextFieldCount; ++f) {
      if (auto bytes = field_bytes(c, f)) raw.emplace_back(name(static_cast<AreaTextField>(f)), std::move(*bytes));
    }
    EXPECT_EQ(a->area_text_raw_fields(c), raw) << "sector " << i;
    for (std::size_t ch = 0; ch < n; ++ch) {
      const auto cs = CharSet::from_disc_code(s[90 + 4 * ch]);
      if (cs.terminator_width() != 1) continue;
      for (std::size_t f = 0; f < kAreaTextFieldCount; ++f) {
        std::optional<std::string> want;
        // An empty field decodes to nullopt, although the raw list keeps it with no bytes.
        if (auto bytes = field_bytes(ch, f); bytes && !bytes->empty()) {
          want.emplace();
          for (const std::uint8_t b : *bytes) {  // each byte is the code point of the same number
            if (b < 0x80) {
              want->push_back(static_cast<char>(b));
            } else {
              // Two-byte UTF-8: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
              want->push_back(static_cast<char>(0xC0 | b >> 6));
              want->push_back(static_cast<char>(0x80 | (b & 0x3F)));
            }
          }
        }
        EXPECT_EQ(decoded[ch].fields[f], want) << "sector " << i << " channel " << ch << " field " << f;
      }
    }
  }
}

TEST(AreaToc, FieldsComeFromTheirOffsets) {
  auto s = area_sector("MULCHTOC", {1});
  put_be16(s, 10, 15);
  put_be32(s, 16, 0x00112233);
  s[20] = 4, s[32] = 6, s[33] = 0x24;
  s[64] = 10, s[65] = 20, s[66] = 30;
  s[68] = 2, s[69] = 255, s[70] = 9;
  put_be32(s, 72, 1000);
  put_be32(s, 76, 50000);
  put_be16(s, 128, 5);
  put_be16(s, 138, 40);
  s[143] = 0x77;
  auto a = AreaToc::parse(s).value();
  EXPECT_EQ(a.size, 15);
  EXPECT_EQ(a.max_byte_rate, 0x112233u);
  EXPECT_EQ(a.channel_count, 6);
  EXPECT_EQ(LoudspeakerConfig::from_area_config(a.area_config), (LoudspeakerConfig{LoudspeakerConfig::Kind::FivePointOne, 4}));
  EXPECT_EQ(LoudspeakerConfig::from_area_config(0x05).kind, LoudspeakerConfig::Kind::Reserved);
  EXPECT_EQ(a.total_playtime, (std::array<std::uint8_t, 3>{10, 20, 30}));
  EXPECT_EQ(a.track_count, 255);
  EXPECT_EQ(a.track_start, 1000u);
  EXPECT_EQ(a.track_end, 50000u);
  EXPECT_EQ(a.list_pointers.track_text_ptr, 5);
  EXPECT_EQ(a.list_pointers.set_of_playlists_ptr, 40);
  EXPECT_EQ(a.list_pointers.reserved[3], 0x77);
  EXPECT_EQ(a.area_text.size(), 1904u);
}

TEST(AreaToc, ParseAndEmitRefusals) {
  EXPECT_EQ(malformed_text(AreaToc::parse(area_sector("TWOCHTOc", {})).error()), "missing TWOCHTOC/MULCHTOC magic");
  auto a = AreaToc::parse(area_sector("TWOCHTOC", {})).value();
  auto bad = a;
  // Both arrays have a wrong size here, and text_channels is the one that gets reported. Its 40
  // bytes are an 8-byte head and eight 4-byte records.
  bad.text_channels.resize(39);
  bad.area_text.clear();
  EXPECT_EQ(malformed_text(bad.emit().error()), "AreaToc.text_channels is 39 bytes, must be 40");
  bad = a;
  bad.area_text.resize(1905);
  EXPECT_EQ(malformed_text(bad.emit().error()), "AreaToc.area_text is 1905 bytes, must be 1904");
}

TEST(AreaToc, DecodesAreaText) {
  auto s = area_sector("TWOCHTOC", {1, 3, 0});
  put_string(s, 0, 0, 208, "Desc");
  put_be16(s, 144 + 2, 207);  // Copyright at 207 lies inside the pointer table: absent
  put_string(s, 0, 3, 213, "CopyP");
  // The explicit length 6 keeps the zero bytes inside the literal. Read in pairs the bytes are 82
  // A0, 00 41 and 00 00, so only the last pair ends the text.
  put_string(s, 1, 0, 230, std::string_view("\x82\xa0\x00\x41\x00\x00", 6));  // RIS 506: "あ", then a pair with a zero byte
  put_string(s, 2, 0, 240, "\xe9t\xe9");
  auto a = AreaToc::parse(s).value();
  auto d = a.area_text_decoded();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0], channel("Desc", std::nullopt, std::nullopt, "CopyP"));
  // the zero byte of the pair 41 00 does not end a double-byte text
  EXPECT_EQ(d[1][AreaTextField::Description]->substr(0, 3), "\u3042");
  // The first character takes 3 bytes in UTF-8, so a longer result shows that decoding went on
  // past the first zero byte.
  EXPECT_GT(d[1][AreaTextField::Description]->size(), 3u);
  EXPECT_EQ(d[2][AreaTextField::Description], "\u00e9t\u00e9");  // code 0 reads as Reserved(0): byte for character
  EXPECT_EQ(a.channel_charset(2), CharSet::Reserved(0));

  auto raw = a.area_text_raw_fields(0);
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_EQ(raw[0].first, "Area_Description");
  EXPECT_EQ(raw[0].second, (std::vector<std::uint8_t>{'D', 'e', 's', 'c'}));
  EXPECT_EQ(raw[1].first, "Area_Copyright_Phonetic");
  EXPECT_TRUE(a.area_text_raw_fields(3).empty());

  // The declared count decides, not the pointers: with count 0 a valid pointer is not followed,
  // and count 9 is cut to 8.
  auto zero = area_sector("TWOCHTOC", {1}, 0);
  put_string(zero, 0, 0, 208, "x");
  EXPECT_TRUE(AreaToc::parse(zero).value().area_text_decoded().empty());
  EXPECT_EQ(AreaToc::parse(area_sector("TWOCHTOC", {1, 1, 1, 1, 1, 1, 1, 1}, 9)).value().area_text_decoded().size(),
            8u);
}

TEST(AreaToc, ShownRendersSet7Escapes) {
  auto s = area_sector("TWOCHTOC", {7, 2});
  // ESC - B selects ISO 8859-2 for the upper half, where B1 is U+0105. The same bytes in channel
  // 1, with code 2, are shown just as they decode.
  put_string(s, 0, 0, 208, "\x1b-B\xb1");
  put_string(s, 1, 0, 220, "\x1b-B\xb1");
  auto a = AreaToc::parse(s).value();
  auto shown = a.area_text_shown();
  EXPECT_EQ(shown[0][AreaTextField::Description], "\u0105");
  EXPECT_EQ(shown[1][AreaTextField::Description], a.area_text_decoded()[1][AreaTextField::Description]);
}

TEST(AreaToc, SetAreaTextPacksFromByte64) {
  auto a = AreaToc::parse(area_sector("TWOCHTOC", {1, 2})).value();
  // The fill proves that set_area_text clears the whole area: a leftover EE would break the
  // comparison with the zeroed want.
  a.area_text.assign(1904, 0xEE);
  ASSERT_TRUE(a.set_area_text({channel("Alpha"), channel("Beta")}));
  std::vector<std::uint8_t> want(1904, 0);
  put_be16(want, 0, 208);
  // Alpha takes 5 bytes and a terminator, so Beta starts 6 bytes later; byte 8 is the first
  // pointer of channel 1.
  put_be16(want, 8, 208 + 6);
  std::copy_n("Alpha", 5, want.begin() + 64);
  std::copy_n("Beta", 4, want.begin() + 70);
  EXPECT_EQ(a.area_text, want);
  EXPECT_EQ(a.area_text_decoded(), (AreaText{channel("Alpha"), channel("Beta")}));

  // double-byte channel: two-byte terminator; empty text writes no pointer
  auto b = AreaToc::parse(area_sector("TWOCHTOC", {3})).value();
  ASSERT_TRUE(b.set_area_text({channel("AB", "", std::nullopt, "C")}));
  EXPECT_EQ(b.area_text[0], 0);
  EXPECT_EQ(b.area_text[1], 208);
  EXPECT_EQ(b.area_text[2], 0);  // Copyright empty: pointer 0
  EXPECT_EQ(b.area_text[3], 0);
  put_be16(want, 0, 0);
  // Two full-width letters take 4 bytes and the terminator 2, so the fourth pointer is 214.
  EXPECT_EQ((b.area_text[6] << 8) | b.area_text[7], 208 + 4 + 2);
  EXPECT_EQ(b.area_text_decoded()[0], channel("\uff21\uff22", std::nullopt, std::nullopt, "\uff23"));

  // an undeclared channel is written in ISO 646
  auto u = AreaToc::parse(area_sector("TWOCHTOC", {3})).value();
  ASSERT_TRUE(u.set_area_text({channel(std::nullopt), channel("Z")}));
  // Channel 0 has no text, so Z is the first string, and its single byte shows that channel 0's
  // Shift JIS was not used for it.
  EXPECT_EQ(u.area_text[64], 'Z');
}

// Fields an edit does not change keep their stored bytes, whatever they
// decode to: half-width ASCII in a Shift JIS channel would re-encode as
// full-width, and text no set can encode again would refuse every edit.
TEST(AreaToc, SetAreaTextCarriesUnchangedFields) {
  struct Row {
    const char* what;
    std::uint8_t code;
    std::string stored;
  };
  // The literal with \x85 is split because a hex escape runs on over all hex digits, and b is one.
  const Row rows[] = {
      {"half-width in Shift JIS", 3, "SACD"},
      {"half-width katakana", 3, "\xB1\xB2"},
      {"C1 byte in ISO 8859-1", 2, "a\x85" "b"},
      {"control byte in ISO 646", 1, "x\x07y"},
      {"undecodable two-byte text", 3, "\x81\x20"},
  };
  for (const auto& r : rows) {
    auto s = area_sector("TWOCHTOC", {1, r.code});
    put_string(s, 0, 0, 208, "Old");
    put_string(s, 1, 1, 230, r.stored);
    auto a = AreaToc::parse(s).value();
    const auto other = a.area_text_stored()[1];
    ASSERT_EQ(other[1], std::vector<std::uint8_t>(r.stored.begin(), r.stored.end())) << r.what;
    // The edit starts from the decoded text, so channel 1 is handed back exactly as it was read,
    // which lets set_area_text recognise it as unchanged.
    AreaText edited = a.area_text_decoded();
    edited[0][AreaTextField::Description] = "New";
    ASSERT_TRUE(a.set_area_text(edited)) << r.what;
    EXPECT_EQ(a.area_text_stored()[1], other) << r.what;
    EXPECT_EQ(a.area_text_decoded()[0][AreaTextField::Description], "New") << r.what;
  }
}

TEST(AreaToc, SetAreaTextRefusals) {
  const auto base = AreaToc::parse(area_sector("TWOCHTOC", {1, 1})).value();
  auto a = base;
  EXPECT_EQ(a.set_area_text(AreaText(9)).error(), EditError(EditError::FieldTooLong{"Area_Text channels", 9, 8}));
  // 64 + 1839 + 1 = 1904 fits; one byte more ends past the Area_Text
  ASSERT_TRUE(a.set_area_text({channel(std::string(1839, 'x'))}));
  a = base;
  // 64 + 1001 + 840 = 1905, and the error names the field that crosses the limit, not the larger
  // one before it.
  EXPECT_EQ(a.set_area_text({channel(std::string(1000, 'x'), std::string(839, 'y'))}).error(),
            EditError(EditError::FieldTooLong{"Area_Copyright", 1905, 1904}));
  EXPECT_EQ(a, base);
  auto e = a.set_area_text({channel("ok"), channel(std::nullopt, std::nullopt, "\u00e9")});
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().get_if<EditError::CharacterNotInCharset>()->field, "Area_Description_Phonetic");
  // The first channel could be encoded, yet nothing of it is kept when the second one fails.
  EXPECT_EQ(a, base);
  auto shortened = base;
  // Even without text the 64-byte pointer table needs room: 8 channels of 4 two-byte pointers.
  shortened.area_text.resize(63);
  EXPECT_EQ(shortened.set_area_text({}).error(),
            EditError(EditError::FieldTooLong{"Area_Text pointer table", 64, 63}));
}

TEST(AreaToc, TextChannelHeader) {
  auto f = AreaToc::parse(area_sector("TWOCHTOC", {1, 2})).value().text_channels;
  ASSERT_TRUE(AreaToc::text_channels_set_header(f, 1, {'d', 'e'}, 2));
  EXPECT_EQ(f[12], 'd');
  EXPECT_EQ(AreaToc::text_channels_set_header(f, 2, {'d', 'e'}, 2).error(),
            EditError(EditError::LocaleOutOfRange{2, 2}));
  f.resize(20);
  // Byte 0 is the channel count; raising it to 5 puts locale 3 in range, so the call gets as far
  // as the length check. Its record would start at 8 + 12 = 20, the end of the shortened array.
  f[0] = 5;
  EXPECT_EQ(AreaToc::text_channels_set_header(f, 3, {'d', 'e'}, 2).error(),
            EditError(EditError::Sacd{
                "AreaToc.text_channels is 20 bytes but must be 40 (record for locale 3 would land at offset 20..24)"}));
}

TEST(AreaToc, TrackTextCapacity) {
  ListPointers p;
  p.track_text_ptr = 5;
  p.track_weblink_list_ptr = 40;
  p.access_list_ptr = 10;  // not considered
  // Pointers count sectors of 2048 bytes. The text runs from 5 to the next structure considered,
  // at 40, which gives 35 sectors; with no such structure the argument 60 is the end and gives 55.
  EXPECT_EQ(p.track_text_capacity_bytes(60), std::size_t{35 * 2048});
  p.track_weblink_list_ptr = 0;
  EXPECT_EQ(p.track_text_capacity_bytes(60), std::size_t{55 * 2048});
  p.track_list_3_ptr = 3;  // before the track text: ignored
  EXPECT_EQ(p.track_text_capacity_bytes(60), std::size_t{55 * 2048});
  p.track_text_ptr = 60;
  // A track text that starts at the end, or has pointer 0 for absent, has no capacity to report.
  EXPECT_EQ(p.track_text_capacity_bytes(60), std::nullopt);
  p.track_text_ptr = 0;
  EXPECT_EQ(p.track_text_capacity_bytes(60), std::nullopt);
}

TEST(AreaToc, DebugFormNamesTheFieldsInOrder) {
  auto s = area_sector("MULCHTOC", {1});
  put_be16(s, 130, 9);
  const std::string d = AreaToc::parse(s).value().debug();
  EXPECT_EQ(d.rfind("AreaToc { kind: Multichannel, version: [0, 0], size: 0, ", 0), 0u);
  const auto ptrs = d.find("list_pointers: ListPointers { track_text_ptr: 0, index_list_ptr: 9, ");
  ASSERT_NE(ptrs, std::string::npos);
  EXPECT_GT(d.find(", area_text: ["), ptrs);
}

}  // namespace area_toc_test
