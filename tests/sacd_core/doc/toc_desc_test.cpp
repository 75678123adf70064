// The TOC record describers: the rows of each record, per-track entries up
// to the area's count, text heaps, bit rows, and values read from kit images.
#include <gtest/gtest.h>

#include "doc_support.hpp"
#include "kit/image.hpp"
#include "sacd_core/doc/toc_desc.hpp"

namespace {

using namespace sacd_core::sector_desc;
using namespace doc_test;

// The sector is filled with zeros, so a field that a test does not set reads as zero, as an unused
// one would.
Sector sector_with(std::string_view sig) {
  Sector s(2048, 0);
  put_text(s, 0, sig);
  return s;
}

// Names keep the order of the rows and their repeats, so a comparison also checks where each
// Reserved row stands.
std::vector<std::string> names(const TiledFields& t) {
  std::vector<std::string> out;
  for (const auto& f : t.fields) out.push_back(f.name);
  return out;
}

TEST(DescribeMasterToc, EveryByteNamedWithDiscFlagBits) {
  auto s = sector_with("SACDMTOC");
  // Bytes 8 and 9 hold the two halves of the version, and the second is shown with two digits: 2
  // and 0 give "2.00".
  s[8] = 2;
  s[9] = 0;
  // 0x81 is binary 1000 0001, so the top and the bottom bit are set and both bit rows must come
  // out as 1.
  s[80] = 0x81;
  const auto t = describe_master_toc(s);
  expect_tiles(t);
  EXPECT_EQ(t.fields.size(), 25u);
  EXPECT_FALSE(has(t, "(unclaimed)"));
  EXPECT_EQ(value(t, "Spec_Version"), "2.00");
  EXPECT_EQ(value(t, "Disc_Date"), "not used (all zero)");
  const auto flags = find(t, "Disc_Flags");
  EXPECT_EQ(flags.value, "0x81");
  ASSERT_EQ(flags.bits.size(), 2u);
  EXPECT_EQ(flags.bits[0].name, "Hybr");
  EXPECT_EQ(flags.bits[0].value, 1u);
  EXPECT_EQ(flags.bits[1].value, 1u);
}

TEST(DescribeMasterToc, KitValues) {
  const auto image = kit::build(kit::sample_disc());
  // Sector 510 is cut out of the whole image: bytes 510 * 2048 up to, but not including, 511 *
  // 2048.
  const Sector s(image.bytes.begin() + 510 * 2048, image.bytes.begin() + 511 * 2048);
  const auto t = describe_master_toc(s);
  expect_tiles(t);
  EXPECT_EQ(value(t, "Disc_Date"), "2024-05-17");
  EXPECT_EQ(value(t, "Spec_Version"), "1.20");
  // The addresses are compared with the kit's own layout and not with literals, so the test still
  // holds when the sample disc changes size. area(false) is the two-channel area, area(true) the
  // multichannel one.
  EXPECT_EQ(value(t, "2CH_TOC_1_Address"), std::to_string(image.layout.area(false).toc1));
  EXPECT_EQ(value(t, "MC_TOC_1_Address"), std::to_string(image.layout.area(true).toc1));
  // The row keeps the stored padding: eight characters and eight blanks fill 16 bytes.
  EXPECT_EQ(value(t, "Album_Catalog_Number"), "\"ORV-0001        \"");
}

// The sector splits at byte 64: fixed rows and text pointers come before it, and the other 1984
// bytes are the text heap. Each case sets one pointer at most and states which heap bytes its text
// claims; the rest must be counted as undefined.
TEST(DescribeMasterText, HeapCases) {
  struct Case {
    std::string what;
    std::optional<sacd_core::text::CharSet> charset;
    std::function<void(Sector&)> fill;
    std::string field;  // empty: no text field at all
    // Half-open byte range of the text, terminator included where there is one.
    std::uint32_t from, to;
    std::string text_value;
    std::uint32_t undefined;
  };
  using sacd_core::text::CharSet;
  const Case cases[] = {
      {"all pointers zero", CharSet::Iso8859_1, [](Sector&) {}, "", 0, 0, "", 1984},
      {"double-byte title ends at its zero unit",
       CharSet::RisShiftJis,
       [](Sector& s) {
         // The two-byte pointer at 16 leads to ten text bytes at 64 to 73. A double-byte set ends
         // at a zero unit of two bytes, here 74 and 75, so the row ends at 76 and claims 12 bytes.
         // The value shows the first eight bytes and a length without the terminator.
         put_be(s, 16, 64, 2);
         for (int i = 0; i < 10; ++i) s[64 + i] = static_cast<std::uint8_t>(0x81 + i);
       },
       "Album_Title", 64, 76, "81 82 83 84 85 86 87 88 ... (10 B)", 1984 - 12},
      {"single-byte title ends after its zero byte",
       CharSet::Iso8859_1,
       [](Sector& s) {
         // "Disc" lies at 100 to 103 and its single zero byte at 104, so the row ends at 105 and
         // claims 5 bytes.
         put_be(s, 32, 100, 2);
         put_text(s, 100, "Disc");
       },
       "Disc_Title", 100, 105, "\"Disc\"", 1984 - 5},
      {"a text without terminator runs to the sector's end",
       std::nullopt,
       [](Sector& s) {
         // Eight characters from 2040 reach 2048 exactly, so there is no room for a terminator and
         // the sector's end has to stop the text.
         put_be(s, 18, 2040, 2);
         put_text(s, 2040, "ABCDEFGH");
       },
       "Album_Artist", 2040, 2048, "\"ABCDEFGH\"", 1984 - 8},
      {"a pointer below 64 gives no text", CharSet::Iso8859_1,
       [](Sector& s) { put_be(s, 16, 40, 2); }, "", 0, 0, "", 1984},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = sector_with("SACDText");
    c.fill(s);
    const auto t = describe_master_text(s, 1, 0, c.charset);
    ASSERT_TRUE(t.has_value());
    expect_tiles(*t);
    EXPECT_EQ(t->undefined_bytes, c.undefined);
    EXPECT_EQ(t->unclaimed_bytes, 0u);
    if (c.field.empty()) {
      // A pointer of 40 would point into the header, so it must give the same 20 rows as a sector
      // whose pointers are all zero.
      EXPECT_EQ(t->fields.size(), 20u);
      continue;
    }
    EXPECT_EQ(span_of(*t, c.field), std::make_pair(c.from, c.to));
    EXPECT_EQ(value(*t, c.field), c.text_value);
    EXPECT_EQ(find(*t, c.field).type_text, "Special_String");
  }
}

// Both pointers lead to byte 64. The first row owns the text, and the second is marked as an
// alias, so the rows can still tile the sector although two of them name the same bytes.
TEST(DescribeMasterText, SharedTextIsAnAlias) {
  auto s = sector_with("SACDText");
  put_be(s, 16, 64, 2);
  put_be(s, 32, 64, 2);
  put_text(s, 64, "Same");
  const auto t = describe_master_text(s, 1, 0, std::nullopt);
  ASSERT_TRUE(t.has_value());
  expect_tiles(*t);
  EXPECT_FALSE(find(*t, "Album_Title").alias);
  EXPECT_TRUE(find(*t, "Disc_Title").alias);
}

TEST(DescribeMasterText, RefusesAnotherSignature) {
  const auto t = describe_master_text(sector_with("SACDMTOC"), 1, 0, std::nullopt);
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error().display(), "missing SACDText magic");
}

