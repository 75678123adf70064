#pragma once
// Muted channels: a multichannel track marks channels as empty through four
// mute flags. `unavailable_channels` turns the flags into channel numbers;
// `frame_bytes` tells whether one decoded channel of a frame is a single
// repeated byte. The scan over a whole area decodes DST frames and is built
// on the parallel decoder (audio/dst/muted_scan.hpp); `findings` weighs what
// it gathered, channel by channel, into the channels that do not hold
// silence.
#include <cstdint>
#include <span>
#include <utility>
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

// A marked channel's results in frame order: (position in the track's
// window, the channel's bytes in that frame).
using ChannelResults = std::vector<std::pair<std::uint32_t, FrameBytes>>;

// The silence of an empty channel: a byte with four one bits and four zero
// bits (0x69, 0x96, ...).
bool is_silence_byte(std::uint8_t b);

// A marked channel that does not hold silence: its bytes change from frame
// `offset` of the window on (Changes), or it holds the one byte `byte`,
// which is not a silence byte (NotSilence).
struct Finding {
  enum class Kind : std::uint8_t { Changes, NotSilence };
  Kind kind = Kind::Changes;
  std::uint32_t window{};   // position among the area's windows
  std::uint8_t channel{};   // 1-based
  std::uint32_t offset{};   // Changes: the first frame that breaks the constant
  std::uint8_t byte{};      // NotSilence: the constant byte
  bool operator==(const Finding&) const = default;
};

// The findings of an area, window by window and channel by channel.
// `marked[w]` lists window w's marked channels and `results[w][j]` the
// results of its j-th one. With `boundary_rule`, a channel that the window
// before does not mark may still carry that track's sound until its first
// silent frame, and one that the window after does not mark may already
// carry the next track's from its last silent frame on: those frames are
// not weighed.
std::vector<Finding> findings(std::span<const std::vector<std::uint8_t>> marked,
                              std::span<const std::vector<ChannelResults>> results, bool boundary_rule);

// Frames whose bytes exceed this cannot decode for `n_channels` (each
// channel's 4704 bytes twice over, plus a sector's worth): they are counted
// as failures without being read.
std::uint64_t max_decodable_frame_bytes(std::uint8_t n_channels);

}  // namespace sacd_core::audio::muted
