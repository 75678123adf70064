/*
 * Turns UDF descriptors into lists of named field rows, each with its offset, length, type,
 * standard section and formatted value. Constant tables hold the fixed layouts, and append walks
 * them, handing recurring structures such as timestamps and extents to helpers that add their own
 * rows. Descriptors with variable tails first read their length fields, clamp them to the sector,
 * then add the tail rows. The public functions gather rows in a local vector, starting with the
 * descriptor tag, and pass it to finish with the offset where the described bytes end.
 */
#include "sacd_core/doc/fs_udf.hpp"

#include <algorithm>
#include <iterator>
#include <span>

#include <fmt/format.h>

namespace sacd_core::fs::tag {

// Identifiers below 256 belong to part 3 of the standard (volume structure), those from 256 on to
// part 4 (file structure). The list is wider than the set of descriptors laid out below, so a tag
// can be named even when its body has no table. An unknown identifier gives nullopt, and the
// caller then shows the bare number.
std::optional<TagType> tag_type(std::uint16_t identifier) {
  switch (identifier) {
    case 1: return TagType{"Primary Volume Descriptor", "ECMA-167 §3/10.1"};
    case 2: return TagType{"Anchor Volume Descriptor Pointer", "ECMA-167 §3/10.2"};
    case 3: return TagType{"Volume Descriptor Pointer", "ECMA-167 §3/10.3"};
    case 4: return TagType{"Implementation Use Volume Descriptor", "ECMA-167 §3/10.4"};
    case 5: return TagType{"Partition Descriptor", "ECMA-167 §3/10.5"};
    case 6: return TagType{"Logical Volume Descriptor", "ECMA-167 §3/10.6"};
    case 7: return TagType{"Unallocated Space Descriptor", "ECMA-167 §3/10.8"};
    case 8: return TagType{"Terminating Descriptor", "ECMA-167 §3/10.9"};
    case 9: return TagType{"Logical Volume Integrity Descriptor", "ECMA-167 §3/10.10"};
    case 256: return TagType{"File Set Descriptor", "ECMA-167 §4/14.1"};
    case 257: return TagType{"File Identifier Descriptor", "ECMA-167 §4/14.4"};
    case 258: return TagType{"Allocation Extent Descriptor", "ECMA-167 §4/14.5"};
    case 259: return TagType{"Indirect Entry", "ECMA-167 §4/14.7"};
    case 260: return TagType{"Terminal Entry", "ECMA-167 §4/14.8"};
    case 261: return TagType{"File Entry", "ECMA-167 §4/14.9"};
    case 262: return TagType{"Extended Attribute Header Descriptor", "ECMA-167 §4/14.10.1"};
    case 263: return TagType{"Unallocated Space Entry", "ECMA-167 §4/14.11"};
    case 264: return TagType{"Space Bitmap Descriptor", "ECMA-167 §4/14.12"};
    case 265: return TagType{"Partition Integrity Entry", "ECMA-167 §4/14.13"};
    case 266: return TagType{"Extended File Entry", "ECMA-167 §4/14.17"};
    default: return std::nullopt;
  }
}

}  // namespace sacd_core::fs::tag

