#pragma once
// DSF files: a fixed 92-byte little-endian head, every channel's DSD bytes
// bit-reversed and cut into 4096-byte blocks interleaved by channel (the last
// block of each channel zero-filled), then the ID3v2.3 tag when there is one.
// The sample data is streamed: a few rows of blocks, never the whole track.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "sacd_core/audio/container/error.hpp"
#include "sacd_core/audio/container/id3v2.hpp"
#include "sacd_core/audio/container/sink.hpp"
#include "sacd_core/audio/container/write_behind.hpp"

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

// Writes one file frame by frame, for callers that push frames rather than
// have the writer pull them. Rows of blocks are laid out in place in the
// batches a BatchedSink writes on a thread of its own while the next batch
// is filled.
class DsfWriter {
 public:
  // Checks the channel count and the rate; writes nothing yet.
  static std::expected<DsfWriter, error::ContainerError> begin(Sink& w, const TrackMeta& meta,
                                                               std::uint32_t frame_count);
  // The next frame, one 4704-byte plane per channel.
  std::expected<void, error::ContainerError> add_planes(const Frame& frame);
  // The next frame of a two-channel file as the disc stores plain DSD:
  // 9408 bytes, left and right alternating byte by byte. It is split and
  // bit-reversed in one pass.
  std::expected<void, error::ContainerError> add_interleaved(std::span<const std::uint8_t> frame);
  // After the last frame: the last row zero-filled, then the tag. Fails
  // unless exactly the announced number of frames was added.
  std::expected<void, error::ContainerError> finish();

  DsfWriter(DsfWriter&&) noexcept = default;
  DsfWriter& operator=(DsfWriter&&) = delete;

 private:
  DsfWriter(Sink& w, std::uint8_t channels, std::uint32_t frame_count, std::uint64_t blocks,
            std::vector<std::uint8_t> tag);
  // Takes one frame of `per_channel` bytes per channel into the rows:
  // `put_bytes(row, at, take)` puts bytes at..at+take of every channel into
  // the open row's blocks at `used_`.
  template <class Put>
  std::expected<void, error::ContainerError> fill_rows(std::size_t per_channel, Put put_bytes);
  std::size_t row_bytes() const { return std::size_t{channels_} * kBlockBytes; }

  std::uint8_t channels_;
  std::uint32_t frame_count_;
  std::uint32_t frames_ = 0;
  std::uint64_t blocks_;
  std::uint64_t rows_ = 0;
  std::size_t used_ = 0;           // bytes of each channel's block in the open row
  std::uint8_t* row_ = nullptr;    // the open row, laid out in the batch being gathered
  std::vector<std::uint8_t> tag_;
  std::unique_ptr<BatchedSink> behind_;
};

std::expected<void, error::ContainerError> write_dsf(Sink& w, const TrackMeta& meta, std::uint32_t frame_count,
                                                     const FrameSource& source);
std::expected<void, error::ContainerError> write_dsf(Sink& w, const TrackMeta& meta, std::uint32_t frame_count,
                                                     const FrameFill& fill);

// The DSF channel type of a channel count (1, 2, 6 or 7), or 0 when none.
std::uint32_t channel_type(std::uint8_t channels);

}  // namespace sacd_core::audio::container::dsf
