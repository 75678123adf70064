/*
 * Reads one whole sector by number, turning each failure of the seek or read into an empty result.
 */
#include "sacd_core/io/cross_copy.hpp"
#include "sacd_core/base/geometry.hpp"

#include <limits>

namespace sacd_core::cross_copy {

std::optional<std::vector<std::uint8_t>> try_read_sector(file::ReadFile& file, std::uint64_t lsn) {
  // Rejects sector numbers whose byte offset would wrap and land elsewhere in the file.
  if (lsn > std::numeric_limits<std::uint64_t>::max() / geometry::SECTOR_SIZE) return std::nullopt;
  if (!file.seek(lsn * geometry::SECTOR_SIZE)) return std::nullopt;
  std::vector<std::uint8_t> sector(geometry::SECTOR_SIZE);
  if (!file.read_exact(sector)) return std::nullopt;
  return sector;
}

}  // namespace sacd_core::cross_copy
