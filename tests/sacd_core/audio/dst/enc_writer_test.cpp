// The DST frame writer: header bits, refusals, the coded-form choice,
// probability tables from statistics and the arithmetic encoder, read back
// through the kit's header reader and the naive reference decoder.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kit/dst.hpp"
#include "reference.hpp"
#include "sacd_core/audio/dst/encoder.hpp"

namespace core = sacd_core::audio::dst::core;

namespace {

// Reads bits from the top of each byte down: bit 10 is in byte 1 at shift 5. Nothing checks the
// range, so from + n must stay within the buffer.
std::string bit_string(const std::vector<std::uint8_t>& buf, std::size_t from, std::size_t n) {
  std::string s;
  for (std::size_t i = from; i < from + n; ++i) s += ((buf[i / 8] >> (7 - i % 8)) & 1U) != 0 ? '1' : '0';
  return s;
}

// A header call's arguments, valid as built: per group an order, its
// coefficients and a table.
struct HeaderArgs {
  std::uint32_t channels = 2;
  std::vector<std::int32_t> group_of{0, 1};
  std::vector<std::vector<std::int32_t>> coefs{{3, -2}, {255}};
  std::vector<std::vector<std::uint8_t>> tables{{10, 20, 30}, {128}};
  // Kept apart from group_of, like the orders from the coefficient lists, so that a test can make
  // them disagree.
  std::int32_t groups = 2;
  std::vector<std::int32_t> orders{2, 1};
  bool null_writer = false;

  // Collects raw pointers into this object's own vectors; they are good only for the duration of
  // the call. Table lengths come from the vectors themselves, but orders are passed as they stand,
  // so a test that raises an order must also lengthen the coefficients.
  std::int32_t emit(core::DstBitWriter& w, std::uint8_t coded) const {
    std::vector<const std::int32_t*> cp;
    std::vector<const std::uint8_t*> tp;
    std::vector<std::int32_t> lens;
    for (const auto& c : coefs) cp.push_back(c.data());
    for (const auto& t : tables) {
      tp.push_back(t.data());
      lens.push_back(static_cast<std::int32_t>(t.size()));
    }
    return core::dst_enc_emit_header(null_writer ? nullptr : &w, channels, groups, group_of.data(), orders.data(),
                                     cp.data(), lens.data(), tp.data(), coded);
  }
};

// Writes a header into a large zeroed buffer and returns just the bytes used. The position counts
// bits, so 39 bits give (39 + 7) / 8 = 5 bytes, with zeros as padding. The return code is handed
// out through rc when the caller asks for it.
std::vector<std::uint8_t> header_bytes(const HeaderArgs& a, std::uint8_t coded, std::int32_t* rc = nullptr) {
  std::vector<std::uint8_t> buf(4096, 0);
  core::DstBitWriter w{buf.data(), 8 * 4096, 0, 0};
  const std::int32_t r = a.emit(w, coded);
  if (rc != nullptr) *rc = r;
  EXPECT_EQ(w.overflow, 0);
  buf.resize((w.position + 7) / 8);
  return buf;
}

}  // namespace

TEST(DstEncWriter, TwoChannelsInOneGroupStartWithEightOnes) {
  HeaderArgs a;
  a.group_of = {0, 0};
  a.groups = 1;
  a.coefs = {{1}};
  a.orders = {1};
  a.tables = {{128}};
  // Lengths and table entries are stored less one: order 1 is seven zero bits, a table of one
  // entry six zero bits, and the entry 128 is 127, seven ones. The coefficient is stored as it is,
  // in nine bits.
  const auto buf = header_bytes(a, 1);
  // Mode, same segmentation, one for all, end, same mapping; one filter for
  // all; two half-probability flags. Then order 1 (plain: a one-tap set is
  // never coded), the coefficient 1, and the one-entry table with its coded
  // flag and entry 128, as ffmpeg reads it.
  EXPECT_EQ(bit_string(buf, 0, 39), "11111" "1" "11" "0000000" "0" "000000001" "000000" "0" "1111111");
}

