/*
 * Turns bytes of a file system sector into the text values shown for its fields, and passes the
 * collected fields on for tiling. Each reader checks its 64-bit offset against the sector before
 * it touches a byte. Two policies exist for a field that runs past the end: hex and ascii work
 * with the part that is present, while the numeric and date readers need the whole field and
 * otherwise return an empty result.
 */
#include "sacd_core/doc/fs_values.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "sacd_core/base/endian.hpp"

namespace sacd_core::fs::desc {

namespace {

// The part of [offset, offset + count) that lies inside `bytes`.
Bytes available(Bytes bytes, std::uint64_t offset, std::uint64_t count) {
  // Returning here also keeps the subtraction below from wrapping. An offset equal to the size
  // gives an empty span.
  if (offset >= bytes.size()) return {};
  const std::uint64_t room = bytes.size() - offset;
  return bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(std::min(room, count)));
}

// Compares `need` with the room left instead of adding it to `offset`, because that sum could wrap
// for a huge offset.
bool fits(Bytes bytes, std::uint64_t offset, std::uint64_t need) {
  return offset <= bytes.size() && need <= bytes.size() - offset;
}

bool is_digit(std::uint8_t b) { return b >= '0' && b <= '9'; }

std::string text_of(Bytes b, std::size_t from, std::size_t n) {
  return std::string(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

}  // namespace

// Shows up to eight bytes, then the size if there are more. With offset 2040 and count 12 in a
// 2048-byte sector, eight bytes are shown and the text ends in "4 B past the sector end".
std::string hex(Bytes bytes, std::uint64_t offset, std::uint64_t count) {
  const Bytes a = available(bytes, offset, count);
  const std::uint64_t missing = count - a.size();
  if (count > 0 && a.empty()) return fmt::format("{} B past the sector end", missing);
  std::string base;
  // An empty span passes this test too, so a count of 0 reads as "all zero (0 B)".
  if (std::all_of(a.begin(), a.end(), [](std::uint8_t b) { return b == 0; })) {
    base = fmt::format("all zero ({} B)", a.size());
  } else {
    for (std::size_t i = 0; i < std::min<std::size_t>(8, a.size()); ++i) {
      if (i > 0) base += ' ';
      base += fmt::format("{:02X}", a[i]);
    }
    if (a.size() > 8) base = fmt::format("{}... ({} B)", base, a.size());
  }
  if (missing > 0) return fmt::format("{}, {} B past the sector end", base, missing);
  return base;
}

std::string ascii(Bytes bytes, std::uint64_t offset, std::uint64_t count) {
  std::string text;
  for (std::uint8_t b : available(bytes, offset, count)) {
    text += (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.';
  }
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return "\"" + text + "\"";
}

// The number is stored twice, little-endian and then big-endian: 16 is 10 00 00 00 00 00 00 10.
// Equal copies print once, unequal ones print both.
std::string both32(Bytes bytes, std::uint64_t offset, std::string_view unit) {
  if (!fits(bytes, offset, 8)) return {};
  const auto at = static_cast<std::size_t>(offset);
  const std::uint32_t le = sacd_core::detail::le32(bytes, at);
  const std::uint32_t be = sacd_core::detail::be32(bytes, at + 4);
  if (le == be) return fmt::format("{}{}", le, unit);
  return fmt::format("{} / {}{} - the two byte orders DISAGREE", le, be, unit);
}

std::string both16(Bytes bytes, std::uint64_t offset, std::string_view unit) {
  if (!fits(bytes, offset, 4)) return {};
  const auto at = static_cast<std::size_t>(offset);
  const std::uint16_t le = sacd_core::detail::le16(bytes, at);
  const std::uint16_t be = sacd_core::detail::be16(bytes, at + 2);
  if (le == be) return fmt::format("{}{}", le, unit);
  return fmt::format("{} / {}{} - the two byte orders DISAGREE", le, be, unit);
}

std::string dec_datetime(Bytes bytes, std::uint64_t offset) {
  if (!fits(bytes, offset, 17)) return {};
  const Bytes d = bytes.subspan(static_cast<std::size_t>(offset), 17);
  const auto digits = d.first(16);
  // Byte 16 is binary and not a digit, so it is compared with 0 and not '0'. If it is nonzero
  // after sixteen '0' digits, the next branch prints 0000-00-00 00:00:00.
  if (std::all_of(digits.begin(), digits.end(), [](std::uint8_t b) { return b == '0'; }) && d[16] == 0) {
    return "not specified (all zero digits)";
  }
  // All sixteen digits must be valid, though only the first fourteen are printed.
  if (std::all_of(digits.begin(), digits.end(), is_digit)) {
    return fmt::format("{}-{}-{} {}:{}:{}", text_of(d, 0, 4), text_of(d, 4, 2), text_of(d, 6, 2), text_of(d, 8, 2),
                       text_of(d, 10, 2), text_of(d, 12, 2));
  }
  return "not digits: " + hex(bytes, offset, 17);
}

std::string in_form(Form form, std::uint64_t value) {
  switch (form) {
    case Form::Decimal:
      return fmt::format("{}", value);
    case Form::ByteCount:
      return fmt::format("{} B", value);
    case Form::Lsn:
      return fmt::format("LSN {}", value);
    case Form::Sect:
      return fmt::format("{} sect", value);
    case Form::Blocks:
      return fmt::format("{} blocks", value);
    case Form::Hex2:
      return fmt::format("0x{:02X}", value);
    case Form::Hex4:
      return fmt::format("0x{:04X}", value);
    case Form::Hex8:
      return fmt::format("0x{:08X}", value);
  }
  return {};
}

std::optional<std::uint64_t> le_at(Bytes bytes, std::uint64_t offset, unsigned width) {
  if (!fits(bytes, offset, width)) return std::nullopt;
  std::uint64_t v = 0;
  // Starts at the highest byte, so each step shifts in the next lower one: 34 12 with width 2
  // gives 0x12, then 0x1234. A width above 8 would push the top bytes out of the result.
  for (unsigned i = width; i-- > 0;) v = (v << 8) | bytes[static_cast<std::size_t>(offset) + i];
  return v;
}

std::string le_value(Bytes bytes, std::uint64_t offset, unsigned width, Form form) {
  const auto v = le_at(bytes, offset, width);
  return v ? in_form(form, *v) : std::string();
}

// Tiling comes first because the marking from `boundary` onward works on the tiled result.
TiledFields finish(Bytes bytes, std::vector<FieldInstance> fields, std::uint32_t boundary) {
  return sector_desc::mark_spec_undefined_from(sector_desc::tile(bytes, std::move(fields), SECTOR_BYTES), boundary);
}

}  // namespace sacd_core::fs::desc
