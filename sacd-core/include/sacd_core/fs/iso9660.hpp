#pragma once
// Strict, read-only ISO 9660 reader of an image's bridge file system.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sacd_core/base/fs_error.hpp"
#include "sacd_core/fs/sites.hpp"
#include "sacd_core/fs/walk_budget.hpp"
#include "sacd_core/io/source.hpp"

namespace sacd_core::fs::iso9660 {

inline constexpr std::uint32_t MAX_DEPTH = 32;
inline constexpr std::uint32_t MAX_DIR_BYTES = 16'777'216;

// The Primary Volume Descriptor of logical sector 16.
struct Pvd {
  std::string volume_id;
  std::uint64_t offset = 32768;
  std::uint32_t volume_space_size = 0;
  std::uint16_t logical_block_size = 0;
  std::uint32_t path_table_size = 0;
  std::uint32_t type_l_path_table = 0;
  std::uint32_t optional_type_l_path_table = 0;
  std::uint32_t type_m_path_table = 0;
  std::uint32_t optional_type_m_path_table = 0;
  std::array<std::uint8_t, 34> root_record{};

  static FsResult<Pvd> parse(const ByteSource& src);
  bool operator==(const Pvd&) const = default;
};

struct DirRecord {
  std::uint8_t len_dr = 0;
  std::uint32_t extent_lba = 0;
  std::uint32_t data_length = 0;
  bool is_directory = false;
  bool multi_extent = false;
  std::vector<std::uint8_t> file_id;
  // Where the record was parsed (0 for the root record held in the Pvd).
  std::uint64_t offset = 0;

  // Nothing when the byte at `offset` is 0 (the fill up to the next block).
  static FsResult<std::optional<DirRecord>> parse(const ByteSource& src, std::uint64_t offset);
  static FsResult<DirRecord> parse_root(const std::array<std::uint8_t, 34>& bytes);
  bool operator==(const DirRecord&) const = default;
};

// One extent of a file: start block and length in bytes.
struct Extent {
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  bool operator==(const Extent&) const = default;
};

// One file of an inventory (ISO 9660 or UDF).
struct FsFile {
  std::string path;
  std::vector<Extent> extents;
  bool operator==(const FsFile&) const = default;
};

struct DirSize {
  std::string path;
  std::uint32_t data_length = 0;
  bool operator==(const DirSize&) const = default;
};

struct DirIdentifiers {
  std::string path;
  std::vector<std::vector<std::uint8_t>> file_ids;
  bool operator==(const DirIdentifiers&) const = default;
};

// The caller-owned collections a walk fills in visit order, and what it has
// spent of its budget.
struct WalkCollections {
  std::vector<FsFile> files;
  std::vector<DirSize> dir_sizes;
  std::vector<DirIdentifiers> dir_ids;
  std::set<std::uint32_t> visited;
  WalkBudget budget;
};

// Every file of the tree, or the first refusal.
FsResult<std::vector<FsFile>> read_inventory(const ByteSource& src, const Pvd& pvd);

// Walks the directory at `extent` (of `size` bytes) and everything below it,
// counting its directory bytes and records against `out.budget`.
// After an error the collections keep what had been appended.
FsResult<void> walk_dir(const ByteSource& src, std::uint32_t block_size, std::uint32_t extent,
                        std::uint32_t size, const std::string& path, WalkCollections& out,
                        std::uint32_t depth);

// The path component of a raw identifier: UTF-8 (lossy), the ";version" cut.
std::string file_id_to_name(std::span<const std::uint8_t> file_id);

// Refuses a logical block size that is not a power of two in 512..2048.
FsResult<void> check_block_size(std::uint32_t block_size);
// Refuses a logical block size other than the sector size: the sites of a
// volume count logical blocks, and only blocks of 2048 bytes are sectors.
FsResult<void> check_sector_sized_blocks(std::uint64_t block_size);

// Pointer sites of every directory record below the directory at
// `extent_lba` (extent and data length of each) and the Data Length sites of
// the bridge's Area TOC files. Start at the root with a fresh visited set,
// depth 0 and the empty path; the walk's budget is `budget`, or a fresh one
// when none is given.
FsResult<void> collect_dir_record_sites(const ByteSource& src, std::uint64_t block_size, std::uint32_t extent_lba,
                                        std::uint32_t data_length, std::set<std::uint32_t>& visited,
                                        std::uint64_t depth, const std::string& path,
                                        std::vector<sites::PointerSite>& pointers,
                                        std::vector<sites::TocLengthSite>& toc_lengths,
                                        WalkBudget* budget = nullptr, std::vector<sites::ExtentRun>* runs = nullptr);

// The volume descriptor set from logical sector 16: the sectors of the
// primary descriptors (16 first) up to the terminator. Any other descriptor
// type is refused, for it would name directory trees or addresses a move
// does not follow.
FsResult<std::vector<std::uint64_t>> primary_descriptor_sectors(const ByteSource& src);

// One record of a path table: where it starts and its 8 + n bytes (the
// padding byte of an odd identifier left out).
struct PathTableRecord {
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> bytes;
};
// The records of the path table at byte `start`, `size` bytes long, up to
// the first record with an identifier length of 0.
FsResult<std::vector<PathTableRecord>> read_path_table(const ByteSource& src, std::uint64_t start, std::uint32_t size);

// Every site of the ISO 9660 volume: those of each primary descriptor copy
// ("PVD", "PVD@<sector>"), of the directory tree and of the path tables, in
// that order, with the extent runs of the tree.
FsResult<void> collect_volume_sites(const ByteSource& src, sites::SiteLists& out);

}  // namespace sacd_core::fs::iso9660

namespace sacd_core::fs {
using iso9660::FsFile;
}
