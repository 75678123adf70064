/*
 * Builds, randomises and parses DST frame headers, with A_Data carried as opaque bits behind them.
 * build turns a Frame into bits through BitWriter and the element writers, and read walks the same
 * field order with BitReader and gives back a Frame. Later fields depend on earlier ones:
 * segmentations fix how many mapping numbers there are, and mappings fix how many filters and
 * tables follow. Some field widths come from running state (bytes remaining, numbers used so far)
 * that writer and reader update in the same way, so a change to one side needs the same change to
 * the other.
 */
#include "kit/dst.hpp"

#include <algorithm>
#include <stdexcept>

namespace kit::dst {
namespace {

// One row per method, one weight per earlier value, nearest first. Coefficient weights are in
// eighths and table weights are whole. The weighted sum is the negated prediction, so method 0
// predicts the previous value itself in both.
constexpr std::int64_t kCoefPred[3][3] = {{-8, 0, 0}, {-16, 8, 0}, {-9, -5, 6}};
constexpr std::int64_t kTablePred[3][3] = {{-1, 0, 0}, {-2, 1, 0}, {-3, 3, -1}};

std::int64_t pick(std::mt19937_64& rng, std::int64_t lo, std::int64_t hi) {
  return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
}
bool coin(std::mt19937_64& rng) { return pick(rng, 0, 1) == 1; }

Segmentation random_segmentation(std::mt19937_64& rng, std::uint8_t channels, std::uint32_t frame_len,
                                 std::uint32_t min_seg, std::uint32_t max_segs) {
  Segmentation s;
  s.same = coin(rng);
  const std::int64_t room = std::int64_t{frame_len} - min_seg;
  switch (pick(rng, 0, 2)) {
    case 0: s.resolution = 1; break;
    case 1: s.resolution = static_cast<std::uint32_t>(pick(rng, 1, std::min<std::int64_t>(room, 64))); break;
    default: s.resolution = static_cast<std::uint32_t>(pick(rng, 1, std::max<std::int64_t>(room, 1))); break;
  }
  const std::int64_t res = s.resolution;
  const std::size_t written = s.same ? 1 : channels;
  for (std::size_t ch = 0; ch < written; ++ch) {
    std::vector<std::uint32_t> lens;
    std::int64_t remaining = frame_len;
    const auto wanted = static_cast<std::uint32_t>(pick(rng, 0, max_segs - 1));
    while (lens.size() < wanted && room >= 1) {
      // n is the longest length that still leaves min_seg bytes, lo the shortest that covers
      // min_seg. With 4704 bytes left, min_seg 128 and resolution 64, n is 4576 / 64 = 71 and lo
      // is 2, so the short range used below is 2 to 2 + 17 = 19.
      const std::int64_t n = (remaining - min_seg) / res;
      const std::int64_t lo = (min_seg + res - 1) / res;
      if (n < 1 || lo > n) break;
      // Mostly short segments, so that later ones still fit.
      const std::int64_t hi = coin(rng) ? n : std::max(lo, std::min(n, lo + n / 4));
      const std::int64_t len = pick(rng, lo, hi);
      lens.push_back(static_cast<std::uint32_t>(len));
      remaining -= len * res;
    }
    s.lengths.push_back(std::move(lens));
  }
  return s;
}

Mapping random_mapping(std::mt19937_64& rng, const std::vector<std::vector<std::uint32_t>>& segs, bool same,
                       std::uint8_t channels) {
  Mapping m;
  m.same = same;
  std::uint32_t count = 1;
  const std::size_t written = same ? 1 : channels;
  for (std::size_t ch = 0; ch < written; ++ch) {
    std::vector<std::uint32_t> ids;
    for (std::size_t s = 0; s < segs[ch].size(); ++s) {
      if (ch == 0 && s == 0) {
        ids.push_back(0);
        continue;
      }
      // Numbers stay dense: a draw equal to count brings in the next unused number, and a lower
      // one reuses an old number. The count carries over from channel to channel, and once it
      // reaches twice the channel count no new numbers are added.
      const std::uint32_t top = count < 2U * channels ? count : count - 1;
      const auto v = static_cast<std::uint32_t>(pick(rng, 0, top));
      if (v == count) ++count;
      ids.push_back(v);
    }
    m.ids.push_back(std::move(ids));
  }
  return m;
}

std::uint32_t count_of(const Mapping& m) {
  std::uint32_t count = 1;
  for (const auto& ids : m.ids) {
    for (std::uint32_t v : ids) count = std::max(count, v + 1);
  }
  return count;
}

std::int64_t random_walk_step(std::mt19937_64& rng, std::int64_t v, std::int64_t step, std::int64_t lo,
                              std::int64_t hi) {
  return std::clamp(v + pick(rng, -step, step), lo, hi);
}

CoefSet random_coefs(std::mt19937_64& rng, std::uint32_t max_order) {
  static constexpr std::uint32_t kOrders[] = {1, 2, 3, 4, 8, 9, 32, 33, 64, 127, 128};
  std::uint32_t order = coin(rng) ? kOrders[pick(rng, 0, std::size(kOrders) - 1)]
                                  : static_cast<std::uint32_t>(pick(rng, 1, 128));
  order = std::min(order, max_order);
  CoefSet c;
  const bool coded = order >= 2 && coin(rng);
  if (coded) {
    // At most order - 2, so that after the method + 1 plain values at least one Rice-coded value
    // remains; read_coefs refuses a set without one. Order 2 thus allows just method 0.
    c.method = static_cast<int>(pick(rng, 0, std::min<std::int64_t>(2, order - 2)));
    c.rice = static_cast<unsigned>(pick(rng, 0, 6));
    std::int64_t v = pick(rng, -256, 255);
    for (std::uint32_t i = 0; i < order; ++i) {
      c.coefs.push_back(static_cast<std::int32_t>(v));
      v = random_walk_step(rng, v, 12, -256, 255);
    }
  } else {
    for (std::uint32_t i = 0; i < order; ++i) c.coefs.push_back(static_cast<std::int32_t>(pick(rng, -256, 255)));
  }
  return c;
}

Table random_table(std::mt19937_64& rng) {
  static constexpr std::uint32_t kLens[] = {1, 2, 3, 4, 5, 63, 64};
  const auto len = coin(rng) ? kLens[pick(rng, 0, std::size(kLens) - 1)] : static_cast<std::uint32_t>(pick(rng, 1, 64));
  Table t;
  const bool coded = len >= 2 && coin(rng);
  std::int64_t v = pick(rng, 1, 128);
  for (std::uint32_t i = 0; i < len; ++i) {
    t.entries.push_back(static_cast<std::uint32_t>(v));
    v = coded ? random_walk_step(rng, v, 6, 1, 128) : pick(rng, 1, 128);
  }
  if (coded) {
    t.method = static_cast<int>(pick(rng, 0, std::min<std::int64_t>(2, len - 2)));
    t.rice = static_cast<unsigned>(pick(rng, 0, 4));
  }
  return t;
}

Bytes random_bytes(std::mt19937_64& rng, std::size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

}  // namespace

void BitWriter::put(std::uint64_t value, unsigned width) {
  for (unsigned i = width; i-- > 0;) {
    // A new byte is opened when its first bit arrives, so width 0 leaves the output untouched.
    // put(5, 3) on an empty writer sets bits 1, 0, 1 and gives the byte 0xA0.
    if (bits_ % 8 == 0) out_.push_back(0);
    if (((value >> i) & 1U) != 0) out_.back() |= static_cast<std::uint8_t>(0x80U >> (bits_ % 8));
    ++bits_;
  }
}

void BitWriter::rice(std::int64_t r, unsigned m) {
  // For r = -5 and m = 1 the magnitude 5 gives q = 2, so the bits are 0 0 1, then the low bit 1,
  // then the sign 1. Zero gets no sign bit.
  const std::uint64_t mag = static_cast<std::uint64_t>(r < 0 ? -r : r);
  for (std::uint64_t q = mag >> m; q > 0; --q) bit(false);
  bit(true);
  put(mag & ((std::uint64_t{1} << m) - 1), m);
  if (r != 0) bit(r < 0);
}

void BitWriter::append(const Bytes& bytes, std::size_t bits) {
  for (std::size_t i = 0; i < bits; ++i) bit(((bytes[i / 8] >> (7 - i % 8)) & 1U) != 0);
}

unsigned width(std::uint64_t x) {
  unsigned n = 0;
  for (; x != 0; x >>= 1) ++n;
  return n;
}

void write_segmentation(BitWriter& w, const Segmentation& s, std::uint32_t frame_len, std::uint32_t min_seg) {
  w.bit(s.same);
  bool resolution_written = false;
  // A zero would break the division below, so the arithmetic uses 1 while the raw zero still goes
  // into the 13-bit field, where read_segmentation refuses it.
  const std::int64_t res = s.resolution == 0 ? 1 : s.resolution;
  for (const auto& lens : s.lengths) {
    std::int64_t remaining = frame_len;
    for (std::uint32_t len : lens) {
      w.bit(false);
      if (!resolution_written) {
        w.put(s.resolution, 13);
        resolution_written = true;
      }
      // The field is just wide enough for n and narrows as bytes run out. With 4704 bytes, min_seg
      // 128 and resolution 64 the first n is 71, in 7 bits; after a length of 10, 4064 bytes are
      // left, n is 61 and the field has 6 bits. The floor of 1 keeps a one-bit field where no
      // further segment fits.
      const std::int64_t n = std::max<std::int64_t>((remaining - min_seg) / res, 1);
      w.put(len, width(static_cast<std::uint64_t>(n)));
      remaining -= len * res;
    }
    w.bit(true);
  }
}

void write_mapping(BitWriter& w, const Mapping& m) {
  w.bit(m.same);
  std::uint32_t count = 1;
  for (std::size_t ch = 0; ch < m.ids.size(); ++ch) {
    for (std::size_t s = 0; s < m.ids[ch].size(); ++s) {
      if (ch == 0 && s == 0) continue;
      // A number runs from 0 to count, where count itself means a new one, so the width follows
      // count: 1 bit at count 1, 2 bits at 2 or 3, 3 bits at 4.
      w.put(m.ids[ch][s], width(count));
      if (m.ids[ch][s] == count) ++count;
    }
  }
}

void write_coefs(BitWriter& w, const CoefSet& c) {
  const std::size_t order = c.coefs.size();
  w.put(order - 1, 7);
  w.bit(c.method >= 0);
  if (c.method < 0) {
    // The mask keeps the low 9 bits of the two's complement form, so -1 goes out as 511 and -256
    // as 256; signed9 undoes this.
    for (std::int32_t v : c.coefs) w.put(static_cast<std::uint32_t>(v) & 0x1FF, 9);
    return;
  }
  const auto method = static_cast<std::size_t>(c.method);
  w.put(method, 2);
  if (method > 2) return;  // a method that does not exist: nothing more can be read
  for (std::size_t i = 0; i <= method && i < order; ++i) w.put(static_cast<std::uint32_t>(c.coefs[i]) & 0x1FF, 9);
  w.put(c.rice, 3);
  for (std::size_t i = method + 1; i < order; ++i) {
    std::int64_t x = 0;
    for (std::size_t k = 0; k <= method; ++k) x += kCoefPred[method][k] * c.coefs[i - 1 - k];
    // x / 8 is rounded to the nearest integer with halves going up, split by sign because C++
    // division truncates toward zero: x = 4 counts as 1, -4 as 0 and -5 as -1. With method 0 and
    // coefficients 10 then 12, x is -80 and r is 12 - 83 / 8 = 2. read_coefs must round the same
    // way.
    const std::int64_t r = x >= 0 ? c.coefs[i] + (x + 4) / 8 : c.coefs[i] - (3 - x) / 8;
    w.rice(r, c.rice);
  }
}

void write_table(BitWriter& w, const Table& t) {
  const std::size_t len = t.entries.size();
  w.put(len - 1, 6);
  w.bit(t.method >= 0);
  if (t.method < 0) {
    for (std::uint32_t e : t.entries) w.put(e - 1, 7);
    return;
  }
  const auto method = static_cast<std::size_t>(t.method);
  w.put(method, 2);
  if (method > 2) return;
  for (std::size_t i = 0; i <= method && i < len; ++i) w.put(t.entries[i] - 1, 7);
  w.put(t.rice, 3);
  for (std::size_t i = method + 1; i < len; ++i) {
    std::int64_t x = 0;
    // The weights are whole numbers, so nothing is rounded. With method 1 and entries 10, 13, 15,
    // the third gives x = -26 + 10 = -16 and a residual of -1.
    for (std::size_t k = 0; k <= method; ++k) x += kTablePred[method][k] * std::int64_t{t.entries[i - 1 - k]};
    w.rice(std::int64_t{t.entries[i]} + x, t.rice);
  }
}

Built build(const Frame& f) {
  BitWriter w;
  w.bit(true);
  w.bit(!f.table_seg.has_value());
  write_segmentation(w, f.filter_seg, f.frame_len, 128);
  if (f.table_seg) write_segmentation(w, *f.table_seg, f.frame_len, 4);
  w.bit(!f.table_map.has_value());
  write_mapping(w, f.filter_map);
  if (f.table_map) write_mapping(w, *f.table_map);
  for (std::size_t ch = 0; ch < f.channels; ++ch) w.bit(ch < f.half_prob.size() && f.half_prob[ch]);
  for (const auto& c : f.filters) write_coefs(w, c);
  for (const auto& t : f.tables) write_table(w, t);
  Built out;
  out.header_bits = w.bits();
  w.append(f.adata, f.adata_bits);
  out.bytes = w.bytes();
  return out;
}

std::vector<std::vector<std::uint32_t>> segment_bytes(const Segmentation& s, std::uint8_t channels,
                                                      std::uint32_t frame_len) {
  std::vector<std::vector<std::uint32_t>> out;
  for (std::size_t ch = 0; ch < channels; ++ch) {
    const auto& lens = s.same ? s.lengths.at(0) : s.lengths.at(ch);
    std::vector<std::uint32_t> bytes;
    std::uint32_t covered = 0;
    for (std::uint32_t len : lens) {
      bytes.push_back(len * s.resolution);
      covered += len * s.resolution;
    }
    // The unwritten last segment takes what is left: a length of 10 at resolution 64 in 4704 bytes
    // gives 640 and 4064. The lengths must not add up to more than frame_len, as the subtraction
    // is unsigned.
    bytes.push_back(frame_len - covered);
    out.push_back(std::move(bytes));
  }
  return out;
}

std::vector<std::vector<std::uint32_t>> segment_ids(const Mapping& m, std::uint8_t channels) {
  std::vector<std::vector<std::uint32_t>> out;
  for (std::size_t ch = 0; ch < channels; ++ch) out.push_back(m.same ? m.ids.at(0) : m.ids.at(ch));
  return out;
}

Frame random_frame(std::mt19937_64& rng, std::uint8_t channels, std::uint32_t frame_len, bool ffmpeg_shape) {
  Frame f;
  f.channels = channels;
  f.frame_len = frame_len != 0 ? frame_len : coin(rng) ? 4704 : static_cast<std::uint32_t>(pick(rng, 129, 4704));
  if (!ffmpeg_shape) {
    f.filter_seg = random_segmentation(rng, channels, f.frame_len, 128, 4);
    if (coin(rng)) f.table_seg = random_segmentation(rng, channels, f.frame_len, 4, 8);
  } else {
    f.filter_seg.lengths = {{}};
  }
  const auto fsegs = segment_bytes(f.filter_seg, channels, f.frame_len);
  const auto tsegs = f.table_seg ? segment_bytes(*f.table_seg, channels, f.frame_len) : fsegs;

  auto equal_counts = [&](const std::vector<std::vector<std::uint32_t>>& segs) {
    return std::all_of(segs.begin(), segs.end(), [&](const auto& s) { return s.size() == segs[0].size(); });
  };
  // A shared mapping lists one channel's numbers for all, so it is possible only where the
  // channels have equally many segments.
  f.filter_map = random_mapping(rng, fsegs, equal_counts(fsegs) && coin(rng), channels);
  bool tables_share = ffmpeg_shape || coin(rng);
  // Tables can reuse the filter mapping only if each channel has as many table segments as filter
  // segments, since numbers are matched by position.
  for (std::size_t ch = 0; ch < channels; ++ch) tables_share = tables_share && tsegs[ch].size() == fsegs[ch].size();
  if (!tables_share) f.table_map = random_mapping(rng, tsegs, equal_counts(tsegs) && coin(rng), channels);

  // A channel's first filter must fit inside its first table segment.
  const std::uint32_t filters = count_of(f.filter_map);
  std::vector<std::uint32_t> cap(filters, 128);
  const auto fids = segment_ids(f.filter_map, channels);
  for (std::size_t ch = 0; ch < channels; ++ch) {
    // The limit is eight taps per byte, and a filter shared by several channels' first segments
    // takes the smallest: a 4-byte table segment caps the order at 32.
    cap[fids[ch][0]] = std::min(cap[fids[ch][0]], 8 * tsegs[ch][0]);
  }
  for (std::uint32_t i = 0; i < filters; ++i) f.filters.push_back(random_coefs(rng, cap[i]));
  const std::uint32_t tables = f.table_map ? count_of(*f.table_map) : filters;
  for (std::uint32_t i = 0; i < tables; ++i) f.tables.push_back(random_table(rng));
  for (std::size_t ch = 0; ch < channels; ++ch) f.half_prob.push_back(coin(rng));

  // A_Data is still empty, so this build serves to measure the header, whose length does not
  // change once A_Data is added.
  const std::size_t header = build(f).header_bits;
  // A_Data is every bit after the header, the last byte's padding included.
  const std::size_t max_bytes = std::min((header + 225792) / 8, 2 * std::size_t{channels} * f.frame_len + 2048);
  const std::size_t limit = max_bytes * 8 - header;
  const std::size_t plain = std::size_t{channels} * f.frame_len * 8;
  // Covers nearly empty A_Data, A_Data that fills the limit exactly, and sizes up to the plain
  // audio, which is 75264 bits for two channels of 4704 bytes.
  switch (pick(rng, 0, 3)) {
    case 0: f.adata_bits = static_cast<std::size_t>(pick(rng, 0, 64)); break;
    case 1: f.adata_bits = limit; break;
    default: f.adata_bits = static_cast<std::size_t>(pick(rng, 0, static_cast<std::int64_t>(std::min(plain, limit))));
  }
  f.adata = random_bytes(rng, (f.adata_bits + 7) / 8);
  return f;
}

namespace {

// Mirror of BitWriter. A read past the end yields zero bits and sets over_, which stays set, so
// callers may read several fields and check over() once afterwards. It keeps a reference, so the
// bytes must outlive the reader.
class BitReader {
 public:
  explicit BitReader(const Bytes& b) : b_(b) {}
  std::uint32_t get(unsigned width) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i) {
      std::uint32_t bit = 0;
      if (pos_ < b_.size() * 8) {
        bit = (b_[pos_ / 8] >> (7 - pos_ % 8)) & 1U;
      } else {
        over_ = true;
      }
      ++pos_;
      v = (v << 1) | bit;
    }
    return v;
  }
  std::int64_t rice(unsigned m) {
    std::int64_t q = 0;
    while (get(1) == 0) {
      if (over_) return 0;
      ++q;
    }
    std::int64_t r = (q << m) | get(m);
    if (r != 0 && get(1) == 1) r = -r;
    return r;
  }
  bool over() const { return over_; }
  std::size_t pos() const { return pos_; }

