// The UDF describers on hand-laid descriptor sectors: tag rows, the shared
// field types, and the layout each count and length steers.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "doc_support.hpp"
#include "sacd_core/doc/fs_udf.hpp"

namespace {

using namespace doc_test;
namespace desc = sacd_core::fs::desc;
using Range = std::pair<std::uint32_t, std::uint32_t>;

// Gives a whole zero sector with a tag of the given type at its start, so a test lays only the
// fields it is about. Anything put into bytes 0 to 15 afterwards leaves the checksum stale until
// retag() runs.
Sector tagged(std::uint16_t id, std::uint32_t location = 0) {
  Sector s(2048, 0);
  put_tag(s, id, location);
  return s;
}
// Reads the identifier and location back from the bytes and lays the tag again with them, so that
// the checksum in byte 4 takes in what a test has changed. The other tag fields survive this: the
// 0x1234 put at byte 8 in UdfTag.Rows is still there afterwards.
void retag(Sector& s) {
  const auto id = static_cast<std::uint16_t>(s[0] | (s[1] << 8));
  // A byte promotes to signed int, so without the cast a top byte of 0x80 or more shifted by 24
  // would not fit.
  const std::uint32_t loc = s[12] | (s[13] << 8) | (s[14] << 16) | (static_cast<std::uint32_t>(s[15]) << 24);
  put_tag(s, id, loc);
}

TEST(UdfTag, Rows) {
  Sector s = tagged(2, 256);
  put_le(s, 8, 0x1234, 2);
  put_le(s, 10, 496, 2);
  put_le(s, 6, 7, 2);
  retag(s);
  std::vector<desc::FieldInstance> rows;
  desc::descriptor_tag(s, rows);
  // The eight rows split the 16 tag bytes as 2 + 2 + 1 + 1 + 2 + 2 + 2 + 4, which puts the
  // location, rows[7], at byte 12.
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0].value, "2 (Anchor Volume Descriptor Pointer)");
  EXPECT_EQ(rows[1].value, "2");
  EXPECT_EQ(rows[2].value, fmt::format("0x{:02X}", s[4]));
  EXPECT_EQ(rows[3].value, "all zero (1 B)");
  EXPECT_EQ(rows[4].value, "7");
  EXPECT_EQ(rows[5].value, "0x1234");
  EXPECT_EQ(rows[6].value, "496 B");
  EXPECT_EQ(rows[7].value, "256");
  EXPECT_EQ(rows[7].spec, "ECMA-167 §3/7.2.8");
  Sector fe = tagged(261);
  rows.clear();
  desc::descriptor_tag(fe, rows);
  EXPECT_EQ(rows[0].value, "261 (File Entry)");
  Sector unknown = tagged(300);
  rows.clear();
  desc::descriptor_tag(unknown, rows);
  EXPECT_EQ(rows[0].value, "300");
}

TEST(UdfTag, ShortDataReadsNothingPastTheSpan) {
  // Ten bytes: the rows are all there, numbers whose bytes are missing are
  // empty and nothing past the span is read (the span is cut from a longer
  // buffer whose tail would show otherwise).
  Sector backing = tagged(2, 0x01020304);
  // Bytes 8 and 9 are the last two inside the ten-byte span, so the CRC is still read whole, while
  // the CRC length at 10 and the location at 12 are cut off.
  put_le(backing, 8, 0xBEEF, 2);
  const auto s = std::span<const std::uint8_t>(backing).first(10);
  std::vector<desc::FieldInstance> rows;
  desc::descriptor_tag(s, rows);
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0].value, "2 (Anchor Volume Descriptor Pointer)");
  EXPECT_EQ(rows[5].value, "0xBEEF");
  EXPECT_EQ(rows[6].value, "");
  EXPECT_EQ(rows[7].value, "");
  // A row keeps the offset and length its layout gives it even when its bytes are missing; only
  // the value goes blank.
  EXPECT_EQ(rows[7].offset, 12u);
  EXPECT_EQ(rows[7].length, 4u);
  rows.clear();
  desc::descriptor_tag(std::span<const std::uint8_t>(backing).first(0), rows);
  EXPECT_EQ(rows[0].value, "");
  EXPECT_EQ(rows[3].value, "1 B past the sector end");
}

