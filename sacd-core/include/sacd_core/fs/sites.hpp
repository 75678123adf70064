#pragma once
// The places in the bridge file systems that hold a sector address, a block
// number, a sector count or an Area TOC file length, and the UDF descriptors
// whose checksums must follow them when the SACD layout moves.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sacd_core::fs::sites {

struct U32Le {
  std::uint64_t offset = 0;
  bool operator==(const U32Le&) const = default;
};
struct U32Be {
  std::uint64_t offset = 0;
  bool operator==(const U32Be&) const = default;
};
// An ISO 9660 both-byte field: little-endian copy, then big-endian copy.
struct BothEndian32 {
  std::uint64_t le_offset = 0;
  std::uint64_t be_offset = 0;
  bool operator==(const BothEndian32&) const = default;
};
using SiteEncoding = std::variant<U32Le, U32Be, BothEndian32>;

enum class SiteKind : std::uint8_t {
  AbsoluteLsn = 0,     // follows the sector it names
  PartitionBlock = 1,  // follows the sector it names, counted from the partition start
  Unchanged = 2,       // a length the move does not change; never written
  GrowsWithDisc = 3,   // a size in sectors that grows with the disc
};

struct PointerSite {
  SiteEncoding encoding;
  std::string label;
  std::uint64_t value = 0;
  SiteKind kind = SiteKind::AbsoluteLsn;
  bool operator==(const PointerSite&) const = default;
};

// Which Area TOC a bridge file is, and so which Master TOC length it records.
enum class TocFile : std::uint8_t { TwoChannel, TwoChannelB, Multichannel, MultichannelB };

// The bridge path's file: exactly one of the eight Area TOC paths, compared
// byte for byte; anything else gives nothing.
std::optional<TocFile> toc_file_from_bridge_path(std::string_view path);
// "2CH_TOC_Length", "2CH_TOC_B_Length", "MC_TOC_Length", "MC_TOC_B_Length".
std::string_view toc_length_name(TocFile f);

struct IsoDataLength {
  std::uint64_t le_offset = 0;
  std::uint64_t be_offset = 0;
  bool operator==(const IsoDataLength&) const = default;
};
struct UdfInformationLength {
  std::uint64_t offset = 0;
  bool operator==(const UdfInformationLength&) const = default;
};
struct UdfExtentLength {
  std::uint64_t offset = 0;
  bool operator==(const UdfExtentLength&) const = default;
};
struct UdfBlocksRecorded {
  std::uint64_t offset = 0;
  bool operator==(const UdfBlocksRecorded&) const = default;
};
using TocLengthField = std::variant<IsoDataLength, UdfInformationLength, UdfExtentLength, UdfBlocksRecorded>;

struct TocLengthSite {
  TocLengthField field;
  std::string label;
  std::uint64_t value = 0;
  TocFile file = TocFile::TwoChannel;
  bool operator==(const TocLengthSite&) const = default;
};

struct ChecksumSite {
  std::uint64_t tag_offset = 0;
  std::uint64_t body_offset = 0;  // tag_offset + 16
  std::uint16_t body_length = 0;  // the Descriptor CRC Length found in the source
  bool operator==(const ChecksumSite&) const = default;
};

inline ChecksumSite checksum_site(std::uint64_t tag_offset, std::uint16_t crc_length) {
  return {tag_offset, tag_offset + 16, crc_length};
}

// The sectors a file or directory occupies. A move may carry them elsewhere
// but must keep them in one piece: the recorded length stays as it is, so
// the run may not reach into a region whose size changed. Area TOC files
// are not listed; their lengths are rewritten instead.
struct ExtentRun {
  std::uint64_t lsn = 0;    // absolute first sector
  std::uint64_t bytes = 0;  // recorded length
  std::string label;
  bool operator==(const ExtentRun&) const = default;
};

// All lists of a collection.
struct SiteLists {
  std::vector<PointerSite> pointers;
  std::vector<ChecksumSite> checksums;
  std::vector<TocLengthSite> toc_lengths;
  std::vector<ExtentRun> runs;
};

}  // namespace sacd_core::fs::sites
