/*
 * Checks that the SACDMTOC sector survives a trip through MasterToc, and then tries the calls that
 * edit single fields. Parsing splits the 2048 bytes into typed fields and raw byte lists; emitting
 * joins them again, so the lists must keep their exact lengths. The text channel helpers work on
 * the 40-byte list alone, without a MasterToc. Where a refused edit is followed by a comparison,
 * the old bytes must still be in place.
 */
#include <gtest/gtest.h>

#include "record_test_util.hpp"
#include "sacd_core/records/master_toc.hpp"

using namespace record_test;
using namespace sacd_core::master_toc;
using sacd_core::edit_types::EditError;

namespace {
// Byte 0 holds the channel count, and 4-byte records follow from byte 8: two language letters, a
// code and a reserved byte. The eight records are filled whatever the count, so a test can claim
// more channels than fit or watch the bytes beyond the count.
std::vector<std::uint8_t> field40(std::uint8_t count) {
  std::vector<std::uint8_t> f(40, 0);
  f[0] = count;
  for (std::uint8_t i = 0; i < 8; ++i) {
    f[8 + 4 * i] = static_cast<std::uint8_t>('a' + i);
    f[9 + 4 * i] = static_cast<std::uint8_t>('A' + i);
    f[10 + 4 * i] = static_cast<std::uint8_t>(i + 1);
    f[11 + 4 * i] = static_cast<std::uint8_t>(0xF0 + i);
  }
  return f;
}
Genre4 g4(std::array<GenreCode, 4> c) { return Genre4{c}; }
}  // namespace

TEST(MasterToc, RandomSectorsReEmitIdentically) {
  std::mt19937 rng(1104);
  for (int i = 0; i < 1000; ++i) {
    // Random content reaches the reserved bytes as well, so parse has to keep what it finds there
    // instead of clearing or correcting it.
    const auto s = random_record(rng, 2048, "SACDMTOC");
    auto m = MasterToc::parse(s);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->emit().value(), s);
  }
}

TEST(MasterToc, FieldsComeFromTheirOffsets) {
  auto s = with_signature(std::vector<std::uint8_t>(2048, 0), "SACDMTOC");
  s[8] = 1, s[9] = 30;
  put_be16(s, 16, 3);
  put_be16(s, 18, 2);
  put_be32(s, 64, 544);
  // Four different bytes reveal the byte order: 01 is stored first and must come out as the
  // highest.
  put_be32(s, 76, 0x01020304);
  s[80] = 0x80;
  put_be16(s, 86, 15);
  put_be16(s, 120, 2024);
  s[122] = 2, s[123] = 29;
  s[128] = 2;
  put_be32(s, 320, 77);
  put_be16(s, 324, 5);
  put_be32(s, 348, 9);
  // The tail is 1688 bytes long and ends with the sector, so it runs from 360 to 2047.
  s[2047] = 0x5A;
  auto m = MasterToc::parse(s).value();
  EXPECT_EQ(m.version, (std::array<std::uint8_t, 2>{1, 30}));
  EXPECT_EQ(m.album_set_size, 3);
  EXPECT_EQ(m.album_sequence_number, 2);
  EXPECT_EQ(m.area_1_toc_1_start, 544u);
  EXPECT_EQ(m.area_2_toc_2_start, 0x01020304u);
  EXPECT_EQ(m.disc_flags, 0x80);
  EXPECT_EQ(m.area_2_toc_size, 15);
  EXPECT_EQ(m.disc_date_year, 2024);
  EXPECT_EQ(m.disc_date_day, 29);
  EXPECT_EQ(m.text_channels.size(), 40u);
  EXPECT_EQ(m.text_channels[0], 2);
  EXPECT_EQ(m.disc_info_2.ext_toc_start, 77u);
  EXPECT_EQ(m.disc_info_2.ext_toc_size, 5);
  EXPECT_EQ(m.disc_info_2.rev_area_end, 9u);
  EXPECT_EQ(m.tail.back(), 0x5A);
}

TEST(MasterToc, ParseAndEmitRefusals) {
  EXPECT_EQ(malformed_text(MasterToc::parse(with_signature(std::vector<std::uint8_t>(2048, 0), "SACDMTOc")).error()),
            "missing SACDMTOC magic");
  auto m = MasterToc::parse(with_signature(std::vector<std::uint8_t>(2048, 0), "SACDMTOC")).value();
  auto bad = m;
  bad.text_channels.resize(41);
  bad.tail.clear();  // the first wrong list is named
  EXPECT_EQ(malformed_text(bad.emit().error()), "MasterToc.text_channels is 41 bytes, must be 40");
  bad = m;
  // A list that is one byte short would shift what follows it in the sector, so emit refuses
  // rather than pads.
  bad.disc_weblink_info.resize(127);
  EXPECT_EQ(malformed_text(bad.emit().error()), "MasterToc.disc_weblink_info is 127 bytes, must be 128");
  bad = m;
  bad.tail.resize(1);
  EXPECT_EQ(malformed_text(bad.emit().error()), "MasterToc.tail is 1 bytes, must be 1688");
}

