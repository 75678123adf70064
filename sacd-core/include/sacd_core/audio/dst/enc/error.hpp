#pragma once
// Why a frame was not encoded: its shape, a refusal of the codec core, a
// result outside the core's contract, a worker that threw, or an encoding
// that did not decode back to its source. These values have no sentence of
// their own; their text is the structural form.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace sacd_core::audio::dst::enc::error {

class EncodeError {
 public:
  struct BadChannels {
    static constexpr std::string_view kName = "BadChannels";
    std::uint8_t value{};
    bool operator==(const BadChannels&) const = default;
  };
  struct BadFrameLength {
    static constexpr std::string_view kName = "BadFrameLength";
    std::uint32_t value{};
    bool operator==(const BadFrameLength&) const = default;
  };
  struct ChannelLengthMismatch {
    static constexpr std::string_view kName = "ChannelLengthMismatch";
    std::uint64_t channel{};
    std::uint64_t need{};
    std::uint64_t have{};
    bool operator==(const ChannelLengthMismatch&) const = default;
  };
  struct ChannelCountMismatch {
    static constexpr std::string_view kName = "ChannelCountMismatch";
    std::uint64_t need{};
    std::uint64_t have{};
    bool operator==(const ChannelCountMismatch&) const = default;
  };
  struct InternalEncodeError {
    static constexpr std::string_view kName = "InternalEncodeError";
    std::string_view reason;  // a static text
    bool operator==(const InternalEncodeError&) const = default;
  };
  struct EncodeWorkerPanicked {
    static constexpr std::string_view kName = "EncodeWorkerPanicked";
    bool operator==(const EncodeWorkerPanicked&) const = default;
  };
  struct SelfCheckFailed {
    static constexpr std::string_view kName = "SelfCheckFailed";
    std::uint64_t frame_index{};
    bool operator==(const SelfCheckFailed&) const = default;
  };
  struct CEncoderContract {
    static constexpr std::string_view kName = "CEncoderContract";
    std::int32_t code{};
    bool operator==(const CEncoderContract&) const = default;
  };

  using Value = std::variant<BadChannels, BadFrameLength, ChannelLengthMismatch, ChannelCountMismatch,
                             InternalEncodeError, EncodeWorkerPanicked, SelfCheckFailed, CEncoderContract>;

  template <class T>
    requires std::is_constructible_v<Value, T&&>
  EncodeError(T&& v) : value_(std::forward<T>(v)) {}  // NOLINT: kinds convert implicitly
  // Copies, moves and comparison are compiled once, in the library, rather
  // than in every unit that handles the variant.
  EncodeError(const EncodeError&);
  EncodeError(EncodeError&&) noexcept;
  EncodeError& operator=(const EncodeError&);
  EncodeError& operator=(EncodeError&&) noexcept;
  ~EncodeError();

  const Value& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }

  std::string_view name() const;
  // The structural form: `SelfCheckFailed { frame_index: 12 }`.
  std::string debug() const;

  bool operator==(const EncodeError&) const;

 private:
  Value value_;
};

// The core's refusals.
namespace reason {
inline constexpr std::string_view kLeverOutOfRange = "C encoder refused caller-supplied EncParams (lever out of range)";
inline constexpr std::string_view kStagingTooSmall = "C encoder staging buffer too small";
}  // namespace reason

}  // namespace sacd_core::audio::dst::enc::error
