/*
 * Produces repeatable one-bit test audio in frames of 4704 bytes per channel, which is 37632
 * samples or 1/75 s at 2822400 Hz. Three generators share the pattern: a sine is computed from a
 * running sample count, a feedback loop turns it into bits, and the bits are ORed into cleared
 * bytes from the top down. Sample count and loop state survive between calls, so successive frames
 * join without a break and the result depends on how many frames were taken before.
 */
#include "kit/dsd.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace kit {

DsdSignal::DsdSignal(unsigned channels) : channels_(channels), integrator_(channels, 0.0) {}

// Channels 0, 1 and 2 get 500, 800 and 1100 Hz. 500 Hz makes 6 2/3 cycles per frame, so the phase
// must carry over between frames.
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
        // The bit is chosen before this sample's input is added. From 0 with x = 0 the first bit
        // is 1 and the integrator drops to -1, so the next bit is 0.
        const bool one = integrator_[ch] >= 0.0;
        integrator_[ch] += x - (one ? 1.0 : -1.0);
        if (one) out[ch][byte] |= static_cast<std::uint8_t>(0x80U >> bit);
      }
    }
  }
  sample_ += kBytes * 8;
  return out;
}

// Draws on the same stream as next_planar(), so a call to either one uses up a frame.
std::vector<std::uint8_t> DsdSignal::next_interleaved() {
  const auto planar = next_planar();
  std::vector<std::uint8_t> out;
  out.reserve(planar.size() * 4704);
  for (std::size_t i = 0; i < 4704; ++i)
    for (const auto& ch : planar) out.push_back(ch[i]);
  return out;
}

// Forcing the low bit keeps the xorshift state non-zero, since zero would only ever yield zero.
// Seeds 2 and 3 therefore give the same bytes.
DsdSource::DsdSource(DsdKind kind, unsigned channels, std::uint64_t seed)
    : kind_(kind), channels_(channels), state_(seed | 1), first_(channels, 0.0), second_(channels, 0.0) {}

std::vector<std::uint8_t> DsdSource::next_frame() {
  constexpr std::size_t kBytes = 4704;
  constexpr double kRate = 2822400.0;
  std::vector<std::uint8_t> out(channels_ * kBytes);
  switch (kind_) {
    case DsdKind::silence: std::fill(out.begin(), out.end(), 0x69); break;
    // The buffer is already zero-filled.
    case DsdKind::zeros: break;
    case DsdKind::ones: std::fill(out.begin(), out.end(), 0xFF); break;
    case DsdKind::alternating: std::fill(out.begin(), out.end(), 0xAA); break;
    case DsdKind::alternating_inverse: std::fill(out.begin(), out.end(), 0x55); break;
    case DsdKind::random:
      for (auto& b : out) {
        // xorshift64*
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        b = static_cast<std::uint8_t>((state_ * 0x2545F4914F6CDD1DULL) >> 56);
      }
      break;
    case DsdKind::sigma_delta:
      for (unsigned ch = 0; ch < channels_; ++ch) {
        const double hz = 1000.0 + 700.0 * ch;
        for (std::size_t n = 0; n < kBytes * 8; ++n) {
          const double t = static_cast<double>(sample_ + n) / kRate;
          const double x = 0.4 * std::sin(2.0 * std::numbers::pi * hz * t);
          // The bit comes from the second integrator as the previous sample left it; the first
          // integrator is then updated before the second one adds it.
          const double y = second_[ch] >= 0.0 ? 1.0 : -1.0;
          first_[ch] += x - y;
          second_[ch] += first_[ch] - y;
          // Sample 10 of a channel lands in byte 1 of its plane under mask 0x20.
          if (y > 0) out[ch * kBytes + n / 8] |= static_cast<std::uint8_t>(0x80U >> (n % 8));
        }
      }
      break;
  }
  sample_ += kBytes * 8;
  return out;
}

std::vector<std::vector<std::uint8_t>> DsdSource::next_planes() {
  constexpr std::size_t kBytes = 4704;
  const auto frame = next_frame();
  std::vector<std::vector<std::uint8_t>> planes;
  for (std::size_t c = 0; c < channels_; ++c) {
    planes.emplace_back(frame.begin() + static_cast<std::ptrdiff_t>(c * kBytes),
                        frame.begin() + static_cast<std::ptrdiff_t>((c + 1) * kBytes));
  }
  return planes;
}

// The amplitude is the sine's peak: -20 dBFS RMS gives about 0.141. state_ takes its size from the
// member because the parameter has been moved from by then.
DsdTone::DsdTone(std::vector<bool> sounding, double rms_dbfs, double hz)
    : sounding_(std::move(sounding)),
      amplitude_(std::sqrt(2.0) * std::pow(10.0, rms_dbfs / 20.0)),
      hz_(hz),
      state_(sounding_.size()) {}

std::vector<std::vector<std::uint8_t>> DsdTone::next_planar() {
  constexpr std::size_t kBytes = 4704;
  constexpr double kRate = 2822400.0;
  constexpr double r = 0.807;
  // Numerator (1 - 1/z)^4 and denominator (1 - r/z)^4, without their
  // leading 1.
  constexpr std::array<double, 4> num = {-4.0, 6.0, -4.0, 1.0};
  constexpr std::array<double, 4> den = {-4.0 * r, 6.0 * r * r, -4.0 * r * r * r, r * r * r * r};
  std::vector<std::vector<std::uint8_t>> out(sounding_.size(), std::vector<std::uint8_t>(kBytes, 0x69));
  for (std::size_t ch = 0; ch < sounding_.size(); ++ch) {
    if (!sounding_[ch]) continue;
    // Bits are only ever ORed in, so the idle pattern has to be cleared first.
    std::fill(out[ch].begin(), out[ch].end(), 0);
    State& st = state_[ch];
    for (std::size_t n = 0; n < kBytes * 8; ++n) {
      const double t = static_cast<double>(sample_ + n) / kRate;
      const double x = amplitude_ * std::sin(2.0 * std::numbers::pi * hz_ * t);
      // v = x + (NTF - 1) e, from past errors and past shaped errors only.
      double v = x;
      // Index k holds the value from k + 1 samples ago, which is why the leading 1 of both
      // polynomials is left out.
      for (std::size_t k = 0; k < 4; ++k) v += num[k] * st.e[k] - den[k] * st.u[k];
      const double y = v >= 0.0 ? 1.0 : -1.0;
      // Shifts the histories by one, dropping the oldest entry. This must come after v is computed
      // and before the new errors go into slot 0.
      std::copy_backward(st.e.begin(), st.e.end() - 1, st.e.end());
      std::copy_backward(st.u.begin(), st.u.end() - 1, st.u.end());
      st.e[0] = y - v;
      st.u[0] = y - x;
      if (y > 0) out[ch][n / 8] |= static_cast<std::uint8_t>(0x80U >> (n % 8));
    }
  }
  sample_ += kBytes * 8;
  return out;
}

}  // namespace kit
