#pragma once
// Value texts of the file-system describers: raw bytes, quoted text, the
// both-byte-order numbers and digit dates of ISO 9660, the little-endian
// number forms of UDF, and the section texts both standards are cited by.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sacd_core/base/geometry.hpp"
#include "sacd_core/doc/field.hpp"

namespace sacd_core::fs::desc {

using sector_desc::Bytes;
using sector_desc::FieldInstance;
using sector_desc::TiledFields;

// The sectors every file-system describer tiles and caps its layout to.
inline constexpr auto SECTOR_BYTES = static_cast<std::uint32_t>(geometry::SECTOR_SIZE);

// `count` bytes at `offset`: "all zero (N B)" or up to eight hex bytes, and
// how many bytes lie past the end of `bytes`.
std::string hex(Bytes bytes, std::uint64_t offset, std::uint64_t count);
// The bytes inside `bytes` in double quotes, non-printable bytes as dots,
// trailing dots and blanks cut.
std::string ascii(Bytes bytes, std::uint64_t offset, std::uint64_t count);
// ECMA-119 both-byte-order numbers (little-endian half, then big-endian),
// followed by `unit`; the disagreement is spelled out.
std::string both32(Bytes bytes, std::uint64_t offset, std::string_view unit);
std::string both16(Bytes bytes, std::uint64_t offset, std::string_view unit);
// The 17-byte digit date and time of an ISO 9660 volume descriptor.
std::string dec_datetime(Bytes bytes, std::uint64_t offset);

// The forms a UDF number is shown in.
enum class Form { Decimal, ByteCount, Lsn, Sect, Blocks, Hex2, Hex4, Hex8 };
std::string in_form(Form form, std::uint64_t value);
// The little-endian number of `width` bytes at `offset`; nothing when any of
// its bytes lies past the end of `bytes`.
std::optional<std::uint64_t> le_at(Bytes bytes, std::uint64_t offset, unsigned width);
// le_at in `form`, or the empty text when the bytes are missing.
std::string le_value(Bytes bytes, std::uint64_t offset, unsigned width, Form form);

// A described row with empty bits.
inline constexpr auto& row = sector_desc::field;

// Tiles `fields` over one sector and marks what lies past `boundary` as
// bytes the standard gives no content.
TiledFields finish(Bytes bytes, std::vector<FieldInstance> fields, std::uint32_t boundary);

// A section number of a standard as a template argument.
template <std::size_t N>
struct SectionNumber {
  char text[N]{};
  constexpr SectionNumber(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

namespace detail {
template <SectionNumber Second, SectionNumber Sixth>
struct IsoSection {
  static constexpr std::string_view head = "ECMA-119 2nd ed. §";
  static constexpr std::string_view mid = " / 6th ed. §";
  static constexpr std::size_t size = head.size() + Second.view().size() + mid.size() + Sixth.view().size();
  static constexpr std::array<char, size> text = [] {
    std::array<char, size> out{};
    std::size_t at = 0;
    for (std::string_view part : {head, Second.view(), mid, Sixth.view()}) {
      for (char c : part) out[at++] = c;
    }
    return out;
  }();
};
}  // namespace detail

// "ECMA-119 2nd ed. §<Second> / 6th ed. §<Sixth>": an ISO 9660 field cited by
// both edition numberings, as a constant text.
template <SectionNumber Second, SectionNumber Sixth>
constexpr std::string_view iso_section() {
  return {detail::IsoSection<Second, Sixth>::text.data(), detail::IsoSection<Second, Sixth>::size};
}

}  // namespace sacd_core::fs::desc
