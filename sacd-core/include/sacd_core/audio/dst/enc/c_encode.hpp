#pragma once
// Typed wrappers around the codec core's encoder: a frame's shape checked
// and laid out plane after plane, the core run in the thread's staging
// buffer, its integer result turned into an EncodeError, and each encoded
// frame decoded again to prove it lossless.
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "sacd_core/audio/dst/decode.hpp"
#include "sacd_core/audio/dst/enc/error.hpp"
#include "sacd_core/audio/dst/encoder.hpp"

namespace sacd_core::audio::dst::enc {

using error::EncodeError;

struct Encoded {
  std::vector<std::uint8_t> bytes;
  bool dst = false;  // true: a DST frame; false: a plain frame
};
using EncodeOutcome = std::expected<Encoded, EncodeError>;

// The planes concatenated in channel order (channels x 4704 bytes). Checks
// in order: channel count 2, 5 or 6; as many planes as channels; frame
// length 4704; every plane 4704 bytes (the first offender is named).
std::expected<std::vector<std::uint8_t>, EncodeError> dsd_frame_planar(const DsdFrame& frame);

// One frame, one parameter set. `frame_index` names the frame in a
// SelfCheckFailed.
EncodeOutcome encode_frame_checked(const DsdFrame& frame, const core::EncParams& params, bool skip_verification,
                                   std::uint64_t frame_index);

// One frame, the best of 1..64 candidates; a single candidate takes the
// single-parameter path and ignores `search`.
EncodeOutcome encode_frame_best_of(const DsdFrame& frame, std::span<const core::EncParams> candidates,
                                   bool skip_verification, std::uint64_t frame_index,
                                   const core::SearchConfig& search);

// Decodes `encoded` with the frame's channel count and length and compares
// every plane with the source.
std::expected<void, EncodeError> verify_roundtrip(const DsdFrame& frame, std::span<const std::uint8_t> encoded,
                                                  std::uint64_t frame_index);

// Test seams, process-wide; null restores the real function.
namespace seam {
struct CoreCall {
  const std::uint8_t* planes;
  std::uint32_t ch;
  std::span<const core::EncParams> candidates;  // one for the single path
  core::SearchConfig search;
  bool best;  // true: the search entry point
  std::uint8_t* out;
  std::uint32_t cap;
  std::uint8_t* flag_out;
};
using Core = std::int32_t (*)(const CoreCall& call);
using Decode = DecodeResult (*)(std::span<const std::uint8_t> data, std::uint8_t channels, std::uint32_t frame_len);
void set_core(Core core);
void set_decode(Decode decode);
// The real core for a call, for seams that wrap it.
std::int32_t real_core(const CoreCall& call);
}  // namespace seam

}  // namespace sacd_core::audio::dst::enc
