// File-system value texts and the ISO 9660 describers on hand-laid sectors.
#include <gtest/gtest.h>

#include "doc_support.hpp"
#include "sacd_core/doc/fs_iso.hpp"
#include "sacd_core/doc/fs_values.hpp"

namespace {

using namespace doc_test;
namespace desc = sacd_core::fs::desc;

TEST(FsValues, Hex) {
  Sector s(2048, 0);
  // Places 01 to 08 at offsets 100 to 107, with zeros on both sides.
  for (int i = 0; i < 8; ++i) s[100 + i] = static_cast<std::uint8_t>(i + 1);
  s[2040] = 0xAB;
  struct Case {
    std::uint64_t offset, count;
    std::string want;
  };
  // The cases cover a long run cut after eight bytes, a short one shown in full, and ranges
  // crossing the sector end. At 2040 with count 16, eight bytes are inside and eight are reported
  // as past the end; at 5000 nothing is inside, so only the excess is reported.
  const Case cases[] = {
      {0, 1, "all zero (1 B)"},
      {1000, 653, "all zero (653 B)"},
      {100, 512, "01 02 03 04 05 06 07 08... (512 B)"},
      {99, 3, "00 01 02"},
      {2040, 16, "AB 00 00 00 00 00 00 00, 8 B past the sector end"},
      {2044, 8, "all zero (4 B), 4 B past the sector end"},
      {2048, 4, "4 B past the sector end"},
      {5000, 4, "4 B past the sector end"},
      {0, 0, "all zero (0 B)"},
  };
  for (const auto& c : cases) EXPECT_EQ(desc::hex(s, c.offset, c.count), c.want) << c.offset;
}

TEST(FsValues, Ascii) {
  Sector s(2048, 0);
  put_text(s, 0, std::string(32, ' '));
  put_text(s, 32, "SACD .  ");
  // The literal is split because a hex escape takes every hex digit that follows: "\x01B" would be
  // one character instead of two.
  put_text(s, 64, "A\x01" "B");
  // Lays out a 32-byte dstring: compression byte 8 first, the text, then the used length 5 in the
  // last byte. The first shows as a dot, while the last vanishes with the trailing filler.
  s[96] = 8;
  put_text(s, 97, "DISC");
  s[127] = 5;
  EXPECT_EQ(desc::ascii(s, 0, 32), "\"\"");
  // Trailing blanks and dots are both trimmed, so the dot after "SACD" goes too.
  EXPECT_EQ(desc::ascii(s, 32, 8), "\"SACD\"");
  EXPECT_EQ(desc::ascii(s, 64, 3), "\"A.B\"");
  EXPECT_EQ(desc::ascii(s, 96, 32), "\".DISC\"");
  // A range that runs past the sector end, or starts beyond it, is cut rather than refused.
  EXPECT_EQ(desc::ascii(s, 2046, 10), "\"\"");
  EXPECT_EQ(desc::ascii(s, 4000, 10), "\"\"");
}

TEST(FsValues, BothByteOrders) {
  Sector s(2048, 0);
  put_le(s, 0, 5, 4);
  put_be(s, 4, 6, 4);
  put_le(s, 8, 1000, 4);
  put_be(s, 12, 1000, 4);
  put_le(s, 16, 2048, 2);
  put_be(s, 18, 2048, 2);
  // Little-endian 1 and big-endian 256 are the same two bytes, 01 00, so this is what a field
  // looks like when the second half is written in the wrong order.
  put_le(s, 20, 1, 2);
  put_be(s, 22, 256, 2);
  EXPECT_EQ(desc::both32(s, 0, " logical blocks"), "5 / 6 logical blocks - the two byte orders DISAGREE");
  EXPECT_EQ(desc::both32(s, 8, " logical blocks"), "1000 logical blocks");
  EXPECT_EQ(desc::both32(s, 8, ""), "1000");
  EXPECT_EQ(desc::both16(s, 16, " B"), "2048 B");
  EXPECT_EQ(desc::both16(s, 20, ""), "1 / 256 - the two byte orders DISAGREE");
  // The whole field must fit: 2041 + 8 is 2049, one byte too many, so the text is empty. At 2040
  // the field ends exactly at 2048 and is still read.
  EXPECT_EQ(desc::both32(s, 2041, ""), "");
  EXPECT_EQ(desc::both16(s, 2045, ""), "");
  EXPECT_EQ(desc::both32(s, 2040, ""), "0");
}

// The field is 16 digits and one offset byte, 17 bytes in all, which is why the samples lie 17
// apart.
TEST(FsValues, DigitDates) {
  Sector s(2048, 0);
  put_text(s, 0, "0000000000000000");
  put_text(s, 17, "0000000000000000");
  // Offset byte of the second date. With it set, the field no longer counts as unspecified, even
  // though all its digits are zero.
  s[33] = 36;
  put_text(s, 34, "2024051713450900");
  // A blank stands where the first hour digit belongs, so the text falls back to the raw bytes.
  put_text(s, 51, "20240517 3450900");
  EXPECT_EQ(desc::dec_datetime(s, 0), "not specified (all zero digits)");
  EXPECT_EQ(desc::dec_datetime(s, 17), "0000-00-00 00:00:00");
  EXPECT_EQ(desc::dec_datetime(s, 34), "2024-05-17 13:45:09");
  EXPECT_EQ(desc::dec_datetime(s, 51), "not digits: 32 30 32 34 30 35 31 37... (17 B)");
  // 2032 + 17 is 2049, past the sector end, so nothing is returned.
  EXPECT_EQ(desc::dec_datetime(s, 2032), "");
}

// These dates take seven binary bytes, with the year counted from 1900: 99 gives 1999 and 124
// gives 2024. Month 13 is printed as it stands, and a zone byte alone is enough to make the date
// count as specified.
TEST(FsValues, DirectoryRecordDates) {
  Sector s(2048, 0);
  const std::uint8_t late[] = {99, 12, 31, 23, 59, 59, 0};
  const std::uint8_t zone_only[] = {0, 0, 0, 0, 0, 0, 36};
  const std::uint8_t odd[] = {124, 13, 1, 2, 3, 4, 0};
  std::copy(std::begin(late), std::end(late), s.begin());
  std::copy(std::begin(zone_only), std::end(zone_only), s.begin() + 7);
  std::copy(std::begin(odd), std::end(odd), s.begin() + 14);
  EXPECT_EQ(desc::dir_datetime(s, 0), "1999-12-31 23:59:59");
  EXPECT_EQ(desc::dir_datetime(s, 7), "1900-00-00 00:00:00");
  EXPECT_EQ(desc::dir_datetime(s, 14), "2024-13-01 02:03:04");
  EXPECT_EQ(desc::dir_datetime(s, 21), "not specified (all zero)");
}

TEST(FsValues, SectionTextFromBothEditions) {
  // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
  // between the template arguments.
  EXPECT_EQ((desc::iso_section<"8.4.8", "9.4.9">()), "ECMA-119 2nd ed. §8.4.8 / 6th ed. §9.4.9");
}

// Builds a descriptor with only the fields the test reads. Numbers recorded in both byte orders
// are written twice, little-endian first, and must agree, or their texts would report a
// disagreement.
Sector pvd_sector() {
  Sector s(2048, 0);
  s[0] = 1;
  put_text(s, 1, "CD001");
  s[6] = 1;
  put_text(s, 8, "LINUX");
  put_text(s, 40, "SACD_TEST                       ");
  put_le(s, 80, 1000, 4);
  put_be(s, 84, 1000, 4);
  put_le(s, 120, 1, 2);
  put_be(s, 122, 1, 2);
  put_le(s, 128, 2048, 2);
  put_be(s, 130, 2048, 2);
  put_le(s, 132, 10, 4);
  put_be(s, 136, 10, 4);
  // The two path table locations have one byte order each, LSB first for type L and MSB first for
  // type M. Different values, 19 and 21, reveal a mix-up of the two.
  put_le(s, 140, 19, 4);
  put_be(s, 148, 21, 4);
  s[156] = 34;
  put_text(s, 813, "2024051713450900");
  s[881] = 1;
  return s;
}

TEST(IsoPrimaryVolumeDescriptor, FieldsAndSections) {
  const auto t = desc::iso_primary_volume_descriptor(pvd_sector());
  expect_tiles(t);
  // Both counters at zero mean that the named fields account for all 2048 bytes of the descriptor.
  EXPECT_EQ(t.unclaimed_bytes, 0u);
  EXPECT_EQ(t.undefined_bytes, 0u);
  EXPECT_EQ(value(t, "Volume_Descriptor_Type"), "1 (primary volume descriptor)");
  EXPECT_EQ(value(t, "Standard_Identifier"), "\"CD001\"");
  EXPECT_EQ(value(t, "Volume_Identifier"), "\"SACD_TEST\"");
  EXPECT_EQ(value(t, "Volume_Space_Size"), "1000 logical blocks");
  EXPECT_EQ(value(t, "Logical_Block_Size"), "2048 B");
  EXPECT_EQ(value(t, "Path_Table_Size"), "10 B");
  EXPECT_EQ(value(t, "Location_of_Type_L_Path_Table"), "LSN 19");
  EXPECT_EQ(value(t, "Location_of_Type_M_Path_Table"), "LSN 21");
  EXPECT_EQ(value(t, "Volume_Creation_Date_and_Time"), "2024-05-17 13:45:09");
  EXPECT_EQ(value(t, "File_Structure_Version"), "1");
  EXPECT_EQ(find(t, "Location_of_Type_M_Path_Table").type_text, "Uint32 (MSB first)");
  EXPECT_EQ(find(t, "Volume_Space_Size").spec, "ECMA-119 2nd ed. §8.4.8 / 6th ed. §9.4.9");
  EXPECT_EQ(t.fields.back().name, "Reserved");
  EXPECT_EQ(t.fields.back().value, "all zero (653 B)");
}

TEST(IsoSetTerminatorAndVolumeStructure, CoverTheSector) {
  Sector term(2048, 0);
  term[0] = 255;
  put_text(term, 1, "CD001");
  term[6] = 1;
  const auto t = desc::iso_set_terminator(term);
  expect_tiles(t);
  EXPECT_EQ(value(t, "Volume_Descriptor_Type"), "255 (volume descriptor set terminator)");
  // Spans are half-open: the reserved area starts after the 7-byte head and ends at 2048.
  EXPECT_EQ(span_of(t, "Reserved"), (std::pair<std::uint32_t, std::uint32_t>{7, 2048}));
  Sector vsd(2048, 0);
  put_text(vsd, 1, "NSR02");
  vsd[6] = 1;
  const auto v = desc::volume_structure_descriptor(vsd);
  expect_tiles(v);
  EXPECT_EQ(value(v, "Standard_Identifier"), "\"NSR02\"");
  EXPECT_EQ(value(v, "Structure_Version"), "1");
  // 2040 bytes means the data starts at offset 8, so byte 7 belongs to a different field.
  EXPECT_EQ(value(v, "Structure_Data"), "all zero (2040 B)");
  EXPECT_EQ(find(v, "Structure_Data").spec, "ECMA-167 §2/9.1.5");
}

// A type L path table sector with the root record only.
Sector root_path_table() {
  Sector s(2048, 0);
  // Identifier length 1; the identifier itself at offset 8 stays 00, which marks the root. With
  // the padding byte after an odd length, the record takes 8 + 1 + 1 = 10 bytes.
  s[0] = 1;
  put_le(s, 2, 18, 4);
  put_le(s, 6, 1, 2);
  return s;
}

TEST(PathTableRecords, RootRecordInBothByteOrders) {
  const auto l = desc::path_table_records(root_path_table(), false);
  expect_tiles(l);
  EXPECT_EQ(value(l, "PT[1].Length_of_Directory_Identifier (LEN_DI)"), "1 B");
  EXPECT_EQ(value(l, "PT[1].Location_of_Extent"), "LSN 18");
  EXPECT_EQ(value(l, "PT[1].Parent_Directory_Number"), "1");
  EXPECT_EQ(value(l, "PT[1].Directory_Identifier"), "the root directory (#00, §8.6.2)");
  EXPECT_EQ(span_of(l, "PT[1].Padding_Field"), (std::pair<std::uint32_t, std::uint32_t>{9, 10}));
  EXPECT_EQ(l.fields.back().name, "(spec defines no content)");
  EXPECT_EQ(l.fields.back().offset, 10u);
  // The zero length at offset 10 ends the walk, leaving 2048 - 10 bytes without content.
  EXPECT_EQ(l.undefined_bytes, 2038u);
  const auto m = desc::path_table_records(root_path_table(), true);
  // The same bytes read MSB first: 12 00 00 00 becomes 18 << 24, and 01 00 becomes 256.
  EXPECT_EQ(value(m, "PT[1].Location_of_Extent"), "LSN " + std::to_string(18ull << 24));
  EXPECT_EQ(value(m, "PT[1].Parent_Directory_Number"), "256");
}

TEST(PathTableRecords, WalkEnds) {
  // Second record: identifier "AB" (even, no padding); third record's
  // identifier would run past the sector end.
  Sector s = root_path_table();
  // This record takes 8 + 2 bytes and ends at 20, where the run of filler records begins.
  s[10] = 2;
  put_le(s, 12, 30, 4);
  put_le(s, 16, 1, 2);
  put_text(s, 18, "AB");
  // The eight-byte head at 2040 ends exactly at the sector end, so none of the 20 identifier bytes
  // fit.
  s[2040] = 20;
  put_le(s, 2042, 40, 4);
  // Records in between: one-byte identifiers with padding, from 20 to 2040.
  for (std::size_t c = 20; c < 2040; c += 10) {
    s[c] = 1;
    s[c + 8] = 'X';
  }
  const auto t = desc::path_table_records(s, false);
  expect_tiles(t);
  EXPECT_EQ(value(t, "PT[2].Directory_Identifier"), "\"AB\"");
  EXPECT_FALSE(has(t, "PT[2].Padding_Field"));
  // 202 filler records of ten bytes lie between 20 and 2040, so with the two before them the last
  // one is number 205.
  const std::string last = "PT[" + std::to_string(2 + (2040 - 20) / 10 + 1) + "]";
  EXPECT_EQ(value(t, last + ".Location_of_Extent"), "LSN 40");
  EXPECT_FALSE(has(t, last + ".Directory_Identifier"));
  // The last record's head reaches offset 2048, so nothing is left over for a row without content.
  EXPECT_EQ(t.undefined_bytes, 0u);
}

// A directory record at `c` with identifier `id`; returns its length.
std::size_t put_dir_record(Sector& s, std::size_t c, std::string_view id, std::uint32_t extent, std::uint32_t size,
                           std::size_t system_use = 0) {
  // The head is 33 bytes, and an even identifier length gets a padding byte: 14 characters with 3
  // bytes of system use give 33 + 14 + 1 + 3 = 51. The result must fit in the single length byte
  // written next.
  const std::size_t len = 33 + id.size() + (id.size() % 2 == 0 ? 1 : 0) + system_use;
  s[c] = static_cast<std::uint8_t>(len);
  put_le(s, c + 2, extent, 4);
  put_be(s, c + 6, extent, 4);
  put_le(s, c + 10, size, 4);
  put_be(s, c + 14, size, 4);
  s[c + 18] = 124;
  s[c + 19] = 5;
  s[c + 20] = 17;
  s[c + 25] = 2;
  put_le(s, c + 28, 1, 2);
  put_be(s, c + 30, 1, 2);
  s[c + 32] = static_cast<std::uint8_t>(id.size());
  put_text(s, c + 33, id);
  return len;
}

TEST(DirectoryRecords, SelfParentAndAFile) {
  Sector s(2048, 0);
  std::size_t c = 0;
  // The length is given explicitly because a view built from the literal alone would stop at the
  // zero byte and be empty.
  c += put_dir_record(s, c, std::string_view("\0", 1), 23, 2048);
  c += put_dir_record(s, c, "\x01", 18, 2048);
  const std::size_t third = c;
  c += put_dir_record(s, c, "TRACK001.2CH;1", 600, 5000, 3);
  // The self record's big-endian extent holds the bytes of a little-endian 23.
  put_le(s, 6, 23, 4);
  const auto t = desc::directory_records(s);
  expect_tiles(t);
  EXPECT_EQ(value(t, "DR[1].File_Identifier"), "the directory itself (#00, §7.8.2.3)");
  EXPECT_EQ(value(t, "DR[2].File_Identifier"), "the parent directory (#01, §7.8.2.3)");
  // The bytes 17 00 00 00 are 23 when read LSB first, but 23 << 24 when read MSB first.
  EXPECT_EQ(value(t, "DR[1].Location_of_Extent"),
            "LSN 23 / " + std::to_string(23ull << 24) + " - the two byte orders DISAGREE");
  EXPECT_EQ(value(t, "DR[2].Location_of_Extent"), "LSN 18");
  EXPECT_EQ(value(t, "DR[3].File_Identifier"), "\"TRACK001.2CH;1\"");
  EXPECT_EQ(value(t, "DR[3].Data_Length"), "5000 B");
  EXPECT_EQ(value(t, "DR[3].Recording_Date_and_Time"), "2024-05-17 00:00:00");
  EXPECT_EQ(value(t, "DR[3].File_Flags"), "0x02");
  EXPECT_EQ(value(t, "DR[3].Volume_Sequence_Number"), "1");
  EXPECT_EQ(value(t, "DR[3].Length_of_File_Identifier (LEN_FI)"), "14 B");
  EXPECT_EQ(span_of(t, "DR[3].Padding_Field"), (std::pair<std::uint32_t, std::uint32_t>(third + 47, third + 48)));
  // System use follows the padding byte and runs to the end of the record: 48 to 51 from its
  // start.
  EXPECT_EQ(span_of(t, "DR[3].System_Use"), (std::pair<std::uint32_t, std::uint32_t>(third + 48, third + 51)));
  // A one-byte identifier has odd length, so the record is already even at 34 bytes.
  EXPECT_FALSE(has(t, "DR[1].Padding_Field"));
  // A zero LEN_DR ends the walk: the rest holds no content.
  EXPECT_EQ(t.fields.back().name, "(spec defines no content)");
  EXPECT_EQ(t.fields.back().offset, c);
}

TEST(DirectoryRecords, ARecordTooShortForItsIdentifierStops) {
  Sector s(2048, 0);
  const std::size_t first = put_dir_record(s, 0, std::string_view("\0", 1), 23, 2048);
  // The stated record length covers the 33-byte head and one more byte, while the identifier
  // length set next claims nine.
  s[first] = 34;
  s[first + 32] = 9;  // 33 + 9 > 34
  const auto t = desc::directory_records(s);
  expect_tiles(t);
  // The head's fields are still listed, so the bad length itself can be seen; only the identifier
  // is withheld.
  EXPECT_TRUE(has(t, "DR[2].Length_of_File_Identifier (LEN_FI)"));
  EXPECT_FALSE(has(t, "DR[2].File_Identifier"));
  // The walk stopped at the record's start; its ten fields stay, and all
  // after them holds no content.
  EXPECT_EQ(find(t, "(spec defines no content)").offset, first + 33);
  EXPECT_EQ(t.unclaimed_bytes, 0u);
}

}  // namespace