namespace sacd_core::fs::desc {

namespace {

// How a row of a descriptor table reads: a number in one of the forms, the
// raw bytes, quoted text, or one of the recurring structures (whose rows
// carry their own types and sections).
enum class V { Decimal, ByteCount, Lsn, Sect, Blocks, Hex2, Hex4, Hex8, Raw, Text, Timestamp, ExtentAd, LongAd, Regid, Charspec };

// One line of a layout table, with the offset counted from the start of the descriptor. Rows for
// recurring structures leave type and spec empty, because the helper supplies them for each part;
// their length is not passed on either, so it only documents the space taken.
struct UdfRow {
  std::uint16_t offset;
  std::uint16_t length;
  std::string_view name;
  std::string_view type;
  std::string_view spec;
  V value;
};

// Only the numeric kinds matter here: append handles raw, text and structure rows before it asks
// for a form. A new numeric kind needs a case here, or it is silently shown as decimal.
Form form_of(V v) {
  switch (v) {
    case V::ByteCount: return Form::ByteCount;
    case V::Lsn: return Form::Lsn;
    case V::Sect: return Form::Sect;
    case V::Blocks: return Form::Blocks;
    case V::Hex2: return Form::Hex2;
    case V::Hex4: return Form::Hex4;
    case V::Hex8: return Form::Hex8;
    default: return Form::Decimal;
  }
}

// Builds the dotted name of a structure's part: "FID[2].ICB" and "Extent_Length" give
// "FID[2].ICB.Extent_Length".
std::string sub(std::string_view name, std::string_view field) { return fmt::format("{}.{}", name, field); }

// Adds rows in table order. One table line may become several rows: an extent gives two, a long_ad
// four, a regid three, a charspec two. Code that counts back from the end of fields must therefore
// know which kinds the table holds.
void append(Bytes bytes, std::span<const UdfRow> rows, std::vector<FieldInstance>& fields) {
  for (const auto& r : rows) {
    switch (r.value) {
      case V::Timestamp: timestamp(bytes, r.offset, r.name, fields); break;
      case V::ExtentAd: extent_ad(bytes, r.offset, r.name, fields); break;
      case V::LongAd: long_ad(bytes, r.offset, r.name, fields); break;
      case V::Regid: regid(bytes, r.offset, r.name, fields); break;
      case V::Charspec: charspec(bytes, r.offset, r.name, fields); break;
      case V::Raw:
        fields.push_back(row(std::string(r.name), r.type, r.spec, r.offset, r.length, hex(bytes, r.offset, r.length)));
        break;
      // A dstring is passed at its full recorded length, including the last byte, which in the
      // standard holds the used length and is not a character.
      case V::Text:
        fields.push_back(row(std::string(r.name), r.type, r.spec, r.offset, r.length, ascii(bytes, r.offset, r.length)));
        break;
      default:
        fields.push_back(row(std::string(r.name), r.type, r.spec, r.offset, r.length,
                             le_value(bytes, r.offset, r.length, form_of(r.value))));
    }
  }
}

// A count or length that steers the rest of the layout: 0 when its bytes
// are missing, and shown as such.
std::uint64_t steering(Bytes bytes, std::uint32_t offset, unsigned width) {
  // Returning 0 lets callers compute offsets and loop counts without a separate path for short
  // input: a missing count simply yields no variable rows.
  return le_at(bytes, offset, width).value_or(0);
}

// A descriptor of one fixed table: tag rows, the table, then the boundary.
TiledFields fixed(Bytes bytes, std::span<const UdfRow> rows, std::uint32_t boundary) {
  // The tag occupies bytes 0 to 15, which is why the tables given to this function start at offset
  // 16. The boundary is the offset at which the table's last row ends.
  std::vector<FieldInstance> fields;
  descriptor_tag(bytes, fields);
  append(bytes, rows, fields);
  return finish(bytes, std::move(fields), boundary);
}

// Covers the 16 tag bytes without gaps. descriptor_tag depends on two things here: Tag_Identifier
// stays first, and each line yields exactly one row, so no structure kinds may be added.
constexpr UdfRow TAG_ROWS[] = {
    {0, 2, "Tag_Identifier", "Uint16", "ECMA-167 §3/7.2.1", V::Decimal},
    {2, 2, "Descriptor_Version", "Uint16", "ECMA-167 §3/7.2.2", V::Decimal},
    {4, 1, "Tag_Checksum", "Uint8", "ECMA-167 §3/7.2.3", V::Hex2},
    {5, 1, "Reserved", "Uint8 = 0", "ECMA-167 §3/7.2.4", V::Raw},
    {6, 2, "Tag_Serial_Number", "Uint16", "ECMA-167 §3/7.2.5", V::Decimal},
    {8, 2, "Descriptor_CRC", "Uint16", "ECMA-167 §3/7.2.6", V::Hex4},
    {10, 2, "Descriptor_CRC_Length", "Uint16", "ECMA-167 §3/7.2.7", V::ByteCount},
    {12, 4, "Tag_Location", "Uint32", "ECMA-167 §3/7.2.8", V::Decimal},
};

// The rows tile bytes 16 to 511: each offset equals the previous offset plus its length, as in 24
// + 32 = 56 after Volume_Identifier. Keep that chain intact when editing, since the descriptor is
// closed at 512.
constexpr UdfRow PVD_ROWS[] = {
    {16, 4, "Volume_Descriptor_Sequence_Number", "Uint32", "ECMA-167 §3/10.1.2", V::Decimal},
    {20, 4, "Primary_Volume_Descriptor_Number", "Uint32", "ECMA-167 §3/10.1.3", V::Decimal},
    {24, 32, "Volume_Identifier", "dstring", "ECMA-167 §3/10.1.4", V::Text},
    {56, 2, "Volume_Sequence_Number", "Uint16", "ECMA-167 §3/10.1.5", V::Decimal},
    {58, 2, "Maximum_Volume_Sequence_Number", "Uint16", "ECMA-167 §3/10.1.6", V::Decimal},
    {60, 2, "Interchange_Level", "Uint16", "ECMA-167 §3/10.1.7", V::Decimal},
    {62, 2, "Maximum_Interchange_Level", "Uint16", "ECMA-167 §3/10.1.8", V::Decimal},
    {64, 4, "Character_Set_List", "Uint32", "ECMA-167 §3/10.1.9", V::Hex8},
    {68, 4, "Maximum_Character_Set_List", "Uint32", "ECMA-167 §3/10.1.10", V::Hex8},
    {72, 128, "Volume_Set_Identifier", "dstring", "ECMA-167 §3/10.1.11", V::Text},
    {200, 64, "Descriptor_Character_Set", {}, {}, V::Charspec},
    {264, 64, "Explanatory_Character_Set", {}, {}, V::Charspec},
    {328, 8, "Volume_Abstract", {}, {}, V::ExtentAd},
    {336, 8, "Volume_Copyright_Notice", {}, {}, V::ExtentAd},
    {344, 32, "Application_Identifier", {}, {}, V::Regid},
    {376, 12, "Recording_Date_and_Time", {}, {}, V::Timestamp},
    {388, 32, "Implementation_Identifier", {}, {}, V::Regid},
    {420, 64, "Implementation_Use", "bytes", "ECMA-167 §3/10.1.19", V::Raw},
    {484, 4, "Predecessor_VDS_Location", "Uint32", "ECMA-167 §3/10.1.20", V::Decimal},
    {488, 2, "Flags", "Uint16", "ECMA-167 §3/10.1.21", V::Hex4},
    {490, 22, "Reserved", "Uint8 = 0", "ECMA-167 §3/10.1.22", V::Raw},
};

constexpr UdfRow AVDP_ROWS[] = {
    {16, 8, "Main_Volume_Descriptor_Sequence_Extent", {}, {}, V::ExtentAd},
    {24, 8, "Reserve_Volume_Descriptor_Sequence_Extent", {}, {}, V::ExtentAd},
    {32, 480, "Reserved", "Uint8 = 0", "ECMA-167 §3/10.2.4", V::Raw},
};

constexpr UdfRow VDP_ROWS[] = {
    {16, 4, "Volume_Descriptor_Sequence_Number", "Uint32", "ECMA-167 §3/10.3.2", V::Decimal},
    {20, 8, "Next_Volume_Descriptor_Sequence_Extent", {}, {}, V::ExtentAd},
    {28, 484, "Reserved", "Uint8 = 0", "ECMA-167 §3/10.3.4", V::Raw},
};

constexpr UdfRow IUVD_ROWS[] = {
    {16, 4, "Volume_Descriptor_Sequence_Number", "Uint32", "ECMA-167 §3/10.4.2", V::Decimal},
    {20, 32, "Implementation_Identifier", {}, {}, V::Regid},
    {52, 460, "Implementation_Use", "bytes", "ECMA-167 §3/10.4.4", V::Raw},
};

// Starting location and length use different forms, the first being a sector address and the
// second a number of sectors.
constexpr UdfRow PD_ROWS[] = {
    {16, 4, "Volume_Descriptor_Sequence_Number", "Uint32", "ECMA-167 §3/10.5.2", V::Decimal},
    {20, 2, "Partition_Flags", "Uint16", "ECMA-167 §3/10.5.3", V::Hex4},
    {22, 2, "Partition_Number", "Uint16", "ECMA-167 §3/10.5.4", V::Decimal},
    {24, 32, "Partition_Contents", {}, {}, V::Regid},
    {56, 128, "Partition_Contents_Use", "bytes", "ECMA-167 §3/10.5.6", V::Raw},
    {184, 4, "Access_Type", "Uint32", "ECMA-167 §3/10.5.7", V::Decimal},
    {188, 4, "Partition_Starting_Location", "Uint32", "ECMA-167 §3/10.5.8", V::Lsn},
    {192, 4, "Partition_Length", "Uint32", "ECMA-167 §3/10.5.9", V::Sect},
    {196, 32, "Implementation_Identifier", {}, {}, V::Regid},
    {228, 128, "Implementation_Use", "bytes", "ECMA-167 §3/10.5.11", V::Raw},
    {356, 156, "Reserved", "Uint8 = 0", "ECMA-167 §3/10.5.12", V::Raw},
};

// Bytes 264 to 267 are left out on purpose: they hold the map table length, which
// logical_volume_descriptor reads and adds itself because it also sizes the tail. The fixed part
// ends at 432 + 8 = 440.
constexpr UdfRow LVD_ROWS[] = {
    {16, 4, "Volume_Descriptor_Sequence_Number", "Uint32", "ECMA-167 §3/10.6.2", V::Decimal},
    {20, 64, "Descriptor_Character_Set", {}, {}, V::Charspec},
    {84, 128, "Logical_Volume_Identifier", "dstring", "ECMA-167 §3/10.6.4", V::Text},
    {212, 4, "Logical_Block_Size", "Uint32", "ECMA-167 §3/10.6.5", V::ByteCount},
    {216, 32, "Domain_Identifier", {}, {}, V::Regid},
    {248, 16, "Logical_Volume_Contents_Use", "bytes", "ECMA-167 §3/10.6.7", V::Raw},
    {268, 4, "Number_of_Partition_Maps (N_PM)", "Uint32", "ECMA-167 §3/10.6.9", V::Decimal},
    {272, 32, "Implementation_Identifier", {}, {}, V::Regid},
    {304, 128, "Implementation_Use", "bytes", "ECMA-167 §3/10.6.11", V::Raw},
    {432, 8, "Integrity_Sequence_Extent", {}, {}, V::ExtentAd},
};

// Only the sequence number is fixed here. The descriptor count at 20 and the list from 24 are
// added in code.
constexpr UdfRow USD_ROWS[] = {
    {16, 4, "Volume_Descriptor_Sequence_Number", "Uint32", "ECMA-167 §3/10.8.2", V::Decimal},
};

constexpr UdfRow TD_ROWS[] = {
    {16, 496, "Reserved", "Uint8 = 0", "ECMA-167 §3/10.9.2", V::Raw},
};

// Two holes are filled by logical_volume_integrity_descriptor: the integrity type at 28, which
// gets a spelled-out meaning, and the two counts from 72 on, which steer the tables behind them.
constexpr UdfRow LVID_ROWS[] = {
    {16, 12, "Recording_Date_and_Time", {}, {}, V::Timestamp},
    {32, 8, "Next_Integrity_Extent", {}, {}, V::ExtentAd},
    {40, 32, "Logical_Volume_Contents_Use", "bytes", "ECMA-167 §3/10.10.5", V::Raw},
};

constexpr UdfRow FSD_ROWS[] = {
    {16, 12, "Recording_Date_and_Time", {}, {}, V::Timestamp},
    {28, 2, "Interchange_Level", "Uint16", "ECMA-167 §4/14.1.3", V::Decimal},
    {30, 2, "Maximum_Interchange_Level", "Uint16", "ECMA-167 §4/14.1.4", V::Decimal},
    {32, 4, "Character_Set_List", "Uint32", "ECMA-167 §4/14.1.5", V::Hex8},
    {36, 4, "Maximum_Character_Set_List", "Uint32", "ECMA-167 §4/14.1.6", V::Hex8},
    {40, 4, "File_Set_Number", "Uint32", "ECMA-167 §4/14.1.7", V::Decimal},
    {44, 4, "File_Set_Descriptor_Number", "Uint32", "ECMA-167 §4/14.1.8", V::Decimal},
    {48, 64, "Logical_Volume_Identifier_Character_Set", {}, {}, V::Charspec},
    {112, 128, "Logical_Volume_Identifier", "dstring", "ECMA-167 §4/14.1.10", V::Text},
    {240, 64, "File_Set_Character_Set", {}, {}, V::Charspec},
    {304, 32, "File_Set_Identifier", "dstring", "ECMA-167 §4/14.1.12", V::Text},
    {336, 32, "Copyright_File_Identifier", "dstring", "ECMA-167 §4/14.1.13", V::Text},
    {368, 32, "Abstract_File_Identifier", "dstring", "ECMA-167 §4/14.1.14", V::Text},
    {400, 16, "Root_Directory_ICB", {}, {}, V::LongAd},
    {416, 32, "Domain_Identifier", {}, {}, V::Regid},
    {448, 16, "Next_Extent", {}, {}, V::LongAd},
    {464, 16, "System_Stream_Directory_ICB", {}, {}, V::LongAd},
    {480, 32, "Reserved", "Uint8 = 0", "ECMA-167 §4/14.1.19", V::Raw},
};

// Byte 27, the file type, is missing because file_entry shows it with its meaning. The table ends
// at 160 + 8 = 168, where the two length fields begin.
constexpr UdfRow FE_ROWS[] = {
    {16, 4, "ICB_Tag.Prior_Recorded_Number_of_Direct_Entries", "Uint32", "ECMA-167 §4/14.6.1", V::Decimal},
    {20, 2, "ICB_Tag.Strategy_Type", "Uint16", "ECMA-167 §4/14.6.2", V::Decimal},
    {22, 2, "ICB_Tag.Strategy_Parameter", "bytes", "ECMA-167 §4/14.6.3", V::Raw},
    {24, 2, "ICB_Tag.Maximum_Number_of_Entries", "Uint16", "ECMA-167 §4/14.6.4", V::Decimal},
    {26, 1, "ICB_Tag.Reserved", "Uint8 = 0", "ECMA-167 §4/14.6.5", V::Raw},
    {28, 4, "ICB_Tag.Parent_ICB_Logical_Block_Number", "Uint32", "ECMA-167 §4/7.1.1", V::Decimal},
    {32, 2, "ICB_Tag.Parent_ICB_Partition_Reference_Number", "Uint16", "ECMA-167 §4/7.1.2", V::Decimal},
    {34, 2, "ICB_Tag.Flags", "Uint16", "ECMA-167 §4/14.6.8", V::Hex4},
    {36, 4, "Uid", "Uint32", "ECMA-167 §4/14.9.3", V::Decimal},
    {40, 4, "Gid", "Uint32", "ECMA-167 §4/14.9.4", V::Decimal},
    {44, 4, "Permissions", "Uint32", "ECMA-167 §4/14.9.5", V::Hex8},
    {48, 2, "File_Link_Count", "Uint16", "ECMA-167 §4/14.9.6", V::Decimal},
    {50, 1, "Record_Format", "Uint8", "ECMA-167 §4/14.9.7", V::Decimal},
    {51, 1, "Record_Display_Attributes", "Uint8", "ECMA-167 §4/14.9.8", V::Decimal},
    {52, 4, "Record_Length", "Uint32", "ECMA-167 §4/14.9.9", V::Decimal},
    {56, 8, "Information_Length", "Uint64", "ECMA-167 §4/14.9.10", V::ByteCount},
    {64, 8, "Logical_Blocks_Recorded", "Uint64", "ECMA-167 §4/14.9.11", V::Blocks},
    {72, 12, "Access_Date_and_Time", {}, {}, V::Timestamp},
    {84, 12, "Modification_Date_and_Time", {}, {}, V::Timestamp},
    {96, 12, "Attribute_Date_and_Time", {}, {}, V::Timestamp},
    {108, 4, "Checkpoint", "Uint32", "ECMA-167 §4/14.9.15", V::Decimal},
    {112, 16, "Extended_Attribute_ICB", {}, {}, V::LongAd},
    {128, 32, "Implementation_Identifier", {}, {}, V::Regid},
    {160, 8, "Unique_Id", "Uint64", "ECMA-167 §4/14.9.18", V::Decimal},
};

// A number with a meaning for some of its values: "4 (directory)".
std::string with_meaning(Bytes bytes, std::uint32_t offset, unsigned width,
                         std::initializer_list<std::pair<std::uint64_t, std::string_view>> meanings) {
  // Missing bytes give an empty value, so an absent field is not mistaken for a recorded 0.
  const auto v = le_at(bytes, offset, width);
  if (!v) return {};
  for (const auto& [value, text] : meanings) {
    if (*v == value) return fmt::format("{} ({})", *v, text);
  }
  // A value without a listed meaning is still shown, as a plain number.
  return in_form(Form::Decimal, *v);
}

}  // namespace

// Reads the tag at offset 0 of bytes, so it serves only a descriptor that starts the buffer. It
// appends to whatever fields already holds and then finds its own first row by counting back the
// size of the tag table.
void descriptor_tag(Bytes bytes, std::vector<FieldInstance>& fields) {
  append(bytes, TAG_ROWS, fields);
  // The identifier row names the descriptor when the table knows it.
  auto& id_row = fields[fields.size() - std::size(TAG_ROWS)];
  // With identifier 261, for example, " (File Entry)" is added after the number. An unreadable or
  // unknown identifier leaves the row as append wrote it.
  if (const auto id = le_at(bytes, 0, 2)) {
    if (const auto t = tag::tag_type(static_cast<std::uint16_t>(*id))) id_row.value += fmt::format(" ({})", t->name);
  }
}

// Shows a 12-byte timestamp as one row. The type and time zone word at the start and the fractions
// of a second in the last three bytes are not printed, although the row covers them.
void timestamp(Bytes bytes, std::uint32_t offset, std::string_view name, std::vector<FieldInstance>& fields) {
  std::string value;
  // Widened to 64 bits so that a large offset cannot wrap around and pass the test.
  const bool whole = std::uint64_t{offset} + 12 <= bytes.size();
  // The size test must come first, since it keeps the iterators inside the buffer. A truncated
  // stamp goes to the other branch even if its remaining bytes are zero.
  if (whole && std::all_of(bytes.begin() + offset, bytes.begin() + offset + 12, [](std::uint8_t b) { return b == 0; })) {
    value = "not specified (all zero)";
  } else {
    // Parts beyond the end of the data read as 0, so a cut-off stamp still prints, with zeros in
    // the missing places.
    const auto part = [&](std::uint32_t at, unsigned width) { return le_at(bytes, std::uint64_t{offset} + at, width).value_or(0); };
    // The year is a signed 16-bit number, low byte first: D0 07 is 0x07D0, or 2000. Going through
    // uint16_t and then int16_t keeps the sign, so FF FF gives -1 and not 65535.
    const auto year = static_cast<std::int16_t>(static_cast<std::uint16_t>(part(2, 2)));
    value = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", year, part(4, 1), part(5, 1), part(6, 1), part(7, 1),
                        part(8, 1));
  }
  fields.push_back(row(std::string(name), "timestamp", "ECMA-167 §1/7.3", offset, 12, std::move(value)));
}

