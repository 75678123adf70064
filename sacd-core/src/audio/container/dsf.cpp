#include "sacd_core/audio/container/dsf.hpp"

#include <algorithm>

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

  // Each queue holds less than one block plus one frame of its channel.
  std::vector<std::vector<std::uint8_t>> queues(c);
  for (auto& q : queues) q.reserve(kBlockBytes + kChannelFrameBytes);
  std::vector<std::uint8_t> block(kBlockBytes);
  std::uint64_t rows = 0;
  // Takes up to one block from every queue in channel order, zero-filling.
  const auto write_row = [&]() -> std::expected<void, ContainerError> {
    for (auto& q : queues) {
      const std::size_t take = std::min<std::size_t>(q.size(), kBlockBytes);
      std::copy_n(q.begin(), take, block.begin());
      std::fill(block.begin() + static_cast<std::ptrdiff_t>(take), block.end(), std::uint8_t{0});
      q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(take));
      if (auto r = put(w, block); !r) return r;
    }
    ++rows;
    return {};
  };

  for (std::uint32_t i = 0; i < frame_count; ++i) {
    auto frame = source();
    if (!frame) return std::unexpected(std::move(frame.error()));
    if (frame->size() != c) return std::unexpected(ContainerError::FrameChannelMismatch{i, c, frame->size()});
    for (const auto& channel : *frame) {
      if (channel.size() != kChannelFrameBytes)
        return std::unexpected(ContainerError::FrameLengthMismatch{i, kChannelFrameBytes, channel.size()});
    }
    for (std::size_t ch = 0; ch < c; ++ch) {
      for (std::uint8_t b : (*frame)[ch]) queues[ch].push_back(kReversed[b]);
    }
    while (queues[0].size() >= kBlockBytes) {
      if (auto r = write_row(); !r) return r;
    }
  }
  if (!queues[0].empty()) {
    if (auto r = write_row(); !r) return r;
  }
  if (rows != blocks) return std::unexpected(ContainerError::DsfBlockCount{rows, blocks});
  if (t > 0) return put(w, tag);
  return {};
}

}  // namespace sacd_core::audio::container::dsf
