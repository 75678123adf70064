/*
 * Replaces typographic characters with plain ASCII, but only those the caller lists as blocked.
 * The table is first narrowed to its blocked rows; if none remain, the text is returned as it
 * came. Otherwise it is walked one code point at a time, and whatever matches no active row is
 * copied byte for byte.
 */
#include "sacd_desktop/substitute.hpp"

#include <algorithm>
#include <array>

#include "sacd_desktop/unicode.hpp"

namespace sacd_desktop::substitute {
namespace {

struct Row {
  char32_t from;
  std::string_view to;
};

constexpr std::array<Row, 18> TABLE = {{
    {0x2019, "'"},  {0x2018, "'"},  {0x201B, "'"},  {0x2032, "'"},   {0x201C, "\""}, {0x201D, "\""},
    {0x201E, "\""}, {0x2033, "\""}, {0x2010, "-"},  {0x2011, "-"},   {0x2012, "-"},  {0x2013, "-"},
    {0x2014, "-"},  {0x2015, "-"},  {0x2212, "-"},  {0x2026, "..."}, {0x2116, "No."}, {0x00A0, " "},
}};

}  // namespace

Substituted substitute_blocked(std::string_view text, std::span<const char32_t> blocked) {
  // Only the table's characters can change; decide once which are blocked.
  std::array<bool, TABLE.size()> active{};
  bool any = false;
  for (std::size_t i = 0; i < TABLE.size(); ++i) {
    active[i] = std::find(blocked.begin(), blocked.end(), TABLE[i].from) != blocked.end();
    any = any || active[i];
  }
  Substituted result;
  if (!any) {
    result.text = text;
    return result;
  }
  result.text.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto d = unicode::decode_at(text, pos);
    std::size_t row = TABLE.size();
    // Bytes that do not decode never match a row, so they pass through unchanged.
    if (d.valid) {
      for (std::size_t i = 0; i < TABLE.size(); ++i) {
        if (active[i] && TABLE[i].from == d.cp) row = i;
      }
    }
    if (row < TABLE.size()) {
      result.text += TABLE[row].to;
      // Counts replaced characters, not written ones: an ellipsis turned into "..." adds one.
      ++result.count;
    } else {
      result.text.append(text.substr(pos, d.len));
    }
    pos += d.len;
  }
  return result;
}

}  // namespace sacd_desktop::substitute
