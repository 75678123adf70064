#pragma once
// Field instances: one described field of a block, the rendering of its
// value, the bit rows of flag bytes, and the tiling that turns a describer's
// field list into a gap-free cover of every byte of the block.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sacd_core::sector_desc {

using Bytes = std::span<const std::uint8_t>;

// Names of the filler rows `tile` and `mark_spec_undefined_from` make.
inline constexpr std::string_view UNCLAIMED = "(unclaimed)";
inline constexpr std::string_view SPEC_UNDEFINED = "(spec defines no content)";

// One bit row under a flag byte; `value` is the bits shifted down to bit 0.
struct BitField {
  std::string_view name;
  std::string_view spec;
  std::uint32_t value = 0;
  std::uint8_t high_bit = 0;
  std::uint8_t low_bit = 0;
  bool operator==(const BitField&) const = default;
};

// One row of the map. `type_text` and `spec` always name constant texts of
// the program; `offset` counts from the start of the described block.
struct FieldInstance {
  std::string name;
  std::string value;
  std::vector<BitField> bits;
  std::string_view type_text;
  std::string_view spec;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  // The bytes were already claimed by an earlier field.
  bool alias = false;
  bool operator==(const FieldInstance&) const = default;
};

// A static row of a fixed-layout describer's table.
struct FieldSpec {
  std::string_view name;
  std::string_view type_text;
  std::string_view spec;
  std::uint16_t offset = 0;
  std::uint16_t length = 0;
};

// A block's fields sorted by offset with every gap filled.
struct TiledFields {
  std::vector<FieldInstance> fields;
  std::uint32_t unclaimed_bytes = 0;
  std::uint32_t undefined_bytes = 0;
  bool operator==(const TiledFields&) const = default;
};

// One bit row of a flag word's layout.
struct BitSpec {
  std::string_view name;
  std::uint8_t high_bit = 0;
  std::uint8_t low_bit = 0;
  std::string_view spec;
};

// The rows of `layout` filled from `word`, each value shifted down.
std::vector<BitField> bit_rows(std::uint32_t word, std::span<const BitSpec> layout);

// "0x" and the byte as two upper-case hex digits.
std::string hex_byte(std::uint8_t byte);

// A described row with empty bits.
FieldInstance field(std::string name, std::string_view type_text, std::string_view spec, std::uint32_t offset,
                    std::uint32_t length, std::string value);

// Raw value text of `length` bytes at `offset`: all zero, quoted printable
// ASCII, or up to eight hex bytes; only the bytes inside `buf` count.
std::string render(Bytes buf, std::uint32_t offset, std::uint32_t length);

// Value text chosen by the field's type text (big-endian numbers, dates,
// versions, flag bytes); falls back to `render`.
std::string render_by_type(Bytes buf, std::uint32_t offset, std::uint32_t length, std::string_view type_text);

// The bit rows of a flag byte named by `text`, high bit first; none for any
// text that names no flag byte.
std::vector<BitField> bits_for(std::string_view text, std::uint8_t byte);

// A field from a table row, its value rendered by type over `sector`.
FieldInstance instance_from(Bytes sector, const FieldSpec& row);

// A 3-byte Time_Code field at `offset`.
FieldInstance time_code_field(Bytes buf, std::uint32_t offset, std::string name, std::string_view spec);

// Sorts the fields by (offset, alias), marks fields over already claimed
// bytes as aliases, and fills every gap up to `total` with "(unclaimed)".
TiledFields tile(Bytes buf, std::vector<FieldInstance> fields, std::uint32_t total);

// Renames the "(unclaimed)" bytes from `boundary` on to "(spec defines no
// content)", splitting a gap that straddles it; both counts are recomputed.
TiledFields mark_spec_undefined_from(TiledFields tiled, std::uint32_t boundary);

}  // namespace sacd_core::sector_desc
