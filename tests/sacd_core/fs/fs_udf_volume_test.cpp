// The UDF volume layer on hand-laid sequences, and the descriptor checksums
// against Python's binascii.crc_hqx.
#include <gtest/gtest.h>

#include <random>

#include "fs_support.hpp"
#include "sacd_core/fs/udf.hpp"

namespace fs_udf_volume_test {

namespace {

using namespace fs_test;
using sacd_core::fs::ByteSource;
namespace udf = sacd_core::fs::udf;

// Opening words of the refusal expected in SixtyFourSectorWindow, where the whole message is
// compared.
const std::string U = "unrecognised file-system layout (refusing to guess): ";

// A sector holding a descriptor with tag id `id` at LSN `lsn`.
void descriptor(std::vector<std::uint8_t>& img, std::uint32_t lsn, std::uint16_t id, std::uint16_t crc_len = 496) {
  const std::uint64_t at = std::uint64_t{lsn} * 2048;
  put16(img, at, id);
  put16(img, at + 2, 2);
  put16(img, at + 10, crc_len);
  put32(img, at + 12, lsn);
  // Byte 100 falls in the stretch the CRC covers (bytes 16 to 511 for a length of 496), while the
  // tag location at byte 12 does not. It gives descriptors at neighbouring LSNs different bodies.
  img[at + 100] = static_cast<std::uint8_t>(lsn);
  // Must come last: the tag's CRC and checksum depend on the fields set above.
  retag(img, at);
}

TEST(UdfVolume, SequenceEndsAtTerminatorZeroSectorOrWindow) {
  std::vector<std::uint8_t> img(200 * 2048, 0);
  const std::uint16_t ids[] = {1, 4, 5, 6, 7, 8};
  // The six ids land at LSNs 32 to 37, with the terminator (id 8) at 37.
  for (int i = 0; i < 6; ++i) descriptor(img, 32 + i, ids[i]);
  descriptor(img, 38, 5);  // after the terminator: never read
  const auto src = ByteSource::memory(img);
  // The extent is given as byte length first, then starting LSN.
  auto six = udf::read_vds_extent(src, {16 * 2048, 32});
  ASSERT_TRUE(six.has_value());
  ASSERT_EQ(six->size(), 6u);
  // Index 3 is the fourth descriptor, so its offset comes from LSN 32 + 3 = 35.
  EXPECT_EQ(udf::vol_desc_offset((*six)[3]), 35u * 2048);
  EXPECT_TRUE(std::holds_alternative<udf::TerminatingVd>((*six)[5]));
  // Allocation descriptors of an Unallocated Space Descriptor follow the 16-byte tag and two
  // 4-byte numbers, hence + 24.
  EXPECT_EQ(std::get<udf::UnallocatedSpaceVd>((*six)[4]).ads_offset, 36u * 2048 + 24);

  // Third sector zero: two descriptors, no error.
  auto copy = img;
  std::fill_n(copy.begin() + 34 * 2048, 2048, 0);
  const auto src2 = ByteSource::memory(copy);
  EXPECT_EQ(udf::read_vds_extent(src2, {16 * 2048, 32})->size(), 2u);

  // The length is cut down to whole sectors: 2047 bytes hold none and 4095 hold one. Running out
  // of a short window without a terminator is not an error.
  EXPECT_TRUE(udf::read_vds_extent(src, {2047, 32})->empty());
  EXPECT_EQ(udf::read_vds_extent(src, {4095, 32})->size(), 1u);
  EXPECT_TRUE(udf::read_vds_extent(src, {0, 32})->empty());
}

TEST(UdfVolume, SixtyFourSectorWindow) {
  std::vector<std::uint8_t> img(200 * 2048, 0);
  // None of the 66 descriptors is a terminator, so the declared length alone decides the outcome
  // below.
  for (std::uint32_t i = 0; i < 66; ++i) descriptor(img, 40 + i, 4);
  const auto src = ByteSource::memory(img);
  auto full = udf::read_vds_extent(src, {64 * 2048, 40});
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->size(), 64u);
  // One sector more than the 64 that are searched. The previous extent ended exactly at the limit
  // and was accepted without a terminator; this one would leave a sector unread, so it is refused.
  auto over = udf::read_vds_extent(src, {65 * 2048, 40});
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().display(),
            U + "UDF Volume Descriptor Sequence at logical sector 40 has no Terminating Descriptor within the first 64 "
                "Sector(s) (the extent declares 65); refusing rather than acting on a partial descriptor set");
}

TEST(UdfVolume, CrcIsCcittXmodemAsPythonComputesIt) {
  const std::string nine = "123456789";
  // 0x31C3 is the published check value of CRC-16/XMODEM for these nine digits.
  EXPECT_EQ(udf::descriptor_crc(std::span(reinterpret_cast<const std::uint8_t*>(nine.data()), nine.size())), 0x31C3);
  std::mt19937 rng(7);
  // Covers the empty body, then 496 = 512 - 16 and 2032 = 2048 - 16, the latter being the longest
  // body that fits a sector after its tag.
  for (int n : {0, 1, 2, 496, 2032}) {
    std::vector<std::uint8_t> body(n);
    for (auto& x : body) x = static_cast<std::uint8_t>(rng());
    EXPECT_EQ(udf::descriptor_crc(body), kit::udf_crc(body)) << n;
  }
}