TEST(DstEncWriter, SixChannelMappingTakesTheWidthOfTheGroupsSoFar) {
  HeaderArgs a;
  a.channels = 6;
  a.group_of = {0, 0, 1, 1, 2, 3};
  a.groups = 4;
  a.coefs = {{1}, {2}, {3}, {4}};
  a.orders = {1, 1, 1, 1};
  a.tables = {{128}, {128}, {128}, {128}};
  // After the bit that denies one filter for all, channels 1 to 5 follow; channel 0 is always
  // group 0 and is not written. With n groups seen so far a number takes floor(log2(n)) + 1 bits:
  // one bit for channels 1 and 2 (n = 1), two bits for channels 3 and 4 (n = 2) and two for
  // channel 5 (n = 3).
  const auto buf = header_bytes(a, 0);
  EXPECT_EQ(bit_string(buf, 0, 5), "11111");
  EXPECT_EQ(bit_string(buf, 5, 9), "0" "0" "1" "01" "10" "11");
  EXPECT_EQ(bit_string(buf, 14, 6), "111111");
}

TEST(DstEncWriter, HeadersReadBackThroughTheKitReader) {
  std::mt19937_64 rng(31);
  for (std::uint8_t coded : {0, 1}) {
    for (std::uint32_t channels : {2U, 5U, 6U}) {
      HeaderArgs a;
      a.channels = channels;
      std::int32_t map[6];
      a.groups = core::enc_sharing_map(channels, 2, map);
      a.group_of.assign(map, map + channels);
      a.coefs.clear();
      a.tables.clear();
      a.orders.clear();
      for (std::int32_t g = 0; g < a.groups; ++g) {
        const auto order = static_cast<std::int32_t>(1 + rng() % 128);
        std::vector<std::int32_t> c;
        // Starts between -100 and 99 and then moves by at most 4 a step, clamped to the nine-bit
        // range. Neighbours this close make the coded form cheaper than plain for longer sets,
        // which the any_coded check below needs.
        std::int32_t v = static_cast<std::int32_t>(rng() % 200) - 100;
        for (std::int32_t i = 0; i < order; ++i) {
          c.push_back(v);
          v = std::clamp<std::int32_t>(v + static_cast<std::int32_t>(rng() % 9) - 4, -256, 255);
        }
        a.coefs.push_back(c);
        a.orders.push_back(order);
        std::vector<std::uint8_t> t;
        // Group 0 gets the one-entry table, whose entry has to be 128. The others get 2 to 64
        // entries rising by one from 60, at most 123 and so within 1 to 128.
        const std::size_t len = g == 0 ? 1 : 2 + rng() % 63;
        for (std::size_t i = 0; i < len; ++i) t.push_back(len == 1 ? 128 : static_cast<std::uint8_t>(60 + i));
        a.tables.push_back(t);
      }
      const auto buf = header_bytes(a, coded);
      const auto read = kit::dst::read(buf, static_cast<std::uint8_t>(channels), 4704);
      ASSERT_TRUE(read.has_value());
      const kit::dst::Frame& f = read->first;
      ASSERT_EQ(f.filters.size(), static_cast<std::size_t>(a.groups));
      ASSERT_EQ(f.tables.size(), static_cast<std::size_t>(a.groups));
      // Tables use the filters' segmentation and mapping, so the reader must find no separate
      // ones.
      EXPECT_FALSE(f.table_seg.has_value());
      EXPECT_FALSE(f.table_map.has_value());
      const auto ids = kit::dst::segment_ids(f.filter_map, static_cast<std::uint8_t>(channels));
      bool any_coded = false;
      for (std::uint32_t c = 0; c < channels; ++c) {
        // One segment per channel, carrying the group number the header was given.
        EXPECT_EQ(ids[c].size(), 1U);
        EXPECT_EQ(ids[c][0], static_cast<std::uint32_t>(a.group_of[c]));
        EXPECT_TRUE(f.half_prob[c]);
      }
      for (std::int32_t g = 0; g < a.groups; ++g) {
        EXPECT_EQ(f.filters[g].coefs, a.coefs[g]);
        EXPECT_EQ(f.tables[g].entries, std::vector<std::uint32_t>(a.tables[g].begin(), a.tables[g].end()));
        // A method of zero or above marks a set or table that was written coded; plain ones read
        // back with a negative method.
        any_coded = any_coded || f.filters[g].method >= 0 || f.tables[g].method >= 0;
      }
      // With coded at 0 nothing may be coded. With 1 it is enough that one set or table is, since
      // short ones can still be cheaper plain.
      EXPECT_EQ(any_coded, coded == 1);
      // Takes the padding off the byte count. For 39 bits in 5 bytes that is 40 - (8 - 7) = 39;
      // the outer % 8 turns a padding of 8 into 0 when the header ends on a byte.
      EXPECT_EQ(read->second.header_bits, buf.size() * 8 - (8 - read->second.header_bits % 8) % 8);
    }
  }
}

