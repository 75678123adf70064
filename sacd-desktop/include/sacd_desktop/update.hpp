#pragma once
// Version texts as the project's web site publishes them: "2.13.0".
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sacd_desktop::update {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  auto operator<=>(const Version&) const = default;
};

// Exactly three dot-separated numbers of one to six ASCII digits each, with
// white space (Unicode's) allowed around the whole and nothing else: no "v",
// no suffix, no byte-order mark. At most 20 bytes once trimmed.
std::optional<Version> parse_semver3(std::string_view text);

// "2.13.0": decimal, without leading zeros.
std::string to_text(const Version& version);

}  // namespace sacd_desktop::update
