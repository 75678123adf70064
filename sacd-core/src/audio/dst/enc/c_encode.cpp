// The encoding wrappers: shape checks, the per-thread staging buffer, the
// mapping of the core's results and the round trip.
#include "sacd_core/audio/dst/enc/c_encode.hpp"

#include <algorithm>
#include <atomic>
#include <memory>

namespace sacd_core::audio::dst::enc {
namespace c_encode {

// One growable buffer per thread, made empty on the thread's first encode
// and kept for its life; it only grows, the added bytes zero.
thread_local std::unique_ptr<std::vector<std::uint8_t>> STAGING;

// The buffer's address holds until this thread asks for a larger size. Bytes of an earlier encode
// remain in it, so only the length the core returns tells which ones count.
std::vector<std::uint8_t>& staging(std::size_t at_least) {
  if (!STAGING) STAGING = std::make_unique<std::vector<std::uint8_t>>();
  if (STAGING->size() < at_least) STAGING->resize(at_least, 0);
  return *STAGING;
}

}  // namespace c_encode

namespace {

constexpr std::uint32_t kPlane = core::kPlaneBytes;

// Null selects the real function. Atomic, because encodes on several threads may load these while
// set_core or set_decode stores.
constinit std::atomic<seam::Core> g_core{nullptr};
constinit std::atomic<seam::Decode> g_decode{nullptr};

// Flattens the frame, lets the core write into this thread's staging buffer and copies out the
// bytes it reports. Both encode entry points end here and differ only in best, candidates and
// search.
EncodeOutcome run_core(const DsdFrame& frame, std::span<const core::EncParams> candidates,
                       const core::SearchConfig& search, bool best, bool skip_verification,
                       std::uint64_t frame_index) {
  auto planar = dsd_frame_planar(frame);
  if (!planar) return std::unexpected(std::move(planar.error()));
  const std::uint32_t ch = frame.channels;
  // A plain frame's size is the largest result accepted: two channels give 2 * 4704 + 1 = 9409
  // bytes.
  const std::uint32_t cap = ch * kPlane + 1;
  std::vector<std::uint8_t>& buf = c_encode::staging(cap);
  std::uint8_t flag = 0;
  const seam::CoreCall call{planar->data(), ch, candidates, search, best, buf.data(), cap, &flag};
  const seam::Core core = g_core.load();
  const std::int32_t rc = core != nullptr ? core(call) : seam::real_core(call);
  if (rc == -1) return std::unexpected(EncodeError::BadChannels{frame.channels});
  if (rc == -2) return std::unexpected(EncodeError::InternalEncodeError{error::reason::kLeverOutOfRange});
  if (rc == -3) return std::unexpected(EncodeError::InternalEncodeError{error::reason::kStagingTooSmall});
  // Zero, a negative code not listed above or a length past the buffer would make the copy below
  // invalid, so each becomes a contract error carrying the raw code.
  if (rc <= 0 || static_cast<std::uint32_t>(rc) > cap) return std::unexpected(EncodeError::CEncoderContract{rc});
  // Copied out first, so the result owns its bytes and the staging buffer is free for the thread's
  // next encode.
  Encoded out{std::vector<std::uint8_t>(buf.begin(), buf.begin() + rc), flag != 0};
  if (!skip_verification) {
    auto checked = verify_roundtrip(frame, out.bytes, frame_index);
    if (!checked) return std::unexpected(std::move(checked.error()));
  }
  return out;
}

}  // namespace

// Channel c starts at byte c * 4704 of the result, the layout the core reads. The checks go from
// the channel count down to single planes, so the copy can rely on every plane being full.
std::expected<std::vector<std::uint8_t>, EncodeError> dsd_frame_planar(const DsdFrame& frame) {
  // Narrower than decode_frame, which takes any count from 1 to 6.
  if (frame.channels != 2 && frame.channels != 5 && frame.channels != 6) {
    return std::unexpected(EncodeError::BadChannels{frame.channels});
  }
  if (frame.planes.size() != frame.channels) {
    return std::unexpected(EncodeError::ChannelCountMismatch{frame.channels, frame.planes.size()});
  }
  if (frame.frame_len != kPlane) return std::unexpected(EncodeError::BadFrameLength{frame.frame_len});
  for (std::size_t c = 0; c < frame.planes.size(); ++c) {
    if (frame.planes[c].size() != kPlane) {
      return std::unexpected(EncodeError::ChannelLengthMismatch{c, kPlane, frame.planes[c].size()});
    }
  }
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t{frame.channels} * kPlane);
  for (const auto& plane : frame.planes) out.insert(out.end(), plane.begin(), plane.end());
  return out;
}

EncodeOutcome encode_frame_checked(const DsdFrame& frame, const core::EncParams& params, bool skip_verification,
                                   std::uint64_t frame_index) {
  return run_core(frame, std::span(&params, 1), core::SearchConfig{}, false, skip_verification, frame_index);
}

EncodeOutcome encode_frame_best_of(const DsdFrame& frame, std::span<const core::EncParams> candidates,
                                   bool skip_verification, std::uint64_t frame_index,
                                   const core::SearchConfig& search) {
  // One candidate needs no search, so the search settings are ignored; an empty list still goes on
  // to the core.
  if (candidates.size() == 1) return encode_frame_checked(frame, candidates[0], skip_verification, frame_index);
  return run_core(frame, candidates, search, true, skip_verification, frame_index);
}

// A decode error and a differing plane both come out as SelfCheckFailed; the decoder's own error
// is dropped, and frame_index only labels the failure.
std::expected<void, EncodeError> verify_roundtrip(const DsdFrame& frame, std::span<const std::uint8_t> encoded,
                                                  std::uint64_t frame_index) {
  const seam::Decode decode = g_decode.load();
  const DecodeResult back = decode != nullptr ? decode(encoded, frame.channels, frame.frame_len)
                                              : decode_frame(encoded, frame.channels, frame.frame_len);
  if (!back || back->planes != frame.planes) return std::unexpected(EncodeError::SelfCheckFailed{frame_index});
  return {};
}

namespace seam {

void set_core(Core core) { g_core.store(core); }
void set_decode(Decode decode) { g_decode.store(decode); }

// Without best, only the first candidate is meant, so the list must not be empty; the search
// settings apply to the other branch alone.
std::int32_t real_core(const CoreCall& call) {
  if (!call.best) {
    return core::dst_encode_frame(call.planes, call.ch, call.candidates.data(), call.out, call.cap, call.flag_out);
  }
  // More than 64 candidates cannot be counted in the core's argument;
  // the core refuses any count past 64 as out of range.
  const auto n = static_cast<std::int32_t>(std::min<std::size_t>(call.candidates.size(), 65));
  return core::dst_encode_frame_best(call.planes, call.ch, call.candidates.data(), n, call.out, call.cap,
                                     call.flag_out, call.search.prefix_bits, call.search.keep,
                                     call.search.reweight_threshold);
}

}  // namespace seam

}  // namespace sacd_core::audio::dst::enc
