/*
 * Splits one track list sector into two runs of 4-byte entries plus the bytes behind each run, and
 * builds the sector again from those parts. Both directions use the same offsets, so a sector that
 * was read can be written back byte for byte. Entry i of the first run and entry i of the second
 * belong to the same track.
 */
#include "records/track_list_layout.hpp"
#include "sacd_core/base/geometry.hpp"

#include <fmt/format.h>

#include "sacd_core/base/endian.hpp"

namespace sacd_core::detail {

std::expected<TrackListHalves, SacdError> read_track_list(std::span<const std::uint8_t> sector,
                                                         const char (&sig)[9], std::size_t n) {
  if (!has_signature(sector, sig)) return std::unexpected(malformed(fmt::format("missing {} magic", sig)));
  if (sector.size() != geometry::SECTOR_SIZE)
    return std::unexpected(
        malformed(fmt::format("{} sector is {} bytes, must be {}", sig, sector.size(), geometry::SECTOR_SIZE)));
  TrackListHalves h;
  h.first.reserve(n);
  h.second.reserve(n);
  // Track i sits at 8 + 4 * i and again 1020 bytes later: track 2 is read from bytes 16 and 1036.
  for (std::size_t i = 0; i < n; ++i) {
    h.first.push_back(take<4>(sector, 8 + 4 * i));
    h.second.push_back(take<4>(sector, 8 + kTrackListHalf + 4 * i));
  }
  // With 10 tracks this keeps bytes 48 to 1027; with 255 tracks the half is full and the rest is
  // empty.
  h.rest_first = slice(sector, 8 + 4 * n, 8 + kTrackListHalf);
  h.rest_second = slice(sector, 8 + kTrackListHalf + 4 * n, geometry::SECTOR_SIZE);
  return h;
}

std::expected<std::vector<std::uint8_t>, SacdError> write_track_list(
    const char (&sig)[9], const TrackListNames& names, const std::vector<Entry4>& first,
    const std::vector<Entry4>& second, const std::vector<std::uint8_t>& rest_first,
    const std::vector<std::uint8_t>& rest_second) {
  if (first.size() != second.size())
    return std::unexpected(malformed(fmt::format("{} has {} {} but {} {}", names.record, first.size(),
                                                 names.first_plural, second.size(), names.second_plural)));
  const std::size_t n = first.size();
  if (n > kTrackListMax)
    return std::unexpected(malformed(
        fmt::format("{} has {} tracks, the SACD maximum is {}", names.record, n, kTrackListMax)));
  // The cap above keeps this from wrapping: 255 tracks leave 0 bytes, 10 tracks leave 980.
  const std::size_t gap = kTrackListHalf - 4 * n;
  if (rest_first.size() != gap)
    return std::unexpected(malformed(fmt::format("{} reserved-after-starts is {} bytes, does not fill the gap",
                                                 names.record, rest_first.size())));
  if (rest_second.size() != gap)
    return std::unexpected(malformed(fmt::format("{} {} is {} bytes, does not fill the sector", names.record,
                                                 names.second_rest, rest_second.size())));
  std::vector<std::uint8_t> out(geometry::SECTOR_SIZE, 0);
  put_signature(out, sig);
  for (std::size_t i = 0; i < n; ++i) {
    put(out, 8 + 4 * i, first[i]);
    put(out, 8 + kTrackListHalf + 4 * i, second[i]);
  }
  put_bytes(out, 8 + 4 * n, rest_first);
  put_bytes(out, 8 + kTrackListHalf + 4 * n, rest_second);
  return out;
}

}  // namespace sacd_core::detail
