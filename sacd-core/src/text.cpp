#include "sacd_core/text.hpp"

#include <algorithm>
#include <array>

#include "sacd_core/utf8.hpp"
#include "whatwg/codec.hpp"

namespace sacd_core::text {
namespace {

constexpr std::array<std::string_view, 8> kWireNames = {
    "Iso646", "Iso8859_1", "RisShiftJis", "KscKorean", "GbChinese", "Big5", "Iso8859_1Esc", "Reserved",
};

constexpr char32_t kEsc = 0x1B;

std::string latin1_to_utf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) utf8::append(out, b);
  return out;
}

std::optional<whatwg::DoubleByte> double_byte_codec(CharSet set) {
  switch (set.kind()) {
    case CharSet::Kind::RisShiftJis: return whatwg::DoubleByte::ShiftJis;
    case CharSet::Kind::KscKorean: return whatwg::DoubleByte::EucKr;
    case CharSet::Kind::GbChinese: return whatwg::DoubleByte::Gbk;
    case CharSet::Kind::Big5: return whatwg::DoubleByte::Big5;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<CharSet> CharSet::from_wire_name(std::string_view name) noexcept {
  for (std::uint8_t i = 0; i < 7; ++i) {
    if (kWireNames[i] == name) return from_disc_code(static_cast<std::uint8_t>(i + 1));
  }
  return std::nullopt;
}

std::string_view CharSet::wire_name() const noexcept { return kWireNames[discriminant()]; }

std::optional<std::string> decode_special_string(std::span<const std::uint8_t> buffer, std::size_t offset,
                                                 CharSet set) {
  if (offset > buffer.size()) return std::nullopt;
  const std::size_t unit = set.terminator_width();
  std::size_t end = offset;
  while (end < buffer.size()) {
    const std::size_t n = std::min(unit, buffer.size() - end);
    bool all_zero = true;
    for (std::size_t k = 0; k < n; ++k) all_zero = all_zero && buffer[end + k] == 0;
    if (all_zero) break;
    end += n;
  }
  if (end == offset) return std::nullopt;
  const auto bytes = buffer.subspan(offset, end - offset);
  if (const auto codec = double_byte_codec(set)) return utf8::encode(whatwg::decode(*codec, bytes));
  return latin1_to_utf8(bytes);
}

std::optional<std::string> decode_weblink_string(std::span<const std::uint8_t> buffer, std::size_t offset) {
  if (offset >= buffer.size()) return std::nullopt;
  std::size_t end = offset;
  while (end < buffer.size() && buffer[end] != 0) ++end;
  if (end == offset) return std::nullopt;
  return latin1_to_utf8(buffer.subspan(offset, end - offset));
}

Code7Shown code7_shown(std::string_view text) {
  const std::u32string chars = utf8::decode(text);
  Code7Shown out;
  int part = 1;  // ISO 8859 part selected for the upper half
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c == kEsc && !out.unrecognised) {
      if (i + 2 < chars.size() && chars[i + 1] == U'-') {
        switch (chars[i + 2]) {
          case U'A': part = 1; break;
          case U'B': part = 2; break;
          case U'C': part = 3; break;
          case U'D': part = 4; break;
          case U'L': part = 5; break;
          default: part = 0; break;
        }
        if (part != 0) {
          i += 2;
          continue;
        }
      }
      part = 1;
      out.unrecognised = true;
      utf8::append(out.text, c);
      continue;
    }
    if (c >= 0xA0 && c <= 0xFF && part != 1) {
      utf8::append(out.text, whatwg::decode_iso8859(part, static_cast<std::uint8_t>(c)));
    } else {
      utf8::append(out.text, c);
    }
  }
  return out;
}

}  // namespace sacd_core::text
