#pragma once
// Muted channels: a multichannel track marks channels as empty through four
// mute flags. `unavailable_channels` turns the flags into channel numbers;
// `frame_bytes` tells whether one decoded channel of a frame is a single
// repeated byte. The scan over a whole area decodes DST frames and is built
// on the parallel decoder (audio/dst/muted_scan.hpp).
#include <cstdint>
#include <span>
#include <vector>

namespace sacd_core::audio::muted {

// The four flags packed flag 1 (lowest byte) to flag 4; only bit 0 of each
// byte counts. Channel numbers are 1-based.
std::vector<std::uint8_t> unavailable_channels(std::uint8_t n_channels, std::uint32_t mute_flags);

struct FrameBytes {
  bool mixed{};          // not one repeated value, or no bytes at all
  std::uint8_t byte{};   // the first byte, 0 when none
  bool operator==(const FrameBytes&) const = default;
};

// Channel `channel` (1-based) of a decoded frame given as its planes; a
// channel with no plane has no bytes.
FrameBytes frame_bytes(std::span<const std::vector<std::uint8_t>> planes, std::uint8_t channel);

// Frames whose bytes exceed this cannot decode for `n_channels` (each
// channel's 4704 bytes twice over, plus a sector's worth): they are counted
// as failures without being read.
std::uint64_t max_decodable_frame_bytes(std::uint8_t n_channels);

}  // namespace sacd_core::audio::muted
