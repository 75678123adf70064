/*
 * Gives container write errors their name, their message and their debug text. The failure is one
 * alternative of the variant value_, and name, display and debug reach it through std::visit, so
 * an alternative must supply kName and its own display. An operating system error enters through
 * ContainerError::io, which keeps the Io payload that SacdError builds.
 */
#include "sacd_core/audio/container/error.hpp"

#include <fmt/format.h>

namespace sacd_core::audio::container::error {

using E = ContainerError;

std::string E::UnsupportedChannels::display() const {
  // One channel is written (as "C   "), so the text lists it.
  return fmt::format(
      "N_Channels {} has no DSDIFF channel layout (expected 1, 2, 5 or 6; 2, 5 or 6 for an Edited Master)",
      n_channels);
}
std::string E::FrameLengthMismatch::display() const {
  return fmt::format("frame {} length mismatch: index said {} bytes, stream gave {}", frame, expected, got);
}
std::string E::FrameChannelMismatch::display() const {
  return fmt::format("frame {} channel count mismatch: expected {} channels, got {}", frame, expected, got);
}
std::string E::DsfBlockCount::display() const {
  return fmt::format("DSF block count invariant: emitted {} blocks, expected {}", emitted, expected);
}
std::string E::SourceEnded::display() const {
  return fmt::format("frame source ended early: expected {} frames, got {}", expected, got);
}
std::string E::TooManyFrames::display() const {
  return fmt::format("track has {} frames, more than DSDIFF numFrames (u32) can hold", frames);
}
std::string E::MarkerModel::display() const { return fmt::format("marker model error - {}", text); }
std::string E::UnsupportedSampleRate::display() const {
  // Only 2822400 Hz is written; the text offers nothing else.
  return fmt::format("DSD sample rate {} Hz is not supported (expected 2822400)", rate);
}
std::string E::Io::display() const { return "container write I/O error: " + error.message; }

// Goes through SacdError, so the error message is built in one place. The dereference relies on
// from_error_code yielding the Io alternative.
ContainerError ContainerError::io(const std::error_code& ec) {
  const auto e = sacd_core::error::SacdError::from_error_code(ec);
  return Io{*e.get_if<sacd_core::error::SacdError::Io>()};
}

std::string_view ContainerError::name() const {
  return std::visit([](const auto& k) { return k.kName; }, value_);
}

std::string ContainerError::display() const {
  return std::visit([](const auto& k) { return k.display(); }, value_);
}

std::string ContainerError::debug() const {
  return std::visit(
      [](const auto& k) -> std::string {
        using K = std::decay_t<decltype(k)>;
        // MarkerModel and Io carry one text, shown quoted inside the name instead of as a list of
        // fields.
        if constexpr (std::is_same_v<K, MarkerModel>) {
          return debug_text::wrapped(k.kName, debug_text::quoted(k.text));
        } else if constexpr (std::is_same_v<K, Io>) {
          return debug_text::wrapped(k.kName, debug_text::quoted(k.error.message));
        } else {
          // Any other alternative lists its members through fields(), so a new one needs that
          // method or a branch above.
          debug_text::Fields f(k.kName);
          k.fields(f);
          return f.str();
        }
      },
      value_);
}

// The move operations below are declared noexcept, so a throwing move of Value would end in
// std::terminate. This stops such an alternative at compile time.
static_assert(std::is_nothrow_move_constructible_v<ContainerError::Value>);
ContainerError::ContainerError(const ContainerError&) = default;
ContainerError::ContainerError(ContainerError&&) noexcept = default;
ContainerError& ContainerError::operator=(const ContainerError&) = default;
ContainerError& ContainerError::operator=(ContainerError&&) noexcept = default;
ContainerError::~ContainerError() = default;
bool ContainerError::operator==(const ContainerError&) const = default;

}  // namespace sacd_core::audio::container::error
