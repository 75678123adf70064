// The audio sector describer: header, packet infos, frame infos, payloads
// and stuffing, in plain DSD and DST sectors.
#include <gtest/gtest.h>

#include "doc_support.hpp"
#include "sacd_core/doc/audio_desc.hpp"

namespace {

using namespace sacd_core::sector_desc;
using namespace doc_test;
using Span = std::pair<std::uint32_t, std::uint32_t>;

// Builds 2048-byte audio sectors byte by byte and checks how describe_audio_sector splits them
// into named spans. Each test lists its packets, lets audio_sector lay them out, then compares
// names, half-open byte spans, printed values and bit fields. The format passed to the describer
// has to agree with the `dst` flag used in building: 2 goes with plain sectors and 0 with DST
// ones, and a mismatch is refused.
struct Packet {
  bool frame_start;
  std::uint8_t type;
  std::uint16_t length;
};

// A sector laid down from the audio sector layout: header byte, one
// Packet_Info word per packet, `frames` Frame_Info records of `info_width`
// bytes (the fourth byte of a DST record is `channel_byte`), payloads of
// 0xA5 and zero stuffing.
Sector audio_sector(const std::vector<Packet>& packets, std::uint8_t frames, bool dst, std::uint8_t channel_byte = 0x04) {
  // Starting from zeros makes whatever the payloads leave free valid stuffing. The caller keeps
  // headers and payloads within 2048 bytes.
  Sector s(2048, 0);
  // The packet count sits in bits 7..5, the frame count in bits 4..2 and the DST flag in bit 0.
  // One packet and one frame in plain DSD give 0x20 | 0x04 = 0x24.
  s[0] = static_cast<std::uint8_t>((packets.size() << 5) | (frames << 2) | (dst ? 1 : 0));
  std::size_t at = 1;
  for (const auto& p : packets) {
    // Frame start is bit 15, the type begins at bit 11 and the length has the 11 bits below, so a
    // length above 2047 would spill into the type. {true, 2, 100} becomes 0x8000 | 0x1000 | 0x64 =
    // 0x9064.
    put_be(s, at, (p.frame_start ? 0x8000u : 0u) | (std::uint32_t{p.type} << 11) | p.length, 2);
    at += 2;
  }
  for (std::uint8_t f = 0; f < frames; ++f) {
    s[at] = 0;
    s[at + 1] = 2;
    s[at + 2] = static_cast<std::uint8_t>(f);
    at += 3;
    // Only DST records have this byte, so a record is 4 bytes wide there and 3 in plain DSD.
    if (dst) s[at++] = channel_byte;
  }
  for (const auto& p : packets) {
    for (std::size_t i = 0; i < p.length; ++i) s[at + i] = 0xA5;
    at += p.length;
  }
  return s;
}

TEST(DescribeAudioSector, PlainDsdOnePacket) {
  const auto s = audio_sector({{true, 2, 100}}, 1, false);
  const auto t = describe_audio_sector(s, 2);
  ASSERT_TRUE(t.has_value()) << t.error().display();
  expect_tiles(*t);
  std::vector<std::string> names;
  for (const auto& f : t->fields) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Audio_Header", "Packet_Info[1]", "Frame_Info[1].Time_Code", "Packet[1]",
                                             "Stuffing"}));
  // One header byte and one 2-byte packet word put the time code at 3; its 3 bytes put the payload
  // at 6.
  EXPECT_EQ(span_of(*t, "Frame_Info[1].Time_Code"), (Span{3, 6}));
  EXPECT_EQ(span_of(*t, "Packet[1]"), (Span{6, 106}));
  EXPECT_EQ(span_of(*t, "Stuffing"), (Span{106, 2048}));
  EXPECT_EQ(value(*t, "Packet[1]"), "A5 A5 A5 A5 A5 A5 A5 A5 ... (100 B)");
  EXPECT_EQ(value(*t, "Frame_Info[1].Time_Code"), "0:02:00");
  const auto header = find(*t, "Audio_Header");
  EXPECT_EQ(header.value, "0x24");
  std::vector<std::uint32_t> bits;
  for (const auto& b : header.bits) bits.push_back(b.value);
  EXPECT_EQ(bits, (std::vector<std::uint32_t>{1, 1, 0, 0}));
}