// Eight bytes, with the length before the location. The location is shown as a sector address
// because these extents point into the volume, not into a partition.
void extent_ad(Bytes bytes, std::uint32_t offset, std::string_view name, std::vector<FieldInstance>& fields) {
  fields.push_back(row(sub(name, "Extent_Length"), "Uint32", "ECMA-167 §3/7.1.1", offset, 4,
                       le_value(bytes, offset, 4, Form::ByteCount)));
  fields.push_back(row(sub(name, "Extent_Location"), "Uint32", "ECMA-167 §3/7.1.2", offset + 4, 4,
                       le_value(bytes, std::uint64_t{offset} + 4, 4, Form::Lsn)));
}

// Sixteen bytes in four parts: 4 + 4 + 2 + 6.
void long_ad(Bytes bytes, std::uint32_t offset, std::string_view name, std::vector<FieldInstance>& fields) {
  // With extent type 1 and 2048 bytes, the word is 0x40000800 and its value reads 1073743872, so a
  // huge length here usually means that the type bits are set.
  const std::uint64_t at = offset;
  // The two extent-type bits stay in the length: the word is shown whole.
  fields.push_back(row(sub(name, "Extent_Length"), "Uint32", "ECMA-167 §4/14.14.2.1", offset, 4,
                       le_value(bytes, at, 4, Form::ByteCount)));
  // Shown as a plain number, not as a sector address: the block counts from the start of the
  // partition named in the next row.
  fields.push_back(row(sub(name, "Logical_Block_Number"), "Uint32", "ECMA-167 §4/7.1.1", offset + 4, 4,
                       le_value(bytes, at + 4, 4, Form::Decimal)));
  fields.push_back(row(sub(name, "Partition_Reference_Number"), "Uint16", "ECMA-167 §4/7.1.2", offset + 8, 2,
                       le_value(bytes, at + 8, 2, Form::Decimal)));
  fields.push_back(row(sub(name, "Implementation_Use"), "bytes", "ECMA-167 §4/14.14.2.3", offset + 10, 6,
                       hex(bytes, at + 10, 6)));
}