 private:
  const Bytes& b_;
  std::size_t pos_ = 0;
  bool over_ = false;
};

std::int32_t signed9(std::uint32_t v) { return v >= 256 ? static_cast<std::int32_t>(v) - 512 : static_cast<std::int32_t>(v); }

std::optional<Segmentation> read_segmentation(BitReader& r, std::uint8_t channels, std::uint32_t frame_len,
                                              std::uint32_t min_seg) {
  Segmentation s;
  s.same = r.get(1) == 1;
  bool have_res = false;
  for (std::size_t ch = 0; ch < (s.same ? 1U : channels); ++ch) {
    std::vector<std::uint32_t> lens;
    std::int64_t remaining = frame_len;
    // Zero bits read past the end look like further segments, so the loop also stops on over(),
    // and the check after it turns that into nullopt.
    while (r.get(1) == 0 && !r.over()) {
      if (!have_res) {
        s.resolution = r.get(13);
        have_res = true;
        if (s.resolution == 0) return std::nullopt;
      }
      const std::int64_t n = (remaining - min_seg) / s.resolution;
      if (n < 1) return std::nullopt;
      const std::uint32_t len = r.get(width(static_cast<std::uint64_t>(n)));
      lens.push_back(len);
      remaining -= std::int64_t{len} * s.resolution;
    }
    s.lengths.push_back(std::move(lens));
  }
  if (r.over()) return std::nullopt;
  return s;
}

// segs tells how many numbers to read, so the segmentations must be parsed first. There is no
// failure result here; read checks over() before it uses the numbers.
Mapping read_mapping(BitReader& r, const std::vector<std::vector<std::uint32_t>>& segs) {
  Mapping m;
  m.same = r.get(1) == 1;
  std::uint32_t count = 1;
  for (std::size_t ch = 0; ch < (m.same ? 1U : segs.size()); ++ch) {
    std::vector<std::uint32_t> ids;
    for (std::size_t s = 0; s < segs[ch].size(); ++s) {
      std::uint32_t v = 0;
      if (ch != 0 || s != 0) v = r.get(width(count));
      if (v == count) ++count;
      ids.push_back(v);
    }
    m.ids.push_back(std::move(ids));
  }
  return m;
}

std::optional<CoefSet> read_coefs(BitReader& r) {
  CoefSet c;
  const std::uint32_t order = r.get(7) + 1;
  if (r.get(1) == 0) {
    for (std::uint32_t i = 0; i < order; ++i) c.coefs.push_back(signed9(r.get(9)));
    return r.over() ? std::nullopt : std::optional<CoefSet>(c);
  }
  c.method = static_cast<int>(r.get(2));
  if (c.method == 3 || order <= static_cast<std::uint32_t>(c.method) + 1) return std::nullopt;
  const auto method = static_cast<std::size_t>(c.method);
  for (std::size_t i = 0; i <= method; ++i) c.coefs.push_back(signed9(r.get(9)));
  c.rice = r.get(3);
  if (c.rice == 7) return std::nullopt;
  for (std::size_t i = method + 1; i < order; ++i) {
    const std::int64_t res = r.rice(c.rice);
    std::int64_t x = 0;
    for (std::size_t k = 0; k <= method; ++k) x += kCoefPred[method][k] * c.coefs[i - 1 - k];
    // Undoes write_coefs: for x = -80 and a residual of 2, this is 2 + 83 / 8 = 12. The range
    // check matters because a residual can carry the value out of 9 bits, and later predictions
    // build on it.
    const std::int64_t v = x >= 0 ? res - (x + 4) / 8 : res + (3 - x) / 8;
    if (v < -256 || v > 255) return std::nullopt;
    c.coefs.push_back(static_cast<std::int32_t>(v));
  }
  return r.over() ? std::nullopt : std::optional<CoefSet>(c);
}

std::optional<Table> read_table(BitReader& r) {
  Table t;
  const std::uint32_t len = r.get(6) + 1;
  if (r.get(1) == 0) {
    for (std::uint32_t i = 0; i < len; ++i) t.entries.push_back(r.get(7) + 1);
    return r.over() ? std::nullopt : std::optional<Table>(t);
  }
  t.method = static_cast<int>(r.get(2));
  if (t.method == 3 || len <= static_cast<std::uint32_t>(t.method) + 1) return std::nullopt;
  const auto method = static_cast<std::size_t>(t.method);
  for (std::size_t i = 0; i <= method; ++i) t.entries.push_back(r.get(7) + 1);
  t.rice = r.get(3);
  if (t.rice > 4) return std::nullopt;
  for (std::size_t i = method + 1; i < len; ++i) {
    std::int64_t x = 0;
    for (std::size_t k = 0; k <= method; ++k) x += kTablePred[method][k] * std::int64_t{t.entries[i - 1 - k]};
    const std::int64_t v = r.rice(t.rice) - x;
    if (v < 1 || v > 128) return std::nullopt;
    t.entries.push_back(static_cast<std::uint32_t>(v));
  }
  return r.over() ? std::nullopt : std::optional<Table>(t);
}

}  // namespace

