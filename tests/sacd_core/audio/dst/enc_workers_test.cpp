// The encoder's workers: how many start, claims of two frames, results in
// input order, progress, cancellation and a worker that throws, and what
// each mode hands the core.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "kit/dsd.hpp"
#include "sacd_core/audio/dst/claim.hpp"
#include "sacd_core/audio/dst/enc/workers.hpp"
#include "sacd_core/audio/dst/encoder_levels.hpp"

namespace enc_workers_test {

namespace core = sacd_core::audio::dst::core;
namespace dst = sacd_core::audio::dst;
namespace enc = sacd_core::audio::dst::enc;
namespace seam = sacd_core::audio::dst::enc::seam;
using enc::EncodeError;

namespace {

constexpr std::uint32_t kBytes = core::kPlaneBytes;

// Distinct frames: frame i's planes start with byte i.
std::vector<dst::DsdFrame> frames(std::size_t n, std::uint8_t ch = 2) {
  kit::DsdSource src(kit::DsdKind::sigma_delta, ch, 17);
  std::vector<dst::DsdFrame> out;
  for (std::size_t i = 0; i < n; ++i) {
    dst::DsdFrame f{src.next_planes(), kBytes, ch};
    // Stamps the index into the first byte of every channel, which makes frames recognisable to a
    // fake core. The cast wraps at 256, so longer lists would repeat a stamp.
    for (auto& plane : f.planes) plane[0] = static_cast<std::uint8_t>(i);
    out.push_back(std::move(f));
  }
  return out;
}

// Puts both hooks back when a test ends, also when a failed ASSERT returns early, so a replaced
// core or start hook does not leak into the next test. Each test that sets a hook declares it
// first.
struct Guard {
  ~Guard() {
    seam::set_core(nullptr);
    dst::claim::set_start_seam(nullptr);
  }
};

// A core that writes the plain frame: fast, and decodes to its source.
std::int32_t plain_core(const seam::CoreCall& call) {
  // The leading 0 marks a plain frame.
  call.out[0] = 0;
  for (std::uint32_t j = 0; j < kBytes; ++j) {
    // Turns planar input into byte-interleaved output. With 2 channels, byte 3 of channel 1 goes
    // to index 1 + 3 * 2 + 1 = 8.
    for (std::uint32_t c = 0; c < call.ch; ++c) call.out[1 + j * call.ch + c] = call.planes[c * kBytes + j];
  }
  *call.flag_out = 0;
  return static_cast<std::int32_t>(call.ch * kBytes + 1);
}

// Atomic because several workers may call the core at once. It is never reset here, so each test
// sets it to 0 before the run it counts.
std::atomic<int> g_core_calls{0};
std::int32_t counting_core(const seam::CoreCall& call) {
  g_core_calls.fetch_add(1);
  return plain_core(call);
}

// Throws on the frame whose first byte is 2.
std::int32_t throwing_core(const seam::CoreCall& call) {
  // Reads the first byte of channel 0, where frames() stored the index, so frame 2 fails whichever
  // worker gets it.
  if (call.planes[0] == 2) throw std::runtime_error("core failed");
  return plain_core(call);
}

// What the last core call was given. The candidates are copied into a vector so that they can be
// compared after the call has returned.
struct Seen {
  std::vector<core::EncParams> candidates;
  core::SearchConfig search;
  bool best = false;
};
std::mutex g_seen_mutex;
Seen g_seen;
std::int32_t recording_core(const seam::CoreCall& call) {
  {
    // The core runs on worker threads, so writes are serialised. The test reads the record without
    // the lock, but only after the encoder has returned.
    std::lock_guard lock(g_seen_mutex);
    g_seen = Seen{{call.candidates.begin(), call.candidates.end()}, call.search, call.best};
  }
  return plain_core(call);
}

std::atomic<int> g_started{0};
// Counts one start per worker and answers true each time, so the hook only observes and never
// refuses a start.
bool count_start(std::size_t) {
  g_started.fetch_add(1);
  return true;
}

// Compares field by field, so a field added to EncParams goes unnoticed until it is listed here.
// Exact float comparison is fine because the values are handed through, not recomputed.
bool same(const core::EncParams& a, const core::EncParams& b) {
  return a.error_floor == b.error_floor && a.max_order == b.max_order && a.window == b.window &&
         a.smooth == b.smooth && a.stability_guard == b.stability_guard && a.coded_side_info == b.coded_side_info &&
         a.trim_ptables == b.trim_ptables && a.sharing == b.sharing && a.covariance == b.covariance &&
         a.ridge == b.ridge;
}

void expect_same_list(const std::vector<core::EncParams>& got, std::span<const core::EncParams> want) {
  // Has to stop on a length mismatch, because the loop indexes both lists with one counter.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same(got[i], want[i])) << "candidate " << i;
}

}  // namespace

TEST(DstEncWorkers, WorkerCountAndInputOrder) {
  Guard guard;
  seam::set_core(plain_core);
  dst::claim::set_start_seam(count_start);
  struct Row {
    std::size_t frames;
    std::size_t threads;
    int workers;
  };
  // The expected count is the thread number, raised to at least 1 and capped by the number of
  // frames: 5 frames on 8 threads start 5 workers, 4 frames on 0 threads start 1, and no frames
  // start none.
  for (const Row& r : {Row{5, 8, 5}, Row{9, 3, 3}, Row{4, 0, 1}, Row{1, 2, 1}, Row{0, 4, 0}}) {
    SCOPED_TRACE(testing::Message() << r.frames << " frames on " << r.threads << " threads");
    const auto input = frames(r.frames);
    std::atomic<std::uint64_t> progress{0};
    enc::EncodeJob job;
    job.frames = input;
    job.progress = &progress;
    // Reset for each row, since the start hook keeps adding to the same counter.
    g_started = 0;
    const auto out = enc::encode_frames_parallel_impl(job, r.threads);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(g_started.load(), r.workers);
    ASSERT_EQ(out->size(), r.frames);
    EXPECT_EQ(progress.load(), r.frames);
    for (std::size_t i = 0; i < r.frames; ++i) {
      ASSERT_TRUE((*out)[i].has_value()) << (*out)[i].error().debug();
      const auto back = dst::decode_frame(*(*out)[i], 2, kBytes);
      ASSERT_TRUE(back.has_value());
      // Comparing with the input of the same index proves the order, because each frame's stamped
      // first byte sets it apart from the others.
      EXPECT_EQ(back->planes, input[i].planes) << "frame " << i;
    }
  }
}

TEST(DstEncWorkers, CancelTestIsAskedOncePerClaim) {
  Guard guard;
  seam::set_core(counting_core);
  const auto input = frames(5);
  std::atomic<int> asked{0};
  enc::EncodeJob job;
  job.frames = input;
  job.cancel = [&] {
    asked.fetch_add(1);
    return false;
  };
  g_core_calls = 0;
  // One worker keeps the claims sequential, so the number of questions is exact and does not
  // depend on thread timing.
  const auto out = enc::encode_frames_parallel_impl(job, 1);
  ASSERT_TRUE(out.has_value());
  // Claims {0,1}, {2,3}, {4}, then the one that finds nothing left.
  EXPECT_EQ(asked.load(), 4);
  EXPECT_EQ(g_core_calls.load(), 5);
}

TEST(DstEncWorkers, CancelAfterTheFirstClaimReturnsNothing) {
  Guard guard;
  seam::set_core(counting_core);
  const auto input = frames(6);
  for (std::size_t threads : {1U, 3U}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    std::atomic<int> asked{0};
    std::atomic<std::uint64_t> progress{0};
    enc::EncodeJob job;
    job.frames = input;
    job.progress = &progress;
    // fetch_add returns the value before the increment, so only the very first question gets a no
    // and every later one, from any thread, gets a yes. Exactly one claim goes through, whichever
    // worker asks first.
    job.cancel = [&] { return asked.fetch_add(1) >= 1; };
    g_core_calls = 0;
    const auto out = enc::encode_frames_parallel_impl(job, threads);
    // Cancelling fails the job as a whole: the two frames already encoded are not handed back,
    // although progress has counted them.
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), dst::EncodeCancelled{});
    // The first claim was encoded; no worker claimed after the "yes".
    EXPECT_EQ(g_core_calls.load(), 2);
    EXPECT_EQ(progress.load(), 2U);
  }
  // Cancelled before anything: nothing is encoded.
  enc::EncodeJob job;
  job.frames = input;
  job.cancel = [] { return true; };
  g_core_calls = 0;
  EXPECT_FALSE(enc::encode_frames_parallel_impl(job, 2).has_value());
  // The question comes before the claim's work, so a yes from the start means the core is never
  // called.
  EXPECT_EQ(g_core_calls.load(), 0);
}

