#include "sacd_core/audio/muted.hpp"

#include <algorithm>

namespace sacd_core::audio::muted {

std::vector<std::uint8_t> unavailable_channels(std::uint8_t n_channels, std::uint32_t mute_flags) {
  std::vector<std::uint8_t> out;
  if (n_channels != 5 && n_channels != 6) return out;
  auto flag = [&](unsigned i) { return ((mute_flags >> (8 * (i - 1))) & 1U) != 0; };
  if (flag(1)) out.insert(out.end(), {1, 2});
  if (flag(3)) out.push_back(3);
  if (flag(4) && n_channels == 6) out.push_back(4);
  if (flag(2)) {
    if (n_channels == 6) {
      out.insert(out.end(), {5, 6});
    } else {
      out.insert(out.end(), {4, 5});
    }
  }
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

FrameBytes frame_bytes(std::span<const std::vector<std::uint8_t>> planes, std::uint8_t channel) {
  if (channel == 0 || channel > planes.size() || planes[channel - 1].empty()) return FrameBytes{true, 0};
  const std::vector<std::uint8_t>& p = planes[channel - 1];
  const std::uint8_t first = p.front();
  const bool mixed = std::ranges::any_of(p, [first](std::uint8_t b) { return b != first; });
  return FrameBytes{mixed, first};
}

std::uint64_t max_decodable_frame_bytes(std::uint8_t n_channels) {
  return 2ULL * n_channels * 4704 + 2048;
}

}  // namespace sacd_core::audio::muted
