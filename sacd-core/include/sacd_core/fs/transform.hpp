#pragma once
// Moves the bridge file systems with the SACD layout behind them: rewrites
// every listed pointer, Area TOC length and descriptor checksum inside the
// head and tail windows of the source image, and checks a written image.
#include <cstdint>
#include <optional>
#include <vector>

#include "sacd_core/base/fs_error.hpp"
#include "sacd_core/fs/sites.hpp"
#include "sacd_core/io/source.hpp"

namespace sacd_core::fs::transform {

// A byte range of the source image.
struct Window {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool operator==(const Window&) const = default;
};

// The Area TOC file lengths, in bytes, the new disc's Master TOC states
// (absent when its field is 0).
struct TocLengths {
  std::optional<std::uint64_t> two_channel;
  std::optional<std::uint64_t> two_channel_b;
  std::optional<std::uint64_t> multichannel;
  std::optional<std::uint64_t> multichannel_b;

  std::optional<std::uint64_t> get(sites::TocFile f) const;
};

struct LsnSpan {
  std::uint64_t old_start = 0;
  std::uint64_t new_start = 0;
  std::uint64_t sectors = 0;  // in the source layout
  bool resized = false;
  bool operator==(const LsnSpan&) const = default;
};

// How the sectors of the source image move, region by region.
struct LsnMap {
  std::vector<LsnSpan> spans;
  std::uint64_t growth = 0;  // new total sectors minus old total

  // The new sector of an old one; an address may point into a region that
  // moved, never into one whose size changed.
  FsResult<std::uint64_t> remap_lsn(std::uint64_t lsn) const;
};

struct BoundedTail {
  std::uint64_t fs_start = 0;
  std::uint64_t fs_len = 0;
  std::uint64_t pad_start = 0;
  std::uint64_t pad_len = 0;
  bool operator==(const BoundedTail&) const = default;
};

// The part of the tail that holds site fields (up to the sector of the last
// one) and the rest, copied unchanged.
FsResult<BoundedTail> bounded_fs_tail(Window tail, std::uint64_t image_len, const sites::SiteLists& sites);

// Every field of every site lies wholly inside the head window or the tail
// file-system window.
FsResult<void> coverage_guard(const sites::SiteLists& sites, Window head, Window tail_fs);

// The value a pointer site takes after the move; nothing for Unchanged.
FsResult<std::optional<std::uint32_t>> new_value(const sites::PointerSite& site, const LsnMap& map,
                                                 std::uint32_t partition_start);
// Writes `value` into `buf` (the window starting at `base`) where the
// encoding's offsets fall inside it.
FsResult<void> write_u32(std::vector<std::uint8_t>& buf, std::uint64_t base, const sites::SiteEncoding& encoding,
                         std::uint32_t value, const std::string& label);
FsResult<void> apply_pointer_sites(std::vector<std::uint8_t>& buf, std::uint64_t base,
                                   const std::vector<sites::PointerSite>& sites, const LsnMap& map,
                                   std::uint32_t partition_start);
FsResult<void> apply_toc_length_sites(std::vector<std::uint8_t>& buf, std::uint64_t base,
                                      const std::vector<sites::TocLengthSite>& sites, const TocLengths& lengths);
// Descriptor CRC, then tag checksum, of every descriptor whose tag lies in
// the window, over its bytes as they now stand.
FsResult<void> recompute_checksums(std::vector<std::uint8_t>& buf, std::uint64_t base,
                                   const std::vector<sites::ChecksumSite>& sites);

// Every run keeps its recorded length through the move, so it must move in
// one piece: no sector of it may lie in a resized region or in a region that
// moved by another distance than its first sector.
FsResult<void> runs_move_whole(const std::vector<sites::ExtentRun>& runs, const LsnMap& map);
// Every descriptor whose checksums are to be recomputed inside the window
// passes its tag checksum and descriptor CRC as found: new checksums over
// damaged bytes would make them look sound.
FsResult<void> checksums_sound_before(const std::vector<std::uint8_t>& buf, std::uint64_t base,
                                      const std::vector<sites::ChecksumSite>& sites);

// The window's new bytes; never writes to the image. Refuses a map that
// splits a run and a descriptor found damaged.
FsResult<std::vector<std::uint8_t>> transform_window(const ByteSource& src, Window window,
                                                     const sites::SiteLists& sites, const TocLengths& lengths,
                                                     const LsnMap& map, std::uint32_t partition_start);

// Every site of a bridge image: the ISO 9660 volume (descriptor copies,
// directory tree, path tables), then the UDF volume layer and file layer
// reached from the anchor at sector 256, with the partition start.
struct BridgeSites {
  sites::SiteLists sites;
  std::uint32_t partition_start = 0;
};
FsResult<BridgeSites> collect_bridge_sites(const ByteSource& src);

// The written image's bridge reads as one consistent file system lying
// inside the image: one directory tree (no other descriptor than the primary
// ones and the terminator), whose "." and ".." records and path tables name
// the directories where they lie, and whose files the UDF tree lists too.
FsResult<void> verify_transformed_output(const ByteSource& src);
// A grow kept the backup UDF anchors, each naming itself and the sequences
// of the anchor at sector 256.
FsResult<void> verify_backup_anchors_preserved(const ByteSource& old_image, const ByteSource& new_image);

}  // namespace sacd_core::fs::transform
