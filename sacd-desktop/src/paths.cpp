/*
 * Measures each component and then the whole path in UTF-16 units, and returns the first limit
 * exceeded.
 */
#include "sacd_desktop/paths.hpp"

#include "sacd_desktop/unicode.hpp"

namespace sacd_desktop::paths {

std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto d = unicode::decode_at(text, pos);
    units += d.cp > 0xFFFF ? 2 : 1;
    pos += d.len;
  }
  return units;
}

LengthVerdict length_verdict(const std::filesystem::path& path) {
  for (const auto& part : path) {
    const std::string& name = part.native();
    const std::size_t units = utf16_units(name);
    if (units > COMPONENT_LIMIT) return ComponentTooLong{name, units};
    // Components must fit in bytes too: 100 characters of three bytes each are 100 units but 300
    // bytes.
    if (name.size() > COMPONENT_LIMIT) return ComponentTooLong{name, name.size(), COMPONENT_LIMIT, true};
  }
  const std::size_t units = utf16_units(path.native());
  if (units > PATH_LIMIT) return PathTooLong{units};
  return Fine{};
}

}  // namespace sacd_desktop::paths