TEST(MasterToc, TextChannelList) {
  EXPECT_TRUE(MasterToc::text_channel_list({}).empty());
  EXPECT_TRUE(MasterToc::text_channel_list(field40(0)).empty());
  auto two = MasterToc::text_channel_list(field40(2));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1], (TextChannelEntry{{'b', 'B'}, 2}));
  // A count of 12 is cut to the 8 records that fit, since 8 + 4 * 8 = 40.
  EXPECT_EQ(MasterToc::text_channel_list(field40(12)).size(), 8u);
  auto short_field = field40(3);
  short_field.resize(14);  // entry 1's code byte at 14 lies outside
  // Record 0 covers bytes 8 to 11 and is still whole, so it is listed although record 1 is cut
  // off.
  EXPECT_EQ(MasterToc::text_channel_list(short_field).size(), 1u);
}

TEST(MasterToc, RemoveTextChannel) {
  auto f = field40(3);
  ASSERT_TRUE(MasterToc::text_channels_remove(f, 0));
  // Removing record 0 moves records 1 and 2 down one place, clears the place left free at bytes 16
  // to 19 and lowers the count from 3 to 2. Records 3 to 7 lie beyond the count and keep their
  // bytes.
  auto want = field40(2);
  for (int j = 0; j < 4; ++j) {
    want[8 + j] = field40(3)[12 + j];
    want[12 + j] = field40(3)[16 + j];
    want[16 + j] = 0;
  }
  EXPECT_EQ(f, want);

  auto g = field40(3);
  // Locales run from 0 to count - 1, so 3 is out of range for 3 channels; the error carries the
  // locale and then the count.
  auto e = MasterToc::text_channels_remove(g, 3);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), EditError(EditError::LocaleOutOfRange{3, 3}));
  EXPECT_EQ(g, field40(3));

  // The only channel may be removed too, which leaves a count of 0.
  auto last = field40(1);
  ASSERT_TRUE(MasterToc::text_channels_remove(last, 0));
  EXPECT_EQ(last[0], 0);

  // Nine records would end at 8 + 4 * 9 = 44, past the 40 bytes, so the shift is refused before it
  // changes anything.
  auto nine = field40(9);
  auto r = MasterToc::text_channels_remove(nine, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), EditError(EditError::Sacd{
                           "MasterToc.text_channels is 40 bytes but removing locale 0 from 9 channel(s) needs at "
                           "least 44 bytes (the field is 40 bytes)"}));
  EXPECT_EQ(nine, field40(9));
}

TEST(MasterToc, SetTextChannelHeader) {
  auto f = field40(2);
  // Record 1 starts at 8 + 4 * 1 = 12; only its letters and code are replaced.
  ASSERT_TRUE(MasterToc::text_channels_set_header(f, 1, {'j', 'a'}, 3));
  EXPECT_EQ(f[12], 'j');
  EXPECT_EQ(f[13], 'a');
  EXPECT_EQ(f[14], 3);
  EXPECT_EQ(f[15], 0xF1);  // reserved byte untouched
  EXPECT_EQ(MasterToc::text_channels_set_header(f, 2, {'e', 'n'}, 1).error(),
            EditError(EditError::LocaleOutOfRange{2, 2}));
  // An empty field counts as 0 channels, so the refusal is about the range and not about the
  // length.
  std::vector<std::uint8_t> empty;
  EXPECT_EQ(MasterToc::text_channels_set_header(empty, 0, {'e', 'n'}, 1).error(),
            EditError(EditError::LocaleOutOfRange{0, 0}));
  // Locale 8 is below the count of 9 and passes the range check, but its record would start at 8 +
  // 4 * 8 = 40, just behind the field.
  auto nine = field40(9);
  EXPECT_EQ(MasterToc::text_channels_set_header(nine, 8, {'e', 'n'}, 1).error(),
            EditError(EditError::Sacd{
                "MasterToc.text_channels is 40 bytes but must be 40 (record for locale 8 would land at offset 40..44)"}));
}

