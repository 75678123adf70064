/*
 * Turns a kit::AudioSpec into an in-memory image that the area tests can scan. Building an Area
 * lays the audio out and places it after zeroed lead sectors; span() then describes it to the
 * scanner and read() serves bytes from the image, failing at fail_at when that is set. The free
 * functions make frame payloads and time codes for the spec, and PrintTo gives readable errors in
 * failed checks.
 */
#pragma once
// Areas laid down by the kit's audio writer behind a few leading sectors,
// with a read callback that records every request.
#include <cstdint>
#include <ostream>
#include <optional>
#include <utility>
#include <vector>

#include "kit/audio.hpp"
#include "sacd_core/audio/area.hpp"

namespace audio_test {

using sacd_core::audio::area::AreaSpan;
using sacd_core::audio::area::ReadFn;
using sacd_core::audio::error::AudioError;

inline constexpr std::uint32_t kLead = 10;  // sectors before the area

// The callback from read() captures this, so the Area has to stay alive and in place while a scan
// uses it.
struct Area {
  kit::AudioSpec spec;
  kit::LaidAudio laid;
  kit::Bytes image;
  std::vector<std::pair<std::uint64_t, std::size_t>> requests;
  std::optional<std::uint64_t> fail_at;  // a read at this offset fails

  // laid is built from the member spec, not from the moved-from s, which works because spec is
  // declared first.
  explicit Area(kit::AudioSpec s) : spec(std::move(s)), laid(kit::lay_audio(spec)) {
    image.assign(std::size_t{kLead} * 2048, 0);
    image.insert(image.end(), laid.bytes.begin(), laid.bytes.end());
  }
  std::uint64_t start() const { return std::uint64_t{kLead} * 2048; }
  AreaSpan span() const { return AreaSpan{start(), laid.bytes.size(), spec.frame_format, spec.channels}; }
  ReadFn read() {
    return [this](std::uint64_t offset, std::size_t len) -> std::expected<std::vector<std::uint8_t>, AudioError> {
      requests.emplace_back(offset, len);
      // The request is logged before this check, so failed reads count too; an unset fail_at
      // equals no offset.
      if (fail_at == offset) return std::unexpected(AudioError::Truncated{len * 8, 0});
      if (offset >= image.size()) return std::vector<std::uint8_t>{};
      const std::size_t n = std::min<std::uint64_t>(len, image.size() - offset);
      return std::vector<std::uint8_t>(image.begin() + static_cast<std::ptrdiff_t>(offset),
                                       image.begin() + static_cast<std::ptrdiff_t>(offset + n));
    };
  }
  // The LSN of frame i as laid.
  std::uint32_t lsn_of(std::size_t i) const { return kLead + laid.frames.at(i).sector; }
};

// Frames of the given sizes with recognisable bytes.
inline std::vector<kit::Bytes> frames_of_sizes(const std::vector<std::size_t>& sizes) {
  std::vector<kit::Bytes> out;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    kit::Bytes f(sizes[i]);
    // Frame 0 begins 1, 8, 15 and frame 1 begins 32, 39, 46, so bytes taken from a neighbouring
    // frame show up.
    for (std::size_t j = 0; j < f.size(); ++j) f[j] = static_cast<std::uint8_t>(i * 31 + j * 7 + 1);
    out.push_back(std::move(f));
  }
  return out;
}

inline std::vector<kit::Bytes> frames_n(std::size_t n, std::size_t size) {
  return frames_of_sizes(std::vector<std::size_t>(n, size));
}

// At 75 frames a second, 4576 becomes minute 1, second 1, frame 1.
inline std::vector<kit::TimeCode> numbered(const std::vector<std::uint32_t>& numbers) {
  std::vector<kit::TimeCode> out;
  for (std::uint32_t n : numbers) {
    out.push_back(kit::TimeCode{static_cast<std::uint8_t>(n / 4500), static_cast<std::uint8_t>(n / 75 % 60),
                                static_cast<std::uint8_t>(n % 75)});
  }
  return out;
}

}  // namespace audio_test

namespace sacd_core::audio::error {
// GoogleTest finds this by argument-dependent lookup, so it has to sit in AudioError's own
// namespace.
inline void PrintTo(const AudioError& e, std::ostream* os) { *os << e.debug(); }
}  // namespace sacd_core::audio::error
