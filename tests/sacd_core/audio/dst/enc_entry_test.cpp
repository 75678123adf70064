// The encoder's entry points: argument checks in their order, the level
// tables row by row, the profile counters and the search's small helpers.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "kit/dsd.hpp"
#include "sacd_core/audio/dst/decode.hpp"
#include "sacd_core/audio/dst/encoder.hpp"
#include "sacd_core/audio/dst/encoder_levels.hpp"
#include "sacd_core/audio/dst/encoder_workspace.hpp"

namespace enc_entry_test {

namespace core = sacd_core::audio::dst::core;
namespace dst = sacd_core::audio::dst;

namespace {

// Bytes that one channel takes in a frame, 4704. In bits that is 4704 * 8 = 37632, the largest
// prefix_bits the search accepts below.
constexpr std::uint32_t kBytes = core::kPlaneBytes;
// The largest ridge accepted, itself included. It is a float like the field it is compared with,
// so nextafter gives the very next value the encoder could be handed.
constexpr float kRidgeMax = 0.001f;

// A cheap but valid parameter set.
core::EncParams base_params() { return core::EncParams{0.003f, 16, 1, 1, 1, 1, 1, 1, 0, 0.0f}; }

// The smallest capacity the encoder accepts for ch channels: the planes plus one byte, so 2 * 4704
// + 1 = 9409 for stereo and 28225 for six channels. One byte less gives -3.
std::uint32_t plain_size(std::uint32_t ch) { return ch * kBytes + 1; }

// The output of an accepted call must decode back to the planes.
void expect_lossless(const std::vector<std::uint8_t>& out, std::int32_t len, std::uint8_t flag,
                     const std::vector<std::uint8_t>& planes, std::uint32_t ch) {
  // Stops here on a refusal, because a negative length cast to size_t would make an enormous span.
  // The assertion leaves only this helper; the caller's loop goes on with its next row.
  ASSERT_GT(len, 0);
  // The flag must be exactly 0 or 1 and agree with the top bit of the first output byte.
  EXPECT_EQ(flag, (out[0] & 0x80) != 0 ? 1 : 0);
  const auto d = dst::decode_frame(std::span(out.data(), static_cast<std::size_t>(len)), static_cast<std::uint8_t>(ch),
                                   kBytes);
  // The planes are read through d below, so a failed decode has to end the helper first.
  ASSERT_TRUE(d.has_value()) << d.error().debug();
  for (std::uint32_t c = 0; c < ch; ++c) {
    // Input planes lie one after another, channel c starting at c * kBytes. A six-channel source
    // therefore serves calls with fewer channels, which use just its leading planes.
    EXPECT_TRUE(std::equal(d->planes[c].begin(), d->planes[c].end(), planes.begin() + c * kBytes)) << "channel " << c;
  }
}

// Arguments of one dst_encode_frame call. The defaults form an accepted stereo call, so a row that
// changes one member shows the effect of that member alone.
struct SingleCall {
  std::uint32_t ch = 2;
  core::EncParams params = base_params();
  bool null_planes = false, null_params = false, null_out = false, null_flag = false;
  std::int64_t cap_delta = 0;  // added to ch * 4704 + 1
};

struct SingleRow {
  std::string name;
  std::function<void(SingleCall&)> change;
  // The value 1 is a marker of this table, not a return code: an accepted call returns its length.
  // Negative values are compared exactly.
  std::int32_t want;  // 1: accepted
};

// Turns the null switches into null pointers and makes the call. The return code goes back
// unjudged, since the caller decides between a length and an error.
std::int32_t run_single(const SingleCall& c, const std::vector<std::uint8_t>& planes, std::vector<std::uint8_t>& out,
                        std::uint8_t& flag) {
  // The buffer has room for six channels whatever the row says, so the capacity passed below is
  // only a claim and the short-capacity rows still point at a real buffer.
  out.assign(plain_size(6) + 16, 0);
  // The sum is done in signed 64 bits so that a negative delta works: stereo with -1 gives 9409 -
  // 1 = 9408.
  const auto cap = static_cast<std::uint32_t>(static_cast<std::int64_t>(plain_size(c.ch)) + c.cap_delta);
  return core::dst_encode_frame(c.null_planes ? nullptr : planes.data(), c.ch, c.null_params ? nullptr : &c.params,
                                c.null_out ? nullptr : out.data(), cap, c.null_flag ? nullptr : &flag);
}

}  // namespace

// Rows with two or more faults fix the order of the checks: null pointers first (-2), then the
// channel count (-1), then the parameters (-2), then the capacity (-3). Swapping two of these
// checks changes the code that such a row gets.
TEST(DstEncEntry, SingleParameterSetChecksInOrder) {
  // The smallest float above the limit. Together with the row at exactly 0.001 it pins the bound
  // as inclusive, with no gap between the accepted and the refused value.
  const float above_max = std::nextafter(kRidgeMax, 1.0f);
  // Every ordered comparison with NaN is false, so a check that only looks for values out of range
  // would let it pass. The NaN rows require it to be refused.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<SingleRow> rows = {
      {"base", [](SingleCall&) {}, 1},
      {"null planes", [](SingleCall& c) { c.null_planes = true; }, -2},
      {"null params", [](SingleCall& c) { c.null_params = true; }, -2},
      {"null out", [](SingleCall& c) { c.null_out = true; }, -2},
      {"null flag", [](SingleCall& c) { c.null_flag = true; }, -2},
      {"null planes before 3 channels", [](SingleCall& c) { c.null_planes = true; c.ch = 3; }, -2},
      {"max_order 0", [](SingleCall& c) { c.params.max_order = 0; }, -2},
      {"max_order 129", [](SingleCall& c) { c.params.max_order = 129; }, -2},
      {"max_order 128", [](SingleCall& c) { c.params.max_order = 128; }, 1},
      {"max_order 1", [](SingleCall& c) { c.params.max_order = 1; }, 1},
      {"error_floor 0", [](SingleCall& c) { c.params.error_floor = 0.0f; }, -2},
      {"error_floor -0.003", [](SingleCall& c) { c.params.error_floor = -0.003f; }, -2},
      {"error_floor NaN", [nan](SingleCall& c) { c.params.error_floor = nan; }, -2},
      {"error_floor inf", [inf](SingleCall& c) { c.params.error_floor = inf; }, -2},
      {"ridge -0.0", [](SingleCall& c) { c.params.ridge = -0.0f; }, -2},
      {"ridge 0.001", [](SingleCall& c) { c.params.ridge = kRidgeMax; }, 1},
      {"ridge 1e-6", [](SingleCall& c) { c.params.ridge = 1e-6f; }, 1},
      {"ridge next above 0.001", [above_max](SingleCall& c) { c.params.ridge = above_max; }, -2},
      {"ridge -1e-6", [](SingleCall& c) { c.params.ridge = -1e-6f; }, -2},
      {"ridge NaN", [nan](SingleCall& c) { c.params.ridge = nan; }, -2},
      {"ridge inf", [inf](SingleCall& c) { c.params.ridge = inf; }, -2},
      {"window 8", [](SingleCall& c) { c.params.window = 8; }, -2},
      {"smooth 2", [](SingleCall& c) { c.params.smooth = 2; }, -2},
      {"stability_guard 2", [](SingleCall& c) { c.params.stability_guard = 2; }, -2},
      {"coded_side_info 2", [](SingleCall& c) { c.params.coded_side_info = 2; }, -2},
      {"trim_ptables 2", [](SingleCall& c) { c.params.trim_ptables = 2; }, -2},
      {"sharing 3", [](SingleCall& c) { c.params.sharing = 3; }, -2},
      {"covariance 2", [](SingleCall& c) { c.params.covariance = 2; }, -2},
      {"capacity exact, 5 channels", [](SingleCall& c) { c.ch = 5; }, 1},
      {"capacity one short", [](SingleCall& c) { c.cap_delta = -1; }, -3},
      {"capacity one short, 6 channels", [](SingleCall& c) { c.ch = 6; c.cap_delta = -1; }, -3},
      {"parameters before capacity", [](SingleCall& c) { c.cap_delta = -1; c.params.sharing = 3; }, -2},
  };
  // Window 1 is left out here and 8, the first value past the range, has its refusal among the
  // rows above. The search accepts fewer windows than this call does.
  for (std::uint8_t w : {0, 2, 3, 4, 5, 6, 7}) {
    // w is captured by value because the lambda runs later, after the loop variable is gone.
    rows.push_back({"window " + std::to_string(w), [w](SingleCall& c) { c.params.window = w; }, 1});
  }
  for (std::uint32_t ch : {1U, 3U, 4U, 7U}) {
    // Three faults in one call: the channel count, max_order 0 and a capacity 100 bytes short.
    // Only a channel check that comes before the other two can return -1.
    rows.push_back({std::to_string(ch) + " channels, later arguments bad", [ch](SingleCall& c) {
                      c.ch = ch;
                      c.params.max_order = 0;
                      c.cap_delta = -100;
                    },
                    -1});
  }
  for (const SingleRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh call for each row, so no change carries over to the next one.
    SingleCall call;
    row.change(call);
    const auto planes = kit::DsdSource(kit::DsdKind::sigma_delta, 6, 5).next_frame();
    std::vector<std::uint8_t> out;
    // A value that is neither 0 nor 1, so that any write by a refused call shows up.
    std::uint8_t flag = 0xEE;
    const std::int32_t rc = run_single(call, planes, out, flag);
    if (row.want == 1) {
      expect_lossless(out, rc, flag, planes, call.ch);
    } else {
      EXPECT_EQ(rc, row.want);
      EXPECT_EQ(flag, 0xEE) << "the flag is written only with a length";
    }
  }
}

