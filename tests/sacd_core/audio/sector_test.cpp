/*
 * Builds 2048-byte audio sectors bit by bit and holds the parser to them: first the fields of
 * well-formed DST and plain sectors, then refusals, then random bit flips. lay() and dst_byte()
 * write the layout without the parser's help, so a wrong offset in the parser shows up as a
 * mismatch. error_of() reduces a refused parse to its error for the table tests. The bit reader
 * gets a test of its own at the end.
 */
#include "sacd_core/audio/sector.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "sacd_core/audio/bits.hpp"

namespace audio = sacd_core::audio;
using audio::error::AudioError;
using audio::sector::AudioSector;
using audio::sector::DataType;
using E = AudioError;
using Sector = std::vector<std::uint8_t>;

namespace {

// The defaults make a minimal packet: type 2 is audio and 1 is the least length that is accepted.
struct Pkt {
  bool start = false;
  std::uint8_t type = 2;
  std::uint16_t len = 1;
};

// A sector laid down from the format's bit layout: header byte, Packet_Info
// entries, Frame_Info entries (4 bytes in DST areas, else 3), payloads filled
// with a counting pattern and zero stuffing.
Sector lay(bool dst, std::vector<Pkt> pkts, std::vector<std::array<std::uint8_t, 4>> frames) {
  Sector s(2048, 0);
  // Bits 7-5 hold the packet count, bits 4-2 the frame count, bit 1 is reserved and bit 0 is
  // DST_Coded. Two packets and one frame in a DST area give 0x40 | 0x04 | 0x01 = 0x45.
  s[0] = static_cast<std::uint8_t>((pkts.size() << 5) | (frames.size() << 2) | (dst ? 1 : 0));
  std::size_t at = 1;
  for (const Pkt& p : pkts) {
    // The length has 11 bits, the top three of them in this byte: 2016 is 0x7E0, so 7 goes here
    // and 0xE0 into the next byte. Bit 6 is reserved and stays clear.
    s[at++] = static_cast<std::uint8_t>((p.start ? 0x80 : 0) | (p.type << 3) | (p.len >> 8));
    s[at++] = static_cast<std::uint8_t>(p.len & 0xFF);
  }
  for (const auto& f : frames) {
    for (std::size_t i = 0; i < (dst ? 4U : 3U); ++i) s[at++] = f[i];
  }
  std::uint8_t fill = 1;
  for (const Pkt& p : pkts) {
    // Setting the low bit keeps the payload non-zero (1, 3, 3, 5, 5, ...), so it cannot pass for
    // stuffing. The bound on at lets a test declare more payload than fits without writing past
    // the sector.
    for (std::size_t i = 0; i < p.len && at < 2048; ++i) s[at++] = fill++ | 1;
  }
  return s;
}

// Fourth Frame_Info byte of a DST area: Ch_Bit_1, N_Sectors, Ch_Bit_2, Ch_Bit_3.
std::uint8_t dst_byte(std::uint8_t n_sectors, bool c1 = false, bool c2 = false, bool c3 = false) {
  // N_Sectors takes bits 6-2, so 31 is the largest value that fits. dst_byte(5, true, false, true)
  // is 0x80 | 0x14 | 0x01 = 0x95.
  return static_cast<std::uint8_t>((c1 ? 0x80 : 0) | (n_sectors << 2) | (c2 ? 2 : 0) | (c3 ? 1 : 0));
}

// A parse that succeeds fails the EXPECT and is then answered with NotSectorSized{0}, an error no
// caller here wants, so the caller's comparison fails too.
AudioError error_of(const Sector& s, std::uint8_t ff) {
  auto r = AudioSector::parse(s, ff);
  EXPECT_FALSE(r.has_value());
  return r ? AudioError(E::NotSectorSized{0}) : r.error();
}

}  // namespace

TEST(AudioSector, ParsesDstSectorFields) {
  Sector s = lay(true, {{true, 2, 100}, {false, 3, 200}}, {{1, 2, 3, dst_byte(5, true, false, true)}});
  auto r = AudioSector::parse(s, 0);
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_TRUE(r->dst_coded);
  ASSERT_EQ(r->packets.size(), 2U);
  EXPECT_EQ(r->packets[0], (audio::sector::PacketInfo{true, DataType::Audio, 100}));
  EXPECT_EQ(r->packets[1], (audio::sector::PacketInfo{false, DataType::Supplementary, 200}));
  ASSERT_EQ(r->frames.size(), 1U);
  EXPECT_EQ(r->frames[0].time_code, (sacd_core::timecode::TimeCode{1, 2, 3}));
  EXPECT_EQ(r->frames[0].dst, (audio::sector::DstFrameBits{true, false, true, 5}));
  // Payload begins after 1 header byte, two 2-byte Packet_Info and one 4-byte Frame_Info: 1 + 4 +
  // 4 = 9. The second packet follows at 9 + 100 = 109.
  EXPECT_EQ(r->packet_offsets(0), (std::vector<std::pair<std::uint64_t, std::uint16_t>>{{9, 100}, {109, 200}}));
  ASSERT_EQ(r->payloads.size(), 2U);
  EXPECT_EQ(r->payloads[0], Sector(s.begin() + 9, s.begin() + 109));
  EXPECT_EQ(r->payloads[1], Sector(s.begin() + 109, s.begin() + 309));
}

