// The pointer, checksum and Area TOC length sites of kit bridges, against
// the offsets the kit recorded when it laid each structure down.
#include <gtest/gtest.h>

#include "fs_transform_support.hpp"

namespace sacd_core::fs::sites {
// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads have to sit in the
// namespace of the site types. Without them a failed comparison of two site lists would print raw
// bytes.
inline void PrintTo(const PointerSite& s, std::ostream* os) {
  *os << s.label << " = " << s.value << " kind " << static_cast<int>(s.kind) << " at ";
  std::visit([&](const auto& e) {
    using E = std::decay_t<decltype(e)>;
    // A both-endian field is stored twice, so it has two offsets to print. The other encodings
    // have one offset and are told apart by the suffix.
    if constexpr (std::is_same_v<E, BothEndian32>) {
      *os << e.le_offset << "/" << e.be_offset;
    } else {
      *os << e.offset << (std::is_same_v<E, U32Le> ? " le" : " be");
    }
  }, s.encoding);
}
inline void PrintTo(const ChecksumSite& s, std::ostream* os) {
  *os << "tag " << s.tag_offset << " body " << s.body_offset << "+" << s.body_length;
}
inline void PrintTo(const TocLengthSite& s, std::ostream* os) { *os << s.label << " = " << s.value; }
}  // namespace sacd_core::fs::sites

