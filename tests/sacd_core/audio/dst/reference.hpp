#pragma once
// A naive DST decoder written straight from the coding rules, for the
// differential tests: a direct per-bit FIR over a bit history, a plain bit
// reader and bit-by-bit renormalisation. It reads the frame's layout from
// the kit's description (not from the header bits) and A_Data from the
// built bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kit/dst.hpp"

namespace reference {

// The arithmetic decoder over the A_Data bits that start at `first_bit` of
// `bytes`: bit 0 is not used, the code starts from bits 1 to 12, and bits
// past the end read as 0.
class ArithDecoder {
 public:
  ArithDecoder(const std::vector<std::uint8_t>& bytes, std::size_t first_bit) : bytes_(bytes), first_(first_bit) {
    for (std::size_t i = 1; i <= 12; ++i) c_ = (c_ << 1) | bit(i);
  }
  // 1 when the decision is a prediction error.
  std::uint32_t decide(std::uint32_t p) {
    const std::uint32_t ap = ((a_ >> 8) | ((a_ >> 7) & 1U)) * p;
    const std::uint32_t h = a_ - ap;
    std::uint32_t e = 0;
    if (c_ >= h) {
      e = 1;
      c_ -= h;
      a_ = ap;
    } else {
      a_ = h;
    }
    while (a_ < 2048) {
      a_ *= 2;
      c_ = ((c_ * 2) & 4095) | bit(next_++);
    }
    return e;
  }

 private:
  std::uint32_t bit(std::size_t i) const {
    const std::size_t at = first_ + i;
    if (at >= bytes_.size() * 8) return 0;
    return (bytes_[at / 8] >> (7 - at % 8)) & 1U;
  }
  const std::vector<std::uint8_t>& bytes_;
  std::size_t first_;
  std::uint32_t a_ = 4095;
  std::uint32_t c_ = 0;
  std::size_t next_ = 13;
};

inline std::vector<std::vector<std::uint8_t>> decode(const kit::dst::Frame& f, const kit::dst::Built& built) {
  const auto fsegs = kit::dst::segment_bytes(f.filter_seg, f.channels, f.frame_len);
  const auto tsegs = f.table_seg ? kit::dst::segment_bytes(*f.table_seg, f.channels, f.frame_len) : fsegs;
  const auto fids = kit::dst::segment_ids(f.filter_map, f.channels);
  const auto tids = f.table_map ? kit::dst::segment_ids(*f.table_map, f.channels) : fids;
  auto id_at = [](const std::vector<std::uint32_t>& segs, const std::vector<std::uint32_t>& ids, std::size_t byte) {
    std::size_t end = 0;
    for (std::size_t s = 0; s < segs.size(); ++s) {
      end += segs[s];
      if (byte < end) return ids[s];
    }
    return ids.back();
  };

  // history[ch][k]: the output bit k places back (k = 0 the latest), 0 1 0 1... at the start.
  std::vector<std::vector<int>> history(f.channels, std::vector<int>(128));
  for (auto& h : history) {
    for (std::size_t k = 0; k < 128; ++k) h[k] = static_cast<int>(k % 2);
  }
  ArithDecoder ac(built.bytes, built.header_bits);
  const std::uint32_t low7 = static_cast<std::uint32_t>(f.filters[0].coefs[0]) & 0x7F;
  std::uint32_t rev = 0;
  for (int i = 0; i < 7; ++i) rev |= ((low7 >> i) & 1U) << (6 - i);
  ac.decide(rev + 1);

  std::vector<std::vector<std::uint8_t>> planes(f.channels, std::vector<std::uint8_t>(f.frame_len));
  for (std::size_t b = 0; b < std::size_t{f.frame_len} * 8; ++b) {
    for (std::size_t ch = 0; ch < f.channels; ++ch) {
      const auto& filter = f.filters[id_at(fsegs[ch], fids[ch], b / 8)];
      const auto& table = f.tables[id_at(tsegs[ch], tids[ch], b / 8)].entries;
      std::int64_t pred = 0;
      for (std::size_t k = 0; k < filter.coefs.size(); ++k) pred += filter.coefs[k] * (history[ch][k] ? 1 : -1);
      const int predicted = pred >= 0 ? 1 : 0;
      const std::size_t first_order = f.filters[fids[ch][0]].coefs.size();
      std::uint32_t p = 0;
      if (f.half_prob[ch] && b < first_order) {
        p = 128;
      } else {
        const std::size_t idx = static_cast<std::size_t>(std::llabs(pred) >> 3);
        p = table[idx < table.size() - 1 ? idx : table.size() - 1];
      }
      const int bit = predicted ^ static_cast<int>(ac.decide(p));
      for (std::size_t k = 127; k > 0; --k) history[ch][k] = history[ch][k - 1];
      history[ch][0] = bit;
      if (bit != 0) planes[ch][b / 8] |= static_cast<std::uint8_t>(0x80U >> (b % 8));
    }
  }
  return planes;
}

// A filter run sample by sample: x = +1 for a bit 1, -1 for 0, the history
// before the plane alternating (-1 just before it). Per sample the
// prediction S = sum c_j x[n - j]; residual = (S >= 0) XOR bit, class
// min(|S| / 8, 63).
struct FirRun {
  std::vector<std::uint8_t> residual;
  std::vector<std::uint8_t> cls;
  std::size_t errors = 0;
};

inline std::int64_t predict(const std::vector<int>& x, std::size_t n, const std::vector<std::int32_t>& coefs) {
  std::int64_t s = 0;
  for (std::size_t j = 1; j <= coefs.size(); ++j) {
    const int past = j <= n ? x[n - j] : ((j - n) % 2 == 1 ? -1 : 1);
    s += std::int64_t{coefs[j - 1]} * past;
  }
  return s;
}

inline std::uint8_t magnitude_class(std::int64_t s) {
  const std::int64_t k = std::llabs(s) / 8;
  return static_cast<std::uint8_t>(k < 63 ? k : 63);
}

inline FirRun fir(const std::uint8_t* plane, std::size_t bits, const std::vector<std::int32_t>& coefs) {
  FirRun out;
  std::vector<int> x(bits);
  for (std::size_t n = 0; n < bits; ++n) x[n] = ((plane[n / 8] >> (7 - n % 8)) & 1U) != 0 ? 1 : -1;
  for (std::size_t n = 0; n < bits; ++n) {
    const std::int64_t s = predict(x, n, coefs);
    const std::uint8_t r = static_cast<std::uint8_t>((s >= 0 ? 1 : -1) != x[n]);
    out.residual.push_back(r);
    out.cls.push_back(magnitude_class(s));
    out.errors += r;
  }
  return out;
}

// A plane whose filter run gives the residuals `want(n, class, errors so
// far)` chooses, sample by sample.
template <class Want>
std::vector<std::uint8_t> plane_with_residuals(std::size_t bits, const std::vector<std::int32_t>& coefs, Want want) {
  std::vector<std::uint8_t> plane(bits / 8, 0);
  std::vector<int> x(bits);
  std::size_t errors = 0;
  for (std::size_t n = 0; n < bits; ++n) {
    const std::int64_t s = predict(x, n, coefs);
    const std::uint32_t r = want(n, magnitude_class(s), errors) ? 1U : 0U;
    errors += r;
    const std::uint32_t bit = (s >= 0 ? 1U : 0U) ^ r;
    x[n] = bit != 0 ? 1 : -1;
    if (bit != 0) plane[n / 8] |= static_cast<std::uint8_t>(0x80U >> (n % 8));
  }
  return plane;
}

}  // namespace reference
