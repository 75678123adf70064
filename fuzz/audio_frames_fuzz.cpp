// Audio sectors and the reassembly of an area's frames over any bytes. The
// first byte picks the area's Frame_Format (DST, or plain DSD 2 or 3, or an
// undefined one), the second its channel count; the rest is the area.
#include <algorithm>
#include <array>
#include <vector>

#include "sacd_core/audio/area.hpp"
#include "sacd_core/audio/sector.hpp"

namespace {

namespace area = sacd_core::audio::area;
using sacd_core::audio::error::AudioError;

class Discard final : public area::FrameStream {
 public:
  // Calls byte_len() on each frame handed over, though the frame itself is dropped.
  bool frame(const area::MultiplexedFrame& f) override { return f.byte_len() < (std::uint64_t{1} << 40); }
  void lost(const area::LostSpan&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Both selector bytes must be there, or size - 2 below would wrap.
  if (size < 2) return 0;
  constexpr std::array<std::uint8_t, 4> kFormats = {0, 2, 3, 1};
  constexpr std::array<std::uint8_t, 4> kChannels = {2, 5, 6, 1};
  // The mask keeps the index within the four entries: the seed bytes {1, 0} give format 2 and two
  // channels, so reordering either table changes what the seeds mean.
  const std::uint8_t format = kFormats[data[0] & 3];
  const std::uint8_t channels = kChannels[data[1] & 3];
  const std::span<const std::uint8_t> bytes(data + 2, size - 2);

  // Each whole sector alone first: of 5000 bytes, the sectors at 0 and 2048 are checked.
  for (std::size_t at = 0; at + 2048 <= bytes.size(); at += 2048) {
    const auto sector = bytes.subspan(at, 2048);
    (void)sacd_core::audio::sector::check(sector, format);
    if (auto s = sacd_core::audio::sector::AudioSector::parse(sector, format)) (void)s->packet_offsets(format);
  }

  // Rounded down to whole sectors: 5000 bytes give 4096.
  const area::AreaSpan span{0, bytes.size() / 2048 * 2048, format, channels};
  const area::ReadFn read = [&](std::uint64_t offset, std::size_t len)
      -> std::expected<std::vector<std::uint8_t>, AudioError> {
    // A read at or past the end yields an empty result, not an error; the test also keeps the
    // subtraction below from wrapping.
    if (offset >= bytes.size()) return std::vector<std::uint8_t>{};
    const std::size_t n = std::min<std::uint64_t>(len, bytes.size() - offset);
    return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(offset + n));
  };
  // The same bounds as read, but the result is a view into the fuzz input instead of a copy.
  const area::ChunkFn chunk = [&](std::uint64_t offset, std::size_t len)
      -> std::expected<std::span<const std::uint8_t>, AudioError> {
    if (offset >= bytes.size()) return std::span<const std::uint8_t>{};
    return bytes.subspan(offset, std::min<std::uint64_t>(len, bytes.size() - offset));
  };
  (void)area::extract_frames_until(span, std::nullopt, read);
  (void)area::extract_frames_tolerant(span, read);
  Discard out;
  (void)area::stream_frames_tolerant(span, chunk, out);
  return 0;
}
