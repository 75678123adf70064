/*
 * Holds a decoding refusal as one closed variant of small structs, each carrying just the values
 * that describe its case. A caller builds a DstError from one of these structs; readers then
 * branch with is or get_if, visit value(), or take one of the text forms. Failures of the bit or
 * sector layer travel inside as a nested AudioError. The reason constants supply ready texts for
 * the kinds that carry a reason.
 */
#pragma once
// Why a DST-coded area's frame does not decode. Every refusal names the
// field or header element at fault; the texts carry no frame bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "sacd_core/audio/error.hpp"

namespace sacd_core::audio::dst::error {

class DstError {
 public:
  struct Bits {
    // The same member name in all the kinds lets one generic visitor read it from whichever
    // alternative is held; a new kind needs it too.
    static constexpr std::string_view kName = "Bits";
    audio::error::AudioError error;
    bool operator==(const Bits&) const = default;
  };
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
  struct ReservedNonZero {
    static constexpr std::string_view kName = "ReservedNonZero";
    // Equality compares the characters, not the addresses, so equal texts from different literals
    // match.
    std::string_view field;  // a static text
    bool operator==(const ReservedNonZero&) const = default;
  };
  struct RawDsdLengthMismatch {
    static constexpr std::string_view kName = "RawDsdLengthMismatch";
    std::uint64_t need{};
    std::uint64_t have{};
    bool operator==(const RawDsdLengthMismatch&) const = default;
  };
  struct BadSegmentation {
    static constexpr std::string_view kName = "BadSegmentation";
    std::string_view reason;  // a static text
    bool operator==(const BadSegmentation&) const = default;
  };
  struct BadMapping {
    static constexpr std::string_view kName = "BadMapping";
    // A view owns nothing and copying the error copies just pointer and length, so a text built at
    // run time would dangle once its string is gone.
    std::string_view reason;
    bool operator==(const BadMapping&) const = default;
  };
  struct BadFilterCoef {
    static constexpr std::string_view kName = "BadFilterCoef";
    std::string_view reason;
    bool operator==(const BadFilterCoef&) const = default;
  };
  struct BadPtable {
    static constexpr std::string_view kName = "BadPtable";
    std::string_view reason;
    bool operator==(const BadPtable&) const = default;
  };
  struct BadHeader {
    static constexpr std::string_view kName = "BadHeader";
    std::string_view reason;
    bool operator==(const BadHeader&) const = default;
  };
  // With no fields, two values of this kind compare equal.
  struct DecodeWorkerPanicked {
    static constexpr std::string_view kName = "DecodeWorkerPanicked";
    bool operator==(const DecodeWorkerPanicked&) const = default;
  };

  using Value = std::variant<Bits, BadChannels, BadFrameLength, ReservedNonZero, RawDsdLengthMismatch,
                             BadSegmentation, BadMapping, BadFilterCoef, BadPtable, BadHeader, DecodeWorkerPanicked>;

  // The constraint drops this template for types the variant cannot be built from. Without it,
  // copying a non-const DstError would pick this forwarding constructor over the copy constructor
  // and fail to compile.
  template <class T>
    requires std::is_constructible_v<Value, T&&>
  DstError(T&& v) : value_(std::forward<T>(v)) {}  // NOLINT: kinds convert implicitly
  // Copies, moves and comparison are compiled once, in the library, rather
  // than in every unit that handles the variant.
  DstError(const DstError&);
  // Being noexcept lets std::vector move errors instead of copying them when it grows.
  DstError(DstError&&) noexcept;
  DstError& operator=(const DstError&);
  DstError& operator=(DstError&&) noexcept;
  ~DstError();

  const Value& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    // Null when another kind is held; otherwise the pointer aims into this object and lasts no
    // longer than it, or than the next assignment.
    return std::get_if<T>(&value_);
  }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }

  std::string_view name() const;
  // The fixed English text with the fields filled in.
  std::string display() const;
  // The structural form: `BadChannels { value: 7 }`, `Bits(Truncated { ... })`.
  std::string debug() const;

  // Errors of different kinds are unequal even when their fields match: BadMapping and BadPtable
  // with the same reason differ.
  bool operator==(const DstError&) const;

 private:
  // There is no default constructor, so an error starts out from a concrete kind.
  Value value_;
};

// The fixed reasons.
namespace reason {
// These views refer to string literals, which live for the whole program, so an error may store
// them and outlive its creator.
inline constexpr std::string_view kTooLarge = "DST frame larger than the maximum possible for its area";
inline constexpr std::string_view kTruncated = "C decoder: truncated DST frame";
inline constexpr std::string_view kSegmentation = "C decoder: bad Segmentation";
inline constexpr std::string_view kMapping = "C decoder: bad Mapping";
inline constexpr std::string_view kFilterCoef = "C decoder: bad Filter_Coef_Sets";
inline constexpr std::string_view kPtable = "C decoder: bad Probability_Tables";
inline constexpr std::string_view kInconsistent = "C decoder: inconsistent frame header";
inline constexpr std::string_view kNotDst = "C decoder: bad parameters / not DST-coded";
inline constexpr std::string_view kAdataTooLong = "C decoder: A_Data too long";
inline constexpr std::string_view kUnknown = "C decoder: unknown error";
inline constexpr std::string_view kMode0Reserved = "DST Processing_Mode 0 Reserved";
}  // namespace reason

}  // namespace sacd_core::audio::dst::error
