/*
 * Names each sector in a range of a disc image as zero, ISO 9660, UDF or unnamed. A list of known
 * extents is first built from the primary volume descriptor and the type L path table. Each sector
 * is then read and judged by its own content, and only if that tells nothing is its number looked
 * up in the list. visit_sectors hands over one result at a time, and name_sectors collects them in
 * a vector.
 */
#include "sacd_core/doc/sector_map.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "sacd_core/base/endian.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/doc/fs_sector.hpp"
#include "sacd_core/doc/fs_udf.hpp"
#include "sacd_core/fs/iso9660.hpp"

namespace sacd_core::fs::sector_map {

namespace {

using sacd_core::detail::le32;

constexpr std::uint64_t SECTOR = geometry::SECTOR_SIZE;
// The type L path table is walked over at most this many bytes, for at most
// this many directories.
constexpr std::uint64_t PATH_TABLE_READ_LIMIT = 1'048'576;
constexpr std::size_t DIRECTORY_LIMIT = 4096;

struct NamedRange {
  std::string_view name;
  std::string_view spec;
  std::uint32_t first_lsn = 0;
  std::uint64_t sector_count = 1;

  // Subtracting after the first test avoids computing first_lsn + sector_count, which could wrap.
  bool contains(std::uint64_t lsn) const { return lsn >= first_lsn && lsn - first_lsn < sector_count; }
};

// Rounds up and gives at least one sector: 0 and 2048 bytes give 1, 2049 give 2.
std::uint64_t sectors_for(std::uint64_t bytes) { return std::max<std::uint64_t>(1, (bytes + SECTOR - 1) / SECTOR); }

// The directories the type L path table lists, as (extent, sectors), in
// table order.
std::vector<NamedRange> path_table_directories(const ByteSource& source, std::uint32_t location, std::uint32_t size) {
  std::vector<NamedRange> out;
  const auto table = source.read_at(location * SECTOR, std::min<std::uint64_t>(size, PATH_TABLE_READ_LIMIT));
  // A path table record has 8 fixed bytes before the name, so a shorter table holds none. An
  // unreadable one just yields no directories.
  if (!table || table->size() < 8) return out;
  const std::span<const std::uint8_t> t(*table);
  std::uint64_t c = 0;
  while (out.size() < DIRECTORY_LIMIT) {
    const std::uint8_t len_di = t[c];
    // A name length of zero ends the walk, as in the zero fill after the last record.
    if (len_di == 0) break;
    if (const std::uint32_t extent = le32(t, c + 2); extent != 0) {
      std::uint64_t count = 1;
      const auto first = source.read_at(extent * SECTOR, SECTOR);
      // The path table holds no sizes. The first record of a directory describes the directory
      // itself, so its data length at byte 10 is used. A record is at least 34 bytes long; if the
      // sector cannot be read or starts with less, the count stays 1.
      if (first && (*first)[0] >= 34) count = sectors_for(le32(*first, 10));
      out.push_back({"ISO9660 directory", "ECMA-119 2nd ed. §6.8.1 / 6th ed. §7.8.1", extent, count});
    }
    // Records are padded to an even length: a 5-character name takes 8 + 5 + 1 = 14 bytes.
    c += 8u + len_di + (len_di % 2u);
    // The next round reads the name length and the extent, so the fixed part of the record must be
    // present.
    if (c + 8 > t.size()) break;
  }
  return out;
}

// The ranges named after the primary volume descriptor: path tables, the
// root directory, then each directory of the type L path table. Empty when
// there is no readable descriptor.
std::vector<NamedRange> build_ranges(const ByteSource& source) {
  std::vector<NamedRange> ranges;
  const auto pvd = iso9660::Pvd::parse(source);
  if (!pvd) return ranges;
  // The descriptor stores one size that holds for all four path tables.
  const std::uint64_t table_sectors = sectors_for(pvd->path_table_size);
  // In a directory record, the little-endian extent is at byte 2 and the data length at byte 10.
  const std::uint32_t root_extent = le32(pvd->root_record, 2);
  const std::uint32_t root_length = le32(pvd->root_record, 10);
  const NamedRange candidates[] = {
      {"ISO9660 type L Path Table", "ECMA-119 2nd ed. §8.4.14 / 6th ed. §9.4.15", pvd->type_l_path_table,
       table_sectors},
      {"ISO9660 optional type L Path Table", "ECMA-119 2nd ed. §8.4.15 / 6th ed. §9.4.16",
       pvd->optional_type_l_path_table, table_sectors},
      {"ISO9660 type M Path Table", "ECMA-119 2nd ed. §8.4.16 / 6th ed. §9.4.17", pvd->type_m_path_table,
       table_sectors},
      {"ISO9660 optional type M Path Table", "ECMA-119 2nd ed. §8.4.17 / 6th ed. §9.4.18",
       pvd->optional_type_m_path_table, table_sectors},
      {"ISO9660 root directory", "ECMA-119 2nd ed. §8.4.18 / 6th ed. §9.4.19", root_extent, sectors_for(root_length)},
  };
  for (const auto& c : candidates) {
    // Location 0 means the table is not recorded, as is common for the optional ones.
    if (c.first_lsn != 0) ranges.push_back(c);
  }
  if (pvd->type_l_path_table != 0 && pvd->path_table_size != 0) {
    const auto dirs = path_table_directories(source, pvd->type_l_path_table, pvd->path_table_size);
    // Appended last on purpose: the path table lists the root too, and since the first matching
    // range wins, the root keeps its own name.
    ranges.insert(ranges.end(), dirs.begin(), dirs.end());
  }
  return ranges;
}

struct VdName {
  std::string_view name;
  std::string_view spec;
};

VdName volume_descriptor_name(std::uint8_t type) {
  switch (type) {
    case 0: return {"ISO9660 Boot Record", "ECMA-119 2nd ed. §8.2 / 6th ed. §9.2"};
    case 1: return {"ISO9660 Primary Volume Descriptor", "ECMA-119 2nd ed. §8.4 / 6th ed. §9.4"};
    case 2: return {"ISO9660 Supplementary Volume Descriptor", "ECMA-119 2nd ed. §8.5 / 6th ed. §9.5"};
    case 3: return {"ISO9660 Volume Partition Descriptor", "ECMA-119 2nd ed. §8.6 / 6th ed. §9.6"};
    case 255: return {"ISO9660 Volume Descriptor Set Terminator", "ECMA-119 2nd ed. §8.3 / 6th ed. §9.3"};
    default: return {"ISO9660 Volume Descriptor (reserved type)", "ECMA-119 2nd ed. §8.1 / 6th ed. §9.1"};
  }
}

// Content is tested before location, so a sector with a recognised head keeps that name even
// inside a known extent. `s` must hold a full sector, since the heads are read by fixed offsets.
NamedSector name_one(std::span<const std::uint8_t> s, std::uint64_t lsn, const std::vector<NamedRange>& ranges) {
  using Kind = NamedSectorKind;
  if (std::all_of(s.begin(), s.end(), [](std::uint8_t b) { return b == 0; })) {
    return {"zero", "SACD §2.2.1 / unused", lsn, Kind::Zero};
  }
  if (desc::has_iso_head(s)) {
    const auto vd = volume_descriptor_name(s[0]);
    return {std::string(vd.name), vd.spec, lsn, Kind::Iso9660};
  }
  if (desc::has_volume_structure_head(s)) {
    return {fmt::format("UDF Volume Structure Descriptor \"{}\"", std::string(s.begin() + 1, s.begin() + 6)),
            "ECMA-167 §2/9.1", lsn, Kind::Udf};
  }
  if (desc::has_valid_tag(s)) {
    // A valid tag with an unknown type number is not named here and goes on to the range lookup.
    if (const auto type = tag::tag_type(sacd_core::detail::le16(s, 0))) {
      return {fmt::format("UDF {} (tag_location {})", type->name, le32(s, 12)), type->section, lsn, Kind::Udf};
    }
  }
  for (const auto& r : ranges) {
    if (r.contains(lsn)) return {std::string(r.name), r.spec, lsn, Kind::Iso9660};
  }
  std::string head;
  for (std::size_t i = 0; i < 16; ++i) head += fmt::format("{:02x}", s[i]);
  return {fmt::format("UNNAMED (first 16 bytes {})", head), "-", lsn, Kind::Unnamed};
}

}  // namespace

// Both ends are included, and a reversed range succeeds without a visit. On a read error, the
// sectors before it have already been passed to `visit`.
FsResult<void> visit_sectors(const ByteSource& source, std::uint64_t first_lsn, std::uint64_t last_lsn,
                             const std::function<void(NamedSector&&)>& visit) {
  if (first_lsn > last_lsn) return {};
  // A sector number whose byte offset does not fit 64 bits lies past any
  // image: the read of its first byte would be past the end.
  constexpr std::uint64_t LAST_ADDRESSABLE = std::numeric_limits<std::uint64_t>::max() / SECTOR - 1;
  // Built once for the whole run, since it may read one sector for each listed directory.
  const auto ranges = build_ranges(source);
  // The loop has no end condition and stops after visiting last_lsn. A test of lsn <= last_lsn
  // would never fail for the largest 64-bit number.
  for (std::uint64_t lsn = first_lsn;; ++lsn) {
    if (lsn > LAST_ADDRESSABLE) return std::unexpected(FsError::truncated(std::numeric_limits<std::uint64_t>::max(), SECTOR, 0));
    const auto sector = source.read_at(lsn * SECTOR, SECTOR);
    if (!sector) return std::unexpected(sector.error());
    visit(name_one(*sector, lsn, ranges));
    if (lsn == last_lsn) break;
  }
  return {};
}

FsResult<std::vector<NamedSector>> name_sectors(const ByteSource& source, std::uint64_t first_lsn,
                                                std::uint64_t last_lsn) {
  std::vector<NamedSector> out;
  // The reservation is capped so that a huge requested range does not claim memory before the
  // first read shows how much exists.
  if (first_lsn <= last_lsn) out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(last_lsn - first_lsn + 1, 4096)));
  auto visited = visit_sectors(source, first_lsn, last_lsn, [&](NamedSector&& s) { out.push_back(std::move(s)); });
  // An error drops the sectors already collected; callers who want them use visit_sectors.
  if (!visited) return std::unexpected(visited.error());
  return out;
}

}  // namespace sacd_core::fs::sector_map