TEST(DstEncWorkers, ThrowingCoreMarksItsWorkersClaimsPanicked) {
  Guard guard;
  seam::set_core(throwing_core);
  const auto input = frames(8);
  enc::EncodeJob job;
  job.frames = input;
  job.skip_verification = true;
  // One worker: it claimed {0,1} and {2,3} before it threw, and delivers
  // nothing.
  const auto one = enc::encode_frames_parallel_impl(job, 1);
  ASSERT_TRUE(one.has_value());
  // The job still succeeds and keeps one slot per input frame; the failure is reported in each
  // slot.
  ASSERT_EQ(one->size(), 8U);
  for (std::size_t i = 0; i < 8; ++i) {
    ASSERT_FALSE((*one)[i].has_value());
    EXPECT_EQ((*one)[i].error(), EncodeError(EncodeError::EncodeWorkerPanicked{}));
  }
  // Several: the thrower's claims are panicked, each claim as a whole; the
  // others' frames are encoded.
  for (int round = 0; round < 5; ++round) {
    const auto many = enc::encode_frames_parallel_impl(job, 3);
    ASSERT_TRUE(many.has_value());
    ASSERT_EQ(many->size(), 8U);
    // Frames 2 and 3 form one claim, so both are lost in every round, although only frame 2 makes
    // the core throw.
    EXPECT_FALSE((*many)[2].has_value());
    EXPECT_FALSE((*many)[3].has_value());
    std::size_t good = 0;
    // Steps by the claim size of two. Both halves of a claim have to agree, since a claim is
    // delivered or lost as a unit.
    for (std::size_t i = 0; i < 8; i += 2) {
      EXPECT_EQ((*many)[i].has_value(), (*many)[i + 1].has_value()) << "claim of " << i;
      if ((*many)[i].has_value()) good += 2;
    }
    EXPECT_GE(good, 2U) << "the other workers delivered nothing";
  }
}

