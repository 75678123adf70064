/*
 * Turns the bytes of one sector into rows of name, place and readable value, and then lays those
 * rows out so that no stretch of the sector goes unmentioned. Callers build rows from a spec row,
 * from a ready value or from a time code; the value text comes from a reader chosen by the row's
 * type text, with a general byte dump as the fallback. The finished rows go through tile, which
 * sorts them and fills the holes. The spec-undefined pass runs after that, since it works on the
 * filler rows that tile creates.
 */
#include "sacd_core/doc/field.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "sacd_core/base/endian.hpp"

namespace sacd_core::sector_desc {

namespace {

constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

// offset + length without wrapping past the largest u32.
std::uint32_t saturating_end(std::uint32_t offset, std::uint32_t length) {
  // Compares before adding, because the u32 sum itself could wrap. With offset 0xFFFFFFF0 and
  // length 0x20 only 15 is left below the maximum, so the end becomes U32_MAX instead of 0x10.
  return length > U32_MAX - offset ? U32_MAX : offset + length;
}

// True when the `need` bytes at `offset` all lie inside `buf`.
bool inside(Bytes buf, std::uint32_t offset, std::uint32_t need) {
  // The sum is taken in 64 bits: offset 0xFFFFFFFF with need 2 would wrap to 1 in 32 bits and pass
  // the test.
  return std::uint64_t{offset} + need <= buf.size();
}

// One flag byte's bit layout, keyed by the exact type text that field rows carry.
struct FlagByte {
  std::string_view text;
  std::vector<BitSpec> rows;
};

// The rows of each entry run from bit 7 down to bit 0 with no hole or overlap, so every bit of the
// byte is shown once. Keep that when editing an entry. The table is built on the first call and
// shared by later ones.
const std::vector<FlagByte>& flag_bytes() {
  static const std::vector<FlagByte> table{
      {"Disc_Flags", {{"Hybr", 7, 7, "§3.1.1.3.5.1"}, {"Reserved", 6, 0, "§3.1.1.3.5"}}},
      {"Area_Flags", {{"Reserved", 7, 4, "§3.2.1.2.3"}, {"Frame_Format", 3, 0, "§3.2.1.2.3.1"}}},
      {"Area_Config", {{"Extra_Setting", 7, 5, "§3.2.1.2.5.1"}, {"Loudspeaker_Config", 4, 0, "§3.2.1.2.5.2"}}},
      {"Area_Flags_2",
       {{"Pic_Pr", 7, 7, "§3.2.9.2.1.1"},
        {"Sub_Pr", 6, 6, "§3.2.9.2.1.2"},
        {"Txt_Pr", 5, 5, "§3.2.9.2.1.3"},
        {"Reserved", 4, 0, "§3.2.9.2.1"}}},
      {"Track_Pic_Presence",
       {{"Pic_SS", 7, 7, "§3.2.9.2.3.1"},
        {"Pic_BA", 6, 6, "§3.2.9.2.3.2"},
        {"Pic_BB", 5, 5, "§3.2.9.2.3.3"},
        {"Pic_BC", 4, 4, "§3.2.9.2.3.4"},
        {"Reserved", 3, 1, "§3.2.9.2.3"},
        {"Resol", 0, 0, "§3.2.9.2.3.5"}}},
      {"Track_Txt_Sub_Presence",
       {{"Sub_St", 7, 7, "§3.2.9.2.4.1"},
        {"Sub_Ti", 6, 6, "§3.2.9.2.4.2"},
        {"Sub_Ly", 5, 5, "§3.2.9.2.4.3"},
        {"Sub_Li", 4, 4, "§3.2.9.2.4.4"},
        {"Txt_St", 3, 3, "§3.2.9.2.4.5"},
        {"Txt_Ti", 2, 2, "§3.2.9.2.4.6"},
        {"Txt_Ly", 1, 1, "§3.2.9.2.4.7"},
        {"Txt_Li", 0, 0, "§3.2.9.2.4.8"}}},
  };
  return table;
}

// Makes the filler row for bytes from `from` up to, not including, `to`. Callers pass from < to,
// as the length is an unsigned difference. When the range runs past the buffer, the length still
// counts all of it, while the value shows just the bytes present.
FieldInstance gap(Bytes buf, std::uint32_t from, std::uint32_t to) {
  FieldInstance g;
  g.name = std::string(UNCLAIMED);
  g.value = render(buf, from, to - from);
  g.offset = from;
  g.length = to - from;
  return g;
}

}  // namespace

// Picks one of three forms: a count for all zeros, quotes for all printable ASCII, otherwise hex.
// A range reaching past the buffer is clipped, and the byte counts in the text are those of the
// clipped range.
std::string render(Bytes buf, std::uint32_t offset, std::uint32_t length) {
  const std::uint64_t end = std::min<std::uint64_t>(saturating_end(offset, length), buf.size());
  // Must come before the tests below: all_of is true for an empty range, which would read as "all
  // zero (0 B)".
  if (offset >= end) return {};
  const auto bytes = buf.subspan(offset, static_cast<std::size_t>(end - offset));
  const std::size_t n = bytes.size();
  if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) {
    return fmt::format("all zero ({} B)", n);
  }
  if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b >= 0x20 && b <= 0x7E; })) {
    return fmt::format("\"{}\"", std::string(bytes.begin(), bytes.end()));
  }
  // Long runs are cut to eight bytes plus the size, so ten bytes 01 to 0A give "01 02 03 04 05 06
  // 07 08 ... (10 B)".
  std::string out;
  for (std::size_t i = 0; i < std::min<std::size_t>(n, 8); ++i) {
    if (i > 0) out += ' ';
    out += fmt::format("{:02X}", bytes[i]);
  }
  if (n > 8) out += fmt::format(" ... ({} B)", n);
  return out;
}

