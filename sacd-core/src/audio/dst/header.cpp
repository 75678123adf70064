// Reading a DST frame's header: segmentation, mapping, half-probability
// flags, filter coefficients and probability tables, each checked as read.
#include <cstdint>

#include "sacd_core/audio/dst/encoder.hpp"
#include "workspace.hpp"

namespace sacd_core::audio::dst::core::detail {
namespace {

// Most significant bit first; a read at or past the end yields 0 and sets
// `over`, which then stays set.
class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::uint64_t bits, std::uint64_t pos) : d_(data), n_(bits), pos_(pos) {}

  std::uint32_t bit() {
    // The check comes before the byte is touched, and the position stops at the end, so further
    // reads stay harmless.
    if (pos_ >= n_) {
      over_ = true;
      return 0;
    }
    // Position 10, for instance, is byte 1 shifted right by 5, its third bit from the top.
    const std::uint32_t b = (d_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1U;
    ++pos_;
    return b;
  }
  // An overrun fills the remaining bits with 0 instead of failing, so callers must look at over()
  // before relying on the value.
  std::uint32_t bits(unsigned n) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }
  // Rice code: a run of 0 bits ended by 1 (q), m low bits, then a sign bit
  // when the value is not 0. An overrun ends the run.
  std::int64_t rice(unsigned m) {
    std::int64_t q = 0;
    // Past the end bit() keeps returning 0, so without the over() test this loop would not finish.
    while (bit() == 0) {
      if (over_) return 0;
      ++q;
    }
    // The bits 00111 with m = 1 give q = 2, then 2 * 2 + 1 = 5, and the sign bit makes it -5. An
    // overrun in the low bits or sign shows only in over().
    std::int64_t r = (q << m) | bits(m);
    if (r != 0 && bit() == 1) r = -r;
    return r;
  }
  bool over() const { return over_; }
  std::uint64_t pos() const { return pos_; }

 private:
  const std::uint8_t* d_;
  std::uint64_t n_;
  std::uint64_t pos_;
  bool over_ = false;
};

// Bits needed to write x (x >= 1) as an unsigned number.
unsigned width(std::uint64_t x) { return 64U - static_cast<unsigned>(__builtin_clzll(x)); }

// Reads nine bits as two's complement: 255 stays 255, 256 becomes -256 and 511 becomes -1.
std::int32_t sign9(std::uint32_t v) { return v >= 256 ? static_cast<std::int32_t>(v) - 512 : static_cast<std::int32_t>(v); }

// Refers to the workspace's own arrays, so one function can fill either the filter or the table
// segmentation in place.
struct Segments {
  std::uint32_t (&count)[kMaxChannels];
  std::uint32_t (&len)[kMaxChannels][kMaxTableSegs];
};

