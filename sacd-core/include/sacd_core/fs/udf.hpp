#pragma once
// The volume layer of a bridge UDF file system: anchor, volume descriptor
// sequence, and the tag checksum and descriptor CRC every descriptor carries.
#include <cstdint>
#include <optional>
#include <string_view>
#include <span>
#include <variant>
#include <vector>

#include "sacd_core/base/fs_error.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/fs/sites.hpp"
#include "sacd_core/io/source.hpp"

namespace sacd_core::fs::udf {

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

// ---- pointer and checksum sites of the volume layer ----------------------

// A backup Anchor Volume Descriptor Pointer and where it was found.
struct BackupAnchor {
  std::uint64_t lsn = 0;
  Avdp anchor;
  bool operator==(const BackupAnchor&) const = default;
};

// The descriptor's byte offset (the place of its tag).
std::uint64_t volume_descriptor_tag_offset(const VolDesc& d);

// Pointer and checksum sites of the main and reserve sequences, of the
// anchors (the sequence locations they record; the anchor at sector 256 keeps
// its own place) and the Tag Location of every descriptor of the sequences
// and of the integrity sequences, which names the descriptor's own sector.
FsResult<sites::SiteLists> udf_volume_sites(const ByteSource& src, std::uint64_t image_sectors);

// Appends the sites of one sequence's descriptors, labels starting with
// `prefix` ("UDF." or "UDF.Reserve.").
FsResult<void> emit_descriptor_sites(const ByteSource& src, const std::vector<VolDesc>& descs, std::string_view prefix,
                                     std::vector<sites::PointerSite>& pointers,
                                     std::vector<sites::ChecksumSite>& checksums);

// Anchors found just after the partition's end and 256 sectors before it.
FsResult<std::vector<BackupAnchor>> backup_avdps_in(const ByteSource& src, const std::vector<VolDesc>& descs,
                                                    std::uint64_t image_sectors);
FsResult<std::vector<BackupAnchor>> backup_avdp_anchors(const ByteSource& src);

}  // namespace sacd_core::fs::udf
