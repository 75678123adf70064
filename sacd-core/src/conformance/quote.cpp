/*
 * Turns text into a double-quoted string for messages, decoding it to code points and escaping
 * those that would be misread or are listed in a generated table.
 */
#include "sacd_core/conformance/quote.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "conformance/generated/escaped_code_points.hpp"
#include "sacd_core/text/utf8.hpp"

namespace sacd_core::conformance::quote {

bool escaped(char32_t c) {
  const std::span<const generated::CodeRange> table(generated::ESCAPED, generated::ESCAPED_COUNT);
  // Finds the first range that starts after c, so the one before it is the only candidate. This
  // needs a table sorted by lo without overlaps. With ranges 10..20 and 40..50, 30 is tested
  // against 10..20 and is not escaped.
  auto it = std::ranges::upper_bound(table, c, {}, &generated::CodeRange::lo);
  return it != table.begin() && c <= std::prev(it)->hi;
}

std::string_view unicode_version() { return generated::UNICODE_VERSION; }

std::string quoted(std::string_view utf8_text) {
  std::string out = "\"";
  for (char32_t c : utf8::decode(utf8_text)) {
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case 0: out += "\\0"; break;
      case U'\t': out += "\\t"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      default:
        if (escaped(c)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          utf8::append(out, c);
        }
    }
  }
  out += '"';
  return out;
}

std::string quoted(std::span<const std::uint8_t> bytes) {
  return quoted(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace sacd_core::conformance::quote