// Thirty-two bytes: flags, a 23-byte identifier and an 8-byte suffix. The identifier is normally
// readable and goes out as text, while the suffix is binary and goes out as hex.
void regid(Bytes bytes, std::uint32_t offset, std::string_view name, std::vector<FieldInstance>& fields) {
  const std::uint64_t at = offset;
  fields.push_back(
      row(sub(name, "Flags"), "Uint8", "ECMA-167 §1/7.4.1", offset, 1, le_value(bytes, at, 1, Form::Hex2)));
  fields.push_back(
      row(sub(name, "Identifier"), "bytes", "ECMA-167 §1/7.4.2", offset + 1, 23, ascii(bytes, at + 1, 23)));
  fields.push_back(
      row(sub(name, "Identifier_Suffix"), "bytes", "ECMA-167 §1/7.4.3", offset + 24, 8, hex(bytes, at + 24, 8)));
}

// Sixty-four bytes: one type byte and 63 bytes of information, shown as text.
void charspec(Bytes bytes, std::uint32_t offset, std::string_view name, std::vector<FieldInstance>& fields) {
  const std::uint64_t at = offset;
  fields.push_back(row(sub(name, "Character_Set_Type"), "Uint8", "ECMA-167 §1/7.2.1.1", offset, 1,
                       le_value(bytes, at, 1, Form::Decimal)));
  fields.push_back(row(sub(name, "Character_Set_Information"), "bytes", "ECMA-167 §1/7.2.1.2", offset + 1, 63,
                       ascii(bytes, at + 1, 63)));
}

