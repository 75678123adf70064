#pragma once
// Pauses before tracks: how long the gap before a track is, and whether a
// gap that a track file leaves out held audible sound. The test reads at
// most 64 windows of 19 frames (about a quarter of a second each) spread
// over the middle of the pause, decimates each channel's DSD to 44.1 kHz and
// measures its level below 6 kHz; a level above -105 dBFS in any channel is
// sound. Read or decode failures only end the measuring early.
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "orvisk/sacd/trevane/extract/frames.hpp"
#include "sacd_core/records/timecode.hpp"

namespace orvisk::sacd::trevane::extract {

// Frame number (a frame's Time_Code as a frame count) to its index in the
// area's frame list; all-0xFF codes are left out and the first of equal
// codes keeps the entry.
using FrameLookup = std::unordered_map<std::uint32_t, std::size_t>;
FrameLookup frame_lookup(std::span<const MultiplexedFrame> frames);

// The pause before track `position` (from 1) in frames: the first track's
// start; for a later one its start minus the previous track's end (start +
// length), 0 when it starts at or before it. 0 for position 0, a position
// past the lists, or a needed code that is the sentinel.
std::uint32_t pause_before_track(std::uint8_t position, std::span<const ::sacd_core::timecode::TimeCode> starts,
                                 std::span<const ::sacd_core::timecode::TimeCode> durations);

inline constexpr std::uint32_t kPauseWindowFrames = 19;
inline constexpr std::size_t kMaxPauseWindows = 64;

// Where the windows of a pause of `length` frames lie: `cut` frames trimmed
// at either end, and each window's first frame counted from the pause's
// first frame. No windows for a pause shorter than one window.
struct PauseWindows {
  std::uint32_t cut = 0;
  std::uint32_t span = 0;
  std::vector<std::uint32_t> starts;
};
PauseWindows pause_windows(std::uint32_t length);

// Whether the pause of `length` frames from frame `first` holds sound.
// Never fails.
bool pause_has_sound(std::span<const MultiplexedFrame> frames, const FrameLookup& lookup, std::uint32_t first,
                     std::uint32_t length, FrameByteReader& reader, std::uint8_t channels, bool plain_dsd);

}  // namespace orvisk::sacd::trevane::extract
