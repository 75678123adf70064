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

inline std::vector<std::vector<std::uint8_t>> decode(const kit::dst::Frame& f, const kit::dst::Built& built) {
  const std::size_t nbits = built.bytes.size() * 8;
  auto adata_bit = [&](std::size_t i) -> std::uint32_t {
    const std::size_t at = built.header_bits + i;
    if (at >= nbits) return 0;
    return (built.bytes[at / 8] >> (7 - at % 8)) & 1U;
  };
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
  std::uint32_t a = 4095;
  std::uint32_t c = 0;
  for (std::size_t i = 1; i <= 12; ++i) c = (c << 1) | adata_bit(i);
  std::size_t next = 13;
  auto decide = [&](std::uint32_t p) {
    const std::uint32_t ap = ((a >> 8) | ((a >> 7) & 1U)) * p;
    const std::uint32_t h = a - ap;
    std::uint32_t e = 0;
    if (c >= h) {
      e = 1;
      c -= h;
      a = ap;
    } else {
      a = h;
    }
    while (a < 2048) {
      a *= 2;
      c = ((c * 2) & 4095) | adata_bit(next++);
    }
    return e;
  };
  const std::uint32_t low7 = static_cast<std::uint32_t>(f.filters[0].coefs[0]) & 0x7F;
  std::uint32_t rev = 0;
  for (int i = 0; i < 7; ++i) rev |= ((low7 >> i) & 1U) << (6 - i);
  decide(rev + 1);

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
      const int bit = predicted ^ static_cast<int>(decide(p));
      for (std::size_t k = 127; k > 0; --k) history[ch][k] = history[ch][k - 1];
      history[ch][0] = bit;
      if (bit != 0) planes[ch][b / 8] |= static_cast<std::uint8_t>(0x80U >> (b % 8));
    }
  }
  return planes;
}

}  // namespace reference
