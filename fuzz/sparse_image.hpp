#pragma once
// The fuzz input form of a disc image whose sectors are mostly zero: a list
// of records, each a sector number (two bytes, little-endian, below 4096)
// and up to 2048 bytes of that sector. The image runs to the highest sector
// named; every sector not named is zero. make_fuzz_seeds writes the bridge
// file systems of the kit's images in this form, so the fuzzer mutates only
// the sectors that hold something.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace fuzz {

inline constexpr std::size_t kSector = 2048;
inline constexpr std::size_t kRecord = 2 + kSector;
inline constexpr std::uint32_t kMaxSectors = 4096;

inline std::uint32_t record_lsn(const std::uint8_t* r) {
  return (static_cast<std::uint32_t>(r[0]) | static_cast<std::uint32_t>(r[1]) << 8) % kMaxSectors;
}

inline std::vector<std::uint8_t> sparse_image(std::span<const std::uint8_t> in) {
  std::uint32_t sectors = 0;
  for (std::size_t at = 0; at + 2 <= in.size(); at += kRecord) sectors = std::max(sectors, record_lsn(&in[at]) + 1);
  std::vector<std::uint8_t> image(std::size_t{sectors} * kSector, 0);
  for (std::size_t at = 0; at + 2 <= in.size(); at += kRecord) {
    const std::size_t n = std::min(kSector, in.size() - at - 2);
    std::memcpy(&image[std::size_t{record_lsn(&in[at])} * kSector], &in[at + 2], n);
  }
  return image;
}

// The inverse, for the seeds: every sector of `image` below `below` that is
// not all zero, then an empty record naming the image's last sector (within
// the form's reach), so the image keeps its length.
inline std::vector<std::uint8_t> sparse_records(std::span<const std::uint8_t> image, std::size_t below) {
  std::vector<std::uint8_t> out;
  auto put_lsn = [&](std::size_t s) {
    out.push_back(static_cast<std::uint8_t>(s & 0xFF));
    out.push_back(static_cast<std::uint8_t>(s >> 8));
  };
  const std::size_t sectors = std::min<std::size_t>(image.size() / kSector, kMaxSectors);
  for (std::size_t s = 0; s < std::min(sectors, below); ++s) {
    const auto sector = image.subspan(s * kSector, kSector);
    if (std::all_of(sector.begin(), sector.end(), [](std::uint8_t b) { return b == 0; })) continue;
    put_lsn(s);
    out.insert(out.end(), sector.begin(), sector.end());
  }
  if (sectors > 0) put_lsn(sectors - 1);
  return out;
}

}  // namespace fuzz
