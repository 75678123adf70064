#pragma once
// Plain DSD encoded to DST for the DST-coded outputs of a plain area. The
// frames are read, encoded on worker threads and decoded again chunk by
// chunk; a chunk is accepted only when every frame decodes back to the plain
// frame it came from. Accepted chunks go to an unlinked scratch file in the
// output folder, so memory holds one chunk however long the track is, and
// the DST writers read the frames back from there.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "orvisk/sacd/trevane/extract/frames.hpp"
#include "sacd_core/io/write.hpp"

namespace orvisk::sacd::trevane::extract {

// Encoded frames held in an unlinked file: every frame's length, and its
// bytes read back on demand.
class SpilledFrames {
 public:
  SpilledFrames() = default;
  explicit SpilledFrames(::sacd_core::io::File file) : file_(std::move(file)) {}

  const std::vector<std::uint32_t>& lengths() const { return lengths_; }
  std::size_t size() const { return lengths_.size(); }
  // Frame i's bytes (i below size()).
  std::expected<std::vector<std::uint8_t>, ContainerError> read(std::size_t i);
  // Appends frames after the ones held.
  std::expected<void, ContainerError> append(std::span<const std::vector<std::uint8_t>> frames);

 private:
  ::sacd_core::io::File file_;
  std::vector<std::uint32_t> lengths_;
  std::vector<std::uint64_t> offsets_;
  std::uint64_t end_ = 0;
};

struct EncodeSettings {
  std::size_t threads = 1;
  std::uint8_t level = 0;       // 0 max .. 3 turbo
  std::size_t chunk_frames = 7133;
  std::chrono::milliseconds poll{50};
};

// The frames of `frames` (plain stereo) as DST, in order, spilled into a
// scratch file in the open folder `folder`. FramesDone goes to `progress` (every 256 frames
// while a chunk is read, at every poll while it is encoded, and once per
// accepted chunk). Errors: "extract cancelled", the frame readers' texts,
// "encode thread panicked", "encode frame {n}: {error}" and "lossless
// self-check failed at frame {n}", n counted over the whole list.
std::expected<SpilledFrames, ContainerError> encode_plain_dsd_track_chunked(
    std::span<const MultiplexedFrame> frames, FrameByteReader& reader, const EncodeSettings& settings,
    const ::sacd_core::io::File& folder, const std::function<void(std::uint64_t done, std::uint64_t total)>& progress,
    const std::function<bool()>& cancel);

// Test seam: sees every encoded frame (its number over the whole list)
// before the self-check, and may change it; nullptr removes it.
using EncodedFrameSeam = void (*)(std::uint64_t frame, std::vector<std::uint8_t>& bytes);
void set_encoded_frame_seam(EncodedFrameSeam seam);

}  // namespace orvisk::sacd::trevane::extract
