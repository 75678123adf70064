#pragma once
// Where extraction touches the image's audio bytes: reading one multiplexed
// frame by its packet slices (plain DSD split into two channel planes, or a
// DST frame's raw bytes), byte-interleaving channel planes into the layout
// of a DSDIFF sound chunk, and the number of decode workers.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sacd_core/audio/area.hpp"
#include "sacd_core/audio/container/error.hpp"
#include "sacd_core/audio/dst/decode.hpp"

namespace sacd_core::fs::source {
class ByteSource;
}

namespace orvisk::sacd::trevane::extract {

using ::sacd_core::audio::area::MultiplexedFrame;
using ::sacd_core::audio::area::PacketSlice;
using ::sacd_core::audio::container::error::ContainerError;
using ::sacd_core::audio::dst::DsdFrame;

// Bytes of the image for the frame readers: exactly out.size() bytes at
// `offset`, or the source's error text. A caller may put a read-ahead
// window behind it.
class FrameByteReader {
 public:
  virtual ~FrameByteReader() = default;
  virtual std::expected<void, std::string> read(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

// Reads straight from the image's byte source.
class SourceFrameReader final : public FrameByteReader {
 public:
  explicit SourceFrameReader(const ::sacd_core::fs::source::ByteSource& source) : source_(source) {}
  std::expected<void, std::string> read(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  const ::sacd_core::fs::source::ByteSource& source_;
};

// Serves the frame readers from a window of the image that one read fills,
// so that frames read in disc order cost one read per window rather than
// one per slice. A read outside the window refills it from that read's
// offset, never past `end` (where the bytes the caller will ask for end) nor
// past the image; a read as long as the window goes straight to the image.
// When a fill fails the read is tried on its own, so an error is the one a
// direct read gives.
class ReadAheadFrameReader final : public FrameByteReader {
 public:
  static constexpr std::size_t kWindowBytes = 33'554'432;  // half the byte source's largest read
  ReadAheadFrameReader(const ::sacd_core::fs::source::ByteSource& source, std::uint64_t end,
                       std::size_t window = kWindowBytes);
  std::expected<void, std::string> read(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  const ::sacd_core::fs::source::ByteSource& source_;
  std::uint64_t end_;
  std::size_t window_;
  std::vector<std::uint8_t> buffer_;  // only grows, so refills allocate nothing
  std::uint64_t start_ = 0;           // image offset of buffer_[0]
  std::size_t filled_ = 0;            // valid bytes of buffer_
};

// The window through which an area is read once: the reassembly reads the
// area into it chunk by chunk, and the frames it finishes are read back
// from the same bytes, so plain DSD goes from the image to the file in one
// pass. The last kCarryBytes of a chunk stay in front of the next one for
// a frame that began there. A read outside the window goes to the image.
class AreaWindow final : public FrameByteReader {
 public:
  static constexpr std::size_t kCarryBytes = 32 * 2048;  // twice the longest frame
  explicit AreaWindow(const ::sacd_core::fs::source::ByteSource& source) : source_(source) {}
  // The reassembly's read: `len` bytes at `offset`, valid until the next
  // call. A failed read is Truncated with every bit asked for missing.
  std::expected<std::span<const std::uint8_t>, ::sacd_core::audio::area::AudioError> chunk(std::uint64_t offset,
                                                                                         std::size_t len);
  std::expected<void, std::string> read(std::uint64_t offset, std::span<std::uint8_t> out) override;
  // The bytes at `offset` when the window holds all of them.
  std::optional<std::span<const std::uint8_t>> view(std::uint64_t offset, std::size_t len) const;

 private:
  const ::sacd_core::fs::source::ByteSource& source_;
  std::vector<std::uint8_t> buffer_;  // only grows
  std::uint64_t start_ = 0;           // image offset of buffer_[0]
  std::size_t filled_ = 0;
};

// Where the last byte of any slice of `frames` ends (0 without slices): the
// `end` of a read-ahead over those frames.
std::uint64_t frames_end(std::span<const MultiplexedFrame> frames);

// The input/output case of ContainerError with `text` and no system error:
// how extraction words its own stops ("extract cancelled", a short read ...).
ContainerError io_error(std::string text);

inline constexpr std::uint32_t kPlainFrameBytes = 9408;  // two channels of 4704 bytes, byte-interleaved

// Room for one plain frame that the caller keeps and reuses, so that reading
// frame after frame allocates nothing.
struct PlainFrame {
  std::vector<std::uint8_t> joined;  // the frame's bytes as stored
  DsdFrame frame;                    // two planes of 4704 bytes
};

// Reads a plain-DSD stereo frame into `into.frame`: even bytes channel 0,
// odd bytes channel 1. A read failure is "read: <source text>", another
// total than 9408 bytes "plain DSD frame: FrameLenMismatch { need: 9408,
// have: N }", both as the I/O case of ContainerError.
std::expected<void, ContainerError> read_plain_dsd_frame(std::span<const PacketSlice> slices,
                                                          FrameByteReader& reader, PlainFrame& into);
// The same read and check, leaving the frame as stored in `into.joined`
// (`into.frame` untouched), for writers that take it byte-interleaved.
std::expected<void, ContainerError> read_plain_dsd_bytes(std::span<const PacketSlice> slices,
                                                          FrameByteReader& reader, PlainFrame& into);

// The raw bytes of frame `cursor` of a DST area; the cursor moves past the
// frame before it is read, so a failed read still consumes it. A cursor at
// the end of the list fails with SourceEnded {expected, cursor}.
std::expected<std::vector<std::uint8_t>, ContainerError> read_frame_dst(std::span<const MultiplexedFrame> frames,
                                                                        std::size_t& cursor, FrameByteReader& reader,
                                                                        std::uint32_t expected);

// Byte i of plane c at i * planes + c; shorter planes leave zeros. An empty
// list gives an empty buffer.
std::vector<std::uint8_t> interleave_planar(std::span<const std::vector<std::uint8_t>> planes);

// interleave_planar of the frame's planes, which are released.
std::vector<std::uint8_t> map_interleave(DsdFrame&& frame);

// The processors this process may run on (its CPU affinity), else the
// number the system reports; at least 1.
unsigned decode_threads();

}  // namespace orvisk::sacd::trevane::extract
