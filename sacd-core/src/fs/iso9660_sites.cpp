// The pointer and Area TOC length sites of the ISO 9660 directory tree.
#include <algorithm>

#include <fmt/format.h>

#include "fs/bytes.hpp"
#include "sacd_core/base/endian.hpp"
#include "sacd_core/fs/iso9660.hpp"

namespace sacd_core::fs::iso9660 {

namespace {

using sacd_core::detail::be32;

// Returns std::unexpected rather than one result type, so the same helper converts to the FsResult
// of functions whose success types differ.
std::unexpected<FsError> refuse(std::string text) { return std::unexpected(FsError::unrecognised(std::move(text))); }

}  // namespace

// Steps through one directory extent record by record and recurses into a subdirectory before
// going on to the next record, so sites come out in depth-first order. The lists are only appended
// to, and after a refusal they keep what was gathered up to that point. `visited`, `budget` and
// the output lists are shared by the whole recursion. `path` is empty for the root, which makes
// its children "/NAME".
FsResult<void> collect_dir_record_sites(const ByteSource& src, std::uint64_t block_size, std::uint32_t extent_lba,
                                        std::uint32_t data_length, std::set<std::uint32_t>& visited,
                                        std::uint64_t depth, const std::string& path,
                                        std::vector<sites::PointerSite>& pointers,
                                        std::vector<sites::TocLengthSite>& toc_lengths, WalkBudget* budget,
                                        std::vector<sites::ExtentRun>* runs) {
  using sites::BothEndian32;
  using sites::SiteKind;
  // A caller without a budget gets one for this call. The recursion hands the same one down, so
  // spending adds up over the whole tree and does not start again in each directory.
  WalkBudget fresh;
  if (budget == nullptr) budget = &fresh;
  if (auto ok = check_sector_sized_blocks(block_size); !ok) return ok;
  if (depth > MAX_DEPTH) return refuse(fmt::format("ISO9660 directory nesting exceeds {} (malformed or cyclic)", MAX_DEPTH));
  if (data_length > MAX_DIR_BYTES) {
    return refuse(fmt::format("ISO9660 directory claims {} bytes, above the {}-byte limit", data_length, MAX_DIR_BYTES));
  }
  // The insert comes before the return for an empty directory, so a zero-length directory also
  // claims its LBA and a second record naming that extent is refused. Without this check a
  // subdirectory pointing back at an ancestor would recurse until the depth limit.
  if (!visited.insert(extent_lba).second) {
    return refuse(fmt::format("ISO9660 directory extent LBA {} visited twice (cyclic tree)", extent_lba));
  }
  if (data_length == 0) return {};
  std::uint64_t pos = block_size * extent_lba;
  if (auto spent = budget->spend_bytes(src, pos, data_length); !spent) return spent;
  const std::uint64_t end = pos + data_length;
  while (pos < end) {
    auto parsed = DirRecord::parse(src, pos);
    if (!parsed) return std::unexpected(parsed.error());
    // No record starts here. Directory records do not cross a sector boundary, so the rest of the
    // sector is filler and the walk resumes at the next one: pos 41000 gives (41000 / 2048 + 1) *
    // 2048 = 43008.
    if (!*parsed) {
      pos = (pos / block_size + 1) * block_size;
      continue;
    }
    if (auto spent = budget->spend_entry(src); !spent) return spent;
    const DirRecord& rec = **parsed;
    // Both-endian numbers are stored little-endian first, then big-endian: the extent at bytes 2
    // and 6 of the record, the data length at 10 and 14. The sites are pushed before the test for
    // "." and ".." because those records carry an extent too, and it has to follow the move.
    pointers.push_back({BothEndian32{pos + 2, pos + 6}, fmt::format("dirrec@{}.extent", pos), rec.extent_lba,
                        SiteKind::AbsoluteLsn});
    // Listed although a move leaves the length alone: Unchanged yields no new value, but the
    // position of the field still counts when the file system regions are bounded and guarded.
    pointers.push_back({BothEndian32{pos + 10, pos + 14}, fmt::format("dirrec@{}.data_len", pos), rec.data_length,
                        SiteKind::Unchanged});
    // Identifiers 0x00 and 0x01 stand for "." and "..". Following them would lead back to this
    // directory or its parent and trip the visited check.
    if (rec.file_id.size() == 1 && (rec.file_id[0] == 0x00 || rec.file_id[0] == 0x01)) {
      pos += rec.len_dr;
      continue;
    }
    const std::string child = path + "/" + file_id_to_name(rec.file_id);
    const bool toc_file = !rec.is_directory && sites::toc_file_from_bridge_path(child).has_value();
    // A run is an extent whose recorded length stays as written, so it has to move in one piece.
    // Area TOC files are left out because their length is rewritten; directories are included.
    if (runs != nullptr && !toc_file) {
      runs->push_back({rec.extent_lba, rec.data_length, fmt::format("ISO9660 {}", child)});
    }
    if (rec.is_directory) {
      if (auto r = collect_dir_record_sites(src, block_size, rec.extent_lba, rec.data_length, visited, depth + 1,
                                            child, pointers, toc_lengths, budget, runs);
          !r) {
        return r;
      }
    } else if (const auto toc = sites::toc_file_from_bridge_path(child)) {
      // A label that already holds this path means an earlier record described the same file, as
      // when a file is split over several extents. Each piece would be given the length of the
      // whole file, so the second record is refused.
      for (const auto& s : toc_lengths) {
        if (s.label.find(child) != std::string::npos) {
          return refuse(fmt::format(
              "ISO9660: {} is recorded in more than one directory record; the standard fixes the length of the file, "
              "not of a piece of it - refusing to rewrite it",
              child));
        }
      }
      // These are the same bytes as the Unchanged data_len site above; this entry is the one that
      // leads to a new length being written.
      toc_lengths.push_back({sites::IsoDataLength{pos + 10, pos + 14}, fmt::format("ISO9660 dirrec {}", child),
                             rec.data_length, *toc});
    }
    pos += rec.len_dr;
  }
  return {};
}

namespace {

// Sectors 0 to 15 are the system area, so the descriptor set starts at sector 16.
constexpr std::uint64_t FIRST_DESCRIPTOR = 16;
// Bounds the search for the terminator; the last sector looked at is 16 + 64 - 1 = 79.
constexpr std::uint64_t MAX_DESCRIPTORS = 64;
// Compared with the descriptor's claim before a path table is read, so a false size cannot start a
// very long scan.
constexpr std::uint32_t MAX_PATH_TABLE_BYTES = 1'048'576;

// The fields of a primary descriptor that name sectors or sizes.
void push_descriptor_sites(const Pvd& pvd, std::uint64_t sector, std::vector<sites::PointerSite>& out) {
  using sites::BothEndian32;
  using sites::SiteKind;
  using sites::U32Be;
  using sites::U32Le;
  // The field offsets below count from the first byte of the descriptor. Sector 16 gives 32768,
  // which puts volume_space_size at 32848 and 32852.
  const std::uint64_t d = sector * 2048;
  const std::string p = sector == FIRST_DESCRIPTOR ? "PVD" : fmt::format("PVD@{}", sector);
  // The root directory record is embedded at byte 156 of the descriptor. Its extent, at record
  // bytes 2 and 6, therefore appears at 158 and 162 below, and its length, at 10 and 14, at 166
  // and 170.
  const std::uint32_t root_extent = bytes::le32(pvd.root_record, 2);
  const std::uint32_t root_len = bytes::le32(pvd.root_record, 10);
  // A count of sectors and not an address, so the growth of the disc is added to it instead of
  // looking it up in the map.
  out.push_back({BothEndian32{d + 80, d + 84}, p + ".volume_space_size", pvd.volume_space_size, SiteKind::GrowsWithDisc});
  out.push_back({BothEndian32{d + 132, d + 136}, p + ".path_table_size", pvd.path_table_size, SiteKind::Unchanged});
  out.push_back({U32Le{d + 140}, p + ".l_path_table_lba", pvd.type_l_path_table, SiteKind::AbsoluteLsn});
  // Zero means that the optional table is not recorded. Listing it as an address would send LSN 0
  // through the remap and could turn an absent table into a pointer.
  if (pvd.optional_type_l_path_table != 0) {
    out.push_back({U32Le{d + 144}, p + ".opt_l_path_table_lba", pvd.optional_type_l_path_table, SiteKind::AbsoluteLsn});
  }
  out.push_back({U32Be{d + 148}, p + ".m_path_table_lba", pvd.type_m_path_table, SiteKind::AbsoluteLsn});
  if (pvd.optional_type_m_path_table != 0) {
    out.push_back({U32Be{d + 152}, p + ".opt_m_path_table_lba", pvd.optional_type_m_path_table, SiteKind::AbsoluteLsn});
  }
  out.push_back({BothEndian32{d + 158, d + 162}, p + ".root_dir_record.extent", root_extent, SiteKind::AbsoluteLsn});
  out.push_back({BothEndian32{d + 166, d + 170}, p + ".root_dir_record.data_len", root_len, SiteKind::Unchanged});
}

// The extent of every record of one path table.
FsResult<void> push_path_table_sites(const ByteSource& src, std::uint64_t start, std::uint32_t size, bool little,
                                     std::vector<sites::PointerSite>& out) {
  auto records = read_path_table(src, start, size);
  if (!records) return std::unexpected(records.error());
  for (const auto& rec : *records) {
    const std::string label = fmt::format("pathtable@{}.extent", rec.offset);
    // rec.offset is the position of the record in the image, and the extent is the 4-byte number
    // at byte 2 of the record. It is stored in one byte order only: little-endian in a Type L
    // table, big-endian in a Type M table.
    if (little) {
      out.push_back({sites::U32Le{rec.offset + 2}, label, bytes::le32(rec.bytes, 2), sites::SiteKind::AbsoluteLsn});
    } else {
      out.push_back({sites::U32Be{rec.offset + 2}, label, be32(rec.bytes, 2), sites::SiteKind::AbsoluteLsn});
    }
  }
  return {};
}

}  // namespace

// Splits a path table into raw records, each kept with its absolute byte position. A record is 8
// fixed bytes, the name, and a pad byte if the name length is odd; the pad is skipped but not
// kept. For a name of 5 bytes, 13 bytes are read and pos moves on by 14. A name length of zero
// ends the table before `size` is reached.
FsResult<std::vector<PathTableRecord>> read_path_table(const ByteSource& src, std::uint64_t start, std::uint32_t size) {
  std::vector<PathTableRecord> out;
  const std::uint64_t end = start + size;
  for (std::uint64_t pos = start; pos < end;) {
    auto first = src.read_at(pos, 1);
    if (!first) return std::unexpected(first.error());
    const std::uint8_t n = (*first)[0];
    if (n == 0) break;
    auto rec = src.read_at(pos, 8u + n);
    if (!rec) return std::unexpected(rec.error());
    out.push_back({pos, std::move(*rec)});
    pos += 8u + n + (n % 2);
  }
  return out;
}

// The site code treats block addresses as sector numbers, which holds only when a block is exactly
// one 2048-byte sector. Callers run this before they use an address from the volume.
FsResult<void> check_sector_sized_blocks(std::uint64_t block_size) {
  if (block_size != 2048) {
    return refuse(fmt::format(
        "ISO9660 logical block size {} is not the sector size 2048: the volume counts its addresses in blocks that "
        "are not sectors - refusing to move it",
        block_size));
  }
  return {};
}

// Lists the sectors of the primary descriptors in disc order. Each descriptor takes one sector,
// with its type in byte 0 and the identifier in bytes 1 to 5. Only types 1 (primary) and 255
// (terminator) are accepted, and a set that does not end within the limit is refused.
FsResult<std::vector<std::uint64_t>> primary_descriptor_sectors(const ByteSource& src) {
  std::vector<std::uint64_t> primaries;
  for (std::uint64_t i = 0; i < MAX_DESCRIPTORS; ++i) {
    const std::uint64_t sector = FIRST_DESCRIPTOR + i;
    auto head = src.read_at(sector * 2048, 6);
    if (!head) return std::unexpected(head.error());
    const auto& h = *head;
    if (!std::equal(h.begin() + 1, h.end(), "CD001")) {
      return refuse(fmt::format(
          "ISO9660 volume descriptor at logical sector {} lacks the \"CD001\" standard identifier (malformed "
          "descriptor set, no terminator found)",
          sector));
    }
    if (h[0] == 255) return primaries;
    if (h[0] != 1) {
      return refuse(fmt::format(
          "ISO9660 volume descriptor set has an unhandled descriptor type {} at logical sector {} (refusing - it "
          "would carry FS addresses we do not remap)",
          h[0], sector));
    }
    primaries.push_back(sector);
  }
  return refuse(fmt::format(
      "ISO9660 volume descriptor set has no terminator within {} descriptors (logical sectors {}..={}) - refusing",
      MAX_DESCRIPTORS, FIRST_DESCRIPTOR, FIRST_DESCRIPTOR + MAX_DESCRIPTORS - 1));
}

// Validates the descriptors, then appends the descriptor sites, the directory tree and the path
// tables in that order. A refusal during the tree or table walk leaves `out` partly filled, so the
// caller has to drop it on error.
FsResult<void> collect_volume_sites(const ByteSource& src, sites::SiteLists& out) {
  auto pvd = Pvd::parse(src);
  if (!pvd) return std::unexpected(pvd.error());
  auto primaries = primary_descriptor_sectors(src);
  if (!primaries) return std::unexpected(primaries.error());
  auto first = src.read_at(FIRST_DESCRIPTOR * 2048, 2048);
  if (!first) return std::unexpected(first.error());
  for (const std::uint64_t sector : *primaries) {
    if (sector == FIRST_DESCRIPTOR) continue;
    auto copy = src.read_at(sector * 2048, 2048);
    if (!copy) return std::unexpected(copy.error());
    // The whole 2048 bytes are compared. This is what allows the values of the one parsed
    // descriptor to be used for the copies below, with only the byte offsets differing.
    if (*copy != *first) {
      return refuse(fmt::format(
          "ISO9660: the primary volume descriptor is recorded again at logical sector {}, and that copy differs from "
          "the one at sector {} - refusing: which of the two is right cannot be known",
          sector, FIRST_DESCRIPTOR));
    }
  }
  const std::uint32_t block = pvd->logical_block_size;
  if (block == 0) return refuse("ISO9660 logical block size is 0");
  auto root = DirRecord::parse_root(pvd->root_record);
  if (!root) return std::unexpected(root.error());
  // A power of two has a single bit set, so block & (block - 1) is 0: 2048 & 2047 is 0, while 1536
  // & 1535 is 1024. Sizes 512 and 1024 pass here and are refused by the next check with a message
  // of its own.
  if (block < 512 || block > 2048 || (block & (block - 1)) != 0) {
    return refuse(fmt::format(
        "ISO9660 logical block size {} is not a power of two between 512 and 2048 (ECMA-119 2nd ed. §6.2.2 / 6th "
        "ed. §7.2.2)",
        block));
  }
  if (auto ok = check_sector_sized_blocks(block); !ok) return ok;
  if (pvd->path_table_size > MAX_PATH_TABLE_BYTES) {
    return refuse(fmt::format("ISO9660 path table claims {} bytes, above the {}-byte limit", pvd->path_table_size,
                              MAX_PATH_TABLE_BYTES));
  }
  // The parsed descriptor first, then its copies in walk order.
  push_descriptor_sites(*pvd, FIRST_DESCRIPTOR, out.pointers);
  for (const std::uint64_t sector : *primaries) {
    if (sector != FIRST_DESCRIPTOR) push_descriptor_sites(*pvd, sector, out.pointers);
  }
  // The walk adds runs for the children it finds, so the extent of the root itself has to be added
  // here.
  out.runs.push_back({root->extent_lba, root->data_length, "ISO9660 /"});
  std::set<std::uint32_t> visited;
  if (auto r = collect_dir_record_sites(src, block, root->extent_lba, root->data_length, visited, 0, "", out.pointers,
                                        out.toc_lengths, nullptr, &out.runs);
      !r) {
    return r;
  }
  // The flag gives the byte order: true for the little-endian Type L tables, false for Type M. The
  // four tables share one path_table_size, and a location of 0 means the table is absent.
  const std::pair<std::uint32_t, bool> tables[] = {{pvd->type_l_path_table, true},
                                                   {pvd->optional_type_l_path_table, true},
                                                   {pvd->type_m_path_table, false},
                                                   {pvd->optional_type_m_path_table, false}};
  for (const auto& [location, little] : tables) {
    if (location == 0) continue;
    if (auto r = push_path_table_sites(src, std::uint64_t{location} * block, pvd->path_table_size, little, out.pointers);
        !r) {
      return r;
    }
  }
  return {};
}

}  // namespace sacd_core::fs::iso9660
