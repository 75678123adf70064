#pragma once
// The fixed geometry of an SACD image: 2048-byte sectors, and the sector
// numbers at which the disc's own tables always stand.
#include <array>
#include <cstddef>
#include <cstdint>

namespace sacd_core::geometry {

// Bytes in one sector; a disc address is a sector number, its byte offset the
// number times this.
inline constexpr std::size_t SECTOR_SIZE = 2048;

// The three copies of the Master TOC group (Master TOC, eight Master Text
// sectors, Manufacturer sector), ten sectors each.
inline constexpr std::uint64_t MASTER_TOC_LSN = 510;
inline constexpr std::array<std::uint64_t, 3> MASTER_TOC_COPY_LSNS = {510, 520, 530};
// Within a copy: the first Master Text sector and the Manufacturer sector.
inline constexpr std::uint64_t MASTER_TEXT_FIRST = 1;
inline constexpr std::uint64_t MANUFACTURER = 9;
// Sectors 540 to 543 are reserved; the first area's TOC may start at 544.
inline constexpr std::uint64_t MASTER_TOC_MIRROR_LSN = 540;
inline constexpr std::uint64_t HEAD_SECTORS = 544;

}  // namespace sacd_core::geometry