TEST(UdfVolume, SurveyCountsVerdictsAndFindsTheFirstBad) {
  const auto base = [] {
    auto s = sacd_bridge().spec;
    std::vector<std::uint8_t> img(std::size_t{s.image_sectors} * 2048, 0);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a lambda that returns
    // a value.
    EXPECT_TRUE(kit::write_bridge(img, s).has_value());
    return img;
  }();
  auto img = base;
  img[35 * 2048 + 300] ^= 0xFF;  // inside the Logical Volume Descriptor's body
  img[36 * 2048 + 20] ^= 0x01;   // inside the Unallocated Space Descriptor's body
  const auto src = ByteSource::memory(img);
  auto descs = udf::read_vds_extent(src, {16 * 2048, 32});
  ASSERT_TRUE(descs.has_value());
  // The count takes in descriptors with a verdict, good or bad, so it stays 6 with two damaged.
  // The offset is that of the earlier bad one, LSN 35.
  EXPECT_EQ(udf::volume_descriptor_crc_survey(src, *descs), (udf::CrcSurvey{6, 35u * 2048}));
  EXPECT_EQ(udf::descriptor_crc_ok_at(src, 32 * 2048), std::optional<bool>(true));
  EXPECT_EQ(udf::descriptor_crc_ok_at(src, 35 * 2048), std::optional<bool>(false));

  // A zero CRC length and an unreadable body give no verdict.
  put16(img, 36 * 2048 + 10, 0);
  put16(img, 35 * 2048 + 10, 0);
  EXPECT_EQ(udf::descriptor_crc_ok_at(src, 36 * 2048), std::nullopt);
  // The same parsed list now gives 6 - 2 = 4 verdicts, so the survey takes the CRC length from the
  // image bytes and not from the list. With both damaged descriptors out of the count, no bad one
  // is left to report.
  EXPECT_EQ(udf::volume_descriptor_crc_survey(src, *descs), (udf::CrcSurvey{4, std::nullopt}));
  // Eight bytes cannot hold a 16-byte tag.
  EXPECT_EQ(udf::descriptor_crc_ok_at(src, img.size() - 8), std::nullopt);
  put16(img, img.size() - 2048 + 10, 2000);
  EXPECT_EQ(udf::descriptor_crc_ok_at(src, img.size() - 100), std::nullopt);
}

TEST(UdfVolume, RepairChangesOnlyTheCrcAndChecksumBytes) {
  require_tools();
  kit::TempDir dir;
  struct Case {
    std::uint16_t crc_len;
    bool changes;
  };
  std::mt19937 rng(11);
  std::vector<std::uint8_t> out;
  std::vector<std::uint64_t> repaired;
  // 2032 bytes after the 16-byte tag end exactly at the sector's end; 2033 would run one byte past
  // it, and 0 leaves nothing to check.
  for (const Case c : {Case{496, true}, Case{2032, true}, Case{2033, false}, Case{0, false}}) {
    std::array<std::uint8_t, 2048> sector{};
    for (auto& x : sector) x = static_cast<std::uint8_t>(rng());
    sector[10] = static_cast<std::uint8_t>(c.crc_len);
    sector[11] = static_cast<std::uint8_t>(c.crc_len >> 8);
    const auto before = sector;
    EXPECT_EQ(udf::repair_descriptor_crc_in_place(sector), c.changes) << c.crc_len;
    for (std::size_t i = 0; i < 2048; ++i) {
      // Byte 4 is the tag checksum and bytes 8 and 9 are the CRC. The checksum covers the CRC
      // bytes, so it has to follow any change to them.
      if (i != 4 && i != 8 && i != 9) {
        ASSERT_EQ(sector[i], before[i]) << "byte " << i;
      }
    }
    if (!c.changes) {
      // The loop above passes over bytes 4, 8 and 9; a refused sector must keep those too.
      EXPECT_EQ(sector, before);
      continue;
    }
    // Repairing again finds nothing to do.
    const auto once = sector;
    EXPECT_FALSE(udf::repair_descriptor_crc_in_place(sector));
    EXPECT_EQ(sector, once);
    // Taken before the append, so it is the sector's own start: 0, then 2048.
    repaired.push_back(out.size());
    out.insert(out.end(), sector.begin(), sector.end());
  }
  write_file(dir / "repaired.bin", out);
  const auto verdicts = python_tag_verdicts((dir / "repaired.bin").string(), repaired);
  ASSERT_EQ(verdicts.size(), 2u);
  for (const auto& [off, crc_ok, sum_ok] : verdicts) {
    EXPECT_TRUE(crc_ok) << off;
    EXPECT_TRUE(sum_ok) << off;
  }
}

}  // namespace

}  // namespace fs_udf_volume_test