TEST(MasterToc, DiscDates) {
  struct Case {
    std::uint16_t y;
    std::uint8_t m, d;
    bool ok;
  };
  // A day of 0 is accepted with or without a month, but a day without a month is not. February 29
  // passes in 2000, which 400 divides, and fails in 1900.
  const Case cases[] = {
      {2024, 2, 29, true}, {2000, 2, 29, true}, {2023, 2, 29, false}, {1900, 2, 29, false},
      {2024, 4, 31, false}, {2024, 4, 30, true}, {2024, 12, 31, true}, {2024, 0, 0, true},
      {2024, 0, 5, false}, {2024, 13, 0, false}, {0, 0, 0, true}, {2024, 5, 0, true},
      {65535, 1, 32, false}, {2023, 2, 28, true},
  };
  for (const auto& c : cases) {
    // The unary plus turns the byte into an int, so a failure prints a number instead of a
    // character.
    EXPECT_EQ(disc_date_apply_acceptable(c.y, c.m, c.d), c.ok) << c.y << "-" << +c.m << "-" << +c.d;
    MasterToc m;
    // Year 1 marks the old value, which has to survive a refused date.
    m.disc_date_year = 1;
    auto r = m.set_disc_date(c.y, c.m, c.d);
    EXPECT_EQ(r.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(m.disc_date_year, c.y);
      EXPECT_EQ(m.disc_date_month, c.m);
      EXPECT_EQ(m.disc_date_day, c.d);
    } else {
      EXPECT_EQ(r.error(), EditError(EditError::InvalidDate{c.y, c.m, c.d}));
      EXPECT_EQ(m.disc_date_year, 1);
    }
  }
}

TEST(MasterToc, GenreSetters) {
  const GenreCode none{};
  struct Case {
    Genre4 g;
    const char* refusal;  // nullptr: accepted
  };
  // The fourth case breaks two rules, an index without a table and a gap before a used code, and
  // the rule about the single code is the one reported.
  const Case cases[] = {
      {g4({none, none, none, none}), nullptr},
      {g4({GenreCode{1, 0, 5}, GenreCode{2, 0, 99}, none, none}), nullptr},
      {g4({GenreCode{1, 0, 5}, none, GenreCode{1, 0, 7}, none}),
       "used Genre_Codes must be packed first; zeros must follow"},
      {g4({GenreCode{0, 0, 3}, none, GenreCode{1, 0, 7}, none}),
       "GenreCode with Genre_Table == 0 must have Genre_Index == 0"},
      {g4({GenreCode{1, 1, 5}, none, none, none}), "GenreCode reserved byte must be 0"},
      {g4({GenreCode{1, 0, 5}, GenreCode{1, 0, 999}, none, none}), nullptr},  // no index range check
  };
  for (const auto& c : cases) {
    MasterToc m;
    // The two fill bytes differ, so after a refusal each field can be seen to hold its own old
    // content.
    m.album_genre.fill(0xEE);
    m.disc_genre.fill(0xDD);
    auto a = m.set_album_genre(c.g);
    auto d = m.set_disc_genre(c.g);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(a && d);
      EXPECT_EQ(Genre4::from_bytes(m.album_genre), c.g);
      EXPECT_EQ(m.disc_genre, m.album_genre);
    } else {
      EXPECT_EQ(a.error(), EditError(EditError::InvalidGenre4{c.refusal}));
      EXPECT_EQ(d.error(), a.error());
      EXPECT_EQ(m.album_genre[0], 0xEE);
      EXPECT_EQ(m.disc_genre[0], 0xDD);
    }
  }
  MasterToc m;
  ASSERT_TRUE(m.set_album_genre(g4({GenreCode{1, 0, 0x0102}, none, none, none})));
  EXPECT_EQ(m.album_genre[0], 1);
  // The index is stored high byte first, so 0x0102 puts 1 in byte 2 and 2 in byte 3.
  EXPECT_EQ(m.album_genre[2], 1);
  EXPECT_EQ(m.album_genre[3], 2);
}

TEST(MasterToc, GenreRepair) {
  const GenreCode none{};
  // Index 0 of table 1 is dropped and the two codes that remain close up. The blank between them
  // is not counted, so the number dropped is 1.
  auto [g, dropped] = g4({GenreCode{1, 0, 0}, GenreCode{1, 0, 12}, none, GenreCode{2, 0, 99}})
                          .without_reserved_general_codes();
  EXPECT_EQ(g, g4({GenreCode{1, 0, 12}, GenreCode{2, 0, 99}, none, none}));
  EXPECT_EQ(dropped, 1u);
  // Index 30 of table 1 goes while 29 stays. The code with an index but no table and the one with
  // its reserved byte set go as well, which makes 3.
  auto [h, n] = g4({GenreCode{1, 0, 30}, GenreCode{0, 0, 4}, GenreCode{3, 1, 1}, GenreCode{1, 0, 29}})
                    .without_reserved_general_codes();
  EXPECT_EQ(h, g4({GenreCode{1, 0, 29}, none, none, none}));
  EXPECT_EQ(n, 3u);
}