namespace {

// Arguments of one dst_encode_frame_best call, again valid by default. Two candidates are needed
// so that rows can spoil just the second, which proves that checking does not end with the first,
// and can make the two disagree.
struct BestCall {
  std::uint32_t ch = 2;
  std::vector<core::EncParams> cands = {base_params(), [] {
                                          auto p = base_params();
                                          p.window = 5;
                                          return p;
                                        }()};
  // Kept apart from the list so that a row can pass a wrong count, such as 0, while the candidates
  // stay in place.
  std::int32_t n = -1;  // -1: the list's size
  std::int32_t prefix_bits = 0, keep = 0, reweight = 0;
  bool null_planes = false, null_cands = false, null_out = false, null_flag = false;
  std::int64_t cap_delta = 0;
};

struct BestRow {
  std::string name;
  std::function<void(BestCall&)> change;
  std::int32_t want;
};

}  // namespace

// The order differs from the single call. Null pointers and the three search settings come first
// (-2), then the channel count (-1), the number of candidates (-2), the capacity (-3) and last the
// candidates themselves (-2). Here a short buffer hides a bad candidate, whereas above a bad
// parameter hides a short buffer.
TEST(DstEncEntry, SearchChecksInOrder) {
  const float above_max = std::nextafter(kRidgeMax, 1.0f);
  // The limits are tested on both sides: prefix_bits up to 37632, reweight_threshold from 0 to 63
  // and n from 1 to 64. Candidates must also agree on trim_ptables and coded_side_info: changing
  // one alone is refused, while clearing trim_ptables in both is accepted.
  std::vector<BestRow> rows = {
      {"base", [](BestCall&) {}, 1},
      {"null planes", [](BestCall& c) { c.null_planes = true; }, -2},
      {"null candidates", [](BestCall& c) { c.null_cands = true; }, -2},
      {"null out", [](BestCall& c) { c.null_out = true; }, -2},
      {"null flag", [](BestCall& c) { c.null_flag = true; }, -2},
      {"prefix_bits 37632", [](BestCall& c) { c.prefix_bits = 37632; c.keep = 1; }, 1},
      {"prefix_bits 37633", [](BestCall& c) { c.prefix_bits = 37633; }, -2},
      {"prefix_bits -1", [](BestCall& c) { c.prefix_bits = -1; }, -2},
      {"keep -1", [](BestCall& c) { c.keep = -1; }, -2},
      {"reweight_threshold 63", [](BestCall& c) { c.reweight = 63; }, 1},
      {"reweight_threshold 64", [](BestCall& c) { c.reweight = 64; }, -2},
      {"reweight_threshold -1", [](BestCall& c) { c.reweight = -1; }, -2},
      {"prefix_bits 37633 before 3 channels", [](BestCall& c) { c.prefix_bits = 37633; c.ch = 3; }, -2},
      {"keep -1 before 1 channel", [](BestCall& c) { c.keep = -1; c.ch = 1; }, -2},
      {"reweight 64 before 7 channels", [](BestCall& c) { c.reweight = 64; c.ch = 7; }, -2},
      {"null out before 4 channels", [](BestCall& c) { c.null_out = true; c.ch = 4; }, -2},
      {"n 0", [](BestCall& c) { c.n = 0; }, -2},
      {"n 65", [](BestCall& c) { c.cands.assign(65, base_params()); }, -2},
      {"n 64", [](BestCall& c) { c.cands.assign(64, base_params()); }, 1},
      {"capacity exact, 6 channels", [](BestCall& c) { c.ch = 6; }, 1},
      {"capacity one short", [](BestCall& c) { c.cap_delta = -1; }, -3},
      {"capacity before candidates", [](BestCall& c) { c.cap_delta = -1; c.cands[1].window = 0; }, -3},
      {"n before capacity", [](BestCall& c) { c.cap_delta = -1; c.n = 0; }, -2},
      {"trim_ptables mismatch", [](BestCall& c) { c.cands[1].trim_ptables = 0; }, -2},
      {"coded_side_info mismatch", [](BestCall& c) { c.cands[1].coded_side_info = 0; }, -2},
      {"both without trimming", [](BestCall& c) { c.cands[0].trim_ptables = c.cands[1].trim_ptables = 0; }, 1},
      {"ridge -0.0", [](BestCall& c) { c.cands[1].ridge = -0.0f; }, -2},
      {"ridge 0.001", [](BestCall& c) { c.cands[1].ridge = kRidgeMax; }, 1},
      {"ridge next above 0.001", [above_max](BestCall& c) { c.cands[1].ridge = above_max; }, -2},
      {"max_order 0", [](BestCall& c) { c.cands[1].max_order = 0; }, -2},
      {"sharing 3", [](BestCall& c) { c.cands[0].sharing = 3; }, -2},
      {"covariance 1", [](BestCall& c) { c.cands[1].covariance = 1; }, 1},
  };
  // Windows 0, 2, 3 and 4 pass in a single call but not as a search candidate; 8 is refused by
  // both.
  for (std::uint8_t w : {0, 2, 3, 4, 8}) {
    rows.push_back({"window " + std::to_string(w), [w](BestCall& c) { c.cands[1].window = w; }, -2});
  }
  // Window 5 needs no row of its own, as the default second candidate already uses it.
  for (std::uint8_t w : {6, 7}) {
    rows.push_back({"window " + std::to_string(w), [w](BestCall& c) { c.cands[1].window = w; }, 1});
  }
  for (std::uint32_t ch : {1U, 3U, 4U, 7U}) {
    // Everything checked after the channel count is wrong too: n, the capacity and a candidate's
    // window. The result must still be -1.
    rows.push_back({std::to_string(ch) + " channels, later arguments bad", [ch](BestCall& c) {
                      c.ch = ch;
                      c.n = 0;
                      c.cap_delta = -100;
                      c.cands[1].window = 0;
                    },
                    -1});
  }
  // One frame serves all rows, because the encoder only reads it.
  const auto planes = kit::DsdSource(kit::DsdKind::sigma_delta, 6, 6).next_frame();
  for (const BestRow& row : rows) {
    SCOPED_TRACE(row.name);
    BestCall c;
    row.change(c);
    std::vector<std::uint8_t> out(plain_size(6) + 16, 0);
    std::uint8_t flag = 0xEE;
    const auto cap = static_cast<std::uint32_t>(static_cast<std::int64_t>(plain_size(c.ch)) + c.cap_delta);
    // A count set by the row wins, 0 included; otherwise the list's current size is taken, which
    // is how the rows with 64 and 65 candidates get their n.
    const std::int32_t n = c.n >= 0 ? c.n : static_cast<std::int32_t>(c.cands.size());
    const std::int32_t rc = core::dst_encode_frame_best(
        c.null_planes ? nullptr : planes.data(), c.ch, c.null_cands ? nullptr : c.cands.data(), n,
        c.null_out ? nullptr : out.data(), cap, c.null_flag ? nullptr : &flag, c.prefix_bits, c.keep, c.reweight);
    if (row.want == 1) {
      // The test does not ask which candidate won. Whatever the search chose has to decode to the
      // input.
      expect_lossless(out, rc, flag, planes, c.ch);
    } else {
      EXPECT_EQ(rc, row.want);
      EXPECT_EQ(flag, 0xEE);
    }
  }
}

