#pragma once
// Naming every sector of a file-system area after the standard that defines
// it: by the sector's own bytes first, then by the ISO 9660 path tables and
// directories the primary volume descriptor and the type L path table place.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sacd_core/base/fs_error.hpp"
#include "sacd_core/io/source.hpp"

namespace sacd_core::fs::sector_map {

enum class NamedSectorKind : std::uint8_t { Iso9660 = 0, Udf = 1, Zero = 2, Unnamed = 3 };

struct NamedSector {
  std::string name;       // "ISO9660 Primary Volume Descriptor"
  std::string_view spec;  // "ECMA-119 2nd ed. §8.4 / 6th ed. §9.4"; "-" when unnamed
  std::uint64_t lsn = 0;
  NamedSectorKind kind = NamedSectorKind::Unnamed;
  bool operator==(const NamedSector&) const = default;
};

// One entry per LSN of [first_lsn, last_lsn], ascending; empty when
// first_lsn > last_lsn. A sector that cannot be read ends the call with
// that error.
FsResult<std::vector<NamedSector>> name_sectors(const ByteSource& source, std::uint64_t first_lsn,
                                                std::uint64_t last_lsn);

// The same sectors handed to `visit` one at a time, in order, so that a
// caller keeps only what it needs of a range of any length.
FsResult<void> visit_sectors(const ByteSource& source, std::uint64_t first_lsn, std::uint64_t last_lsn,
                             const std::function<void(NamedSector&&)>& visit);

}  // namespace sacd_core::fs::sector_map
