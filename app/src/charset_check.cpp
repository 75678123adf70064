/*
 * Looks up a character set by its wire name and collects, text by text, the characters it cannot
 * encode, refusing an unknown or reserved set before any text is examined.
 */
#include "orvisk/charset_check.hpp"

#include "sacd_core/text/text.hpp"
#include "sacd_core/text/utf8.hpp"

namespace orvisk::charset_check {

std::expected<Report, std::string> validate_text_charset(std::span<const std::string> texts, std::string_view wire_name) {
  const auto set = sacd_core::text::CharSet::from_wire_name(wire_name);
  if (!set || set->is_reserved()) return std::unexpected("unknown charset name: " + std::string(wire_name));
  Report report;
  report.charset_code = set->disc_code();
  for (const std::string& text : texts) {
    std::vector<std::string> bad;
    for (char32_t c : set->unencodable_chars(text)) {
      std::string one;
      sacd_core::utf8::append(one, c);
      bad.push_back(std::move(one));
    }
    // Pushed even when empty, so bad_chars[i] belongs to texts[i].
    report.bad_chars.push_back(std::move(bad));
  }
  return report;
}

}  // namespace orvisk::charset_check