TEST(DescribeManufInfo, Cases) {
  // The signature takes 8 bytes, which leaves 2040 for the information. One zero-filled sector and
  // one with a few bytes set tell the "nothing stored" wording from the hex preview.
  auto zero = sector_with("SACD_Man");
  auto text = sector_with("SACD_Man");
  put_text(text, 8, "maker");
  const auto z = describe_manuf_info(zero);
  ASSERT_TRUE(z.has_value());
  expect_tiles(*z);
  EXPECT_EQ(value(*z, "Information"), "all zero (no manufacturer information stored)");
  const auto m = describe_manuf_info(text);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(value(*m, "Information"), "6D 61 6B 65 72 00 00 00 ... (2040 B)");
  // "SACD_Mx" agrees with the right signature in its first six characters only, so a check of a
  // shorter prefix would let it through.
  const auto bad = describe_manuf_info(sector_with("SACD_Mx"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().display(), "missing SACD_Man magic");
}

// After the 8-byte signature come two tables of 255 four-byte entries: starts from 8, lengths from
// 1028, and 8 + 1020 + 1020 = 2048. Entries beyond the track count fold into one Reserved row per
// table.
TEST(DescribeTrl1, RowsByTrackCount) {
  struct Case {
    std::uint8_t n;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {0, {"Track_List_1_Signature", "Reserved", "Reserved"}},
      {3,
       {"Track_List_1_Signature", "Track_Start_Address[1]", "Track_Start_Address[2]", "Track_Start_Address[3]",
        "Reserved", "Track_Length[1]", "Track_Length[2]", "Track_Length[3]", "Reserved"}},
  };
  for (const auto& c : cases) {
    auto s = sector_with("SACDTRL1");
    // Byte 12 is the second start entry, 8 + 4 * 1. With no tracks the same bytes must still be
    // shown as Reserved, although they are not zero.
    put_be(s, 12, 600, 4);
    const auto t = describe_trl1(s, c.n);
    ASSERT_TRUE(t.has_value());
    expect_tiles(*t);
    EXPECT_EQ(names(*t), c.rows);
  }
  auto s = sector_with("SACDTRL1");
  put_be(s, 12, 600, 4);
  const auto three = describe_trl1(s, 3);
  EXPECT_EQ(value(*three, "Track_Start_Address[2]"), "600");
  // Three starts end at 8 + 3 * 4 = 20, and 1008 bytes remain up to the length table at 1028.
  // Three lengths end at 1040, where the second Reserved row begins.
  EXPECT_EQ(three->fields[4].offset, 20u);
  EXPECT_EQ(three->fields[4].length, 1008u);
  EXPECT_EQ(three->fields[8].offset, 1040u);
  // 255 tracks fill both tables, so no Reserved row may be left, not even one of length zero.
  const auto full = describe_trl1(s, 255);
  expect_tiles(*full);
  EXPECT_FALSE(has(*full, "Reserved"));
}

TEST(DescribeTrl1, KitTrackStartsAndLengths) {
  const auto spec = kit::sample_disc();
  const auto image = kit::build(spec);
  for (bool mc : {false, true}) {
    const auto& area = image.layout.area(mc);
    // The block's position is relative to the area's TOC-1, so the two are added to get the sector
    // on the disc.
    const std::uint64_t lsn = area.toc1 + area.block.trl1;
    const Sector s(image.bytes.begin() + lsn * 2048, image.bytes.begin() + (lsn + 1) * 2048);
    const auto& tracks = mc ? spec.multichannel->tracks : spec.stereo->tracks;
    const auto t = describe_trl1(s, static_cast<std::uint8_t>(tracks.size()));
    ASSERT_TRUE(t.has_value());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      EXPECT_EQ(value(*t, "Track_Start_Address[" + std::to_string(i + 1) + "]"),
                std::to_string(area.track_starts[i]));
      EXPECT_EQ(value(*t, "Track_Length[" + std::to_string(i + 1) + "]"), std::to_string(tracks[i].sectors));
    }
  }
}