TEST(DstEncWriter, RefusalsComeInOrderAndWriteNothing) {
  // Row k carries its own fault and every later one, so its code shows the
  // order of the checks.
  struct Row {
    const char* name;
    std::function<void(HeaderArgs&)> fault;
    std::int32_t code;
  };
  const std::vector<Row> rows = {
      {"null writer", [](HeaderArgs& a) { a.null_writer = true; }, -2},
      {"3 channels", [](HeaderArgs& a) { a.channels = 3; }, -1},
      {"groups 1,0", [](HeaderArgs& a) { a.group_of = {1, 0}; }, -2},
      {"groups 3 for 0,1", [](HeaderArgs& a) { a.groups = 3; }, -2},
      {"order 0", [](HeaderArgs& a) { a.orders[0] = 0; }, -2},
      {"order 129", [](HeaderArgs& a) {
         // The coefficients grow along with the order, so the pointer covers the length that the
         // call claims.
         a.orders[0] = 129;
         a.coefs[0].resize(129, 0);
       }, -2},
      {"coefficient -257", [](HeaderArgs& a) { a.coefs[1][0] = -257; }, -2},
      {"table entry 0", [](HeaderArgs& a) { a.tables[0][1] = 0; }, -2},
      {"length-1 table of 127", [](HeaderArgs& a) { a.tables[1] = {127}; }, -2},
  };
  for (std::size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(rows[k].name);
    HeaderArgs alone;
    rows[k].fault(alone);
    HeaderArgs stacked;
    // Applied from the last row back to row k, so where two rows set the same field, as with
    // orders 0 and 129, row k's own value stands. Only the channel row returns -1: row 0 must
    // still give -2 with three channels stacked behind it, and row 1 must give -1 despite the
    // later faults.
    for (std::size_t j = rows.size(); j-- > k;) rows[j].fault(stacked);
    for (const HeaderArgs* a : {&alone, &stacked}) {
      std::vector<std::uint8_t> buf(64, 0x5A);
      core::DstBitWriter w{buf.data(), 8 * 64, 0, 0};
      EXPECT_EQ(a->emit(w, 1), rows[k].code);
      // A refusal must come before the first bit is written; the 0x5A filling would show even a
      // single changed byte.
      EXPECT_EQ(w.position, 0U);
      EXPECT_EQ(buf, std::vector<std::uint8_t>(64, 0x5A));
    }
  }
  // The valid arguments themselves are written.
  std::int32_t rc = 1;
  (void)header_bytes(HeaderArgs{}, 1, &rc);
  // rc started at 1, so this 0 was really returned by the call.
  EXPECT_EQ(rc, 0);
}