// Each channel is a series of segments, each preceded by an end bit. Lengths are in bytes, and
// `min_seg` and `max_segs` are what differ between filters and tables.
std::int32_t read_segmentation(BitReader& r, const Workspace& ws, std::int64_t min_seg, std::uint32_t max_segs,
                               Segments out) {
  const std::uint32_t same = r.bit();
  if (r.over()) return kTruncated;
  const std::int64_t fl = ws.frame_len;
  // The unit for lengths is read once, before the first explicit length, and then serves every
  // channel; hence it lives outside the loop.
  std::int64_t res = 0;
  const std::uint32_t written = same != 0 ? 1 : ws.channels;
  for (std::uint32_t ch = 0; ch < written; ++ch) {
    std::int64_t covered = 0;
    std::uint32_t k = 0;
    for (;;) {
      const std::uint32_t end = r.bit();
      if (r.over()) return kTruncated;
      if (end != 0) {
        // The last segment has no written length: it takes what remains, so the lengths add up to
        // the frame length exactly.
        if (fl - covered < min_seg) return kBadSegmentation;
        out.len[ch][k++] = static_cast<std::uint32_t>(fl - covered);
        break;
      }
      if (k + 1 >= max_segs) return kBadSegmentation;  // one explicit length too many
      if (res == 0) {
        res = r.bits(13);
        if (r.over() || res < 1 || res > fl - min_seg) return kBadSegmentation;
      }
      // The largest multiple that still leaves `min_seg` bytes for the next segment; it sets the
      // width of the length field. With 4704 bytes, a minimum of 128 and a unit of 8 it is 572, so
      // ten bits are read. Refusing n below 1 also keeps 0 away from width().
      const std::int64_t n = (fl - covered - min_seg) / res;
      if (n < 1 || n >= 8192) return kBadSegmentation;
      const std::int64_t length = r.bits(width(static_cast<std::uint64_t>(n)));
      if (r.over()) return kBadSegmentation;
      const std::int64_t seg = length * res;
      if (seg < min_seg) return kBadSegmentation;
      out.len[ch][k++] = static_cast<std::uint32_t>(seg);
      // The field can hold more than n, up to 1023 in that example, so `covered` may pass the
      // frame length. The next round then finds too little left and refuses the frame.
      covered += seg;
    }
    out.count[ch] = k;
  }
  for (std::uint32_t ch = written; ch < ws.channels; ++ch) {
    out.count[ch] = out.count[0];
    for (std::uint32_t k = 0; k < out.count[0]; ++k) out.len[ch][k] = out.len[0][k];
  }
  return kOk;
}

// Reads one mapping block; `count` ends as the number of filters or tables.
// Numbers are checked against the running count as read; nothing indexed by
// them is touched before the final count is known to be in range.
std::int32_t read_mapping(BitReader& r, const Workspace& ws, const std::uint32_t (&segs)[kMaxChannels],
                          std::uint32_t (&map)[kMaxChannels][kMaxTableSegs], std::uint32_t& count) {
  const std::uint32_t same = r.bit();
  if (same != 0) {
    // Channel 0's map is copied to the others, which works only if they have as many segments.
    for (std::uint32_t ch = 1; ch < ws.channels; ++ch) {
      if (segs[ch] != segs[0]) return kBadMapping;
    }
  }
  // The first segment's number is not stored and is 0, so one filter or table exists from the
  // start.
  count = 1;
  const std::uint32_t written = same != 0 ? 1 : ws.channels;
  for (std::uint32_t ch = 0; ch < written; ++ch) {
    for (std::uint32_t s = 0; s < segs[ch]; ++s) {
      std::uint32_t v = 0;
      if (ch != 0 || s != 0) {
        // A number equal to the count introduces the next one. With a count of 2 the field has two
        // bits, so 3 can be read and must be refused as skipping a number.
        v = r.bits(width(count));
        if (v > count) return kBadMapping;
        if (v == count) ++count;
      }
      map[ch][s] = v;
    }
  }
  for (std::uint32_t ch = written; ch < ws.channels; ++ch) {
    for (std::uint32_t s = 0; s < segs[0]; ++s) map[ch][s] = map[0][s];
  }
  if (count > 2 * ws.channels) return kBadMapping;
  return kOk;
}

