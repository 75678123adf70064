/*
 * Turns dotted version text into a major/minor pair and maps certain keys to the version they
 * start from. Both text readers pass their pieces through read_u32, which trims Unicode white
 * space before parsing. parse demands exactly two numbers, while at_least_1_30_lenient tolerates a
 * missing or extra part and takes its threshold from since, so the two share one table.
 */
#include "orvisk/sacd/trevane/field_version.hpp"

#include <string>

#include "sacd_core/text/utf8.hpp"

namespace orvisk::sacd::trevane::field_version {
namespace {

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::u32string trimmed(std::string_view piece) {
  std::u32string chars = sacd_core::utf8::decode(piece);
  std::size_t b = 0, e = chars.size();
  while (b < e && is_white_space(chars[b])) ++b;
  while (e > b && is_white_space(chars[e - 1])) --e;
  return chars.substr(b, e - b);
}

// One leading plus sign is allowed: " +007 " gives 7, while "", "+" and "-1" give nothing.
std::optional<std::uint32_t> read_u32(std::string_view piece) {
  const std::u32string s = trimmed(piece);
  std::size_t i = 0;
  if (i < s.size() && s[i] == U'+') ++i;
  if (i == s.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < U'0' || s[i] > U'9') return std::nullopt;
    value = value * 10 + (s[i] - U'0');
    // Testing after each digit keeps the 64-bit value from wrapping, however long the text is.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<Version> parse(std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || text.find('.', dot + 1) != std::string_view::npos) return std::nullopt;
  const auto major = read_u32(text.substr(0, dot));
  const auto minor = read_u32(text.substr(dot + 1));
  if (!major || !minor) return std::nullopt;
  return Version{*major, *minor};
}

std::optional<Version> since(std::string_view key) {
  if (key == "describe.web_link" || key == "extracted.weblink" || key == "report.tt.copyright" ||
      key == "report.tt.copyright_ph")
    return Version{1, 30};
  if (key == "describe.extra_areas") return Version{2, 0};
  return std::nullopt;
}

// "2" and "1.30.5" pass; "1" fails for want of a minor, and "x.40" fails because an unreadable
// major counts as 0.
bool at_least_1_30_lenient(std::string_view text) {
  const std::size_t dot = text.find('.');
  const std::uint32_t major = read_u32(text.substr(0, dot)).value_or(0);
  std::optional<std::uint32_t> minor;
  if (dot != std::string_view::npos) {
    std::string_view rest = text.substr(dot + 1);
    minor = read_u32(rest.substr(0, rest.find('.')));
  }
  // Dereferenced unchecked, so since must keep an entry for this key.
  const Version threshold = *since("report.tt.copyright");
  if (major != threshold.major) return major > threshold.major;
  return minor.has_value() && *minor >= threshold.minor;
}

}  // namespace orvisk::sacd::trevane::field_version