namespace fs_sites_test {

namespace {

using namespace fs_test;
using sacd_core::fs::ByteSource;
using sites::BothEndian32;
using sites::ChecksumSite;
using sites::PointerSite;
using sites::SiteKind;
using sites::TocFile;
using sites::TocLengthSite;
using sites::U32Le;
namespace iso = sacd_core::fs::iso9660;
namespace udf = sacd_core::fs::udf;
namespace uf = sacd_core::fs::udf_file;

// The display text of every "unrecognised" error starts with this, so the cases below compare
// against U plus their own message. A change of the wording in the error type has to be made here
// too.
const std::string U = "unrecognised file-system layout (refusing to guess): ";

// Gives a single sortable offset for any encoding. For a both-endian field it is the little-endian
// copy, which in a directory record lies four bytes before the big-endian one.
std::uint64_t first_offset(const PointerSite& s) {
  return std::visit([](const auto& e) -> std::uint64_t {
    if constexpr (std::is_same_v<std::decay_t<decltype(e)>, BothEndian32>) {
      return e.le_offset;
    } else {
      return e.offset;
    }
  }, s.encoding);
}

// Takes the vector by value and sorts that copy, so the caller's list keeps its emission order.
// The sort is not stable, so elements with equal keys may come out in either order; keys should
// therefore be unique within a list.
template <class T, class Key>
std::vector<T> sorted_by(std::vector<T> v, Key key) {
  std::sort(v.begin(), v.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
  return v;
}

// Expects an absolute path. "/2C_AUDIO/2C_AREA1.TOC" gives "/2C_AUDIO", while "/2C_AUDIO" has its
// only slash at 0 and gives "/" rather than an empty string.
std::string parent_of(const std::string& p) {
  const auto slash = p.rfind('/');
  return slash == 0 ? "/" : p.substr(0, slash);
}
std::string name_of(const std::string& p) { return p.substr(p.rfind('/') + 1); }

// The three expected lists, in the order golden() builds them. That order differs from the
// collectors' order, so both sides are sorted before they are compared.
struct Golden {
  std::vector<PointerSite> pointers;
  std::vector<ChecksumSite> checksums;
  std::vector<TocLengthSite> lengths;
};

// Works out every expected site from the spec and the recorded layout alone and never reads the
// image, so a parsing mistake in the collectors cannot hide in the expectation. It assumes one
// partition and files held in a single piece: only the first directory record and one UDF extent
// are listed per file.
Golden golden(const kit::BridgeSpec& spec, const kit::BridgeLayout& L) {
  Golden g;
  const std::uint64_t P = L.partition_start;
  // The search result is dereferenced at once, so the path must be one of the spec's files. The
  // same holds for dir_of and the directories of the layout.
  const auto file_of = [&](const std::string& path) {
    return *std::find_if(spec.files.begin(), spec.files.end(), [&](const auto& f) { return f.path == path; });
  };
  // ISO 9660 directory records.
  const auto dir_of = [&](const std::string& path) {
    return *std::find_if(L.iso_dirs.begin(), L.iso_dirs.end(), [&](const auto& d) { return d.path == path; });
  };
  // An ISO 9660 directory record holds the extent at byte 2 and the data length at byte 10, each
  // as four little-endian bytes followed by four big-endian ones. The extent is an absolute sector
  // and moves with the data; the length is listed as Unchanged.
  const auto record = [&](std::uint64_t pos, std::uint32_t extent, std::uint32_t len) {
    g.pointers.push_back({BothEndian32{pos + 2, pos + 6}, fmt::format("dirrec@{}.extent", pos), extent, SiteKind::AbsoluteLsn});
    g.pointers.push_back({BothEndian32{pos + 10, pos + 14}, fmt::format("dirrec@{}.data_len", pos), len, SiteKind::Unchanged});
  };
  for (const auto& d : L.iso_dirs) {
    // The root is its own parent. The made-up path "/x" sends it through parent_of, which returns
    // "/".
    const auto parent = dir_of(parent_of(d.path == "/" ? std::string("/x") : d.path));
    record(std::uint64_t{d.lsn} * 2048, d.lsn, d.size);
    // A directory's extent opens with its "." record, whose one-byte name makes it 34 bytes long,
    // so ".." starts at byte 34. Both records carry sites of their own.
    record(std::uint64_t{d.lsn} * 2048 + 34, parent.lsn, parent.size);
    // The root has no record inside a parent directory. Its other record is the copy in the volume
    // descriptor, which is not part of this list.
    if (d.path != "/") record(d.record_offset, d.lsn, d.size);
  }
  for (const auto& f : L.iso_files) {
    const auto& bf = file_of(f.path);
    record(f.record_offsets[0], bf.lsn, static_cast<std::uint32_t>(bf.length));
    if (auto t = sites::toc_file_from_bridge_path(f.path)) {
      g.lengths.push_back({sites::IsoDataLength{f.record_offsets[0] + 10, f.record_offsets[0] + 14},
                           "ISO9660 dirrec " + f.path, bf.length, *t});
    }
  }
  // UDF volume layer.
  for (const auto& [prefix, sectors] : {std::pair{std::string("UDF."), L.main_vds_sectors},
                                        std::pair{std::string("UDF.Reserve."), L.reserve_vds_sectors}}) {
    // Slots 2, 3 and 4 of a descriptor sequence are the Partition, Logical Volume and Unallocated
    // Space descriptors. The main and the reserve sequence hold the same fields, so both get the
    // same sites under different prefixes.
    const std::uint64_t pd = std::uint64_t{sectors[2]} * 2048, lvd = std::uint64_t{sectors[3]} * 2048,
                        usd = std::uint64_t{sectors[4]} * 2048;
    g.pointers.push_back({U32Le{pd + 192}, prefix + "Partition.length", L.partition_length, SiteKind::GrowsWithDisc});
    g.pointers.push_back({U32Le{pd + 188}, prefix + "Partition.start", P, SiteKind::AbsoluteLsn});
    // A checksum site is the tag, the start of the body after the 16-byte tag, and the body
    // length. A full 512-byte descriptor therefore has 512 - 16 = 496 bytes to sum.
    g.checksums.push_back({pd, pd + 16, 496});
    g.pointers.push_back({U32Le{lvd + 436}, prefix + "LVD.integrity_extent", L.lvid_lsn, SiteKind::AbsoluteLsn});
    // The descriptor is 440 bytes plus a 6-byte partition map, so 446 - 16 = 430 bytes are summed.
    g.checksums.push_back({lvd, lvd + 16, 430});
    // With no allocation descriptors the Unallocated Space Descriptor ends at byte 24, which
    // leaves 24 - 16 = 8 bytes.
    g.checksums.push_back({usd, usd + 16, 8});
  }
  // The sequence locations of every anchor; the anchor at 256 stays put.
  for (const auto& [lsn, name] : [&] {
         std::vector<std::pair<std::uint64_t, std::string>> v{{256, "UDF.AVDP"}};
         for (const auto b : L.backup_anchor_lsns) v.emplace_back(b, "UDF.backup_AVDP");
         return v;
       }()) {
    if (lsn != 256) g.pointers.push_back({U32Le{lsn * 2048 + 12}, name + ".tag_location", lsn, SiteKind::AbsoluteLsn});
    // Each extent in an anchor is a length followed by a location. The extents start at bytes 16
    // and 24, so the locations to patch are at 20 and 28.
    g.pointers.push_back({U32Le{lsn * 2048 + 20}, name + ".main_vds", L.main_vds_lsn, SiteKind::AbsoluteLsn});
    g.pointers.push_back({U32Le{lsn * 2048 + 28}, name + ".reserve_vds", L.reserve_vds_lsn, SiteKind::AbsoluteLsn});
    g.checksums.push_back({lsn * 2048, lsn * 2048 + 16, 496});
  }
  // Every volume and integrity descriptor names its own sector; those
  // without another site get a checksum site for it.
  const auto own = [&](std::uint64_t lsn, const std::string& label, std::optional<std::uint16_t> new_sum) {
    g.pointers.push_back({U32Le{lsn * 2048 + 12}, fmt::format("{}@{}.tag_location", label, lsn * 2048), lsn,
                          SiteKind::AbsoluteLsn});
    if (new_sum) g.checksums.push_back({lsn * 2048, lsn * 2048 + 16, *new_sum});
  };
  for (const auto& [prefix, sectors] : {std::pair{std::string("UDF."), L.main_vds_sectors},
                                        std::pair{std::string("UDF.Reserve."), L.reserve_vds_sectors}}) {
    for (std::size_t i = 0; i < sectors.size(); ++i) {
      // These three got their checksum sites in the earlier loop over both sequences, so only
      // their tag location is added here.
      const bool summed = i >= 2 && i <= 4;  // Partition, Logical Volume, Unallocated Space
      own(sectors[i], prefix + "VD", summed ? std::nullopt : std::optional<std::uint16_t>(496));
    }
  }
  own(L.lvid_lsn, "UDF.LVIS", 118);
  // The integrity descriptor's Size Table (one partition) grows with it.
  g.pointers.push_back({U32Le{L.lvid_lsn * 2048ull + 84}, fmt::format("UDF.LVID@{}.partition_size0", L.lvid_lsn * 2048ull),
                        L.partition_length, SiteKind::GrowsWithDisc});
  own(L.lvid_lsn + 1, "UDF.LVIS", 496);
  // UDF file layer.
  const std::uint64_t fsd = (P + L.fsd_block) * 2048;
  const auto& root = L.udf_dirs[0];
  g.pointers.push_back({U32Le{std::uint64_t{L.main_vds_sectors[3]} * 2048 + 252}, "UDF.LVD.contents_use.fsd_block",
                        L.fsd_block, SiteKind::PartitionBlock});
  g.pointers.push_back({U32Le{fsd + 404}, "UDF.FSD.root_dir_icb", root.fe_block, SiteKind::PartitionBlock});
  g.pointers.push_back({U32Le{fsd + 12}, "UDF.FSD.tag_location", L.fsd_block, SiteKind::PartitionBlock});
  g.checksums.push_back({fsd, fsd + 16, 496});
  // With no extended attributes, the allocation descriptors start at byte 176 of the File Entry
  // and take 8 bytes each, length first. Position i is thus at 180 + 8 * i. One extent gives 176 +
  // 8 - 16 = 168 summed bytes.
  const auto fe_sites = [&](std::uint32_t block, const std::vector<std::uint32_t>& positions) {
    const std::uint64_t fe = (P + block) * 2048;
    for (std::size_t i = 0; i < positions.size(); ++i) {
      g.pointers.push_back({U32Le{fe + 180 + 8 * i}, fmt::format("UDF.FE@{}.extent{}", fe, i), positions[i], SiteKind::PartitionBlock});
    }
    g.pointers.push_back({U32Le{fe + 12}, fmt::format("UDF.FE@{}.tag_location", fe), block, SiteKind::PartitionBlock});
    g.checksums.push_back({fe, fe + 16, static_cast<std::uint16_t>(176 + 8 * positions.size() - 16)});
  };
  const auto fid_sites = [&](std::uint64_t at, std::uint32_t target, std::size_t name_len) {
    g.pointers.push_back({U32Le{at + 24}, fmt::format("UDF.FID@{}.icb", at), target, SiteKind::PartitionBlock});
    // The tag names the block in which the FID starts, so it follows from the FID's byte address:
    // at / 2048 is the absolute sector, and subtracting P makes it relative to the partition.
    g.pointers.push_back({U32Le{at + 12}, fmt::format("UDF.FID@{}.tag_location", at), at / 2048 - P, SiteKind::PartitionBlock});
    // A stored name has one leading compression byte, except for the parent entry, which has no
    // name at all. The FID is padded to a multiple of four: the parent takes 40 bytes, and
    // "2C_AREA1.TOC" with 12 characters takes 38 + 13 rounded up to 52, so 36 bytes are summed.
    const std::size_t l_fi = name_len ? name_len + 1 : 0;
    g.checksums.push_back({at, at + 16, static_cast<std::uint16_t>((38 + l_fi + 3) / 4 * 4 - 16)});
  };
  for (const auto& d : L.udf_dirs) {
    fe_sites(d.fe_block, {d.data_block});
    const auto& parent = d.path == "/" ? d : *std::find_if(L.udf_dirs.begin(), L.udf_dirs.end(),
                                                            [&](const auto& x) { return x.path == parent_of(d.path); });
    // The first FID in a directory's data points to its parent and has an empty name. For the root
    // that target is the root itself.
    fid_sites((P + d.data_block) * 2048, parent.fe_block, 0);
    // The FID naming this directory lies in the parent's data, so the root has none.
    if (d.path != "/") fid_sites(d.fid_offset, d.fe_block, name_of(d.path).size());
  }
  for (const auto& f : L.udf_files) {
    const auto& bf = file_of(f.path);
    fe_sites(f.fe_block, {static_cast<std::uint32_t>(bf.lsn - P)});
    fid_sites(f.fid_offset, f.fe_block, name_of(f.path).size());
    if (auto t = sites::toc_file_from_bridge_path(f.path)) {
      const std::uint64_t fe = (P + f.fe_block) * 2048;
      // The length of one Area TOC file is held in three places of its File Entry: the information
      // length, the length of its only extent and the count of recorded blocks. The count is
      // rounded up, so 10240 bytes give 5 blocks and 10241 would give 6.
      g.lengths.push_back({sites::UdfInformationLength{fe + 56}, "UDF FE " + f.path + " information_length", bf.length, *t});
      g.lengths.push_back({sites::UdfExtentLength{fe + 176}, "UDF FE " + f.path + " extent_length", bf.length, *t});
      g.lengths.push_back({sites::UdfBlocksRecorded{fe + 64}, "UDF FE " + f.path + " logical_blocks_recorded",
                           (bf.length + 2047) / 2048, *t});
    }
  }
  return g;
}

TEST(BridgeSites, GoldenListsOfAKitBridgeMatchTheKitRecord) {
  auto img = sacd_bridge(30);
  // If the partition starts at sector 257, its length of 666 makes start + length come to 923, one
  // of the places where a backup anchor is looked for.
  img.spec.partition_length = 923 - 257;
  img.spec.backup_anchor_lsns = {923};
  std::vector<std::uint8_t> bytes(std::size_t{img.spec.image_sectors} * 2048, 0);
  const auto L = kit::write_bridge(bytes, img.spec);
  ASSERT_TRUE(L.has_value());
  const auto src = ByteSource::memory(bytes);

  std::vector<PointerSite> pointers;
  std::vector<ChecksumSite> checksums;
  std::vector<TocLengthSite> lengths;
  const auto pvd = iso::Pvd::parse(src);
  const auto root = iso::DirRecord::parse_root(pvd->root_record);
  std::set<std::uint32_t> visited;
  // The walk starts at the root and adds to the lists it is handed. The visited set has to start
  // empty, since it is carried through the whole walk.
  ASSERT_TRUE(iso::collect_dir_record_sites(src, 2048, root->extent_lba, root->data_length, visited, 0, "", pointers, lengths));
  auto vol = udf::udf_volume_sites(src, bytes.size() / 2048);
  ASSERT_TRUE(vol.has_value()) << vol.error().display();
  const auto anchor = udf::Avdp::parse_at(src, 256);
  auto files = uf::udf_file_sites(src, anchor->main_vds);
  ASSERT_TRUE(files.has_value()) << files.error().display();
  // The order at the head of each list is checked here, before the lists are merged and sorted,
  // because sorting would hide a change in it.
  EXPECT_EQ(vol->pointers[0].label, "UDF.Partition.length");
  EXPECT_EQ(vol->pointers[1].label, "UDF.Partition.start");
  EXPECT_EQ(files->pointers[0].label, "UDF.LVD.contents_use.fsd_block");
  for (auto* part : {&*vol, &*files}) {
    pointers.insert(pointers.end(), part->pointers.begin(), part->pointers.end());
    checksums.insert(checksums.end(), part->checksums.begin(), part->checksums.end());
    lengths.insert(lengths.end(), part->toc_lengths.begin(), part->toc_lengths.end());
  }
  const Golden g = golden(img.spec, *L);
  // Sorting by offset and then by label gives two sites on the same field a fixed order.
  const auto pkey = [](const PointerSite& s) { return std::pair(first_offset(s), s.label); };
  const auto ckey = [](const ChecksumSite& s) { return s.tag_offset; };
  const auto lkey = [](const TocLengthSite& s) { return s.label; };
  EXPECT_EQ(sorted_by(pointers, pkey), sorted_by(g.pointers, pkey));
  EXPECT_EQ(sorted_by(checksums, ckey), sorted_by(g.checksums, ckey));
  EXPECT_EQ(sorted_by(lengths, lkey), sorted_by(g.lengths, lkey));
  // Four Area TOC files, each with one ISO 9660 length and three UDF lengths, make 16.
  EXPECT_EQ(lengths.size(), 4u * 4);
}

TEST(BridgeSites, BridgePaths) {
  EXPECT_EQ(sites::toc_file_from_bridge_path("/2C_AUDIO/2C_AREA2.TOC"), TocFile::TwoChannel);
  EXPECT_EQ(sites::toc_file_from_bridge_path("/2C_AUDIO/2C_AREA3.TOC"), TocFile::TwoChannelB);
  EXPECT_EQ(sites::toc_file_from_bridge_path("/MC_AUDIO/MC_AREA1.TOC"), TocFile::Multichannel);
  EXPECT_EQ(sites::toc_file_from_bridge_path("/MC_AUDIO/MC_AREA4.TOC"), TocFile::MultichannelB);
  // The match is exact: case, area numbers 1 to 4, no ";1" version suffix, and a file prefix that
  // agrees with its directory.
  for (const char* no : {"/2c_audio/2c_area1.toc", "/2C_AUDIO/2C_AREA5.TOC", "/2C_AUDIO/2C_AREA1.TOC;1", "/MC_AUDIO/2C_AREA1.TOC", ""}) {
    EXPECT_EQ(sites::toc_file_from_bridge_path(no), std::nullopt) << no;
  }
  EXPECT_EQ(sites::toc_length_name(TocFile::TwoChannelB), "2CH_TOC_B_Length");
}

struct Kit {
  std::vector<std::uint8_t> img;
  kit::BridgeLayout L;
};
Kit kit_image(kit::BridgeSpec spec) {
  Kit k;
  k.img.assign(std::size_t{spec.image_sectors} * 2048, 0);
  auto l = kit::write_bridge(k.img, spec);
  // EXPECT is used because ASSERT returns without a value and cannot be used in a function that
  // returns one. When writing fails, the layout stays at its defaults.
  EXPECT_TRUE(l.has_value());
  if (l) k.L = *l;
  return k;
}

TEST(BridgeSites, VolumeLayerCases) {
  Kit k = kit_image(sacd_bridge().spec);
  // Byte addresses of the descriptors in the main sequence, which starts at sector 32. They match
  // the slots golden() uses: 34 is slot 2, 35 is slot 3 and 36 is slot 4.
  const std::uint64_t pvd = 32 * 2048, lvd = 35 * 2048, usd = 36 * 2048, pd = 34 * 2048;
  {
    auto img = k.img;
    put32(img, lvd + 212, 4096);
    retag(img, lvd);
    put32(img, pvd + 328, 2048);  // would give a site, but nothing is listed before the block-size test
    retag(img, pvd);
    EXPECT_EQ(udf::udf_volume_sites(ByteSource::memory(img), 905).error().display(),
              U + "UDF logical block size 4096 != 2048 (unsupported)");
  }
  {
    auto img = k.img;
    // The descriptors start at byte 24 and take 8 bytes each, so 253 of them fill the sector
    // exactly (24 + 253 * 8 = 2048) and 254 would run past it.
    put32(img, usd + 20, 254);
    retag(img, usd);
    EXPECT_EQ(udf::udf_volume_sites(ByteSource::memory(img), 905).error().display(),
              U + "UDF Unallocated Space Descriptor N_AD 254 exceeds 253 (malformed)");
  }
  {
    auto img = k.img;
    // Three descriptors, of which only the first and the last are filled in. The empty middle one
    // gives no site, yet still counts in the numbering, so the labels are ad0 and ad2.
    put32(img, usd + 20, 3);
    put32(img, usd + 24, 2048); put32(img, usd + 28, 700);
    put32(img, usd + 40, 4096); put32(img, usd + 44, 800);
    // The tag's CRC length must cover the new descriptors: 24 fixed bytes plus 3 * 8, less the
    // 16-byte tag, is 32. It is set before retag.
    put16(img, usd + 10, 24 + 24 - 16);
    retag(img, usd);
    put32(img, pvd + 336, 2048);  // a copyright extent: one site and a checksum site
    put32(img, pvd + 340, 600);
    retag(img, pvd);
    const auto src = ByteSource::memory(img);
    const auto anchor = udf::Avdp::parse_at(src, 256);
    const auto descs = udf::read_vds_extent(src, anchor->main_vds);
    std::vector<PointerSite> p;
    std::vector<ChecksumSite> c;
    ASSERT_TRUE(udf::emit_descriptor_sites(src, *descs, "UDF.", p, c));
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(p[0], (PointerSite{U32Le{pvd + 340}, "UDF.PVD.copyright", 600, SiteKind::AbsoluteLsn}));
    EXPECT_EQ(p[4], (PointerSite{U32Le{usd + 28}, "UDF.UnallocSpace.ad0", 700, SiteKind::AbsoluteLsn}));
    EXPECT_EQ(p[5], (PointerSite{U32Le{usd + 44}, "UDF.UnallocSpace.ad2", 800, SiteKind::AbsoluteLsn}));
    EXPECT_EQ(c.front(), (ChecksumSite{pvd, pvd + 16, 496}));
    EXPECT_EQ(c.size(), 4u);
  }
  {
    // A partition at 300 of 700 sectors: anchors looked for at 1000 and 744
    // (1000 only when the image holds it), and at the image's last sector
    // and 256 before it, where genisoimage and mkudffs put them.
    std::vector<std::uint8_t> img(1001 * 2048, 0);
    std::copy(k.img.begin(), k.img.begin() + 510 * 2048, img.begin());
    put32(img, pd + 188, 300);
    put32(img, pd + 192, 700);
    retag(img, pd);
    // An anchor names its own sector in the tag, so each copy of the one at 256 needs its location
    // changed before retag.
    for (const std::uint32_t at : {744u, 1000u, 999u}) {
      std::copy_n(k.img.begin() + 256 * 2048, 2048, img.begin() + at * 2048);
      put32(img, at * 2048 + 12, at);
      retag(img, at * 2048);
    }
    const auto src = ByteSource::memory(img);
    const auto descs = *udf::read_vds_extent(src, {16 * 2048, 32});
    // With 1001 sectors the last one is 1000 and 256 before it is 744, the same two places that
    // the partition end gives. Each anchor is still reported once.
    auto both = udf::backup_avdps_in(src, descs, 1001);
    ASSERT_TRUE(both.has_value());
    ASSERT_EQ(both->size(), 2u);
    EXPECT_EQ((*both)[0].lsn, 1000u);
    EXPECT_EQ((*both)[1].lsn, 744u);
    // With 1000 sectors, 1000 is outside the image and the last sector is 999. The place 256
    // before that is 743, which holds zeros and yields nothing.
    auto shorter = udf::backup_avdps_in(src, descs, 1000);
    ASSERT_EQ(shorter->size(), 2u);
    EXPECT_EQ((*shorter)[0].lsn, 744u);
    EXPECT_EQ((*shorter)[1].lsn, 999u);
    std::fill_n(img.begin() + 744 * 2048, 2048, 0);  // zeros: no anchor, no error
    ASSERT_EQ(udf::backup_avdps_in(src, descs, 1000)->size(), 1u);
    std::fill_n(img.begin() + 999 * 2048, 2048, 0);
    EXPECT_EQ(udf::backup_avdps_in(src, descs, 1000)->size(), 0u);
  }
}

TEST(BridgeSites, TagLocationsRelativeAbsoluteOrRefused) {
  std::vector<std::uint8_t> img(310 * 2048, 0);
  const std::uint64_t fe = 305 * 2048;
  std::vector<PointerSite> out;
  put32(img, fe + 12, 305);
  // Block 5 of a partition starting at 300 is sector 305, or byte 624640. A tag holding 305 is
  // taken as absolute and one holding 5 as relative; the kind recorded decides how the value is
  // later adjusted.
  ASSERT_TRUE(uf::push_tag_location_site(ByteSource::memory(img), fe, 5, 300, "UDF.FE@624640", out));
  put32(img, fe + 12, 5);
  ASSERT_TRUE(uf::push_tag_location_site(ByteSource::memory(img), fe, 5, 300, "UDF.FE@624640", out));
  EXPECT_EQ(out, (std::vector<PointerSite>{
                     {U32Le{fe + 12}, "UDF.FE@624640.tag_location", 305, SiteKind::AbsoluteLsn},
                     {U32Le{fe + 12}, "UDF.FE@624640.tag_location", 5, SiteKind::PartitionBlock}}));
  // 7 is neither 5 nor 305, so there is no telling how the field should move, and it is refused
  // instead of being given a kind.
  put32(img, fe + 12, 7);
  EXPECT_EQ(uf::push_tag_location_site(ByteSource::memory(img), fe, 5, 300, "UDF.FE@624640", out).error().display(),
            U + "UDF.FE@624640 Tag Location 7 matches neither block 5 nor absolute LSN 305");
}

TEST(BridgeSites, AreaTocFilesMustBeOnePiece) {
  auto spec = sacd_bridge().spec;
  // A five-sector file has 10240 bytes, so a limit of 8192 leaves a second piece of 2048. The ISO
  // 9660 and the UDF walk must each refuse it on their own.
  spec.max_extent = 4 * 2048;  // the five-sector Area TOC files are split into two extents
  Kit k = kit_image(spec);
  const auto src = ByteSource::memory(k.img);
  const auto pvd = iso::Pvd::parse(src);
  const auto root = iso::DirRecord::parse_root(pvd->root_record);
  std::set<std::uint32_t> visited;
  std::vector<PointerSite> p;
  std::vector<TocLengthSite> l;
  EXPECT_EQ(iso::collect_dir_record_sites(src, 2048, root->extent_lba, root->data_length, visited, 0, "", p, l)
                .error()
                .display(),
            U + "ISO9660: /2C_AUDIO/2C_AREA1.TOC is recorded in more than one directory record; the standard fixes the "
                "length of the file, not of a piece of it - refusing to rewrite it");
  const auto anchor = udf::Avdp::parse_at(src, 256);
  EXPECT_EQ(uf::udf_file_sites(src, anchor->main_vds).error().display(),
            U + "UDF: /2C_AUDIO/2C_AREA1.TOC is recorded in 2 extents; the standard fixes the length of the file, not "
                "of a piece of it - refusing to rewrite it");
}

TEST(BridgeSites, FileLayerCases) {
  Kit k = kit_image(sacd_bridge().spec);
  const std::uint64_t P = k.L.partition_start;
  const auto& a1 = *std::find_if(k.L.udf_files.begin(), k.L.udf_files.end(), [](const auto& f) { return f.path == "/2C_AUDIO/2C_AREA1.TOC"; });
  const auto anchor_of = [](const std::vector<std::uint8_t>& img) { return udf::Avdp::parse_at(ByteSource::memory(img), 256)->main_vds; };
  {
    auto img = k.img;
    const std::uint64_t fe = (P + a1.fe_block) * 2048;
    // The top two bits of an extent length are its type and the lower 30 the byte count. This sets
    // type 1 and keeps the length at 10240, so the type alone causes the refusal.
    put32(img, fe + 176, (1u << 30) | 10240);
    retag(img, fe);
    EXPECT_EQ(uf::udf_file_sites(ByteSource::memory(img), anchor_of(img)).error().display(),
              U + "UDF: /2C_AUDIO/2C_AREA1.TOC is recorded in a piece of extent type 1 (not \"recorded and "
                  "allocated\") - refusing to rewrite its length");
  }
  {
    // A deleted FID keeps its own sites; the file behind it is not visited.
    auto img = k.img;
    // Byte 18 of a FID holds the file characteristics, and bit 2 marks the entry as deleted. The
    // FID still takes up space in the directory, so its own fields have to stay correct.
    img[a1.fid_offset + 18] |= 0x04;
    retag(img, a1.fid_offset);
    auto s = uf::udf_file_sites(ByteSource::memory(img), anchor_of(img));
    ASSERT_TRUE(s.has_value());
    const auto has = [&](const std::string& label) {
      return std::any_of(s->pointers.begin(), s->pointers.end(), [&](const auto& p) { return p.label == label; });
    };
    EXPECT_TRUE(has(fmt::format("UDF.FID@{}.icb", a1.fid_offset)));
    EXPECT_TRUE(has(fmt::format("UDF.FID@{}.tag_location", a1.fid_offset)));
    EXPECT_FALSE(has(fmt::format("UDF.FE@{}.tag_location", (P + a1.fe_block) * 2048)));
    EXPECT_EQ(s->toc_lengths.size(), 9u);  // three of each of the other three Area TOC files
  }
  {
    // The root directory in two pieces split inside its second FID: it still
    // reads, but that FID has no single image address.
    auto img = k.img;
    const auto& root = k.L.udf_dirs[0];
    const std::uint64_t data = (P + root.data_block) * 2048;
    // The parent FID takes bytes 0 to 39 and the next one starts at 40, so a split at 50 cuts
    // through that second FID. The error therefore names data + 40.
    const std::uint32_t split = 50, spare = 300;
    // The second piece goes to sector 300, which has to lie beyond the structures at the head of
    // the image or the copy would overwrite them.
    ASSERT_LT(k.L.head_end_lsn, spare);
    std::copy_n(img.begin() + static_cast<std::ptrdiff_t>(data + split), root.data_length - split,
                img.begin() + spare * 2048);
    const std::uint64_t fe = (P + root.fe_block) * 2048;
    // Two 8-byte allocation descriptors now follow the fixed part. The first keeps its position
    // and is shortened to 50 bytes; the second covers the rest at the spare sector, given relative
    // to the partition. The CRC length grows with them to 176 + 16 - 16.
    put32(img, fe + 172, 16);
    put32(img, fe + 176, split);
    put32(img, fe + 184, root.data_length - split);
    put32(img, fe + 188, static_cast<std::uint32_t>(spare - P));
    put16(img, fe + 10, 176 + 16 - 16);
    retag(img, fe);
    const auto src = ByteSource::memory(img);
    // Reading only needs the joined bytes, so it still succeeds. Listing sites needs one image
    // offset per field, which a FID in two places cannot give.
    EXPECT_TRUE(uf::read_udf_inventory(src, anchor_of(img)).has_value());
    EXPECT_EQ(uf::udf_file_sites(src, anchor_of(img)).error().display(),
              U + fmt::format("UDF FID at image byte {} spans a directory extent boundary; its fields have no single "
                              "image address, so this image cannot be safely rewritten (refused)",
                              data + 40));
  }
}

}  // namespace

}  // namespace fs_sites_test
