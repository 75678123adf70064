/*
 * Parses a version of exactly three dot-separated decimal numbers, ignoring white space around it,
 * and turns a version back into text.
 */
#include "sacd_desktop/update.hpp"

#include <array>

#include "sacd_desktop/unicode.hpp"

namespace sacd_desktop::update {

std::optional<Version> parse_semver3(std::string_view text) {
  const std::string_view trimmed = unicode::trim_white_space(text);
  // Three pieces of six digits and two dots make 20 characters, so nothing longer can pass.
  if (trimmed.size() > 20) return std::nullopt;
  std::array<std::uint64_t, 3> parts{};
  std::size_t start = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t dot = trimmed.find('.', start);
    const bool last = i + 1 == parts.size();
    // Two pieces leave the last one without a dot before it; a fourth piece
    // leaves a dot after the third.
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    const std::string_view piece = trimmed.substr(start, last ? std::string_view::npos : dot - start);
    // Six digits keep n at 999999 or less, so the sum below cannot overflow.
    if (piece.empty() || piece.size() > 6) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : piece) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    parts[i] = n;
    // After the last piece dot is npos and this wraps to 0, but the loop ends before start is used
    // again.
    start = dot + 1;
  }
  return Version{parts[0], parts[1], parts[2]};
}

std::string to_text(const Version& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
}

}  // namespace sacd_desktop::update