std::int32_t read_filter(BitReader& r, Workspace& ws, std::uint32_t f) {
  static constexpr const auto& kPred = enc_ccpc8;
  const std::uint32_t order = r.bits(7) + 1;
  const std::uint32_t coded = r.bit();
  // A single coefficient leaves no residual to code. Testing this before over() is harmless, as an
  // overrun reads the flag as 0.
  if (coded != 0 && order == 1) return kBadFilterCoef;
  if (r.over()) return kTruncated;
  ws.order[f] = order;
  std::int32_t* c = ws.coef[f];
  if (coded == 0) {
    for (std::uint32_t i = 0; i < order; ++i) c[i] = sign9(r.bits(9));
    return r.over() ? kTruncated : kOk;
  }
  const std::uint32_t method = r.bits(2);
  if (r.over()) return kTruncated;
  // There are three predictors, 0 to 2, and the first method + 1 coefficients are stored plain, so
  // at least one more must follow.
  if (method == 3 || order <= method + 1) return kBadFilterCoef;
  for (std::uint32_t i = 0; i <= method; ++i) c[i] = sign9(r.bits(9));
  const std::uint32_t m = r.bits(3);
  if (r.over()) return kTruncated;
  if (m == 7) return kBadFilterCoef;
  for (std::uint32_t i = method + 1; i < order; ++i) {
    const std::int64_t res = r.rice(m);
    if (r.over()) return kTruncated;
    std::int64_t x = 0;
    for (std::uint32_t k = 0; k <= method; ++k) x += kPred[method][k] * std::int64_t{c[i - 1 - k]};
    // Undoes the writer's residual() with the same rounding: for x = 12 and a residual of 5 the
    // coefficient is 5 - 2 = 3.
    const std::int64_t v = x >= 0 ? res - (x + 4) / 8 : res + (3 - x) / 8;
    if (v < -256 || v > 255) return kBadFilterCoef;
    c[i] = static_cast<std::int32_t>(v);
  }
  return kOk;
}

// A table of any length, one included, carries its coded flag and entries:
// that is how ffmpeg reads it, and so how DST files in the wild decode.
std::int32_t read_table(BitReader& r, Workspace& ws, std::uint32_t t) {
  static constexpr const auto& kPred = enc_pcpc;
  const std::uint32_t len = r.bits(6) + 1;
  const std::uint32_t coded = r.bit();
  if (r.over()) return kTruncated;
  ws.table_len[t] = len;
  std::uint8_t* e = ws.ptable[t];
  if (coded == 0) {
    for (std::uint32_t i = 0; i < len; ++i) e[i] = static_cast<std::uint8_t>(r.bits(7) + 1);
    if (r.over()) return kTruncated;
  } else {
    const std::uint32_t method = r.bits(2);
    if (r.over()) return kTruncated;
    if (method == 3 || len <= method + 1) return kBadPtable;
    for (std::uint32_t i = 0; i <= method; ++i) e[i] = static_cast<std::uint8_t>(r.bits(7) + 1);
    const std::uint32_t m = r.bits(3);
    if (r.over()) return kTruncated;
    if (m > 4) return kBadPtable;
    for (std::uint32_t i = method + 1; i < len; ++i) {
      const std::int64_t res = r.rice(m);
      if (r.over()) return kTruncated;
      std::int64_t x = 0;
      for (std::uint32_t k = 0; k <= method; ++k) x += kPred[method][k] * std::int64_t{e[i - 1 - k]};
      const std::int64_t v = res - x;
      // Checked while still 64 bits wide, since the cast to a byte below would turn an
      // out-of-range value into a plausible one.
      if (v < 1 || v > 128) return kBadPtable;
      e[i] = static_cast<std::uint8_t>(v);
    }
  }
  // Repeats the last entry so that a class beyond the stored length still finds its probability;
  // the writer's trimming relies on it.
  for (std::uint32_t i = len; i < kMaxTableLen; ++i) e[i] = e[len - 1];
  return kOk;
}

}  // namespace

