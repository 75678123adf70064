#include "kit/dsd.hpp"

#include <cmath>
#include <numbers>

namespace kit {

DsdSignal::DsdSignal(unsigned channels) : channels_(channels), integrator_(channels, 0.0) {}

double DsdSignal::tone_hz(unsigned channel) { return 500.0 + 300.0 * channel; }

std::vector<std::vector<std::uint8_t>> DsdSignal::next_planar() {
  constexpr std::size_t kBytes = 4704;
  constexpr double kRate = 2822400.0;
  std::vector<std::vector<std::uint8_t>> out(channels_, std::vector<std::uint8_t>(kBytes));
  for (std::size_t byte = 0; byte < kBytes; ++byte) {
    for (unsigned bit = 0; bit < 8; ++bit) {
      const double t = static_cast<double>(sample_ + byte * 8 + bit) / kRate;
      for (unsigned ch = 0; ch < channels_; ++ch) {
        const double x = 0.5 * std::sin(2.0 * std::numbers::pi * tone_hz(ch) * t);
        const bool one = integrator_[ch] >= 0.0;
        integrator_[ch] += x - (one ? 1.0 : -1.0);
        if (one) out[ch][byte] |= static_cast<std::uint8_t>(0x80U >> bit);
      }
    }
  }
  sample_ += kBytes * 8;
  return out;
}

std::vector<std::uint8_t> DsdSignal::next_interleaved() {
  const auto planar = next_planar();
  std::vector<std::uint8_t> out;
  out.reserve(planar.size() * 4704);
  for (std::size_t i = 0; i < 4704; ++i)
    for (const auto& ch : planar) out.push_back(ch[i]);
  return out;
}

}  // namespace kit
