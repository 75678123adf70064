// The coding pass with caller-given filters: the plain fallback at half
// the bits mispredicted, the fallback of a code that does not fit, the
// frame's end, the refusals, and the filter functions against a naive run.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "reference.hpp"
#include "sacd_core/audio/dst/decode.hpp"
#include "sacd_core/audio/dst/encoder.hpp"
#include "sacd_core/audio/dst/encoder_workspace.hpp"

namespace core = sacd_core::audio::dst::core;
namespace dst = sacd_core::audio::dst;

namespace {

// Builds one-bit planes whose prediction errors are set in advance, sends them through the encoder
// with given filters, and checks what comes back: a coded frame (flag 1), a plain interleaved copy
// (flag 0) or a negative refusal code. The result of encode goes to the decoder for a round trip
// or is compared with the expected plain frame. Some tests then read the encoder's shared
// workspace and rely on it still holding the frame coded just before. The last test runs the
// filter functions on their own against the reference.
constexpr std::size_t kBits = core::kPlaneBits;
constexpr std::size_t kBytes = core::kPlaneBytes;

// Two-tap filters whose class tells whether the last two samples differ
// (class 7) or agree (class 9). The first coefficient of group 0 is odd.
const std::vector<std::int32_t> kFilter0{65, 8};
// With samples of +1 and -1 the sum is 64 + 8 = 72 when the last two agree and 64 - 8 = 56 when
// they differ; divided by 8 these give classes 9 and 7. The larger first tap sets the sign, so the
// prediction is the previous sample.
const std::vector<std::int32_t> kFilter1{64, 8};

// Exactly `errors` mispredicted samples, most of them in class 7: the
// residual is 1 in class 7 and 0 in class 9, the rule flipping every 101st
// sample; the last 3000 samples bring the count to `errors`.
std::vector<std::uint8_t> predictable_plane(const std::vector<std::int32_t>& coefs, std::size_t errors) {
  // With a two-tap filter an error makes the last two samples differ and leads to class 7 again,
  // while a hit leads to class 9. The rule therefore keeps its state until n is a multiple of 101
  // and then switches between runs of errors and runs of hits. About half the bits are wrong, yet
  // the class gives nearly all of them away, which keeps the plane cheap to code.
  return reference::plane_with_residuals(kBits, coefs, [&](std::size_t n, std::uint8_t cls, std::size_t so_far) {
    const bool rule = (cls == 7) != (n % 101 == 0);
    if (n < kBits - 3000) return rule;
    // An unsigned difference would wrap once so_far passes errors, so the shortfall stops at 0 and
    // no more errors are placed.
    const std::size_t need = errors > so_far ? errors - so_far : 0;
    // Once the shortfall equals the samples left, each of them must be an error: with 10 to go and
    // 10 needed, 10 >= 10 holds down to the last sample. The tail can settle the count when 0 to
    // 3000 errors are still due at its start.
    return need >= kBits - n || (need > 0 && rule);
  });
}

// Exactly `errors` mispredicted samples at random positions.
std::vector<std::uint8_t> random_residual_plane(const std::vector<std::int32_t>& coefs, std::size_t errors,
                                                std::mt19937_64& rng) {
  std::vector<std::uint8_t> r(kBits, 0);
  // Placing the ones first and shuffling keeps their number fixed while their positions lose any
  // tie to the class. errors must not exceed kBits.
  std::fill(r.begin(), r.begin() + static_cast<long>(errors), 1);
  std::shuffle(r.begin(), r.end(), rng);
  return reference::plane_with_residuals(kBits, coefs, [&](std::size_t n, std::uint8_t, std::size_t) { return r[n] != 0; });
}

struct Coded {
  std::int32_t len = 0;
  std::uint8_t flag = 0xEE;
  std::vector<std::uint8_t> out;
};

Coded encode(const std::vector<std::uint8_t>& planes, std::uint32_t ch, std::uint32_t sharing,
             const std::vector<std::vector<std::int32_t>>& filters, std::uint8_t coded = 1, std::uint8_t trim = 1) {
  std::vector<std::int32_t> orders;
  // The encoder takes one flat array with 128 slots per group, so group g starts at g * 128 and
  // short filters are padded with zeros.
  std::vector<std::int32_t> coefs(filters.size() * 128, 0);
  for (std::size_t g = 0; g < filters.size(); ++g) {
    orders.push_back(static_cast<std::int32_t>(filters[g].size()));
    std::copy(filters[g].begin(), filters[g].end(), coefs.begin() + static_cast<long>(g * 128));
  }
  Coded c;
  c.out.assign(ch * kBytes + 1, 0xCC);
  c.len = core::dst_enc_encode_with_coefs(planes.data(), ch, sharing, orders.data(), coefs.data(), coded, trim,
                                          c.out.data(), static_cast<std::uint32_t>(c.out.size()), &c.flag);
  // Cut to the frame's length so that back() and the decoder see its real end. A refusal is
  // negative and leaves the buffer at full size.
  if (c.len > 0) c.out.resize(static_cast<std::size_t>(c.len));
  return c;
}

std::vector<std::uint8_t> plain_frame(const std::vector<std::uint8_t>& planes, std::uint32_t ch) {
  // A leading 0 byte, then the channels interleaved byte by byte: p0[0], p1[0], p0[1], p1[1] and
  // so on for two channels, 9409 bytes in all.
  std::vector<std::uint8_t> out{0};
  for (std::size_t j = 0; j < kBytes; ++j) {
    for (std::uint32_t c = 0; c < ch; ++c) out.push_back(planes[c * kBytes + j]);
  }
  return out;
}

void expect_decodes_to(const Coded& c, const std::vector<std::uint8_t>& planes, std::uint32_t ch) {
  const auto d = dst::decode_frame(c.out, static_cast<std::uint8_t>(ch), kBytes);
  ASSERT_TRUE(d.has_value()) << d.error().debug();
  for (std::uint32_t k = 0; k < ch; ++k) {
    EXPECT_TRUE(std::equal(d->planes[k].begin(), d->planes[k].end(), planes.begin() + static_cast<long>(k * kBytes)))
        << "channel " << k;
  }
}

}  // namespace