TEST(DstEncWriter, TooSmallCapacitySetsOverflowAndTouchesNothingPastIt) {
  HeaderArgs a;
  for (std::uint32_t cap_bits : {0U, 1U, 13U, 20U, 40U}) {
    SCOPED_TRACE(cap_bits);
    std::vector<std::uint8_t> buf(16, 0xA5);
    core::DstBitWriter w{buf.data(), cap_bits, 0, 0};
    // Running out of room is not a refusal: the call still returns 0, and only the overflow field
    // tells the caller that the header was cut.
    EXPECT_EQ(a.emit(w, 0), 0);
    EXPECT_EQ(w.overflow, 1);
    // The position stops at the capacity and does not go on counting the bits that did not fit, so
    // it can't be used to learn the size needed.
    EXPECT_EQ(w.position, cap_bits);
    const auto full = header_bytes(a, 0);
    for (std::size_t bit = 0; bit < buf.size() * 8; ++bit) {
      const std::uint32_t got = (buf[bit / 8] >> (7 - bit % 8)) & 1U;
      // Below the capacity the bits are those of the full header, above it still the 0xA5 filling.
      // At 13 bits, byte 1 has five header bits on top and keeps the low three, 101.
      const std::uint32_t want = bit < cap_bits ? (full[bit / 8] >> (7 - bit % 8)) & 1U : (0xA5U >> (7 - bit % 8)) & 1U;
      ASSERT_EQ(got, want) << "bit " << bit;
    }
  }
}