TEST(DstEncWorkers, EachModeHandsTheCoreItsCandidates) {
  Guard guard;
  seam::set_core(recording_core);
  const auto stereo = frames(1, 2);
  const auto five = frames(1, 5);
  const core::EncParams own{0.01f, 40, 3, 0, 1, 0, 1, 0, 1, 1e-6f};
  core::EncParams own_shared = own;
  // Mode 1 takes the job's own parameters but overwrites their sharing with level_or_sharing. The
  // original has 0 and the expected copy has 2, so a missed replacement shows.
  own_shared.sharing = 2;
  // All three values are nonzero, so if they leaked into mode 0, which expects the default
  // configuration, the comparison would fail.
  const core::SearchConfig given{4096, 2, 9};
  struct Row {
    const char* name;
    std::uint8_t mode, level_or_sharing;
    const std::vector<dst::DsdFrame>* input;
    // A view, not a copy: the mode 1 row points at own_shared above, which has to outlive the
    // table.
    std::span<const core::EncParams> want;
    bool best;
    core::SearchConfig want_search;
  };
  const Row rows[] = {
      {"mode 0, high, two channels", 0, 1, &stereo, core::enc_default_candidates(core::EncLevel::high, 2), true, {}},
      {"mode 0, turbo, five channels", 0, 3, &five, core::enc_default_candidates(core::EncLevel::turbo, 5), false, {}},
      {"mode 1, sharing replaced", 1, 2, &five, std::span(&own_shared, 1), false, {}},
      {"mode 2, fast, five channels", 2, 2, &five, core::enc_default_candidates(core::EncLevel::fast, 5), true, given},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    enc::EncodeJob job;
    job.mode = r.mode;
    job.level_or_sharing = r.level_or_sharing;
    job.search = given;  // used by mode 2 only
    job.params = own;    // used by mode 1 only
    job.frames = *r.input;
    // One frame on one worker means a single core call, so the record read next belongs to this
    // row.
    ASSERT_TRUE(enc::encode_frames_parallel_impl(job, 1).has_value());
    expect_same_list(g_seen.candidates, r.want);
    EXPECT_EQ(g_seen.best, r.best);
    if (!r.best) continue;  // the single path takes no search configuration
    EXPECT_EQ(g_seen.search.prefix_bits, r.want_search.prefix_bits);
    EXPECT_EQ(g_seen.search.keep, r.want_search.keep);
    EXPECT_EQ(g_seen.search.reweight_threshold, r.want_search.reweight_threshold);
  }
  {
    SCOPED_TRACE("a level or mode out of range");
    // Removes the recording core, so these cases run without a replacement.
    seam::set_core(nullptr);
    // Level 4 is one past the last level, 9 is out of range for mode 2 as well, and mode 3 lies
    // beyond the modes tested above.
    for (auto [mode, level] : {std::pair{0, 4}, std::pair{2, 9}, std::pair{3, 0}}) {
      enc::EncodeJob job;
      job.mode = static_cast<std::uint8_t>(mode);
      job.level_or_sharing = static_cast<std::uint8_t>(level);
      job.frames = stereo;
      const auto out = enc::encode_frames_parallel_impl(job, 1);
      // A bad setting does not fail the job as a whole; the error appears in the frame's own slot.
      ASSERT_TRUE(out.has_value());
      ASSERT_FALSE((*out)[0].has_value());
      EXPECT_TRUE((*out)[0].error().is<EncodeError::InternalEncodeError>()) << (*out)[0].error().debug();
    }
  }
}

}  // namespace enc_workers_test
