// File-system sector naming and description against isoinfo and udfinfo, on
// genisoimage and mkudffs volumes and on the kit's bridges in SACD images.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include "doc_support.hpp"
#include "kit/image.hpp"
#include "sacd_core/doc/fs_sector.hpp"
#include "sacd_core/doc/sector_map.hpp"
#include "sacd_core/fs/fs_support.hpp"

namespace fs_doc_oracle_test {

namespace {

using namespace doc_test;
using sacd_core::fs::ByteSource;
using sacd_core::fs::sector_map::NamedSector;
using sacd_core::fs::sector_map::NamedSectorKind;
namespace desc = sacd_core::fs::desc;
namespace sm = sacd_core::fs::sector_map;

// Every sector of some LSN ranges of an image, named and described.
struct Mapped {
  // Holds an entry for every sector in the mapped ranges, zero sectors included, so a missing key
  // means the LSN was not in a range.
  std::map<std::uint64_t, NamedSector> names;
  // Smaller than `names`: zero sectors are skipped, and so are those for which describe_fs_sector
  // returns nothing.
  std::map<std::uint64_t, TiledFields> described;

  // A sector outside the mapped ranges gives a placeholder text, so a wrong LSN shows up as a
  // readable mismatch instead of an exception.
  std::string name(std::uint64_t lsn) const {
    const auto it = names.find(lsn);
    return it == names.end() ? "(not mapped)" : it->second.name;
  }
  // The value of row `row` at `lsn`; "(no description)" when the sector has
  // none.
  std::string value(std::uint64_t lsn, const std::string& row) const {
    const auto it = described.find(lsn);
    if (it == described.end()) return "(no description)";
    return doc_test::value(it->second, row);
  }
  bool is_described(std::uint64_t lsn) const { return described.contains(lsn); }
};

// Both ends are inclusive. A failed ASSERT returns from this function only: the test is marked as
// failed, but the caller goes on with whatever `out` holds by then.
void map_range(const ByteSource& src, std::uint64_t first, std::uint64_t last, Mapped& out) {
  const auto named = sm::name_sectors(src, first, last);
  ASSERT_TRUE(named.has_value()) << named.error().display();
  ASSERT_EQ(named->size(), last - first + 1);
  for (const auto& n : *named) {
    out.names[n.lsn] = n;
    // The name of a zero sector is already stored at this point; only its description is left out.
    if (n.kind == NamedSectorKind::Zero) continue;
    const auto bytes = src.read_at(n.lsn * 2048, 2048);
    ASSERT_TRUE(bytes.has_value());
    // The describer is chosen by the name, so naming has to come before describing. Each
    // description must also pass the tiling check before it is kept.
    if (auto d = desc::describe_fs_sector(*bytes, n.name)) {
      expect_tiles(*d);
      out.described.emplace(n.lsn, std::move(*d));
    }
  }
}

// Uses EXPECT and an early return because ASSERT needs a function that returns void. When the
// image can't be opened, the empty result makes later lookups fail with placeholder texts.
Mapped map_image(const std::string& image, std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges = {}) {
  Mapped m;
  auto src = ByteSource::open(image);
  EXPECT_TRUE(src.has_value());
  if (!src) return m;
  // No ranges means the whole image. The division drops a partial last sector, and the minus one
  // makes the end inclusive: 4 MiB gives 2048 sectors, so the range is 0 to 2047.
  if (ranges.empty()) ranges.push_back({0, src->len() / 2048 - 1});
  for (const auto& [first, last] : ranges) map_range(*src, first, last, m);
  return m;
}

// "\"TEXT\"" as the text renderer shows a plain identifier.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Returns the rest of the first line that starts with `prefix`. Callers include the blank after
// the colon in the prefix, since nothing is trimmed here; a missing line yields a text that names
// the prefix.
std::string line_value(const std::string& out, const std::string& prefix) {
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  }
  return "(missing " + prefix + ")";
}

// The primary volume descriptor, path table and every directory record
// against isoinfo -d, -p and -l.
void agree_with_isoinfo(const std::string& image, const Mapped& m) {
  const auto d = kit::run_command("isoinfo -d -i " + kit::shell_quote(image));
  ASSERT_EQ(d.exit_code, 0) << d.output;
  EXPECT_EQ(m.name(16), "ISO9660 Primary Volume Descriptor");
  EXPECT_EQ(m.value(16, "Volume_Identifier"), quoted(line_value(d.output, "Volume id: ")));
  EXPECT_EQ(m.value(16, "Volume_Space_Size"), line_value(d.output, "Volume size is: ") + " logical blocks");
  EXPECT_EQ(m.value(16, "Logical_Block_Size"), line_value(d.output, "Logical block size is: ") + " B");

  const auto p = kit::run_command("isoinfo -p -i " + kit::shell_quote(image));
  ASSERT_EQ(p.exit_code, 0) << p.output;
  std::smatch head;
  // Block and size are printed in decimal here, unlike the extents in the table's own lines below.
  ASSERT_TRUE(std::regex_search(p.output, head, std::regex(R"(Path table starts at block (\d+), size (\d+))")));
  const std::uint64_t table = std::stoull(head[1].str());
  EXPECT_EQ(m.value(16, "Path_Table_Size"), head[2].str() + " B");
  EXPECT_EQ(m.value(16, "Location_of_Type_L_Path_Table"), "LSN " + head[1].str());
  EXPECT_EQ(m.name(table), "ISO9660 type L Path Table");
  // The groups are the record number, the parent's number, the extent in hexadecimal and the
  // identifier. The extent is therefore parsed with base 16 before it is compared with the decimal
  // LSN text.
  const std::regex pt_line(R"(^\s*(\d+):\s+(\d+)\s+([0-9a-fA-F]+)\s?(.*)$)");
  std::istringstream pin(p.output);
  std::string line;
  int records = 0;
  while (std::getline(pin, line)) {
    std::smatch r;
    // Headings and blank lines don't match the pattern and are passed over without being counted.
    if (!std::regex_match(line, r, pt_line)) continue;
    ++records;
    const std::string pt = "PT[" + r[1].str() + "].";
    EXPECT_EQ(m.value(table, pt + "Location_of_Extent"), fmt::format("LSN {}", std::stoul(r[3].str(), nullptr, 16)));
    EXPECT_EQ(m.value(table, pt + "Parent_Directory_Number"), r[2].str());
    // Cuts trailing blanks. For an identifier that is empty or all blanks, find_last_not_of
    // returns npos, and adding one wraps to 0, which gives an empty string.
    const std::string id = r[4].str().substr(0, r[4].str().find_last_not_of(' ') + 1);
    EXPECT_EQ(m.value(table, pt + "Directory_Identifier"),
              records == 1 ? std::string("the root directory (#00, §8.6.2)") : quoted(id));
  }
  // Asks for the root and at least one subdirectory; it also catches a pattern that has stopped
  // matching the tool's output, which would otherwise check nothing.
  EXPECT_GE(records, 2);

  const auto l = kit::run_command("isoinfo -l -i " + kit::shell_quote(image));
  ASSERT_EQ(l.exit_code, 0) << l.output;
  const std::regex listing(R"(^Directory listing of (.*)$)");
  // Group 2 is the data length, group 3 the extent in decimal, group 4 the flags in hexadecimal
  // and group 5 the name without trailing blanks. Group 1, the type letter, is not used.
  const std::regex entry(R"(^(\S)\S*\s+\d+\s+\d+\s+\d+\s+(\d+)\s+.*\[\s*(\d+)\s+([0-9a-fA-F]+)\]\s\s(.*?)\s*$)");
  std::istringstream lin(l.output);
  std::uint64_t dir = 0;
  int n = 0, dirs = 0;
  while (std::getline(lin, line)) {
    std::smatch r;
    if (std::regex_match(line, r, listing)) {
      // Record numbers restart with each directory, because the DR rows are numbered from 1 within
      // the described sector.
      n = 0;
      continue;
    }
    if (!std::regex_match(line, r, entry)) continue;
    ++n;
    const std::string name = r[5].str();
    // The first entry of a listing is the directory's own record, so its extent tells which sector
    // the listing came from. All later entries are looked up in that one sector, so a test
    // directory's records must fit in its first sector.
    if (n == 1) {
      dir = std::stoull(r[3].str());
      ++dirs;
      EXPECT_THAT(m.name(dir), ::testing::AnyOf("ISO9660 root directory", "ISO9660 directory")) << dir;
    }
    const std::string dr = "DR[" + std::to_string(n) + "].";
    EXPECT_EQ(m.value(dir, dr + "Location_of_Extent"), "LSN " + r[3].str()) << line;
    EXPECT_EQ(m.value(dir, dr + "Data_Length"), r[2].str() + " B") << line;
    // A single hexadecimal digit is padded to match the two-digit text of the row: "2" becomes
    // "0x02".
    EXPECT_EQ(m.value(dir, dr + "File_Flags"), "0x" + std::string(r[4].str().size() < 2 ? "0" : "") + r[4].str())
        << line;
    // The tool prints "." and ".." for the two special records, whose identifiers on disc are the
    // single bytes 00 and 01.
    const std::string want = name == "." ? "the directory itself (#00, §7.8.2.3)"
                             : name == ".." ? "the parent directory (#01, §7.8.2.3)"
                                            : quoted(name);
    EXPECT_EQ(m.value(dir, dr + "File_Identifier"), want) << line;
  }
  // Ties the two outputs together: each path table record must have had one directory listing.
  EXPECT_EQ(dirs, records);
}

// The first described sector in [first, first + count) whose tag names
// descriptor `id`.
std::optional<std::uint64_t> find_tag(const Mapped& m, std::uint64_t first, std::uint64_t count, int id) {
  // The " (" after the number keeps id 1 from matching a tag such as 10. Sectors without a
  // description return a placeholder, which can't match either.
  for (std::uint64_t l = first; l < first + count; ++l) {
    if (m.value(l, "Tag_Identifier").starts_with(std::to_string(id) + " (")) return l;
  }
  return std::nullopt;
}

std::pair<std::uint64_t, std::uint64_t> start_blocks(const std::string& v) {
  // Splits "start/blocks", so "257/16" gives {257, 16}. Without a slash both halves are the whole
  // text, since npos + 1 wraps to 0; text that doesn't begin with a number makes stoull throw.
  const auto slash = v.find('/');
  return {std::stoull(v.substr(0, slash)), std::stoull(v.substr(slash + 1))};
}

// The UDF volume against udfinfo: identifiers, block size, sequences,
// integrity, anchor and partition.
void agree_with_udfinfo(const std::string& image, const Mapped& m) {
  const auto info = kit::run_command("udfinfo " + kit::shell_quote(image));
  ASSERT_EQ(info.exit_code, 0) << info.output;
  const auto& out = info.output;
  using fs_test::udfinfo_key;
  using fs_test::udfinfo_value;
  const auto [anchor, anchor_blocks] = start_blocks(udfinfo_value(out, "ANCHOR"));
  EXPECT_EQ(anchor_blocks, 1u);
  EXPECT_EQ(m.name(anchor), fmt::format("UDF Anchor Volume Descriptor Pointer (tag_location {})", anchor));
  const auto [mvds, mvds_blocks] = start_blocks(udfinfo_value(out, "MVDS"));
  const auto [rvds, rvds_blocks] = start_blocks(udfinfo_value(out, "RVDS"));
  // udfinfo counts an extent in blocks while the anchor stores its length in bytes, hence the
  // factor 2048: 16 blocks are expected as 32768 B.
  EXPECT_EQ(m.value(anchor, "Main_Volume_Descriptor_Sequence_Extent.Extent_Location"), fmt::format("LSN {}", mvds));
  EXPECT_EQ(m.value(anchor, "Main_Volume_Descriptor_Sequence_Extent.Extent_Length"),
            fmt::format("{} B", mvds_blocks * 2048));
  EXPECT_EQ(m.value(anchor, "Reserve_Volume_Descriptor_Sequence_Extent.Extent_Location"), fmt::format("LSN {}", rvds));
  EXPECT_EQ(m.value(anchor, "Reserve_Volume_Descriptor_Sequence_Extent.Extent_Length"),
            fmt::format("{} B", rvds_blocks * 2048));

  // The descriptors are searched by tag, so their order within the main sequence doesn't matter.
  // Tags 1, 5 and 6 are the primary volume, partition and logical volume descriptors.
  const auto pvd = find_tag(m, mvds, mvds_blocks, 1);
  const auto pd = find_tag(m, mvds, mvds_blocks, 5);
  const auto lvd = find_tag(m, mvds, mvds_blocks, 6);
  // Stops here if a descriptor is absent, because the optionals are dereferenced below.
  ASSERT_TRUE(pvd && pd && lvd);
  // dstrings show their compression byte as a dot.
  EXPECT_EQ(m.value(*pvd, "Volume_Identifier"), quoted("." + udfinfo_key(out, "vid")));
  EXPECT_EQ(m.value(*lvd, "Logical_Volume_Identifier"), quoted("." + udfinfo_key(out, "lvid")));
  EXPECT_EQ(m.value(*lvd, "Logical_Block_Size"), udfinfo_key(out, "blocksize") + " B");
  const auto [pspace, pspace_blocks] = start_blocks(udfinfo_value(out, "PSPACE"));
  EXPECT_EQ(m.value(*pd, "Partition_Starting_Location"), fmt::format("LSN {}", pspace));
  EXPECT_EQ(m.value(*pd, "Partition_Length"), fmt::format("{} sect", pspace_blocks));
  const auto [lvid, lvid_blocks] = start_blocks(udfinfo_value(out, "LVID"));
  EXPECT_EQ(m.value(*lvd, "Integrity_Sequence_Extent.Extent_Location"), fmt::format("LSN {}", lvid));
  // The first 39 characters are exactly the descriptor's title; the tag location that follows in
  // the name is left out of this comparison.
  EXPECT_EQ(m.name(lvid).substr(0, 39), "UDF Logical Volume Integrity Descriptor");
  const std::string integrity = udfinfo_key(out, "integrity");
  // Any state other than "closed" is expected to read as an open integrity descriptor.
  EXPECT_EQ(m.value(lvid, "Integrity_Type"), integrity == "closed" ? "1 (Close)" : "0 (Open)");
  EXPECT_EQ(m.value(lvid, "Free_Space_Table[1]"), udfinfo_key(out, "freeblocks") + " blocks");
  (void)lvid_blocks;
}

// One image goes through both oracles, so the volume has to carry ISO 9660 and UDF structures side
// by side.
TEST(FsDocOracles, GenisoimageVolume) {
  fs_test::require_tools();
  kit::TempDir dir;
  const auto image = (dir / "v.iso").string();
  ASSERT_TRUE(fs_test::make_genisoimage_volume(dir, image));
  const Mapped m = map_image(image);
  // Every structure sector carries a name of its standard; what stays
  // unnamed is file data.
  for (const auto& [lsn, n] : m.names) {
    if (n.kind == NamedSectorKind::Unnamed) {
      // LSN 256 holds the UDF anchor, so up to there each sector must be either named or zero.
      EXPECT_GT(lsn, 256u) << n.name;
    }
  }
  EXPECT_EQ(m.name(17).substr(0, 8), "ISO9660 ");
  agree_with_isoinfo(image, m);
  agree_with_udfinfo(image, m);
}

TEST(FsDocOracles, MkudffsVolume) {
  fs_test::require_tools();
  ASSERT_TRUE(kit::has_tool("mkudffs"));
  kit::TempDir dir;
  const auto image = (dir / "u.img").string();
  // Creates the file at its final size before formatting: 4 MiB, or 2048 sectors of 2048 bytes.
  ASSERT_EQ(kit::run_command("truncate -s 4M " + kit::shell_quote(image)).exit_code, 0);
  const auto made = kit::run_command("mkudffs --blocksize=2048 --label=ORVISK_DOC " + kit::shell_quote(image));
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const Mapped m = map_image(image);
  agree_with_udfinfo(image, m);
  // The isoinfo comparison is not run here, because sector 16 begins the UDF recognition sequence
  // instead of holding an ISO 9660 primary descriptor.
  EXPECT_EQ(m.name(16), "UDF Volume Structure Descriptor \"BEA01\"");
}

TEST(FsDocOracles, KitBridgeInAnSacdImage) {
  fs_test::require_tools();
  auto k = fs_test::kit_disc_with_bridge();
  ASSERT_TRUE(k.added.has_value()) << k.added.error();
  const kit::BridgeLayout& L = *k.added;
  const kit::Layout& laid = k.laid;
  // The last sector's number, not the count, since map_image takes inclusive ranges. Sectors
  // between 509 and the tail are never mapped, so the structures checked below must lie in the
  // head or the tail.
  const auto last = static_cast<std::uint32_t>(laid.total_sectors - 1);
  kit::TempDir dir;
  const auto image = (dir / "disc.iso").string();
  kit::write(k.disc, image);

  // The head and the tail, as the image map names them.
  const Mapped m = map_image(image, {{0, 509}, {laid.tail_lsn, last}});
  // Requires a description as well as the right name, because a sector can be named without being
  // described.
  const auto expect = [&](std::uint64_t lsn, const std::string& name) {
    EXPECT_EQ(m.name(lsn), name) << lsn;
    EXPECT_TRUE(m.is_described(lsn)) << lsn << " " << name;
  };
  // The location is passed separately because it isn't always the LSN: volume-level descriptors
  // record their absolute sector, while those inside the partition record a block counted from its
  // start.
  const auto udf = [](std::string_view what, std::uint64_t location) {
    return fmt::format("UDF {} (tag_location {})", what, location);
  };
  expect(L.pvd_lsn, "ISO9660 Primary Volume Descriptor");
  expect(L.terminator_lsn, "ISO9660 Volume Descriptor Set Terminator");
  expect(L.path_table_l_lsn, "ISO9660 type L Path Table");
  expect(L.path_table_m_lsn, "ISO9660 type M Path Table");
  for (const auto& d : L.iso_dirs) {
    // Rounds the size up to whole sectors: 2048 bytes give one sector, 2049 give two. Every sector
    // of a long directory must carry the name, not only the first.
    for (std::uint32_t s = 0; s < (d.size + 2047) / 2048; ++s) {
      expect(d.lsn + s, d.path == "/" ? "ISO9660 root directory" : "ISO9660 directory");
    }
  }
  for (std::uint32_t lsn : L.vrs_lsns) EXPECT_TRUE(m.name(lsn).starts_with("UDF Volume Structure Descriptor \"")) << lsn;
  expect(L.avdp_lsn, udf("Anchor Volume Descriptor Pointer", L.avdp_lsn));
  // Each copy of the anchor carries its own LSN in its tag, not that of the first anchor.
  for (std::uint32_t lsn : L.backup_anchor_lsns) expect(lsn, udf("Anchor Volume Descriptor Pointer", lsn));
  const char* sequence[] = {"Primary Volume Descriptor",    "Implementation Use Volume Descriptor",
                            "Partition Descriptor",         "Logical Volume Descriptor",
                            "Unallocated Space Descriptor", "Terminating Descriptor"};
  // The sizes are asserted first because the loop indexes both lists and the array of names up to
  // 5.
  ASSERT_EQ(L.main_vds_sectors.size(), 6u);
  ASSERT_EQ(L.reserve_vds_sectors.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    expect(L.main_vds_sectors[i], udf(sequence[i], L.main_vds_sectors[i]));
    expect(L.reserve_vds_sectors[i], udf(sequence[i], L.reserve_vds_sectors[i]));
  }
  expect(L.lvid_lsn, udf("Logical Volume Integrity Descriptor", L.lvid_lsn));
  // The sector is found at the partition start plus the block, but the expected tag location is
  // the block alone.
  expect(L.partition_start + L.fsd_block, udf("File Set Descriptor", L.fsd_block));
  for (const auto& d : L.udf_dirs) {
    expect(L.partition_start + d.fe_block, udf("File Entry", d.fe_block));
    expect(L.partition_start + d.data_block, udf("File Identifier Descriptor", d.data_block));
  }
  // Only the entries of files are checked; their contents have no structure to name.
  for (const auto& f : L.udf_files) expect(L.partition_start + f.fe_block, udf("File Entry", f.fe_block));
  // The first UDF directory is taken as the root, and the pointer to it is relative to the
  // partition, like the tag locations.
  EXPECT_EQ(m.value(L.partition_start + L.fsd_block, "Root_Directory_ICB.Logical_Block_Number"),
            std::to_string(L.udf_dirs.front().fe_block));
  agree_with_isoinfo(image, m);
  agree_with_udfinfo(image, m);
}

}  // namespace

}  // namespace fs_doc_oracle_test