std::optional<std::pair<Frame, Built>> read(const Bytes& bytes, std::uint8_t channels, std::uint32_t frame_len) {
  BitReader r(bytes);
  Frame f;
  f.channels = channels;
  f.frame_len = frame_len;
  if (r.get(1) != 1) return std::nullopt;
  const bool same_seg = r.get(1) == 1;
  auto fseg = read_segmentation(r, channels, frame_len, 128);
  if (!fseg) return std::nullopt;
  f.filter_seg = *fseg;
  if (!same_seg) {
    auto tseg = read_segmentation(r, channels, frame_len, 4);
    if (!tseg) return std::nullopt;
    f.table_seg = *tseg;
  }
  const bool same_map = r.get(1) == 1;
  const auto fsegs = segment_bytes(f.filter_seg, channels, frame_len);
  const auto tsegs = f.table_seg ? segment_bytes(*f.table_seg, channels, frame_len) : fsegs;
  f.filter_map = read_mapping(r, fsegs);
  if (!same_map) f.table_map = read_mapping(r, tsegs);
  for (std::size_t ch = 0; ch < channels; ++ch) f.half_prob.push_back(r.get(1) == 1);
  // Checked before the mapping numbers decide how many filters and tables to read.
  if (r.over()) return std::nullopt;
  for (std::uint32_t i = 0; i < count_of(f.filter_map); ++i) {
    auto c = read_coefs(r);
    if (!c) return std::nullopt;
    f.filters.push_back(std::move(*c));
  }
  for (std::uint32_t i = 0; i < count_of(f.table_map ? *f.table_map : f.filter_map); ++i) {
    auto t = read_table(r);
    if (!t) return std::nullopt;
    f.tables.push_back(std::move(*t));
  }
  Built built{bytes, r.pos()};
  if (built.header_bits > bytes.size() * 8) return std::nullopt;
  f.adata_bits = bytes.size() * 8 - built.header_bits;
  // A_Data is copied bit by bit so that it starts at the top of a fresh byte, the form build
  // takes. Its count includes the last byte's padding: a 1001-bit header with 10 data bits fills
  // 127 bytes, and 15 bits come back.
  BitReader rest(bytes);
  for (std::size_t i = 0; i < built.header_bits; ++i) (void)rest.get(1);
  BitWriter a;
  for (std::size_t i = 0; i < f.adata_bits; ++i) a.bit(rest.get(1) == 1);
  f.adata = a.bytes();
  return std::make_pair(std::move(f), std::move(built));
}

