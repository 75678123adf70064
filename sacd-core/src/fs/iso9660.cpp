/*
 * Reads the file inventory of an ISO 9660 volume. Pvd::parse takes the volume fields and the raw
 * root record from the descriptor, and read_inventory checks the block size, decodes that record
 * and starts walk_dir on it. The walk goes depth first and gathers files, directory sizes and raw
 * identifiers in one WalkCollections, which also holds the visited set and the read budget shared
 * by all levels. Malformed structures end the walk with an error.
 */
#include "sacd_core/fs/iso9660.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "fs/bytes.hpp"
#include "sacd_core/base/endian.hpp"

namespace sacd_core::fs::iso9660 {

namespace {

using bytes::le16;
using bytes::le32;
using sacd_core::detail::be32;

std::unexpected<FsError> refuse(std::string text) { return std::unexpected(FsError::unrecognised(std::move(text))); }

// The multi-extent chain of one directory level: a file recorded in
// consecutive records with the Multi-extent flag on all but the last.
struct Chain {
  std::string path;
  std::vector<Extent> extents;
};

std::unexpected<FsError> chain_error(const Chain& c) {
  return refuse(fmt::format(
      "ISO9660 file {}: multi-extent chain ends after {} extent(s) with the Multi-extent flag still set - "
      "no final directory record",
      c.path, c.extents.size()));
}

}  // namespace

// Byte 32768 is the start of sector 16. The type L path table locations are little-endian and the
// type M ones big-endian, hence the two readers.
FsResult<Pvd> Pvd::parse(const ByteSource& src) {
  auto d = src.read_at(32768, 2048);
  if (!d) return std::unexpected(d.error());
  const auto& b = *d;
  if (b[0] != 1 || !std::equal(b.begin() + 1, b.begin() + 6, "CD001")) {
    return refuse("logical sector 16 is not an ISO9660 Primary Volume Descriptor (type 1 / CD001)");
  }
  Pvd p;
  std::string id = bytes::utf8_lossy(std::span(b).subspan(40, 32));
  while (!id.empty() && id.back() == ' ') id.pop_back();
  p.volume_id = std::move(id);
  p.volume_space_size = le32(b, 80);
  p.logical_block_size = le16(b, 128);
  p.path_table_size = le32(b, 132);
  p.type_l_path_table = le32(b, 140);
  p.optional_type_l_path_table = le32(b, 144);
  p.type_m_path_table = be32(b, 148);
  p.optional_type_m_path_table = be32(b, 152);
  std::copy(b.begin() + 156, b.begin() + 190, p.root_record.begin());
  return p;
}

// Gives nullopt for a length byte of 0, which marks unused space and not an error. The length is
// read alone first, so the second read asks for exactly the record's own bytes.
FsResult<std::optional<DirRecord>> DirRecord::parse(const ByteSource& src, std::uint64_t offset) {
  auto first = src.read_at(offset, 1);
  if (!first) return std::unexpected(first.error());
  const std::uint8_t len_dr = (*first)[0];
  if (len_dr == 0) return std::nullopt;
  if (len_dr < 34) {
    return refuse(fmt::format("ISO9660 directory record at byte {} has LEN_DR {} < 34 (minimum)", offset, len_dr));
  }
  auto d = src.read_at(offset, len_dr);
  if (!d) return std::unexpected(d.error());
  const auto& b = *d;
  const std::uint8_t len_fi = b[32];
  // The identifier starts at byte 33, so a record of 34 bytes has room for one byte of it; LEN_FI
  // 2 would need 35 and is refused.
  if (33u + len_fi > len_dr) {
    return refuse(fmt::format("ISO9660 directory record at byte {}: file id (LEN_FI {}) exceeds LEN_DR {}", offset,
                              len_fi, len_dr));
  }
  DirRecord r;
  r.len_dr = len_dr;
  r.extent_lba = le32(b, 2);
  r.data_length = le32(b, 10);
  r.is_directory = (b[25] & 0x02) != 0;
  r.multi_extent = (b[25] & 0x80) != 0;
  r.file_id.assign(b.begin() + 33, b.begin() + 33 + len_fi);
  r.offset = offset;
  return r;
}

// An empty record is acceptable inside a directory, but the walk cannot start without a root, so
// here it becomes an error.
FsResult<DirRecord> DirRecord::parse_root(const std::array<std::uint8_t, 34>& bytes) {
  const auto src = ByteSource::memory(bytes);
  auto r = parse(src, 0);
  if (!r) return std::unexpected(r.error());
  if (!*r) return refuse("ISO9660 root directory record is empty (LEN_DR 0)");
  return std::move(**r);
}

// Cuts at the last semicolon only: A;B;1 becomes A;B.
std::string file_id_to_name(std::span<const std::uint8_t> file_id) {
  std::string name = bytes::utf8_lossy(file_id);
  if (const auto semi = name.rfind(';'); semi != std::string::npos) name.resize(semi);
  return name;
}

FsResult<void> check_block_size(std::uint32_t b) {
  // A power of two shares no bits with the number below it; 1536 fails because 1536 and 1535 have
  // a bit in common.
  if (b < 512 || b > 2048 || (b & (b - 1)) != 0) {
    return refuse(fmt::format(
        "ISO9660 logical block size {} is not a power of two between              512 and 2048 (ECMA-119 2nd ed. "
        "§6.2.2 / 6th ed. §7.2.2)",
        b));
  }
  return {};
}

FsResult<void> walk_dir(const ByteSource& src, std::uint32_t block_size, std::uint32_t extent, std::uint32_t size,
                        const std::string& path, WalkCollections& out, std::uint32_t depth) {
  if (depth > MAX_DEPTH) return refuse("ISO9660 directory nesting exceeds 32 (malformed or cyclic)");
  const std::string shown = path.empty() ? "/" : path;
  out.dir_sizes.push_back({shown, size});
  out.dir_ids.push_back({shown, {}});
  // Kept as an index because the recursive calls append to dir_ids, which may move its elements
  // and would leave a reference dangling.
  const std::size_t ids_at = out.dir_ids.size() - 1;
  // The set is shared by the whole walk, so two directories pointing at the same extent are
  // refused even when neither contains the other.
  if (!out.visited.insert(extent).second) {
    return refuse(fmt::format("ISO9660 directory extent LBA {} visited twice (cyclic tree)", extent));
  }
  if (size > MAX_DIR_BYTES) {
    return refuse(fmt::format("ISO9660 directory claims {} bytes, above the 16777216-byte limit", size));
  }
  const std::uint64_t b = block_size;
  std::uint64_t pos = std::uint64_t{extent} * b;
  // The size limit and the budget are both applied before any record of this directory is read.
  if (auto spent = out.budget.spend_bytes(src, pos, size); !spent) return spent;
  const std::uint64_t end = pos + size;
  std::optional<Chain> chain;
  while (pos < end) {
    auto parsed = DirRecord::parse(src, pos);
    if (!parsed) return std::unexpected(parsed.error());
    if (!*parsed) {
      // A zero length byte ends the records of this block, not of the directory. With 2048-byte
      // blocks, position 4196 moves on to 6144.
      pos = (pos / b + 1) * b;
      continue;
    }
    if (auto spent = out.budget.spend_entry(src); !spent) return spent;
    const DirRecord& rec = **parsed;
    const std::uint64_t rec_end = pos + rec.len_dr;
    const std::uint64_t block_end = (pos / b + 1) * b;
    if (rec_end > block_end) {
      return refuse(fmt::format(
          "ISO9660 directory record at byte {} declares LEN_DR {} and would end at byte {}, past the end of its "
          "logical sector ({})",
          pos, rec.len_dr, rec_end, block_end));
    }
    if (rec_end > end) {
      return refuse(fmt::format(
          "ISO9660 directory record at byte {} declares LEN_DR {} and would end at byte {}, past the end of the "
          "directory extent ({})",
          pos, rec.len_dr, rec_end, end));
    }
    // Moved on before the branches below, since several of them continue the loop and would
    // otherwise read the same record again.
    pos = rec_end;
    // Identifiers 00 and 01 stand for the directory itself and its parent; following them would
    // lead straight back to visited extents.
    if (rec.file_id.size() == 1 && (rec.file_id[0] == 0x00 || rec.file_id[0] == 0x01)) continue;
    out.dir_ids[ids_at].file_ids.push_back(rec.file_id);
    const std::string child = path + "/" + file_id_to_name(rec.file_id);
    if (rec.is_directory) {
      // The records of one file must follow each other, so a directory in the middle of an open
      // chain is an error, as is a record with another name.
      if (chain) return chain_error(*chain);
      if (auto r = walk_dir(src, block_size, rec.extent_lba, rec.data_length, child, out, depth + 1); !r) return r;
      continue;
    }
    if (chain && chain->path != child) return chain_error(*chain);
    if (!chain) chain = Chain{child, {}};
    chain->extents.push_back({rec.extent_lba, rec.data_length});
    // A record without the flag closes the file. An ordinary file does this at its first record,
    // with a chain of one extent.
    if (!rec.multi_extent) {
      out.files.push_back({std::move(chain->path), std::move(chain->extents)});
      chain.reset();
    }
  }
  // The directory ended while a file still expected another record.
  if (chain) return chain_error(*chain);
  return {};
}

FsResult<std::vector<FsFile>> read_inventory(const ByteSource& src, const Pvd& pvd) {
  // Must come before the walk, which divides by the block size.
  if (auto ok = check_block_size(pvd.logical_block_size); !ok) return std::unexpected(ok.error());
  auto root = DirRecord::parse_root(pvd.root_record);
  if (!root) return std::unexpected(root.error());
  WalkCollections out;
  if (auto r = walk_dir(src, pvd.logical_block_size, root->extent_lba, root->data_length, "", out, 0); !r) {
    return std::unexpected(r.error());
  }
  return std::move(out.files);
}

}  // namespace sacd_core::fs::iso9660