TEST(DescribeTrl2, TimeCodesAndFlagBits) {
  auto s = sector_with("SACDTRL2");
  s[8] = s[9] = s[10] = 0xFF;
  // 0xA0 is 101 00000: the top three bits give 5, and the other five form the second bit row.
  s[11] = 0xA0;  // Extra_Use 5
  s[1028] = 3;
  s[1029] = 7;
  s[1030] = 45;
  // 0xC8 is 1100 1000. Read from the top, the first five rows take 1, 1, 0, 0, 1, and the last row
  // is zero.
  s[1031] = 0xC8;  // ILP, TMF4, TMF1
  const auto t = describe_trl2(s, 1);
  ASSERT_TRUE(t.has_value());
  expect_tiles(*t);
  EXPECT_EQ(value(*t, "Track_Start_Time_Code[1]"), "$FF:$FF:$FF (no valid Time_Code)");
  EXPECT_EQ(value(*t, "Track_Time_Length[1]"), "3:07:45");
  const auto mode = find(*t, "Track_Mode[1]");
  EXPECT_EQ(mode.value, "0xA0");
  ASSERT_EQ(mode.bits.size(), 2u);
  EXPECT_EQ(mode.bits[0].value, 5u);
  const auto flags = find(*t, "Track_Flags[1]");
  ASSERT_EQ(flags.bits.size(), 6u);
  std::vector<std::uint32_t> got;
  for (const auto& b : flags.bits) got.push_back(b.value);
  EXPECT_EQ(got, (std::vector<std::uint32_t>{1, 1, 0, 0, 1, 0}));
  // With one track the first table keeps 254 unused entries: 254 * 4 = 1016 bytes, from 12 to
  // 1028.
  EXPECT_EQ(span_of(*t, "Reserved"), std::make_pair(12u, 1028u));
}

