#pragma once
// One frame of a DST-coded area to planar DSD, and lists of frames on
// worker threads. A frame is either DST-coded (bit 7 of byte 0 set), handed
// to the codec core, or plain DSD in the same framing, de-interleaved here.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <mutex>
#include <span>
#include <thread>
#include <type_traits>
#include <vector>

#include "sacd_core/audio/dst/claim.hpp"
#include "sacd_core/audio/dst/error.hpp"

namespace sacd_core::audio::dst {

using error::DstError;

struct DsdFrame {
  std::vector<std::vector<std::uint8_t>> planes;  // one per channel, frame_len bytes each
  std::uint32_t frame_len{};
  std::uint8_t channels{};
  bool operator==(const DsdFrame&) const = default;
};

using DecodeResult = std::expected<DsdFrame, DstError>;
using FrameBytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kSacdFrameLen = 4704;
inline constexpr std::size_t kClaimFrames = 8;

DecodeResult decode_frame(std::span<const std::uint8_t> data, std::uint8_t channels, std::uint32_t frame_len);

// The general form: `convert` runs on the worker right after a frame
// decodes; errors pass through. One result per frame, in input order.
template <class Convert>
auto decode_frames_parallel_map(std::span<const FrameBytes> frames, std::uint8_t channels, std::uint32_t frame_len,
                                std::size_t threads, std::atomic<std::uint64_t>* progress, Convert convert)
    -> std::vector<std::expected<std::invoke_result_t<Convert&, DsdFrame>, DstError>> {
  using T = std::invoke_result_t<Convert&, DsdFrame>;
  using R = std::expected<T, DstError>;
  const R failed = std::unexpected(DstError(DstError::DecodeWorkerPanicked{}));
  return claim::run(frames.size(), claim::Options{threads, kClaimFrames, progress}, failed, [&](std::size_t i) -> R {
    DecodeResult d = decode_frame(frames[i], channels, frame_len);
    if (!d) return std::unexpected(std::move(d.error()));
    return convert(std::move(*d));
  });
}

std::vector<DecodeResult> decode_frames_parallel_with_progress(std::span<const FrameBytes> frames,
                                                               std::uint8_t channels, std::size_t threads,
                                                               std::atomic<std::uint64_t>* progress);
std::vector<DecodeResult> decode_frames_parallel(std::span<const FrameBytes> frames, std::uint8_t channels,
                                                 std::size_t threads);

// Decoding threads that live as long as the pool, for a caller that decodes
// batch after batch (starting threads per batch would cost more than small
// batches take). One batch at a time: `start` hands it over and returns at
// once, `take` waits for its results, in input order, while the calling
// thread decodes beside the workers. Threads the system refuses to start
// are done without.
class DecodePool {
 public:
  // `threads` decoders in all, the thread that takes a batch counted as one
  // (0: as many as the machine runs).
  explicit DecodePool(std::size_t threads);
  ~DecodePool();
  DecodePool(const DecodePool&) = delete;
  DecodePool& operator=(const DecodePool&) = delete;

  // Whether a batch was started and not yet taken.
  bool busy() const { return busy_; }
  void start(std::vector<FrameBytes> frames, std::uint8_t channels);
  std::vector<DecodeResult> take();

 private:
  void work(const std::stop_token& stop);
  // Decodes frames of batch `generation` until none is left to claim.
  void drain(std::uint64_t generation);

  std::vector<FrameBytes> frames_;
  std::vector<DecodeResult> results_;
  std::uint8_t channels_ = 0;
  std::size_t next_ = 0;          // under mutex_: the next frame to claim
  std::size_t finished_ = 0;      // under mutex_
  std::uint64_t generation_ = 0;  // under mutex_: batches started
  bool busy_ = false;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<std::jthread> workers_;
};

}  // namespace sacd_core::audio::dst
