// Crafted frames for every result code and header edge case of the codec
// core; planes stay untouched on every refusal.
#include "sacd_core/audio/dst/core.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include "kit/dst.hpp"
#include "reference.hpp"

namespace core = sacd_core::audio::dst::core;
using kit::dst::BitWriter;
using kit::dst::CoefSet;
using kit::dst::Frame;
using kit::dst::Mapping;
using kit::dst::Segmentation;
using kit::dst::Table;
using Planes = std::vector<std::vector<std::uint8_t>>;

namespace {

// Every output byte holds this value before a decode, so any write by a refused frame, or past the
// end of a plane, shows up as a changed byte.
constexpr std::uint8_t kCanary = 0x5C;

// The standard fixes the sequence of mt19937_64, so equal n and seed give equal bytes on every
// platform and a failing row can be repeated.
kit::Bytes random_bytes(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  kit::Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// A small valid frame: one segment, one filter and one table for all.
Frame base(std::uint8_t channels = 2) {
  Frame f;
  f.channels = channels;
  // One channel entry without explicit lengths: the single segment runs to the end of the frame.
  f.filter_seg.lengths = {{}};
  f.filter_map.ids = {{0}};
  f.half_prob.assign(channels, false);
  f.filters = {CoefSet{{-50, 30, 20, -10}}};
  f.tables = {Table{{100, 60, 30}}};
  f.adata = random_bytes(3000, channels);
  // Counted in bits, not bytes, so rows can end A_Data inside a byte. A row that changes the bytes
  // must keep this in step.
  f.adata_bits = 3000 * 8;
  return f;
}

// What one call gave back: the result code and the planes with the guard byte already removed, so
// they can be compared directly with the reference.
struct Outcome {
  std::int32_t code;
  Planes planes;
};

// Runs the core on canary-filled planes and checks the guard bytes on every call, whatever the
// code. Callers only have to look at the code and the plane contents.
Outcome decode(const kit::Bytes& bytes, std::uint32_t channels, std::uint32_t frame_len) {
  // At least one plane is made even for 0 channels, so the plane array is not null and the refusal
  // must come from the channel count. Each plane has one byte more than frame_len as a guard.
  Planes planes(std::max<std::uint32_t>(channels, 1), std::vector<std::uint8_t>(frame_len + 1, kCanary));
  std::vector<std::uint8_t*> out;
  for (auto& p : planes) out.push_back(p.data());
  // data() of an empty vector may or may not be null, so null is passed explicitly to make the
  // missing-data case definite.
  const std::int32_t code = core::dst_decode_frame_c(bytes.empty() ? nullptr : bytes.data(),
                                                      static_cast<std::int32_t>(bytes.size()), channels, frame_len,
                                                      out.data());
  for (auto& p : planes) {
    // The byte past frame_len is never written.
    EXPECT_EQ(p.back(), kCanary);
    p.pop_back();
  }
  return {code, planes};
}

struct Row {
  const char* name;
  Frame frame;
  std::int32_t want;
};

// Applies the edit to a fresh valid frame, so a row states only what differs from base() and its
// result code can be put down to that difference.
Row with(const char* name, std::int32_t want, auto edit, std::uint8_t channels = 2) {
  Row r{name, base(channels), want};
  edit(r.frame);
  return r;
}

}  // namespace

// Builds each row into bytes and decodes it. An accepted frame must equal the reference decoder's
// planes, and a refused one must leave every plane byte at the canary, so all header checks have
// to come before the first output.
TEST(DstCore, HeaderRowsGiveTheirCodesAndDecodableOnesMatchTheReference) {
  const Row rows[] = {
      with("shared flags: one filter, one table", 0, [](Frame&) {}),
      with("per-channel mapping and half-probability", 0,
           [](Frame& f) {
             // Channel 0 uses filter 0 and channel 1 filter 1. The table mapping is not set, so
             // the tables follow the filter mapping, which is why a second table is added along
             // with the second filter.
             f.filter_map = Mapping{false, {{0}, {1}}};
             f.filters.push_back(CoefSet{{7, -7}});
             f.tables.push_back(Table{{20, 90}});
             f.half_prob = {true, false};
           }),
      with("resolution 0", core::kBadSegmentation,
           [](Frame& f) { f.filter_seg = Segmentation{true, 0, {{1}}}; }),
      with("filter segment of 127 bytes", core::kBadSegmentation,
           [](Frame& f) {
             // A segment length is given in units of the resolution, so 1 x 127 is 127 bytes, one
             // short of the smallest accepted filter segment in the next row.
             f.filter_seg = Segmentation{true, 127, {{1}}};
             // One explicit segment plus the remainder up to the frame's end makes two segments,
             // so the mapping needs two entries.
             f.filter_map.ids = {{0, 0}};
           }),
      with("filter segment of 128 bytes", 0,
           [](Frame& f) {
             f.filter_seg = Segmentation{true, 128, {{1}}};
             f.filter_map.ids = {{0, 0}};
           }),
      with("table segment of 3 bytes", core::kBadSegmentation,
           [](Frame& f) {
             // Table segments have a much lower minimum than filter segments: 1 x 3 bytes is
             // refused, while 1 x 4 passes in the next row.
             f.table_seg = Segmentation{true, 3, {{1}}};
             f.table_map = Mapping{true, {{0, 0}}};
           }),
      with("table segment of 4 bytes", 0,
           [](Frame& f) {
             f.table_seg = Segmentation{true, 4, {{1}}};
             f.table_map = Mapping{true, {{0, 0}}};
           }),
      with("a fourth explicit filter segment", core::kBadSegmentation,
           [](Frame& f) {
             // Four explicit lengths and the remainder make five segments, hence five mapping
             // entries. Three explicit lengths, as in the next row, are the most a filter
             // segmentation may have.
             f.filter_seg = Segmentation{true, 128, {{1, 1, 1, 1}}};
             f.filter_map.ids = {{0, 0, 0, 0, 0}};
           }),
      with("three explicit filter segments", 0,
           [](Frame& f) {
             f.filter_seg = Segmentation{true, 128, {{1, 1, 1}}};
             f.filter_map.ids = {{0, 0, 0, 0}};
           }),
      with("an eighth explicit table segment", core::kBadSegmentation,
           [](Frame& f) {
             // Tables allow more segments than filters: seven explicit lengths pass in the next
             // row, and this eighth one is refused.
             f.table_seg = Segmentation{true, 4, {{1, 1, 1, 1, 1, 1, 1, 1}}};
             f.table_map = Mapping{true, {{0, 0, 0, 0, 0, 0, 0, 0, 0}}};
           }),
      with("seven explicit table segments", 0,
           [](Frame& f) {
             f.table_seg = Segmentation{true, 4, {{1, 1, 1, 1, 1, 1, 1}}};
             f.table_map = Mapping{true, {{0, 1, 0, 1, 0, 1, 0, 1}}};
             f.tables.push_back(Table{{5, 9}});
           }),
      with("mapping entry 2 opens filter 2", 0,
           [](Frame& f) {
             // Channel 0 gets a segment of 10 x 128 = 1280 bytes and the remainder, channel 1 a
             // single segment. Entries may name a filter already in use or the next new one: 0 and
             // 1 are in use after channel 0, so 2 opens a third.
             f.filter_seg = Segmentation{false, 128, {{10}, {}}};
             f.filter_map = Mapping{false, {{0, 1}, {2}}};
             f.filters = {CoefSet{{3}}, CoefSet{{-4, 4}}, CoefSet{{9, 8, 7}}};
             f.tables = {Table{{64}}, Table{{2, 3}}, Table{{99}}};
           }),
      with("mapping entry 3 with two filters in use", core::kBadMapping,
           [](Frame& f) {
             // After channel 0 the filters 0 and 1 are in use, so the next new number is 2. An
             // entry of 3 would skip one and is refused.
             f.filter_seg = Segmentation{false, 128, {{10}, {}}};
             f.filter_map = Mapping{false, {{0, 1}, {3}}};
           }),
      with("2 channels with 5 filters", core::kBadMapping,
           [](Frame& f) {
             // Channel 0 opens filters 0 to 3 in its four segments and channel 1 then opens a
             // fifth. The numbering is in order, so only the count can be refused; four filters
             // pass in the next row.
             f.filter_seg = Segmentation{false, 128, {{1, 1, 1}, {}}};
             f.filter_map = Mapping{false, {{0, 1, 2, 3}, {4}}};
           }),
      with("2 channels with 4 filters", 0,
           [](Frame& f) {
             f.filter_seg = Segmentation{false, 128, {{1, 1, 1}, {}}};
             f.filter_map = Mapping{false, {{0, 1, 2, 3}, {3}}};
             f.filters = {CoefSet{{1}}, CoefSet{{2}}, CoefSet{{3}}, CoefSet{{4}}};
             f.tables = {Table{{1}}, Table{{2}}, Table{{3}}, Table{{4}}};
           }),
      with("shared mapping over unequal segment counts", core::kBadMapping,
           [](Frame& f) {
             // Channel 0 has two segments and channel 1 has one, so a single list of entries
             // cannot fit both channels.
             f.filter_seg = Segmentation{false, 128, {{10}, {}}};
             f.filter_map = Mapping{true, {{0, 0}}};
           }),
      with("tables share the filters' mapping but not their segments", core::kBadMapping,
           [](Frame& f) { f.table_seg = Segmentation{true, 4, {{1}}}; }),
      with("coded set of order 1", core::kBadFilterCoef, [](Frame& f) { f.filters = {CoefSet{{5}, 0, 1}}; }),
      with("method 2 with order 3", core::kBadFilterCoef,
           [](Frame& f) { f.filters = {CoefSet{{5, 6, 7}, 2, 1}}; }),
      with("method 2 with order 4", 0, [](Frame& f) { f.filters = {CoefSet{{5, 6, 7, 8}, 2, 1}}; }),
      with("coefficient method 3", core::kBadFilterCoef,
           [](Frame& f) { f.filters = {CoefSet{{5, 6, 7, 8, 9}, 3, 1}}; }),
      with("Rice parameter 7", core::kBadFilterCoef, [](Frame& f) { f.filters = {CoefSet{{5, 6, 7}, 0, 7}}; }),
      with("Rice parameter 6", 0, [](Frame& f) { f.filters = {CoefSet{{5, 6, 7}, 0, 6}}; }),
      with("coded coefficient 256", core::kBadFilterCoef, [](Frame& f) { f.filters = {CoefSet{{255, 256}, 0, 2}}; }),
      with("coded coefficient -257", core::kBadFilterCoef,
           [](Frame& f) { f.filters = {CoefSet{{-256, -257}, 0, 2}}; }),
      with("coded coefficients at both limits", 0,
           [](Frame& f) { f.filters = {CoefSet{{255, -256, 255, -256, 0}, 1, 3}}; }),
      with("table Rice parameter 5", core::kBadPtable, [](Frame& f) { f.tables = {Table{{5, 6, 7}, 0, 5}}; }),
      with("table Rice parameter 4", 0, [](Frame& f) { f.tables = {Table{{5, 6, 7}, 0, 4}}; }),
      with("table entry 0", core::kBadPtable, [](Frame& f) { f.tables = {Table{{1, 0}, 0, 1}}; }),
      with("table entry 129", core::kBadPtable, [](Frame& f) { f.tables = {Table{{128, 129}, 0, 1}}; }),
      with("table method 3", core::kBadPtable, [](Frame& f) { f.tables = {Table{{1, 2, 3, 4, 5}, 3, 1}}; }),
      with("table method 1 with length 2", core::kBadPtable, [](Frame& f) { f.tables = {Table{{1, 2}, 1, 1}}; }),
      with("coded table of length 1", core::kBadPtable, [](Frame& f) { f.tables = {Table{{40}, 0, 1}}; }),
      with("length-1 table carries its entry", 0, [](Frame& f) { f.tables = {Table{{37}}}; }),
      with("coded table, each method", 0,
           [](Frame& f) {
             f.filter_map = Mapping{false, {{0}, {1}}};
             f.filters.push_back(CoefSet{{1, 2}});
             f.table_map = Mapping{false, {{0}, {1}}};
             // A coded set needs more than method + 1 entries: here method 2 has five and method 1
             // has four. The second table also holds 1 and 128, the lowest and highest entries
             // allowed, with the highest accepted Rice parameter, 4.
             f.tables = {Table{{10, 20, 25, 27, 28}, 2, 2}, Table{{128, 120, 1, 64}, 1, 4}};
           }),
      with("order 33 over a first table segment of 4 bytes", core::kInconsistent,
           [](Frame& f) {
             // The first table segment covers 4 x 8 = 32 bits, one fewer than the 33 taps of the
             // filter. Each field is valid alone; only the combination is refused.
             f.filters = {CoefSet{std::vector<std::int32_t>(33, 3)}};
             f.table_seg = Segmentation{true, 4, {{1}}};
             f.table_map = Mapping{true, {{0, 0}}};
           }),
      with("order 33 over a first table segment of 5 bytes", 0,
           [](Frame& f) {
             f.filters = {CoefSet{std::vector<std::int32_t>(33, 3)}};
             // 5 x 8 = 40 bits cover the 33 taps, so the same filter is now accepted.
             f.table_seg = Segmentation{true, 5, {{1}}};
             f.table_map = Mapping{true, {{0, 0}}};
           }),
      with("A_Data ends early", 0,
           [](Frame& f) {
             f.adata = {0xB0};
             // Only the top three bits of 0xB0, 101, belong to A_Data. Running out of coded data
             // is not an error: the frame must still decode in full and match the reference.
             f.adata_bits = 3;
           }),
      with("no A_Data at all", 0,
           [](Frame& f) {
             f.adata.clear();
             f.adata_bits = 0;
           }),
      with("check bit 1", 0,
           [](Frame& f) {
             f.adata[0] = 0xFF;
             f.adata[1] = 0xFF;
           }),
      with("order 128 on every channel", 0,
           [](Frame& f) {
             std::vector<std::int32_t> c(128);
             // 37 is odd, so the 128 values are all different modulo 512 and stay within -256 to
             // 255: tap 0 is -256, tap 1 is -219 and tap 14 is 518 % 512 - 256 = -250.
             for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<std::int32_t>(i * 37 % 512) - 256;
             f.filters = {CoefSet{c}};
           },
           6),
      with("every tap -256: the prediction reaches +32768", 0,
           [](Frame& f) {
             // A history bit of 0 counts as -1, so 128 zero bits give 128 x 256 = 32768. That is
             // one more than a signed 16-bit value can hold; a sum kept in 16 bits would change
             // sign here.
             f.filters = {CoefSet{std::vector<std::int32_t>(128, -256)}};
             f.adata.assign(f.adata.size(), 0);  // every bit as predicted: the history stays all 0
           },
           1),
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const kit::dst::Built built = kit::dst::build(r.frame);
    const Outcome got = decode(built.bytes, r.frame.channels, r.frame.frame_len);
    EXPECT_EQ(got.code, r.want);
    // The planes are compared only if success was both expected and reported, so a wrong code
    // shows as one clear failure and not also as a plane mismatch.
    if (r.want == 0 && got.code == 0) {
      EXPECT_TRUE(got.planes == reference::decode(r.frame, built));
    } else if (got.code != 0) {
      // A partly written plane would pass for audio, so each plane is checked in full and not just
      // at its start.
      for (const auto& p : got.planes) EXPECT_TRUE(std::all_of(p.begin(), p.end(), [](auto b) { return b == kCanary; }));
    }
  }
}

// Headers written bit by bit, so that a frame can stop in the middle of a field.
TEST(DstCore, RawBitRows) {
  struct Raw {
    const char* name;
    std::vector<int> bits;  // header bits as written; the frame ends after them (zero padded)
    std::uint32_t channels;
    std::int32_t want;
  };
  // Writes the most significant bit first, as the header fields are read: bits_of(4, 7) gives
  // 0000100.
  auto bits_of = [](std::uint32_t v, int n) {
    std::vector<int> out;
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<int>((v >> i) & 1U));
    return out;
  };
  // Joins the fields without padding between them, which keeps the bit positions exact. In the
  // first row 4 + 13 + 7 = 24 bits fill three bytes, so nothing is left for the next end flag.
  auto cat = [](std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // Resolution 40 leaves n = (4704 - 128) / 40 = 114, a 7-bit length: the
  // segment then ends exactly on a byte boundary, before the next end flag.
  const Raw rows[] = {
      {"out of bits at an end flag", cat({{1, 1, 1, 0}, bits_of(40, 13), bits_of(4, 7)}), 2, core::kTruncated},
      {"out of bits inside a resolution", {1, 1, 1, 0, 0, 0, 0, 0}, 2, core::kBadSegmentation},
      {"out of bits inside a segment length", cat({{1, 1, 1, 0}, bits_of(40, 13), bits_of(0, 3)}), 2,
       core::kBadSegmentation},
      // DST, same segmentation, one segment, same mapping, per-channel
      // filter mapping for 6 channels: the frame ends after two entries.
      {"a mapping cut short", {1, 1, 1, 1, 1, 0, 0, 0}, 6, core::kTruncated},
      // The same up to the coefficients of 2 channels (no half flags set):
      // order 1, coded, and nothing after.
      {"a coded order-1 set at the frame's end", cat({{1, 1, 1, 1, 1, 1, 0, 0}, bits_of(0, 7), {1}}), 2,
       core::kBadFilterCoef},
      {"a plain set cut short", cat({{1, 1, 1, 1, 1, 1, 0, 0}, bits_of(3, 7), {0}, bits_of(5, 9)}), 2,
       core::kTruncated},
      {"a table cut short",
       cat({{1, 1, 1, 1, 1, 1, 0, 0}, bits_of(0, 7), {0}, bits_of(5, 9), bits_of(2, 6), {0}, bits_of(9, 7)}), 2,
       core::kTruncated},
      {"plain DSD first byte", {0, 1, 1, 1, 1, 1, 1, 1}, 2, core::kBadArguments},
  };
  for (const Raw& r : rows) {
    SCOPED_TRACE(r.name);
    BitWriter w;
    for (int b : r.bits) w.bit(b != 0);
    EXPECT_EQ(decode(w.bytes(), r.channels, 4704).code, r.want);
  }
}

TEST(DstCore, ArgumentRows) {
  // A frame known to be valid, so the channel and length rows below can only be refused for the
  // argument they change.
  const kit::Bytes good = kit::dst::build(base()).bytes;
  EXPECT_EQ(decode({}, 2, 4704).code, core::kBadArguments);  // no data pointer
  const kit::Bytes one{0x80};
  std::vector<std::uint8_t> plane(4704);
  std::uint8_t* planes[1] = {plane.data()};
  // A valid pointer with size 0 counts as a truncated frame, unlike a null pointer, which is a bad
  // argument.
  EXPECT_EQ(core::dst_decode_frame_c(one.data(), 0, 1, 4704, planes), core::kTruncated);
  EXPECT_EQ(core::dst_decode_frame_c(one.data(), 1, 1, 4704, nullptr), core::kBadArguments);
  // 0 and 7 lie just outside the accepted 1 to 6 channels.
  for (std::uint32_t ch : {0U, 7U}) EXPECT_EQ(decode(good, ch, 4704).code, core::kBadArguments) << ch;
  for (std::uint32_t fl : {0U, 4705U}) EXPECT_EQ(decode(good, 2, fl).code, core::kBadArguments) << fl;
}

TEST(DstCore, AdataLimitIsExact) {
  // A_Data is everything after the header, padding included; vary the
  // first filter's order (9 bits a tap) until the header ends at the bit
  // position wanted.
  for (const auto& [rest, want] : {std::pair{0U, 0}, std::pair{7U, core::kAdataTooLong}}) {
    Frame f = base(6);
    // The loop needs no upper bound: 9 bits a tap move the header's end by one bit position modulo
    // 8, so orders 1 to 8 reach every position.
    for (std::uint32_t order = 1;; ++order) {
      f.filters = {CoefSet{std::vector<std::int32_t>(order, 1)}};
      f.adata_bits = 0;
      // The header must leave room for the extra bits, so that header and A_Data together end on a
      // byte boundary. For rest = 7 it has to end at bit 1 of a byte, since 1 + 7 = 8; for rest =
      // 0 it ends on the boundary itself.
      if (kit::dst::build(f).header_bits % 8 == (8 - rest) % 8) break;
    }
    const std::size_t header = kit::dst::build(f).header_bits;
    f.adata_bits = core::kMaxAdataBits + rest;
    // The division rounds down, so one more byte is needed to hold the last 7 bits.
    f.adata = random_bytes(f.adata_bits / 8 + 1, 9);
    const kit::dst::Built built = kit::dst::build(f);
    // Checks the setup before the decoder is judged: any padding would count as A_Data and move
    // the case off the exact limit.
    ASSERT_EQ(built.bytes.size() * 8 - header, core::kMaxAdataBits + rest);
    const Outcome got = decode(built.bytes, 6, 4704);
    EXPECT_EQ(got.code, want) << rest;
    if (want == 0) {
      EXPECT_TRUE(got.planes == reference::decode(f, built));
    }
  }
}

// Compares the table-driven filter with a plain tap-by-tap sum over one whole plane, bit by bit
// and then in the totals.
TEST(DstCore, FirTablesAndRunAgreeWithTheDirectFilter) {
  std::mt19937_64 rng(41);
  for (std::uint32_t order : {1U, 9U, 64U, 127U, 128U}) {
    SCOPED_TRACE(order);
    std::vector<std::int32_t> coefs(order);
    for (auto& c : coefs) c = static_cast<std::int32_t>(rng() % 512) - 256;
    // 16 tables of 256 entries, one for each group of 8 history bits: 16 x 8 = 128 taps, the
    // highest order. Orders such as 1, 9 and 127 leave the last group they use only partly filled.
    std::vector<std::int16_t> lut(16 * 256);
    core::fir_lut_build(coefs.data(), order, lut.data());
    const kit::Bytes plane = random_bytes(4704, order);
    // One byte for each bit of the plane, not packed, so error[i] and cls[i] belong to bit i.
    std::vector<std::uint8_t> error(core::kFrameBits);
    std::vector<std::uint8_t> cls(core::kFrameBits);
    std::vector<std::uint64_t> histogram(128);
    const std::uint64_t errors = core::fir_run(plane.data(), lut.data(), error.data(), cls.data(), histogram.data());

    std::vector<int> history(128);
    // The filter does not start from silence: the history alternates 0, 1, 0, 1 with index 0 as
    // the newest bit. A different start would change the predictions of the first bits.
    for (std::size_t k = 0; k < 128; ++k) history[k] = static_cast<int>(k % 2);
    std::uint64_t want_errors = 0;
    std::vector<std::uint64_t> want_histogram(128);
    for (std::size_t i = 0; i < core::kFrameBits; ++i) {
      std::int64_t pred = 0;
      // A bit of 1 adds the coefficient and a bit of 0 subtracts it. Taps from order upwards have
      // no part in the sum.
      for (std::size_t k = 0; k < order; ++k) pred += coefs[k] * (history[k] ? 1 : -1);
      // The first bit in time is the highest of its byte: i = 0 reads 0x80 of byte 0, and i = 9
      // reads 0x40 of byte 1.
      const int bit = (plane[i / 8] >> (7 - i % 8)) & 1;
      // The sign of the sum is the predicted bit, with 0 counted as positive, and e is 1 where the
      // real bit differs.
      const int e = (pred >= 0 ? 1 : 0) ^ bit;
      // The class is the size of the prediction in steps of 8, capped at 63: -100 gives 12, and
      // 504 or more gives 63.
      const auto k = static_cast<std::uint8_t>(std::min<std::int64_t>(std::llabs(pred) >> 3, 63));
      ASSERT_EQ(error[i], e) << i;
      ASSERT_EQ(cls[i], k) << i;
      // Two counters for each of the 64 classes, correct first and wrong second: a wrong bit in
      // class 12 goes to slot 25, and the highest slot is 127.
      ++want_histogram[k * 2 + static_cast<std::size_t>(e)];
      want_errors += static_cast<std::uint64_t>(e);
      // On reverse iterators this moves each bit one place older and brings the oldest round to
      // index 0, where the next line replaces it.
      std::rotate(history.rbegin(), history.rbegin() + 1, history.rend());
      // The real bit enters the history, not the predicted one; otherwise one wrong prediction
      // would disturb all later ones.
      history[0] = bit;
    }
    EXPECT_EQ(errors, want_errors);
    EXPECT_EQ(histogram, want_histogram);
  }
}
