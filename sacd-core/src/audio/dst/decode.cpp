/*
 * Turns DST frames back into one byte plane per channel, singly or spread over threads.
 * decode_frame checks the shape, unpacks a plain frame itself and hands a coded one to the core,
 * whose result codes become errors. DecodePool keeps its threads between batches: start publishes
 * a batch under the mutex and raises the generation, then the workers and the thread in take claim
 * frames by index. take returns once the finished count reaches the batch size, and has to be
 * called before the next start.
 */
#include "sacd_core/audio/dst/decode.hpp"

#include "sacd_core/audio/dst/core.hpp"

#include <algorithm>
#include <system_error>

namespace sacd_core::audio::dst {
namespace {

using audio::error::AudioError;
namespace reason = error::reason;

DstError from_code(std::int32_t rc) {
  switch (rc) {
    case core::kTruncated: return DstError::BadHeader{reason::kTruncated};
    case core::kBadSegmentation: return DstError::BadSegmentation{reason::kSegmentation};
    case core::kBadMapping: return DstError::BadMapping{reason::kMapping};
    case core::kBadFilterCoef: return DstError::BadFilterCoef{reason::kFilterCoef};
    case core::kBadPtable: return DstError::BadPtable{reason::kPtable};
    case core::kInconsistent: return DstError::BadHeader{reason::kInconsistent};
    case core::kBadArguments: return DstError::BadHeader{reason::kNotDst};
    case core::kAdataTooLong: return DstError::BadHeader{reason::kAdataTooLong};
    default: return DstError::BadHeader{reason::kUnknown};
  }
}

}  // namespace

DecodeResult decode_frame(std::span<const std::uint8_t> data, std::uint8_t channels, std::uint32_t frame_len) {
  if (channels < 1 || channels > 6) return std::unexpected(DstError::BadChannels{channels});
  if (frame_len < 1 || frame_len > core::kMaxFrameLen) return std::unexpected(DstError::BadFrameLength{frame_len});
  if (data.empty()) return std::unexpected(DstError::Bits{AudioError::Truncated{1, 0}});

  DsdFrame frame{{}, frame_len, channels};
  const std::uint64_t plane_bytes = std::uint64_t{channels} * frame_len;
  // A clear top bit marks a plain frame: one byte, then the channels' bytes interleaved, so its
  // size is exact. Six channels of 4704 bytes need 28225.
  if ((data[0] & 0x80) == 0) {
    // Bit 6 of a plain frame's byte 0 is not examined.
    if ((data[0] & 0x3F) != 0) return std::unexpected(DstError::ReservedNonZero{reason::kMode0Reserved});
    if (data.size() != 1 + plane_bytes) {
      return std::unexpected(DstError::RawDsdLengthMismatch{1 + plane_bytes, data.size()});
    }
    frame.planes.assign(channels, std::vector<std::uint8_t>(frame_len));
    const std::uint8_t* in = data.data() + 1;
    for (std::uint32_t k = 0; k < frame_len; ++k) {
      for (std::uint32_t c = 0; c < channels; ++c) frame.planes[c][k] = *in++;
    }
    return frame;
  }
  // Two channels of 4704 bytes allow up to 20864 bytes of input; a larger frame is refused before
  // any plane is allocated.
  if (data.size() > 2 * plane_bytes + 2048) return std::unexpected(DstError::BadHeader{reason::kTooLarge});
  frame.planes.assign(channels, std::vector<std::uint8_t>(frame_len));
  std::uint8_t* out[core::kMaxChannels];
  // The core writes through these pointers, so the planes need their full size first and must not
  // be resized until it returns.
  for (std::uint32_t c = 0; c < channels; ++c) out[c] = frame.planes[c].data();
  const std::int32_t rc = core::dst_decode_frame_c(data.data(), static_cast<std::int32_t>(data.size()), channels,
                                                   frame_len, out);
  if (rc != core::kOk) return std::unexpected(from_code(rc));
  return frame;
}

std::vector<DecodeResult> decode_frames_parallel_with_progress(std::span<const FrameBytes> frames,
                                                               std::uint8_t channels, std::size_t threads,
                                                               std::atomic<std::uint64_t>* progress) {
  return decode_frames_parallel_map(frames, channels, kSacdFrameLen, threads, progress,
                                    [](DsdFrame f) { return f; });
}

std::vector<DecodeResult> decode_frames_parallel(std::span<const FrameBytes> frames, std::uint8_t channels,
                                                 std::size_t threads) {
  return decode_frames_parallel_with_progress(frames, channels, threads, nullptr);
}

DecodePool::DecodePool(std::size_t threads) {
  // hardware_concurrency may return 0, so at least one thread is assumed. The loop starts at 1
  // because the thread that calls take decodes too: 4 threads means 3 workers.
  if (threads == 0) threads = std::max(1U, std::thread::hardware_concurrency());
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      workers_.emplace_back([this](const std::stop_token& stop) { work(stop); });
    } catch (const std::system_error&) {
      // Fewer workers, or none, only slow a batch down, since take drains whatever is left.
      break;
    }
  }
}

DecodePool::~DecodePool() {
  {
    // Frames not yet claimed are left undecoded.
    std::lock_guard lock(mutex_);
    // A worker that sees a new generation despite the stop request then finds nothing to claim.
    next_ = frames_.size();
  }
  for (auto& w : workers_) w.request_stop();
  changed_.notify_all();
  workers_.clear();
}

void DecodePool::start(std::vector<FrameBytes> frames, std::uint8_t channels) {
  {
    std::lock_guard lock(mutex_);
    frames_ = std::move(frames);
    // Each slot holds an error until its frame's decode overwrites it.
    results_.assign(frames_.size(), std::unexpected(DstError(DstError::DecodeWorkerPanicked{})));
    channels_ = channels;
    next_ = 0;
    finished_ = 0;
    ++generation_;
  }
  busy_ = true;
  changed_.notify_all();
}

// A frame is claimed, and counted finished, under the lock: decoding one
// takes far longer than the lock, and a batch is never replaced while one of
// its frames is still being decoded.
void DecodePool::drain(std::uint64_t generation) {
  for (;;) {
    std::size_t i = 0;
    {
      std::lock_guard lock(mutex_);
      // A worker that woke late for an older batch leaves here and picks up the new generation in
      // work.
      if (generation_ != generation || next_ >= frames_.size()) return;
      i = next_++;
    }
    // Written without the lock: index i belongs to this thread alone, and raising the finished
    // count under the lock afterwards makes the result visible to take.
    results_[i] = decode_frame(frames_[i], channels_, kSacdFrameLen);
    {
      std::lock_guard lock(mutex_);
      ++finished_;
    }
    changed_.notify_all();
  }
}

void DecodePool::work(const std::stop_token& stop) {
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // False only when a stop is requested and no new generation is pending.
      if (!changed_.wait(lock, stop, [&] { return generation_ != seen; })) return;
      seen = generation_;
    }
    drain(seen);
  }
}

std::vector<DecodeResult> DecodePool::take() {
  if (!busy_) return {};
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    generation = generation_;
  }
  drain(generation);
  std::unique_lock lock(mutex_);
  // Waits for frames that workers claimed but have not finished; an empty batch passes at once, 0
  // being equal to 0.
  changed_.wait(lock, [&] { return finished_ == frames_.size(); });
  busy_ = false;
  return std::move(results_);
}

}  // namespace sacd_core::audio::dst
