/*
 * Converts between UTF-8 and the bytes stored for each character set. CharSet::encode picks a
 * coder by kind; a coder refuses the whole text at a character its set cannot hold and names the
 * field, the character and the set's code in the error. Double-byte output must also pass the
 * strict tables of charset_strict. The decoders read up to a terminator or the end of the buffer
 * and return nothing for an empty text. code7_shown works on text already decoded and applies the
 * escape sequences in it.
 */
#include "sacd_core/text/text.hpp"

#include <algorithm>
#include <array>

#include "sacd_core/text/charset_strict.hpp"
#include "sacd_core/text/utf8.hpp"
#include "text/whatwg_codec.hpp"

namespace sacd_core::text {
namespace {

// The order is fixed: wire_name indexes by discriminant, and from_wire_name takes the position
// plus one as the disc code.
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

using Bytes = std::vector<std::uint8_t>;

EncodeError not_in_charset(std::string_view field, char32_t c, std::uint8_t code) {
  return CharacterNotInCharset{std::string(field), c, code, std::nullopt};
}

// The forms the Shift_JIS coder maps to JIS X 0208 two-byte codes.
char32_t shift_jis_form(char32_t c) {
  switch (c) {
    case 0x00A2: return 0xFFE0;
    case 0x00A3: return 0xFFE1;
    case 0x00A5: return 0xFFE5;
    case 0x00AC: return 0xFFE2;
    case 0x2014: return 0x2015;
    case 0x2016: return 0x2225;
    case 0x203E: return 0xFFE3;
    case 0x301C: return 0xFF5E;
    default: return c;
  }
}

// ASCII in a double-byte text is stored as its full-width form.
char32_t full_width(char32_t c) {
  if (c == 0x20) return 0x3000;
  // "A" (0x41) becomes U+FF21 and "~" (0x7E) becomes U+FF5E. The space lies outside this offset,
  // hence its own case above.
  if (c >= 0x21 && c <= 0x7E) return c + 0xFEE0;
  return c;
}

// Every character mapped, an even length, and every pair a code of the strict table.
bool strictly_encoded(CharSet set, const whatwg::Encoded& e) {
  // An odd length means that some character was written as a single byte, which cannot be read in
  // pairs.
  if (e.unmappable || e.bytes.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < e.bytes.size(); i += 2) {
    const auto code = static_cast<std::uint16_t>(e.bytes[i] << 8 | e.bytes[i + 1]);
    if (!charset_strict::two_byte_code_allowed(set, code)) return false;
  }
  return true;
}

std::expected<Bytes, EncodeError> encode_double_byte(CharSet set, whatwg::DoubleByte codec, std::string_view text,
                                                   std::string_view field) {
  std::u32string chars = utf8::decode(text);
  if (set == CharSet::RisShiftJis) {
    for (char32_t& c : chars) c = shift_jis_form(c);
  }
  // The unwidened characters are kept so that an error can name "A" rather than its full-width
  // form.
  std::u32string wide = chars;
  for (char32_t& c : wide) c = full_width(c);
  // The text is encoded in one go; the slower pass over single characters runs only after a
  // failure.
  whatwg::Encoded all = whatwg::encode(codec, wide);
  if (strictly_encoded(set, all)) return std::move(all.bytes);
  // Name the culprit: the first character that does not encode alone.
  for (char32_t c : chars) {
    const char32_t one[1] = {full_width(c)};
    if (!strictly_encoded(set, whatwg::encode(codec, std::u32string_view(one, 1))))
      return std::unexpected(not_in_charset(field, c, set.disc_code()));
  }
  // Reached only if the whole text fails while each of its characters passes alone, so no
  // character can be blamed.
  return std::unexpected(EncodeInternal{"double-byte encoding refused a text whose every character encodes alone"});
}

std::expected<Bytes, EncodeError> encode_iso646(std::string_view text, std::string_view field) {
  Bytes out;
  for (char32_t c : utf8::decode(text)) {
    // Control characters, tab and line feed among them, are refused as well.
    if (c < 0x20 || c > 0x7E) return std::unexpected(not_in_charset(field, c, CharSet::Iso646.disc_code()));
    out.push_back(static_cast<std::uint8_t>(c));
  }
  return out;
}

}  // namespace

std::optional<CharSet> CharSet::from_wire_name(std::string_view name) noexcept {
  // The loop stops before "Reserved", so that name gives nullopt although wire_name can return it.
  for (std::uint8_t i = 0; i < 7; ++i) {
    if (kWireNames[i] == name) return from_disc_code(static_cast<std::uint8_t>(i + 1));
  }
  return std::nullopt;
}

std::string_view CharSet::wire_name() const noexcept { return kWireNames[discriminant()]; }

std::expected<Bytes, EncodeError> CharSet::encode(std::string_view text, std::string_view field) const {
  switch (kind_) {
    case Kind::Iso646: return encode_iso646(text, field);
    case Kind::Iso8859_1: return encode_iso8859_1(text, false, field, code_);
    case Kind::Iso8859_1Esc: return encode_iso8859_1(text, true, field, code_);
    // A reserved set refuses even an empty text, and reports character 0 because none is at fault.
    case Kind::Reserved: return std::unexpected(not_in_charset(field, 0, code_));
    case Kind::RisShiftJis:
    case Kind::KscKorean:
    case Kind::GbChinese:
    case Kind::Big5: break;
  }
  // The dereference holds because only the four double-byte kinds get here, and double_byte_codec
  // has a codec for each.
  return encode_double_byte(*this, *double_byte_codec(*this), text, field);
}

// Lists each refused character once, in order of first appearance, by encoding it alone.
std::vector<char32_t> CharSet::unencodable_chars(std::string_view text) const {
  std::vector<char32_t> out;
  std::u32string seen;
  for (char32_t c : utf8::decode(text)) {
    if (seen.find(c) != std::u32string::npos) continue;
    seen.push_back(c);
    // ESC is reported for Iso8859_1Esc although encode() accepts it there, in line with
    // refuse_new_escape_switch.
    bool refused = is_reserved() || (kind_ == Kind::Iso8859_1Esc && c == kEsc);
    if (!refused) refused = !encode(utf8::encode(c), "").has_value();
    if (refused) out.push_back(c);
  }
  return out;
}

std::expected<Bytes, EncodeError> encode_iso8859_1(std::string_view text, bool esc_allowed, std::string_view field,
                                                 std::uint8_t disc_code) {
  Bytes out;
  for (char32_t c : utf8::decode(text)) {
    // The range 0x80 to 0x9F is refused, and ESC passes only if the caller allows it.
    const bool stored = (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF) || (esc_allowed && c == kEsc);
    if (!stored) return std::unexpected(not_in_charset(field, c, disc_code));
    out.push_back(static_cast<std::uint8_t>(c));
  }
  return out;
}

std::expected<void, EncodeError> refuse_new_escape_switch(CharSet set, std::string_view text, std::string_view field) {
  // A byte search is enough, since bytes of multi-byte UTF-8 characters are all 0x80 or above.
  if (set == CharSet::Iso8859_1Esc && text.find('\x1B') != std::string_view::npos)
    return std::unexpected(EscapeSwitchNotWritten{std::string(field)});
  return {};
}

std::optional<std::string> decode_special_string(std::span<const std::uint8_t> buffer, std::size_t offset,
                                                 CharSet set) {
  // An offset equal to the size passes here and gives nullopt below, because no byte is read.
  if (offset > buffer.size()) return std::nullopt;
  const std::size_t unit = set.terminator_width();
  std::size_t end = offset;
  while (end < buffer.size()) {
    // Zeros are tested by whole units counted from the offset. With a width of 2, 82 A0 00 00 ends
    // after two bytes, while the zero in 41 00 42 43 ends nothing. A last unit cut short by the
    // buffer ends the text if its bytes are zero.
    const std::size_t n = std::min(unit, buffer.size() - end);
    bool all_zero = true;
    for (std::size_t k = 0; k < n; ++k) all_zero = all_zero && buffer[end + k] == 0;
    if (all_zero) break;
    end += n;
  }
  if (end == offset) return std::nullopt;
  auto bytes = buffer.subspan(offset, end - offset);
  if (const auto codec = double_byte_codec(set)) {
    // The NUL that pads a text ending on an odd byte to a whole unit.
    while (!bytes.empty() && bytes.back() == 0) bytes = bytes.first(bytes.size() - 1);
    return utf8::encode(whatwg::decode(*codec, bytes));
  }
  return latin1_to_utf8(bytes);
}

// One zero byte ends the text whatever the character set, and a missing terminator means reading
// to the end of the buffer.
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
      // A switch is ESC, "-" and a letter. After ESC - B, characters from 0xA0 to 0xFF are read by
      // part 2 until another switch. Adding 2 here plus the loop's own step skips all three
      // characters.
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
      // The first unknown escape sends the upper half back to part 1 and ends switching for good:
      // it and every later ESC are copied as ordinary characters.
      part = 1;
      out.unrecognised = true;
      utf8::append(out.text, c);
      continue;
    }
    // Part 1 needs no lookup, as its upper half has the same values as the code points.
    if (c >= 0xA0 && c <= 0xFF && part != 1) {
      utf8::append(out.text, whatwg::decode_iso8859(part, static_cast<std::uint8_t>(c)));
    } else {
      utf8::append(out.text, c);
    }
  }
  return out;
}

}  // namespace sacd_core::text
