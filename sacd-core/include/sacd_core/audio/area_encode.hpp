#pragma once
// The refusals of laying an audio area down from frames (only their
// structural text exists), and the intervals an Access_List describes: from
// where each frame of an area starts and the list's Main_Step_Size, the
// sector each group of frames begins at, its tenths, and how far a frame
// lies before the place straight-line interpolation gives it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "sacd_core/audio/error.hpp"
#include "sacd_core/base/diag.hpp"

namespace sacd_core::audio::area_encode {

class AreaEncodeError {
 public:
  struct EmptyArea {
    bool operator==(const EmptyArea&) const = default;
  };
  struct EmptyTrack {
    std::size_t track_index{};
    bool operator==(const EmptyTrack&) const = default;
  };
  struct BadFrameShape {
    std::size_t expected_bytes{}, got_bytes{};
    bool operator==(const BadFrameShape&) const = default;
  };
  struct UnsupportedFrameFormat {
    std::uint8_t value{};
    bool operator==(const UnsupportedFrameFormat&) const = default;
  };
  struct TooFewFrames {
    std::size_t expected{}, got{};
    bool operator==(const TooFewFrames&) const = default;
  };
  struct SelfCheckMismatch {
    std::string detail;
    bool operator==(const SelfCheckMismatch&) const = default;
  };
  struct Overflow {
    std::string what;
    bool operator==(const Overflow&) const = default;
  };
  struct Io {
    diag::IoErrorKind kind{};
    bool operator==(const Io&) const = default;
  };
  struct EmptyDstBlob {
    std::size_t frame_index{};
    bool operator==(const EmptyDstBlob&) const = default;
  };
  struct DstBlobTooLarge {
    std::size_t frame_index{}, len{}, max{};
    bool operator==(const DstBlobTooLarge&) const = default;
  };
  struct DstFrameExceedsNSectors {
    std::size_t frame_index{}, n_sectors{}, max{};
    bool operator==(const DstFrameExceedsNSectors&) const = default;
  };
  struct UnsupportedChannelCount {
    std::uint8_t value{};
    bool operator==(const UnsupportedChannelCount&) const = default;
  };
  struct DstFrameCountMismatch {
    std::size_t expected{}, got{};
    bool operator==(const DstFrameCountMismatch&) const = default;
  };
  struct ZeroMainStepSize {
    bool operator==(const ZeroMainStepSize&) const = default;
  };
  struct IllegalMainStepSize {
    std::size_t got{};
    bool operator==(const IllegalMainStepSize&) const = default;
  };
  struct Sector {
    error::AudioError error;
    bool operator==(const Sector&) const = default;
  };
  struct AccessListTooManyEntries {
    std::size_t n_entries{}, step{}, max{};
    bool operator==(const AccessListTooManyEntries&) const = default;
  };
  struct DstMaxByteRateExceeded {
    std::uint64_t rate{}, max{};
    bool operator==(const DstMaxByteRateExceeded&) const = default;
  };

  using Value = std::variant<EmptyArea, EmptyTrack, BadFrameShape, UnsupportedFrameFormat, TooFewFrames,
                             SelfCheckMismatch, Overflow, Io, EmptyDstBlob, DstBlobTooLarge, DstFrameExceedsNSectors,
                             UnsupportedChannelCount, DstFrameCountMismatch, ZeroMainStepSize, IllegalMainStepSize,
                             Sector, AccessListTooManyEntries, DstMaxByteRateExceeded>;

  template <class T>
    requires std::is_constructible_v<Value, T&&>
  AreaEncodeError(T&& v) : value_(std::forward<T>(v)) {}  // NOLINT: kinds convert implicitly
  // Copies, moves and comparison are compiled once, in the library, rather
  // than in every unit that handles the variant.
  AreaEncodeError(const AreaEncodeError&);
  AreaEncodeError(AreaEncodeError&&) noexcept;
  AreaEncodeError& operator=(const AreaEncodeError&);
  AreaEncodeError& operator=(AreaEncodeError&&) noexcept;
  ~AreaEncodeError();

  const Value& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  std::string_view name() const;
  // The structural form: `DstBlobTooLarge { frame_index: 3, len: 9000, max: 8000 }`.
  std::string debug() const;

  bool operator==(const AreaEncodeError&) const;

 private:
  Value value_;
};

// One main entry of an Access_List: `Main_Step_Size` frames (fewer in the
// last), as sectors counted from the area's first audio sector.
struct FrameInterval {
  std::uint32_t start{};               // where the interval's first frame starts
  std::array<std::uint32_t, 9> subs{};  // frames at tenths 1..9; all `start` unless detailable
  std::uint16_t margin{};              // the largest shortfall behind interpolation, at most 0x7FFF
  bool detailable{};                   // may carry a detail record
  bool last{};                         // the area's final interval
  bool operator==(const FrameInterval&) const = default;
};

// The most intervals an Access_List holds.
inline constexpr std::size_t kMaxAccessIntervals = 6550;

// The intervals of an area whose frames start at `frame_starts` (in audio
// order) with `step` frames each, the last running to the area's last
// audio sector (`audio_sectors` - 1).
std::expected<std::vector<FrameInterval>, AreaEncodeError> frame_intervals(std::span<const std::uint32_t> frame_starts,
                                                                           std::uint8_t step,
                                                                           std::uint32_t audio_sectors);

}  // namespace sacd_core::audio::area_encode