// Channel 1 stays at 18816 errors in both rounds while channel 0 goes from 18816 to 18817, so one
// channel over the limit is enough to turn the whole frame plain.
TEST(DstEncCode, HalfTheBitsMispredictedIsStillCodedOneMoreIsPlain) {
  const std::size_t half = kBits / 2;
  for (std::size_t extra : {0U, 1U}) {
    SCOPED_TRACE(extra);
    std::vector<std::uint8_t> planes = predictable_plane(kFilter0, half + extra);
    const auto second = predictable_plane(kFilter1, half);
    planes.insert(planes.end(), second.begin(), second.end());
    // The library's filter run sees the same errors as the naive one.
    std::vector<std::uint8_t> res(kBits);
    std::vector<std::uint8_t> cls(kBits);
    EXPECT_EQ(core::dst_enc_fir_residual(planes.data(), kFilter0.data(), 2, res.data(), cls.data()),
              static_cast<std::int32_t>(half + extra));
    EXPECT_EQ(core::dst_enc_fir_residual(planes.data() + kBytes, kFilter1.data(), 2, res.data(), cls.data()),
              static_cast<std::int32_t>(half));

    const Coded c = encode(planes, 2, 0, {kFilter0, kFilter1});
    if (extra == 0) {
      ASSERT_EQ(c.flag, 1);
      EXPECT_LT(c.len, static_cast<std::int32_t>(2 * kBytes + 1));
      expect_decodes_to(c, planes, 2);
    } else {
      EXPECT_EQ(c.flag, 0);
      ASSERT_EQ(c.len, static_cast<std::int32_t>(2 * kBytes + 1));
      EXPECT_EQ(c.out, plain_frame(planes, 2));
    }
  }
}

