#include "sacd_core/audio/container/dsf.hpp"

#include <algorithm>
#include <cstring>

#include "sacd_core/audio/container/dff.hpp"

namespace sacd_core::audio::container::dsf {
namespace {

using error::ContainerError;

constexpr std::size_t kChannelFrameBytes = 4704;

template <class T>
void put_le(std::vector<std::uint8_t>& out, T v) {
  for (std::size_t i = 0; i < sizeof(T); ++i)
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
}
void put_id(std::vector<std::uint8_t>& out, const char (&id)[5]) { out.insert(out.end(), id, id + 4); }

// DSF stores the earliest sample in the least significant bit.
constexpr std::array<std::uint8_t, 256> kReversed = [] {
  std::array<std::uint8_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v) {
    unsigned r = 0;
    for (unsigned b = 0; b < 8; ++b)
      if (v & (1U << b)) r |= 0x80U >> b;
    t[v] = static_cast<std::uint8_t>(r);
  }
  return t;
}();

// `n` bytes bit-reversed into `out`: eight at a time by swapping bit
// pairs, pairs of pairs and nibbles inside each byte (a loop the compiler
// vectorises), the rest by the table.
void reverse_bits(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, in + i, 8);
    v = (v >> 1 & 0x5555555555555555ULL) | (v & 0x5555555555555555ULL) << 1;
    v = (v >> 2 & 0x3333333333333333ULL) | (v & 0x3333333333333333ULL) << 2;
    v = (v >> 4 & 0x0F0F0F0F0F0F0F0FULL) | (v & 0x0F0F0F0F0F0F0F0FULL) << 4;
    std::memcpy(out + i, &v, 8);
  }
  for (; i < n; ++i) out[i] = kReversed[in[i]];
}

}  // namespace

std::uint32_t channel_type(std::uint8_t channels) {
  switch (channels) {
    case 1: return 1;
    case 2: return 2;
    case 5: return 6;
    case 6: return 7;
    default: return 0;
  }
}

std::expected<void, ContainerError> write_dsf(Sink& w, const TrackMeta& meta, std::uint32_t frame_count,
                                              const FrameSource& source) {
  return write_dsf(w, meta, frame_count, FrameFill([&source](Frame& into) -> std::expected<void, ContainerError> {
                     auto frame = source();
                     if (!frame) return std::unexpected(std::move(frame.error()));
                     into = std::move(*frame);
                     return {};
                   }));
}

std::expected<void, ContainerError> write_dsf(Sink& w, const TrackMeta& meta, std::uint32_t frame_count,
                                              const FrameFill& fill) {
  const std::uint8_t c = meta.channel_count;
  if (channel_type(c) == 0) return std::unexpected(ContainerError::UnsupportedChannels{c});
  if (meta.sample_rate != dff::kSampleRate) return std::unexpected(ContainerError::UnsupportedSampleRate{meta.sample_rate});

  const auto tag = meta.id3_v2();
  const std::uint64_t per_channel = std::uint64_t{frame_count} * kChannelFrameBytes;
  const std::uint64_t blocks = (per_channel + kBlockBytes - 1) / kBlockBytes;
  const std::uint64_t data = std::uint64_t{c} * blocks * kBlockBytes;
  const std::uint64_t t = tag.size();

  std::vector<std::uint8_t> head;
  head.reserve(kHeadBytes);
  put_id(head, "DSD ");
  put_le(head, std::uint64_t{28});
  put_le(head, kHeadBytes + data + t);
  put_le(head, t > 0 ? kHeadBytes + data : std::uint64_t{0});
  put_id(head, "fmt ");
  put_le(head, std::uint64_t{52});
  put_le(head, std::uint32_t{1});  // format version
  put_le(head, std::uint32_t{0});  // raw DSD
  put_le(head, channel_type(c));
  put_le(head, std::uint32_t{c});
  put_le(head, dff::kSampleRate);
  put_le(head, std::uint32_t{1});  // bits per sample
  put_le(head, std::uint64_t{frame_count} * 37632);
  put_le(head, kBlockBytes);
  put_le(head, std::uint32_t{0});
  put_id(head, "data");
  put_le(head, 12 + data);
  if (auto r = put(w, head); !r) return r;

  // One block per channel, filled alike: every frame brings each channel
  // the same number of bytes. A full row goes out as it lies in the file.
  std::vector<std::uint8_t> row(std::size_t{c} * kBlockBytes);
  std::size_t used = 0;
  std::uint64_t rows = 0;
  Frame frame;
  for (std::uint32_t i = 0; i < frame_count; ++i) {
    if (auto r = fill(frame); !r) return std::unexpected(std::move(r.error()));
    if (frame.size() != c) return std::unexpected(ContainerError::FrameChannelMismatch{i, c, frame.size()});
    for (const auto& channel : frame) {
      if (channel.size() != kChannelFrameBytes)
        return std::unexpected(ContainerError::FrameLengthMismatch{i, kChannelFrameBytes, channel.size()});
    }
    for (std::size_t at = 0; at < kChannelFrameBytes;) {
      const std::size_t take = std::min<std::size_t>(kChannelFrameBytes - at, kBlockBytes - used);
      for (std::size_t ch = 0; ch < c; ++ch) reverse_bits(frame[ch].data() + at, take, row.data() + ch * kBlockBytes + used);
      at += take;
      used += take;
      if (used == kBlockBytes) {
        if (auto r = put(w, row); !r) return r;
        ++rows;
        used = 0;
      }
    }
  }
  if (used > 0) {
    for (std::size_t ch = 0; ch < c; ++ch) {
      std::fill_n(row.begin() + static_cast<std::ptrdiff_t>(ch * kBlockBytes + used), kBlockBytes - used, std::uint8_t{0});
    }
    if (auto r = put(w, row); !r) return r;
    ++rows;
  }
  if (rows != blocks) return std::unexpected(ContainerError::DsfBlockCount{rows, blocks});
  if (t > 0) return put(w, tag);
  return {};
}

}  // namespace sacd_core::audio::container::dsf
