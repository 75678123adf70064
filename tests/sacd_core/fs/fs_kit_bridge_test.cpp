// The kit's SACD bridge must itself be read correctly by tools no one here
// wrote before the readers are tested on it.
#include <gtest/gtest.h>

#include "fs_support.hpp"

namespace {

using namespace fs_test;

// Every UDF descriptor tag the kit wrote, by the kit's own record.
std::vector<std::uint64_t> udf_tag_offsets(const kit::BridgeLayout& L) {
  std::vector<std::uint64_t> out;
  // Converts a sector number to a byte offset, the unit of the returned list.
  auto sector = [&](std::uint32_t lsn) { out.push_back(std::uint64_t{lsn} * kit::SECTOR); };
  for (auto s : L.main_vds_sectors) sector(s);
  for (auto s : L.reserve_vds_sectors) sector(s);
  sector(L.lvid_lsn);
  sector(L.lvid_lsn + 1);
  sector(L.avdp_lsn);
  for (auto s : L.backup_anchor_lsns) sector(s);
  sector(L.partition_start + L.fsd_block);
  for (const auto& d : L.udf_dirs) {
    sector(L.partition_start + d.fe_block);
    // An offset of 0 means no such descriptor was noted for this directory; adding it would have
    // the start of the image checked as a tag. FID offsets are already in bytes and need not fall
    // on a sector boundary, so they bypass the helper.
    if (d.fid_offset) out.push_back(d.fid_offset);
  }
  for (const auto& f : L.udf_files) {
    sector(L.partition_start + f.fe_block);
    out.push_back(f.fid_offset);
  }
  return out;
}

TEST(KitBridge, SacdBridgeWithTailStructuresIsAcceptedByTheOracles) {
  require_tools();
  kit::TempDir dir;
  auto img = sacd_bridge(300);
  const std::uint32_t last = img.spec.image_sectors - 1;
  // The partition stops just before the last sector: with last at 1203 and the start at 257 it has
  // 946 blocks, 257 to 1202, as udfinfo must print below.
  img.spec.partition_length = last - img.spec.partition_start;
  // Gives anchors at 1203 and 947, besides the one at 256.
  img.spec.backup_anchor_lsns = {last, last - 256};
  img.spec.reserve_vds_lsn = 910;
  const auto image = (dir / "bridge.iso").string();
  const auto layout = write_image(image, img.spec);
  // The bridge's leading structures must end before sector 510, where the SACD master TOC begins.
  ASSERT_LT(layout.head_end_lsn, 510u);

  EXPECT_EQ(isoinfo_inventory(image), img.expected);
  const auto py = pycdlib_listing(image);
  EXPECT_EQ(py.iso, img.expected);
  EXPECT_EQ(py.udf, img.expected);
  EXPECT_EQ(py.partition_start, 257);

  const auto info = kit::run_command("udfinfo " + kit::shell_quote(image));
  ASSERT_EQ(info.exit_code, 0) << info.output;
  for (const std::string want :
       {"udfrev=1.02", "numdirs=2", "numfiles=13", "start=32, blocks=16, type=MVDS", "start=910, blocks=16, type=RVDS",
        "start=256, blocks=1, type=ANCHOR", "start=947, blocks=1, type=ANCHOR", "start=1203, blocks=1, type=ANCHOR",
        "start=257, blocks=946, type=PSPACE"}) {
    EXPECT_NE(info.output.find(want), std::string::npos) << want << "\n" << info.output;
  }

  const auto seven = kit::run_command("7z l -tudf " + kit::shell_quote(image));
  ASSERT_EQ(seven.exit_code, 0) << seven.output;
  for (const auto& f : img.spec.files) {
    // Matches a listing row of size, a second number, then the path. The leading slash is dropped
    // and dots are escaped, so MASTER2.TOC becomes MASTER2\.TOC and its dot cannot match another
    // character.
    const std::regex line(fmt::format(R"(\s{}\s+\d+\s+{}\b)", f.length,
                                      std::regex_replace(f.path.substr(1), std::regex(R"([.])"), R"(\.)")));
    EXPECT_TRUE(std::regex_search(seven.output, line)) << f.path << "\n" << seven.output;
  }

  // The tags are verified by Python code rather than by the kit that wrote them, and a failure
  // names the byte offset.
  for (const auto& [offset, crc_ok, checksum_ok] : python_tag_verdicts(image, udf_tag_offsets(layout))) {
    EXPECT_TRUE(crc_ok) << "descriptor at byte " << offset;
    EXPECT_TRUE(checksum_ok) << "descriptor at byte " << offset;
  }
}

}  // namespace

namespace {

// The bridge hooked into the image kit: an SACD image with two areas and a
// tail, its bridge listing the files at the image's real positions.
TEST(KitBridge, ImageKitDiscWithBridgeIsAcceptedAndListsItsRealPositions) {
  require_tools();
  auto k = kit_disc_with_bridge();
  ASSERT_TRUE(k.added.has_value()) << k.added.error();
  kit::DiscSpec& disc = k.disc;
  const kit::Layout& laid = k.laid;
  const kit::BridgeSpec& bridge = k.bridge;
  const auto& added = k.added;

  kit::TempDir dir;
  const auto image = dir / "disc.iso";
  const kit::Layout written = kit::write(disc, image);
  // The bridge lists positions taken from the earlier layout, so the written disc must come out at
  // the same size for them to hold.
  ASSERT_EQ(written.total_sectors, laid.total_sectors);

  std::vector<FsFile> want;
  for (const auto& f : bridge.files) want.push_back({f.path, {{f.lsn, static_cast<std::uint32_t>(f.length)}}});
  // The comparisons below are between ordered lists, so the expected files need the same order as
  // the tools' results.
  want = sorted(want);
  // Digits sort before letters, which puts the 2C_AUDIO directory first; the next line relies on
  // this to compare its start with the area's own TOC position.
  ASSERT_EQ(want.front().path, "/2C_AUDIO/2C_AREA1.TOC");
  EXPECT_EQ(want.front().extents[0].start, laid.area(false).toc1);

  EXPECT_EQ(isoinfo_inventory(image.string()), want);
  const auto py = pycdlib_listing(image.string());
  EXPECT_EQ(py.iso, want);
  EXPECT_EQ(py.udf, want);
  const auto info = kit::run_command("udfinfo " + kit::shell_quote(image.string()));
  EXPECT_EQ(info.exit_code, 0) << info.output;
  EXPECT_NE(info.output.find(fmt::format("start={}, blocks=16, type=RVDS", bridge.reserve_vds_lsn)),
            std::string::npos)
      << info.output;
  EXPECT_EQ(kit::run_command("7z l -tudf " + kit::shell_quote(image.string())).exit_code, 0);
  for (const auto& [offset, crc_ok, checksum_ok] : python_tag_verdicts(image.string(), udf_tag_offsets(*added))) {
    EXPECT_TRUE(crc_ok && checksum_ok) << "descriptor at byte " << offset;
  }

  // The SACD structures the image kit laid down are untouched.
  const auto bytes = read_file(image);
  // Byte 510 * 2048 = 1044480 must still hold the master TOC's signature after the bridge has been
  // added.
  EXPECT_EQ(std::string(bytes.begin() + 510 * 2048, bytes.begin() + 510 * 2048 + 8), "SACDMTOC");
}

}  // namespace