TEST(UdfTag, TypeTable) {
  EXPECT_EQ(sacd_core::fs::tag::tag_type(9)->section, "ECMA-167 §3/10.10");
  EXPECT_EQ(sacd_core::fs::tag::tag_type(266)->name, "Extended File Entry");
  // 0 and 10 border the run of volume descriptor types, 255 and 267 the run that starts at 256,
  // and 300 is far outside both. The lookup must give a result that tests false for them.
  for (std::uint16_t none : {0, 10, 255, 267, 300}) EXPECT_FALSE(sacd_core::fs::tag::tag_type(none)) << none;
}

// Lays each shared field type at its own offset in one sector. The describers append to the same
// vector, and the prefix given to each call keeps the row names apart.
TEST(UdfFields, TimestampsExtentsAndIdentifiers) {
  Sector s(2048, 0);
  // 2024-05-01 13:45:09 with a time-zone word.
  put_le(s, 100, 0x1000, 2);
  put_le(s, 102, 2024, 2);
  s[104] = 5;
  s[105] = 1;
  s[106] = 13;
  s[107] = 45;
  s[108] = 9;
  put_le(s, 120, 0x1000, 2);  // only the time-zone word
  put_le(s, 200, 2048, 4);
  put_le(s, 204, 257, 4);
  // Bit 30 is set here, and the length row shows the whole 32-bit word, 1073741824 + 4096 =
  // 1073745920, without splitting off its top bits.
  put_le(s, 300, (1u << 30) + 4096, 4);
  put_le(s, 304, 3, 4);
  put_text(s, 401, "*OSTA UDF Compliant");
  s[424] = 2;
  s[425] = 1;
  put_text(s, 501, "OSTA Compressed Unicode");
  put_le(s, 2042, 2024, 2);  // the year of a timestamp at 2040, its seconds past the end
  std::vector<desc::FieldInstance> rows;
  desc::timestamp(s, 100, "T", rows);
  desc::timestamp(s, 120, "Z", rows);
  desc::timestamp(s, 140, "N", rows);
  desc::timestamp(s, 2040, "E", rows);
  desc::extent_ad(s, 200, "X", rows);
  desc::long_ad(s, 300, "L", rows);
  desc::regid(s, 400, "R", rows);
  desc::charspec(s, 500, "C", rows);
  // Wraps the bare rows so that value(), find() and span_of() can search them. expect_tiles is not
  // used, because these rows cover only patches of the sector.
  const TiledFields t{rows, 0, 0};
  EXPECT_EQ(value(t, "T"), "2024-05-01 13:45:09");
  // One non-zero byte is enough for a timestamp to count as recorded: the one at 120 has only its
  // time-zone word and prints zeros, while the untouched one at 140 is reported as not specified.
  EXPECT_EQ(value(t, "Z"), "0000-00-00 00:00:00");
  EXPECT_EQ(value(t, "N"), "not specified (all zero)");
  // Month to minute are the zero bytes 2044 to 2047; the second would be at 2048 and counts as 0.
  // The row still has the full 12 bytes, although 2040 + 12 = 2052 lies past the sector.
  EXPECT_EQ(value(t, "E"), "2024-00-00 00:00:00");
  EXPECT_EQ(find(t, "E").length, 12u);
  EXPECT_EQ(find(t, "T").spec, "ECMA-167 §1/7.3");
  EXPECT_EQ(value(t, "X.Extent_Length"), "2048 B");
  EXPECT_EQ(value(t, "X.Extent_Location"), "LSN 257");
  EXPECT_EQ(value(t, "L.Extent_Length"), std::to_string((1u << 30) + 4096) + " B");
  EXPECT_EQ(value(t, "L.Logical_Block_Number"), "3");
  EXPECT_EQ(value(t, "L.Partition_Reference_Number"), "0");
  EXPECT_EQ(span_of(t, "L.Implementation_Use"), (Range{310, 316}));
  EXPECT_EQ(value(t, "R.Flags"), "0x00");
  EXPECT_EQ(value(t, "R.Identifier"), "\"*OSTA UDF Compliant\"");
  EXPECT_EQ(value(t, "R.Identifier_Suffix"), "02 01 00 00 00 00 00 00");
  EXPECT_EQ(value(t, "C.Character_Set_Type"), "0");
  EXPECT_EQ(value(t, "C.Character_Set_Information"), "\"OSTA Compressed Unicode\"");
}

