// The two self-checks run on a written image.
#include <gtest/gtest.h>

#include "fs_transform_support.hpp"

namespace fs_selfcheck_test {

namespace {

using namespace fs_test;
using sacd_core::fs::ByteSource;

// Images are built from a bridge specification, altered, and passed to a self-check that returns
// either success or an error. The helpers verify and anchors turn that result into a string, with
// empty meaning success, so each expectation is one comparison. The first check looks at a single
// image, the second compares the backup anchors of an image before and after growing.
const std::string U = "unrecognised file-system layout (refusing to guess): ";

std::vector<std::uint8_t> image_of(const kit::BridgeSpec& spec) {
  std::vector<std::uint8_t> img(std::size_t{spec.image_sectors} * 2048, 0);
  EXPECT_TRUE(kit::write_bridge(img, spec).has_value());
  return img;
}

std::string verify(const std::vector<std::uint8_t>& img) {
  const auto r = tr::verify_transformed_output(ByteSource::memory(img));
  return r ? "" : r.error().display();
}

TEST(SelfCheck, TransformedOutput) {
  auto spec = sacd_bridge().spec;  // 905 sectors
  // Sector 904 is the last of the image, so this file ends exactly at the limit and must pass.
  spec.files.push_back({"/END.DAT", 904, 2048});
  const auto img = image_of(spec);
  EXPECT_EQ(verify(img), "");

  auto longer = spec;
  // One byte more needs a second sector: 904 + 2 = 906.
  longer.files.back().length = 2049;
  EXPECT_EQ(verify(image_of(longer)), U + "output self-check: file /END.DAT extent ends at sector 906, past the disc size 905");

  auto big = img;
  // The volume space size is at byte 80 of the descriptor in sector 16, which starts at byte
  // 32768.
  put32(big, 32768 + 80, 906);
  EXPECT_EQ(verify(big), U + "output self-check: ISO9660 volume_space_size 906 exceeds disc size 905 sectors");

  auto udf_only = spec;
  udf_only.iso9660 = false;
  EXPECT_EQ(verify(image_of(udf_only)),
            U + "this image carries a UDF file system and no ISO 9660 one; the FS report cross-checks the two against "
                "each other and has nothing to compare");
  EXPECT_EQ(verify(std::vector<std::uint8_t>(100 * 2048, 0)),
            U + "output self-check: no ISO9660/UDF bridge found in the transformed image");

  // A disagreement between the trees comes through from the cross-check.
  auto moved = img;
  // The same specification is laid out again to learn where the directory record was written.
  const auto L = kit::build_bridge(spec);
  const auto& rec = *std::find_if(L->iso_files.begin(), L->iso_files.end(), [](const auto& f) { return f.path == "/MASTER1.TOC"; });
  put32(moved, rec.record_offsets[0] + 2, 511);
  EXPECT_EQ(verify(moved).substr(0, U.size() + 35), U + "FS cross-check: file \"/MASTER1.TOC\"");
}

std::string anchors(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  const auto r = tr::verify_backup_anchors_preserved(ByteSource::memory(a), ByteSource::memory(b));
  return r ? "" : r.error().display();
}

TEST(SelfCheck, BackupAnchors) {
  auto none = sacd_bridge(300).spec;
  none.backup_anchor_lsns = {};
  const auto plain = image_of(none);
  EXPECT_EQ(anchors(plain, plain), "");

  auto two = sacd_bridge(300).spec;  // 1204 sectors, partition 257..1202: anchors at 1203 and 947
  // The partition now ends at sector 1202, leaving the anchor at 1203 outside it.
  two.partition_length = 1203 - 257;
  two.backup_anchor_lsns = {1203, 947};
  const auto img = image_of(two);
  EXPECT_EQ(anchors(img, img), "");
  auto one = img;
  std::fill_n(one.begin() + 947 * 2048, 2048, 0);
  EXPECT_EQ(anchors(img, one), U + "output self-check: the image had 2 backup UDF anchor(s), the grown image has 1");

  auto named = img;
  // Byte 12 is the sector the tag claims to lie in. Retagging keeps the checksum valid, so the
  // wrong claim is what gets reported.
  put32(named, 1203 * 2048 + 12, 1200);
  retag(named, 1203 * 2048);
  EXPECT_EQ(anchors(img, named), U + "output self-check: the backup UDF anchor at sector 1203 names sector 1200 as its own");

  auto bad_crc = img;
  // Byte 100 lies behind the 16-byte tag, so the tag checksum still matches and the descriptor CRC
  // alone fails.
  bad_crc[1203 * 2048 + 100] ^= 1;
  EXPECT_EQ(anchors(img, bad_crc), U + "output self-check: the backup UDF anchor at sector 1203 fails its descriptor CRC");

  auto no_verdict = bad_crc;  // a CRC length of 0 gives no verdict, which passes
  put16(no_verdict, 1203 * 2048 + 10, 0);
  retag(no_verdict, 1203 * 2048);
  EXPECT_EQ(anchors(img, no_verdict), "");

  auto other = img;
  // The reserve extent is at byte 24 of the anchor, its length first and its location at 28.
  put32(other, 947 * 2048 + 28, 64);  // its reserve sequence somewhere else
  retag(other, 947 * 2048);
  EXPECT_EQ(anchors(img, other),
            U + "output self-check: the backup UDF anchor at sector 947 points at other descriptor sequences than the "
                "anchor at sector 256");
}

}  // namespace

}  // namespace fs_selfcheck_test
