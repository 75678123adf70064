// The readers list exactly what isoinfo, pycdlib, udfinfo and 7z list, on
// genisoimage-made volumes and on the kit's SACD bridges.
#include <gtest/gtest.h>

#include "fs_support.hpp"
#include "sacd_core/fs/classify.hpp"
#include "sacd_core/fs/crosscheck.hpp"
#include "sacd_core/fs/udf.hpp"
#include "sacd_core/fs/udf_file.hpp"

namespace {

using namespace fs_test;
using sacd_core::fs::ByteSource;
namespace iso = sacd_core::fs::iso9660;
namespace udf = sacd_core::fs::udf;
namespace uf = sacd_core::fs::udf_file;

// Each test builds a disc image, reads it back through both trees and compares the sorted
// inventories with external listings or with the kit's own record of what it wrote. read_both is
// the shared path: the ISO 9660 side starts at the Primary Volume Descriptor, the UDF side at the
// anchor in sector 256 and its main descriptor sequence. The two results travel together in this
// struct, because the cross-check needs both. Later steps in a test look below the file lists, at
// volume descriptors, directory walks and allocation lengths.
struct Inventories {
  std::vector<FsFile> iso, udf;
};

// A failed step is recorded with EXPECT rather than ASSERT, because ASSERT can't be used in a
// function that returns a value. The function then returns with both lists still empty. They are
// filled together at the end, so a caller never sees one tree without the other.
Inventories read_both(const ByteSource& src) {
  Inventories out;
  auto pvd = iso::Pvd::parse(src);
  EXPECT_TRUE(pvd.has_value()) << pvd.error().display();
  if (!pvd) return out;
  auto iso_files = iso::read_inventory(src, *pvd);
  EXPECT_TRUE(iso_files.has_value()) << iso_files.error().display();
  auto anchor = udf::Avdp::parse_at(src, 256);
  EXPECT_TRUE(anchor.has_value()) << anchor.error().display();
  if (!iso_files || !anchor) return out;
  auto udf_files = uf::read_udf_inventory(src, anchor->main_vds);
  EXPECT_TRUE(udf_files.has_value()) << udf_files.error().display();
  if (!udf_files) return out;
  out.iso = *iso_files;
  out.udf = *udf_files;
  return out;
}

TEST(ReadersOnGenisoimage, InventoriesAndVolumeStructuresEqualTheOracles) {
  require_tools();
  kit::TempDir dir;
  const auto image = (dir / "v.iso").string();
  ASSERT_TRUE(make_genisoimage_volume(dir, image));
  auto src = ByteSource::open(image);
  ASSERT_TRUE(src.has_value());
  ASSERT_TRUE(*sacd_core::fs::classify::classify_checked(*src));

  const auto both = read_both(*src);
  const auto py = pycdlib_listing(image);
  // Without a fixed count, the comparisons below would also pass if the readers and the oracles
  // all returned empty lists.
  ASSERT_EQ(py.iso.size(), 7u);
  EXPECT_EQ(sorted(both.iso), isoinfo_inventory(image));
  EXPECT_EQ(sorted(both.iso), py.iso);
  EXPECT_EQ(sorted(both.udf), py.udf);
  EXPECT_TRUE(sacd_core::fs::crosscheck::cross_check_inventories(both.iso, both.udf).has_value());

  // Primary Volume Descriptor against isoinfo -d.
  const auto d = kit::run_command("isoinfo -d -i " + kit::shell_quote(image));
  const auto pvd = iso::Pvd::parse(*src);
  ASSERT_TRUE(pvd.has_value());
  EXPECT_EQ(pvd->volume_id, "SACD_TEST");
  EXPECT_NE(d.output.find("Volume id: SACD_TEST\n"), std::string::npos);
  EXPECT_NE(d.output.find(fmt::format("Volume size is: {}\n", pvd->volume_space_size)), std::string::npos) << d.output;
  EXPECT_NE(d.output.find(fmt::format("Logical block size is: {}\n", pvd->logical_block_size)), std::string::npos);
  // The volume must cover the whole image file, with no sectors beyond the size it declares. The
  // multiplication is done in 64 bits, since a 32-bit byte count would wrap at 4 GiB.
  EXPECT_EQ(std::uint64_t{pvd->volume_space_size} * 2048, src->len());

  // Volume layer against udfinfo.
  const auto info = kit::run_command("udfinfo " + kit::shell_quote(image));
  ASSERT_EQ(info.exit_code, 0) << info.output;
  const auto anchor = udf::Avdp::parse_at(*src, 256);
  ASSERT_TRUE(anchor.has_value());
  // The anchor stores an extent's length in bytes while udfinfo prints it in blocks, hence the
  // division by 2048.
  EXPECT_EQ(udfinfo_value(info.output, "MVDS"),
            fmt::format("{}/{}", anchor->main_vds.location, anchor->main_vds.length / 2048));
  EXPECT_EQ(udfinfo_value(info.output, "RVDS"),
            fmt::format("{}/{}", anchor->reserve_vds.location, anchor->reserve_vds.length / 2048));
  auto start = uf::udf_partition_start(*src, anchor->main_vds);
  ASSERT_TRUE(start.has_value());
  // Four characters are compared because the value holds the start, a slash and then more. This
  // fits a three-digit start: 257 would give "257/".
  EXPECT_EQ(udfinfo_value(info.output, "PSPACE").substr(0, 4), fmt::format("{}/", *start));
  EXPECT_EQ(py.partition_start, *start);
  for (const auto& extent : {anchor->main_vds, anchor->reserve_vds}) {
    auto descs = udf::read_vds_extent(*src, extent);
    ASSERT_TRUE(descs.has_value()) << descs.error().display();
    std::vector<std::size_t> kinds;
    // The variant index stands for the descriptor type, so the expected 0 to 5 checks both that
    // six kinds are present and that they come in this order. Index 2 is the Partition Descriptor.
    for (const auto& v : *descs) kinds.push_back(v.index());
    EXPECT_EQ(kinds, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(udf::volume_descriptor_crc_survey(*src, *descs), (udf::CrcSurvey{6, std::nullopt}));
  }

  // 7z lists the same UDF files with the same sizes.
  const auto seven = kit::run_command("7z l -tudf " + kit::shell_quote(image));
  ASSERT_EQ(seven.exit_code, 0) << seven.output;
  for (const auto& f : both.udf) {
    // The pattern wants the size, one more numeric column, then the name at the end of the line.
    // The leading slash is dropped because 7z prints relative paths, and dots are escaped so that
    // they match literally. The size comes from the first extent, so this suits files with a
    // single one.
    const std::regex line(fmt::format(R"(\s{}\s+\d+\s+{}\n)", f.extents.at(0).length,
                                      std::regex_replace(f.path.substr(1), std::regex(R"([.])"), R"(\.)")));
    EXPECT_TRUE(std::regex_search(seven.output, line)) << f.path;
  }
}

// genisoimage records an empty file as an empty ISO 9660 extent and as a UDF
// File Entry without allocation descriptors: both trees list it, as the
// oracles do, and the cross-check takes the two for the same file.
TEST(ReadersOnGenisoimage, EmptyFilesAreListedByBothTreesWhichAgree) {
  require_tools();
  kit::TempDir dir;
  const auto image = (dir / "empty.iso").string();
  ASSERT_TRUE(make_genisoimage_volume(dir, image, {{"EMPTY.DAT", 0}, {"MASTER1.TOC", 20480}, {"SUB/NIL.DAT", 0}}));
  auto src = ByteSource::open(image);
  ASSERT_TRUE(src.has_value());
  const auto both = read_both(*src);
  EXPECT_EQ(sorted(both.iso), isoinfo_inventory(image));
  const auto py = pycdlib_listing(image);
  EXPECT_EQ(sorted(both.iso), py.iso);
  EXPECT_EQ(sorted(both.udf), py.udf);
  const auto paths = [](const std::vector<FsFile>& files) {
    std::vector<std::string> out;
    // Sorting first keeps the comparison independent of the order in which each tree was walked.
    for (const auto& f : sorted(files)) out.push_back(f.path);
    return out;
  };
  const std::vector<std::string> want{"/EMPTY.DAT", "/MASTER1.TOC", "/SUB/NIL.DAT"};
  EXPECT_EQ(paths(both.iso), want);
  EXPECT_EQ(paths(both.udf), want);
  for (const auto& f : both.udf) {
    if (f.path != "/MASTER1.TOC") {
      EXPECT_TRUE(f.extents.empty()) << f.path;
    }
  }
  const auto agree = sacd_core::fs::crosscheck::cross_check_inventories(both.iso, both.udf);
  EXPECT_TRUE(agree.has_value()) << agree.error().display();
}

TEST(ReadersOnKitBridge, FileBackedSacdBridgeEqualsTheOraclesAndTheKitRecord) {
  require_tools();
  kit::TempDir dir;
  auto img = sacd_bridge(300);
  // The image has 1204 sectors, so the anchors sit in the last sector, 1203, and 256 sectors
  // before it, at 947.
  img.spec.backup_anchor_lsns = {1203, 1203 - 256};
  img.spec.reserve_vds_lsn = 1000;
  const auto image = (dir / "sacd.iso").string();
  const auto layout = write_image(image, img.spec);
  auto src = ByteSource::open(image);
  ASSERT_TRUE(src.has_value());

  const auto both = read_both(*src);
  EXPECT_EQ(sorted(both.iso), img.expected);
  EXPECT_EQ(sorted(both.udf), img.expected);
  EXPECT_EQ(sorted(both.iso), isoinfo_inventory(image));
  const auto py = pycdlib_listing(image);
  EXPECT_EQ(sorted(both.iso), py.iso);
  EXPECT_EQ(sorted(both.udf), py.udf);
  EXPECT_TRUE(sacd_core::fs::crosscheck::cross_check_inventories(both.iso, both.udf).has_value());

  // The reserve sequence in the tail reads like the main one.
  const auto anchor = udf::Avdp::parse_at(*src, 256);
  ASSERT_TRUE(anchor.has_value());
  EXPECT_EQ(anchor->reserve_vds, (udf::ExtentAd{16 * 2048, 1000}));
  auto reserve = udf::read_vds_extent(*src, anchor->reserve_vds);
  ASSERT_TRUE(reserve.has_value());
  ASSERT_EQ(reserve->size(), 6u);
  // The third descriptor of a sequence starting at sector 1000 lies in sector 1002, which gives
  // the byte offset. The partition starts at 257 and runs to the end of the image: 1204 - 257 =
  // 947 blocks.
  EXPECT_EQ(std::get<udf::PartitionVd>((*reserve)[2]),
            (udf::PartitionVd{1002ull * 2048, 0, 257, img.spec.image_sectors - 257, 496}));
  EXPECT_EQ(udf::Avdp::parse_at(*src, 1203)->main_vds, anchor->main_vds);

  // Walk by-products against the kit's record.
  const auto pvd = iso::Pvd::parse(*src);
  auto root = iso::DirRecord::parse_root(pvd->root_record);
  ASSERT_TRUE(root.has_value());
  // walk_dir adds to this collection as it descends. The call starts at the root with an empty
  // path and depth 0.
  iso::WalkCollections walk;
  ASSERT_TRUE(iso::walk_dir(*src, 2048, root->extent_lba, root->data_length, "", walk, 0).has_value());
  std::vector<iso::DirSize> want_sizes;
  for (const auto& d : layout.iso_dirs) want_sizes.push_back({d.path, d.size});
  EXPECT_EQ(walk.dir_sizes, want_sizes);
  ASSERT_EQ(walk.dir_ids.size(), 3u);
  EXPECT_EQ(walk.dir_ids[0].path, "/");
  std::vector<std::string> root_ids;
  for (const auto& id : walk.dir_ids[0].file_ids) root_ids.emplace_back(id.begin(), id.end());
  // These are raw identifiers, so files keep their ";1" version suffix, which the inventory paths
  // don't have.
  EXPECT_EQ(root_ids, (std::vector<std::string>{"2C_AUDIO", "MASTER1.TOC;1", "MASTER2.TOC;1", "MASTER3.TOC;1", "MC_AUDIO"}));

  // Entry lengths: directories first, then their contents in FID order.
  auto lengths = uf::read_udf_entry_lengths(*src, anchor->main_vds);
  ASSERT_TRUE(lengths.has_value());
  ASSERT_EQ(lengths->size(), 16u);
  EXPECT_EQ((*lengths)[0].path, "/");
  EXPECT_TRUE((*lengths)[0].is_directory);
  EXPECT_EQ((*lengths)[1].path, "/2C_AUDIO");
  const auto& t3 = (*lengths)[7];
  EXPECT_EQ(t3.path, "/2C_AUDIO/TRACK003.2CH");
  // The file is 100 bytes short of 50 sectors: 102300 bytes of information still occupy 50
  // recorded blocks, and its single piece keeps the exact byte length.
  EXPECT_EQ(t3.information_length, 50u * 2048 - 100);
  EXPECT_EQ(t3.logical_blocks_recorded, 50u);
  EXPECT_EQ(t3.pieces, (std::vector<uf::PieceLength>{{50 * 2048 - 100, 0}}));
}

TEST(ReadersOnKitBridge, MultiExtentFilesEqualIsoinfoAndCrossCheck) {
  require_tools();
  kit::TempDir dir;
  auto img = sacd_bridge();
  img.spec.max_extent = 40 * 2048;  // the track area becomes 8 records / 8 allocation descriptors
  const auto image = (dir / "multi.iso").string();
  write_image(image, img.spec);
  auto src = ByteSource::open(image);
  ASSERT_TRUE(src.has_value());
  const auto both = read_both(*src);
  const auto listed = xorriso_extents(image);
  // The loop below visits the reader's files alone, so equal counts are needed to show that
  // xorriso lists nothing more.
  ASSERT_EQ(listed.size(), both.iso.size());
  for (const auto& f : both.iso) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> mine;
    // Byte lengths are rounded up to sectors to match the listing: 102300 bytes become 50.
    for (const auto& e : f.extents) mine.emplace_back(e.start, (e.length + 2047) / 2048);
    EXPECT_EQ(mine, listed.at(f.path)) << f.path;
  }
  const auto tarea = std::find_if(both.iso.begin(), both.iso.end(), [](const FsFile& f) { return f.path == "/2C_AUDIO/2C_TAREA.2CH"; });
  ASSERT_NE(tarea, both.iso.end());
  EXPECT_EQ(tarea->extents.size(), 8u);
  // The area holds 300 sectors, split into seven extents of 40 and one of 20. The last one
  // therefore starts at 549 + 280 = 829.
  EXPECT_EQ(tarea->extents[7], (iso::Extent{549 + 7 * 40, 20 * 2048}));
  EXPECT_EQ(pycdlib_listing(image).udf, sorted(both.udf));
  EXPECT_TRUE(sacd_core::fs::crosscheck::cross_check_inventories(both.iso, both.udf).has_value());
}

}  // namespace
