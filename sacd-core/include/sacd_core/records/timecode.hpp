#pragma once
// Time codes of the track lists and index lists: minutes, seconds and frames
// (75 frames a second), stored on disc as three bytes in that order.
#include <cstdint>
#include <optional>
#include <span>

namespace sacd_core::timecode {

struct TimeCode {
  std::uint8_t minutes = 0;
  std::uint8_t seconds = 0;
  std::uint8_t frames = 0;

  // Frames from the start: minutes * 4500 + seconds * 75 + frames. Out-of-range
  // seconds or frames are counted as stored.
  std::uint32_t frame_position() const {
    return std::uint32_t{minutes} * 4500u + std::uint32_t{seconds} * 75u + frames;
  }
  // FF FF FF marks an invalid time code: it has no frame number.
  bool is_sentinel() const { return minutes == 0xFF && seconds == 0xFF && frames == 0xFF; }
  // The frame number, or none for the sentinel.
  std::optional<std::uint32_t> frame_number() const {
    if (is_sentinel()) return std::nullopt;
    return frame_position();
  }
  // The three bytes at `at` (caller checks bounds).
  static TimeCode read(std::span<const std::uint8_t> b, std::size_t at) {
    return TimeCode{b[at], b[at + 1], b[at + 2]};
  }
  void write(std::span<std::uint8_t> b, std::size_t at) const {
    b[at] = minutes;
    b[at + 1] = seconds;
    b[at + 2] = frames;
  }
  bool operator==(const TimeCode&) const = default;
};

}  // namespace sacd_core::timecode
