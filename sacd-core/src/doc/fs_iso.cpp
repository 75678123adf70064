/*
 * Describes sectors holding ISO 9660 volume descriptors, path tables and directory records, and
 * ECMA-167 volume structure descriptors, as lists of field rows. Structures with a fixed layout
 * are constant tables, walked row by row with a decoder chosen per row. Path tables and
 * directories hold records of varying length, so those functions step a cursor from record to
 * record and number the records in the field names. Either way the rows end in finish, along with
 * the number of bytes described: the full sector for the fixed layouts, the cursor's final place
 * for the records.
 */
#include "sacd_core/doc/fs_iso.hpp"

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "sacd_core/base/endian.hpp"

namespace sacd_core::fs::desc {

namespace {

// How a fixed ISO 9660 field reads.
enum class Value { Hex, Ascii, Both32, Both16, Decimal, LsnLe, LsnBe, DecDatetime, VdType };

// One fixed field, with its offset counted from the start of the sector. `type` is only text to
// show; `value` decides how the bytes are decoded, so the two must be kept in step by hand. `unit`
// is used by the both-byte kinds alone and carries its own leading space.
struct IsoRow {
  std::uint16_t offset;
  std::uint16_t length;
  std::string_view name;
  std::string_view type;
  std::string_view spec;
  Value value;
  std::string_view unit = {};
};

// A byte of the sector, 0 when it lies past the end of `bytes`.
std::uint8_t byte_or_zero(Bytes bytes, std::uint64_t at) { return at < bytes.size() ? bytes[at] : 0; }

// Not every kind uses r.length: the both-byte, LSN, date and descriptor type readers take their
// width from the kind, so a wrong length in such a row changes the claimed range but not the
// value.
std::string value_of(Bytes bytes, const IsoRow& r) {
  switch (r.value) {
    case Value::Hex:
      return hex(bytes, r.offset, r.length);
    case Value::Ascii:
      return ascii(bytes, r.offset, r.length);
    case Value::Both32:
      return both32(bytes, r.offset, r.unit);
    case Value::Both16:
      return both16(bytes, r.offset, r.unit);
    case Value::Decimal:
      return le_value(bytes, r.offset, r.length, Form::Decimal);
    case Value::LsnLe:
      return le_value(bytes, r.offset, 4, Form::Lsn);
    case Value::LsnBe:
      // be32 is given the raw buffer, so the range is checked here first. The row at offset 148
      // needs at least 152 bytes, and otherwise its value stays empty.
      if (r.offset + 4u > bytes.size()) return {};
      return in_form(Form::Lsn, sacd_core::detail::be32(bytes, r.offset));
    case Value::DecDatetime:
      return dec_datetime(bytes, r.offset);
    case Value::VdType: {
      if (r.offset >= bytes.size()) return {};
      const std::uint8_t t = bytes[r.offset];
      // The two types this code has layouts for get a name; other numbers are shown bare.
      if (t == 1) return "1 (primary volume descriptor)";
      if (t == 255) return "255 (volume descriptor set terminator)";
      return fmt::format("{}", t);
    }
  }
  return {};
}

// Adds to the end of the list, which lets one descriptor be built from several tables.
void append(Bytes bytes, std::span<const IsoRow> rows, std::vector<FieldInstance>& fields) {
  for (const auto& r : rows) fields.push_back(row(std::string(r.name), r.type, r.spec, r.offset, r.length, value_of(bytes, r)));
}

// Covers bytes 0 to 6, which the primary descriptor and the set terminator share. The tables that
// follow it therefore start at byte 7.
constexpr IsoRow VD_HEAD[] = {
    {0, 1, "Volume_Descriptor_Type", "Uint8", iso_section<"8.1.1", "9.1.2">(), Value::VdType},
    {1, 5, "Standard_Identifier", "a-characters", iso_section<"8.1.2", "9.1.3">(), Value::Ascii},
    {6, 1, "Volume_Descriptor_Version", "Uint8", iso_section<"8.1.3", "9.1.4">(), Value::Decimal},
};

// The rows follow each other without a hole from byte 7 to the sector's end: the last one starts
// at 1395 and 1395 + 653 = 2048. A changed length must be balanced by the next offset. Type L path
// table locations are stored with the low byte first and type M with the high byte first, hence
// the two LSN kinds. The root directory record is shown as raw bytes here.
constexpr IsoRow PVD[] = {
    {7, 1, "Unused_Field", "Uint8 = 0", iso_section<"8.4.4", "9.4.5">(), Value::Hex},
    {8, 32, "System_Identifier", "a-characters", iso_section<"8.4.5", "9.4.6">(), Value::Ascii},
    {40, 32, "Volume_Identifier", "d-characters", iso_section<"8.4.6", "9.4.7">(), Value::Ascii},
    {72, 8, "Unused_Field", "Uint8 = 0", iso_section<"8.4.7", "9.4.8">(), Value::Hex},
    {80, 8, "Volume_Space_Size", "both-byte 32", iso_section<"8.4.8", "9.4.9">(), Value::Both32, " logical blocks"},
    {88, 32, "Unused_Field", "Uint8 = 0", iso_section<"8.4.9", "9.4.10">(), Value::Hex},
    {120, 4, "Volume_Set_Size", "both-byte 16", iso_section<"8.4.10", "9.4.11">(), Value::Both16},
    {124, 4, "Volume_Sequence_Number", "both-byte 16", iso_section<"8.4.11", "9.4.12">(), Value::Both16},
    {128, 4, "Logical_Block_Size", "both-byte 16", iso_section<"8.4.12", "9.4.13">(), Value::Both16, " B"},
    {132, 8, "Path_Table_Size", "both-byte 32", iso_section<"8.4.13", "9.4.14">(), Value::Both32, " B"},
    {140, 4, "Location_of_Type_L_Path_Table", "Uint32", iso_section<"8.4.14", "9.4.15">(), Value::LsnLe},
    {144, 4, "Location_of_Optional_Type_L_Path_Table", "Uint32", iso_section<"8.4.15", "9.4.16">(), Value::LsnLe},
    {148, 4, "Location_of_Type_M_Path_Table", "Uint32 (MSB first)", iso_section<"8.4.16", "9.4.17">(), Value::LsnBe},
    {152, 4, "Location_of_Optional_Type_M_Path_Table", "Uint32 (MSB first)", iso_section<"8.4.17", "9.4.18">(),
     Value::LsnBe},
    {156, 34, "Directory_Record_for_Root_Directory", "directory record", iso_section<"8.4.18", "9.4.19">(),
     Value::Hex},
    {190, 128, "Volume_Set_Identifier", "d-characters", iso_section<"8.4.19", "9.4.20">(), Value::Ascii},
    {318, 128, "Publisher_Identifier", "a-characters", iso_section<"8.4.20", "9.4.21">(), Value::Ascii},
    {446, 128, "Data_Preparer_Identifier", "a-characters", iso_section<"8.4.21", "9.4.22">(), Value::Ascii},
    {574, 128, "Application_Identifier", "a-characters", iso_section<"8.4.22", "9.4.23">(), Value::Ascii},
    {702, 37, "Copyright_File_Identifier", "d-characters", iso_section<"8.4.23", "9.4.24">(), Value::Ascii},
    {739, 37, "Abstract_File_Identifier", "d-characters", iso_section<"8.4.24", "9.4.25">(), Value::Ascii},
    {776, 37, "Bibliographic_File_Identifier", "d-characters", iso_section<"8.4.25", "9.4.26">(), Value::Ascii},
    {813, 17, "Volume_Creation_Date_and_Time", "date and time", iso_section<"8.4.26", "9.4.27">(),
     Value::DecDatetime},
    {830, 17, "Volume_Modification_Date_and_Time", "date and time", iso_section<"8.4.27", "9.4.28">(),
     Value::DecDatetime},
    {847, 17, "Volume_Expiration_Date_and_Time", "date and time", iso_section<"8.4.28", "9.4.29">(),
     Value::DecDatetime},
    {864, 17, "Volume_Effective_Date_and_Time", "date and time", iso_section<"8.4.29", "9.4.30">(),
     Value::DecDatetime},
    {881, 1, "File_Structure_Version", "Uint8", iso_section<"8.4.30", "9.4.31">(), Value::Decimal},
    {882, 1, "Reserved", "Uint8 = 0", iso_section<"8.4.31", "9.4.32">(), Value::Hex},
    {883, 512, "Application_Use", "bytes", iso_section<"8.4.32", "9.4.33">(), Value::Hex},
    {1395, 653, "Reserved", "Uint8 = 0", iso_section<"8.4.33", "9.4.34">(), Value::Hex},
};

// Everything after the shared head, as 7 + 2041 = 2048.
constexpr IsoRow TERMINATOR[] = {
    {7, 2041, "Reserved", "Uint8 = 0", iso_section<"8.3.4", "9.3.5">(), Value::Hex},
};

// Has its own first rows instead of the shared head, because they cite another standard and byte 0
// is shown as a plain number: the names for types 1 and 255 belong to ISO 9660. The rows fill the
// sector, with 8 + 2040 = 2048.
constexpr IsoRow VSD[] = {
    {0, 1, "Structure_Type", "Uint8", "ECMA-167 §2/9.1.1", Value::Decimal},
    {1, 5, "Standard_Identifier", "bytes", "ECMA-167 §2/9.1.2", Value::Ascii},
    {6, 1, "Structure_Version", "Uint8", "ECMA-167 §2/9.1.3", Value::Decimal},
    {7, 1, "Reserved", "Uint8 = 0", "ECMA-167 §2/9.1.4", Value::Hex},
    {8, 2040, "Structure_Data", "bytes", "ECMA-167 §2/9.1.5", Value::Hex},
};

}  // namespace

// Adds just the seven head bytes and does not call finish, so the caller supplies the rest of the
// layout.
void iso_vd_head(Bytes bytes, std::vector<FieldInstance>& fields) { append(bytes, VD_HEAD, fields); }

// The head and the table together claim each byte of the sector once.
TiledFields iso_primary_volume_descriptor(Bytes bytes) {
  std::vector<FieldInstance> fields;
  iso_vd_head(bytes, fields);
  append(bytes, PVD, fields);
  return finish(bytes, std::move(fields), SECTOR_BYTES);
}

TiledFields iso_set_terminator(Bytes bytes) {
  std::vector<FieldInstance> fields;
  iso_vd_head(bytes, fields);
  append(bytes, TERMINATOR, fields);
  return finish(bytes, std::move(fields), SECTOR_BYTES);
}

TiledFields volume_structure_descriptor(Bytes bytes) {
  std::vector<FieldInstance> fields;
  append(bytes, VSD, fields);
  return finish(bytes, std::move(fields), SECTOR_BYTES);
}

// A record is 8 fixed bytes, the identifier, and a pad byte when the identifier's length is odd. A
// length of 5 makes a record of 8 + 5 + 1 = 14 bytes, so the next one starts 14 further on. The
// walk begins at byte 0, so the sector must start on a record. The two copies of a path table
// differ in byte order, which the caller states through big_endian.
TiledFields path_table_records(Bytes bytes, bool big_endian) {
  std::vector<FieldInstance> fields;
  std::uint64_t c = 0;
  std::uint64_t n = 0;
  // Reads a number in the table's byte order. It yields no value when the bytes run past the
  // buffer, and the row then gets an empty text instead of a made-up zero.
  const auto number = [&](std::uint64_t at, unsigned width) -> std::optional<std::uint64_t> {
    if (!big_endian) return le_at(bytes, at, width);
    if (at + width > bytes.size()) return std::nullopt;
    return width == 4 ? std::uint64_t{sacd_core::detail::be32(bytes, at)} : sacd_core::detail::be16(bytes, at);
  };
  while (c < SECTOR_BYTES) {
    // In a buffer shorter than a sector this reads 0 past the end, so the walk stops there just as
    // it does at a zero length.
    const std::uint8_t len_di = byte_or_zero(bytes, c);
    if (len_di == 0) break;
    // Counted before the rows are named, so the first record is PT[1]. The count starts again with
    // each call.
    ++n;
    // The cursor is 64-bit so that sums with it cannot wrap; the narrowing loses nothing because c
    // is below the sector size here.
    const auto at = static_cast<std::uint32_t>(c);
    const auto name = [&](std::string_view field) { return fmt::format("PT[{}].{}", n, field); };
    fields.push_back(row(name("Length_of_Directory_Identifier (LEN_DI)"), "Uint8", iso_section<"9.4.1", "10.4.2">(),
                         at, 1, fmt::format("{} B", len_di)));
    fields.push_back(row(name("Extended_Attribute_Record_Length"), "Uint8", iso_section<"9.4.2", "10.4.3">(), at + 1,
                         1, c + 1 < bytes.size() ? fmt::format("{} blocks", bytes[c + 1]) : std::string()));
    const auto extent = number(c + 2, 4);
    fields.push_back(row(name("Location_of_Extent"), "Uint32", iso_section<"9.4.3", "10.4.4">(), at + 2, 4,
                         extent ? in_form(Form::Lsn, *extent) : std::string()));
    const auto parent = number(c + 6, 2);
    fields.push_back(row(name("Parent_Directory_Number"), "Uint16", iso_section<"9.4.4", "10.4.5">(), at + 6, 2,
                         parent ? in_form(Form::Decimal, *parent) : std::string()));
    // The identifier would cross the sector's end, so the walk stops. The four fixed rows already
    // added stay in the list, while c still points at the start of this record. An identifier
    // ending exactly at the boundary is accepted.
    if (c + 8 + len_di > SECTOR_BYTES) break;
    // A single zero byte is how the root directory is named, and it would not read as text.
    const std::string id = (len_di == 1 && byte_or_zero(bytes, c + 8) == 0) ? "the root directory (#00, §8.6.2)"
                                                                           : ascii(bytes, c + 8, len_di);
    fields.push_back(
        row(name("Directory_Identifier"), "d-characters", iso_section<"9.4.5", "10.4.6">(), at + 8, len_di, id));
    // The fixed part is 8 bytes, so padding odd identifiers keeps each record at an even offset.
    // As the sector size is even too, an odd identifier that fits always leaves room for its pad
    // byte.
    if (len_di % 2 == 1) {
      fields.push_back(row(name("Padding_Field"), "Uint8 = 0", iso_section<"9.4.6", "10.4.7">(), at + 8 + len_di, 1,
                           hex(bytes, c + 8 + len_di, 1)));
    }
    c += 8u + len_di + (len_di % 2u);
    // Fewer than 8 bytes remain, too few for another fixed part. The cursor already counts the
    // record just finished.
    if (c + 8 > SECTOR_BYTES) break;
  }
  return finish(bytes, std::move(fields), static_cast<std::uint32_t>(c));
}

// Each record states its own full length, and that length moves the cursor, not the sum of the
// parts found inside. A record holds 33 fixed bytes, the identifier, an optional pad byte and
// whatever is left as system use. Records are read from byte 0 and must end within the sector.
TiledFields directory_records(Bytes bytes) {
  std::vector<FieldInstance> fields;
  std::uint64_t c = 0;
  std::uint64_t n = 0;
  while (c < SECTOR_BYTES) {
    const std::uint8_t len_dr = byte_or_zero(bytes, c);
    // The shortest record is 33 fixed bytes plus a one-byte identifier, so 34. The test also
    // catches the zero that fills the rest of a sector after its last record, and it ensures that
    // each round moves the cursor forward.
    if (len_dr < 34 || c + len_dr > SECTOR_BYTES) break;
    ++n;
    const auto at = static_cast<std::uint32_t>(c);
    const auto name = [&](std::string_view field) { return fmt::format("DR[{}].{}", n, field); };
    // Formats one byte, or gives an empty text when it lies past the buffer. The pattern arrives
    // as a parameter, so fmt cannot check it at compile time and needs the runtime wrapper.
    const auto u8 = [&](std::uint64_t off, std::string_view pattern) {
      return off < bytes.size() ? fmt::format(fmt::runtime(pattern), bytes[off]) : std::string();
    };
    const std::uint8_t len_fi = byte_or_zero(bytes, c + 32);
    // Read ahead of its row so that "LSN " is put in front only when there is a value; an
    // unreadable field stays empty.
    const std::string extent = both32(bytes, c + 2, "");
    fields.push_back(row(name("Length_of_Directory_Record (LEN_DR)"), "Uint8", iso_section<"9.1.1", "10.1.2">(), at,
                         1, fmt::format("{} B", len_dr)));
    fields.push_back(row(name("Extended_Attribute_Record_Length"), "Uint8", iso_section<"9.1.2", "10.1.3">(), at + 1,
                         1, u8(c + 1, "{} blocks")));
    fields.push_back(row(name("Location_of_Extent"), "both-byte 32", iso_section<"9.1.3", "10.1.4">(), at + 2, 8,
                         extent.empty() ? extent : "LSN " + extent));
    fields.push_back(row(name("Data_Length"), "both-byte 32", iso_section<"9.1.4", "10.1.5">(), at + 10, 8,
                         both32(bytes, c + 10, " B")));
    fields.push_back(row(name("Recording_Date_and_Time"), "7-byte date", iso_section<"9.1.5", "10.1.6">(), at + 18, 7,
                         dir_datetime(bytes, c + 18)));
    fields.push_back(
        row(name("File_Flags"), "Uint8", iso_section<"9.1.6", "10.1.7">(), at + 25, 1, u8(c + 25, "0x{:02X}")));
    fields.push_back(row(name("File_Unit_Size"), "Uint8", iso_section<"9.1.7", "10.1.8">(), at + 26, 1, u8(c + 26, "{}")));
    fields.push_back(
        row(name("Interleave_Gap_Size"), "Uint8", iso_section<"9.1.8", "10.1.9">(), at + 27, 1, u8(c + 27, "{}")));
    fields.push_back(row(name("Volume_Sequence_Number"), "both-byte 16", iso_section<"9.1.9", "10.1.10">(), at + 28, 4,
                         both16(bytes, c + 28, "")));
    fields.push_back(row(name("Length_of_File_Identifier (LEN_FI)"), "Uint8", iso_section<"9.1.10", "10.1.11">(),
                         at + 32, 1, u8(c + 32, "{} B")));
    // The identifier must fit in the record: a length of 40 leaves 7 bytes for it, and a stated 8
    // ends the walk. The rows of the fixed part are kept, and the cursor stays at this record's
    // start.
    if (len_dr < 33u + len_fi) break;
    if (len_fi > 0) {
      std::string id;
      const std::uint8_t first = byte_or_zero(bytes, c + 33);
      // One-byte identifiers 0 and 1 stand for the directory itself and its parent. They are
      // control codes, so they are given words instead of being read as text.
      if (len_fi == 1 && first == 0) {
        id = "the directory itself (#00, §7.8.2.3)";
      } else if (len_fi == 1 && first == 1) {
        id = "the parent directory (#01, §7.8.2.3)";
      } else {
        id = ascii(bytes, c + 33, len_fi);
      }
      fields.push_back(
          row(name("File_Identifier"), "d-characters", iso_section<"9.1.11", "10.1.12">(), at + 33, len_fi, id));
    }
    // p is the offset within the record of the first byte not yet described. An even identifier
    // length makes it odd, and a pad byte evens it out. For a length of 12 the pad sits at 45 and
    // p becomes 46; in a record of 60 bytes that leaves 14 for system use. Both steps check p
    // against the record length, so a record ending right after its identifier gets neither row.
    std::uint32_t p = 33u + len_fi;
    if (len_fi % 2 == 0 && p < len_dr) {
      fields.push_back(
          row(name("Padding_Field"), "Uint8 = 0", iso_section<"9.1.12", "10.1.13">(), at + p, 1, hex(bytes, c + p, 1)));
      ++p;
    }
    if (p < len_dr) {
      fields.push_back(row(name("System_Use"), "bytes", iso_section<"9.1.13", "10.1.14">(), at + p, len_dr - p,
                           hex(bytes, c + p, len_dr - p)));
    }
    c += len_dr;
    // The fixed part of another record would not fit in what remains of the sector.
    if (c + 33 > SECTOR_BYTES) break;
  }
  return finish(bytes, std::move(fields), static_cast<std::uint32_t>(c));
}

// Reads the short binary date of a directory record, whose first byte counts years from 1900: 100,
// 1, 2, 3, 4, 5 gives "2000-01-02 03:04:05". The seventh byte, the offset from GMT, is required to
// be present but is not shown.
std::string dir_datetime(Bytes bytes, std::uint64_t offset) {
  // Testing the offset first keeps the unsigned subtraction from wrapping, and subtracting avoids
  // an offset + 7 that could overflow.
  if (offset > bytes.size() || bytes.size() - offset < 7) return {};
  const Bytes d = bytes.subspan(static_cast<std::size_t>(offset), 7);
  // All seven bytes must be zero, the GMT offset included; otherwise the date is printed as
  // stored.
  if (std::all_of(d.begin(), d.end(), [](std::uint8_t b) { return b == 0; })) return "not specified (all zero)";
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", 1900 + d[0], d[1], d[2], d[3], d[4], d[5]);
}

}  // namespace sacd_core::fs::desc
