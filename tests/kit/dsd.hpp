#pragma once
// A deterministic DSD test signal: one first-order sigma-delta sine per
// channel, each channel on its own tone, so that swapped channels or a
// reversed bit order show up in the PCM a decoder makes of it.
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

}  // namespace kit
