/*
 * Reads one whole sector by its LSN, giving nullopt when the byte offset would overflow or when
 * the seek or the read fails.
 */
#include "sacd_core/cross_copy.hpp"

#include <limits>

namespace sacd_core::cross_copy {

std::optional<std::vector<std::uint8_t>> try_read_sector(file::ReadFile& file, std::uint64_t lsn) {
  if (lsn > std::numeric_limits<std::uint64_t>::max() / file::kSectorSize) return std::nullopt;
  if (!file.seek(lsn * file::kSectorSize)) return std::nullopt;
  std::vector<std::uint8_t> sector(file::kSectorSize);
  if (!file.read_exact(sector)) return std::nullopt;
  return sector;
}

}  // namespace sacd_core::cross_copy