// Compares by index, so the order of the candidates counts as much as their values. A reordered,
// added or dropped row fails.
TEST(DstEncEntry, LevelTablesRowByRow) {
  using Row = std::tuple<int, int, int, float>;  // window, smooth, sharing, ridge
  struct Table {
    core::EncLevel level;
    std::uint32_t ch;
    std::vector<Row> rows;
  };
  // The longest list, max with six channels, has 26 rows, well under the search's limit of 64. The
  // windows are 1, 5 and 6, which the search accepts. Sharing 2 appears only with five or six
  // channels, and turbo moves from sharing 1 in stereo to 2 there.
  const std::vector<Table> tables = {
      {core::EncLevel::max, 2, {{1, 1, 1, 0.0f}, {1, 1, 1, 1e-6f}, {1, 1, 1, 3e-6f}, {1, 1, 1, 1e-5f},
                                {5, 1, 1, 0.0f}, {5, 1, 1, 3e-6f}, {5, 1, 1, 1e-5f}, {6, 1, 1, 0.0f},
                                {6, 1, 1, 3e-6f}, {6, 1, 1, 1e-5f}, {1, 1, 0, 0.0f}, {1, 0, 0, 0.0f}}},
      {core::EncLevel::high, 2, {{1, 1, 1, 0.0f}, {1, 1, 1, 1e-6f}, {1, 1, 1, 3e-6f}, {1, 1, 1, 1e-5f},
                                 {1, 1, 0, 0.0f}, {1, 0, 0, 0.0f}}},
      {core::EncLevel::fast, 2, {{1, 1, 1, 0.0f}, {1, 1, 1, 1e-6f}, {1, 1, 1, 3e-6f}}},
      {core::EncLevel::turbo, 2, {{1, 1, 1, 0.0f}}},
      {core::EncLevel::max, 6, {{1, 1, 1, 0.0f}, {1, 1, 1, 1e-6f}, {1, 1, 1, 3e-6f}, {1, 1, 1, 1e-5f},
                                {1, 0, 1, 0.0f}, {5, 1, 1, 0.0f}, {5, 1, 1, 3e-6f}, {5, 1, 1, 1e-5f},
                                {6, 1, 1, 0.0f}, {6, 1, 1, 3e-6f}, {6, 1, 1, 1e-5f}, {1, 1, 2, 0.0f},
                                {1, 1, 2, 1e-6f}, {1, 1, 2, 3e-6f}, {1, 1, 2, 1e-5f}, {1, 0, 2, 0.0f},
                                {5, 1, 2, 0.0f}, {5, 1, 2, 3e-6f}, {5, 1, 2, 1e-5f}, {6, 1, 2, 0.0f},
                                {6, 1, 2, 3e-6f}, {6, 1, 2, 1e-5f}, {1, 1, 0, 0.0f}, {1, 1, 0, 1e-6f},
                                {1, 1, 0, 3e-6f}, {1, 0, 0, 0.0f}}},
      {core::EncLevel::high, 5, {{1, 1, 1, 0.0f}, {1, 1, 1, 1e-6f}, {1, 1, 1, 3e-6f}, {1, 1, 1, 1e-5f},
                                 {1, 1, 2, 0.0f}, {1, 1, 2, 1e-6f}, {1, 1, 2, 3e-6f}, {1, 1, 2, 1e-5f},
                                 {1, 1, 0, 0.0f}, {1, 1, 0, 1e-6f}, {1, 1, 0, 3e-6f}, {1, 0, 0, 0.0f}}},
      {core::EncLevel::fast, 6, {{1, 1, 1, 0.0f}, {1, 1, 2, 0.0f}, {1, 1, 0, 0.0f}}},
      {core::EncLevel::turbo, 5, {{1, 1, 2, 0.0f}}},
  };
  for (const Table& t : tables) {
    SCOPED_TRACE(testing::Message() << core::enc_level_name(t.level) << ", " << t.ch << " channels");
    const auto got = core::enc_default_candidates(t.level, t.ch);
    // Ends the test on a different length, since the loop below indexes t.rows by the size of got.
    ASSERT_EQ(got.size(), t.rows.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "row " << i);
      const auto& [window, smooth, sharing, ridge] = t.rows[i];
      EXPECT_EQ(got[i].error_floor, 0.003f);
      EXPECT_EQ(got[i].max_order, 128);
      EXPECT_EQ(got[i].window, window);
      EXPECT_EQ(got[i].smooth, smooth);
      EXPECT_EQ(got[i].stability_guard, 1);
      // This field and trim_ptables are 1 in every row, so a whole list meets the search's rule
      // that candidates agree on both.
      EXPECT_EQ(got[i].coded_side_info, 1);
      EXPECT_EQ(got[i].trim_ptables, 1);
      EXPECT_EQ(got[i].sharing, sharing);
      EXPECT_EQ(got[i].covariance, 0);
      EXPECT_EQ(got[i].ridge, ridge);
      // Negative zero compares equal to 0.0f, so the line above cannot tell them apart, yet both
      // entry points refuse a ridge of -0.0.
      EXPECT_FALSE(std::signbit(got[i].ridge));
    }
  }
  // Five and six channels share one table per level.
  for (int level = 0; level < 4; ++level) {
    const auto l = static_cast<core::EncLevel>(level);
    // Equal addresses, not just equal contents: both calls must hand out the same storage.
    // Returning a new copy per call would fail here even with identical rows.
    EXPECT_EQ(core::enc_default_candidates(l, 5).data(), core::enc_default_candidates(l, 6).data());
    // Every level's name must lead back to the level it came from.
    EXPECT_EQ(core::enc_level_from_name(core::enc_level_name(l)), l);
  }
  // Names are matched with their case, and an unknown name gives an empty result, not a default
  // level.
  EXPECT_EQ(core::enc_level_from_name("Max"), std::nullopt);
  EXPECT_EQ(core::enc_level_from_name("ultra"), std::nullopt);
}

