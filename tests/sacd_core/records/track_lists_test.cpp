/*
 * Checks the parsers and writers of two track list records that share one sector plan: an 8-byte
 * signature, a table of 4-byte entries from byte 8, a second table from byte 1028, and reserved
 * bytes behind each table. The caller passes the number of entries to parse, and the reserved
 * parts take whatever the entries leave. The tests go through reading, writing back, refusals and
 * debug text, with fixed random seeds so that a failure repeats.
 */
#include <gtest/gtest.h>

#include "record_test_util.hpp"
#include "sacd_core/records/trl1.hpp"
#include "sacd_core/records/trl2.hpp"

using namespace record_test;
using sacd_core::trl1::Trl1;
using sacd_core::trl2::Trl2;

TEST(TrackLists, RandomSectorsReEmitIdenticallyForEveryTrackCount) {
  std::mt19937 rng(1104);
  for (int round = 0; round < 1500; ++round) {
    // The first three rounds force the counts 0, 1 and 255, so the ends of the range don't depend
    // on the random draw.
    const auto n = static_cast<std::uint8_t>(round < 3 ? std::array{0, 1, 255}[round] : rng() % 256);
    const auto s1 = random_record(rng, 2048, "SACDTRL1");
    auto t1 = Trl1::parse(s1, n);
    ASSERT_TRUE(t1);
    ASSERT_EQ(t1->track_start_address.size(), n);
    // A table has room for 255 entries of 4 bytes, 1020 in all, so 255 tracks leave no reserved
    // bytes and 0 tracks leave all 1020.
    EXPECT_EQ(t1->reserved_after_starts.size(), 1020u - 4u * n);
    EXPECT_EQ(t1->emit().value(), s1);
    const auto s2 = random_record(rng, 2048, "SACDTRL2");
    auto t2 = Trl2::parse(s2, n);
    ASSERT_TRUE(t2);
    ASSERT_EQ(t2->durations.size(), n);
    EXPECT_EQ(t2->emit().value(), s2);
  }
}

TEST(TrackLists, FieldsComeFromTheirOffsets) {
  std::vector<std::uint8_t> s(2048, 0);
  s = with_signature(s, "SACDTRL1");
  put_be32(s, 8, 0x00012345);
  put_be32(s, 12, 0xDEADBEEF);
  put_be32(s, 1028, 77);
  put_be32(s, 1032, 5);
  s[16] = 0xAB;  // just behind two starts: reserved
  auto t = Trl1::parse(s, 2).value();
  EXPECT_EQ(t.track_start_address, (std::vector<std::uint32_t>{0x12345, 0xDEADBEEF}));
  EXPECT_EQ(t.track_length, (std::vector<std::uint32_t>{77, 5}));
  EXPECT_EQ(t.reserved_after_starts.front(), 0xAB);

  auto s2 = with_signature(std::vector<std::uint8_t>(2048, 0), "SACDTRL2");
  s2[8] = 3, s2[9] = 99, s2[10] = 80, s2[11] = 0xE0;         // seconds and frames out of range stay
  s2[1028] = 1, s2[1029] = 2, s2[1030] = 3, s2[1031] = 0x80;  // ILP
  auto u = Trl2::parse(s2, 1).value();
  EXPECT_EQ(u.starts[0].time_code, (sacd_core::timecode::TimeCode{3, 99, 80}));
  EXPECT_EQ(u.starts[0].track_mode, 0xE0);
  // Minute 1, second 2, frame 3 at 75 frames a second: 60 * 75 + 2 * 75 + 3 = 4653.
  EXPECT_EQ(u.durations[0].time_code.frame_position(), 4500u + 150u + 3u);
  EXPECT_EQ(u.durations[0].track_flags, 0x80);
}

// The count decides only which member keeps a byte. With 4 tracks the starts end at 8 + 16 = 24,
// so the fifth start address of the wide reading becomes the first reserved bytes of the narrow
// one, and both write the same sector.
TEST(TrackLists, SmallerTrackCountMovesEntriesIntoReserved) {
  std::mt19937 rng(7);
  const auto s = random_record(rng, 2048, "SACDTRL1");
  auto wide = Trl1::parse(s, 10).value();
  auto narrow = Trl1::parse(s, 4).value();
  EXPECT_EQ(narrow.reserved_after_starts.size(), 1020u - 16u);
  EXPECT_EQ(narrow.reserved_after_starts[0], s[8 + 16]);
  EXPECT_EQ(narrow.emit().value(), s);
  EXPECT_EQ(wide.emit().value(), s);
}

