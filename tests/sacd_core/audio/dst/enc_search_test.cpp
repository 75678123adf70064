// The candidate search: which candidates it evaluates, which it codes in
// full and which frame it keeps, seen through its output, the evaluated
// count and the final-coding counter.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "kit/dsd.hpp"
#include "kit/dst.hpp"
#include "sacd_core/audio/dst/decode.hpp"
#include "sacd_core/audio/dst/encoder.hpp"
#include "sacd_core/audio/dst/encoder_workspace.hpp"

namespace enc_search_test {

namespace core = sacd_core::audio::dst::core;
namespace dst = sacd_core::audio::dst;

namespace {

constexpr std::uint32_t kBytes = core::kPlaneBytes;

// Fixes the settings these tests do not vary, so that candidates differ only in maximum order,
// window, sharing and ridge.
core::EncParams params(std::uint8_t max_order, std::uint8_t window, std::uint8_t sharing, float ridge = 0.0f) {
  return core::EncParams{0.003f, max_order, window, 1, 1, 1, 1, sharing, 0, ridge};
}

struct Result {
  std::int32_t rc = 0;
  std::vector<std::uint8_t> bytes;
  // Starts at neither 0 nor 1, so a call that leaves the flag unwritten cannot pass for a coded or
  // a plain result.
  std::uint8_t flag = 0xEE;
  std::uint64_t counted = 0;  // counter slot 7 over the call
};

Result search(const std::vector<std::uint8_t>& planes, std::uint32_t ch, const std::vector<core::EncParams>& cands,
              core::SearchConfig config = {}) {
  std::uint64_t snap[8];
  // Called for its effect, not for the values. Slot 7 is later used without subtracting an earlier
  // reading, so the count is right only if this call clears what previous searches left behind.
  core::dst_enc_prof_snapshot(snap, 1);
  Result r;
  r.bytes.assign(ch * kBytes + 1, 0);
  r.rc = core::dst_encode_frame_best(planes.data(), ch, cands.data(), static_cast<std::int32_t>(cands.size()),
                                     r.bytes.data(), static_cast<std::uint32_t>(r.bytes.size()), &r.flag,
                                     config.prefix_bits, config.keep, config.reweight_threshold);
  core::dst_enc_prof_snapshot(snap, 1);
  r.counted = snap[7];
  // On a zero or negative code the buffer keeps its full size, so the bytes mean something only
  // once rc is known to be positive.
  if (r.rc > 0) r.bytes.resize(static_cast<std::size_t>(r.rc));
  return r;
}

// Codes with one parameter set and without the search. It reads no counters, so counted stays 0 in
// its result.
Result single(const std::vector<std::uint8_t>& planes, std::uint32_t ch, const core::EncParams& p) {
  Result r;
  r.bytes.assign(ch * kBytes + 1, 0);
  r.rc = core::dst_encode_frame(planes.data(), ch, &p, r.bytes.data(), static_cast<std::uint32_t>(r.bytes.size()),
                                &r.flag);
  if (r.rc > 0) r.bytes.resize(static_cast<std::size_t>(r.rc));
  return r;
}

// Checks rc first, since a failed call leaves a full-size buffer that is no frame, and then
// compares each decoded plane with its stretch of the planar source.
void expect_decodes(const Result& r, const std::vector<std::uint8_t>& planes, std::uint32_t ch) {
  ASSERT_GT(r.rc, 0);
  const auto d = dst::decode_frame(r.bytes, static_cast<std::uint8_t>(ch), kBytes);
  ASSERT_TRUE(d.has_value()) << d.error().debug();
  for (std::uint32_t c = 0; c < ch; ++c) {
    EXPECT_TRUE(std::equal(d->planes[c].begin(), d->planes[c].end(), planes.begin() + c * kBytes)) << "channel " << c;
  }
}

// Builds a new source on each call and takes its first frame. The tests use different seeds, so
// each works on its own signal.
std::vector<std::uint8_t> frame_of(std::uint32_t ch, std::uint64_t seed) {
  return kit::DsdSource(kit::DsdKind::sigma_delta, ch, seed).next_frame();
}

}  // namespace

TEST(DstEncSearch, DefaultConfigurationEvaluatesEveryCandidate) {
  const auto planes = frame_of(2, 21);
  const std::vector<core::EncParams> cands = {params(32, 1, 1), params(32, 5, 1), params(32, 6, 0),
                                              params(32, 7, 1)};
  const Result r = search(planes, 2, cands);
  expect_decodes(r, planes, 2);
  EXPECT_EQ(core::dst_enc_last_batch_evaluated(), 4);
  // Four evaluated, two coded in full.
  EXPECT_EQ(r.counted, 6U);
  // keep 0 or keep >= n, or no prefix: all of them too.
  for (core::SearchConfig c : {core::SearchConfig{4096, 0, 0}, core::SearchConfig{4096, 4, 0},
                               core::SearchConfig{4096, 9, 0}, core::SearchConfig{0, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << "prefix " << c.prefix_bits << ", keep " << c.keep);
    // The evaluated count describes the latest search, so it has to be read before another one
    // runs.
    expect_decodes(search(planes, 2, cands, c), planes, 2);
    EXPECT_EQ(core::dst_enc_last_batch_evaluated(), 4);
  }
}

// Works out the expected winner independently: it codes each candidate alone, reads the filters
// back out of that frame, counts their prefix errors and compares the lowest sum with the search's
// choice.
TEST(DstEncSearch, KeepOneEvaluatesTheCandidateWithFewestPrefixErrors) {
  // Weak filters first, so that the ranking has to look past index 0.
  const std::vector<core::EncParams> cands = {params(1, 1, 1), params(3, 1, 0), params(128, 1, 1),
                                              params(24, 5, 0), params(128, 6, 1, 1e-5f)};
  for (std::uint32_t ch : {2U, 5U}) {
    for (std::int32_t prefix : {512, 37632}) {
      SCOPED_TRACE(testing::Message() << ch << " channels, prefix " << prefix);
      const auto planes = frame_of(ch, 30 + ch);
      // Each candidate's filters as its own frame carries them.
      std::vector<std::int64_t> errors;
      std::vector<std::vector<std::uint8_t>> own;
      for (const auto& cand : cands) {
        const Result alone = search(planes, ch, {cand});
        // A plain frame carries no filters, so the reading below depends on every candidate
        // producing a coded one.
        ASSERT_EQ(alone.flag, 1);
        own.push_back(alone.bytes);
        const auto read = kit::dst::read(alone.bytes, static_cast<std::uint8_t>(ch), kBytes);
        ASSERT_TRUE(read.has_value());
        const kit::dst::Frame& f = read->first;
        std::int64_t sum = 0;
        for (std::uint32_t c = 0; c < ch; ++c) {
          // When all channels share one mapping, only the first entry is used; otherwise each
          // channel looks up its own. The id found there then selects the coefficients.
          const auto& coefs = f.filters[f.filter_map.same ? f.filter_map.ids[0][0] : f.filter_map.ids[c][0]].coefs;
          // Counts mispredicted bits over the given prefix only. The ranking figure is the sum
          // over all channels, so a shared filter is charged for each channel it serves.
          const std::int32_t e = core::dst_enc_fir_errors_prefix(planes.data() + c * kBytes, coefs.data(),
                                                                 static_cast<std::int32_t>(coefs.size()), prefix);
          ASSERT_GE(e, 0);
          sum += e;
        }
        errors.push_back(sum);
      }
      // On a tie this takes the earliest candidate with the lowest sum.
      const auto winner =
          static_cast<std::size_t>(std::min_element(errors.begin(), errors.end()) - errors.begin());
      ASSERT_NE(winner, 0U) << "the fixture must not let the first candidate win";
      const Result r = search(planes, ch, cands, {prefix, 1, 0});
      EXPECT_EQ(core::dst_enc_last_batch_evaluated(), 1);
      // Whole frames can be compared because with a single surviving candidate the search codes
      // exactly what that candidate gives alone.
      EXPECT_EQ(r.bytes, own[winner]) << "winner " << winner;
      expect_decodes(r, planes, ch);
    }
  }
}

// The weak filters of order 1 and 2 alternate with the strong ones, so the two kept candidates are
// not simply the first two in the list.
TEST(DstEncSearch, KeepTwoEvaluatesTwo) {
  const auto planes = frame_of(2, 40);
  const std::vector<core::EncParams> cands = {params(1, 1, 1), params(64, 1, 1), params(2, 1, 1), params(128, 5, 1)};
  const Result r = search(planes, 2, cands, {2048, 2, 0});
  expect_decodes(r, planes, 2);
  EXPECT_EQ(core::dst_enc_last_batch_evaluated(), 2);
  EXPECT_EQ(r.counted, 4U);  // two evaluated, two coded
}

TEST(DstEncSearch, DuplicateCandidateIsNeverPicked) {
  const auto planes = frame_of(2, 50);
  const core::EncParams a = params(48, 1, 1);
  const Result alone = search(planes, 2, {a});
  const Result twice = search(planes, 2, {a, a});
  EXPECT_EQ(core::dst_enc_last_batch_evaluated(), 2) << "duplicates count as evaluated";
  // Two evaluated, one coded: the duplicate is not the second pick.
  EXPECT_EQ(twice.counted, 3U);
  // The duplicate must not change the output either: the frame is byte for byte the one coded from
  // the single candidate.
  EXPECT_EQ(twice.bytes, alone.bytes);
  // A third distinct candidate is still the second pick.
  const Result three = search(planes, 2, {a, a, params(16, 5, 1)});
  // Three evaluated plus two coded in full makes 5. If the duplicate had used up the second pick
  // without being coded, the count would be 4.
  EXPECT_EQ(three.counted, 5U);
  expect_decodes(three, planes, 2);
}

// Uses a single candidate so that the count shows only what the sharing mode adds. Slot 7 is then
// one evaluation plus the codings in the row: 5 channels with sharing 2 gives 1 + 2 = 3.
TEST(DstEncSearch, FinalCodingsPerSharingMode) {
  struct Row {
    std::uint32_t ch;
    std::uint8_t sharing;
    std::uint64_t codings;  // a mix of the mode adds a second
  };
  // Sharing 2 costs one coding on 2 channels but two on 5 and 6, because on a stereo frame it is
  // the same as sharing 1 and leaves nothing to mix.
  const Row rows[] = {{2, 0, 2}, {2, 1, 1}, {2, 2, 1}, {5, 0, 2}, {5, 1, 1}, {5, 2, 2}, {6, 1, 1}, {6, 2, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.ch << " channels, sharing " << int{row.sharing});
    const auto planes = frame_of(row.ch, 60 + row.ch);
    const core::EncParams p = params(32, 1, row.sharing);
    const Result r = search(planes, row.ch, {p});
    expect_decodes(r, planes, row.ch);
    EXPECT_EQ(r.counted, 1 + row.codings);
    // With one candidate the mix repeats its design: the frame is the
    // candidate's own, as the single path codes it.
    EXPECT_EQ(r.bytes, single(planes, row.ch, p).bytes);
  }
}

TEST(DstEncSearch, ShorterOfTheTwoPicksIsKept) {
  const auto planes = frame_of(2, 70);
  const core::EncParams a = params(128, 1, 1);
  const core::EncParams b = params(6, 1, 1);
  const Result fa = search(planes, 2, {a});
  const Result fb = search(planes, 2, {b});
  // With equal sizes neither frame would be the shorter one and the expected result would be
  // undefined, so the fixture has to keep them apart.
  ASSERT_NE(fa.bytes.size(), fb.bytes.size());
  const auto& shorter = fa.bytes.size() < fb.bytes.size() ? fa.bytes : fb.bytes;
  // Tries both list orders, so that the result depends on the coded length and not on a
  // candidate's position. Each run counts two evaluations and two codings.
  for (const auto& list : {std::vector{a, b}, std::vector{b, a}}) {
    const Result r = search(planes, 2, list);
    EXPECT_EQ(r.counted, 4U);
    EXPECT_EQ(r.bytes, shorter);
  }
}

TEST(DstEncSearch, EveryCandidateMispredictingGivesAPlainFrame) {
  for (std::uint32_t ch : {2U, 6U}) {
    SCOPED_TRACE(testing::Message() << ch << " channels");
    const auto planes = kit::DsdSource(kit::DsdKind::random, ch, 3).next_frame();
    const Result r = search(planes, ch, {params(128, 1, 1), params(128, 5, 0), params(128, 1, 2)});
    // The return code is the full plain size, one leading byte plus all plane bytes, so falling
    // back counts as success and not as an error.
    ASSERT_EQ(r.rc, static_cast<std::int32_t>(ch * kBytes + 1));
    EXPECT_EQ(r.flag, 0);
    EXPECT_EQ(r.bytes[0], 0);
    expect_decodes(r, planes, ch);
  }
}

TEST(DstEncSearch, SharingTwoOnTwoChannelsIsSharingOne) {
  const auto planes = frame_of(2, 80);
  for (std::uint8_t window : {1, 5}) {
    SCOPED_TRACE(testing::Message() << "window " << int{window});
    // Checked through the single path and then through the search, since each could treat the
    // sharing value differently.
    EXPECT_EQ(single(planes, 2, params(64, window, 2)).bytes, single(planes, 2, params(64, window, 1)).bytes);
    EXPECT_EQ(search(planes, 2, {params(64, window, 2)}).bytes, search(planes, 2, {params(64, window, 1)}).bytes);
  }
}

TEST(DstEncSearch, MixOfModeTwoComesFromDifferentCandidates) {
  // Candidates of the pair mode that differ in order: the mix may take
  // each group's filter from another candidate, and whatever it keeps
  // decodes.
  for (std::uint32_t ch : {5U, 6U}) {
    SCOPED_TRACE(testing::Message() << ch << " channels");
    const auto planes = frame_of(ch, 90 + ch);
    // The list also holds candidates of sharing 0, so the search has to weigh two modes on one
    // frame. Four evaluations and two full codings give the count of 6 below.
    const Result r = search(planes, ch, {params(8, 1, 2), params(128, 5, 2), params(40, 6, 0), params(128, 1, 0)});
    expect_decodes(r, planes, ch);
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(r.counted, 6U);
  }
}

}  // namespace enc_search_test
