#pragma once
// The encoder's per-thread scratch record and its process-wide profile
// counters. The record is made zeroed on a thread's first use and lives as
// long as the thread; every operation overwrites what it reads before
// reading it.
#include <atomic>
#include <cstdint>

#include "sacd_core/audio/dst/encoder.hpp"

namespace sacd_core::audio::dst::core {

inline constexpr std::uint32_t kEncChannels = 6;
inline constexpr std::uint32_t kCacheSlots = 4;  // windows 1, 5, 6, 7

struct EncoderWorkspace {
  // Autocorrelation cache per channel: slot 0 window 1, 1 window 5, 2
  // window 6, 3 window 7; `computed` per channel and slot, `needed` per
  // slot for the current call.
  double acf[kEncChannels][kCacheSlots][kLags];
  std::uint8_t acf_computed[kEncChannels][kCacheSlots];
  std::uint8_t acf_needed[kCacheSlots];
  // Per filter group.
  std::int32_t coef[kEncChannels][128];
  std::uint8_t ptable[kEncChannels][64];
  std::int32_t ptable_len[kEncChannels];
  // Per channel: one byte per bit position.
  std::uint8_t residual[kEncChannels][kPlaneBits];
  std::uint8_t cls[kEncChannels][kPlaneBits];
  std::uint64_t hist[kEncChannels][128];
  // Group accumulators.
  double acc[kLags];
  double cov[kLags * kLags];
  double chol[kLags * kLags];
  // Window-weighted samples of the exact float windows.
  double weighted[kPlaneBits];
  // Interleaved per-decision probabilities of the arithmetic coder.
  std::uint8_t probs[kEncChannels * kPlaneBits];
  // Trial output.
  std::uint8_t scratch[kEncChannels * kPlaneBytes + 1];

  // The search's records. Per sharing mode and group: the cheapest group
  // filter seen in any candidate of that mode.
  struct GroupBest {
    double cost;
    std::int32_t candidate;
    std::int32_t order;
    std::int32_t coef[128];
  };
  GroupBest best[3][kEncChannels];
  double overhead[3];  // header bits outside the groups' side costs
  std::uint8_t mode_seen[3];
  // The two cheapest estimates, kept whole so that their final coding
  // skips the filter run.
  struct Kept {
    double cost;
    std::int32_t candidate;
    std::int32_t orders[kEncChannels];
    std::int32_t coef[kEncChannels][128];
    std::uint8_t residual[kEncChannels][kPlaneBits];
    std::uint8_t cls[kEncChannels][kPlaneBits];
  };
  Kept kept[2];
  std::int32_t last_evaluated;
};

// The calling thread's record.
EncoderWorkspace& encoder_workspace();

// Cycle counters by stage: 0 autocorrelation, 1 design, 2 filter runs, 3
// probability tables, 4 headers, 5 arithmetic coding, 6 plain frames.
struct EncProfileCounters {
  std::atomic<std::uint64_t> slot[8];
};
EncProfileCounters& enc_profile_counters();

}  // namespace sacd_core::audio::dst::core
