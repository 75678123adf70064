#pragma once
// Area frame reassembly: an area's Audio packets joined into Multiplexed
// Frames, each held as the byte ranges of its packets in the image. One
// engine reads the area in chunks of at most 2048 sectors through the
// caller's read callback and hands finished frames to a sink; strict scans
// fail on the first defect, tolerant ones record lost spans and pick the
// stream up again at the next clean frame start.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "sacd_core/audio/error.hpp"
#include "sacd_core/records/timecode.hpp"

namespace sacd_core::audio::area {

using error::AudioError;
using timecode::TimeCode;

// Reads `len` bytes at image byte `offset`; fewer bytes mean the image ended.
using ReadFn = std::function<std::expected<std::vector<std::uint8_t>, AudioError>(std::uint64_t offset,
                                                                                  std::size_t len)>;

// Sectors asked of the read callback at once (4 MiB).
inline constexpr std::uint32_t kChunkSectors = 2048;

// Where one Audio packet's payload lies in the image.
struct PacketSlice {
  std::uint64_t offset{};
  std::uint16_t len{};
  bool operator==(const PacketSlice&) const = default;
};

struct MultiplexedFrame {
  std::vector<PacketSlice> slices;  // the frame's bytes are their concatenation
  std::uint32_t lsn{};              // sector holding the Frame_Start packet
  TimeCode time_code;
  std::uint64_t byte_len() const;
  bool operator==(const MultiplexedFrame&) const = default;
};

// A stretch a tolerant scan lost; the end is set where the stream was picked
// up again and stays absent when the loss runs to the end of the scan.
struct LostSpan {
  std::optional<std::uint32_t> end_lsn;
  std::optional<std::uint32_t> end_frame;
  AudioError error;  // the defect that opened the span
  std::uint32_t lsn{};
  std::uint32_t frame{};
  bool operator==(const LostSpan&) const = default;
};

struct TolerantScan {
  std::vector<MultiplexedFrame> frames;
  std::vector<LostSpan> lost;
};

// The state a tolerant scan carries.
struct Tolerance {
  std::optional<std::uint32_t> prev_frame;  // last frame closed with a valid Time_Code
  std::vector<LostSpan>& lost;
  bool in_damage = false;
  bool resync_any = false;  // the damage scan picks up at any frame number

  // Records a loss met at `lsn` unless one is open. The loss starts at the
  // number of `open`, the frame under construction (which the caller then
  // drops), else at prev_frame + 1, else at 0.
  void damage(const MultiplexedFrame* open, std::uint32_t lsn, AudioError error);
};

// The largest N_Sectors a frame may span: 7 for 2 channels, 14 for 5, else 16.
std::uint8_t n_sectors_limit(std::uint8_t n_channels);

// The area's byte span and coding, as every scan takes them.
struct AreaSpan {
  std::uint64_t start{};  // byte offset of the area's first sector
  std::uint64_t len{};    // byte length
  std::uint8_t frame_format{};
  std::uint8_t n_channels{};
};

// Strict extraction: every frame of the area, or the first defect. With a
// `bound`, the scan ends before the first frame numbered `bound` or higher.
std::expected<std::vector<MultiplexedFrame>, AudioError> extract_frames_until(
    const AreaSpan& area, std::optional<std::uint32_t> bound, const ReadFn& read);

// Tolerant extraction: the frames that can be rebuilt and what was lost.
TolerantScan extract_frames_tolerant(const AreaSpan& area, const ReadFn& read);

// The sink of the access-list reflow's frame-start scan: each frame's start
// as a sector offset from the area's first sector, with progress every
// `step` frames (0 counts as 1). A false progress answer sets `cancelled`
// and ends the scan with Truncated { 0, 0 }.
class FrameStartSink {
 public:
  FrameStartSink(std::uint32_t first_lsn, std::uint64_t area_len, std::size_t step,
                 std::function<bool(std::uint64_t bytes)> progress, bool& cancelled);
  std::optional<AudioError> operator()(const MultiplexedFrame& f);
  std::vector<std::uint32_t>& offsets() { return offsets_; }

 private:
  std::uint32_t first_lsn_;
  std::uint64_t area_len_;
  std::size_t step_;
  std::function<bool(std::uint64_t)> progress_;
  bool& cancelled_;
  std::vector<std::uint32_t> offsets_;
};

// The strict scan with a FrameStartSink: where every frame of the area
// starts, in sector offsets from its first sector.
std::expected<std::vector<std::uint32_t>, AudioError> scan_frame_starts(
    const AreaSpan& area, const ReadFn& read, std::size_t step, std::function<bool(std::uint64_t bytes)> progress,
    bool& cancelled);

// The tolerant reassembly of `extract_frames_tolerant` fed chunk by chunk by
// a caller that reads the area once for several scans, each closed frame
// handed on at once with its bytes, taken from the chunks as its packets
// came. A frame whose bytes would pass `max_bytes` comes with the bytes up
// to there and `whole` false.
class FramePayloadScan {
 public:
  using OnFrame =
      std::function<void(const MultiplexedFrame& frame, std::span<const std::uint8_t> bytes, bool whole)>;
  FramePayloadScan(const AreaSpan& area, std::uint64_t max_bytes, OnFrame on_frame);
  ~FramePayloadScan();
  FramePayloadScan(const FramePayloadScan&) = delete;
  FramePayloadScan& operator=(const FramePayloadScan&) = delete;

  // Takes no more chunks: damage it could not pick the stream up after,
  // or a failed read.
  bool ended() const;
  void chunk(std::uint64_t first_sector, std::span<const std::uint8_t> bytes);
  void read_failed(std::uint64_t first_sector, const AudioError& e);
  // After the last chunk: the frame still open is closed.
  void end();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// `scan_frame_starts` fed by a caller that reads the area once for several
// scans: hand over the area's chunks in order from sector 0 on (or the
// chunk whose read failed), then take the starts or the first defect.
class FrameStartScan {
 public:
  explicit FrameStartScan(const AreaSpan& area);
  ~FrameStartScan();
  FrameStartScan(const FrameStartScan&) = delete;
  FrameStartScan& operator=(const FrameStartScan&) = delete;

  // Takes no more chunks: the scan has met its defect.
  bool ended() const;
  void chunk(std::uint64_t first_sector, std::span<const std::uint8_t> bytes);
  void read_failed(std::uint64_t first_sector, const AudioError& e);
  // The starts; the scan is over.
  std::expected<std::vector<std::uint32_t>, AudioError> starts();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sacd_core::audio::area