// Each channel has exactly half its bits mispredicted, which the test above shows is still
// allowed, so the error count cannot be what rejects the code. With the errors at random places
// the class does not help the coder, and the length check has to send the frame back.
TEST(DstEncCode, CodeLongerThanThePlainFrameComesBackPlain) {
  std::mt19937_64 rng(0x0f);
  for (std::uint32_t ch : {2U, 5U}) {
    SCOPED_TRACE(ch);
    std::vector<std::uint8_t> planes;
    for (std::uint32_t c = 0; c < ch; ++c) {
      const auto p = random_residual_plane(c == 0 ? kFilter0 : kFilter1, kBits / 2, rng);
      planes.insert(planes.end(), p.begin(), p.end());
    }
    std::vector<std::vector<std::int32_t>> filters{kFilter0};
    for (std::uint32_t c = 1; c < ch; ++c) filters.push_back(kFilter1);
    const Coded c = encode(planes, ch, 0, filters);
    EXPECT_EQ(c.flag, 0);
    ASSERT_EQ(c.len, static_cast<std::int32_t>(ch * kBytes + 1));
    EXPECT_EQ(c.out, plain_frame(planes, ch));
  }
}

// Trim is on by default in encode, so the last byte must hold a one bit, and the decoder must
// still restore the planes from the shortened frame.
TEST(DstEncCode, FrameEndsWithTheByteOfTheLastOneBit) {
  const std::vector<std::int32_t> first{255};
  for (std::uint32_t ch : {2U, 6U}) {
    for (std::uint8_t coded : {0, 1}) {
      SCOPED_TRACE(testing::Message() << ch << " channels, coded side info " << int{coded});
      std::vector<std::uint8_t> planes;
      for (std::uint32_t c = 0; c < ch; ++c) {
        const auto p = predictable_plane(c == 0 ? kFilter0 : kFilter1, 1000 + 7 * c);
        planes.insert(planes.end(), p.begin(), p.end());
      }
      std::vector<std::vector<std::int32_t>> filters{kFilter0};
      for (std::uint32_t c = 1; c < ch; ++c) filters.push_back(kFilter1);
      const Coded c = encode(planes, ch, 0, filters, coded);
      ASSERT_EQ(c.flag, 1);
      ASSERT_GT(c.len, 0);
      EXPECT_NE(c.out.back(), 0);
      expect_decodes_to(c, planes, ch);
      // The first 2 samples of each channel are coded at one half.
      const auto& ws = core::encoder_workspace();
      for (std::uint32_t k = 0; k < ch; ++k) {
        EXPECT_EQ(ws.probs[0 * ch + k], 128);
        EXPECT_EQ(ws.probs[1 * ch + k], 128);
      }
    }
  }
}

TEST(DstEncCode, OrderOf128CodesItsFirst128SamplesAtOneHalf) {
  std::vector<std::int32_t> long_filter(128, 0);
  long_filter[0] = 65;
  long_filter[1] = 8;
  long_filter[127] = 3;
  std::vector<std::uint8_t> planes = predictable_plane(long_filter, 4000);
  const auto second = predictable_plane(kFilter1, 4000);
  planes.insert(planes.end(), second.begin(), second.end());
  const Coded c = encode(planes, 2, 0, {long_filter, kFilter1});
  ASSERT_EQ(c.flag, 1);
  expect_decodes_to(c, planes, 2);
  const auto& ws = core::encoder_workspace();
  const std::size_t orders[2] = {128, 2};
  for (std::size_t k = 0; k < 2; ++k) {
    // A table may be shorter than the range of classes, and higher classes then share its last
    // entry: with a length of 8, class 9 reads entry 7.
    const std::size_t last = static_cast<std::size_t>(ws.ptable_len[k] - 1);
    for (std::size_t n = 0; n < kBits; ++n) {
      // As many samples as the filter has taps use 128 whatever their class; after them the class
      // picks the table entry. Channel 0 changes over at sample 128, channel 1 at sample 2.
      const std::uint8_t want = n < orders[k] ? 128 : ws.ptable[k][std::min<std::size_t>(ws.cls[k][n], last)];
      ASSERT_EQ(ws.probs[n * 2 + k], want) << "channel " << k << " sample " << n;
    }
  }
}