Frame order128_frame(std::mt19937_64& rng, std::uint8_t channels, std::size_t adata_bytes) {
  Frame f;
  f.channels = channels;
  f.filter_seg.lengths = {{}};
  f.filter_map.same = false;
  for (std::uint32_t ch = 0; ch < channels; ++ch) {
    // Each channel's number equals the count reached so far, so write_mapping gives it as new:
    // channel 1 in 1 bit, channel 2 in 2 bits. Tables use the same numbers because table_map stays
    // empty.
    f.filter_map.ids.push_back({ch});
    CoefSet c;
    // Filter and table both stay plain, so their size per channel is fixed: 7 + 1 + 128 * 9 = 1160
    // bits for the filter and 6 + 1 + 64 * 7 = 455 for the table.
    for (int i = 0; i < 128; ++i) c.coefs.push_back(static_cast<std::int32_t>(pick(rng, -256, 255)));
    f.filters.push_back(std::move(c));
    Table t;
    for (int i = 0; i < 64; ++i) t.entries.push_back(static_cast<std::uint32_t>(pick(rng, 1, 128)));
    f.tables.push_back(std::move(t));
  }
  f.half_prob.assign(channels, false);
  f.adata = random_bytes(rng, adata_bytes);
  f.adata_bits = adata_bytes * 8;
  return f;
}

}  // namespace kit::dst