// The coded cost is method + 1 leading values stored plain (9 bits for a coefficient, 7 for a
// table entry), 5 bits for method and Rice parameter, then the residuals. A residual r takes (|r|
// >> rice) + 1 + rice bits, and one more for the sign unless it is zero: 19 with Rice 2 takes 4 +
// 1 + 2 + 1 = 8.
TEST(DstEncWriter, CodingChoiceCostsMatchHandCounts) {
  struct Case {
    const char* name;
    std::int32_t kind;
    std::vector<std::int32_t> values;
    std::int32_t cost;  // -1: plain
    std::int32_t method;
    std::int32_t rice;
  };
  const std::vector<Case> cases = {
      // Method 0 residuals 0 x 7: 9 + 5 + 7 x 1 = 21 bits against 72 plain.
      {"zeros", core::kKindCoefs, {0, 0, 0, 0, 0, 0, 0, 0}, 21, 0, 0},
      // Method 1 residuals 0 x 3: 14 + 5 + 3 = 22; method 0 (residuals 2)
      // needs 28 at best, method 2 28; plain 35.
      {"ramp table", core::kKindTable, {64, 66, 68, 70, 72}, 22, 1, 0},
      // Method 0 residuals -5, -5: 9 + 5 + 2 x 5 = 24 with Rice 1, 2 or 3;
      // method 1 (residual 0) is also 24: the earlier method and the
      // smaller parameter win. Plain 27.
      {"method tie", core::kKindCoefs, {-5, -10, -15}, 24, 0, 1},
      // Method 0 residuals 19, -6, 1: 14 + 8 + 5 + 4 = 31 with Rice 2, and
      // 14 + 7 + 5 + 5 = 31 with Rice 3. Plain 36.
      {"parameter tie", core::kKindCoefs, {-2, 17, 11, 12}, 31, 0, 2},
      // Best: method 0 with Rice 3, residuals -19, 14, -6, -1: 12 + 7 + 6 +
      // 5 + 5 = 35, exactly the plain 5 x 7 bits: written plain.
      {"equal cost", core::kKindTable, {20, 1, 15, 9, 8}, -1, 0, 0},
      {"order 1", core::kKindCoefs, {0}, -1, 0, 0},
      {"one entry", core::kKindTable, {128}, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A value no choice can produce, so outputs left unset on a coded result would fail the
    // comparison below.
    std::int32_t method = -7;
    std::int32_t rice = -7;
    EXPECT_EQ(core::dst_enc_cc_choose(c.values.data(), static_cast<std::int32_t>(c.values.size()), c.kind, &method,
                                      &rice),
              c.cost);
    // For a plain result only the -1 is checked; callers should not rely on what the two outputs
    // hold then.
    if (c.cost >= 0) {
      EXPECT_EQ(method, c.method);
      EXPECT_EQ(rice, c.rice);
    }
  }
}

TEST(DstEncWriter, CodingChoiceRefusesBadArguments) {
  const std::int32_t ok[3] = {1, 2, 3};
  const std::int32_t low[3] = {-257, 0, 0};
  const std::int32_t zero_entry[3] = {1, 0, 3};
  std::int32_t m = 0;
  std::int32_t r = 0;
  EXPECT_EQ(core::dst_enc_cc_choose(nullptr, 3, 0, &m, &r), -2);
  EXPECT_EQ(core::dst_enc_cc_choose(ok, 3, 0, nullptr, &r), -2);
  EXPECT_EQ(core::dst_enc_cc_choose(ok, 3, 0, &m, nullptr), -2);
  EXPECT_EQ(core::dst_enc_cc_choose(ok, 3, 2, &m, &r), -2);
  // Counts of 0, 129 and 65 must be refused before any value is read, as the array holds just
  // three. 129 is too many for either kind, 65 already too many for a table.
  EXPECT_EQ(core::dst_enc_cc_choose(ok, 0, 0, &m, &r), -2);
  EXPECT_EQ(core::dst_enc_cc_choose(ok, 129, 0, &m, &r), -2);
  EXPECT_EQ(core::dst_enc_cc_choose(ok, 65, 1, &m, &r), -2);
  EXPECT_EQ(core::dst_enc_cc_choose(low, 3, 0, &m, &r), -2);
  EXPECT_EQ(core::dst_enc_cc_choose(zero_entry, 3, 1, &m, &r), -2);
}

TEST(DstEncWriter, EveryMethodAndRiceParameterReadsBackAsWritten) {
  std::mt19937_64 rng(0xc0de);
  for (std::int32_t kind : {core::kKindCoefs, core::kKindTable}) {
    const std::int32_t max_rice = kind == core::kKindCoefs ? 6 : 4;
    for (std::int32_t method = 0; method <= 2; ++method) {
      for (std::int32_t rice = 0; rice <= max_rice; ++rice) {
        SCOPED_TRACE(testing::Message() << "kind " << kind << " method " << method << " rice " << rice);
        // Sets have 4 to 128 values and tables 4 to 64. The minimum of 4 keeps the count above
        // method + 1 for method 2, where a shorter list would be refused and nothing written.
        const std::size_t count = kind == core::kKindCoefs ? 4 + rng() % 125 : 4 + rng() % 61;
        std::vector<std::int32_t> v;
        std::int32_t x = kind == core::kKindCoefs ? static_cast<std::int32_t>(rng() % 512) - 256
                                                  : static_cast<std::int32_t>(1 + rng() % 128);
        for (std::size_t i = 0; i < count; ++i) {
          v.push_back(x);
          // Steps of -20 to 20 give residuals of mixed size and sign, which exercises both parts
          // of the Rice code; the clamp keeps the values legal for their kind.
          x += static_cast<std::int32_t>(rng() % 41) - 20;
          x = kind == core::kKindCoefs ? std::clamp(x, -256, 255) : std::clamp(x, 1, 128);
        }
        std::vector<std::uint8_t> buf(512, 0);
        core::DstBitWriter w{buf.data(), 8 * 512, 0, 0};
        // Method and parameter are forced here and not chosen by cost, so combinations the encoder
        // would rarely pick are covered too.
        core::dst_enc_cc_emit(&w, v.data(), static_cast<std::int32_t>(count), kind, method, rice);
        ASSERT_GT(w.position, 0U);
        // The kit writes the length field and the coded flag first.
        kit::dst::BitWriter kw;
        std::size_t prefix = 0;
        if (kind == core::kKindCoefs) {
          kit::dst::write_coefs(kw, {v, method, static_cast<unsigned>(rice)});
          // Seven bits of length and the coded flag, which dst_enc_cc_emit leaves to its caller. A
          // table's length field has six bits, hence 7 below.
          prefix = 8;
        } else {
          kit::dst::write_table(kw, {std::vector<std::uint32_t>(v.begin(), v.end()), method, static_cast<unsigned>(rice)});
          prefix = 7;
        }
        // Lengths first: the bit strings are compared over w.position bits only, so extra bits
        // from the kit would otherwise go unnoticed.
        ASSERT_EQ(kw.bits(), prefix + w.position);
        EXPECT_EQ(bit_string(buf, 0, w.position), bit_string(kw.bytes(), prefix, w.position));

        // Inside a two-channel, one-group header, read back by the kit.
        kit::dst::BitWriter h;
        h.put(0xFF, 8);  // flags, shared mapping, half-probability flags
        // Copies bit by bit, because the coded form starts at an odd position in the header and
        // need not end on a byte.
        auto put_ours = [&] {
          for (std::size_t i = 0; i < w.position; ++i) h.bit(((buf[i / 8] >> (7 - i % 8)) & 1U) != 0);
        };
        if (kind == core::kKindCoefs) {
          h.put(count - 1, 7);
          h.bit(true);
          put_ours();
          h.put(0, 6);  // one-entry table: plain flag and 128
          h.bit(false);
          h.put(127, 7);
        } else {
          // The table comes after the filter in the header, so the smallest plain filter has to
          // stand in front of it.
          h.put(0, 7);  // order 1, plain, coefficient 1
          h.bit(false);
          h.put(1, 9);
          h.put(count - 1, 6);
          h.bit(true);
          put_ours();
        }
        // Reading back checks the meaning of the bits, which the comparison with the kit's writer
        // alone would not.
        const auto read = kit::dst::read(h.bytes(), 2, 4704);
        ASSERT_TRUE(read.has_value());
        if (kind == core::kKindCoefs) {
          EXPECT_EQ(read->first.filters[0].coefs, v);
          EXPECT_EQ(read->first.filters[0].method, method);
          EXPECT_EQ(read->first.filters[0].rice, static_cast<unsigned>(rice));
        } else {
          EXPECT_EQ(read->first.tables[0].entries, std::vector<std::uint32_t>(v.begin(), v.end()));
          EXPECT_EQ(read->first.tables[0].method, method);
          EXPECT_EQ(read->first.tables[0].rice, static_cast<unsigned>(rice));
        }
      }
    }
  }
}

TEST(DstEncWriter, CodedFormIgnoresBadArguments) {
  const std::int32_t v[4] = {1, 2, 3, 4};
  std::vector<std::uint8_t> buf(16, 0x33);
  core::DstBitWriter w{buf.data(), 128, 0, 0};
  // The function returns nothing, so a refusal shows only in the unmoved position and the
  // untouched buffer. Method 3 is past the last one, 2, and Rice 5 is past the table limit of 4.
  core::dst_enc_cc_emit(&w, v, 4, core::kKindCoefs, 3, 0);
  core::dst_enc_cc_emit(&w, v, 4, core::kKindTable, 0, 5);
  core::dst_enc_cc_emit(&w, v, 2, core::kKindCoefs, 1, 0);  // count not above method + 1
  core::dst_enc_cc_emit(&w, nullptr, 4, core::kKindCoefs, 0, 0);
  core::dst_enc_cc_emit(nullptr, v, 4, core::kKindCoefs, 0, 0);
  EXPECT_EQ(w.position, 0U);
  EXPECT_EQ(buf, std::vector<std::uint8_t>(16, 0x33));
}

TEST(DstEncWriter, ProbabilityTablesFromHistograms) {
  // Class c has its right predictions at index 2c and its wrong ones at 2c + 1. An entry is 256 *
  // wrong / total, rounded and then clamped to 1 to 128.
  std::uint64_t hist[128] = {};
  std::uint8_t table[64] = {};
  // Three right and one wrong in class 5: (3 + 513) / 8 = 64. Classes 0-4
  // take class 5's entry, the empty classes above it 128.
  hist[10] = 3;
  hist[11] = 1;
  // With the second argument at 0 the table keeps its full 64 entries; with 1 the tail of equal
  // entries is cut. Here that leaves six entries of 64 and a single 128, so 7.
  ASSERT_EQ(core::dst_enc_ptable_from_hist(hist, 0, table), 64);
  for (int c = 0; c < 64; ++c) EXPECT_EQ(table[c], c <= 5 ? 64 : 128) << c;
  EXPECT_EQ(core::dst_enc_ptable_from_hist(hist, 1, table), 7);

  // Class 0 only: 128 trims to one entry; anything else keeps two.
  std::uint64_t only0[128] = {};
  only0[1] = 5;  // all wrong: 256 clamps to 128
  ASSERT_EQ(core::dst_enc_ptable_from_hist(only0, 1, table), 1);
  EXPECT_EQ(table[0], 128);
  only0[0] = 3;
  only0[1] = 1;
  // One wrong in four is 64 for class 0, and the empty classes above give 128. Two different
  // values can't be cut to one entry.
  ASSERT_EQ(core::dst_enc_ptable_from_hist(only0, 1, table), 2);
  EXPECT_EQ(table[0], 64);
  EXPECT_EQ(table[1], 128);

  // All 64 entries equal but not 128: two entries, as one would mean 128.
  std::uint64_t flat[128];
  for (int c = 0; c < 64; ++c) {
    flat[2 * c] = 3;
    flat[2 * c + 1] = 1;
  }
  ASSERT_EQ(core::dst_enc_ptable_from_hist(flat, 1, table), 2);
  EXPECT_EQ(table[1], 64);

  // Never right: entry 1 at the low clamp... and never wrong: (z) / 2z = 0 -> 1.
  std::uint64_t sure[128] = {};
  sure[0] = 1000;
  // The empty classes keep their 128 here too, which is why a single filled class still needs two
  // entries.
  ASSERT_EQ(core::dst_enc_ptable_from_hist(sure, 1, table), 2);
  EXPECT_EQ(table[0], 1);

  std::uint64_t big[128] = {};
  // A count of 2^53 is the largest accepted. One more gives length 0, the same answer as for a
  // null histogram or table.
  big[7] = std::uint64_t{1} << 53;
  EXPECT_GT(core::dst_enc_ptable_from_hist(big, 0, table), 0);
  big[7] += 1;
  EXPECT_EQ(core::dst_enc_ptable_from_hist(big, 0, table), 0);
  EXPECT_EQ(core::dst_enc_ptable_from_hist(nullptr, 0, table), 0);
  EXPECT_EQ(core::dst_enc_ptable_from_hist(hist, 0, nullptr), 0);
}

TEST(DstEncWriter, BuildPtableCountsFromStart) {
  std::vector<std::uint8_t> err(core::kPlaneBits, 0);
  std::vector<std::uint8_t> cls(core::kPlaneBits, 9);
  // Before position 4 every bit is wrong; from there on none is.
  for (int i = 0; i < 4; ++i) err[i] = 1;
  std::uint8_t table[64];
  // The start must lie between 1 and 128; 0 and 129 return length 0.
  EXPECT_EQ(core::dst_enc_build_ptable(err.data(), cls.data(), 0, 0, table), 0);
  EXPECT_EQ(core::dst_enc_build_ptable(err.data(), cls.data(), 129, 0, table), 0);
  // Counting from 4 skips all the wrong bits, so class 9 gets the minimum of 1. Classes 0 to 9 and
  // one 128 for those above make 11 entries.
  ASSERT_EQ(core::dst_enc_build_ptable(err.data(), cls.data(), 4, 1, table), 11);
  EXPECT_EQ(table[9], 1);
  ASSERT_EQ(core::dst_enc_build_ptable(err.data(), cls.data(), 1, 1, table), 11);
  EXPECT_EQ(table[9], 1);  // 3 wrong of 37631: (37628 + 1539) / 75262 = 0 -> 1
  std::uint64_t hist[128] = {};
  // From position 2 on, two of the four wrong bits are left. Class 9 has them at index 19 and its
  // right ones at 18.
  core::dst_enc_residual_histogram(err.data(), cls.data(), 2, hist);
  EXPECT_EQ(hist[19], 2U);
  EXPECT_EQ(hist[18], core::kPlaneBits - 4);
}

TEST(DstEncWriter, ArithmeticCodeDecodesThroughTheReference) {
  std::mt19937_64 rng(0xac);
  // The longest run, 225792 = 6 * 37632, is one decision for each sample of a six-channel frame.
  for (std::int32_t count : {1, 2, 17, 1000, 40000, 225792}) {
    for (int skewed = 0; skewed < 2; ++skewed) {
      SCOPED_TRACE(testing::Message() << count << (skewed != 0 ? " skewed" : " uniform"));
      const auto check_p = static_cast<std::uint32_t>(1 + rng() % 128);
      std::vector<std::uint8_t> probs(count);
      std::vector<std::uint8_t> errors(count);
      for (std::int32_t j = 0; j < count; ++j) {
        probs[j] = static_cast<std::uint8_t>(1 + rng() % 128);
        // Skewed: errors about as likely as their probabilities say.
        errors[j] = skewed != 0 ? (rng() % 256 < probs[j] ? 1 : 0) : static_cast<std::uint8_t>(rng() & 1);
      }
      // Two bytes per decision are ample: even an error at probability 1 of 256 costs about 8
      // bits. The 0xFF filling shows up zero bits that the encoder counted but did not write.
      std::vector<std::uint8_t> buf(static_cast<std::size_t>(count) * 2 + 16, 0xFF);
      core::DstBitWriter w{buf.data(), static_cast<std::uint32_t>(buf.size() * 8), 0, 0};
      core::dst_enc_ac_encode(&w, errors.data(), probs.data(), count, check_p);
      ASSERT_EQ(w.overflow, 0);
      EXPECT_EQ(buf[0] >> 7, 0) << "the first code bit";
      buf.resize((w.position + 7) / 8);
      // Clears the filling behind the last code bit, so the decoder sees zeros as padding. With 5
      // bits used, 0xFF00 >> 5 has the low byte 0xF8, which keeps the top five.
      if (w.position % 8 != 0) buf.back() &= static_cast<std::uint8_t>(0xFF00U >> (w.position % 8));
      reference::ArithDecoder ac(buf, 0);
      // The encoder puts a decision of value 0 with probability check_p in front of the data. It
      // must be read first, and each later one with the probability it was coded with, or the
      // decoder loses step.
      EXPECT_EQ(ac.decide(check_p), 0U) << "the check decision";
      for (std::int32_t j = 0; j < count; ++j) ASSERT_EQ(ac.decide(probs[j]), errors[j]) << "decision " << j;
    }
  }
}

TEST(DstEncWriter, EmptyCodeIsTwoZeroBits) {
  for (std::uint32_t check_p : {1U, 64U, 128U}) {
    std::vector<std::uint8_t> buf(4, 0xFF);
    core::DstBitWriter w{buf.data(), 32, 0, 0};
    // With a count of 0 the null arrays are never read; only the check decision is coded.
    core::dst_enc_ac_encode(&w, nullptr, nullptr, 0, check_p);
    EXPECT_EQ(w.position, 2U);
    // The top two bits of 0xFF are cleared and the other six left alone: 0x3F.
    EXPECT_EQ(buf[0], 0x3F);
  }
  // Bad arguments write nothing.
  std::vector<std::uint8_t> buf(4, 0xFF);
  core::DstBitWriter w{buf.data(), 32, 0, 0};
  const std::uint8_t e[2] = {0, 2};
  const std::uint8_t p[2] = {5, 5};
  const std::uint8_t p0[2] = {5, 0};
  // One fault per call: an error value of 2, a check probability of 0, a probability of 0 at index
  // 1, and a negative count. The second call has a count of 1, so the bad entry of p0 is out of
  // its reach.
  core::dst_enc_ac_encode(&w, e, p, 2, 5);
  core::dst_enc_ac_encode(&w, e, p0, 1, 0);
  core::dst_enc_ac_encode(&w, e, p0, 2, 5);
  core::dst_enc_ac_encode(&w, e, p, -1, 5);
  EXPECT_EQ(w.position, 0U);
}