// Fills `ws` in stream order, as each part sets the sizes of the next, and returns the first
// failure. The channel count and frame length must already be set and `data` hold at least one
// byte. `adata_at` is set only on success, to the bit after the header.
std::int32_t read_header(const std::uint8_t* data, std::uint64_t bits, Workspace& ws, std::uint64_t& adata_at) {
  // Starts at bit 2, because the same-segmentation flag in bit 1 is taken straight from the first
  // byte below.
  BitReader r(data, bits, 2);
  const bool same_segmentation = ((data[0] >> 6) & 1) != 0;
  std::int32_t rc = read_segmentation(r, ws, 128, kMaxFilterSegs, {ws.filter_segs, ws.filter_seg_len});
  if (rc != kOk) return rc;
  if (same_segmentation) {
    for (std::uint32_t ch = 0; ch < ws.channels; ++ch) {
      ws.table_segs[ch] = ws.filter_segs[ch];
      for (std::uint32_t k = 0; k < ws.filter_segs[ch]; ++k) ws.table_seg_len[ch][k] = ws.filter_seg_len[ch][k];
    }
  } else {
    rc = read_segmentation(r, ws, 4, kMaxTableSegs, {ws.table_segs, ws.table_seg_len});
    if (rc != kOk) return rc;
  }
  if (r.over()) return kTruncated;

  const std::uint32_t same_mapping = r.bit();
  if (same_mapping != 0) {
    for (std::uint32_t ch = 0; ch < ws.channels; ++ch) {
      // One map can serve both only if filters and tables have equally many segments in each
      // channel.
      if (ws.table_segs[ch] != ws.filter_segs[ch]) return kBadMapping;
    }
  }
  rc = read_mapping(r, ws, ws.filter_segs, ws.filter_map, ws.filters);
  if (rc != kOk) return rc;
  if (same_mapping != 0) {
    ws.tables = ws.filters;
    for (std::uint32_t ch = 0; ch < ws.channels; ++ch) {
      for (std::uint32_t k = 0; k < ws.table_segs[ch]; ++k) ws.table_map[ch][k] = ws.filter_map[ch][k];
    }
  } else {
    rc = read_mapping(r, ws, ws.table_segs, ws.table_map, ws.tables);
    if (rc != kOk) return rc;
  }
  if (r.over()) return kTruncated;

  std::uint32_t half[kMaxChannels] = {};
  // The flags come before the filters in the stream, but their effect depends on a filter's order,
  // so they are held until the orders are known.
  for (std::uint32_t ch = 0; ch < ws.channels; ++ch) half[ch] = r.bit();
  if (r.over()) return kTruncated;
  for (std::uint32_t f = 0; f < ws.filters; ++f) {
    rc = read_filter(r, ws, f);
    if (rc != kOk) return rc;
  }
  for (std::uint32_t t = 0; t < ws.tables; ++t) {
    rc = read_table(r, ws, t);
    if (rc != kOk) return rc;
  }

  // The first filter's taps must fit inside the channel's first table
  // segment.
  for (std::uint32_t ch = 0; ch < ws.channels; ++ch) {
    const std::uint32_t order = ws.order[ws.filter_map[ch][0]];
    // Taps are bits and segments bytes, so the order is rounded up: 20 taps need 3 bytes.
    if ((order + 7) / 8 > ws.table_seg_len[ch][0]) return kInconsistent;
    ws.half_until[ch] = half[ch] != 0 ? order : 0;
  }
  // Spreads the segment lists into one number per byte, so that decoding can look up its filter
  // and table by position. Both lists cover the frame length exactly, so every byte gets an entry.
  for (std::uint32_t ch = 0; ch < ws.channels; ++ch) {
    std::uint32_t at = 0;
    for (std::uint32_t k = 0; k < ws.filter_segs[ch]; ++k) {
      for (std::uint32_t n = 0; n < ws.filter_seg_len[ch][k]; ++n) {
        ws.filter_of_byte[ch][at++] = static_cast<std::uint8_t>(ws.filter_map[ch][k]);
      }
    }
    at = 0;
    for (std::uint32_t k = 0; k < ws.table_segs[ch]; ++k) {
      for (std::uint32_t n = 0; n < ws.table_seg_len[ch][k]; ++n) {
        ws.table_of_byte[ch][at++] = static_cast<std::uint8_t>(ws.table_map[ch][k]);
      }
    }
  }

  // Has to wait until the filters are read, as it derives from the first coefficient of filter 0.
  ws.check_p = enc_check_probability(ws.coef[0][0]);
  adata_at = r.pos();
  return kOk;
}

}  // namespace sacd_core::audio::dst::core::detail