TEST(UdfVolumeDescriptors, FixedLayouts) {
  Sector avdp = tagged(2, 256);
  put_le(avdp, 16, 16 * 2048, 4);
  put_le(avdp, 20, 32, 4);
  retag(avdp);
  const auto a = desc::anchor_volume_descriptor_pointer(avdp);
  expect_tiles(a);
  EXPECT_EQ(value(a, "Main_Volume_Descriptor_Sequence_Extent.Extent_Location"), "LSN 32");
  EXPECT_EQ(last(a, "Reserved").offset, 32u);
  EXPECT_EQ(last(a, "Reserved").length, 480u);
  EXPECT_EQ(a.fields.back().name, "(spec defines no content)");
  EXPECT_EQ(a.fields.back().value, "all zero (1536 B)");
  // The layout ends at 512, so 2048 - 512 = 1536 bytes have no defined content. The closing row
  // holds them, which is why they do not count as unclaimed.
  EXPECT_EQ(a.undefined_bytes, 1536u);
  EXPECT_EQ(a.unclaimed_bytes, 0u);

  const auto td = desc::terminating_descriptor(tagged(8));
  expect_tiles(td);
  EXPECT_EQ(last(td, "Reserved").value, "all zero (496 B)");

  Sector pd = tagged(5);
  put_le(pd, 188, 257, 4);
  put_le(pd, 192, 1000, 4);
  put_text(pd, 25, "+NSR02");
  retag(pd);
  const auto p = desc::partition_descriptor(pd);
  expect_tiles(p);
  EXPECT_EQ(value(p, "Partition_Starting_Location"), "LSN 257");
  EXPECT_EQ(value(p, "Partition_Length"), "1000 sect");
  EXPECT_EQ(value(p, "Partition_Contents.Identifier"), "\"+NSR02\"");

  for (const auto& d : {desc::volume_descriptor_pointer(tagged(3)), desc::implementation_use_volume_descriptor(tagged(4)),
                        desc::file_set_descriptor(tagged(256))}) {
    expect_tiles(d);
    EXPECT_EQ(d.undefined_bytes, 1536u);
    EXPECT_EQ(d.unclaimed_bytes, 0u);
  }
}

TEST(UdfPrimaryVolumeDescriptor, Identifiers) {
  Sector s = tagged(1, 32);
  // A 32-byte identifier field: its first byte, 8, gives the character width, and its last, at 55,
  // the bytes in use including that first one, so DISC needs 1 + 4 = 5. The set identifier at 72
  // works the same way over 128 bytes, with its length at 199.
  s[24] = 8;
  put_text(s, 25, "DISC");
  s[55] = 5;
  s[72] = 16;
  // The length is given because the text starts with a zero byte; built from a plain literal, the
  // view would be empty.
  put_text(s, 73, std::string_view("\0A\0B", 4));
  s[199] = 5;
  put_le(s, 64, 1, 4);
  put_le(s, 488, 1, 2);
  retag(s);
  const auto t = desc::primary_volume_descriptor(s);
  expect_tiles(t);
  EXPECT_EQ(value(t, "Volume_Identifier"), "\".DISC\"");
  EXPECT_EQ(value(t, "Volume_Set_Identifier"), "\"..A.B\"");
  EXPECT_EQ(value(t, "Character_Set_List"), "0x00000001");
  EXPECT_EQ(value(t, "Flags"), "0x0001");
  EXPECT_EQ(last(t, "Reserved").value, "all zero (22 B)");
  EXPECT_EQ(span_of(t, "Recording_Date_and_Time"), (Range{376, 388}));
  EXPECT_EQ(find(t, "(spec defines no content)").offset, 512u);
  EXPECT_EQ(t.undefined_bytes, 1536u);
}

TEST(UdfLogicalVolumeDescriptor, MapTableLength) {
  struct Case {
    std::uint32_t mt_l;
    bool maps;
    Range maps_at;
    std::uint32_t undefined;
  };
  // The maps start at 440. A length of 6 ends them at 446, 0 gives no row at all, and 5000 is cut
  // at the sector end, leaving no undefined bytes. The length row still shows the recorded 5000.
  for (const Case& c : {Case{6, true, {440, 446}, 2048 - 446}, Case{0, false, {}, 2048 - 440},
                        Case{5000, true, {440, 2048}, 0}}) {
    Sector s = tagged(6);
    put_le(s, 264, c.mt_l, 4);
    retag(s);
    const auto t = desc::logical_volume_descriptor(s);
    expect_tiles(t);
    EXPECT_EQ(value(t, "Map_Table_Length (MT_L)"), std::to_string(c.mt_l) + " B");
    EXPECT_EQ(has(t, "Partition_Maps"), c.maps) << c.mt_l;
    if (c.maps) {
      EXPECT_EQ(span_of(t, "Partition_Maps"), c.maps_at);
    }
    EXPECT_EQ(t.undefined_bytes, c.undefined) << c.mt_l;
  }
}

