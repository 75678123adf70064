#pragma once
// The seven SACD text character sets (plus the reserved codes) and what the
// system does with them: encoding, decoding, and showing set-7 escapes.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sacd_core/text/encode_error.hpp"

namespace sacd_core::text {

// A Text_Channels character set. On disc it is the Character_Set_Code byte,
// which is the discriminant + 1; any code other than 1..7 is `Reserved`, which
// keeps the byte so that refusals and displays can show it.
class CharSet {
 public:
  enum class Kind : std::uint8_t {
    Iso646 = 0,
    Iso8859_1 = 1,
    RisShiftJis = 2,
    KscKorean = 3,
    GbChinese = 4,
    Big5 = 5,
    Iso8859_1Esc = 6,
    Reserved = 7,
  };

  static const CharSet Iso646;
  static const CharSet Iso8859_1;
  static const CharSet RisShiftJis;
  static const CharSet KscKorean;
  static const CharSet GbChinese;
  static const CharSet Big5;
  static const CharSet Iso8859_1Esc;
  // A reserved set carrying `code` as read from the disc.
  static constexpr CharSet Reserved(std::uint8_t code) noexcept { return CharSet(Kind::Reserved, code); }

  // 1..7 give the set with discriminant code - 1; every other byte gives Reserved(code).
  static constexpr CharSet from_disc_code(std::uint8_t code) noexcept {
    if (code >= 1 && code <= 7) return CharSet(static_cast<Kind>(code - 1), code);
    return Reserved(code);
  }

  // The set whose wire name equals `name` exactly (case-sensitive); nothing for
  // any other text, "Reserved" included.
  static std::optional<CharSet> from_wire_name(std::string_view name) noexcept;

  constexpr Kind kind() const noexcept { return kind_; }
  constexpr std::uint8_t discriminant() const noexcept { return static_cast<std::uint8_t>(kind_); }
  // The Character_Set_Code byte: discriminant + 1, or the byte a reserved set carries.
  constexpr std::uint8_t disc_code() const noexcept { return code_; }
  constexpr bool is_reserved() const noexcept { return kind_ == Kind::Reserved; }
  // RisShiftJis, KscKorean, GbChinese and Big5: two bytes a character.
  constexpr bool is_double_byte() const noexcept {
    return kind_ == Kind::RisShiftJis || kind_ == Kind::KscKorean || kind_ == Kind::GbChinese ||
           kind_ == Kind::Big5;
  }
  // Bytes of the zero unit that ends a stored text: 2 for the double-byte sets, else 1.
  constexpr std::size_t terminator_width() const noexcept { return is_double_byte() ? 2 : 1; }
  // The variant name ("Iso646" ... "Iso8859_1Esc"); "Reserved" for a reserved set.
  std::string_view wire_name() const noexcept;

  // The stored bytes of `text` (UTF-8) in this set, without terminator, or
  // CharacterNotInCharset naming the first character the set cannot hold and
  // `field`. Double-byte sets store every character as one two-byte code of
  // the set's strict table (ASCII goes to its full-width form); a reserved set
  // refuses every text. Callers write an empty field themselves.
  std::expected<std::vector<std::uint8_t>, EncodeError> encode(std::string_view text,
                                                                         std::string_view field) const;

  // The distinct characters of `text` that this set cannot store, in order of
  // first appearance (ESC counts as one in Iso8859_1Esc: no new escape switch
  // is ever written). Empty when the whole text fits.
  std::vector<char32_t> unencodable_chars(std::string_view text) const;

  friend constexpr bool operator==(CharSet, CharSet) noexcept = default;

 private:
  constexpr CharSet(Kind kind, std::uint8_t code) noexcept : kind_(kind), code_(code) {}
  Kind kind_;
  std::uint8_t code_;
};

inline constexpr CharSet CharSet::Iso646{CharSet::Kind::Iso646, 1};
inline constexpr CharSet CharSet::Iso8859_1{CharSet::Kind::Iso8859_1, 2};
inline constexpr CharSet CharSet::RisShiftJis{CharSet::Kind::RisShiftJis, 3};
inline constexpr CharSet CharSet::KscKorean{CharSet::Kind::KscKorean, 4};
inline constexpr CharSet CharSet::GbChinese{CharSet::Kind::GbChinese, 5};
inline constexpr CharSet CharSet::Big5{CharSet::Kind::Big5, 6};
inline constexpr CharSet CharSet::Iso8859_1Esc{CharSet::Kind::Iso8859_1Esc, 7};

// The coder shared by Iso8859_1 (ESC not allowed, disc code 2) and
// Iso8859_1Esc (ESC allowed, disc code 7): U+0020..U+007E and U+00A0..U+00FF
// are stored as one byte each, and U+001B too when `esc_allowed`.
std::expected<std::vector<std::uint8_t>, EncodeError> encode_iso8859_1(std::string_view text,
                                                                                 bool esc_allowed,
                                                                                 std::string_view field,
                                                                                 std::uint8_t disc_code);

// EscapeSwitchNotWritten for `field` when `set` is Iso8859_1Esc and the text
// holds the byte 0x1B; every other set passes.
std::expected<void, EncodeError> refuse_new_escape_switch(CharSet set, std::string_view text,
                                                                    std::string_view field);

// The text stored at `offset` of `buffer` in `set`: whole units (two bytes for
// a double-byte set, else one), counted from the offset, up to the first
// all-zero unit or the buffer's end (a final partial unit included). Double-byte
// sets are decoded with their codec (malformed sequences become U+FFFD); every
// other set maps each byte to the character of the same code point. Nothing
// when the offset is beyond the buffer or the text is empty.
std::optional<std::string> decode_special_string(std::span<const std::uint8_t> buffer, std::size_t offset,
                                                 CharSet set);

// A web link stored at `offset`: the bytes up to the first zero byte or the
// buffer's end, each byte as the character of the same code point. Nothing
// when the offset is at or beyond the end or the text is empty.
std::optional<std::string> decode_weblink_string(std::span<const std::uint8_t> buffer, std::size_t offset);

struct Code7Shown {
  std::string text;
  bool unrecognised = false;  // an escape sequence was not recognised
};

// A set-7 text (already decoded byte for character) as it is shown: ESC "-"
// followed by A, B, C, D or L switches the upper half to ISO 8859-1, -2, -3,
// -4 or -5 and is not shown. Any other ESC is shown as it is, returns the upper
// half to ISO 8859-1 and stops escape interpretation for the rest of the text.
Code7Shown code7_shown(std::string_view text);

}  // namespace sacd_core::text
