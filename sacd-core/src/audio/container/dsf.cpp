/*
 * Writes a DSF file front to back: a head with all sizes worked out from the frame count, then the
 * audio, then the ID3 tag. Calls must run begin, one add_planes or add_interleaved per announced
 * frame, then finish. Frames and blocks differ in length, so fill_rows carries a part-filled row
 * from one call to the next in row_ and used_, while frames_ and rows_ count what was done. finish
 * compares those counts with what the head promised. The write_dsf functions drive this sequence
 * for callers that supply frames through a callback.
 */
#include "sacd_core/audio/container/dsf.hpp"

#include <algorithm>
#include <cstring>

#include "sacd_core/audio/container/bit_order.hpp"
#include "sacd_core/audio/container/dff.hpp"

namespace sacd_core::audio::container::dsf {
namespace {

using error::ContainerError;

// Bytes of one channel in one frame: 4704 * 8 = 37632 one-bit samples, the factor used for the
// sample count in the head.
constexpr std::size_t kChannelFrameBytes = 4704;

// The width of T decides how many bytes are written, so the explicit integer types at the call
// sites are part of the file layout.
template <class T>
void put_le(std::vector<std::uint8_t>& out, T v) {
  for (std::size_t i = 0; i < sizeof(T); ++i)
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
}
// Copies four characters and leaves out the literal's closing NUL.
void put_id(std::vector<std::uint8_t>& out, const char (&id)[5]) { out.insert(out.end(), id, id + 4); }

}  // namespace

// Returns 0 for a count that cannot be written, which begin turns into an error. The code is not
// the channel count: 5 channels give 6, and 6 give 7.
std::uint32_t channel_type(std::uint8_t channels) {
  switch (channels) {
    case 1: return 1;
    case 2: return 2;
    case 5: return 6;
    case 6: return 7;
    default: return 0;
  }
}

std::expected<void, ContainerError> write_dsf(Sink& w, const TrackMeta& meta, std::uint32_t frame_count,
                                              const FrameSource& source) {
  // Adapts a source that returns frames to the filling form. Capturing by reference is enough
  // because the call finishes before source goes out of scope.
  return write_dsf(w, meta, frame_count, FrameFill([&source](Frame& into) -> std::expected<void, ContainerError> {
                     auto frame = source();
                     if (!frame) return std::unexpected(std::move(frame.error()));
                     into = std::move(*frame);
                     return {};
                   }));
}

std::expected<DsfWriter, ContainerError> DsfWriter::begin(Sink& w, const TrackMeta& meta, std::uint32_t frame_count) {
  const std::uint8_t c = meta.channel_count;
  if (channel_type(c) == 0) return std::unexpected(ContainerError::UnsupportedChannels{c});
  if (meta.sample_rate != dff::kSampleRate) return std::unexpected(ContainerError::UnsupportedSampleRate{meta.sample_rate});

  auto tag = meta.id3_v2();
  const std::uint64_t per_channel = std::uint64_t{frame_count} * kChannelFrameBytes;
  // Rounds up to whole blocks. With 4096-byte blocks, one frame of 4704 bytes needs (4704 + 4095)
  // / 4096 = 2 blocks per channel, so stereo data takes 2 * 2 * 4096 = 16384 bytes.
  const std::uint64_t blocks = (per_channel + kBlockBytes - 1) / kBlockBytes;
  const std::uint64_t data = std::uint64_t{c} * blocks * kBlockBytes;
  const std::uint64_t t = tag.size();

  std::vector<std::uint8_t> head;
  head.reserve(kHeadBytes);
  put_id(head, "DSD ");
  put_le(head, std::uint64_t{28});
  put_le(head, kHeadBytes + data + t);
  // Position of the tag, straight after the audio; 0 says there is none.
  put_le(head, t > 0 ? kHeadBytes + data : std::uint64_t{0});
  put_id(head, "fmt ");
  put_le(head, std::uint64_t{52});
  put_le(head, std::uint32_t{1});  // format version
  put_le(head, std::uint32_t{0});  // raw DSD
  put_le(head, channel_type(c));
  put_le(head, std::uint32_t{c});
  put_le(head, dff::kSampleRate);
  put_le(head, std::uint32_t{1});  // bits per sample
  // Counts real samples per channel, without the zeros that fill the last block, so a reader can
  // tell audio from padding.
  put_le(head, std::uint64_t{frame_count} * 37632);
  put_le(head, kBlockBytes);
  put_le(head, std::uint32_t{0});
  put_id(head, "data");
  // The size of the data chunk includes its own 12-byte header.
  put_le(head, 12 + data);
  DsfWriter writer(w, c, frame_count, blocks, std::move(tag));
  if (auto r = writer.behind_->write(head); !r) return std::unexpected(ContainerError::io(r.error()));
  return writer;
}

// The batching sink lives on the heap, so its address stays the same when begin moves the finished
// writer out to the caller.
DsfWriter::DsfWriter(Sink& w, std::uint8_t channels, std::uint32_t frame_count, std::uint64_t blocks,
                     std::vector<std::uint8_t> tag)
    : channels_(channels),
      frame_count_(frame_count),
      blocks_(blocks),
      tag_(std::move(tag)),
      behind_(std::make_unique<BatchedSink>(w)) {}

// One block per channel, filled alike: every frame brings each channel the
// same number of bytes.
template <class Put>
std::expected<void, ContainerError> DsfWriter::fill_rows(std::size_t per_channel, Put put_bytes) {
  for (std::size_t at = 0; at < per_channel;) {
    if (used_ == 0) {
      // Rows are written over, never cleared: every byte of a row is either
      // audio or the zeros finish() puts after the last sample.
      auto room = behind_->room(row_bytes());
      if (!room) return std::unexpected(ContainerError::io(room.error()));
      row_ = *room;
    }
    // Stops at the end of the frame or of the block, whichever comes first. With 4096-byte blocks
    // the first frame is placed as 4096 + 608 bytes, the second as 3488 + 1216.
    const std::size_t take = std::min<std::size_t>(per_channel - at, kBlockBytes - used_);
    // Must run before used_ moves on, since the callbacks read used_ to find their place in the
    // block.
    put_bytes(row_, at, take);
    at += take;
    used_ += take;
    if (used_ == kBlockBytes) {
      behind_->filled(row_bytes());
      ++rows_;
      used_ = 0;
    }
  }
  ++frames_;
  return {};
}

std::expected<void, ContainerError> DsfWriter::add_planes(const Frame& frame) {
  // All sizes are checked before a byte is placed, so a refused frame leaves the row as it was.
  // frames_ serves as the index of the frame in the error.
  if (frame.size() != channels_) return std::unexpected(ContainerError::FrameChannelMismatch{frames_, channels_, frame.size()});
  for (const auto& channel : frame) {
    if (channel.size() != kChannelFrameBytes)
      return std::unexpected(ContainerError::FrameLengthMismatch{frames_, kChannelFrameBytes, channel.size()});
  }
  return fill_rows(kChannelFrameBytes, [&](std::uint8_t* r, std::size_t at, std::size_t take) {
    // Each channel owns one block of the row, starting at ch * kBlockBytes. Bits are reversed
    // because one bit per sample in the head means the earliest sample sits in the lowest bit.
    for (std::size_t ch = 0; ch < channels_; ++ch) bit_order::reverse(frame[ch].data() + at, take, r + ch * kBlockBytes + used_);
  });
}

std::expected<void, ContainerError> DsfWriter::add_interleaved(std::span<const std::uint8_t> frame) {
  if (channels_ != 2) return std::unexpected(ContainerError::FrameChannelMismatch{frames_, channels_, 2});
  if (frame.size() != 2 * kChannelFrameBytes) {
    return std::unexpected(ContainerError::FrameLengthMismatch{frames_, 2 * kChannelFrameBytes, frame.size()});
  }
  return fill_rows(kChannelFrameBytes, [&](std::uint8_t* r, std::size_t at, std::size_t take) {
    // at counts bytes per channel, so the interleaved input advances twice as fast.
    bit_order::split_reversed(frame.data() + 2 * at, take, r + used_, r + kBlockBytes + used_);
  });
}

std::expected<void, ContainerError> DsfWriter::finish() {
  if (frames_ < frame_count_) return std::unexpected(ContainerError::SourceEnded{frame_count_, frames_});
  if (used_ > 0) {
    // Zeroes the rest of every channel's block. The row still holds old bytes there, which would
    // otherwise reach the file.
    for (std::size_t ch = 0; ch < channels_; ++ch) std::fill_n(row_ + ch * kBlockBytes + used_, kBlockBytes - used_, std::uint8_t{0});
    behind_->filled(row_bytes());
    ++rows_;
    used_ = 0;
  }
  // The head is already written with blocks_, so another row count would make its sizes wrong.
  if (rows_ != blocks_) return std::unexpected(ContainerError::DsfBlockCount{rows_, blocks_});
  if (auto r = behind_->write(tag_); !r) return std::unexpected(ContainerError::io(r.error()));
  // Writes are batched, so a sink failure may first show up here; success must not be reported
  // before this.
  if (auto r = behind_->drain(); !r) return std::unexpected(ContainerError::io(r.error()));
  return {};
}

std::expected<void, ContainerError> write_dsf(Sink& w, const TrackMeta& meta, std::uint32_t frame_count,
                                              const FrameFill& fill) {
  auto writer = DsfWriter::begin(w, meta, frame_count);
  if (!writer) return std::unexpected(std::move(writer.error()));
  // One Frame is reused for all calls, letting fill keep its buffers. Any error returns before
  // finish, so the tag is then not written.
  Frame frame;
  for (std::uint32_t i = 0; i < frame_count; ++i) {
    if (auto r = fill(frame); !r) return std::unexpected(std::move(r.error()));
    if (auto r = writer->add_planes(frame); !r) return r;
  }
  return writer->finish();
}

}  // namespace sacd_core::audio::container::dsf