TEST(MasterToc, CatalogueNumbers) {
  std::array<std::uint8_t, 16> slot;
  // The fill makes the empty text prove itself: it must write 16 zeros, not leave the slot alone
  // or pad it with spaces.
  slot.fill(0x41);
  ASSERT_TRUE(write_fixed_16_ascii("", slot, "AlbumCatalogNumber"));
  EXPECT_EQ(slot, (std::array<std::uint8_t, 16>{}));
  // A shorter text is padded with spaces to 16 bytes, and one of 16 characters fills the slot
  // without a terminator.
  ASSERT_TRUE(write_fixed_16_ascii("ABC", slot, "AlbumCatalogNumber"));
  EXPECT_EQ(std::string(slot.begin(), slot.end()), "ABC             ");
  ASSERT_TRUE(write_fixed_16_ascii("0123456789ABCDEF", slot, "DiscCatalogNumber"));
  EXPECT_EQ(std::string(slot.begin(), slot.end()), "0123456789ABCDEF");
  // Two refusals follow, one for 17 characters and one for a character outside the set, and the
  // slot must still equal this copy after both.
  auto before = slot;
  EXPECT_EQ(write_fixed_16_ascii("0123456789ABCDEFG", slot, "DiscCatalogNumber").error(),
            EditError(EditError::FieldTooLong{"DiscCatalogNumber", 17, 16}));
  auto e = write_fixed_16_ascii("caf\u00e9", slot, "AlbumCatalogNumber");
  ASSERT_FALSE(e);
  const auto* c = e.error().get_if<EditError::CharacterNotInCharset>();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->field, "AlbumCatalogNumber");
  EXPECT_EQ(c->charset_code, 1);
  EXPECT_EQ(slot, before);
}

TEST(MasterToc, WebLink) {
  MasterToc m;
  m.disc_weblink_info.assign(128, 0x55);
  // 127 characters leave one byte of the 128 for the terminator. A text of 128 needs 129 bytes,
  // and that is the length the refusal reports.
  const std::string l127(127, 'x');
  ASSERT_TRUE(m.set_disc_weblink(l127));
  EXPECT_EQ(std::string(m.disc_weblink_info.begin(), m.disc_weblink_info.begin() + 127), l127);
  EXPECT_EQ(m.disc_weblink_info[127], 0);
  EXPECT_EQ(m.set_disc_weblink(std::string(128, 'x')).error(),
            EditError(EditError::FieldTooLong{"DiscWebLink", 129, 128}));
  EXPECT_EQ(m.disc_weblink_info[0], 'x');  // unchanged by the refusal
  ASSERT_TRUE(m.set_disc_weblink(std::nullopt));
  EXPECT_EQ(m.disc_weblink_info, std::vector<std::uint8_t>(128, 0));
  // The field is filled again so that the empty text has something to clear; it has the same
  // effect as passing no link.
  m.disc_weblink_info.assign(128, 1);
  ASSERT_TRUE(m.set_disc_weblink(""));
  EXPECT_EQ(m.disc_weblink_info, std::vector<std::uint8_t>(128, 0));
  auto e = m.set_disc_weblink("http://\u00e9");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().get_if<EditError::CharacterNotInCharset>()->field, "DiscWebLink");
}

TEST(MasterToc, DebugFormNamesTheFieldsInOrder) {
  auto s = with_signature(std::vector<std::uint8_t>(2048, 0), "SACDMTOC");
  s[8] = 1, s[9] = 30;
  // Byte 296 is where disc_info_2 begins, so the 7 has to appear in its first field.
  put_be32(s, 296, 7);
  const std::string d = MasterToc::parse(s).value().debug();
  // With a start of 0, rfind can match only at the very beginning, so this compares a prefix.
  EXPECT_EQ(d.rfind("MasterToc { version: [1, 30], reserved01: [0, 0, 0, 0, 0, 0], album_set_size: 0, ", 0), 0u);
  const auto info = d.find("disc_info_2: DiscInfo2 { area_1_toc_3_start: 7, ");
  ASSERT_NE(info, std::string::npos);
  // The text must follow the order of the fields: the web link before disc_info_2, and the tail
  // after it.
  EXPECT_LT(d.find("disc_weblink_info: ["), info);
  EXPECT_GT(d.find(", tail: ["), info);
}