// These seven descriptors have no variable part. Their tables all run to byte 511, so each is
// closed at 512.
TiledFields primary_volume_descriptor(Bytes bytes) { return fixed(bytes, PVD_ROWS, 512); }
TiledFields anchor_volume_descriptor_pointer(Bytes bytes) { return fixed(bytes, AVDP_ROWS, 512); }
TiledFields volume_descriptor_pointer(Bytes bytes) { return fixed(bytes, VDP_ROWS, 512); }
TiledFields implementation_use_volume_descriptor(Bytes bytes) { return fixed(bytes, IUVD_ROWS, 512); }
TiledFields partition_descriptor(Bytes bytes) { return fixed(bytes, PD_ROWS, 512); }
TiledFields terminating_descriptor(Bytes bytes) { return fixed(bytes, TD_ROWS, 512); }
TiledFields file_set_descriptor(Bytes bytes) { return fixed(bytes, FSD_ROWS, 512); }

// The fixed part is followed by partition maps whose total size comes from MT_L. The maps are
// shown as one run of raw bytes and are not split by map type.
TiledFields logical_volume_descriptor(Bytes bytes) {
  std::vector<FieldInstance> fields;
  descriptor_tag(bytes, fields);
  append(bytes, LVD_ROWS, fields);
  const std::uint64_t mt_l = steering(bytes, 264, 4);
  fields.push_back(row("Map_Table_Length (MT_L)", "Uint32", "ECMA-167 §3/10.6.8", 264, 4, in_form(Form::ByteCount, mt_l)));
  // Only the size of the tail is clamped; the row above still shows the recorded number. The limit
  // also keeps 440 + p inside the sector, so the cast and the sum cannot overflow.
  const auto p = static_cast<std::uint32_t>(std::min<std::uint64_t>(mt_l, SECTOR_BYTES - 440));
  if (p > 0) fields.push_back(row("Partition_Maps", "bytes", "ECMA-167 §3/10.6.13", 440, p, hex(bytes, 440, p)));
  // A map table of 6 bytes gives one row at 440 and a boundary of 446.
  return finish(bytes, std::move(fields), 440 + p);
}

