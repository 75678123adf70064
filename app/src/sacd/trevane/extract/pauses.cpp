/*
 * Finds the pause before a track and tells whether it holds audible sound. The pause length comes
 * from track start and duration codes, and a few windows spread over it are then read, decoded if
 * necessary, reduced to a lower rate and metered for each channel. The pause counts as having
 * sound if one channel's level lies above a fixed floor.
 */
#include "orvisk/sacd/trevane/extract/pauses.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sacd_core/audio/dst/decode.hpp"
#include "sacd_core/audio/roles.hpp"

namespace orvisk::sacd::trevane::extract {
namespace roles = ::sacd_core::audio::roles;
using ::sacd_core::timecode::TimeCode;

namespace {

constexpr std::uint32_t kMeterRate = 44100;
// Relative to a level of 1.0, this is a root mean square of about 0.0000056.
constexpr double kSoundFloorDb = -105.0;

// Feeds a plane bit by bit (first bit in the most significant position,
// 1 as +1 and 0 as -1) through the decimator into the meter.
void feed(roles::Decimator& d, roles::BandMeter& meter, std::span<const std::uint8_t> plane) {
  for (const std::uint8_t byte : plane) {
    for (int bit = 7; bit >= 0; --bit) {
      // The three running sums are updated for each bit. They live in the decimator, so successive
      // frames of a window continue one stream.
      d.integrators[0] += ((byte >> bit) & 1) != 0 ? 1 : -1;
      d.integrators[1] += d.integrators[0];
      d.integrators[2] += d.integrators[1];
      if (++d.phase < d.factor) continue;
      d.phase = 0;
      // Three successive differences against the previous output undo the growth of the sums, and
      // the division by the gain below scales the result.
      const std::int64_t c1 = d.integrators[2] - d.combs[0];
      d.combs[0] = d.integrators[2];
      const std::int64_t c2 = c1 - d.combs[1];
      d.combs[1] = c1;
      const std::int64_t c3 = c2 - d.combs[2];
      d.combs[2] = c2;
      meter.push(static_cast<double>(c3) / d.gain);
    }
  }
}

bool heard(const roles::BandMeter& meter) {
  // Without samples the division below would be by zero, and the test for a positive level keeps
  // zero out of the logarithm.
  if (meter.samples == 0) return false;
  const double level = std::sqrt(meter.low_energy / static_cast<double>(meter.samples));
  return level > 0.0 && 20.0 * std::log10(level) > kSoundFloorDb;
}

}  // namespace

FrameLookup frame_lookup(std::span<const MultiplexedFrame> frames) {
  FrameLookup lookup;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // Frames without a usable time code are left out, and when a number occurs twice the first
    // index stays.
    if (const auto n = frames[i].time_code.frame_number()) lookup.try_emplace(*n, i);
  }
  return lookup;
}

// Positions count from 1, and missing or unusable codes give 0. If the previous track starts at
// 1000 and lasts 500, a start at 1650 gives a pause of 150.
std::uint32_t pause_before_track(std::uint8_t position, std::span<const TimeCode> starts,
                                 std::span<const TimeCode> durations) {
  if (position == 0 || position > starts.size()) return 0;
  const auto start = starts[position - 1].frame_number();
  if (!start) return 0;
  // The first track has no predecessor, so its pause runs from frame 0 to its start.
  if (position == 1) return *start;
  if (position - 2u >= durations.size()) return 0;
  const auto previous = starts[position - 2].frame_number();
  const auto length = durations[position - 2].frame_number();
  if (!previous || !length) return 0;
  // Added in 64 bits and capped, since a wrapped sum would make the previous track seem to end
  // early.
  const std::uint64_t end =
      std::min<std::uint64_t>(std::uint64_t{*previous} + *length, std::numeric_limits<std::uint32_t>::max());
  return *start > end ? static_cast<std::uint32_t>(*start - end) : 0;
}

PauseWindows pause_windows(std::uint32_t length) {
  PauseWindows w;
  if (length < kPauseWindowFrames) return w;
  // A tenth is left out at both ends: a length of 1000 gives a cut of 100 and a span of 800. If
  // the rest is shorter than one window, the whole pause is used.
  w.cut = length / 10;
  w.span = length - 2 * w.cut;
  if (w.span < kPauseWindowFrames) {
    w.cut = 0;
    w.span = length;
  }
  const std::size_t n = std::min<std::size_t>(w.span / kPauseWindowFrames, kMaxPauseWindows);
  const std::uint64_t room = w.span - kPauseWindowFrames;
  // A lone window is centred, and handling it here keeps n - 1 below from being zero.
  if (n == 1) {
    w.starts.push_back(w.cut + static_cast<std::uint32_t>(room / 2));
    return w;
  }
  // Even steps put the first window at the start of the span and the last at its end. With a room
  // of 700 and three windows the offsets are 0, 350 and 700.
  for (std::size_t j = 0; j < n; ++j) w.starts.push_back(w.cut + static_cast<std::uint32_t>(room * j / (n - 1)));
  return w;
}

bool pause_has_sound(std::span<const MultiplexedFrame> frames, const FrameLookup& lookup, std::uint32_t first,
                     std::uint32_t length, FrameByteReader& reader, std::uint8_t channels, bool plain_dsd) {
  if (channels == 0) return false;
  const PauseWindows windows = pause_windows(length);
  std::vector<roles::Decimator> decimators(channels);
  std::vector<roles::BandMeter> meters(channels);
  for (roles::BandMeter& m : meters) m.rate = kMeterRate;
  PlainFrame plain;
  plain.joined.reserve(kPlainFrameBytes);
  bool measured = false;

  // Measures one frame; false ends the measuring.
  const auto measure = [&](std::uint64_t number) {
    // Tested before the cast, which would otherwise wrap to an unrelated early frame.
    if (number > std::numeric_limits<std::uint32_t>::max()) return false;
    const auto found = lookup.find(static_cast<std::uint32_t>(number));
    if (found == lookup.end() || found->second >= frames.size()) return false;
    const MultiplexedFrame& frame = frames[found->second];
    const DsdFrame* dsd = nullptr;
    ::sacd_core::audio::dst::DecodeResult decoded;
    if (plain_dsd) {
      if (!read_plain_dsd_frame(frame.slices, reader, plain)) return false;
      dsd = &plain.frame;
    } else {
      std::size_t cursor = found->second;
      auto bytes = read_frame_dst(frames, cursor, reader, 0);
      if (!bytes) return false;
      decoded = ::sacd_core::audio::dst::decode_frame(*bytes, channels, ::sacd_core::audio::dst::kSacdFrameLen);
      if (!decoded) return false;
      dsd = &*decoded;
    }
    for (std::size_t c = 0; c < meters.size() && c < dsd->planes.size(); ++c) {
      feed(decimators[c], meters[c], dsd->planes[c]);
    }
    measured = true;
    return true;
  };

  for (const std::uint32_t start : windows.starts) {
    // Filter and meter state is prepared anew here, because the windows are not adjacent in the
    // stream.
    roles::begin_window(decimators, meters);
    bool ended = false;
    for (std::uint32_t k = 0; k < kPauseWindowFrames && !ended; ++k) {
      ended = !measure(std::uint64_t{first} + start + k);
    }
    // A frame that is missing or fails to decode ends all windows, but what was measured before it
    // still counts.
    if (ended) break;
  }
  if (!measured) return false;
  return std::ranges::any_of(meters, heard);
}

}  // namespace orvisk::sacd::trevane::extract