// The refused rows spoil one setting of a call that otherwise works, apart from one row that
// spoils two to pin the order of the checks. A bad argument gives -2, too small a buffer -3.
TEST(DstEncCode, EncodeWithCoefsRefusals) {
  const std::vector<std::uint8_t> planes(6 * kBytes, 0x69);
  struct Row {
    const char* name;
    std::uint32_t ch;
    std::uint32_t sharing;
    std::int32_t order;
    std::int32_t coef;
    std::uint8_t coded;
    std::uint8_t trim;
    std::int32_t cap_less;  // bytes below ch * 4704 + 1
    std::int32_t code;
  };
  const std::vector<Row> rows = {
      {"3 channels", 3, 0, 2, 5, 1, 1, 0, -2},
      {"1 channel", 1, 0, 2, 5, 1, 1, 0, -2},
      {"coefficient -256", 2, 0, 2, -256, 1, 1, 0, -2},
      {"coefficient 256", 2, 0, 2, 256, 1, 1, 0, -2},
      {"order 0", 2, 0, 0, 5, 1, 1, 0, -2},
      {"order 129", 2, 0, 129, 5, 1, 1, 0, -2},
      {"sharing 3", 2, 3, 2, 5, 1, 1, 0, -2},
      {"coded side info 2", 2, 0, 2, 5, 2, 1, 0, -2},
      {"trim 2", 2, 0, 2, 5, 1, 2, 0, -2},
      {"capacity one byte short", 2, 0, 2, 5, 1, 1, 1, -3},
      {"capacity one short before a bad order", 6, 0, 0, 5, 1, 1, 1, -3},
      {"capacity exact", 2, 0, 2, 5, 1, 1, 0, 0},
      {"coefficient -255", 6, 0, 2, -255, 1, 1, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::int32_t> orders(6, 2);
    // Two channels use groups 0 and 1, six use groups 0 to 5, so setting both slots puts the order
    // under test in the last group either way.
    orders[5] = r.order;  // the last group of sharing 0 (or beyond it)
    orders[1] = r.order;
    std::vector<std::int32_t> coefs(6 * 128, 3);
    coefs[128 + 1] = r.coef;
    // With two channels and cap_less of 1 this is 9408, one byte too few for the plain fallback.
    // The six-channel row with order 0 must still report -3, so capacity is checked ahead of the
    // orders.
    const std::uint32_t cap = r.ch * kBytes + 1 - static_cast<std::uint32_t>(r.cap_less);
    std::vector<std::uint8_t> out(cap + 8);
    std::uint8_t flag = 0xEE;
    const std::int32_t got = core::dst_enc_encode_with_coefs(planes.data(), r.ch, r.sharing, orders.data(),
                                                             coefs.data(), r.coded, r.trim, out.data(), cap, &flag);
    if (r.code == 0) {
      EXPECT_GT(got, 0);
      EXPECT_NE(flag, 0xEE);
    } else {
      EXPECT_EQ(got, r.code);
      EXPECT_EQ(flag, 0xEE);
    }
  }
  std::vector<std::int32_t> orders(6, 2);
  std::vector<std::int32_t> coefs(6 * 128, 3);
  std::vector<std::uint8_t> out(2 * kBytes + 1);
  std::uint8_t flag = 0;
  const auto cap = static_cast<std::uint32_t>(out.size());
  EXPECT_EQ(core::dst_enc_encode_with_coefs(nullptr, 2, 0, orders.data(), coefs.data(), 1, 1, out.data(), cap, &flag), -2);
  EXPECT_EQ(core::dst_enc_encode_with_coefs(planes.data(), 2, 0, nullptr, coefs.data(), 1, 1, out.data(), cap, &flag), -2);
  EXPECT_EQ(core::dst_enc_encode_with_coefs(planes.data(), 2, 0, orders.data(), nullptr, 1, 1, out.data(), cap, &flag), -2);
  EXPECT_EQ(core::dst_enc_encode_with_coefs(planes.data(), 2, 0, orders.data(), coefs.data(), 1, 1, nullptr, cap, &flag), -2);
  EXPECT_EQ(core::dst_enc_encode_with_coefs(planes.data(), 2, 0, orders.data(), coefs.data(), 1, 1, out.data(), cap, nullptr), -2);
}

TEST(DstEncCode, FilterFunctionsMatchTheNaiveRunAndAcceptMinus256) {
  std::mt19937_64 rng(0xf1);
  std::vector<std::uint8_t> plane(kBytes);
  for (auto& b : plane) b = static_cast<std::uint8_t>(rng());
  // Covers the lowest coefficient alone, inside a short filter and in all 128 taps, then a single
  // tiny tap, and leading zeros that leave the fourth tap to decide.
  const std::vector<std::vector<std::int32_t>> filters = {
      {-256}, {255, -256, 17}, std::vector<std::int32_t>(128, -256), {1}, {0, 0, 0, 9},
  };
  for (const auto& f : filters) {
    SCOPED_TRACE(testing::Message() << "order " << f.size() << " first " << f[0]);
    const auto order = static_cast<std::int32_t>(f.size());
    const reference::FirRun want = reference::fir(plane.data(), kBits, f);
    std::vector<std::uint8_t> res(kBits, 0xEE);
    std::vector<std::uint8_t> cls(kBits, 0xEE);
    EXPECT_EQ(core::dst_enc_fir_residual(plane.data(), f.data(), order, res.data(), cls.data()),
              static_cast<std::int32_t>(want.errors));
    EXPECT_TRUE(res == want.residual);
    EXPECT_TRUE(cls == want.cls);
    EXPECT_EQ(core::dst_enc_fir_errors_prefix(plane.data(), f.data(), order, static_cast<std::int32_t>(kBits)),
              static_cast<std::int32_t>(want.errors));
    EXPECT_EQ(core::dst_enc_fir_errors_prefix(plane.data(), f.data(), order, 0), 0);
    // The lengths around 128 lie where the longest filter stops reaching back before the start of
    // the plane. The expected count is the number of ones in the reference residual up to n.
    for (std::size_t n : {1U, 127U, 128U, 129U, 20000U}) {
      const auto prefix = std::count(want.residual.begin(), want.residual.begin() + static_cast<long>(n), 1);
      EXPECT_EQ(core::dst_enc_fir_errors_prefix(plane.data(), f.data(), order, static_cast<std::int32_t>(n)), prefix);
    }
  }
  // One below the lowest value accepted above, and placed in the second tap, so the range check
  // has to look past the first.
  const std::int32_t bad[2] = {5, -257};
  const std::int32_t ok[2] = {5, 3};
  std::vector<std::uint8_t> res(kBits);
  std::vector<std::uint8_t> cls(kBits);
  EXPECT_EQ(core::dst_enc_fir_errors_prefix(plane.data(), ok, 2, static_cast<std::int32_t>(kBits) + 1), -1);
  EXPECT_EQ(core::dst_enc_fir_errors_prefix(plane.data(), ok, 2, -1), -1);
  EXPECT_EQ(core::dst_enc_fir_errors_prefix(plane.data(), bad, 2, 10), -1);
  EXPECT_EQ(core::dst_enc_fir_errors_prefix(plane.data(), ok, 0, 10), -1);
  EXPECT_EQ(core::dst_enc_fir_errors_prefix(plane.data(), ok, 129, 10), -1);
  EXPECT_EQ(core::dst_enc_fir_errors_prefix(nullptr, ok, 2, 10), -1);
  EXPECT_EQ(core::dst_enc_fir_residual(plane.data(), bad, 2, res.data(), cls.data()), -1);
  EXPECT_EQ(core::dst_enc_fir_residual(plane.data(), ok, 2, nullptr, cls.data()), -1);
  EXPECT_EQ(core::dst_enc_fir_residual(plane.data(), ok, 2, res.data(), nullptr), -1);
  EXPECT_EQ(core::dst_enc_fir_residual(plane.data(), ok, 0, res.data(), cls.data()), -1);
}
