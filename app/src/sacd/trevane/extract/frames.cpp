/*
 * Gathers audio frames that lie in slices across a byte source into contiguous buffers, and splits
 * or interleaves their channels. The frame functions work through a FrameByteReader, which may
 * read directly, through a read-ahead window, or out of the area chunk that was loaded last. Plain
 * DSD is joined, checked for its fixed size and split into two planes; a DST frame is returned
 * joined as it is.
 */
#include "orvisk/sacd/trevane/extract/frames.hpp"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "sacd_core/base/debug_text.hpp"
#include "sacd_core/io/source.hpp"

namespace orvisk::sacd::trevane::extract {

ContainerError io_error(std::string text) {
  using Io = ::sacd_core::error::SacdError::Io;
  return ContainerError::Io{Io{Io::Kind::Other, std::nullopt, std::move(text)}};
}

namespace {

std::expected<void, ContainerError> read_slices(std::span<const PacketSlice> slices, FrameByteReader& reader,
                                                std::vector<std::uint8_t>& out) {
  // The full size is set before reading, so each slice goes straight to its place: slices of 2000
  // and 1500 bytes land at 0 and 2000. After a failed read, out is only partly filled.
  std::size_t total = 0;
  for (const PacketSlice& s : slices) total += s.len;
  out.resize(total);
  std::size_t at = 0;
  for (const PacketSlice& s : slices) {
    if (auto r = reader.read(s.offset, std::span(out).subspan(at, s.len)); !r) return std::unexpected(io_error("read: " + r.error()));
    at += s.len;
  }
  return {};
}

}  // namespace

std::expected<void, std::string> SourceFrameReader::read(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (auto r = source_.read_into(offset, out); !r) return std::unexpected(r.error().display());
  return {};
}

ReadAheadFrameReader::ReadAheadFrameReader(const ::sacd_core::fs::source::ByteSource& source, std::uint64_t end,
                                           std::size_t window)
    : source_(source),
      end_(end),
      window_(std::clamp<std::size_t>(window, 1, ::sacd_core::fs::source::READ_WINDOW_LIMIT)) {}

// Serves a request from the window if it lies wholly inside, else refills the window from offset,
// else reads just the requested bytes.
std::expected<void, std::string> ReadAheadFrameReader::read(std::uint64_t offset, std::span<std::uint8_t> out) {
  // Compares with what is left after the offset instead of adding, so nothing can wrap. With
  // start_ 1000 and filled_ 4096, a read at 1100 may take up to 3996 bytes.
  if (offset >= start_ && offset - start_ <= filled_ && out.size() <= filled_ - (offset - start_)) {
    std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(offset - start_), out.size(), out.begin());
    return {};
  }
  // The refill may overwrite the buffer and then fail, so the old window is given up first.
  filled_ = 0;
  const std::uint64_t stop = std::min(end_, source_.len());
  // With a window of 4096 and stop at 10000, a read at 9000 fills 1000 bytes; at or past stop it
  // fills none.
  const std::uint64_t fill = offset < stop ? std::min<std::uint64_t>(window_, stop - offset) : 0;
  if (fill >= out.size() && fill > 0 && out.size() < window_) {
    if (buffer_.size() < fill) buffer_.resize(static_cast<std::size_t>(fill));
    if (source_.read_into(offset, std::span(buffer_).first(static_cast<std::size_t>(fill)))) {
      start_ = offset;
      filled_ = static_cast<std::size_t>(fill);
      std::copy_n(buffer_.begin(), out.size(), out.begin());
      return {};
    }
  }
  // Takes requests as large as the window or reaching past stop. It also retries after a failed
  // refill, since the unreadable bytes may lie beyond the ones asked for.
  if (auto r = source_.read_into(offset, out); !r) return std::unexpected(r.error().display());
  return {};
}

std::expected<std::span<const std::uint8_t>, ::sacd_core::audio::area::AudioError> AreaWindow::chunk(
    std::uint64_t offset, std::size_t len) {
  // When this chunk follows directly on the last, the tail of the old bytes is kept in front of
  // it, so that view() can serve a slice that crosses the border.
  const std::size_t carry = filled_ > 0 && offset == start_ + filled_ ? std::min(filled_, kCarryBytes) : 0;
  // Room for the longest carry from the start: growing later would copy
  // the buffer into new memory, whose every page faults on first touch.
  if (buffer_.size() < carry + len) buffer_.resize(kCarryBytes + len);
  std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(filled_ - carry),
            buffer_.begin() + static_cast<std::ptrdiff_t>(filled_), buffer_.begin());
  const std::span<std::uint8_t> into = std::span(buffer_).subspan(carry, len);
  if (!source_.read_into(offset, into)) {
    // The buffer no longer matches start_; an empty window also keeps the next chunk from carrying
    // stale bytes.
    filled_ = 0;
    return std::unexpected(::sacd_core::audio::area::AudioError::Truncated{8 * len, 0});
  }
  // With offset 10000, a carry of 200 and len 4000, the window runs from 9800 to 14000. The
  // returned span leaves out the carry and holds until the next call of chunk().
  start_ = offset - carry;
  filled_ = carry + len;
  return into;
}