TEST(UdfUnallocatedSpaceDescriptor, AllocationCount) {
  Sector none = tagged(7);
  const auto zero = desc::unallocated_space_descriptor(none);
  expect_tiles(zero);
  EXPECT_FALSE(has(zero, "Allocation_Descriptor[1].Extent_Length"));
  EXPECT_EQ(find(zero, "(spec defines no content)").offset, 24u);
  Sector many = tagged(7);
  // Extents take 8 bytes each from offset 24, so (2048 - 24) / 8 = 253 fit exactly and the 253rd
  // ends at 2048. The count row keeps the recorded 1000.
  put_le(many, 20, 1000, 4);
  retag(many);
  const auto t = desc::unallocated_space_descriptor(many);
  expect_tiles(t);
  EXPECT_EQ(value(t, "Number_of_Allocation_Descriptors (N_AD)"), "1000");
  EXPECT_EQ(span_of(t, "Allocation_Descriptor[253].Extent_Location"), (Range{2044, 2048}));
  EXPECT_FALSE(has(t, "Allocation_Descriptor[254].Extent_Length"));
  EXPECT_EQ(span_of(t, "Allocation_Descriptor[1].Extent_Length"), (Range{24, 28}));
}

TEST(UdfLogicalVolumeIntegrity, TablesAndImplementationUse) {
  Sector s = tagged(9);
  put_le(s, 28, 1, 4);
  put_le(s, 72, 1, 4);
  put_le(s, 76, 46, 4);
  put_le(s, 80, 0xFFFFFFFF, 4);
  put_le(s, 84, 500, 4);
  retag(s);
  const auto t = desc::logical_volume_integrity_descriptor(s);
  expect_tiles(t);
  EXPECT_EQ(value(t, "Integrity_Type"), "1 (Close)");
  // Both tables have one 4-byte entry per partition and follow each other from 80: with one
  // partition, free space is at 80, size at 84, and the 46 bytes of implementation use run from 88
  // to 134.
  EXPECT_EQ(span_of(t, "Free_Space_Table[1]"), (Range{80, 84}));
  EXPECT_EQ(value(t, "Free_Space_Table[1]"), "4294967295 blocks");
  EXPECT_EQ(span_of(t, "Size_Table[1]"), (Range{84, 88}));
  EXPECT_EQ(value(t, "Size_Table[1]"), "500 blocks");
  EXPECT_EQ(span_of(t, "Implementation_Use"), (Range{88, 134}));
  EXPECT_EQ(find(t, "(spec defines no content)").offset, 134u);
  put_le(s, 28, 0, 4);
  retag(s);
  EXPECT_EQ(value(desc::logical_volume_integrity_descriptor(s), "Integrity_Type"), "0 (Open)");
  put_le(s, 28, 2, 4);
  retag(s);
  EXPECT_EQ(value(desc::logical_volume_integrity_descriptor(s), "Integrity_Type"), "2");
  // Huge counts are capped to the sector.
  put_le(s, 72, 100000, 4);
  // From 80 there is room for (2048 - 80) / 8 = 246 pairs of entries. Both tables are cut to that
  // same count, they fill the sector to its last byte, and no implementation use row remains.
  put_le(s, 76, 100000, 4);
  retag(s);
  const auto capped = desc::logical_volume_integrity_descriptor(s);
  expect_tiles(capped);
  EXPECT_TRUE(has(capped, "Size_Table[246]"));
  EXPECT_FALSE(has(capped, "Free_Space_Table[247]"));
  EXPECT_FALSE(has(capped, "Implementation_Use"));
}

TEST(UdfFileSetDescriptor, RootDirectoryIcb) {
  Sector s = tagged(256);
  put_le(s, 400, 2048, 4);
  put_le(s, 404, 2, 4);
  retag(s);
  const auto t = desc::file_set_descriptor(s);
  expect_tiles(t);
  EXPECT_EQ(span_of(t, "Root_Directory_ICB.Extent_Length"), (Range{400, 404}));
  EXPECT_EQ(value(t, "Root_Directory_ICB.Logical_Block_Number"), "2");
  EXPECT_EQ(span_of(t, "Root_Directory_ICB.Implementation_Use"), (Range{410, 416}));
  EXPECT_EQ(span_of(t, "System_Stream_Directory_ICB.Implementation_Use"), (Range{474, 480}));
}

