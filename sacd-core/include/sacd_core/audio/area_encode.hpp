#pragma once
// The refusals of laying an audio area down from frames. Only the structural
// text exists; the access-list realignment raises some of them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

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

  const Value& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  std::string_view name() const;
  // The structural form: `DstBlobTooLarge { frame_index: 3, len: 9000, max: 8000 }`.
  std::string debug() const;

  bool operator==(const AreaEncodeError& o) const { return value_ == o.value_; }

 private:
  Value value_;
};

}  // namespace sacd_core::audio::area_encode
