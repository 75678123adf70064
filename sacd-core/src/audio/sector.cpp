/*
 * Decodes and validates one audio sector: a header byte, two bytes per packet, three or four bytes
 * per frame, then the packet payloads and zero stuffing. The check does all the validation and
 * yields a view with the offset of each payload; parse turns that view into an AudioSector. Errors
 * are returned as values, and the first one found ends the work.
 */
#include "sacd_core/audio/sector.hpp"

#include "sacd_core/audio/bits.hpp"

namespace sacd_core::audio::sector {

using error::AudioError;

std::string_view name(DataType t) {
  switch (t) {
    case DataType::Audio: return "Audio";
    case DataType::Supplementary: return "Supplementary";
    case DataType::Padding: return "Padding";
  }
  return "Reserved";
}

bool dst_format(std::uint8_t frame_format) { return frame_format == 0; }

namespace {

// One header byte, two bytes per packet and three time code bytes per frame, plus a fourth byte
// per frame in DST format. Two packets and one frame in format 0 give 4 + 4 + 1 = 9.
std::size_t header_len(std::uint8_t frame_format, std::size_t n_packets, std::size_t n_frames) {
  return (dst_format(frame_format) ? 4 : 3) * n_frames + 2 * n_packets + 1;
}

}  // namespace

std::expected<SectorView, AudioError> check(std::span<const std::uint8_t> sector, std::uint8_t frame_format) {
  if (frame_format != 0 && frame_format != 2 && frame_format != 3) {
    return std::unexpected(AudioError::BadFrameFormat{frame_format});
  }
  // The exact size has to be settled first, since the packet loop indexes the sector directly,
  // without bounds checks of its own.
  if (sector.size() != kSectorBytes) return std::unexpected(AudioError::NotSectorSized{sector.size()});
  const bool expect_dst = dst_format(frame_format);
  SectorView v;
  // Bits 7 to 5 hold the packet count, bits 4 to 2 the frame count, bit 1 is reserved and bit 0 is
  // the DST flag. 0x45 means two packets, one frame, DST coded.
  const std::uint8_t h = sector[0];
  if ((h & 0x02) != 0) return std::unexpected(AudioError::ReservedNonZero{"Audio_Header.Reserved"});
  v.dst_coded = (h & 0x01) != 0;
  if (v.dst_coded != expect_dst) return std::unexpected(AudioError::DstCodedMismatch{frame_format, v.dst_coded});
  v.n_packets = static_cast<std::uint8_t>(h >> 5);
  v.n_frames = static_cast<std::uint8_t>((h >> 2) & 0x07);
  // A sector without packets is refused, while a frame count of zero is accepted. Both are
  // three-bit fields, so neither can exceed 7.
  if (v.n_packets == 0) return std::unexpected(AudioError::BadNPackets{0});

  std::size_t payload_len = 0;
  for (std::size_t i = 0; i < v.n_packets; ++i) {
    const std::uint8_t b0 = sector[1 + 2 * i];
    const std::uint8_t b1 = sector[2 + 2 * i];
    if ((b0 & 0x40) != 0) return std::unexpected(AudioError::ReservedNonZero{"Packet_Info.Reserved"});
    const std::uint8_t type = (b0 >> 3) & 0x07;
    if (type != 2 && type != 3 && type != 7) return std::unexpected(AudioError::BadDataType{type});
    // The length has 11 bits, the upper three from the first byte. Bytes 0x91 0x2C give type 2 and
    // length 256 + 44 = 300.
    const auto len = static_cast<std::uint16_t>(((b0 & 0x07) << 8) | b1);
    if (len == 0 || len > kMaxPacketLength) return std::unexpected(AudioError::BadPacketLength{len});
    v.packets[i] = PacketInfo{(b0 & 0x80) != 0, static_cast<DataType>(type), len};
    payload_len += len;
  }

  // Frame records start right behind the packet records: with two packets the reader begins at bit
  // 8 * 5 = 40.
  bits::BitReader r(sector, 8 * (1 + 2 * std::size_t{v.n_packets}));
  auto bits = [&r](unsigned n) { return r.read_bits(n); };
  for (std::size_t k = 0; k < v.n_frames; ++k) {
    FrameInfo& f = v.frames[k];
    std::uint32_t tc[3]{};
    for (auto& x : tc) {
      auto got = bits(8);
      if (!got) return std::unexpected(got.error());
      x = *got;
    }
    f.time_code = {static_cast<std::uint8_t>(tc[0]), static_cast<std::uint8_t>(tc[1]),
                   static_cast<std::uint8_t>(tc[2])};
    if (expect_dst) {
      std::uint32_t fields[4]{};
      // The widths add up to 8 bits, which is the extra byte per frame that header_len counts for
      // DST. They must change together.
      const unsigned widths[4] = {1, 5, 1, 1};
      for (std::size_t j = 0; j < 4; ++j) {
        auto got = bits(widths[j]);
        if (!got) return std::unexpected(got.error());
        fields[j] = *got;
      }
      const auto n_sectors = static_cast<std::uint8_t>(fields[1]);
      if (n_sectors < 1 || n_sectors > 16) return std::unexpected(AudioError::BadNSectors{n_sectors});
      f.dst = DstFrameBits{fields[0] != 0, fields[2] != 0, fields[3] != 0, n_sectors};
    }
  }

  const std::size_t hl = header_len(frame_format, v.n_packets, v.n_frames);
  // This must hold before the offsets are stored, otherwise a payload could reach past the end of
  // the sector.
  if (hl + payload_len > kSectorBytes) return std::unexpected(AudioError::PacketsExceedSector{hl, payload_len});
  std::size_t at = hl;
  for (std::size_t i = 0; i < v.n_packets; ++i) {
    v.offsets[i] = static_cast<std::uint16_t>(at);
    at += v.packets[i].packet_length;
  }
  // Everything behind the last payload has to be zero. The error carries the offset of the first
  // byte that is not.
  for (; at < kSectorBytes; ++at) {
    if (sector[at] != 0) return std::unexpected(AudioError::StuffingNonZero{at});
  }
  return v;
}

// The payload ranges need no bounds checks here, because check has already shown that header and
// payloads fit into the sector.
std::expected<AudioSector, AudioError> AudioSector::parse(std::span<const std::uint8_t> sector,
                                                          std::uint8_t frame_format) {
  auto v = check(sector, frame_format);
  if (!v) return std::unexpected(v.error());
  AudioSector s;
  s.dst_coded = v->dst_coded;
  s.packets.assign(v->packet_list().begin(), v->packet_list().end());
  s.frames.assign(v->frame_list().begin(), v->frame_list().end());
  s.payloads.reserve(v->n_packets);
  for (std::size_t i = 0; i < v->n_packets; ++i) {
    const auto from = sector.begin() + v->offsets[i];
    s.payloads.emplace_back(from, from + v->packets[i].packet_length);
  }
  return s;
}

// Rebuilds the offsets from the counts, counted from the start of the sector. The format must be
// the one the sector was parsed with, as DST makes the header longer. With a 9-byte header and a
// first packet of 300 bytes, the second starts at 309.
std::vector<std::pair<std::uint64_t, std::uint16_t>> AudioSector::packet_offsets(std::uint8_t frame_format) const {
  std::vector<std::pair<std::uint64_t, std::uint16_t>> out;
  out.reserve(packets.size());
  std::uint64_t at = header_len(frame_format, packets.size(), frames.size());
  for (const PacketInfo& p : packets) {
    out.emplace_back(at, p.packet_length);
    at += p.packet_length;
  }
  return out;
}

}  // namespace sacd_core::audio::sector