TEST(DescribeTrackList3, Cases) {
  struct Case {
    std::uint8_t tracks, channels;
    std::uint16_t slides;
    bool record_reserved;
    std::uint32_t record_reserved_len;
    bool slides_reserved;
  };
  // A track record has room for eight channels, so two channels leave 6 reserved bytes, and nine
  // are cut to eight with none left. Slide addresses start at 8196, and 2047 of them end exactly
  // at 16384, while 2046 leave a last reserved entry of 4 bytes.
  const Case cases[] = {
      {1, 2, 0, true, 6, true},
      {1, 9, 0, false, 0, true},
      {2, 8, 2047, false, 0, false},
      {0, 1, 2046, false, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.tracks) << " tracks, " << int(c.channels) << " channels");
    Sector b(16384, 0);
    put_text(b, 0, "SACDTRL3");
    put_be(b, 8192, c.slides, 2);
    const auto t = describe_track_list_3(b, c.tracks, c.channels);
    ASSERT_TRUE(t.has_value());
    expect_tiles(*t, 16384);
    if (c.tracks > 0) {
      EXPECT_EQ(has(*t, "Track_Txt_Sub_Presence[1][2]"), c.channels >= 2);
      EXPECT_FALSE(has(*t, "Track_Txt_Sub_Presence[1][9]"));
      bool found = false;
      for (const auto& f : t->fields) {
        // The first track's record is [16, 32).
        if (f.name == "Reserved" && f.offset > 16u && f.offset < 32u) {
          found = true;
          EXPECT_EQ(f.length, c.record_reserved_len);
        }
      }
      EXPECT_EQ(found, c.record_reserved);
    }
    const std::string last_slide = "SD_Slide_Address[" + std::to_string(std::min<int>(c.slides, 2047)) + "]";
    if (c.slides > 0) {
      EXPECT_TRUE(has(*t, last_slide));
    }
    EXPECT_EQ(t->fields.back().name == "Reserved", c.slides_reserved);
    if (c.slides_reserved) {
      EXPECT_EQ(t->fields.back().offset, 8196u + 4u * c.slides);
    }
  }
  // The signature is right here and only the length is wrong; the sector block below has the right
  // length and no signature, so each refusal has a single cause.
  Sector seven(7 * 2048, 0);
  put_text(seven, 0, "SACDTRL3");
  const auto short_block = describe_track_list_3(seven, 1, 1);
  ASSERT_FALSE(short_block.has_value());
  EXPECT_EQ(short_block.error().display(), "Track_List_3 block is not 8 sectors (§3.2.9)");
  Sector other(16384, 0);
  EXPECT_EQ(describe_track_list_3(other, 1, 1).error().display(), "missing SACDTRL3 magic");
}

}  // namespace