// The list holds N_AD extents of 8 bytes each, starting at byte 24.
TiledFields unallocated_space_descriptor(Bytes bytes) {
  std::vector<FieldInstance> fields;
  descriptor_tag(bytes, fields);
  append(bytes, USD_ROWS, fields);
  const std::uint64_t n_ad = steering(bytes, 20, 4);
  fields.push_back(row("Number_of_Allocation_Descriptors (N_AD)", "Uint32", "ECMA-167 §3/10.8.3", 20, 4,
                       in_form(Form::Decimal, n_ad)));
  // Clamped to the number of whole extents that fit before any offset is computed, because 8 * n
  // with an arbitrary 32-bit count could wrap.
  const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(n_ad, (SECTOR_BYTES - 24) / 8));
  for (std::uint32_t i = 1; i <= n; ++i) {
    // Names count from 1 and offsets from 0: with two extents, [1] is at 24, [2] at 32, and the
    // boundary is 40.
    extent_ad(bytes, 24 + 8 * (i - 1), fmt::format("Allocation_Descriptor[{}]", i), fields);
  }
  return finish(bytes, std::move(fields), 24 + 8 * n);
}

// After the fixed part come two tables of N_P words each, first all free-space values, then all
// sizes, and after them the implementation use bytes.
TiledFields logical_volume_integrity_descriptor(Bytes bytes) {
  std::vector<FieldInstance> fields;
  descriptor_tag(bytes, fields);
  append(bytes, LVID_ROWS, fields);
  // Added after the table rows, although its offset lies between them.
  fields.push_back(row("Integrity_Type", "Uint32", "ECMA-167 §3/10.10.3", 28, 4,
                       with_meaning(bytes, 28, 4, {{0, "Open"}, {1, "Close"}})));
  const std::uint64_t n_p = steering(bytes, 72, 4);
  const std::uint64_t l_iu = steering(bytes, 76, 4);
  fields.push_back(
      row("Number_of_Partitions (N_P)", "Uint32", "ECMA-167 §3/10.10.6", 72, 4, in_form(Form::Decimal, n_p)));
  fields.push_back(row("Length_of_Implementation_Use (L_IU)", "Uint32", "ECMA-167 §3/10.10.7", 76, 4,
                       in_form(Form::ByteCount, l_iu)));
  // Each partition needs 8 bytes, 4 in either table, so the room is divided by 8 although the
  // entries are 4 bytes wide.
  const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(n_p, (SECTOR_BYTES - 80) / 8));
  for (std::uint32_t i = 1; i <= n; ++i) {
    const std::uint32_t free_at = 80 + 4 * (i - 1);
    // The size table starts right after the n free-space words. For two partitions the free values
    // are at 80 and 84, the sizes at 88 and 92, and the implementation use begins at 96.
    const std::uint32_t size_at = 80 + 4 * n + 4 * (i - 1);
    fields.push_back(row(fmt::format("Free_Space_Table[{}]", i), "Uint32", "ECMA-167 §3/10.10.8", free_at, 4,
                         le_value(bytes, free_at, 4, Form::Blocks)));
    fields.push_back(row(fmt::format("Size_Table[{}]", i), "Uint32", "ECMA-167 §3/10.10.9", size_at, 4,
                         le_value(bytes, size_at, 4, Form::Blocks)));
  }
  const std::uint32_t iu_at = 80 + 8 * n;
  // The clamp on n keeps iu_at within the sector, so this unsigned subtraction cannot go below
  // zero.
  const auto u = static_cast<std::uint32_t>(std::min<std::uint64_t>(l_iu, SECTOR_BYTES - iu_at));
  if (u > 0) fields.push_back(row("Implementation_Use", "bytes", "ECMA-167 §3/10.10.10", iu_at, u, hex(bytes, iu_at, u)));
  return finish(bytes, std::move(fields), iu_at + u);
}

