#pragma once
// Which characters of some texts a text channel's character set cannot
// store: the editor asks while the person types, before any save.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvisk::charset_check {

struct Report {
  std::uint8_t charset_code = 0;                 // the set's Character_Set_Code, 1..7
  std::vector<std::vector<std::string>> bad_chars;  // per text: each character once, in order of first appearance
};

// The set named by its wire name ("Iso646" ... "Iso8859_1Esc", exactly);
// any other name, "Reserved" included, gives "unknown charset name: {name}".
std::expected<Report, std::string> validate_text_charset(std::span<const std::string> texts, std::string_view wire_name);

}  // namespace orvisk::charset_check
