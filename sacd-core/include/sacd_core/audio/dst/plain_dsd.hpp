#pragma once
// The error of reading one frame of a plain DSD area as a two-channel
// frame: fewer or more bytes gathered than two planes hold.
#include <cstdint>
#include <string>
#include <string_view>

namespace sacd_core::audio::dst::plain_dsd {

struct PlainDsdError {
  struct FrameLenMismatch {
    static constexpr std::string_view kName = "FrameLenMismatch";
    std::uint64_t need{};  // 2 x 4704
    std::uint64_t have{};
    bool operator==(const FrameLenMismatch&) const = default;
  };
  FrameLenMismatch value;

  // `FrameLenMismatch { need: 9408, have: 9000 }`.
  std::string debug() const;
  bool operator==(const PlainDsdError&) const = default;
};

}  // namespace sacd_core::audio::dst::plain_dsd
