#pragma once
// The volume layer of a bridge UDF file system: anchor, volume descriptor
// sequence, and the tag checksum and descriptor CRC every descriptor carries.
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "sacd_core/fs/error.hpp"
#include "sacd_core/fs/source.hpp"

namespace sacd_core::fs::udf {

inline constexpr std::uint64_t SECTOR = 2048;
// A volume descriptor sequence is read for at most this many sectors.
inline constexpr std::uint32_t MAX_VDS_SECTORS = 64;

// The sum of tag bytes 0..3 and 5..15, modulo 256 (`tag` holds 16 bytes).
std::uint8_t tag_checksum(std::span<const std::uint8_t> tag);
bool tag_checksum_ok(std::span<const std::uint8_t> tag);
// CRC-16 with polynomial 0x1021, initial value 0, no reflection, no final
// inversion.
std::uint16_t descriptor_crc(std::span<const std::uint8_t> body);

// An ECMA-167 extent_ad.
struct ExtentAd {
  std::uint32_t length = 0;    // bytes
  std::uint32_t location = 0;  // LSN
  bool operator==(const ExtentAd&) const = default;
};

struct Avdp {
  std::uint64_t offset = 0;
  ExtentAd main_vds;
  ExtentAd reserve_vds;

  static FsResult<Avdp> parse_at(const ByteSource& src, std::uint64_t lsn);
  bool operator==(const Avdp&) const = default;
};

struct PrimaryVd {
  std::uint64_t offset = 0;
  std::uint16_t crc_length = 0;
  ExtentAd volume_abstract;
  ExtentAd volume_copyright;
  bool operator==(const PrimaryVd&) const = default;
};
struct ImplementationUseVd {
  std::uint64_t offset = 0;
  bool operator==(const ImplementationUseVd&) const = default;
};
struct PartitionVd {
  std::uint64_t offset = 0;
  std::uint16_t partition_number = 0;
  std::uint32_t starting_location = 0;
  std::uint32_t length = 0;
  std::uint16_t crc_length = 0;
  bool operator==(const PartitionVd&) const = default;
};
struct LogicalVolumeVd {
  std::uint64_t offset = 0;
  std::uint32_t logical_block_size = 0;
  ExtentAd integrity_sequence;
  std::uint16_t crc_length = 0;
  bool operator==(const LogicalVolumeVd&) const = default;
};
struct UnallocatedSpaceVd {
  std::uint64_t offset = 0;
  std::uint16_t crc_length = 0;
  std::uint32_t ad_count = 0;
  std::uint64_t ads_offset = 0;
  bool operator==(const UnallocatedSpaceVd&) const = default;
};
struct TerminatingVd {
  std::uint64_t offset = 0;
  bool operator==(const TerminatingVd&) const = default;
};

// One descriptor of a Volume Descriptor Sequence.
using VolDesc =
    std::variant<PrimaryVd, ImplementationUseVd, PartitionVd, LogicalVolumeVd, UnallocatedSpaceVd, TerminatingVd>;

// The descriptor's byte offset in the image, whatever its kind.
std::uint64_t vol_desc_offset(const VolDesc& d);

// Descriptors of the sequence in sector order.
FsResult<std::vector<VolDesc>> read_vds_extent(const ByteSource& src, ExtentAd extent);

// Nothing when no verdict is possible (unreadable, CRC length 0).
std::optional<bool> descriptor_crc_ok_at(const ByteSource& src, std::uint64_t offset);

struct CrcSurvey {
  std::uint64_t verdicts = 0;
  std::optional<std::uint64_t> first_bad;
  bool operator==(const CrcSurvey&) const = default;
};
CrcSurvey volume_descriptor_crc_survey(const ByteSource& src, const std::vector<VolDesc>& descs);

// Restores the descriptor CRC (bytes 8..9) and then the tag checksum (byte 4)
// of the descriptor at the start of a 2048-byte sector; true when it changed
// anything. Nothing else is touched.
bool repair_descriptor_crc_in_place(std::span<std::uint8_t, 2048> sector);

}  // namespace sacd_core::fs::udf