TEST(DstEncEntry, SnapshotReadsAndClearsAndCountsCalls) {
  std::uint64_t snap[8];
  // The counters are shared by the whole process, so whatever earlier tests left has to be cleared
  // before exact counts can be expected. A second argument of 1 clears after reading, 0 only
  // reads.
  core::dst_enc_prof_snapshot(snap, 1);
  const auto planes = kit::DsdSource(kit::DsdKind::sigma_delta, 2, 7).next_frame();
  std::vector<std::uint8_t> out(plain_size(2));
  std::uint8_t flag = 0;
  const core::EncParams p = base_params();
  // One byte short of the required 9409. The refusal comes before the call counter moves, as the
  // next check shows.
  ASSERT_EQ(core::dst_encode_frame(planes.data(), 2, &p, out.data(), plain_size(2) - 1, &flag), -3);
  core::dst_enc_prof_snapshot(snap, 0);
  EXPECT_EQ(snap[7], 0U) << "a refused call is not counted";
  ASSERT_GT(core::dst_encode_frame(planes.data(), 2, &p, out.data(), plain_size(2), &flag), 0);
  core::dst_enc_prof_snapshot(snap, 0);
  // Slot 7 holds the number of accepted calls and is the one slot with a predictable value. Cycle
  // counts vary from run to run, so those slots are only required to be nonzero.
  EXPECT_EQ(snap[7], 1U);
  EXPECT_GT(snap[0], 0U) << "autocorrelation cycles";
  EXPECT_GT(snap[5], 0U) << "arithmetic coding cycles";
  std::uint64_t again[8];
  // This read also clears, but it reports the values from before the clear. Its match with snap
  // shows that the previous read changed nothing, and the zeros of the next read show that this
  // one did clear.
  core::dst_enc_prof_snapshot(again, 1);
  EXPECT_EQ(std::vector(again, again + 8), std::vector(snap, snap + 8)) << "a read without clear keeps the counts";
  core::dst_enc_prof_snapshot(again, 0);
  EXPECT_EQ(std::vector(again, again + 8), std::vector<std::uint64_t>(8, 0));
  core::dst_enc_prof_snapshot(nullptr, 1);  // does nothing
}