TEST(TrackLists, WrongSignatureIsRefused) {
  // The empty vector gets the same refusal as a wrong signature, so the signature check has to
  // cope with input shorter than 8 bytes.
  std::vector<std::vector<std::uint8_t>> bad = {
      with_signature(std::vector<std::uint8_t>(2048, 0), "sacdtrl1"),
      with_signature(std::vector<std::uint8_t>(2048, 0), "SACDTRL2"),
      {},
  };
  for (const auto& s : bad) EXPECT_EQ(malformed_text(Trl1::parse(s, 1).error()), "missing SACDTRL1 magic");
  EXPECT_EQ(malformed_text(Trl2::parse(with_signature(std::vector<std::uint8_t>(2048, 0), "SACDTRL1"), 1).error()),
            "missing SACDTRL2 magic");
}

TEST(TrackLists, EmitRefusalsInOrder) {
  Trl1 t;
  t.track_start_address = {1, 2, 3};
  t.track_length = {1, 2};  // reserved lists are wrong too: the count check comes first
  EXPECT_EQ(malformed_text(t.emit().error()), "Trl1 has 3 start addresses but 2 lengths");
  t.track_start_address.assign(256, 0);
  t.track_length.assign(256, 0);
  EXPECT_EQ(malformed_text(t.emit().error()), "Trl1 has 256 tracks, the SACD maximum is 255");
  t.track_start_address.assign(2, 0);
  t.track_length.assign(2, 0);
  // Two tracks need 1020 - 8 = 1012 reserved bytes; 1011 is one short and is reported before the
  // still empty list behind the lengths.
  t.reserved_after_starts.assign(1011, 0);
  EXPECT_EQ(malformed_text(t.emit().error()), "Trl1 reserved-after-starts is 1011 bytes, does not fill the gap");
  t.reserved_after_starts.assign(1012, 0);
  EXPECT_EQ(malformed_text(t.emit().error()), "Trl1 reserved-after-lengths is 0 bytes, does not fill the sector");

  Trl2 u;
  u.starts.resize(1);
  EXPECT_EQ(malformed_text(u.emit().error()), "Trl2 has 1 starts but 0 durations");
  u.durations.resize(1);
  u.reserved_after_starts.assign(1016, 0);
  u.reserved_after_durations.assign(3, 0);
  EXPECT_EQ(malformed_text(u.emit().error()), "Trl2 reserved-after-durations is 3 bytes, does not fill the sector");
  // The list behind the durations is still 3 bytes long, so this also shows the limit being
  // checked before that size.
  u.starts.assign(300, {});
  u.durations.assign(300, {});
  EXPECT_EQ(malformed_text(u.emit().error()), "Trl2 has 300 tracks, the SACD maximum is 255");
}

TEST(TrackLists, DebugForms) {
  auto s1 = with_signature(std::vector<std::uint8_t>(2048, 0), "SACDTRL1");
  put_be32(s1, 8, 600);
  const std::string d1 = Trl1::parse(s1, 1).value().debug();
  // rfind with position 0 can match only at the start, which makes it a prefix test; the long
  // reserved lists are not compared in full.
  EXPECT_EQ(d1.rfind("Trl1 { track_start_address: [600], track_length: [0], reserved_after_starts: [0, ", 0), 0u);
  auto s2 = with_signature(std::vector<std::uint8_t>(2048, 0), "SACDTRL2");
  s2[8] = 1, s2[9] = 2, s2[10] = 3, s2[11] = 4;
  const std::string d2 = Trl2::parse(s2, 1).value().debug();
  EXPECT_EQ(d2.rfind("Trl2 { starts: [TrackStart { time_code: TimeCode { minutes: 1, seconds: 2, frames: 3 }, "
                     "track_mode: 4 }], durations: [TrackDuration { ",
                     0),
            0u);
}
