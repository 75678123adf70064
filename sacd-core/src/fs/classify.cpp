/*
 * Decides whether a byte source looks like an ISO 9660 or UDF volume by comparing the five-byte
 * marks in sectors 16 to 31.
 */
#include "sacd_core/fs/classify.hpp"
#include "sacd_core/base/geometry.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace sacd_core::fs::classify {

namespace {

// The extra 1 steps over the type byte that precedes the mark.
constexpr std::uint64_t ISO_MARK_AT = 16 * geometry::SECTOR_SIZE + 1;

bool equals(std::span<const std::uint8_t> b, std::string_view s) {
  return b.size() == s.size() && std::equal(b.begin(), b.end(), s.begin(), [](std::uint8_t x, char c) {
           return x == static_cast<std::uint8_t>(c);
         });
}

}  // namespace

bool is_udf_recognition_mark(std::span<const std::uint8_t> mark) {
  constexpr std::array<std::string_view, 4> marks{"BEA01", "NSR02", "NSR03", "TEA01"};
  return std::any_of(marks.begin(), marks.end(), [&](std::string_view m) { return equals(mark, m); });
}

FsResult<bool> classify_checked(const ByteSource& src) {
  // Sector 16 must be present in full; a shorter source is a plain no, not an error.
  if (src.len() < 17 * geometry::SECTOR_SIZE) return false;
  auto iso = src.read_at(ISO_MARK_AT, 5);
  if (!iso) return std::unexpected(iso.error());
  if (equals(*iso, "CD001")) return true;
  for (std::uint64_t s = 16; s <= 31; ++s) {
    // Running out of sectors during the scan also means no, while a failed read is passed on.
    if ((s + 1) * geometry::SECTOR_SIZE > src.len()) return false;
    auto mark = src.read_at(s * geometry::SECTOR_SIZE + 1, 5);
    if (!mark) return std::unexpected(mark.error());
    if (is_udf_recognition_mark(*mark)) return true;
  }
  return false;
}

// Unlike classify_checked, this treats a failed read as no.
bool has_iso9660_vd(const ByteSource& src) {
  auto iso = src.read_at(ISO_MARK_AT, 5);
  return iso && equals(*iso, "CD001");
}

}  // namespace sacd_core::fs::classify
