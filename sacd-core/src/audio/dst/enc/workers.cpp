// The encoder's workers on the shared claim routine.
#include "sacd_core/audio/dst/enc/workers.hpp"

#include "sacd_core/audio/dst/claim.hpp"
#include "sacd_core/audio/dst/encoder_levels.hpp"

namespace sacd_core::audio::dst::enc {

// Modes 0 and 2 try a level's candidate table, mode 1 a single parameter set; level_or_sharing is
// read as the one or the other. Only the bytes are kept, the coded flag is dropped.
FrameResult encode_job_frame(const EncodeJob& job, std::size_t index) {
  const DsdFrame& frame = job.frames[index];
  // Stays in place for a mode other than 0, 1 or 2, which then fails without calling the core.
  EncodeOutcome r = std::unexpected(EncodeError::InternalEncodeError{error::reason::kLeverOutOfRange});
  if (job.mode == 1) {
    core::EncParams params = job.params;
    params.sharing = job.level_or_sharing;
    r = encode_frame_checked(frame, params, job.skip_verification, index);
  } else if (job.mode == 0 || job.mode == 2) {
    // A level out of range has no candidates, which the core refuses.
    const auto level = static_cast<core::EncLevel>(job.level_or_sharing);
    const std::span<const core::EncParams> table =
        job.level_or_sharing <= 3 ? core::enc_default_candidates(level, frame.channels) : std::span<const core::EncParams>{};
    // Mode 0 ignores job.search and takes the defaults.
    const core::SearchConfig search = job.mode == 0 ? core::SearchConfig{} : job.search;
    r = encode_frame_best_of(frame, table, job.skip_verification, index, search);
  }
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move(r->bytes);
}

std::expected<std::vector<FrameResult>, EncodeCancelled> encode_frames_parallel_impl(const EncodeJob& job,
                                                                                      std::size_t threads) {
  std::atomic<bool> cancelled{false};
  claim::Options opt{threads, kEncodeClaimFrames, job.progress};
  // Both pointers are set together, so an empty cancel leaves cancelled false and the results are
  // returned.
  if (job.cancel) {
    opt.cancel = &job.cancel;
    opt.cancelled = &cancelled;
  }
  const FrameResult panicked = std::unexpected(EncodeError(EncodeError::EncodeWorkerPanicked{}));
  std::vector<FrameResult> out =
      claim::run(job.frames.size(), opt, panicked, [&](std::size_t i) { return encode_job_frame(job, i); });
  // A cancelled run returns no frames at all, not even those already encoded.
  if (cancelled.load()) return std::unexpected(EncodeCancelled{});
  return out;
}

}  // namespace sacd_core::audio::dst::enc