// Reading and clearing a slot must be one atomic step. With a separate load and store, a slot read
// as 10 could grow to 11 before the 0 is written, and that one add would be in no snapshot.
TEST(DstEncEntry, SnapshotWithClearLosesNoConcurrentAdd) {
  std::uint64_t snap[8];
  core::dst_enc_prof_snapshot(snap, 1);
  constexpr int kThreads = 3;
  constexpr int kAdds = 20000;
  std::atomic<int> done{0};
  // Sum per slot of everything the clearing snapshots took out while the adders ran.
  std::vector<std::uint64_t> taken(8, 0);
  {
    // The threads are joined when this vector goes out of scope, so the last snapshot after the
    // block runs with no adder left.
    std::vector<std::jthread> adders;
    for (int t = 0; t < kThreads; ++t) {
      adders.emplace_back([&] {
        for (int i = 0; i < kAdds; ++i) {
          for (auto& slot : core::enc_profile_counters().slot) slot.fetch_add(1);
        }
        // Raised only after a thread's last add, so the loop below keeps taking snapshots for as
        // long as adds can still arrive.
        done.fetch_add(1);
      });
    }
    while (done.load() < kThreads) {
      core::dst_enc_prof_snapshot(snap, 1);
      for (std::size_t i = 0; i < 8; ++i) taken[i] += snap[i];
    }
  }
  // Collects the adds that came after the loop's last snapshot; without it the sum could fall
  // short.
  core::dst_enc_prof_snapshot(snap, 1);
  // Each add must be seen exactly once: 3 * 20000 = 60000 per slot. A smaller sum means a lost
  // add, a larger one an add reported twice.
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(taken[i] + snap[i], std::uint64_t{kThreads} * kAdds) << "slot " << i;
}

