#pragma once
// Deterministic DSD test signals. DsdSignal: one first-order sigma-delta
// sine per channel, each channel on its own tone, so that swapped channels
// or a reversed bit order show up in the PCM a decoder makes of it.
// DsdSource: the encoder's material, frame after frame: second-order
// sigma-delta sines (each channel on its own tone, as real DSD is shaped),
// constant byte patterns and pseudo-random bits.
#include <array>
#include <cstdint>
#include <vector>

namespace kit {

class DsdSignal {
 public:
  explicit DsdSignal(unsigned channels);
  // The tone of a channel in Hz.
  static double tone_hz(unsigned channel);
  // The next 1/75 s: 4704 bytes per channel, earliest sample in the most
  // significant bit.
  std::vector<std::vector<std::uint8_t>> next_planar();
  // The next frame interleaved by byte (byte 0 of every channel, then byte 1...).
  std::vector<std::uint8_t> next_interleaved();

 private:
  unsigned channels_;
  std::uint64_t sample_ = 0;
  std::vector<double> integrator_;
};

enum class DsdKind {
  sigma_delta,  // second-order sigma-delta sines
  silence,      // 0x69 in every byte
  zeros,        // 0x00
  ones,         // 0xFF
  alternating,  // 0xAA
  alternating_inverse,  // 0x55
  random,       // pseudo-random bits from the seed
};

class DsdSource {
 public:
  DsdSource(DsdKind kind, unsigned channels, std::uint64_t seed = 1);
  // The next frame: one 4704-byte plane per channel, back to back in
  // channel order, earliest sample in the most significant bit.
  std::vector<std::uint8_t> next_frame();
  // The next frame as one 4704-byte plane per channel.
  std::vector<std::vector<std::uint8_t>> next_planes();

 private:
  DsdKind kind_;
  unsigned channels_;
  std::uint64_t sample_ = 0;
  std::uint64_t state_;
  std::vector<double> first_;
  std::vector<double> second_;
};

// A sine at a chosen level on some channels, the 0x69 idle pattern on the
// others. A fourth-order error-feedback modulator (noise transfer function
// ((1 - 1/z) / (1 - 0.807/z))^4, at most 1.5 out of band) keeps its own
// noise below 6 kHz near -130 dBFS, so levels down to about -120 dBFS are
// what they claim; meant for small signals (well under -6 dBFS).
class DsdTone {
 public:
  // `rms_dbfs`: the sine's RMS level against full scale (+/-1).
  DsdTone(std::vector<bool> sounding, double rms_dbfs, double hz = 1000.0);
  // The next 1/75 s: 4704 bytes per channel.
  std::vector<std::vector<std::uint8_t>> next_planar();

 private:
  std::vector<bool> sounding_;
  double amplitude_;
  double hz_;
  std::uint64_t sample_ = 0;
  struct State {
    std::array<double, 4> e{};  // past quantisation errors, newest first
    std::array<double, 4> u{};  // past shaped errors (output minus input), newest first
  };
  std::vector<State> state_;
};

}  // namespace kit