TEST(AudioSector, PlainSectorHasThreeByteFrameInfoAndTimeCodesAsStored) {
  // Fills the sector exactly: 1 + 2 * 2 + 3 = 8 bytes of headers and 2016 + 24 = 2040 of payload,
  // with no stuffing left.
  Sector s = lay(false, {{true, 2, 2016}, {false, 7, 24}}, {{0xFF, 0xFF, 0xFF, 0}});
  auto r = AudioSector::parse(s, 2);
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_FALSE(r->frames[0].dst.has_value());
  EXPECT_EQ(r->frames[0].time_code, (sacd_core::timecode::TimeCode{255, 255, 255}));
  EXPECT_EQ(r->packet_offsets(2)[0].first, 8U);
  EXPECT_EQ(r->payloads[0][0], s[8]);
  EXPECT_EQ(r->packets[1].data_type, DataType::Padding);
}

// Where a sector breaks two rules, the wanted error fixes which check comes first. The all-zero
// sector gets DstCodedMismatch in format 0 but BadNPackets in format 2, so the flag is compared
// before the packets are counted.
TEST(AudioSector, RefusalsInCheckOrder) {
  struct Row {
    const char* what;
    Sector sector;
    std::uint8_t ff;
    AudioError want;
  };
  Sector zero(2048, 0);
  Sector both = lay(false, {{true, 2, 10}}, {{0, 0, 0, 0}});
  both[0] |= 0x02;  // reserved bit and DST_Coded contradicting format 0
  Sector pi_reserved = lay(true, {{true, 2, 10}}, {{0, 0, 0, dst_byte(1)}});
  pi_reserved[1] |= 0x40;
  pi_reserved[2] = 0;  // a reserved bit is named before the zero length
  // 3 + 2045 = 2048, the longest packet a sector can hold; it is parsed after the table as the
  // accepted neighbour of the 2046 row.
  Sector full_stereo = lay(false, {{false, 2, 2045}}, {});
  Sector stuffing = lay(false, {{false, 2, 100}}, {});
  // The payload ends at 3 + 100 = 103, so the last byte of the sector is stuffing.
  stuffing[2047] = 1;
  std::vector<Row> rows = {
      {"format 1 on a zero sector", zero, 1, E::BadFrameFormat{1}},
      {"format 4", zero, 4, E::BadFrameFormat{4}},
      {"reserved bit before the DST_Coded mismatch", both, 0, E::ReservedNonZero{"Audio_Header.Reserved"}},
      {"0x00 in a plain area", zero, 2, E::BadNPackets{0}},
      {"0x00 in a DST area", zero, 0, E::DstCodedMismatch{0, false}},
      {"DST sector in a plain area", lay(true, {{false, 2, 1}}, {}), 3, E::DstCodedMismatch{3, true}},
      {"Packet_Info reserved", pi_reserved, 0, E::ReservedNonZero{"Packet_Info.Reserved"}},
      {"Data_Type 0", lay(false, {{false, 0, 1}}, {}), 2, E::BadDataType{0}},
      {"Data_Type 1", lay(false, {{false, 1, 1}}, {}), 2, E::BadDataType{1}},
      {"Data_Type 4", lay(false, {{false, 4, 1}}, {}), 2, E::BadDataType{4}},
      {"Data_Type 5", lay(false, {{false, 5, 1}}, {}), 2, E::BadDataType{5}},
      {"Data_Type 6", lay(false, {{false, 6, 1}}, {}), 2, E::BadDataType{6}},
      {"Packet_Length 0", lay(false, {{false, 2, 0}}, {}), 2, E::BadPacketLength{0}},
      {"Packet_Length 2046", lay(false, {{false, 2, 2046}}, {}), 2, E::BadPacketLength{2046}},
      {"N_Sectors 0", lay(true, {{true, 2, 1}}, {{0, 0, 0, dst_byte(0)}}), 0, E::BadNSectors{0}},
      {"N_Sectors 17", lay(true, {{true, 2, 1}}, {{0, 0, 0, dst_byte(17)}}), 0, E::BadNSectors{17}},
      {"N_Sectors 31", lay(true, {{true, 2, 1}}, {{0, 0, 0, dst_byte(31)}}), 0, E::BadNSectors{31}},
      {"two packets of 1024", lay(false, {{false, 2, 1024}, {false, 2, 1024}}, {}), 2,
       E::PacketsExceedSector{5, 2048}},
      {"stuffing at 2047", stuffing, 2, E::StuffingNonZero{2047}},
  };
  // With the rows for 0, 17 and 31 this covers the five-bit values outside 1 to 16.
  for (std::uint8_t n = 18; n < 31; ++n) {
    rows.push_back({"N_Sectors 18..30", lay(true, {{true, 2, 1}}, {{0, 0, 0, dst_byte(n)}}), 0, E::BadNSectors{n}});
  }
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(error_of(r.sector, r.ff), r.want);
  }
  auto full = AudioSector::parse(full_stereo, 3);
  ASSERT_TRUE(full) << full.error().debug();
  EXPECT_EQ(full->payloads[0].size(), 2045U);
}