TEST(DstEncEntry, SearchHelpersWithoutData) {
  // One entry more than the census writes, filled with a nonzero value, so both the 65 zeros and
  // an untouched entry behind them can be seen.
  std::vector<std::uint64_t> counts(66, 7);
  EXPECT_EQ(core::dst_enc_cand_census(counts.data(), 66), 65);
  EXPECT_EQ(std::vector(counts.begin(), counts.begin() + 65), std::vector<std::uint64_t>(65, 0));
  EXPECT_EQ(counts[65], 7U);
  counts.assign(66, 7);
  // 64 entries are one too few. The call refuses as a whole instead of filling what fits, so the
  // first entry keeps its 7.
  EXPECT_EQ(core::dst_enc_cand_census(counts.data(), 64), -1);
  EXPECT_EQ(counts[0], 7U);
  EXPECT_EQ(core::dst_enc_cand_census(nullptr, 100), -1);

  // Eight values are written; the ninth entry guards the end of the record.
  std::vector<std::uint64_t> record(9, 5);
  core::dst_enc_prune_ceiling(record.data());
  EXPECT_EQ(std::vector(record.begin(), record.begin() + 8), std::vector<std::uint64_t>(8, 0));
  EXPECT_EQ(record[8], 5U);
  core::dst_enc_prune_ceiling(nullptr);
}

