// Naming file-system sectors and choosing their describers, on small
// hand-laid images.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>

#include "doc_support.hpp"
#include "sacd_core/doc/fs_sector.hpp"
#include "sacd_core/doc/sector_map.hpp"

namespace {

using namespace doc_test;
using sacd_core::fs::ByteSource;
using sacd_core::fs::sector_map::NamedSector;
using sacd_core::fs::sector_map::NamedSectorKind;
using sacd_core::fs::sector_map::name_sectors;
namespace desc = sacd_core::fs::desc;

constexpr std::size_t SECTOR = 2048;

// An image of `sectors` zero sectors with a primary volume descriptor at 16
// whose path tables and root directory the test places.
struct MiniIso {
  Sector img;
  explicit MiniIso(std::size_t sectors) : img(sectors * SECTOR, 0) {}

  // The position is not checked against the image size, so the constructor's sector count must
  // cover whatever a test lays.
  std::uint8_t* at(std::size_t lsn, std::size_t byte = 0) { return img.data() + lsn * SECTOR + byte; }
  // The default is not zero, so a filled sector that nothing else names comes out as UNNAMED and
  // not as zero.
  void fill(std::size_t lsn, std::uint8_t v = 0x5A) { std::memset(at(lsn), v, SECTOR); }

  // Path table locations are little-endian for type L and big-endian for type M, and 0 stands for
  // no table. In the root record at 156, only the little-endian extent (158) and length (166) are
  // written. The finished sector replaces the whole of sector 16.
  void pvd(std::uint32_t pt_size, std::uint32_t pt_l, std::uint32_t pt_m, std::uint32_t root, std::uint32_t root_len,
           std::uint32_t opt_l = 0, std::uint32_t opt_m = 0) {
    Sector s(SECTOR, 0);
    s[0] = 1;
    put_text(s, 1, "CD001");
    s[6] = 1;
    put_le(s, 132, pt_size, 4);
    put_be(s, 136, pt_size, 4);
    put_le(s, 140, pt_l, 4);
    put_le(s, 144, opt_l, 4);
    put_be(s, 148, pt_m, 4);
    put_be(s, 152, opt_m, 4);
    s[156] = 34;
    put_le(s, 158, root, 4);
    put_le(s, 166, root_len, 4);
    std::memcpy(at(16), s.data(), SECTOR);
  }
  // A type L path table record at byte `off` of the table at `lsn`;
  // returns the next record's offset.
  std::size_t pt_record(std::size_t lsn, std::size_t off, std::uint8_t len_di, std::uint32_t extent) {
    std::uint8_t* r = at(lsn, off);
    r[0] = len_di;
    for (int i = 0; i < 4; ++i) r[2 + i] = static_cast<std::uint8_t>(extent >> (8 * i));
    r[6] = 1;
    for (std::size_t i = 0; i < len_di; ++i) r[8 + i] = 'D';
    // Eight fixed bytes, the identifier, and a pad byte if its length is odd: lengths 1 and 2 both
    // give a 10-byte record, length 3 gives 12.
    return off + 8 + len_di + (len_di % 2);
  }
  // A directory whose first record (of length `len_dr`) states `size`.
  void directory(std::size_t lsn, std::uint32_t size, std::uint8_t len_dr = 34) {
    // Only the record length, the little-endian data size at 10 and the identifier length are
    // laid; the extent field stays as it was, so the position comes from whoever points to this
    // sector.
    std::uint8_t* r = at(lsn);
    r[0] = len_dr;
    for (int i = 0; i < 4; ++i) r[10 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    r[32] = 1;
  }
};

std::vector<NamedSector> names(const Sector& img, std::uint64_t first, std::uint64_t last) {
  // The range includes both ends. An error marks the test as failed and comes back as an empty
  // vector, so callers that index the result need the call to have worked.
  auto r = name_sectors(ByteSource::memory(img), first, last);
  EXPECT_TRUE(r.has_value()) << r.error().display();
  return r ? *r : std::vector<NamedSector>{};
}
std::string name_of(const Sector& img, std::uint64_t lsn) {
  const auto n = names(img, lsn, lsn);
  return n.empty() ? "" : n[0].name;
}

TEST(NameSectors, ContentRulesAndVolumeDescriptorTypes) {
  MiniIso iso(40);
  struct Vd {
    std::size_t lsn;
    std::uint8_t type;
    std::string name;
    std::string_view spec;
  };
  const Vd vds[] = {
      {17, 0, "ISO9660 Boot Record", "ECMA-119 2nd ed. §8.2 / 6th ed. §9.2"},
      {18, 2, "ISO9660 Supplementary Volume Descriptor", "ECMA-119 2nd ed. §8.5 / 6th ed. §9.5"},
      {19, 3, "ISO9660 Volume Partition Descriptor", "ECMA-119 2nd ed. §8.6 / 6th ed. §9.6"},
      {20, 4, "ISO9660 Volume Descriptor (reserved type)", "ECMA-119 2nd ed. §8.1 / 6th ed. §9.1"},
      {21, 254, "ISO9660 Volume Descriptor (reserved type)", "ECMA-119 2nd ed. §8.1 / 6th ed. §9.1"},
      {22, 255, "ISO9660 Volume Descriptor Set Terminator", "ECMA-119 2nd ed. §8.3 / 6th ed. §9.3"},
  };
  for (const auto& v : vds) {
    // The filler stays after the first six bytes, which shows that the type byte and CD001 alone
    // are enough to name the sector.
    iso.fill(v.lsn);
    *iso.at(v.lsn) = v.type;
    std::memcpy(iso.at(v.lsn, 1), "CD001", 5);
  }
  // With all sizes and locations zero the descriptor gives no ranges, so the rest of this test
  // sees names that come from content alone.
  iso.pvd(0, 0, 0, 0, 0);
  const char* ids[] = {"BEA01", "NSR02", "NSR03", "TEA01", "CDW02", "BOOT2"};
  for (std::size_t i = 0; i < 6; ++i) std::memcpy(iso.at(23 + i, 1), ids[i], 5);
  // An anchor recorded for 256 sitting at 30, and a tag of unknown type.
  Sector tag(SECTOR, 0);
  // The tag says 256 but sits in sector 30. It is named an anchor all the same, and the name shows
  // the recorded location, not the actual one.
  put_tag(tag, 2, 256);
  std::memcpy(iso.at(30), tag.data(), SECTOR);
  Sector unknown(SECTOR, 0);
  put_tag(unknown, 300, 31);
  std::memcpy(iso.at(31), unknown.data(), SECTOR);
  for (std::size_t i = 0; i < 16; ++i) *iso.at(32, i) = static_cast<std::uint8_t>(i + 1);

  const auto n = names(iso.img, 0, 39);
  ASSERT_EQ(n.size(), 40u);
  for (std::size_t i = 0; i < n.size(); ++i) EXPECT_EQ(n[i].lsn, i);
  EXPECT_EQ(n[0].name, "zero");
  EXPECT_EQ(n[0].spec, "SACD §2.2.1 / unused");
  EXPECT_EQ(n[0].kind, NamedSectorKind::Zero);
  EXPECT_EQ(n[16].name, "ISO9660 Primary Volume Descriptor");
  EXPECT_EQ(n[16].kind, NamedSectorKind::Iso9660);
  for (const auto& v : vds) {
    EXPECT_EQ(n[v.lsn].name, v.name) << v.lsn;
    EXPECT_EQ(n[v.lsn].spec, v.spec) << v.lsn;
  }
  EXPECT_EQ(n[23].name, "UDF Volume Structure Descriptor \"BEA01\"");
  EXPECT_EQ(n[27].name, "UDF Volume Structure Descriptor \"CDW02\"");
  EXPECT_EQ(n[27].spec, "ECMA-167 §2/9.1");
  EXPECT_EQ(n[27].kind, NamedSectorKind::Udf);
  // BOOT2 is not among the recognised identifiers, so the sector falls back to a hex dump of its
  // first 16 bytes: the zero byte 0, the five letters, then zeros.
  EXPECT_EQ(n[28].name, "UNNAMED (first 16 bytes 00424f4f543200000000000000000000)");
  EXPECT_EQ(n[28].spec, "-");
  EXPECT_EQ(n[28].kind, NamedSectorKind::Unnamed);
  EXPECT_EQ(n[30].name, "UDF Anchor Volume Descriptor Pointer (tag_location 256)");
  EXPECT_EQ(n[30].spec, "ECMA-167 §3/10.2");
  EXPECT_EQ(n[31].kind, NamedSectorKind::Unnamed);
  EXPECT_EQ(n[32].name, "UNNAMED (first 16 bytes 0102030405060708090a0b0c0d0e0f10)");
}

TEST(NameSectors, RangesFromThePrimaryVolumeDescriptorAndPathTable) {
  MiniIso iso(80);
  // Type L table at 19 (two sectors for 2100 bytes), M at 21, optional L at
  // 23; the root directory at 30, two sectors.
  iso.pvd(2100, 19, 21, 30, 4096, 23, 0);
  // Everything that matters here gets non-zero bytes, so a sector outside the ranges shows as
  // UNNAMED and cannot be mistaken for a zero one.
  for (std::size_t l : {19, 20, 21, 22, 23, 24, 30, 31, 40, 41, 42, 43, 50, 51, 60, 70}) iso.fill(l, 0x11);
  std::size_t off = iso.pt_record(19, 0, 1, 30);  // the root, again
  off = iso.pt_record(19, off, 2, 0);             // extent 0: skipped, the walk goes on
  off = iso.pt_record(19, off, 3, 40);            // three sectors
  off = iso.pt_record(19, off, 1, 50);            // size stated, first record too short
  off = iso.pt_record(19, off, 1, 60);            // size 0
  off = iso.pt_record(19, off, 1, 200);           // first sector past the image end
  *iso.at(19, off) = 0;                           // LEN_DI 0 ends the walk
  iso.pt_record(19, off + 10, 1, 70);             // never reached
  iso.directory(30, 4096);
  // 6044 bytes round up to three sectors, 40 to 42, so 43 must stay unnamed.
  iso.directory(40, 3 * 2048 - 100);
  // A record of 33 bytes is below the 34 needed, so its stated four sectors are ignored and only
  // sector 50 is named. The size of 0 below likewise leaves just the first sector.
  iso.directory(50, 4 * 2048, 33);
  iso.directory(60, 0);
  iso.fill(31, 0);  // a zero sector inside the root range
  const auto n = names(iso.img, 17, 79);
  const auto at = [&](std::size_t lsn) { return n[lsn - 17]; };
  EXPECT_EQ(at(19).name, "ISO9660 type L Path Table");
  EXPECT_EQ(at(19).spec, "ECMA-119 2nd ed. §8.4.14 / 6th ed. §9.4.15");
  EXPECT_EQ(at(20).name, "ISO9660 type L Path Table");
  EXPECT_EQ(at(21).name, "ISO9660 type M Path Table");
  EXPECT_EQ(at(22).name, "ISO9660 type M Path Table");
  EXPECT_EQ(at(23).name, "ISO9660 optional type L Path Table");
  EXPECT_EQ(at(25).kind, NamedSectorKind::Zero);
  EXPECT_EQ(at(30).name, "ISO9660 root directory");
  EXPECT_EQ(at(30).spec, "ECMA-119 2nd ed. §8.4.18 / 6th ed. §9.4.19");
  // Content wins over ranges: sector 31 belongs to the root directory's 4096 bytes but is named
  // zero because it holds nothing else.
  EXPECT_EQ(at(31).name, "zero");
  for (std::size_t l : {40, 41, 42}) {
    EXPECT_EQ(at(l).name, "ISO9660 directory") << l;
    EXPECT_EQ(at(l).spec, "ECMA-119 2nd ed. §6.8.1 / 6th ed. §7.8.1");
    EXPECT_EQ(at(l).kind, NamedSectorKind::Iso9660);
  }
  EXPECT_EQ(at(43).kind, NamedSectorKind::Unnamed);
  EXPECT_EQ(at(50).name, "ISO9660 directory");
  EXPECT_EQ(at(51).kind, NamedSectorKind::Unnamed);
  EXPECT_EQ(at(60).name, "ISO9660 directory");
  EXPECT_EQ(at(70).kind, NamedSectorKind::Unnamed);
}

TEST(NameSectors, KnownTagAndZeroInsideARangeAndPastOneMebibyte) {
  // A path table of 1 MiB + 3 sectors at 20: every sector of it is named by
  // the range, but a record past the first MiB is never walked.
  const std::uint32_t pt_size = 1'048'576 + 3 * 2048;
  // 1,054,720 / 2048 = 515 sectors, three more than the 512 that make up the first MiB.
  const std::size_t pt_sectors = pt_size / SECTOR;
  MiniIso iso(20 + pt_sectors + 20);
  iso.pvd(pt_size, 20, 0, 0, 0);
  for (std::size_t l = 20; l < 20 + pt_sectors; ++l) iso.fill(l, 0x22);
  // Records of 10 bytes, extent 0, fill the first MiB; the walk would meet
  // the record at 1,048,590 next.
  std::size_t off = 0;
  while (off + 10 <= 1'048'590) off = iso.pt_record(20, off, 1, 0);
  const std::size_t beyond = 20 + pt_sectors + 5;
  // Were this record walked, sector 541 would be named as part of an eight-sector directory. The
  // last check expects UNNAMED there, which proves the walk stopped before it.
  iso.pt_record(20, 1'048'590, 1, static_cast<std::uint32_t>(beyond));
  iso.directory(beyond, 8 * 2048);
  iso.fill(beyond + 1, 0x33);
  // A zero sector and a File Entry tag inside the table's range.
  iso.fill(20 + 513, 0);
  // Offsets 513 and 514 lie after the 512 sectors of the first MiB, so overwriting them leaves the
  // walked records alone. The tag's location, 99, need not match the sector it is in.
  Sector fe(SECTOR, 0x22);
  put_tag(fe, 261, 99);
  std::memcpy(iso.at(20 + 514), fe.data(), SECTOR);
  const auto n = names(iso.img, 20, 20 + pt_sectors);
  ASSERT_EQ(n.size(), pt_sectors + 1);
  EXPECT_EQ(n[0].name, "ISO9660 type L Path Table");
  EXPECT_EQ(n[512].name, "ISO9660 type L Path Table");
  EXPECT_EQ(n[513].name, "zero");
  EXPECT_EQ(n[514].name, "UDF File Entry (tag_location 99)");
  EXPECT_EQ(n[514].spec, "ECMA-167 §4/14.9");
  EXPECT_EQ(n[514].kind, NamedSectorKind::Udf);
  EXPECT_EQ(n[pt_sectors].kind, NamedSectorKind::Zero);
  EXPECT_EQ(name_of(iso.img, beyond + 1).substr(0, 7), "UNNAMED");
}

TEST(NameSectors, EmptyAndFailingCalls) {
  MiniIso iso(20);
  EXPECT_TRUE(names(iso.img, 5, 4).empty());
  // The image ends with sector 19, so one sector too many makes the whole call fail; the two that
  // exist are not returned on their own.
  const auto past = name_sectors(ByteSource::memory(iso.img), 18, 20);
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(past.error().kind, sacd_core::fs::FsError::Kind::Truncated);
  // Multiplying such sector numbers by 2048 wraps around 64 bits, and a loop up to the largest
  // value could never count past it. The call must report truncation instead.
  const auto huge = name_sectors(ByteSource::memory(iso.img), UINT64_MAX - 1, UINT64_MAX);
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().kind, sacd_core::fs::FsError::Kind::Truncated);
  // No primary volume descriptor: naming by content only.
  EXPECT_EQ(names(iso.img, 16, 19).size(), 4u);
}

// A file handle over memory that records every offset it is asked for.
class CountingHandle : public sacd_core::fs::source::FileHandle {
 public:
  // Neither the bytes nor the offset list is owned, so both must outlive the source that holds
  // this handle. Keeping the list outside lets a test read it after the handle has been moved
  // away.
  CountingHandle(const Sector& bytes, std::vector<std::uint64_t>& seeks) : bytes_(bytes), seeks_(seeks) {}
  std::expected<void, std::string> seek(std::uint64_t offset) override {
    seeks_.push_back(offset);
    pos_ = offset;
    return {};
  }
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    // Gives at most the bytes left after the position and 0 at the end, so a short read shows up
    // as a smaller count and not as an error.
    const std::size_t n = std::min<std::size_t>(out.size(), bytes_.size() - std::min<std::size_t>(pos_, bytes_.size()));
    std::memcpy(out.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  const Sector& bytes_;
  std::vector<std::uint64_t>& seeks_;
  std::size_t pos_ = 0;
};

TEST(NameSectors, ReadsOncePerSectorPlusTheTableAndEachDirectory) {
  MiniIso iso(60);
  iso.pvd(40, 19, 0, 30, 2048);
  std::size_t off = iso.pt_record(19, 0, 1, 30);
  off = iso.pt_record(19, off, 1, 40);
  iso.pt_record(19, off, 1, 50);
  iso.directory(30, 2048);
  // Filled so that it does not count as zero: its name can then only come from the 4096 bytes
  // stated by the directory at 40.
  iso.fill(41, 0x11);
  iso.directory(40, 4096);
  iso.directory(50, 2048);
  std::vector<std::uint64_t> seeks;
  const auto src = ByteSource::file(std::make_unique<CountingHandle>(iso.img, seeks), iso.img.size());
  const auto n = name_sectors(src, 0, 59);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(n->at(41).name, "ISO9660 directory");
  // The descriptor, the path table, three directory heads, then 60 sectors.
  ASSERT_EQ(seeks.size(), 1u + 1u + 3u + 60u);
  // The order is fixed too: descriptor, path table, directory heads in record order, then the
  // named sectors one by one. That is 1 + 1 + 3 + 60 = 65 seeks, even though some sectors are read
  // twice.
  EXPECT_EQ(seeks[0], 16u * SECTOR);
  EXPECT_EQ(seeks[1], 19u * SECTOR);
  EXPECT_EQ((std::vector<std::uint64_t>(seeks.begin() + 2, seeks.begin() + 5)),
            (std::vector<std::uint64_t>{30 * SECTOR, 40 * SECTOR, 50 * SECTOR}));
  for (std::size_t i = 0; i < 60; ++i) EXPECT_EQ(seeks[5 + i], i * SECTOR);
}

TEST(NameSectors, AtMost4096DirectoryReads) {
  // 5000 path table records, each naming a directory: only the first 4096
  // are looked up.
  MiniIso iso(60);
  // 50,000 bytes of 10-byte records take 25 sectors, 20 to 44, so the table does not run into the
  // directory at 50.
  iso.pvd(5000 * 10, 20, 0, 0, 0);
  // All records name the same directory and it is still read 4096 times, so the limit counts
  // records and not distinct extents. With descriptor, table and the one named sector that makes
  // 4099 seeks.
  for (std::size_t r = 0; r < 5000; ++r) iso.pt_record(20, r * 10, 1, 50);
  iso.directory(50, 2048);
  std::vector<std::uint64_t> seeks;
  const auto src = ByteSource::file(std::make_unique<CountingHandle>(iso.img, seeks), iso.img.size());
  ASSERT_TRUE(name_sectors(src, 50, 50).has_value());
  EXPECT_EQ(seeks.size(), 1u + 1u + 4096u + 1u);
}

TEST(DescribeFsSector, Dispatch) {
  struct Case {
    std::string what;
    Sector bytes;
    std::string name;
    std::string row;  // a row the description holds, "name=value" to test its value; empty: no describer
  };
  const auto vd = [](std::uint8_t type) {
    Sector s(SECTOR, 0);
    s[0] = type;
    put_text(s, 1, "CD001");
    return s;
  };
  const auto vsd = [](std::string_view id) {
    Sector s(SECTOR, 0);
    put_text(s, 1, id);
    return s;
  };
  const auto tag = [](std::uint16_t id) {
    Sector s(SECTOR, 0);
    put_tag(s, id, 0);
    return s;
  };
  Sector root_pt(SECTOR, 0);
  root_pt[0] = 1;
  // One path table record that reads differently by type: as little-endian the extent is 18, as
  // big-endian its first byte counts 18 * 16777216 = 301989888. The type L and type M cases below
  // expect these two values.
  root_pt[2] = 18;
  root_pt[6] = 1;
  Sector boot2 = vsd("BOOT2");
  // Byte 0 now serves as an identifier length of 1. The content is not a recognised structure, so
  // the sector's name decides and it is read as a path table.
  boot2[0] = 1;
  Sector bad_tag = tag(2);
  // One flipped checksum bit is enough to stop the sector counting as tagged, so its name picks
  // the path table describer instead of the anchor's.
  bad_tag[4] ^= 1;
  // Recognised content is looked at before the name: a boot record or a tag 300 gets no describer
  // even when named a directory. The name decides only where the content says nothing, as with the
  // sector full of 0x41, whose record length reads 65.
  std::vector<Case> cases = {
      {"pvd", vd(1), "", "Volume_Descriptor_Type"},
      {"terminator", vd(255), "", "Volume_Descriptor_Type"},
      {"boot record", vd(0), "ISO9660 directory", ""},
      {"svd", vd(2), "", ""},
      {"vpd", vd(3), "", ""},
      {"reserved type", vd(7), "", ""},
      {"vsd", vsd("TEA01"), "", "Structure_Type"},
      {"cdw02", vsd("CDW02"), "", "Structure_Type"},
      {"boot2", boot2, "ISO9660 type L Path Table", "PT[1].Length_of_Directory_Identifier (LEN_DI)"},
      {"unnamed", Sector(SECTOR, 0x41), "UNNAMED (first 16 bytes 41414141414141414141414141414141)", ""},
      {"tag 300 in a range", tag(300), "ISO9660 directory", ""},
      {"bad checksum", bad_tag, "ISO9660 type M Path Table", "PT[1].Length_of_Directory_Identifier (LEN_DI)"},
      {"type L", root_pt, "ISO9660 optional type L Path Table", "PT[1].Location_of_Extent=LSN 18"},
      {"type M", root_pt, "ISO9660 optional type M Path Table", "PT[1].Location_of_Extent=LSN 301989888"},
      {"root dir", Sector(SECTOR, 0x41), "ISO9660 root directory", "DR[1].Length_of_Directory_Record (LEN_DR)=65 B"},
      {"short", Sector(15, 0), "ISO9660 directory", ""},
  };
  for (std::uint16_t id : {1, 2, 3, 4, 5, 6, 7, 8, 9, 256, 257, 261}) {
    cases.push_back({"tag " + std::to_string(id), tag(id), "ISO9660 directory", "Tag_Identifier"});
  }
  // These are tagged sectors without a describer. They must give no description instead of being
  // read as the directory their name suggests.
  for (std::uint16_t id : {258, 259, 260, 262, 263, 264, 265, 266}) {
    cases.push_back({"tag " + std::to_string(id), tag(id), "ISO9660 directory", ""});
  }
  Sector dir(SECTOR, 0);
  dir[0] = 34;
  dir[32] = 1;
  cases.push_back({"directory", dir, "ISO9660 directory", "DR[1].Length_of_Directory_Record (LEN_DR)"});
  // The same bytes as the case before, but the name has to match in full: Directory alone selects
  // nothing.
  cases.push_back({"directory by name only", dir, "Directory", ""});
  for (const auto& c : cases) {
    const auto d = desc::describe_fs_sector(c.bytes, c.name);
    if (c.row.empty()) {
      EXPECT_FALSE(d.has_value()) << c.what;
      // Leaves before the description is dereferenced, since there is none in these cases.
      continue;
    }
    ASSERT_TRUE(d.has_value()) << c.what;
    expect_tiles(*d);
    // Without an equals sign find gives npos, substr then keeps the whole text as the row name,
    // and only the presence of the row is tested.
    const auto eq = c.row.find('=');
    const std::string row = c.row.substr(0, eq);
    EXPECT_EQ(d->fields.front().offset, 0u) << c.what;
    ASSERT_TRUE(has(*d, row)) << c.what;
    if (eq != std::string::npos) {
      EXPECT_EQ(value(*d, row), c.row.substr(eq + 1)) << c.what;
    }
  }
}

}  // namespace
