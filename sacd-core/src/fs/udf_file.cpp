/*
 * Walks a UDF directory tree from its volume descriptors down to a list of files with absolute
 * sector extents. The descriptor sequence gives the partition start and the File Set Descriptor,
 * which gives the root directory; from there each directory is loaded into one buffer, its
 * identifiers are parsed in order, and subdirectories are entered recursively. Block addresses are
 * relative to the partition, so the partition start is added before each read. One UdfWalk carries
 * the visited blocks, the budget and both result lists through the recursion. The first error
 * abandons the whole walk.
 */
#include "sacd_core/fs/udf_file.hpp"
#include "sacd_core/base/geometry.hpp"

#include <fmt/format.h>

#include "fs/bytes.hpp"
#include "sacd_core/text/utf8.hpp"

namespace sacd_core::fs::udf_file {

namespace {

using bytes::le16;
using bytes::le32;
using bytes::le64;

std::unexpected<FsError> refuse(std::string text) { return std::unexpected(FsError::unrecognised(std::move(text))); }
// Kept apart from refuse so that callers can tell a tag with a bad checksum or location from a
// structure that is merely unexpected or unsupported.
std::unexpected<FsError> bad_tag(std::string text) {
  return std::unexpected(FsError::bad_descriptor_tag(std::move(text)));
}

constexpr std::uint16_t TAG_FSD = 256;
constexpr std::uint16_t TAG_FID = 257;
constexpr std::uint16_t TAG_FE = 261;
constexpr std::uint8_t FILE_TYPE_DIRECTORY = 4;

// OSTA CS0 with compression 8 or 16; surrogates are not combined.
FsResult<std::string> decode_cs0(std::span<const std::uint8_t> id) {
  std::string out;
  // A zero-length identifier has no compression byte to read, so it decodes to an empty name.
  if (id.empty()) return out;
  const std::uint8_t comp = id[0];
  if (comp == 8) {
    for (std::size_t i = 1; i < id.size(); ++i) utf8::append(out, id[i]);
    return out;
  }
  if (comp == 16) {
    // The size includes the compression byte, so a valid 16-bit name has an odd total: two
    // characters take 1 + 4 = 5 bytes. An even total would leave half a character at the end.
    if (id.size() % 2 == 0) return refuse("UDF File Identifier OSTA CS0 16-bit name has an odd byte length");
    for (std::size_t i = 1; i + 1 < id.size(); i += 2) {
      const std::uint32_t unit = (std::uint32_t{id[i]} << 8) | id[i + 1];
      utf8::append(out, unit);
    }
    return out;
  }
  return refuse(fmt::format("UDF File Identifier OSTA CS0 compression ID {} unsupported (only 8 or 16)", comp));
}

// The index is written only when a match is found. Callers then pass it to another_after, which
// searches the rest of the list for a duplicate.
template <class T>
const T* first_of(const std::vector<udf::VolDesc>& descs, std::size_t* index) {
  for (std::size_t i = 0; i < descs.size(); ++i) {
    if (const T* d = std::get_if<T>(&descs[i])) {
      *index = i;
      return d;
    }
  }
  return nullptr;
}

template <class T>
bool another_after(const std::vector<udf::VolDesc>& descs, std::size_t index) {
  for (std::size_t i = index + 1; i < descs.size(); ++i) {
    if (std::holds_alternative<T>(descs[i])) return true;
  }
  return false;
}

// Walks from the File Set Descriptor's root; `out` receives both lists.
FsResult<void> walk_from_root(const ByteSource& src, udf::ExtentAd vds, UdfWalk& out) {
  auto r = resolve_fsd(src, vds);
  if (!r) return std::unexpected(r.error());
  const LongAd& root = r->fsd.root_icb;
  // Path "" is passed for the root so that children become "/name" without a doubled slash;
  // entry_lengths shows the root itself as "/".
  if (root.length == 0) return refuse("UDF FSD Root Directory ICB has length 0");
  if (root.partition != 0) {
    return refuse("UDF FSD Root Directory ICB partition reference != 0 (single-partition assumption)");
  }
  return walk_udf_dir(src, r->partition_start, root.location, "", out, 0);
}

}  // namespace

LongAd LongAd::parse(std::span<const std::uint8_t> b) {
  // The low 30 bits are the length and the top two the extent type: 0x40000800 gives length 2048
  // and type 1.
  const std::uint32_t raw = le32(b, 0);
  return {raw & 0x3FFFFFFFu, static_cast<std::uint8_t>(raw >> 30), le32(b, 4), le16(b, 8)};
}

FsResult<std::uint32_t> resolve_partition_start(const std::vector<udf::VolDesc>& descs) {
  std::size_t at = 0;
  const auto* pd = first_of<udf::PartitionVd>(descs, &at);
  if (!pd) return refuse("UDF volume has no Partition Descriptor");
  if (another_after<udf::PartitionVd>(descs, at)) {
    return refuse("UDF volume has more than one Partition Descriptor (unsupported)");
  }
  // Every partition reference followed later is required to be 0, so the sole partition must carry
  // that number for those references to resolve to it.
  if (pd->partition_number != 0) {
    return refuse(fmt::format("UDF Partition Descriptor number {} != 0 (unsupported single-partition assumption)",
                              pd->partition_number));
  }
  return pd->starting_location;
}

FsResult<std::uint32_t> udf_partition_start(const ByteSource& src, udf::ExtentAd vds) {
  auto descs = udf::read_vds_extent(src, vds);
  if (!descs) return std::unexpected(descs.error());
  return resolve_partition_start(*descs);
}

FsResult<ResolvedFsd> resolve_fsd(const ByteSource& src, udf::ExtentAd vds) {
  auto descs = udf::read_vds_extent(src, vds);
  if (!descs) return std::unexpected(descs.error());
  auto p = resolve_partition_start(*descs);
  if (!p) return std::unexpected(p.error());
  std::size_t at = 0;
  const auto* lvd = first_of<udf::LogicalVolumeVd>(*descs, &at);
  if (!lvd) return refuse("UDF volume has no Logical Volume Descriptor");
  if (another_after<udf::LogicalVolumeVd>(*descs, at)) {
    return refuse("UDF volume has more than one Logical Volume Descriptor (unsupported)");
  }
  // The 16 bytes at offset 248 are the Logical Volume Contents Use field, which holds the long_ad
  // of the File Set Descriptor. They are read from the image because the parsed descriptor keeps
  // only its offset.
  auto raw = src.read_at(lvd->offset + 248, 16);
  if (!raw) return std::unexpected(raw.error());
  const LongAd fsd_ad = LongAd::parse(*raw);
  if (fsd_ad.partition != 0) {
    return refuse(
        fmt::format("UDF FSD long_ad partition reference {} != 0 (single-partition assumption)", fsd_ad.partition));
  }
  if (fsd_ad.length == 0) return refuse("UDF Logical Volume Contents Use FSD long_ad has length 0 (no File Set Descriptor)");
  auto fsd = parse_fsd(src, *p, fsd_ad.location);
  if (!fsd) return std::unexpected(fsd.error());
  return ResolvedFsd{*fsd, *p, *lvd};
}

FsResult<Fsd> parse_fsd(const ByteSource& src, std::uint32_t partition_start, std::uint32_t block) {
  // The sum is widened to 64 bits first, so a large block number cannot wrap around to a low
  // sector.
  const std::uint64_t c = std::uint64_t{partition_start} + block;
  auto d = src.read_at(c * geometry::SECTOR_SIZE, geometry::SECTOR_SIZE);
  if (!d) return std::unexpected(d.error());
  const auto& b = *d;
  if (!udf::tag_checksum_ok(b)) {
    return bad_tag(fmt::format("UDF FSD at partition block {} has an invalid Descriptor Tag checksum", block));
  }
  if (const auto id = le16(b, 0); id != TAG_FSD) {
    return refuse(fmt::format("UDF FSD tag_id != 256 at partition block {} (got {})", block, id));
  }
  const std::uint32_t loc = le32(b, 12);
  // The tag may record its location either relative to the partition or as an absolute sector;
  // both are accepted. With partition start 257 and block 0, either 0 or 257 passes.
  if (loc != block && loc != c) {
    return bad_tag(
        fmt::format("UDF FSD Tag Location {} matches neither block {} nor absolute LSN {}", loc, block, c));
  }
  // A non-zero Next Extent would mean further File Set Descriptors, and following only this one
  // could list the wrong tree.
  if (LongAd::parse(std::span(b).subspan(448, 16)).length != 0) {
    return refuse("UDF FSD has a Next Extent (chained File Set Descriptor sequence) - unsupported");
  }
  return Fsd{c * geometry::SECTOR_SIZE, block, LongAd::parse(std::span(b).subspan(400, 16)), le16(b, 10)};
}

FsResult<FileEntry> parse_file_entry(const ByteSource& src, std::uint32_t partition_start, std::uint32_t block) {
  const std::uint64_t c = std::uint64_t{partition_start} + block;
  auto d = src.read_at(c * geometry::SECTOR_SIZE, geometry::SECTOR_SIZE);
  if (!d) return std::unexpected(d.error());
  const auto& b = *d;
  if (!udf::tag_checksum_ok(b)) {
    return bad_tag(fmt::format("UDF File Entry at partition block {} has an invalid Descriptor Tag checksum", block));
  }
  if (const auto id = le16(b, 0); id != TAG_FE) {
    return refuse(fmt::format("UDF File Entry tag_id != 261 at partition block {} (got {})", block, id));
  }
  FileEntry fe;
  const std::uint32_t loc = le32(b, 12);
  // Records which of the two accepted conventions the tag uses. When the partition starts at
  // sector 0 both give the same number, and the entry counts as relative.
  if (loc == block) {
    fe.tag_location_relative = true;
  } else if (loc != c) {
    return bad_tag(
        fmt::format("UDF File Entry Tag Location {} matches neither block {} nor absolute LSN {}", loc, block, c));
  }
  // The low three bits of the ICB flags select the descriptor layout: 0 is the 8-byte short_ad, 1
  // the 16-byte long_ad. Other values, including data embedded in the entry, are refused.
  const unsigned ad_type = b[34] & 7u;
  if (ad_type > 1) {
    return refuse(
        fmt::format("UDF icbtag allocation-descriptor type {} unsupported (only short_ad/long_ad handled)", ad_type));
  }
  const std::uint64_t l_ea = le32(b, 168);
  const std::uint64_t l_ad = le32(b, 172);
  const std::uint64_t start = 176 + l_ea;
  const std::uint64_t end = start + l_ad;
  // Must run before the loop, which indexes the sector buffer up to end. Both lengths are held in
  // 64 bits, so their sum cannot wrap and slip under the limit.
  if (end > geometry::SECTOR_SIZE) {
    return refuse(fmt::format(
        "UDF File Entry at block {}: allocation-descriptor area [{}..{}) exceeds the logical block (multi-block FE "
        "unsupported)",
        block, start, end));
  }
  const std::uint64_t size = ad_type == 0 ? 8 : 16;
  // A remainder would mean the area is not a whole number of descriptors. For short_ad, 24 bytes
  // hold three; 20 bytes leave 4 over and are refused.
  if (l_ad % size != 0) {
    return refuse(fmt::format(
        "UDF File Entry at block {}: L_AD {} is not a multiple of the {}-byte allocation descriptor ({} byte(s) left "
        "over)",
        block, l_ad, size, l_ad % size));
  }
  for (std::uint64_t at = start; at + size <= end; at += size) {
    const std::uint32_t raw = le32(b, at);
    const std::uint32_t length = raw & 0x3FFFFFFFu;
    const auto type = static_cast<std::uint8_t>(raw >> 30);
    // A zero length ends the list early, even if more bytes of the area follow.
    if (length == 0) break;
    if (type == 3) {
      return refuse(fmt::format(
          "UDF File Entry at block {} uses a continuation allocation extent (type 3) - unsupported", block));
    }
    if (ad_type == 1) {
      if (const auto p = le16(b, at + 8); p != 0) {
        return refuse(fmt::format(
            "UDF File Entry at block {} has a long_ad extent with partition reference {} != 0 (single-partition "
            "assumption)",
            block, p));
      }
    }
    // The first value is the image offset of the position field itself, not of the data it points
    // to. That field sits 4 bytes into both layouts, so one expression serves short_ad and
    // long_ad.
    fe.pieces.push_back({c * geometry::SECTOR_SIZE + at + 4, le32(b, at + 4), length, type});
  }
  fe.offset = c * geometry::SECTOR_SIZE;
  fe.information_length = le64(b, 56);
  fe.logical_blocks_recorded = le64(b, 64);
  fe.block = block;
  fe.crc_length = le16(b, 10);
  fe.file_type = b[27];
  return fe;
}

FsResult<DirData> read_dir_data(const ByteSource& src, std::uint32_t partition_start,
                                const std::vector<AllocPiece>& pieces) {
  DirData data;
  for (const auto& p : pieces) {
    const std::uint64_t image_offset = (std::uint64_t{partition_start} + p.position) * geometry::SECTOR_SIZE;
    auto d = src.read_at(image_offset, p.length);
    if (!d) return std::unexpected(d.error());
    // Checked after the read but before the append, so the joined buffer never grows past the cap.
    if (data.bytes.size() + d->size() > MAX_DIR_BYTES) return refuse("UDF directory data exceeds the size cap (malformed)");
    // The span must be recorded before the bytes are appended, since the current buffer size is
    // where this extent's data begins. Spans later map a buffer position back to the image.
    data.spans.push_back({data.bytes.size(), image_offset, p.length});
    data.bytes.insert(data.bytes.end(), d->begin(), d->end());
  }
  return data;
}

FsResult<std::optional<Fid>> parse_fid(std::span<const std::uint8_t> dir, std::uint64_t pos,
                                       std::uint64_t image_offset) {
  // Fewer than 38 bytes cannot hold the fixed part, so this is reported as the end of the entries
  // and not as an error. Testing pos first keeps the unsigned subtraction from wrapping.
  if (pos > dir.size() || dir.size() - pos < 38) return std::nullopt;
  const auto b = dir.subspan(pos);
  if (!udf::tag_checksum_ok(b)) {
    return bad_tag(
        fmt::format("UDF File Identifier Descriptor at image byte {} has an invalid Descriptor Tag checksum", image_offset));
  }
  if (const auto id = le16(b, 0); id != TAG_FID) {
    return refuse(fmt::format("UDF File Identifier Descriptor tag_id != 257 at image byte {} (got {})", image_offset, id));
  }
  const std::uint64_t l_fi = b[19];
  const std::uint64_t l_iu = le16(b, 36);
  // Rounds the record up to a multiple of 4. With no implementation use and a 9-byte name, 38 + 9
  // = 47 becomes 48. The smallest possible result is 40, so a caller that steps by it always moves
  // forward.
  const std::uint64_t length = (38 + l_iu + l_fi + 3) / 4 * 4;
  if (length > b.size()) {
    return refuse(
        fmt::format("UDF FID at image byte {} (length {}) runs past the directory data", image_offset, length));
  }
  // The implementation-use bytes lie between the fixed part and the name, so the name's start
  // moves with their length. The bounds check above covers this slice.
  auto name = decode_cs0(b.subspan(38 + l_iu, l_fi));
  if (!name) return std::unexpected(name.error());
  Fid f;
  f.name = std::move(*name);
  f.length = length;
  f.offset = image_offset;
  f.icb = LongAd::parse(b.subspan(20, 16));
  f.crc_length = le16(b, 10);
  f.is_directory = (b[18] & 0x02) != 0;
  f.is_deleted = (b[18] & 0x04) != 0;
  f.is_parent = (b[18] & 0x08) != 0;
  return f;
}

UdfEntryLengths entry_lengths(const std::string& path, const FileEntry& fe) {
  UdfEntryLengths e;
  e.path = path.empty() ? "/" : path;
  e.information_length = fe.information_length;
  e.logical_blocks_recorded = fe.logical_blocks_recorded;
  // The extent type is kept beside the length here, whereas the file listing built by the walk
  // carries only sector and length.
  for (const auto& p : fe.pieces) e.pieces.push_back({p.length, p.extent_type});
  e.is_directory = fe.file_type == FILE_TYPE_DIRECTORY;
  return e;
}

FsResult<const DirSpan*> span_holding(const DirData& data, std::uint64_t pos) {
  for (const auto& s : data.spans) {
    // Comparing the difference with the length avoids adding offset and length. The returned
    // pointer refers into data.spans, so it is valid only while that vector lives unchanged.
    if (pos >= s.data_offset && pos - s.data_offset < s.length) return &s;
  }
  return refuse("UDF directory FID offset outside any extent");
}

FsResult<FileEntry> enter_directory(const ByteSource& src, std::uint32_t partition_start, std::uint32_t block,
                                    std::uint32_t depth, std::set<std::uint32_t>& visited) {
  if (depth > MAX_DEPTH) return refuse("UDF directory nesting exceeds 32 (malformed or cyclic)");
  // Inserting before the entry is parsed means a directory that names itself or an ancestor is
  // caught on the second arrival. The set also holds file entries, so a block used as both file
  // and directory is refused.
  if (!visited.insert(block).second) {
    return refuse(fmt::format("UDF directory File Entry block {} visited twice (cyclic tree)", block));
  }
  auto fe = parse_file_entry(src, partition_start, block);
  if (!fe) return std::unexpected(fe.error());
  if (fe->file_type != FILE_TYPE_DIRECTORY) {
    return refuse(fmt::format("UDF File Entry at block {} is not a directory (File Type {})", block, fe->file_type));
  }
  return fe;
}

FsResult<FileEntry> enter_file(const ByteSource& src, std::uint32_t partition_start, std::uint32_t block,
                               std::set<std::uint32_t>& visited) {
  // Two names that share one File Entry, as hard links do, are therefore refused and not listed
  // twice.
  if (!visited.insert(block).second) {
    return refuse(fmt::format(
        "UDF File Entry block {} is named by more than one File Identifier (shared entry or looping tree)", block));
  }
  return parse_file_entry(src, partition_start, block);
}

FsResult<DirData> read_directory(const ByteSource& src, std::uint32_t partition_start, const FileEntry& fe,
                                 WalkBudget& budget) {
  // All extents are charged to the budget before the first is read, so an oversized directory is
  // refused without loading its data.
  for (const auto& p : fe.pieces) {
    const std::uint64_t at = (std::uint64_t{partition_start} + p.position) * geometry::SECTOR_SIZE;
    if (auto spent = budget.spend_bytes(src, at, p.length); !spent) return std::unexpected(spent.error());
  }
  auto data = read_dir_data(src, partition_start, fe.pieces);
  if (!data) return std::unexpected(data.error());
  // This guarantees that a walk bounded by the Information Length stays inside the loaded buffer.
  // The reverse is normal: extents may hold padding beyond it.
  if (fe.information_length > data->bytes.size()) {
    return refuse(fmt::format("UDF directory at block {}: Information Length {} exceeds its extent data ({} bytes)",
                              fe.block, fe.information_length, data->bytes.size()));
  }
  return data;
}

FsResult<std::optional<Fid>> fid_at(const DirData& data, std::uint64_t pos, const DirSpan** span) {
  auto holding = span_holding(data, pos);
  if (!holding) return std::unexpected(holding.error());
  if (span) *span = *holding;
  // The image offset is that of the record's first byte. If the span starts at buffer byte 2048
  // and image byte 614400, position 2100 maps to 614452. A record may run on into the next span,
  // so its later bytes need not follow that offset in the image.
  return parse_fid(data.bytes, pos, (*holding)->image_offset + (pos - (*holding)->data_offset));
}

FsResult<void> walk_udf_dir(const ByteSource& src, std::uint32_t partition_start, std::uint32_t block,
                            const std::string& path, UdfWalk& out, std::uint32_t depth) {
  auto fe = enter_directory(src, partition_start, block, depth, out.visited);
  if (!fe) return std::unexpected(fe.error());
  // Added before the children are visited, so a directory precedes its contents in the lengths
  // list.
  out.lengths.push_back(entry_lengths(path, *fe));
  auto data = read_directory(src, partition_start, *fe, out.budget);
  if (!data) return std::unexpected(data.error());
  const std::uint64_t info = fe->information_length;
  std::uint64_t pos = 0;
  while (pos < info) {
    auto fid = fid_at(*data, pos);
    if (!fid) return std::unexpected(fid.error());
    // Too few bytes remain for another record, so a short tail ends the directory quietly.
    if (!*fid) break;
    // Charged before the skip below, so parent and deleted records count against the budget too.
    if (auto spent = out.budget.spend_entry(src); !spent) return spent;
    const Fid& f = **fid;
    // Advancing here, ahead of each continue, is what keeps skipped records and subdirectories
    // from being parsed again forever.
    pos += f.length;
    if (pos > info) return refuse("UDF FID crosses the directory Information Length boundary (malformed)");
    // The parent record points back up the tree, and following it would trip the visited check.
    // Skipping first also means the ICB of a deleted record is not examined.
    if (f.is_parent || f.is_deleted) continue;
    if (f.icb.partition != 0) return refuse("UDF FID ICB partition reference != 0 (single-partition assumption)");
    const std::string child = path + "/" + f.name;
    if (f.is_directory) {
      if (auto r = walk_udf_dir(src, partition_start, f.icb.location, child, out, depth + 1); !r) return r;
      continue;
    }
    auto file = enter_file(src, partition_start, f.icb.location, out.visited);
    if (!file) return std::unexpected(file.error());
    out.lengths.push_back(entry_lengths(child, *file));
    FsFile listed{child, {}};
    for (const auto& p : file->pieces) {
      const std::uint64_t lsn = std::uint64_t{partition_start} + p.position;
      // Listed extents hold 32-bit sectors, so the cast below would silently wrap a larger sum.
      // Partition start 257 plus block 4294967290 is 4294967547, which is over the limit of
      // 4294967295.
      if (lsn > UINT32_MAX) {
        return refuse(fmt::format(
            "UDF file {}: extent absolute LSN {} (partition start {} + block {}) does not fit a 32-bit sector address",
            child, lsn, partition_start, p.position));
      }
      listed.extents.push_back({static_cast<std::uint32_t>(lsn), p.length});
    }
    out.files.push_back(std::move(listed));
  }
  return {};
}

FsResult<std::vector<FsFile>> read_udf_inventory(const ByteSource& src, udf::ExtentAd vds) {
  UdfWalk out;
  // A failure anywhere in the tree discards the files gathered so far; callers get a complete list
  // or an error.
  if (auto r = walk_from_root(src, vds, out); !r) return std::unexpected(r.error());
  return std::move(out.files);
}

FsResult<std::vector<UdfEntryLengths>> read_udf_entry_lengths(const ByteSource& src, udf::ExtentAd vds) {
  // Runs the same full walk as the inventory, with the same refusals, and keeps the other list,
  // which also includes directories.
  UdfWalk out;
  if (auto r = walk_from_root(src, vds, out); !r) return std::unexpected(r.error());
  return std::move(out.lengths);
}

}  // namespace sacd_core::fs::udf_file
