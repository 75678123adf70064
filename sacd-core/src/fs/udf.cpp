/*
 * Reads the UDF anchor and the volume descriptor sequence its extents point to, turning raw
 * sectors into typed descriptors. Both readers check the 16-byte tag's checksum before they use
 * its identifier, and a failed check ends the parse with an error. The body CRC is not part of
 * that gate: it is judged separately, by rereading each descriptor at the image offset kept during
 * parsing. One function works on a caller's sector buffer instead, rewriting a stale CRC together
 * with the checksum that covers it.
 */
#include "sacd_core/fs/udf.hpp"
#include "sacd_core/base/geometry.hpp"

#include <array>

#include <fmt/format.h>

#include "fs/bytes.hpp"

namespace sacd_core::fs::udf {

namespace {

using bytes::le16;
using bytes::le32;

std::unexpected<FsError> refuse(std::string text) { return std::unexpected(FsError::unrecognised(std::move(text))); }

constexpr std::array<std::uint16_t, 256> make_crc_table() {
  std::array<std::uint16_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i << 8;
    // Only bit 15 is tested, so bits shifted above it do no harm and the final cast drops them.
    // For i = 1, c starts at 0x0100, reaches 0x8000 after seven shifts, and the eighth step leaves
    // 0x1021.
    for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? ((c << 1) ^ 0x1021) : (c << 1);
    t[i] = static_cast<std::uint16_t>(c);
  }
  return t;
}
constexpr auto CRC_TABLE = make_crc_table();

ExtentAd extent_at(std::span<const std::uint8_t> b, std::size_t at) { return {le32(b, at), le32(b, at + 4)}; }

}  // namespace

std::uint8_t tag_checksum(std::span<const std::uint8_t> tag) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    // Byte 4 holds the checksum itself, so it is left out; the sum of the other 15 bytes is kept
    // modulo 256.
    if (i != 4) sum += tag[i];
  }
  return static_cast<std::uint8_t>(sum);
}

bool tag_checksum_ok(std::span<const std::uint8_t> tag) { return tag_checksum(tag) == tag[4]; }

std::uint16_t descriptor_crc(std::span<const std::uint8_t> body) {
  std::uint16_t crc = 0;
  for (std::uint8_t b : body) crc = static_cast<std::uint16_t>((crc << 8) ^ CRC_TABLE[((crc >> 8) ^ b) & 0xFF]);
  return crc;
}

FsResult<Avdp> Avdp::parse_at(const ByteSource& src, std::uint64_t lsn) {
  // 32 bytes are enough: the 16-byte tag, then two 8-byte extents at 16 and 24.
  auto d = src.read_at(lsn * geometry::SECTOR_SIZE, 32);
  if (!d) return std::unexpected(d.error());
  const auto& b = *d;
  if (!tag_checksum_ok(b)) {
    return refuse(fmt::format("UDF AVDP at logical sector {} has an invalid Descriptor Tag checksum", lsn));
  }
  if (const auto id = le16(b, 0); id != 2) {
    return refuse(fmt::format("UDF AVDP tag_id != 2 at logical sector {} (got {})", lsn, id));
  }
  return Avdp{lsn * geometry::SECTOR_SIZE, extent_at(b, 16), extent_at(b, 24)};
}

std::uint64_t vol_desc_offset(const VolDesc& d) {
  return std::visit([](const auto& v) { return v.offset; }, d);
}