TEST(DescribeAudioSector, PacketInfoWords) {
  struct Case {
    Packet packet;
    std::string value;
  };
  const Case cases[] = {
      {{true, 2, 564}, "0x9234 (564 B, Audio Packet)"},
      {{false, 3, 12}, "0x180C (12 B, Supplementary Data Packet)"},
      {{false, 7, 2045}, "0x3FFD (2045 B, Padding)"},
  };
  for (const auto& c : cases) {
    const auto s = audio_sector({c.packet}, 0, true);
    const auto t = describe_audio_sector(s, 0);
    ASSERT_TRUE(t.has_value()) << t.error().display();
    expect_tiles(*t);
    const auto info = find(*t, "Packet_Info[1]");
    EXPECT_EQ(info.value, c.value);
    // From the top: the frame start bit, one bit between, the type and the length.
    ASSERT_EQ(info.bits.size(), 4u);
    EXPECT_EQ(info.bits[0].high_bit, 15);
    EXPECT_EQ(info.bits[2].value, c.packet.type);
    EXPECT_EQ(info.bits[3].value, c.packet.length);
  }
}

TEST(DescribeAudioSector, DstFrameInfos) {
  struct Case {
    std::uint8_t channel_byte;
    std::string value;
  };
  // The low two bits select the channels: 0 is 2, 1 is 5, 2 is 6 and 3 is reserved. N_Sectors
  // starts at bit 2, so 0x08 | 0x02 reads as 2 sectors and 6 channels. In 0x84 the top bit alone
  // makes the value reserved.
  const Case cases[] = {
      {0x04 | 0x01, "N_Sectors = 1, N_Channels = 5"},
      {0x08 | 0x02, "N_Sectors = 2, N_Channels = 6"},
      {0x04, "N_Sectors = 1, N_Channels = 2"},
      {0x84, "N_Sectors = 1, reserved for future use"},
      {0x07, "N_Sectors = 1, reserved for future use"},
  };
  for (const auto& c : cases) {
    const auto s = audio_sector({{true, 2, 500}, {true, 2, 400}}, 2, true, c.channel_byte);
    const auto t = describe_audio_sector(s, 0);
    ASSERT_TRUE(t.has_value()) << t.error().display();
    expect_tiles(*t);
    EXPECT_EQ(span_of(*t, "Frame_Info[1].Time_Code"), (Span{5, 8}));
    EXPECT_EQ(span_of(*t, "Frame_Info[2].Time_Code"), (Span{9, 12}));
    EXPECT_EQ(value(*t, "Frame_Info[2] channel bits"), c.value);
    // 1 header byte + 2 x 2 packet words + 2 x 4 frame records = 13, and 13 + 500 = 513.
    EXPECT_EQ(span_of(*t, "Packet[2]"), (Span{513, 913}));
    const auto bits = find(*t, "Frame_Info[1] channel bits").bits;
    ASSERT_EQ(bits.size(), 4u);
    EXPECT_EQ(bits[1].name, "N_Sectors");
    EXPECT_EQ(bits[3].value, c.channel_byte & 1u);
  }
}

TEST(DescribeAudioSector, FullSectorHasNoStuffing) {
  // 1 + 2 + 2045 = 2048, so the payload ends exactly at the sector's end.
  const auto s = audio_sector({{true, 2, 2045}}, 0, true);
  const auto t = describe_audio_sector(s, 0);
  ASSERT_TRUE(t.has_value()) << t.error().display();
  expect_tiles(*t);
  EXPECT_FALSE(has(*t, "Stuffing"));
}

TEST(DescribeAudioSector, RefusalsNameTheParser) {
  const auto dsd = audio_sector({{true, 2, 100}}, 1, false);
  const auto wrong_format = describe_audio_sector(dsd, 0);
  ASSERT_FALSE(wrong_format.has_value());
  EXPECT_TRUE(wrong_format.error().display().starts_with("audio sector: ")) << wrong_format.error().display();
  auto dirty = dsd;
  // The payload ends at byte 106, so this lands in the stuffing, where a nonzero byte is refused.
  dirty[2047] = 1;
  EXPECT_TRUE(describe_audio_sector(dirty, 2).error().display().starts_with("audio sector: "));
}

}  // namespace
