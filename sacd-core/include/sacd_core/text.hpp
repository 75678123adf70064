#pragma once
// The seven SACD text character sets (plus the reserved codes) and what the
// system does with them: encoding, decoding, and showing set-7 escapes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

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

}  // namespace sacd_core::text
