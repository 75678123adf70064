#pragma once
// The kit's DST frame builder: writes a DST frame's header bit by bit from
// the frame layout alone (segmentation, mapping, half-probability flags,
// filter coefficient sets and probability tables, plain or Rice-coded),
// followed by whatever A_Data a test wants. It codes no audio: a test gives
// A_Data bits and compares what decoders make of them. The element writers
// are public so a test can lay down a deliberately broken header.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "kit/image.hpp"

namespace kit::dst {

// Most significant bit first, no alignment.
class BitWriter {
 public:
  void put(std::uint64_t value, unsigned width);
  void bit(bool b) { put(b ? 1 : 0, 1); }
  // A run of q zeros ended by 1 (q = |r| >> m), m low bits of |r|, then a
  // sign bit (1 negative) when r is not 0.
  void rice(std::int64_t r, unsigned m);
  void append(const Bytes& bytes, std::size_t bits);
  std::size_t bits() const { return bits_; }
  // The bits so far, the last byte padded with zero bits.
  const Bytes& bytes() const { return out_; }

 private:
  Bytes out_;
  std::size_t bits_ = 0;
};

// Bits needed to write x (x >= 1).
unsigned width(std::uint64_t x);

struct Segmentation {
  bool same = true;  // one channel's segmentation, copied to all
  std::uint32_t resolution = 1;  // written before the first explicit length
  // Per written channel: the explicit segment lengths in resolution units;
  // the last segment (the rest of the channel) is never written.
  std::vector<std::vector<std::uint32_t>> lengths;
};

struct Mapping {
  bool same = true;  // channel 0's numbers, copied to all
  // Per written channel, per segment. Channel 0's first number is 0 and
  // not written.
  std::vector<std::vector<std::uint32_t>> ids;
};

struct CoefSet {
  std::vector<std::int32_t> coefs;  // tap 0 first; the order is their count
  int method = -1;                  // -1 plain, else 0..2 (coded)
  unsigned rice = 0;
};

struct Table {
  // 1..128. A length-1 table too carries its coded flag and entry, as
  // ffmpeg reads it.
  std::vector<std::uint32_t> entries;
  int method = -1;  // -1 plain, else 0..2 (coded; needs more entries than the method's taps)
  unsigned rice = 0;
};

struct Frame {
  std::uint8_t channels = 2;
  std::uint32_t frame_len = 4704;
  Segmentation filter_seg;
  std::optional<Segmentation> table_seg;  // nullopt: the same flag is set
  Mapping filter_map;
  std::optional<Mapping> table_map;  // nullopt: the same flag is set
  std::vector<bool> half_prob;       // per channel
  std::vector<CoefSet> filters;
  std::vector<Table> tables;
  Bytes adata;
  std::size_t adata_bits = 0;
};

struct Built {
  Bytes bytes;
  std::size_t header_bits = 0;  // A_Data starts here
};

// Reads a frame's header back into a description, bit by bit (the inverse
// of `build`: coded sets and tables keep their method and Rice parameter),
// with A_Data left in place after `header_bits`. nullopt when the header is
// cut short or holds a value the format does not allow.
std::optional<std::pair<Frame, Built>> read(const Bytes& bytes, std::uint8_t channels, std::uint32_t frame_len);

// Element writers, as the frame lays them down.
void write_segmentation(BitWriter& w, const Segmentation& s, std::uint32_t frame_len, std::uint32_t min_seg);
void write_mapping(BitWriter& w, const Mapping& m);
void write_coefs(BitWriter& w, const CoefSet& c);
void write_table(BitWriter& w, const Table& t);

Built build(const Frame& f);

// Segment lengths in bytes per channel (the last one included), and the
// number per channel and segment, spelled out for every channel.
std::vector<std::vector<std::uint32_t>> segment_bytes(const Segmentation& s, std::uint8_t channels,
                                                      std::uint32_t frame_len);
std::vector<std::vector<std::uint32_t>> segment_ids(const Mapping& m, std::uint8_t channels);

// A random frame that decodes: every segmentation and mapping option, coded
// and plain filter sets and tables with each method and Rice parameter,
// orders 1 to 128, random A_Data. `frame_len` 0 picks one at random.
// `ffmpeg_shape` keeps to what ffmpeg's decoder implements: one segment
// per channel, and tables that share the filters' segmentation and mapping.
Frame random_frame(std::mt19937_64& rng, std::uint8_t channels, std::uint32_t frame_len, bool ffmpeg_shape = false);

// One segment per channel, one order-128 filter and one table per channel,
// random coefficients and A_Data of `adata_bytes`: the benchmark's frames.
Frame order128_frame(std::mt19937_64& rng, std::uint8_t channels, std::size_t adata_bytes);

}  // namespace kit::dst
