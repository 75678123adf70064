/*
 * Converts CharSet values to and from their wire names through one table ordered by discriminant.
 */
#include "sacd_core/text.hpp"

#include <array>

namespace sacd_core::text {
namespace {

constexpr std::array<std::string_view, 8> kWireNames = {
    "Iso646", "Iso8859_1", "RisShiftJis", "KscKorean", "GbChinese", "Big5", "Iso8859_1Esc", "Reserved",
};

}  // namespace

std::optional<CharSet> CharSet::from_wire_name(std::string_view name) noexcept {
  // Stops before Reserved, which therefore yields nullopt; index 2, RisShiftJis, becomes disc code
  // 3.
  for (std::uint8_t i = 0; i < 7; ++i) {
    if (kWireNames[i] == name) return from_disc_code(static_cast<std::uint8_t>(i + 1));
  }
  return std::nullopt;
}

std::string_view CharSet::wire_name() const noexcept { return kWireNames[discriminant()]; }

}  // namespace sacd_core::text