// The first matching branch wins. Most types also need their natural length, so a "Uint16" row of
// 6 bytes falls through to the byte dump. A typed field that does not fit wholly in the buffer
// gives an empty string, whereas the fallback shows whatever part is there.
std::string render_by_type(Bytes buf, std::uint32_t offset, std::uint32_t length, std::string_view type_text) {
  // Has no bounds check of its own, so each branch calls inside() before using it.
  const auto byte_at = [&](std::uint32_t at) { return buf[at]; };
  if (type_text.starts_with("Spec_Version")) {
    if (!inside(buf, offset, 2)) return {};
    // The second byte is padded to two digits: bytes 1 and 5 read as "1.05", not "1.5".
    return fmt::format("{}.{:02}", byte_at(offset), byte_at(offset + 1));
  }
  if (type_text.starts_with("Uint32") && length == 4) {
    if (!inside(buf, offset, 4)) return {};
    return fmt::format("{}", detail::be32(buf, offset));
  }
  if (type_text == "FS_Code" && length == 1) {
    if (!inside(buf, offset, 1)) return {};
    const std::uint8_t b = byte_at(offset);
    return b == 4 ? std::string("4 (64 x 44100 Hz)") : fmt::format("{} (reserved for future use)", b);
  }
  if (type_text.starts_with("Uint8") && length == 1) {
    if (!inside(buf, offset, 1)) return {};
    return fmt::format("{}", byte_at(offset));
  }
  if (type_text.starts_with("Uint16") && length == 2) {
    if (!inside(buf, offset, 2)) return {};
    return fmt::format("{}", detail::be16(buf, offset));
  }
  if (type_text == "Date" && length == 4) {
    if (!inside(buf, offset, 4)) return {};
    // The year is big-endian, so 07 D0 05 01 reads as 2000-05-01.
    const std::uint16_t year = detail::be16(buf, offset);
    const std::uint8_t month = byte_at(offset + 2);
    const std::uint8_t day = byte_at(offset + 3);
    if (year == 0 && month == 0 && day == 0) return "not used (all zero)";
    return fmt::format("{:04}-{:02}-{:02}", year, month, day);
  }
  // The 0 passed here is a dummy: the call just asks whether the type text names a known flag
  // byte. Such a byte is shown whole in hex, and its bits come from a separate bits_for call with
  // the real value.
  if (length == 1 && !bits_for(type_text, 0).empty()) {
    if (!inside(buf, offset, 1)) return {};
    return fmt::format("0x{:02X}", byte_at(offset));
  }
  return render(buf, offset, length);
}

// An empty result means the type text is not a flag byte; render_by_type relies on this.
std::vector<BitField> bits_for(std::string_view text, std::uint8_t byte) {
  for (const auto& flag : flag_bytes()) {
    if (flag.text == text) return bit_rows(byte, flag.rows);
  }
  return {};
}

// Shifts each field down to bit 0 and masks it to its width. For 0x65 under the Area_Config
// layout, bits 7 to 5 give 3 and bits 4 to 0 give 5. Each row needs high_bit >= low_bit.
std::vector<BitField> bit_rows(std::uint32_t word, std::span<const BitSpec> layout) {
  std::vector<BitField> out;
  out.reserve(layout.size());
  for (const auto& row : layout) {
    const unsigned width = row.high_bit - row.low_bit + 1u;
    // Shifting a 32-bit value by 32 is undefined in C++, so a full-width field takes its mask from
    // the constant.
    const std::uint32_t mask = width >= 32 ? U32_MAX : (1u << width) - 1u;
    out.push_back({row.name, row.spec, (word >> row.low_bit) & mask, row.high_bit, row.low_bit});
  }
  return out;
}

std::string hex_byte(std::uint8_t byte) { return fmt::format("0x{:02X}", byte); }