// A probe moves the key to the front and returns 1 if it was there, 0 if it had to be inserted.
// Entries ahead of its old place shift back by one. In a full list the last entry drops out: {1,
// 2, 3} with key 9 becomes {9, 1, 2}.
TEST(DstEncEntry, LruProbeTable) {
  struct Row {
    std::string name;
    std::vector<std::uintptr_t> list;  // capacity = size
    std::int32_t count;
    std::uintptr_t key;
    std::int32_t want;
    std::vector<std::uintptr_t> after;  // the first `count_after` entries
    std::int32_t count_after;
  };
  // Two rows cover odd contents. In {1, 9, 9} only the first 9 moves and the second stays, giving
  // {9, 1, 9}. In {1, 9, 0} with count 1 the 9 lies outside the live part, so it counts as new and
  // the count rises to 2.
  const std::vector<Row> rows = {
      {"empty list", {0, 0, 0}, 0, 9, 0, {9}, 1},
      {"new key, room left", {1, 2, 0}, 2, 9, 0, {9, 1, 2}, 3},
      {"new key, full", {1, 2, 3}, 3, 9, 0, {9, 1, 2}, 3},
      {"capacity 1, other key", {4}, 1, 9, 0, {9}, 1},
      {"capacity 1, same key", {9}, 1, 9, 1, {9}, 1},
      {"key first", {9, 1, 2}, 3, 9, 1, {9, 1, 2}, 3},
      {"key in the middle", {1, 9, 2}, 3, 9, 1, {9, 1, 2}, 3},
      {"key last", {1, 2, 9}, 3, 9, 1, {9, 1, 2}, 3},
      {"first match only", {1, 9, 9, 0}, 3, 9, 1, {9, 1, 9}, 3},
      {"key past count is not seen", {1, 9, 0}, 1, 9, 0, {9, 1}, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The probe rewrites its list in place, so it works on a copy of the constant row.
    std::vector<std::uintptr_t> list = r.list;
    std::int32_t count = r.count;
    EXPECT_EQ(core::dst_enc_lru_probe(list.data(), &count, static_cast<std::int32_t>(list.size()), r.key), r.want);
    // The comparison below builds its range from count, so a wrong count must stop the test here.
    ASSERT_EQ(count, r.count_after);
    EXPECT_EQ(std::vector(list.begin(), list.begin() + count), r.after);
  }
  std::vector<std::uintptr_t> list = {1, 2};
  std::int32_t count = 2;
  // Refused arguments: a capacity of 0 or below, a negative count, a count of 3 over a capacity of
  // 2, and a null list. The last case has valid numbers, so only the pointer can cause its -1.
  for (auto [cap, n, ptr] : {std::tuple{0, 0, true}, std::tuple{-1, 0, true}, std::tuple{2, -1, true},
                             std::tuple{2, 3, true}, std::tuple{2, 2, false}}) {
    SCOPED_TRACE(testing::Message() << "capacity " << cap << ", count " << n);
    count = n;
    EXPECT_EQ(core::dst_enc_lru_probe(ptr ? list.data() : nullptr, &count, cap, 7), -1);
    // A refusal must leave both the count and the list as they were.
    EXPECT_EQ(count, n);
    EXPECT_EQ(list, (std::vector<std::uintptr_t>{1, 2}));
  }
  EXPECT_EQ(core::dst_enc_lru_probe(list.data(), nullptr, 2, 7), -1);
}

}  // namespace enc_entry_test