std::optional<std::span<const std::uint8_t>> AreaWindow::view(std::uint64_t offset, std::size_t len) const {
  if (offset < start_ || offset - start_ > filled_ || len > filled_ - (offset - start_)) return std::nullopt;
  return std::span<const std::uint8_t>(buffer_).subspan(static_cast<std::size_t>(offset - start_), len);
}

// A miss goes to the source and leaves the window as it is, so spans handed out earlier stay
// valid.
std::expected<void, std::string> AreaWindow::read(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (const auto held = view(offset, out.size())) {
    std::copy(held->begin(), held->end(), out.begin());
    return {};
  }
  if (auto r = source_.read_into(offset, out); !r) return std::unexpected(r.error().display());
  return {};
}

// Gives the offset just past the furthest slice, or 0 without slices. A sum that would overflow is
// held at UINT64_MAX.
std::uint64_t frames_end(std::span<const MultiplexedFrame> frames) {
  std::uint64_t end = 0;
  for (const MultiplexedFrame& f : frames) {
    for (const PacketSlice& s : f.slices) end = std::max(end, s.offset > UINT64_MAX - s.len ? UINT64_MAX : s.offset + s.len);
  }
  return end;
}

std::expected<void, ContainerError> read_plain_dsd_bytes(std::span<const PacketSlice> slices,
                                                          FrameByteReader& reader, PlainFrame& into) {
  if (auto r = read_slices(slices, reader, into.joined); !r) return r;
  if (into.joined.size() != kPlainFrameBytes) {
    return std::unexpected(io_error("plain DSD frame: " + ::sacd_core::debug_text::Fields("FrameLenMismatch")
                                                              .num("need", kPlainFrameBytes)
                                                              .num("have", into.joined.size())
                                                              .str()));
  }
  return {};
}

std::expected<void, ContainerError> read_plain_dsd_frame(std::span<const PacketSlice> slices,
                                                          FrameByteReader& reader, PlainFrame& into) {
  if (auto r = read_plain_dsd_bytes(slices, reader, into); !r) return r;
  constexpr std::uint32_t half = kPlainFrameBytes / 2;
  DsdFrame& f = into.frame;
  // A reused frame that already has these sizes keeps its memory, on which the chunked encoder's
  // swapping relies.
  f.planes.resize(2);
  f.planes[0].resize(half);
  f.planes[1].resize(half);
  f.frame_len = half;
  f.channels = 2;
  // Through plain pointers: stores through a vector's bytes could change
  // the vector itself as far as the compiler knows, which keeps it from
  // vectorising the loop.
  const std::uint8_t* in = into.joined.data();
  std::uint8_t* left = f.planes[0].data();
  std::uint8_t* right = f.planes[1].data();
  // Bytes alternate between the channels: a b c d gives a c on the left and b d on the right.
  for (std::uint32_t i = 0; i < half; ++i) {
    left[i] = in[2 * i];
    right[i] = in[2 * i + 1];
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, ContainerError> read_frame_dst(std::span<const MultiplexedFrame> frames,
                                                                        std::size_t& cursor, FrameByteReader& reader,
                                                                        std::uint32_t expected) {
  if (cursor >= frames.size()) {
    const auto got = static_cast<std::uint32_t>(std::min<std::size_t>(cursor, UINT32_MAX));
    return std::unexpected(ContainerError::SourceEnded{expected, got});
  }
  // The cursor moves on before the read, so a frame that fails to read is still used up.
  const MultiplexedFrame& frame = frames[cursor++];
  std::vector<std::uint8_t> bytes;
  if (auto r = read_slices(frame.slices, reader, bytes); !r) return std::unexpected(r.error());
  return bytes;
}

// Shorter planes are padded with zeros up to the longest: {1, 2, 3} and {9} give 1 9 2 0 3 0. No
// planes give an empty result.
std::vector<std::uint8_t> interleave_planar(std::span<const std::vector<std::uint8_t>> planes) {
  const std::size_t n = std::max<std::size_t>(planes.size(), 1);
  std::size_t longest = 0;
  for (const auto& p : planes) longest = std::max(longest, p.size());
  std::vector<std::uint8_t> out(n * longest, 0);
  for (std::size_t c = 0; c < planes.size(); ++c) {
    const auto& p = planes[c];
    for (std::size_t i = 0; i < p.size(); ++i) out[i * n + c] = p[i];
  }
  return out;
}

std::vector<std::uint8_t> map_interleave(DsdFrame&& frame) {
  // Taking the planes over frees them on return instead of leaving them with the caller.
  DsdFrame owned = std::move(frame);
  return interleave_planar(owned.planes);
}

// Counts the CPUs this process may run on, so one pinned to 4 of 16 gets 4. If the mask cannot be
// read, the hardware count is used, which may be 0 and is then raised to 1.
unsigned decode_threads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(std::thread::hardware_concurrency(), 1u);
}

}  // namespace orvisk::sacd::trevane::extract