// A File Identifier Descriptor at `c` (tag identifier bytes 01 01 ... only
// the first carries a right checksum); returns its padded length.
std::size_t put_fid(Sector& s, std::size_t c, std::string_view name, std::uint16_t l_iu = 0, std::uint32_t loc = 0) {
  put_tag(s, 257, loc, c);
  s[c + 1] = 1;  // identifier 257 little-endian: 01 01
  // The name length goes in one byte at 19, and the name itself follows the 38 fixed bytes and the
  // implementation use. The caller must keep all of it inside the sector.
  s[c + 19] = static_cast<std::uint8_t>(name.size());
  put_le(s, c + 36, l_iu, 2);
  put_text(s, c + 38 + l_iu, name);
  // Rounds up to a multiple of four: no name gives 41 / 4 * 4 = 40, and a nine-byte name gives 50
  // / 4 * 4 = 48.
  return (38 + l_iu + name.size() + 3) / 4 * 4;
}

TEST(UdfFileIdentifiers, WalkOfParentAndAFile) {
  Sector s(2048, 0);
  std::size_t c = put_fid(s, 0, "", 0, 300);
  ASSERT_EQ(c, 40u);
  c += put_fid(s, c, "\x08TRACK001", 0, 300);
  put_tag(s, 257, 300);  // the first tag's checksum, proved by the caller
  const auto t = desc::file_identifier_descriptors(s);
  expect_tiles(t);
  EXPECT_EQ(value(t, "Tag_Identifier"), "257 (File Identifier Descriptor)");
  EXPECT_EQ(value(t, "FID[1].File_Version_Number"), "0");
  EXPECT_EQ(span_of(t, "FID[1].Padding"), (Range{38, 40}));
  EXPECT_EQ(span_of(t, "FID[2].Descriptor_Tag"), (Range{40, 56}));
  // The first descriptor's tag is spelled out field by field without a prefix, as the sector's own
  // tag; the tags of later ones are summed up in a single row.
  EXPECT_EQ(value(t, "FID[2].Descriptor_Tag"), "Tag_Identifier 257, Tag_Location 300");
  EXPECT_EQ(value(t, "FID[2].ICB.Logical_Block_Number"), "0");
  EXPECT_EQ(span_of(t, "FID[2].File_Identifier"), (Range{78, 87}));
  EXPECT_EQ(value(t, "FID[2].File_Identifier"), "\".TRACK001\"");
  EXPECT_EQ(span_of(t, "FID[2].Padding"), (Range{87, 88}));
  EXPECT_FALSE(has(t, "FID[3].File_Version_Number"));
  EXPECT_EQ(find(t, "(spec defines no content)").offset, 88u);
  EXPECT_FALSE(has(t, "FID[1].Tag_Identifier"));
}

TEST(UdfFileIdentifiers, StopsAtTheSectorEnd) {
  // The first descriptor's implementation use carries the next one to 2000,
  // where L_FI 20 does not fit (2000 + 38 + 20 > 2048): fixed rows only.
  Sector s(2048, 0);
  ASSERT_EQ(put_fid(s, 0, "", 1962), 2000u);
  put_fid(s, 2000, "", 0);
  // Set by hand instead of through put_fid, since laying a 20-byte name from 2038 would write past
  // the vector. The fixed rows end at 2000 + 38 = 2038, and the ten bytes left over count as
  // undefined.
  s[2019] = 20;
  put_tag(s, 257, 0);
  const auto t = desc::file_identifier_descriptors(s);
  expect_tiles(t);
  EXPECT_EQ(span_of(t, "FID[1].Implementation_Use"), (Range{38, 2000}));
  EXPECT_EQ(value(t, "FID[2].Length_of_File_Identifier (L_FI)"), "20 B");
  EXPECT_TRUE(has(t, "FID[2].Length_of_Implementation_Use (L_IU)"));
  EXPECT_FALSE(has(t, "FID[2].File_Identifier"));
  EXPECT_EQ(find(t, "(spec defines no content)").offset, 2038u);
  EXPECT_EQ(t.unclaimed_bytes, 0u);

  // After a descriptor ending at 2012 the walk stops (2012 + 38 > 2048),
  // even with 01 01 there.
  Sector e(2048, 0);
  ASSERT_EQ(put_fid(e, 0, "", 1974), 2012u);
  e[2012] = 1;
  e[2013] = 1;
  put_tag(e, 257, 0);
  const auto u = desc::file_identifier_descriptors(e);
  expect_tiles(u);
  EXPECT_FALSE(has(u, "FID[2].Descriptor_Tag"));
  EXPECT_EQ(find(u, "(spec defines no content)").offset, 2012u);
}

