#pragma once
// One 2048-byte audio sector: Audio_Header, Packet_Info list, Frame_Info
// list, the packet payloads one after another and zero stuffing. `check`
// validates a sector without allocating (the reassembly engine runs it over
// multi-gigabyte areas); `AudioSector::parse` runs the same checks and
// copies the payloads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "sacd_core/audio/error.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/records/timecode.hpp"

namespace sacd_core::audio::sector {

inline constexpr std::size_t kSectorBytes = geometry::SECTOR_SIZE;
inline constexpr std::size_t kMaxPacketLength = 2045;

enum class DataType : std::uint8_t { Audio = 2, Supplementary = 3, Padding = 7 };
std::string_view name(DataType t);

struct PacketInfo {
  bool frame_start{};
  DataType data_type{};
  std::uint16_t packet_length{};
  bool operator==(const PacketInfo&) const = default;
};

// The fields only DST areas carry.
struct DstFrameBits {
  bool ch_bit_1{}, ch_bit_2{}, ch_bit_3{};
  std::uint8_t n_sectors{};
  bool operator==(const DstFrameBits&) const = default;
};

struct FrameInfo {
  timecode::TimeCode time_code;
  std::optional<DstFrameBits> dst;  // present exactly in DST areas
  bool operator==(const FrameInfo&) const = default;
};

// A checked sector, held in place: counts, the entries and where each
// payload lies.
struct SectorView {
  std::uint8_t n_packets{};
  std::uint8_t n_frames{};
  bool dst_coded{};
  std::array<PacketInfo, 7> packets{};
  std::array<FrameInfo, 7> frames{};
  std::array<std::uint16_t, 7> offsets{};  // payload offsets in the sector

  std::span<const PacketInfo> packet_list() const { return {packets.data(), n_packets}; }
  std::span<const FrameInfo> frame_list() const { return {frames.data(), n_frames}; }
};

// Frame_Format 0 (DST), 2 and 3 (plain DSD) are defined.
bool dst_format(std::uint8_t frame_format);

// Every check of `AudioSector::parse`, in its order, without allocating.
// `sector` must be exactly 2048 bytes.
std::expected<SectorView, error::AudioError> check(std::span<const std::uint8_t> sector, std::uint8_t frame_format);

struct AudioSector {
  std::vector<PacketInfo> packets;
  std::vector<FrameInfo> frames;
  bool dst_coded{};
  std::vector<std::vector<std::uint8_t>> payloads;

  static std::expected<AudioSector, error::AudioError> parse(std::span<const std::uint8_t> sector,
                                                              std::uint8_t frame_format);

  // (offset in the sector, Packet_Length) per packet, the first at the
  // header length for `frame_format`'s Frame_Info width.
  std::vector<std::pair<std::uint64_t, std::uint16_t>> packet_offsets(std::uint8_t frame_format) const;

  bool operator==(const AudioSector&) const = default;
};

}  // namespace sacd_core::audio::sector
