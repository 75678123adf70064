#pragma once
// A list of frames encoded on worker threads made for the call: each
// worker asks the caller's cancel test, claims two frames from one shared
// counter and encodes them; results land in their frames' slots. A
// cancelled run returns EncodeCancelled and nothing else.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <vector>

#include "sacd_core/audio/dst/decode.hpp"
#include "sacd_core/audio/dst/enc/c_encode.hpp"
#include "sacd_core/audio/dst/encoder.hpp"

namespace sacd_core::audio::dst {

// The marker of a parallel encoding stopped by the caller.
struct EncodeCancelled {
  bool operator==(const EncodeCancelled&) const = default;
};

namespace enc {

inline constexpr std::size_t kEncodeClaimFrames = 2;

// Mode 0: the level's default candidates and search configuration; mode 1:
// `params` with its sharing replaced by `level_or_sharing`; mode 2: the
// level's default candidates with `search`.
struct EncodeJob {
  std::uint8_t mode = 0;
  std::uint8_t level_or_sharing = 0;  // modes 0 and 2: level 0..3; mode 1: sharing
  core::SearchConfig search{};
  core::EncParams params{};
  std::span<const DsdFrame> frames;
  std::function<bool()> cancel;  // may be called from several workers at once
  std::atomic<std::uint64_t>* progress = nullptr;
  bool skip_verification = false;
};

using FrameResult = std::expected<std::vector<std::uint8_t>, EncodeError>;

// One frame of a job, as a worker encodes it.
FrameResult encode_job_frame(const EncodeJob& job, std::size_t index);

// Every frame of the job on min(frames, max(threads, 1)) workers: one result
// per frame in input order, or EncodeCancelled.
std::expected<std::vector<FrameResult>, EncodeCancelled> encode_frames_parallel_impl(const EncodeJob& job,
                                                                                      std::size_t threads);

}  // namespace enc
}  // namespace sacd_core::audio::dst