// A directory's data is a chain of identifier descriptors packed one after another. c is the
// offset of the current one and k its number, counted from 1 for the row names.
TiledFields file_identifier_descriptors(Bytes bytes) {
  std::vector<FieldInstance> fields;
  std::uint64_t c = 0;
  std::uint64_t k = 0;
  // Identifier 257 is 0x0101, so both of its bytes are 1 in either byte order. The size test comes
  // first to protect the two reads, and anything else, such as zero fill, ends the chain.
  while (c + 1 < bytes.size() && bytes[c] == 1 && bytes[c + 1] == 1) {
    ++k;
    const auto at = static_cast<std::uint32_t>(c);
    const auto name = [&](std::string_view field) { return fmt::format("FID[{}].{}", k, field); };
    // descriptor_tag always reads at offset 0 and so fits only the first descriptor. Later tags
    // are condensed into a single 16-byte row, which also keeps long directories readable.
    if (c == 0) {
      descriptor_tag(bytes, fields);
    } else {
      const auto location = le_at(bytes, c + 12, 4);
      fields.push_back(row(name("Descriptor_Tag"), "tag", "ECMA-167 §4/14.4.1", at, 16,
                           location ? fmt::format("Tag_Identifier 257, Tag_Location {}", *location)
                                    : std::string("Tag_Identifier 257, Tag_Location")));
    }
    // Both lengths are read before any row is added, since together they decide where the
    // identifier starts and where the next descriptor lies.
    const std::uint64_t l_fi = steering(bytes, at + 19, 1);
    const std::uint64_t l_iu = steering(bytes, at + 36, 2);
    fields.push_back(row(name("File_Version_Number"), "Uint16", "ECMA-167 §4/14.4.2", at + 16, 2,
                         le_value(bytes, c + 16, 2, Form::Decimal)));
    fields.push_back(row(name("File_Characteristics"), "Uint8", "ECMA-167 §4/14.4.3", at + 18, 1,
                         le_value(bytes, c + 18, 1, Form::Hex2)));
    fields.push_back(row(name("Length_of_File_Identifier (L_FI)"), "Uint8", "ECMA-167 §4/14.4.4", at + 19, 1,
                         in_form(Form::ByteCount, l_fi)));
    long_ad(bytes, at + 20, name("ICB"), fields);
    fields.push_back(row(name("Length_of_Implementation_Use (L_IU)"), "Uint16", "ECMA-167 §4/14.4.6", at + 36, 2,
                         in_form(Form::ByteCount, l_iu)));
    // The fixed part is 38 bytes: tag 16, version 2, characteristics 1, L_FI 1, ICB 16 and L_IU 2.
    const std::uint64_t size = 38 + l_iu + l_fi;
    // Stops when the variable part would cross the end of the sector, so no row is made for an
    // identifier that continues elsewhere.
    if (c + size > SECTOR_BYTES) break;
    if (l_iu > 0) {
      fields.push_back(row(name("Implementation_Use"), "bytes", "ECMA-167 §4/14.4.7", at + 38,
                           static_cast<std::uint32_t>(l_iu), hex(bytes, c + 38, l_iu)));
    }
    // The entry for the parent directory has no name, so its L_FI is 0 and it gets no identifier
    // row.
    if (l_fi > 0) {
      fields.push_back(row(name("File_Identifier"), "d-characters", "ECMA-167 §4/14.4.8",
                           static_cast<std::uint32_t>(c + 38 + l_iu), static_cast<std::uint32_t>(l_fi),
                           ascii(bytes, c + 38 + l_iu, l_fi)));
    }
    // Rounds up to a multiple of 4. A 9-byte name without implementation use gives 47, padded to
    // 48 with one padding byte; a 10-byte name gives exactly 48 and no padding row.
    const std::uint64_t padded = (size + 3) / 4 * 4;
    if (padded > size) {
      fields.push_back(row(name("Padding"), "bytes", "ECMA-167 §4/14.4.9", static_cast<std::uint32_t>(c + size),
                           static_cast<std::uint32_t>(padded - size), hex(bytes, c + size, padded - size)));
    }
    // size is at least 38, so each pass moves on by at least 40 bytes and the loop must end.
    c += padded;
    // The remaining space cannot hold another fixed part.
    if (c + 38 > SECTOR_BYTES) break;
  }
  return finish(bytes, std::move(fields), static_cast<std::uint32_t>(c));
}

