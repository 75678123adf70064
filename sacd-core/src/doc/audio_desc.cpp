/*
 * Breaks one 2048-byte audio sector into labelled field rows: the header byte, a two-byte entry
 * per packet, a time code per frame start, the packet payloads and the stuffing behind them. The
 * sector is parsed first, and the parsed packet and frame counts then fix where each group of rows
 * begins. Bit tables split the packed values into named ranges, and the collected rows go through
 * tile to form the result.
 */
#include "sacd_core/doc/audio_desc.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "doc/desc_rows.hpp"
#include "sacd_core/audio/sector.hpp"
#include "sacd_core/base/endian.hpp"

namespace sacd_core::sector_desc {

namespace {

constexpr std::uint32_t SECTOR = 2048;

// Each entry gives a name, its highest and lowest bit and the section. A header byte of 0x45 (0100
// 0101) reads as N_Packets 2, N_Frame_Starts 1 and DST_Coded 1.
constexpr BitSpec AUDIO_HEADER[] = {
    {"N_Packets", 7, 5, "§5.3.1.1.1"},
    {"N_Frame_Starts", 4, 2, "§5.3.1.1.2"},
    {"Reserved", 1, 1, "§5.3.1.1"},
    {"DST_Coded", 0, 0, "§5.3.1.1.3"},
};
constexpr BitSpec PACKET_INFO[] = {
    {"Frame_Start", 15, 15, "§5.3.1.1.4.1"},
    {"Reserved", 14, 14, "§5.3.1.1.4"},
    {"Data_Type", 13, 11, "§5.3.1.1.4.2"},
    {"Packet_Length", 10, 0, "§5.3.1.1.4.3"},
};
constexpr BitSpec CHANNEL_BITS[] = {
    {"Ch_Bit_1", 7, 7, "§5.3.1.1.5.2"},
    {"N_Sectors", 6, 2, "§5.3.1.1.5.3"},
    {"Ch_Bit_2", 1, 1, "§5.3.1.1.5.2"},
    {"Ch_Bit_3", 0, 0, "§5.3.1.1.5.2"},
};

std::string_view data_type_name(audio::sector::DataType t) {
  switch (t) {
    case audio::sector::DataType::Audio:
      return "Audio Packet";
    case audio::sector::DataType::Supplementary:
      return "Supplementary Data Packet";
    case audio::sector::DataType::Padding:
      return "Padding";
  }
  return "reserved";
}

// The reserved patterns must be tested first: with ch_bit_2 and ch_bit_3 both set, the next test
// would otherwise report 6 channels.
std::string_view channel_text(const audio::sector::DstFrameBits& b) {
  if (b.ch_bit_1 || (b.ch_bit_2 && b.ch_bit_3)) return "reserved for future use";
  if (b.ch_bit_2) return "N_Channels = 6";
  if (b.ch_bit_3) return "N_Channels = 5";
  return "N_Channels = 2";
}

}  // namespace

Described describe_audio_sector(Bytes sector, std::uint8_t frame_format) {
  auto parsed = audio::sector::AudioSector::parse(sector, frame_format);
  if (!parsed) return std::unexpected(rows::malformed("audio sector: " + parsed.error().display()));
  const auto n_packets = static_cast<std::uint32_t>(parsed->packets.size());
  const auto n_frames = static_cast<std::uint32_t>(parsed->frames.size());
  std::vector<FieldInstance> fields;
  {
    auto header = field("Audio_Header", "Audio_Header", "§5.3.1.1", 0, 1, hex_byte(sector[0]));
    header.bits = bit_rows(sector[0], AUDIO_HEADER);
    fields.push_back(std::move(header));
  }
  for (std::uint32_t v = 1; v <= n_packets; ++v) {
    const std::uint32_t at = 1 + 2 * (v - 1);
    const std::uint16_t word = detail::be16(sector, at);
    const auto& packet = parsed->packets[v - 1];
    auto info = field(rows::indexed("Packet_Info", v), "Packet_Info", "§5.3.1.1.4", at, 2,
                      fmt::format("0x{:04X} ({} B, {})", word, packet.packet_length, data_type_name(packet.data_type)));
    info.bits = bit_rows(word, PACKET_INFO);
    fields.push_back(std::move(info));
  }
  const std::uint32_t width = parsed->dst_coded ? 4 : 3;
  for (std::uint32_t b = 1; b <= n_frames; ++b) {
    // Frame entries follow the packet entries without a gap. With 2 packets and DST coding, entry
    // 2 starts at 1 + 4 + 4 = 9 and its channel bits sit at byte 12.
    const std::uint32_t f = 1 + 2 * n_packets + (b - 1) * width;
    const auto& frame = parsed->frames[b - 1];
    fields.push_back(time_code_field(sector, f, fmt::format("Frame_Info[{}].Time_Code", b), "§5.3.1.1.5.1"));
    if (!frame.dst) continue;
    auto bits = field(fmt::format("Frame_Info[{}] channel bits", b), "Frame_Info", "§5.3.1.1.5", f + 3, 1,
                      fmt::format("N_Sectors = {}, {}", frame.dst->n_sectors, channel_text(*frame.dst)));
    bits.bits = bit_rows(rows::byte_or_zero(sector, f + 3), CHANNEL_BITS);
    fields.push_back(std::move(bits));
  }
  const std::uint32_t header_end = 1 + 2 * n_packets + width * n_frames;
  std::uint32_t end = header_end;
  std::uint32_t i = 0;
  for (const auto& [offset, length] : parsed->packet_offsets(frame_format)) {
    // Counted before the skip below, so later rows keep their place in the packet order when an
    // empty packet, or one running past the sector, gets no row.
    ++i;
    if (length == 0 || offset + length > SECTOR) continue;
    const auto at = static_cast<std::uint32_t>(offset);
    fields.push_back(field(rows::indexed("Packet", i), "Packet", "§5.3.1.2", at, length, render(sector, at, length)));
    end = std::max<std::uint32_t>(end, at + length);
  }
  // When a packet reaches the last byte, end is 2048 and no zero-length row is added.
  if (end <= SECTOR - 1) {
    fields.push_back(field("Stuffing", "Uint8 = 0", "§5.3.1.3", end, SECTOR - end, render(sector, end, SECTOR - end)));
  }
  return tile(sector, std::move(fields), SECTOR);
}

}  // namespace sacd_core::sector_desc
