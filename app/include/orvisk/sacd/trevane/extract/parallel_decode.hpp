#pragma once
// DST frames of an area turned into plain DSD frames for a track writer, in
// disc order, through a three-stage pipeline: while the writer takes the
// decoded frames of chunk k, chunk k + 1 decodes on the workers and chunk
// k + 2 has already been read with a few large sequential reads. No thread
// outlives the decoder: dropping it stops the workers before their next
// claim and joins them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "orvisk/sacd/trevane/extract/frames.hpp"

namespace orvisk::sacd::trevane::extract {

inline constexpr std::uint64_t kMaxChunkSpan = 268'435'456;  // 256 MiB of raw bytes per chunk
inline constexpr std::uint64_t kReadPiece = 33'554'432;      // 32 MiB per read

// Frames per chunk: 2.5 MiB of decoded audio per thread, kept between 32 and
// 128 MiB, and at least one frame per thread.
std::size_t chunk_frames_for(std::size_t threads, std::uint8_t channels);

struct DecodeSettings {
  std::size_t threads = 1;
  std::size_t chunk_frames = 1;
  std::uint64_t max_span = kMaxChunkSpan;
  // Runs on the decode thread before each chunk; a throw there is that
  // thread failing (tests use it).
  std::function<void()> on_decode_thread;

  // The settings for this machine and an area of `channels` channels.
  static DecodeSettings for_machine(std::uint8_t channels);
};

template <class T>
class ParallelDecoder {
 public:
  using Map = std::function<T(DsdFrame&&)>;

  // Delivers frames 0 .. end - 1 of `frames`; reads nothing yet.
  ParallelDecoder(std::span<const MultiplexedFrame> frames, FrameByteReader& reader, std::uint8_t channels,
                  std::uint32_t end, DecodeSettings settings, Map map);
  ParallelDecoder(const ParallelDecoder&) = delete;
  ParallelDecoder& operator=(const ParallelDecoder&) = delete;
  ~ParallelDecoder();

  // The next decoded frame, or why there is none.
  std::expected<T, ContainerError> next_frame();

 private:
  using Chunk = std::vector<std::vector<std::uint8_t>>;
  using Result = std::expected<T, ::sacd_core::audio::dst::DstError>;
  struct Pending {
    std::vector<Result> results;
    bool panicked = false;
    std::jthread thread;
  };

  std::expected<std::optional<Chunk>, ContainerError> read_chunk();
  void spawn_decode(Chunk chunk);

  std::span<const MultiplexedFrame> frames_;
  FrameByteReader& reader_;
  std::uint8_t channels_;
  std::uint32_t end_;
  std::uint32_t next_index_ = 0;
  DecodeSettings settings_;
  Map map_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<Pending> pending_;
  std::optional<Chunk> prefetched_;
  std::deque<T> ready_;
  std::vector<std::uint8_t> span_;  // reused for every chunk's span read
};

using Planes = std::vector<std::vector<std::uint8_t>>;
// The planes of a frame, unchanged: the shape the DSF writer takes.
Planes map_channels(DsdFrame&& frame);

extern template class ParallelDecoder<Planes>;
extern template class ParallelDecoder<std::vector<std::uint8_t>>;

}  // namespace orvisk::sacd::trevane::extract