// Lays out the fixed part up to byte 175, then the extended attributes and, directly behind them,
// the allocation descriptors. Both tails are shown as raw bytes.
TiledFields file_entry(Bytes bytes) {
  std::vector<FieldInstance> fields;
  descriptor_tag(bytes, fields);
  append(bytes, FE_ROWS, fields);
  // Values outside these three are shown as the number alone.
  fields.push_back(row("ICB_Tag.File_Type", "Uint8", "ECMA-167 §4/14.6.6", 27, 1,
                       with_meaning(bytes, 27, 1, {{0, "not specified"}, {4, "directory"}, {5, "byte sequence file"}})));
  const std::uint64_t l_ea = steering(bytes, 168, 4);
  const std::uint64_t l_ad = steering(bytes, 172, 4);
  fields.push_back(row("Length_of_Extended_Attributes (L_EA)", "Uint32", "ECMA-167 §4/14.9.19", 168, 4,
                       in_form(Form::ByteCount, l_ea)));
  fields.push_back(row("Length_of_Allocation_Descriptors (L_AD)", "Uint32", "ECMA-167 §4/14.9.20", 172, 4,
                       in_form(Form::ByteCount, l_ad)));
  constexpr std::uint32_t room = SECTOR_BYTES - 176;
  const auto e = static_cast<std::uint32_t>(std::min<std::uint64_t>(l_ea, room));
  // The attributes take their share of the room first and the allocation descriptors get what is
  // left. As e never exceeds room, the subtraction cannot wrap; if the attributes fill the sector,
  // a is 0 and no row is added.
  const auto a = static_cast<std::uint32_t>(std::min<std::uint64_t>(l_ad, room - e));
  if (e > 0) fields.push_back(row("Extended_Attributes", "bytes", "ECMA-167 §4/14.9.21", 176, e, hex(bytes, 176, e)));
  if (a > 0) {
    fields.push_back(
        row("Allocation_Descriptors", "bytes", "ECMA-167 §4/14.9.22", 176 + e, a, hex(bytes, 176 + e, a)));
  }
  // With L_EA 0 and L_AD 8, the only tail row covers 176 to 183 and the boundary is 184.
  return finish(bytes, std::move(fields), 176 + e + a);
}

}  // namespace sacd_core::fs::desc
