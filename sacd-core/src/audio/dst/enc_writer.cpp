// The DST frame writer: header, coded coefficient sets and probability
// tables, tables from error statistics and the arithmetic encoder.
#include <cstdint>
#include <cstdlib>

#include "enc_internal.hpp"
#include "sacd_core/audio/dst/encoder.hpp"

namespace sacd_core::audio::dst::core {
namespace {

using detail::put_bit;
using detail::put_bits;

// Limits and code sizes for one kind of value. `lo` to `hi` is inclusive, and `max_rice` is both
// the largest Rice parameter tried when choosing and the largest accepted when writing.
struct Kind {
  std::int32_t lo;
  std::int32_t hi;
  std::int32_t max_count;
  std::int32_t width;      // plain bits per value
  std::int32_t max_rice;
};

// Indexed by `kind`: the first row serves coefficients, the second probability tables. The Rice
// limits match the reader, which refuses a parameter of 7 for a filter and anything above 4 for a
// table.
constexpr Kind kKinds[2] = {{-256, 255, 128, 9, 6}, {1, 128, 64, 7, 4}};

bool values_in_range(const std::int32_t* values, std::int32_t count, const Kind& k) {
  for (std::int32_t i = 0; i < count; ++i) {
    if (values[i] < k.lo || values[i] > k.hi) return false;
  }
  return true;
}

// The residual of value i under method `method`.
std::int64_t residual(const std::int32_t* v, std::int32_t i, std::int32_t kind, std::int32_t method) {
  // Needs i > method, since it reads the method + 1 values before i. Coefficient predictors are in
  // eighths, so the sum is rounded to a whole number with ties going up: x = 12 adds 2, x = -12
  // subtracts 1. The branches are split by sign because C++ division truncates towards zero.
  // read_filter() takes away exactly the same amount, so the two must change together.
  if (kind == kKindCoefs) {
    std::int64_t x = 0;
    for (std::int32_t t = 0; t <= method; ++t) x += std::int64_t{enc_ccpc8[method][t]} * v[i - 1 - t];
    return x >= 0 ? v[i] + (x + 4) / 8 : v[i] - (3 - x) / 8;
  }
  // Table predictors are whole numbers, so this sum needs no rounding.
  std::int64_t s = v[i];
  for (std::int32_t t = 0; t <= method; ++t) s += std::int64_t{enc_pcpc[method][t]} * v[i - 1 - t];
  return s;
}

void put_plain(DstBitWriter& w, std::int32_t value, std::int32_t kind) {
  if (kind == kKindCoefs) {
    // Keeps the low nine bits of the two's complement form: -1 is written as 511, which the
    // reader's sign9() turns back into -1.
    put_bits(w, static_cast<std::uint32_t>(value) & 0x1FF, 9);
  } else {
    // Entries run from 1 to 128, so storing one less makes them fit seven bits.
    put_bits(w, static_cast<std::uint32_t>(value - 1), 7);
  }
}

// Writes the quotient as a run of 0 bits ended by a 1, then the low m bits, then the sign. For r =
// -5 and m = 1 the quotient is 2 and the low bit 1, giving 00111.
void put_rice(DstBitWriter& w, std::int64_t r, std::uint32_t m) {
  const std::uint64_t mag = static_cast<std::uint64_t>(std::llabs(r));
  for (std::uint64_t q = mag >> m; q > 0; --q) put_bit(w, 0);
  put_bit(w, 1);
  for (std::uint32_t i = m; i-- > 0;) put_bit(w, static_cast<std::uint32_t>(mag >> i) & 1U);
  // Zero has no sign bit; the reader also skips it for zero, so writing one would shift everything
  // after it.
  if (r != 0) put_bit(w, r < 0 ? 1 : 0);
}

// A set or table after its length field: the coded form when allowed and
// shorter, else the plain one.
void put_values(DstBitWriter& w, const std::int32_t* values, std::int32_t count, std::int32_t kind,
                std::uint8_t coded_side_info) {
  std::int32_t method = 0;
  std::int32_t rice = 0;
  // Any negative result, whether bad arguments or no saving, leads to the plain form. The flag bit
  // costs the same in both forms and so plays no part in the choice.
  if (coded_side_info != 0 && dst_enc_cc_choose(values, count, kind, &method, &rice) >= 0) {
    put_bit(w, 1);
    dst_enc_cc_emit(&w, values, count, kind, method, rice);
    return;
  }
  put_bit(w, 0);
  for (std::int32_t i = 0; i < count; ++i) put_plain(w, values[i], kind);
}

// x must not be 0, for which __builtin_clz is undefined; the caller starts its count at 1.
unsigned width(std::uint32_t x) { return 32U - static_cast<unsigned>(__builtin_clz(x)); }

}  // namespace

// Returns 0 on success, -1 for an unsupported channel count and -2 for other bad arguments. Every
// check comes before the first bit is put, so a refused call leaves the writer as it was.
std::int32_t dst_enc_emit_header(DstBitWriter* w, std::uint32_t channels, std::int32_t groups,
                                 const std::int32_t* group_of, const std::int32_t* orders,
                                 const std::int32_t* const* coefs, const std::int32_t* table_lens,
                                 const std::uint8_t* const* tables, std::uint8_t coded_side_info) {
  if (w == nullptr || w->buffer == nullptr || group_of == nullptr || orders == nullptr || coefs == nullptr ||
      table_lens == nullptr || tables == nullptr) {
    return -2;
  }
  if (channels != 2 && channels != 5 && channels != 6) return -1;
  if (groups < 1 || groups > static_cast<std::int32_t>(channels)) return -2;
  std::int32_t count = 0;
  // Groups must be numbered in order of first use: {0, 1, 0} with more channels may pass, {1, 0}
  // may not. The mapping below depends on this, because a number equal to the count so far is what
  // announces a new group.
  for (std::uint32_t c = 0; c < channels; ++c) {
    if (group_of[c] < 0 || group_of[c] > count) return -2;
    if (group_of[c] == count) ++count;
  }
  if (count != groups) return -2;
  for (std::int32_t g = 0; g < groups; ++g) {
    if (coefs[g] == nullptr || tables[g] == nullptr) return -2;
    if (orders[g] < 1 || orders[g] > 128 || !values_in_range(coefs[g], orders[g], kKinds[kKindCoefs])) return -2;
    const std::int32_t len = table_lens[g];
    if (len < 1 || len > 64) return -2;
    for (std::int32_t i = 0; i < len; ++i) {
      if (tables[g][i] < 1 || tables[g][i] > 128) return -2;
    }
    if (len == 1 && tables[g][0] != 128) return -2;
  }

  detail::StageTimer timer(4);
  // DST-coded, same segmentation, one segmentation for all channels, its
  // single segment ends the channel, same mapping.
  put_bits(*w, 0x1F, 5);
  if (groups == 1) {
    put_bit(*w, 1);
  } else {
    put_bit(*w, 0);
    std::uint32_t used = 1;
    // Channel 0 is not written, as it is group 0 by the numbering rule. The field widens as groups
    // appear: for {0, 0, 1, 2, 2} the last four channels take 1, 1, 2 and 2 bits.
    for (std::uint32_t c = 1; c < channels; ++c) {
      put_bits(*w, static_cast<std::uint32_t>(group_of[c]), width(used));
      if (static_cast<std::uint32_t>(group_of[c]) == used) ++used;
    }
  }
  // One flag per channel, all set; the reader turns each into a `half_until` equal to the order of
  // that channel's first filter.
  for (std::uint32_t c = 0; c < channels; ++c) put_bit(*w, 1);
  for (std::int32_t g = 0; g < groups; ++g) {
    put_bits(*w, static_cast<std::uint32_t>(orders[g] - 1), 7);
    put_values(*w, coefs[g], orders[g], kKindCoefs, coded_side_info);
  }
  for (std::int32_t g = 0; g < groups; ++g) {
    // A one-entry table carries its coded flag and entry as well: that is
    // how ffmpeg and our decoder read it, whatever its length.
    std::int32_t entries[64];
    for (std::int32_t i = 0; i < table_lens[g]; ++i) entries[i] = tables[g][i];
    put_bits(*w, static_cast<std::uint32_t>(table_lens[g] - 1), 6);
    put_values(*w, entries, table_lens[g], kKindTable, coded_side_info);
  }
  return 0;
}

// Tries every allowed pair of method and Rice parameter and returns the bit count of the cheapest.
// It returns -1 if none beats the plain form and -2 for bad arguments; `method` and `rice` are set
// only on success.
std::int32_t dst_enc_cc_choose(const std::int32_t* values, std::int32_t count, std::int32_t kind,
                               std::int32_t* method, std::int32_t* rice) {
  if (values == nullptr || method == nullptr || rice == nullptr || (kind != kKindCoefs && kind != kKindTable)) {
    return -2;
  }
  const Kind& k = kKinds[kind];
  if (count < 1 || count > k.max_count || !values_in_range(values, count, k)) return -2;
  std::int64_t best = -1;
  std::int32_t best_method = 0;
  std::int32_t best_rice = 0;
  // Requiring m + 2 values leaves at least one residual to code. A single value therefore tries no
  // method, and `best` stays -1.
  for (std::int32_t m = 0; m <= 2 && m + 2 <= count; ++m) {
    std::int64_t cost[7] = {};
    // The fixed part is m + 1 plain values, two bits for the method and three for the Rice
    // parameter: 14 bits for coefficients under method 0.
    for (std::int32_t p = 0; p <= k.max_rice; ++p) cost[p] = std::int64_t{m + 1} * k.width + 5;
    for (std::int32_t i = m + 1; i < count; ++i) {
      const std::int64_t r = residual(values, i, kind, m);
      const std::int64_t mag = std::llabs(r);
      // Must equal what put_rice() writes: the quotient run and its ending 1, p low bits, and a
      // sign unless zero. For a magnitude of 5 and p = 1 that is 5 bits.
      for (std::int32_t p = 0; p <= k.max_rice; ++p) cost[p] += p + 1 + (mag >> p) + (r != 0 ? 1 : 0);
    }
    for (std::int32_t p = 0; p <= k.max_rice; ++p) {
      // The strict comparison settles ties in favour of the lower method, then the smaller
      // parameter.
      if (best < 0 || cost[p] < best) {
        best = cost[p];
        best_method = m;
        best_rice = p;
      }
    }
  }
  if (best < 0 || best >= std::int64_t{count} * k.width) return -1;
  *method = best_method;
  *rice = best_rice;
  return static_cast<std::int32_t>(best);
}

// Writes what follows the coded flag, which the caller has already put. Arguments outside the
// format's limits write nothing.
void dst_enc_cc_emit(DstBitWriter* w, const std::int32_t* values, std::int32_t count, std::int32_t kind,
                     std::int32_t method, std::int32_t rice) {
  if (w == nullptr || w->buffer == nullptr || values == nullptr || (kind != kKindCoefs && kind != kKindTable)) {
    return;
  }
  const Kind& k = kKinds[kind];
  if (method < 0 || method > 2 || rice < 0 || rice > k.max_rice || count < 1 || count > k.max_count ||
      count <= method + 1 || !values_in_range(values, count, k)) {
    return;
  }
  put_bits(*w, static_cast<std::uint32_t>(method), 2);
  for (std::int32_t i = 0; i <= method; ++i) put_plain(*w, values[i], kind);
  put_bits(*w, static_cast<std::uint32_t>(rice), 3);
  for (std::int32_t i = method + 1; i < count; ++i) put_rice(*w, residual(values, i, kind, method), rice);
}

// Adds to the counts already in `histogram`, so the caller must clear it first. Each class has two
// slots, error 0 then error 1, and classes above 63 share the last pair: class 70 with an error
// lands in slot 127.
void dst_enc_residual_histogram(const std::uint8_t* errors, const std::uint8_t* classes, std::uint32_t start,
                                std::uint64_t* histogram) {
  if (errors == nullptr || classes == nullptr || histogram == nullptr || start >= kPlaneBits) return;
  for (std::uint32_t i = start; i < kPlaneBits; ++i) {
    const std::uint32_t c = classes[i] < 63 ? classes[i] : 63;
    ++histogram[c * 2 + (errors[i] & 1U)];
  }
}

// Returns the table length, or 0 for null pointers or a count above the limit.
std::int32_t dst_enc_ptable_from_hist(const std::uint64_t* histogram, std::uint8_t trim, std::uint8_t* table) {
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 53;
  if (histogram == nullptr || table == nullptr) return 0;
  for (std::uint32_t i = 0; i < 128; ++i) {
    // The limit keeps z + 513 * e below 2^63, so the 64-bit sums further down cannot wrap.
    if (histogram[i] > kLimit) return 0;
  }
  std::uint32_t entry[64];
  bool counted[64];
  for (std::uint32_t c = 0; c < 64; ++c) {
    const std::uint64_t z = histogram[2 * c];
    const std::uint64_t e = histogram[2 * c + 1];
    counted[c] = z + e > 0;
    if (counted[c]) {
      // This is 256 * e / (z + e) rounded to nearest: the extra z + e in the numerator adds the
      // half. With z = 3 and e = 1 it is 516 / 8 = 64, a quarter of 256.
      const std::uint64_t v = (z + 513 * e) / (2 * (z + e));
      // A class without errors would give 0 and one with errors in over half its bits more than
      // 128, so both ends are clamped.
      entry[c] = static_cast<std::uint32_t>(v < 1 ? 1 : v > 128 ? 128 : v);
    }
  }
  // An empty class takes the nearest higher counted class's entry.
  std::uint32_t above = 128;
  // Going downwards lets one variable carry the entry; classes above the highest counted one get
  // the initial 128.
  for (std::uint32_t c = 64; c-- > 0;) {
    if (counted[c]) {
      above = entry[c];
    } else {
      entry[c] = above;
    }
  }
  std::uint32_t len = 64;
  // Equal entries at the end can go because the reader repeats the last one up to the full length.
  // If a single entry other than 128 is left, a second equal one is kept, since
  // dst_enc_emit_header() refuses that one-entry table.
  if (trim != 0) {
    while (len > 1 && entry[len - 1] == entry[len - 2]) --len;
    // One entry means 128 in the format.
    if (len == 1 && entry[0] != 128) len = 2;
  }
  for (std::uint32_t i = 0; i < len; ++i) table[i] = static_cast<std::uint8_t>(entry[i]);
  return static_cast<std::int32_t>(len);
}

std::int32_t dst_enc_build_ptable(const std::uint8_t* errors, const std::uint8_t* classes, std::uint32_t start,
                                  std::uint8_t trim, std::uint8_t* table) {
  // Returns 0 on bad arguments, like dst_enc_ptable_from_hist(), so 0 is never a table length.
  if (errors == nullptr || classes == nullptr || table == nullptr || start < 1 || start > 128) return 0;
  std::uint64_t hist[128] = {};
  dst_enc_residual_histogram(errors, classes, start, hist);
  return dst_enc_ptable_from_hist(hist, trim, table);
}

void dst_enc_ac_encode(DstBitWriter* w, const std::uint8_t* errors, const std::uint8_t* probs, std::int32_t count,
                       std::uint32_t check_p) {
  if (w == nullptr || w->buffer == nullptr || count < 0 || check_p < 1 || check_p > 128) return;
  if (count > 0) {
    if (errors == nullptr || probs == nullptr) return;
    // The whole input is checked before the coder exists, so one bad pair means no output at all
    // instead of a partial stream.
    for (std::int32_t j = 0; j < count; ++j) {
      if (errors[j] > 1 || probs[j] < 1 || probs[j] > 128) return;
    }
  }
  detail::AcEncoder ac(*w, check_p);
  for (std::int32_t j = 0; j < count; ++j) ac.code(errors[j], probs[j]);
  ac.flush();
}

// Reverses the low seven bits and adds 1, which keeps the result within 1 to 128. A coefficient of
// 3 is 0000011, reversed 1100000 or 96, giving 97. The header reader calls this on the first
// coefficient it decoded, so both sides derive the same value.
std::uint32_t enc_check_probability(std::int32_t first_coef) {
  const auto low7 = static_cast<std::uint32_t>(first_coef) & 0x7F;
  std::uint32_t rev = 0;
  for (unsigned i = 0; i < 7; ++i) rev |= ((low7 >> i) & 1U) << (6 - i);
  return rev + 1;
}

// Fills `group_of` and returns the number of groups, or 0 for bad arguments. Groups are numbered
// by first use, as dst_enc_emit_header() demands.
std::int32_t enc_sharing_map(std::uint32_t channels, std::uint32_t sharing, std::int32_t* group_of) {
  static constexpr std::int32_t kPairs5[5] = {0, 0, 1, 2, 2};
  static constexpr std::int32_t kPairs6[6] = {0, 0, 1, 2, 3, 3};
  if (group_of == nullptr || (channels != 2 && channels != 5 && channels != 6) || sharing > 2) return 0;
  // With two channels the paired layout is one group, the same as sharing among all.
  if (sharing == 1 || (sharing == 2 && channels == 2)) {
    for (std::uint32_t c = 0; c < channels; ++c) group_of[c] = 0;
    return 1;
  }
  if (sharing == 0) {
    for (std::uint32_t c = 0; c < channels; ++c) group_of[c] = static_cast<std::int32_t>(c);
    return static_cast<std::int32_t>(channels);
  }
  const std::int32_t* pairs = channels == 5 ? kPairs5 : kPairs6;
  for (std::uint32_t c = 0; c < channels; ++c) group_of[c] = pairs[c];
  return channels == 5 ? 3 : 4;
}

}  // namespace sacd_core::audio::dst::core
