#pragma once
// The file layer of a bridge UDF file system: partition, File Set Descriptor,
// File Entries and File Identifier Descriptors. Results carry the byte
// offsets of the fields that hold block numbers, for the pointer-site
// collector.
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "sacd_core/base/fs_error.hpp"
#include "sacd_core/fs/iso9660.hpp"
#include "sacd_core/fs/sites.hpp"
#include "sacd_core/io/source.hpp"
#include "sacd_core/fs/udf.hpp"
#include "sacd_core/fs/walk_budget.hpp"

namespace sacd_core::fs::udf_file {

inline constexpr std::uint32_t MAX_DEPTH = 32;
inline constexpr std::uint64_t MAX_DIR_BYTES = 16'777'216;

struct LongAd {
  std::uint32_t length = 0;
  std::uint8_t extent_type = 0;
  std::uint32_t location = 0;
  std::uint16_t partition = 0;

  // Reads the first 10 of the 16 bytes.
  static LongAd parse(std::span<const std::uint8_t> bytes);
  bool operator==(const LongAd&) const = default;
};

struct Fsd {
  std::uint64_t offset = 0;
  std::uint32_t block = 0;
  LongAd root_icb;
  std::uint16_t crc_length = 0;
  bool operator==(const Fsd&) const = default;
};

struct ResolvedFsd {
  Fsd fsd;
  std::uint32_t partition_start = 0;
  udf::LogicalVolumeVd lvd;
  bool operator==(const ResolvedFsd&) const = default;
};

struct AllocPiece {
  std::uint64_t site = 0;  // image offset of the descriptor's position field
  std::uint32_t position = 0;
  std::uint32_t length = 0;
  std::uint8_t extent_type = 0;
  bool operator==(const AllocPiece&) const = default;
};

struct FileEntry {
  std::vector<AllocPiece> pieces;
  std::uint64_t offset = 0;
  std::uint64_t information_length = 0;
  std::uint64_t logical_blocks_recorded = 0;
  std::uint32_t block = 0;
  std::uint16_t crc_length = 0;
  bool tag_location_relative = false;
  std::uint8_t file_type = 0;
  bool operator==(const FileEntry&) const = default;
};

struct DirSpan {
  std::uint64_t data_offset = 0;
  std::uint64_t image_offset = 0;
  std::uint64_t length = 0;
  bool operator==(const DirSpan&) const = default;
};

struct DirData {
  std::vector<std::uint8_t> bytes;
  std::vector<DirSpan> spans;
};

struct Fid {
  std::string name;
  std::uint64_t length = 0;
  std::uint64_t offset = 0;
  LongAd icb;
  std::uint16_t crc_length = 0;
  bool is_directory = false;
  bool is_deleted = false;
  bool is_parent = false;
  bool operator==(const Fid&) const = default;
};

struct PieceLength {
  std::uint32_t length = 0;
  std::uint8_t extent_type = 0;
  bool operator==(const PieceLength&) const = default;
};

struct UdfEntryLengths {
  std::string path;
  std::uint64_t information_length = 0;
  std::uint64_t logical_blocks_recorded = 0;
  std::vector<PieceLength> pieces;
  bool is_directory = false;
  bool operator==(const UdfEntryLengths&) const = default;
};

// The caller-owned collections of a walk, the File Entry blocks it has met
// and what it has spent of its budget.
struct UdfWalk {
  std::vector<FsFile> files;
  std::vector<UdfEntryLengths> lengths;
  std::set<std::uint32_t> visited;
  WalkBudget budget;
};

FsResult<std::uint32_t> resolve_partition_start(const std::vector<udf::VolDesc>& descs);
FsResult<std::uint32_t> udf_partition_start(const ByteSource& src, udf::ExtentAd vds);
FsResult<ResolvedFsd> resolve_fsd(const ByteSource& src, udf::ExtentAd vds);
FsResult<Fsd> parse_fsd(const ByteSource& src, std::uint32_t partition_start, std::uint32_t block);
FsResult<FileEntry> parse_file_entry(const ByteSource& src, std::uint32_t partition_start, std::uint32_t block);
FsResult<DirData> read_dir_data(const ByteSource& src, std::uint32_t partition_start,
                                const std::vector<AllocPiece>& pieces);
// Nothing when fewer than 38 bytes remain at `pos`.
FsResult<std::optional<Fid>> parse_fid(std::span<const std::uint8_t> dir, std::uint64_t pos,
                                       std::uint64_t image_offset);
UdfEntryLengths entry_lengths(const std::string& path, const FileEntry& fe);

// The span of `data` that holds directory position `pos`, or the shared
// refusal for a position outside every span.
FsResult<const DirSpan*> span_holding(const DirData& data, std::uint64_t pos);

// The first steps of both directory walks: the depth and cycle limits, then
// the File Entry at `block`, which must be a directory.
FsResult<FileEntry> enter_directory(const ByteSource& src, std::uint32_t partition_start, std::uint32_t block,
                                    std::uint32_t depth, std::set<std::uint32_t>& visited);
// The File Entry of a file at `block`; refused when the walk met that block
// before, as a directory or as another file.
FsResult<FileEntry> enter_file(const ByteSource& src, std::uint32_t partition_start, std::uint32_t block,
                               std::set<std::uint32_t>& visited);
// The directory's data, its bytes counted against `budget` before they are
// read; refused when its Information Length exceeds it.
FsResult<DirData> read_directory(const ByteSource& src, std::uint32_t partition_start, const FileEntry& fe,
                                 WalkBudget& budget);

// The FID at directory position `pos`, found through the span holding it
// (given back in `span` when asked for).
FsResult<std::optional<Fid>> fid_at(const DirData& data, std::uint64_t pos, const DirSpan** span = nullptr);

FsResult<void> walk_udf_dir(const ByteSource& src, std::uint32_t partition_start, std::uint32_t block,
                            const std::string& path, UdfWalk& out, std::uint32_t depth);
FsResult<std::vector<FsFile>> read_udf_inventory(const ByteSource& src, udf::ExtentAd vds);
FsResult<std::vector<UdfEntryLengths>> read_udf_entry_lengths(const ByteSource& src, udf::ExtentAd vds);

// ---- pointer, checksum and Area TOC length sites of the file layer -------

// All sites of the file layer reached from the sequence's File Set Descriptor.
FsResult<sites::SiteLists> udf_file_sites(const ByteSource& src, udf::ExtentAd vds);
FsResult<void> walk_udf_sites(const ByteSource& src, std::uint32_t partition_start, std::uint32_t block,
                              const std::string& path, std::uint32_t depth, std::set<std::uint32_t>& visited,
                              WalkBudget& budget, sites::SiteLists& out);
// The extent positions, Tag Location and checksum of one File Entry.
FsResult<void> emit_fe_sites(const ByteSource& src, const FileEntry& fe, std::uint32_t partition_start,
                             sites::SiteLists& out);
// The Tag Location of a descriptor inside the partition, relative or
// absolute as recorded; `label` names it in the site and in the refusal.
FsResult<void> push_tag_location_site(const ByteSource& src, std::uint64_t tag_offset, std::uint64_t block,
                                      std::uint32_t partition_start, const std::string& label,
                                      std::vector<sites::PointerSite>& pointers);
// The three length fields of an Area TOC file's File Entry.
FsResult<void> emit_toc_length_sites(const FileEntry& fe, sites::TocFile file, const std::string& path,
                                     std::vector<sites::TocLengthSite>& out);
// The decoded identifier as the bridge path uses it (unchanged).
std::string strip_udf_name(const std::string& name);

}  // namespace sacd_core::fs::udf_file