TEST(UdfFileIdentifiers, OtherBytesEndTheWalk) {
  Sector s(2048, 0);
  put_fid(s, 0, "", 0);
  s[40] = 1;
  // Bytes 01 02 make identifier 513, not 257, so the walk ends at 40 and these bytes fall under
  // undefined content although they are not zero.
  s[41] = 2;
  put_tag(s, 257, 0);
  s[1] = 1;
  const auto t = desc::file_identifier_descriptors(s);
  expect_tiles(t);
  EXPECT_FALSE(has(t, "FID[2].Descriptor_Tag"));
  EXPECT_EQ(find(t, "(spec defines no content)").offset, 40u);
}

TEST(UdfFileEntry, TypesAndVariableTail) {
  struct Case {
    std::uint8_t file_type;
    std::string type_text;
  };
  for (const Case& c : {Case{0, "0 (not specified)"}, Case{4, "4 (directory)"}, Case{5, "5 (byte sequence file)"},
                        Case{249, "249"}}) {
    Sector s = tagged(261);
    s[27] = c.file_type;
    retag(s);
    EXPECT_EQ(value(desc::file_entry(s), "ICB_Tag.File_Type"), c.type_text);
  }
  Sector ad = tagged(261);
  // The lengths at 168 and 172 steer the tail that starts at 176: extended attributes first, then
  // allocation descriptors. With no attributes, the 8 descriptor bytes sit right at 176 to 184.
  put_le(ad, 172, 8, 4);
  put_le(ad, 56, 5000, 8);
  retag(ad);
  const auto t = desc::file_entry(ad);
  expect_tiles(t);
  EXPECT_FALSE(has(t, "Extended_Attributes"));
  EXPECT_EQ(span_of(t, "Allocation_Descriptors"), (Range{176, 184}));
  EXPECT_EQ(value(t, "Information_Length"), "5000 B");
  EXPECT_EQ(find(t, "(spec defines no content)").offset, 184u);
  Sector ea = tagged(261);
  // 176 + 2000 = 2176 is past the sector, so the attributes are cut at 2048 and the allocation
  // descriptors get no row, although their length is 8.
  put_le(ea, 168, 2000, 4);
  put_le(ea, 172, 8, 4);
  retag(ea);
  const auto big = desc::file_entry(ea);
  expect_tiles(big);
  EXPECT_EQ(span_of(big, "Extended_Attributes"), (Range{176, 2048}));
  EXPECT_FALSE(has(big, "Allocation_Descriptors"));
  EXPECT_EQ(big.undefined_bytes, 0u);
}

TEST(UdfDescribers, ShortSectorsKeepEveryRowAndReadNothingPast) {
  // A 100-byte descriptor: steering counts read 0, rows stay at their places.
  Sector s = tagged(9);
  s.resize(100);
  // Five partitions put free space at 80 to 100, just inside the data, and sizes at 100 to 120,
  // wholly outside it. So Free_Space_Table[5] reads 0 while Size_Table[5] has a place but no
  // value.
  put_le(s, 72, 5, 4);
  retag(s);
  const auto t = desc::logical_volume_integrity_descriptor(s);
  EXPECT_EQ(value(t, "Length_of_Implementation_Use (L_IU)"), "0 B");
  EXPECT_EQ(value(t, "Free_Space_Table[5]"), "0 blocks");
  EXPECT_EQ(value(t, "Size_Table[5]"), "");
  EXPECT_EQ(span_of(t, "Size_Table[5]"), (Range{116, 120}));
  Sector fe = tagged(261);
  fe.resize(162);
  const auto f = desc::file_entry(fe);
  // A missing length that steers the layout shows as 0, unlike Unique_Id, which goes blank because
  // only two of its eight bytes are there. With both lengths 0 the tail is empty and undefined
  // content starts at 176.
  EXPECT_EQ(value(f, "Length_of_Extended_Attributes (L_EA)"), "0 B");
  EXPECT_EQ(value(f, "Unique_Id"), "");
  EXPECT_EQ(find(f, "(spec defines no content)").offset, 176u);
}

}  // namespace