FsResult<std::vector<VolDesc>> read_vds_extent(const ByteSource& src, ExtentAd extent) {
  // Division drops a trailing partial sector, so an extent shorter than one sector gives an empty
  // list without any read.
  const std::uint64_t n = extent.length / geometry::SECTOR_SIZE;
  std::vector<VolDesc> out;
  if (n == 0) return out;
  const std::uint64_t window = std::min<std::uint64_t>(n, MAX_VDS_SECTORS);
  for (std::uint64_t i = 0; i < window; ++i) {
    const std::uint64_t lsn = std::uint64_t{extent.location} + i;
    const std::uint64_t off = lsn * geometry::SECTOR_SIZE;
    auto d = src.read_at(off, geometry::SECTOR_SIZE);
    if (!d) return std::unexpected(d.error());
    const auto& b = *d;
    const std::uint16_t id = le16(b, 0);
    // An identifier of 0 marks unused space and ends the sequence without a terminator. What was
    // collected so far is returned as a success, not an error.
    if (id == 0) return out;
    if (!tag_checksum_ok(b)) {
      return refuse(
          fmt::format("UDF volume descriptor at logical sector {} has an invalid Descriptor Tag checksum", lsn));
    }
    const std::uint16_t crc_length = le16(b, 10);
    switch (id) {
      case 1:
        out.emplace_back(PrimaryVd{off, crc_length, extent_at(b, 328), extent_at(b, 336)});
        break;
      case 4:
        out.emplace_back(ImplementationUseVd{off});
        break;
      case 5:
        out.emplace_back(PartitionVd{off, le16(b, 22), le32(b, 188), le32(b, 192), crc_length});
        break;
      case 6:
        out.emplace_back(LogicalVolumeVd{off, le32(b, 212), extent_at(b, 432), crc_length});
        break;
      case 7:
        out.emplace_back(UnallocatedSpaceVd{off, crc_length, le32(b, 20), off + 24});
        break;
      case 8:
        out.emplace_back(TerminatingVd{off});
        return out;
      default:
        return refuse(fmt::format("UDF volume descriptor sequence has an unhandled descriptor type {} at sector {}",
                                  id, lsn));
    }
  }
  // Reached only when neither a terminator nor an identifier of 0 was met. A short extent read to
  // its end is accepted, but one cut off by the window might still hold descriptors that matter.
  if (n > MAX_VDS_SECTORS) {
    return refuse(fmt::format(
        "UDF Volume Descriptor Sequence at logical sector {} has no Terminating Descriptor within the first 64 "
        "Sector(s) (the extent declares {}); refusing rather than acting on a partial descriptor set",
        extent.location, n));
  }
  return out;
}

// The result has three states: true or false is a real verdict, while nullopt means there was
// nothing to judge, either because a read failed or because the tag declares a CRC length of 0.
std::optional<bool> descriptor_crc_ok_at(const ByteSource& src, std::uint64_t offset) {
  auto tag = src.read_at(offset, 16);
  if (!tag) return std::nullopt;
  const std::uint16_t len = le16(*tag, 10);
  if (len == 0) return std::nullopt;
  auto d = src.read_at(offset, 16u + len);
  if (!d) return std::nullopt;
  return descriptor_crc(std::span(*d).subspan(16)) == le16(*d, 8);
}

CrcSurvey volume_descriptor_crc_survey(const ByteSource& src, const std::vector<VolDesc>& descs) {
  CrcSurvey s;
  for (const auto& d : descs) {
    const auto verdict = descriptor_crc_ok_at(src, vol_desc_offset(d));
    if (!verdict) continue;
    ++s.verdicts;
    if (!*verdict && !s.first_bad) s.first_bad = vol_desc_offset(d);
  }
  return s;
}

bool repair_descriptor_crc_in_place(std::span<std::uint8_t, 2048> sector) {
  const std::uint16_t len = le16(sector, 10);
  // The CRC body follows the 16-byte tag, so 2032 is the longest one a 2048-byte sector can hold.
  // False means the sector was left untouched, including when its CRC already matched.
  if (len == 0 || len > 2032) return false;
  const std::uint16_t crc = descriptor_crc(std::span<const std::uint8_t>(sector).subspan(16, len));
  if (crc == le16(sector, 8)) return false;
  sector[8] = static_cast<std::uint8_t>(crc & 0xFF);
  sector[9] = static_cast<std::uint8_t>(crc >> 8);
  // This must come after the CRC bytes are stored, because bytes 8 and 9 are part of the
  // checksum's sum.
  sector[4] = tag_checksum(sector);
  return true;
}

}  // namespace sacd_core::fs::udf