// For values the caller has already worked out; no buffer is read or checked here.
FieldInstance field(std::string name, std::string_view type_text, std::string_view spec, std::uint32_t offset,
                    std::uint32_t length, std::string value) {
  FieldInstance f;
  f.name = std::move(name);
  f.value = std::move(value);
  f.type_text = type_text;
  f.spec = spec;
  f.offset = offset;
  f.length = length;
  return f;
}

FieldInstance instance_from(Bytes sector, const FieldSpec& row) {
  FieldInstance f;
  f.name = std::string(row.name);
  f.value = render_by_type(sector, row.offset, row.length, row.type_text);
  f.type_text = row.type_text;
  f.spec = row.spec;
  f.offset = row.offset;
  f.length = row.length;
  return f;
}

// The row claims its 3 bytes even when the buffer is too short, so the layout stays the same and
// the value text tells of the shortage.
FieldInstance time_code_field(Bytes buf, std::uint32_t offset, std::string name, std::string_view spec) {
  FieldInstance f;
  f.name = std::move(name);
  f.type_text = "Time_Code";
  f.spec = spec;
  f.offset = offset;
  f.length = 3;
  if (!inside(buf, offset, 3)) {
    f.value = "(sector too short)";
  } else {
    const std::uint8_t m = buf[offset], s = buf[offset + 1], fr = buf[offset + 2];
    // Only three FF bytes together mean no time code. Otherwise 3, 5, 9 reads as "3:05:09".
    f.value = (m == 0xFF && s == 0xFF && fr == 0xFF) ? std::string("$FF:$FF:$FF (no valid Time_Code)")
                                                     : fmt::format("{}:{:02}:{:02}", m, s, fr);
  }
  return f;
}

// Walks the sorted rows with a cursor at the first byte not yet covered. Rows at 0 (4 B), 2 (1 B)
// and 8 (4 B) with a total of 16 give an alias at 2, gaps at 4 and 12, and 8 unclaimed bytes.
TiledFields tile(Bytes buf, std::vector<FieldInstance> fields, std::uint32_t total) {
  // At equal offsets the non-alias row goes first, so it moves the cursor and the alias then falls
  // behind it. The stable sort keeps the caller's order for the remaining ties.
  std::stable_sort(fields.begin(), fields.end(), [](const FieldInstance& a, const FieldInstance& b) {
    return a.offset != b.offset ? a.offset < b.offset : (!a.alias && b.alias);
  });
  TiledFields out;
  out.fields.reserve(fields.size() + 8);
  std::uint32_t cursor = 0;
  std::uint32_t unclaimed = 0;
  for (auto& f : fields) {
    // A row starting inside covered bytes is a second view of them: it is kept and marked, but
    // leaves the cursor alone.
    if (f.offset < cursor) {
      f.alias = true;
      out.fields.push_back(std::move(f));
      continue;
    }
    if (f.offset > cursor) {
      out.fields.push_back(gap(buf, cursor, f.offset));
      unclaimed += f.offset - cursor;
    }
    // Offsets and lengths are u32; the cursor wraps as u32 arithmetic does.
    cursor = static_cast<std::uint32_t>(f.offset + f.length);
    out.fields.push_back(std::move(f));
  }
  if (cursor < total) {
    out.fields.push_back(gap(buf, cursor, total));
    unclaimed += total - cursor;
  }
  out.unclaimed_bytes = unclaimed;
  return out;
}

// Only filler rows are relabelled; named rows pass through even beyond the boundary. Both byte
// totals are counted afresh. A gap from 100 to 200 with boundary 150 becomes 50 unclaimed bytes
// and 50 undefined ones.
TiledFields mark_spec_undefined_from(TiledFields tiled, std::uint32_t boundary) {
  TiledFields out;
  // Gaps made by tile do not overlap, so at most one can straddle the boundary and add a row.
  out.fields.reserve(tiled.fields.size() + 1);
  for (auto& f : tiled.fields) {
    if (f.name != UNCLAIMED) {
      out.fields.push_back(std::move(f));
      continue;
    }
    const std::uint32_t end = saturating_end(f.offset, f.length);
    if (end <= boundary) {
      out.unclaimed_bytes += f.length;
      out.fields.push_back(std::move(f));
    } else if (f.offset >= boundary) {
      f.name = std::string(SPEC_UNDEFINED);
      out.undefined_bytes += f.length;
      out.fields.push_back(std::move(f));
    } else {
      // The copy is taken before f is shortened, so the tail inherits the remaining members of the
      // gap.
      FieldInstance tail = f;
      f.length = boundary - f.offset;
      tail.name = std::string(SPEC_UNDEFINED);
      tail.offset = boundary;
      tail.length = end - boundary;
      out.unclaimed_bytes += f.length;
      out.undefined_bytes += tail.length;
      out.fields.push_back(std::move(f));
      out.fields.push_back(std::move(tail));
    }
  }
  return out;
}

}  // namespace sacd_core::sector_desc
