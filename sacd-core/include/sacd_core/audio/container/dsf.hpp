#pragma once
// DSF files: a fixed 92-byte little-endian head, every channel's DSD bytes
// bit-reversed and cut into 4096-byte blocks interleaved by channel (the last
// block of each channel zero-filled), then the ID3v2.3 tag when there is one.
// The sample data is streamed: one row of blocks, never the whole track.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <vector>

#include "sacd_core/audio/container/error.hpp"
#include "sacd_core/audio/container/id3v2.hpp"
#include "sacd_core/audio/container/sink.hpp"

namespace sacd_core::audio::container::dsf {

inline constexpr std::uint64_t kHeadBytes = 92;
inline constexpr std::uint32_t kBlockBytes = 4096;

// One frame: one 4704-byte array per channel, in channel order.
using Frame = std::vector<std::vector<std::uint8_t>>;
// Called exactly frame_count times unless it fails; its error comes back unchanged.
using FrameSource = std::function<std::expected<Frame, error::ContainerError>()>;

// Fills the frame it is given (the writer's own, passed again every call, so
// a source that swaps or assigns into it allocates nothing per frame). Called
// exactly frame_count times unless it fails; its error comes back unchanged.
using FrameFill = std::function<std::expected<void, error::ContainerError>(Frame&)>;

std::expected<void, error::ContainerError> write_dsf(Sink& w, const TrackMeta& meta, std::uint32_t frame_count,
                                                     const FrameSource& source);
std::expected<void, error::ContainerError> write_dsf(Sink& w, const TrackMeta& meta, std::uint32_t frame_count,
                                                     const FrameFill& fill);

// The DSF channel type of a channel count (1, 2, 6 or 7), or 0 when none.
std::uint32_t channel_type(std::uint8_t channels);

}  // namespace sacd_core::audio::container::dsf