TEST(AudioSector, SizeOtherThanASectorIsRefused) {
  // At full size these zeros would fail on the packet count in format 2, so the size must be
  // checked before it.
  Sector short_one(2047, 0);
  EXPECT_EQ(error_of(short_one, 2), AudioError(E::NotSectorSized{2047}));
}

// The non-allocating check and the copying parse agree on every mutation of
// a good sector: the same error, or the same packets, frames and payloads.
TEST(AudioSector, CheckAndParseAgreeOnMutatedSectors) {
  // Headers take 1 + 3 * 2 + 2 * 4 = 15 bytes and payloads 1220, so stuffing starts at 1235.
  const Sector good = lay(true, {{true, 2, 300}, {false, 3, 20}, {true, 2, 900}},
                          {{0, 1, 2, dst_byte(3)}, {0, 1, 3, dst_byte(4)}});
  std::mt19937 rng(29);
  int errors = 0;
  for (int n = 0; n < 3000; ++n) {
    Sector s = good;
    const int flips = 1 + static_cast<int>(rng() % 3);
    for (int f = 0; f < flips; ++f) {
      // About half of the flips land in the first 16 bytes, where the headers are; an even pick
      // over 2048 bytes would seldom touch them.
      const std::size_t at = rng() % 2 == 0 ? rng() % 16 : rng() % 2048;
      s[at] ^= static_cast<std::uint8_t>(1U << (rng() % 8));
    }
    auto v = audio::sector::check(s, 0);
    auto p = AudioSector::parse(s, 0);
    ASSERT_EQ(v.has_value(), p.has_value());
    if (!v) {
      EXPECT_EQ(v.error(), p.error());
      ++errors;
      continue;
    }
    EXPECT_TRUE(std::ranges::equal(v->packet_list(), p->packets));
    EXPECT_TRUE(std::ranges::equal(v->frame_list(), p->frames));
    const auto offsets = p->packet_offsets(0);
    for (std::size_t i = 0; i < p->packets.size(); ++i) {
      EXPECT_EQ(v->offsets[i], offsets[i].first);
      EXPECT_TRUE(std::ranges::equal(p->payloads[i], std::span(s).subspan(offsets[i].first, offsets[i].second)));
    }
  }
  // Both the refused and the accepted branch must have run, or the agreement would prove little.
  EXPECT_GT(errors, 100);
  EXPECT_LT(errors, 3000);
}

TEST(BitReader, ReadsMsbFirstAndKeepsPositionOnTruncated) {
  const std::uint8_t bytes[] = {0b1011'0010, 0xFF, 0x01};
  audio::bits::BitReader r(bytes);
  EXPECT_EQ(r.read_bits(3), 0b101U);
  // Crosses a byte border: the last five bits of the first byte, then the top bit of 0xFF.
  EXPECT_EQ(r.read_bits(6), 0b1'0010'1U);
  EXPECT_EQ(r.position(), 9U);
  auto over = r.read_bits(16);
  ASSERT_FALSE(over);
  // 9 + 16 = 25 bits are wanted and 24 exist. The position stays at 9, so the 15-bit read below
  // still gets seven ones and then 0x01, which is 0x7F01.
  EXPECT_EQ(over.error(), AudioError(E::Truncated{25, 24}));
  EXPECT_EQ(r.position(), 9U);
  EXPECT_EQ(r.read_bits(15), 0x7F01U);
  audio::bits::BitReader wide(bytes);
  EXPECT_FALSE(wide.read_bits(32));
  EXPECT_EQ(wide.position(), 0U);
}
