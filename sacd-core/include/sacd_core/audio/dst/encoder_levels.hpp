#pragma once
// The compression levels and their default candidate tables: the more
// candidates a level tries, the smaller and slower its frames. Every row
// designs up to order 128 with the stability guard, coded side information
// and trimmed tables; rows differ in window, smoothing, sharing and ridge.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "sacd_core/audio/dst/encoder.hpp"

namespace sacd_core::audio::dst::core {

enum class EncLevel : std::uint8_t { max = 0, high = 1, fast = 2, turbo = 3 };

inline constexpr std::array<std::string_view, 4> kEncLevelNames = {"max", "high", "fast", "turbo"};

constexpr std::string_view enc_level_name(EncLevel level) {
  return kEncLevelNames[static_cast<std::size_t>(level)];
}

constexpr std::optional<EncLevel> enc_level_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kEncLevelNames.size(); ++i) {
    if (kEncLevelNames[i] == name) return static_cast<EncLevel>(i);
  }
  return std::nullopt;
}

namespace levels {

constexpr EncParams row(std::uint8_t window, std::uint8_t smooth, std::uint8_t sharing, float ridge) {
  return EncParams{0.003f, 128, window, smooth, 1, 1, 1, sharing, 0, ridge};
}

inline constexpr std::array<EncParams, 12> kMaxStereo = {
    row(1, 1, 1, 0.0f), row(1, 1, 1, 1e-6f), row(1, 1, 1, 3e-6f), row(1, 1, 1, 1e-5f),
    row(5, 1, 1, 0.0f), row(5, 1, 1, 3e-6f), row(5, 1, 1, 1e-5f), row(6, 1, 1, 0.0f),
    row(6, 1, 1, 3e-6f), row(6, 1, 1, 1e-5f), row(1, 1, 0, 0.0f), row(1, 0, 0, 0.0f)};
inline constexpr std::array<EncParams, 6> kHighStereo = {row(1, 1, 1, 0.0f),  row(1, 1, 1, 1e-6f),
                                                         row(1, 1, 1, 3e-6f), row(1, 1, 1, 1e-5f),
                                                         row(1, 1, 0, 0.0f),  row(1, 0, 0, 0.0f)};
inline constexpr std::array<EncParams, 3> kFastStereo = {row(1, 1, 1, 0.0f), row(1, 1, 1, 1e-6f),
                                                         row(1, 1, 1, 3e-6f)};
inline constexpr std::array<EncParams, 1> kTurboStereo = {row(1, 1, 1, 0.0f)};

inline constexpr std::array<EncParams, 26> kMaxMulti = {
    row(1, 1, 1, 0.0f), row(1, 1, 1, 1e-6f), row(1, 1, 1, 3e-6f), row(1, 1, 1, 1e-5f), row(1, 0, 1, 0.0f),
    row(5, 1, 1, 0.0f), row(5, 1, 1, 3e-6f), row(5, 1, 1, 1e-5f), row(6, 1, 1, 0.0f),  row(6, 1, 1, 3e-6f),
    row(6, 1, 1, 1e-5f), row(1, 1, 2, 0.0f), row(1, 1, 2, 1e-6f), row(1, 1, 2, 3e-6f), row(1, 1, 2, 1e-5f),
    row(1, 0, 2, 0.0f), row(5, 1, 2, 0.0f),  row(5, 1, 2, 3e-6f), row(5, 1, 2, 1e-5f), row(6, 1, 2, 0.0f),
    row(6, 1, 2, 3e-6f), row(6, 1, 2, 1e-5f), row(1, 1, 0, 0.0f), row(1, 1, 0, 1e-6f), row(1, 1, 0, 3e-6f),
    row(1, 0, 0, 0.0f)};
inline constexpr std::array<EncParams, 12> kHighMulti = {
    row(1, 1, 1, 0.0f), row(1, 1, 1, 1e-6f), row(1, 1, 1, 3e-6f), row(1, 1, 1, 1e-5f),
    row(1, 1, 2, 0.0f), row(1, 1, 2, 1e-6f), row(1, 1, 2, 3e-6f), row(1, 1, 2, 1e-5f),
    row(1, 1, 0, 0.0f), row(1, 1, 0, 1e-6f), row(1, 1, 0, 3e-6f), row(1, 0, 0, 0.0f)};
inline constexpr std::array<EncParams, 3> kFastMulti = {row(1, 1, 1, 0.0f), row(1, 1, 2, 0.0f), row(1, 1, 0, 0.0f)};
inline constexpr std::array<EncParams, 1> kTurboMulti = {row(1, 1, 2, 0.0f)};

}  // namespace levels

// The default candidates of a level for a frame of `channels` channels (2:
// the two-channel table; any other count the multichannel one). Empty for a
// level out of range.
constexpr std::span<const EncParams> enc_default_candidates(EncLevel level, std::uint32_t channels) {
  const bool stereo = channels == 2;
  switch (level) {
    case EncLevel::max: return stereo ? std::span<const EncParams>(levels::kMaxStereo) : levels::kMaxMulti;
    case EncLevel::high: return stereo ? std::span<const EncParams>(levels::kHighStereo) : levels::kHighMulti;
    case EncLevel::fast: return stereo ? std::span<const EncParams>(levels::kFastStereo) : levels::kFastMulti;
    case EncLevel::turbo: return stereo ? std::span<const EncParams>(levels::kTurboStereo) : levels::kTurboMulti;
  }
  return {};
}

}  // namespace sacd_core::audio::dst::core
