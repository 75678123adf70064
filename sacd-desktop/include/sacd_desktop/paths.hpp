#pragma once
// Length limits of paths: a name may hold at most 255 UTF-16 units and a whole
// path at most 259, so that an extracted folder still opens on every system
// the files move to; on this platform a name may also hold at most 255 bytes
// of UTF-8, which the file system enforces when the file is created.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace sacd_desktop::paths {

inline constexpr std::size_t COMPONENT_LIMIT = 255;
inline constexpr std::size_t PATH_LIMIT = 259;

// UTF-16 code units of a UTF-8 text: one per character up to U+FFFF, two per
// character above; an ill-formed sequence counts as one replacement character.
std::size_t utf16_units(std::string_view text);

struct Fine {
  bool operator==(const Fine&) const = default;
};

// The first path component over the limit. `units` counts UTF-16 units, or
// UTF-8 bytes when `in_utf8_bytes` is set (a name short enough in UTF-16
// units but too long for this platform's file systems).
struct ComponentTooLong {
  std::string component;
  std::size_t units;
  std::size_t limit = COMPONENT_LIMIT;
  bool in_utf8_bytes = false;
  bool operator==(const ComponentTooLong&) const = default;
};

// The whole path has PATH_LIMIT + 1 units or more.
struct PathTooLong {
  std::size_t units;
  std::size_t limit = PATH_LIMIT;
  bool operator==(const PathTooLong&) const = default;
};

using LengthVerdict = std::variant<Fine, ComponentTooLong, PathTooLong>;

LengthVerdict length_verdict(const std::filesystem::path& path);

}  // namespace sacd_desktop::paths
