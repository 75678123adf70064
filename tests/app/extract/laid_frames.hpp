#pragma once
// DST frames of the kit signal laid in an in-memory image, for the tests of
// the decoder and of the writer threads it feeds.
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kit/audio.hpp"
#include "kit/dsd.hpp"
#include "orvisk/sacd/trevane/extract/parallel_decode.hpp"

namespace extract_test {

namespace ex = orvisk::sacd::trevane::extract;
using sacd_core::audio::area::MultiplexedFrame;
using sacd_core::audio::area::PacketSlice;

// An image in memory that counts the reads made of it.
class SpyReader final : public ex::FrameByteReader {
 public:
  std::vector<std::uint8_t> bytes;
  std::size_t reads = 0;
  std::expected<void, std::string> read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    ++reads;
    if (offset + out.size() > bytes.size()) return std::unexpected(std::string("past the end"));
    std::memcpy(out.data(), bytes.data() + offset, out.size());
    return {};
  }
};

struct Laid {
  SpyReader reader;
  std::vector<MultiplexedFrame> frames;
  std::vector<std::vector<std::vector<std::uint8_t>>> planes;  // what each frame decodes to
};

// Stereo frames with the given planes in DST framing, each frame's bytes in
// two slices, `gap` bytes between frames; frame `corrupt` is bytes that do
// not decode.
inline Laid lay_planes(std::vector<std::vector<std::vector<std::uint8_t>>> planes, std::size_t gap,
                       std::optional<std::size_t> corrupt = std::nullopt) {
  Laid l;
  l.reader.bytes.resize(64);
  for (std::size_t i = 0; i < planes.size(); ++i) {
    const auto& p = planes[i];
    std::vector<std::uint8_t> frame = kit::plain_in_dst_framing(2, [&](std::size_t c, std::size_t k) { return p[c][k]; });
    if (corrupt && *corrupt == i) {
      frame.assign(600, 0xA5);
      frame[0] = 0x80;
    }
    const std::uint64_t at = l.reader.bytes.size();
    const auto half = static_cast<std::uint16_t>(frame.size() / 2);
    l.frames.push_back(MultiplexedFrame{{PacketSlice{at, half}, PacketSlice{at + half, static_cast<std::uint16_t>(frame.size() - half)}}, 0, {}});
    l.reader.bytes.insert(l.reader.bytes.end(), frame.begin(), frame.end());
    l.reader.bytes.resize(l.reader.bytes.size() + gap);
  }
  l.planes = std::move(planes);
  return l;
}

// `n` frames of the kit signal.
inline Laid lay(std::size_t n, std::size_t gap, std::optional<std::size_t> corrupt = std::nullopt) {
  kit::DsdSignal signal(2);
  std::vector<std::vector<std::vector<std::uint8_t>>> planes;
  for (std::size_t i = 0; i < n; ++i) planes.push_back(signal.next_planar());
  return lay_planes(std::move(planes), gap, corrupt);
}

// `n` frames of a cheap pattern that differs from frame to frame, for long
// runs where the sound does not matter.
inline Laid lay_pattern(std::size_t n, std::optional<std::size_t> corrupt = std::nullopt) {
  std::vector<std::vector<std::vector<std::uint8_t>>> planes(n, std::vector<std::vector<std::uint8_t>>(2, std::vector<std::uint8_t>(4704)));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t c = 0; c < 2; ++c) {
      for (std::size_t k = 0; k < 4704; ++k) planes[i][c][k] = static_cast<std::uint8_t>(i * 31 + (i >> 8) * 7 + c * 101 + k);
    }
  }
  return lay_planes(std::move(planes), 0, corrupt);
}

inline ex::DecodeSettings settings(std::size_t threads, std::size_t chunk, std::uint64_t max_span = ex::kMaxChunkSpan) {
  ex::DecodeSettings s;
  s.threads = threads;
  s.chunk_frames = chunk;
  s.max_span = max_span;
  return s;
}

// The text an I/O failure carries, without the container's prefix.
inline std::string text(const ex::ContainerError& e) {
  const std::string shown = e.display();
  const std::string io = "container write I/O error: ";
  return shown.starts_with(io) ? shown.substr(io.size()) : shown;
}

}  // namespace extract_test
