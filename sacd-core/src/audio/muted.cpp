/*
 * Works out which channels a word of mute flags marks, reduces the bytes of one channel to a value
 * and a mixed flag, and reports marked channels that are not constant silence. The findings step
 * walks two parallel tables, so results[w][j] must belong to channel marked[w][j] of window w.
 * Where the two differ in length, the shorter one ends the walk.
 */
#include "sacd_core/audio/muted.hpp"

#include <algorithm>
#include <bit>

namespace sacd_core::audio::muted {

std::vector<std::uint8_t> unavailable_channels(std::uint8_t n_channels, std::uint32_t mute_flags) {
  std::vector<std::uint8_t> out;
  if (n_channels != 5 && n_channels != 6) return out;
  // Flag i is the lowest bit of byte i - 1 of the word, so flag(2) reads bit 8 and a word of
  // 0x00000100 sets that flag alone.
  auto flag = [&](unsigned i) { return ((mute_flags >> (8 * (i - 1))) & 1U) != 0; };
  if (flag(1)) out.insert(out.end(), {1, 2});
  if (flag(3)) out.push_back(3);
  if (flag(4) && n_channels == 6) out.push_back(4);
  // This flag covers a pair whose numbers depend on the layout: 5 and 6 with six channels, but 4
  // and 5 with five, where number 4 is not taken by flag 4.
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
  // Channel numbers start at 1. A number out of range or an empty plane comes back as mixed, so it
  // cannot pass for constant silence.
  if (channel == 0 || channel > planes.size() || planes[channel - 1].empty()) return FrameBytes{true, 0};
  const std::vector<std::uint8_t>& p = planes[channel - 1];
  const std::uint8_t first = p.front();
  const bool mixed = std::ranges::any_of(p, [first](std::uint8_t b) { return b != first; });
  return FrameBytes{mixed, first};
}

// Silence is judged by equal counts of ones and zeros: 0x69 has four bits set and passes, 0x00 has
// none and fails.
bool is_silence_byte(std::uint8_t b) { return std::popcount(b) == 4; }

namespace {

bool marks(std::span<const std::vector<std::uint8_t>> marked, std::size_t w, std::uint8_t c) {
  return std::ranges::find(marked[w], c) != marked[w].end();
}

}  // namespace

std::vector<Finding> findings(std::span<const std::vector<std::uint8_t>> marked,
                              std::span<const std::vector<ChannelResults>> results, bool boundary_rule) {
  std::vector<Finding> out;
  auto silent = [](const std::pair<std::uint32_t, FrameBytes>& r) {
    return !r.second.mixed && is_silence_byte(r.second.byte);
  };
  for (std::size_t w = 0; w < marked.size() && w < results.size(); ++w) {
    for (std::size_t j = 0; j < marked[w].size() && j < results[w].size(); ++j) {
      const std::uint8_t c = marked[w][j];
      auto first = results[w][j].begin();
      auto last = results[w][j].end();
      // If the channel was not marked in the window before, frames ahead of the first silent one
      // are skipped, as the mute may start inside this window.
      if (boundary_rule && w > 0 && !marks(marked, w - 1, c)) first = std::find_if(first, last, silent);
      if (boundary_rule && w + 1 < marked.size() && !marks(marked, w + 1, c) && first != last) {
        // Up to the last silent frame, which itself is left out; none: nothing.
        const auto r = std::find_if(std::make_reverse_iterator(last), std::make_reverse_iterator(first), silent);
        // The base of a reverse iterator lies one past its element: with the last silent frame at
        // index 4 the base is 5, so the checked range ends before 4.
        last = r == std::make_reverse_iterator(first) ? first : std::prev(r.base());
      }
      if (first == last) continue;
      const std::uint8_t byte = first->second.byte;
      // The first frame is the reference for the rest. A break in the run takes precedence over a
      // wrong constant byte, so a channel yields at most one finding per window.
      const auto broken = std::find_if(first, last, [&](const auto& r) { return r.second.mixed || r.second.byte != byte; });
      const auto window = static_cast<std::uint32_t>(w);
      if (broken != last) {
        out.push_back(Finding{Finding::Kind::Changes, window, c, broken->first, 0});
      } else if (!is_silence_byte(byte)) {
        out.push_back(Finding{Finding::Kind::NotSilence, window, c, 0, byte});
      }
    }
  }
  return out;
}

// The ULL factor makes the product 64 bits wide. Two channels give 2 * 2 * 4704 + 2048 = 20864.
std::uint64_t max_decodable_frame_bytes(std::uint8_t n_channels) {
  return 2ULL * n_channels * 4704 + 2048;
}

}  // namespace sacd_core::audio::muted
