#pragma once
// The error of every container writer and marker builder. Each kind carries
// its name, its English text and its fields in one place, so the texts and
// the structural form cannot drift apart.
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "sacd_core/base/debug_text.hpp"
#include "sacd_core/base/error.hpp"

namespace sacd_core::audio::container::error {

class ContainerError {
 public:
  struct UnsupportedChannels {
    static constexpr std::string_view kName = "UnsupportedChannels";
    std::uint8_t n_channels{};
    std::string display() const;
    void fields(debug_text::Fields& f) const { f.num("n_channels", n_channels); }
    bool operator==(const UnsupportedChannels&) const = default;
  };
  struct FrameLengthMismatch {
    static constexpr std::string_view kName = "FrameLengthMismatch";
    std::uint32_t frame{};
    std::uint32_t expected{};
    std::uint64_t got{};
    std::string display() const;
    void fields(debug_text::Fields& f) const { f.num("frame", frame).num("expected", expected).num("got", got); }
    bool operator==(const FrameLengthMismatch&) const = default;
  };
  struct FrameChannelMismatch {
    static constexpr std::string_view kName = "FrameChannelMismatch";
    std::uint32_t frame{};
    std::uint8_t expected{};
    std::uint64_t got{};
    std::string display() const;
    void fields(debug_text::Fields& f) const { f.num("frame", frame).num("expected", expected).num("got", got); }
    bool operator==(const FrameChannelMismatch&) const = default;
  };
  struct DsfBlockCount {
    static constexpr std::string_view kName = "DsfBlockCount";
    std::uint64_t emitted{};
    std::uint64_t expected{};
    std::string display() const;
    void fields(debug_text::Fields& f) const { f.num("emitted", emitted).num("expected", expected); }
    bool operator==(const DsfBlockCount&) const = default;
  };
  struct SourceEnded {
    static constexpr std::string_view kName = "SourceEnded";
    std::uint32_t expected{};
    std::uint32_t got{};
    std::string display() const;
    void fields(debug_text::Fields& f) const { f.num("expected", expected).num("got", got); }
    bool operator==(const SourceEnded&) const = default;
  };
  struct TooManyFrames {
    static constexpr std::string_view kName = "TooManyFrames";
    std::uint64_t frames{};
    std::string display() const;
    void fields(debug_text::Fields& f) const { f.num("frames", frames); }
    bool operator==(const TooManyFrames&) const = default;
  };
  struct MarkerModel {
    static constexpr std::string_view kName = "MarkerModel";
    std::string_view text;  // a static text
    std::string display() const;
    bool operator==(const MarkerModel&) const = default;
  };
  struct UnsupportedSampleRate {
    static constexpr std::string_view kName = "UnsupportedSampleRate";
    std::uint32_t rate{};
    std::string display() const;
    void fields(debug_text::Fields& f) const { f.num("rate", rate); }
    bool operator==(const UnsupportedSampleRate&) const = default;
  };
  struct Io {
    static constexpr std::string_view kName = "Io";
    sacd_core::error::SacdError::Io error;
    std::string display() const;
    bool operator==(const Io&) const = default;
  };

  using Value = std::variant<UnsupportedChannels, FrameLengthMismatch, FrameChannelMismatch, DsfBlockCount,
                             SourceEnded, TooManyFrames, MarkerModel, UnsupportedSampleRate, Io>;

  template <class T>
    requires std::is_constructible_v<Value, T&&>
  ContainerError(T&& v) : value_(std::forward<T>(v)) {}  // NOLINT: kinds convert implicitly
  // Copies, moves and comparison are compiled once, in the library, rather
  // than in every unit that handles the variant.
  ContainerError(const ContainerError&);
  ContainerError(ContainerError&&) noexcept;
  ContainerError& operator=(const ContainerError&);
  ContainerError& operator=(ContainerError&&) noexcept;
  ~ContainerError();

  // A failed write of the platform, as Io.
  static ContainerError io(const std::error_code& ec);

  const Value& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }

  std::string_view name() const;
  // The fixed English text with the fields filled in.
  std::string display() const;
  // The structural form: `UnsupportedChannels { n_channels: 3 }`.
  std::string debug() const;

  bool operator==(const ContainerError&) const;

 private:
  Value value_;
};

}  // namespace sacd_core::audio::container::error
