// Lists of frames on worker threads: worker counts through the start seam,
// order, mixed results, a throwing conversion, progress, refused starts.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "kit/dst.hpp"
#include "sacd_core/audio/dst/claim.hpp"
#include "sacd_core/audio/dst/decode.hpp"

namespace parallel_test {

namespace dst = sacd_core::audio::dst;
namespace claim = sacd_core::audio::dst::claim;
using dst::DstError;
using dst::FrameBytes;

namespace {

std::atomic<std::size_t> g_starts{0};
std::atomic<std::size_t> g_allowed{0};  // starts allowed before refusing

bool counting_seam(std::size_t) {
  ++g_starts;
  return true;
}
bool refusing_seam(std::size_t worker) {
  ++g_starts;
  return worker < g_allowed.load();
}

struct SeamGuard {
  explicit SeamGuard(claim::StartSeam s) {
    g_starts = 0;
    claim::set_start_seam(s);
  }
  ~SeamGuard() { claim::set_start_seam(nullptr); }
};

// A plain 2-channel frame whose first sample byte names it.
FrameBytes plain_frame(std::size_t n) {
  FrameBytes b(1 + 2 * 4704, static_cast<std::uint8_t>(n * 7));
  b[0] = 0;
  b[1] = static_cast<std::uint8_t>(n);
  return b;
}

// Good plain frames, DST frames and refused frames, mixed.
std::vector<FrameBytes> mixed(std::size_t n) {
  std::mt19937_64 rng(3);
  std::vector<FrameBytes> out;
  for (std::size_t i = 0; i < n; ++i) {
    switch (i % 4) {
      case 0: out.push_back(plain_frame(i)); break;
      case 1: out.push_back(kit::dst::build(kit::dst::random_frame(rng, 2, 4704)).bytes); break;
      case 2: out.push_back(FrameBytes{0x80}); break;
      default: out.push_back(FrameBytes(9408, 0)); break;
    }
  }
  return out;
}

}  // namespace

TEST(DecodeParallel, WorkerCountFollowsFramesAndThreads) {
  struct Row {
    std::size_t frames;
    std::size_t threads;
    std::size_t starts;
  };
  for (const Row& r : {Row{3, 16, 3}, Row{100, 0, 1}, Row{100, 4, 4}, Row{0, 8, 0}, Row{1, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << r.frames << " frames, " << r.threads << " threads");
    SeamGuard guard(counting_seam);
    std::vector<FrameBytes> frames;
    for (std::size_t i = 0; i < r.frames; ++i) frames.push_back(plain_frame(i));
    const auto out = dst::decode_frames_parallel(frames, 2, r.threads);
    EXPECT_EQ(g_starts.load(), r.starts);
    ASSERT_EQ(out.size(), r.frames);
    for (std::size_t i = 0; i < r.frames; ++i) {
      ASSERT_TRUE(out[i].has_value());
      EXPECT_EQ(out[i]->planes[0][0], static_cast<std::uint8_t>(i));
    }
  }
}

TEST(DecodeParallel, MixedResultsLandInTheirOwnSlots) {
  const auto frames = mixed(61);
  for (std::size_t threads : {1U, 3U, 8U}) {
    SCOPED_TRACE(threads);
    const auto out = dst::decode_frames_parallel(frames, 2, threads);
    ASSERT_EQ(out.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(out[i], dst::decode_frame(frames[i], 2, 4704)) << i;
  }
}

TEST(DecodeParallel, ProgressEndsAtTheFrameCount) {
  const auto frames = mixed(37);
  std::atomic<std::uint64_t> progress{0};
  (void)dst::decode_frames_parallel_with_progress(frames, 2, 5, &progress);
  EXPECT_EQ(progress.load(), frames.size());
}

TEST(DecodeParallel, ThrowingConversionLosesWholeClaimsOfItsWorkerOnly) {
  std::vector<FrameBytes> frames;
  for (std::size_t i = 0; i < 64; ++i) frames.push_back(plain_frame(i));
  const auto out = dst::decode_frames_parallel_map(frames, 2, 4704, 4, nullptr, [](dst::DsdFrame f) {
    if (f.planes[0][0] == 20) throw std::runtime_error("conversion failed");
    return f.planes[0][0];
  });
  ASSERT_EQ(out.size(), 64U);
  const DstError panicked = DstError::DecodeWorkerPanicked{};
  for (std::size_t start = 0; start < 64; start += 8) {
    // A claim is either whole or lost whole.
    const bool lost = !out[start].has_value();
    for (std::size_t i = start; i < start + 8; ++i) {
      if (lost) {
        ASSERT_FALSE(out[i].has_value()) << i;
        EXPECT_EQ(out[i].error(), panicked) << i;
      } else {
        ASSERT_TRUE(out[i].has_value()) << i;
        EXPECT_EQ(*out[i], static_cast<std::uint8_t>(i));
      }
    }
  }
  // Frame 20's claim is lost; the thrower stopped there, so every claim
  // after it was taken by the other workers.
  EXPECT_FALSE(out[16].has_value());
  for (std::size_t i = 24; i < 64; ++i) EXPECT_TRUE(out[i].has_value()) << i;
}

TEST(DecodeParallel, RefusedThreadStartsStillDecodeEveryFrame) {
  const auto frames = mixed(40);
  for (std::size_t allowed : {0U, 1U, 2U}) {
    SCOPED_TRACE(testing::Message() << allowed << " starts allowed");
    g_allowed = allowed;
    SeamGuard guard(refusing_seam);
    std::mutex m;
    std::set<std::thread::id> ran_on;
    const auto out = dst::decode_frames_parallel_map(frames, 2, 4704, 6, nullptr, [&](dst::DsdFrame f) {
      std::lock_guard lock(m);
      ran_on.insert(std::this_thread::get_id());
      return f;
    });
    // No start is tried after the first refusal.
    EXPECT_EQ(g_starts.load(), allowed + 1);
    ASSERT_EQ(out.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(out[i], dst::decode_frame(frames[i], 2, 4704)) << i;
    if (allowed == 0) {
      EXPECT_EQ(ran_on, std::set<std::thread::id>{std::this_thread::get_id()});
    } else {
      EXPECT_EQ(ran_on.count(std::this_thread::get_id()), 0U);
      EXPECT_LE(ran_on.size(), allowed);
    }
  }
}

TEST(ClaimRun, ClaimSizeDecidesWhatAThrowLoses) {
  // One worker, claims of 5: the throw at item 7 loses items 0..9 (both of
  // its claims) and, with no other worker, everything never claimed.
  const std::vector<int> out = claim::run(23, claim::Options{1, 5, nullptr}, -1, [](std::size_t i) {
    if (i == 7) throw std::runtime_error("x");
    return static_cast<int>(i);
  });
  EXPECT_EQ(out, std::vector<int>(23, -1));
  // Two workers, claims of 5, item 7 throws: its claim 5..9 is lost.
  std::atomic<std::uint64_t> progress{0};
  const std::vector<int> two = claim::run(23, claim::Options{2, 5, &progress}, -1, [](std::size_t i) {
    if (i == 7) throw std::runtime_error("x");
    return static_cast<int>(i);
  });
  for (std::size_t i = 5; i < 10; ++i) EXPECT_EQ(two[i], -1) << i;
  for (std::size_t i = 10; i < 23; ++i) EXPECT_EQ(two[i], static_cast<int>(i)) << i;
  EXPECT_TRUE(two[0] == 0 || two[0] == -1);
  EXPECT_GE(progress.load(), 13U);
}

// One pool, batch after batch: every result in its own slot, whatever the
// batch's size; a pool dropped with a batch on it stops without it.
TEST(DecodePool, BatchAfterBatchOnTheSameThreads) {
  const auto frames = mixed(70);
  for (std::size_t threads : {1U, 4U}) {
    SCOPED_TRACE(threads);
    dst::DecodePool pool(threads);
    EXPECT_FALSE(pool.busy());
    std::size_t at = 0;
    for (const std::size_t n : {0U, 1U, 5U, 64U}) {
      const std::vector<FrameBytes> batch(frames.begin() + static_cast<std::ptrdiff_t>(at),
                                          frames.begin() + static_cast<std::ptrdiff_t>(at + n));
      pool.start(batch, 2);
      EXPECT_TRUE(pool.busy());
      const auto out = pool.take();
      EXPECT_FALSE(pool.busy());
      ASSERT_EQ(out.size(), n);
      for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(out[i], dst::decode_frame(batch[i], 2, 4704)) << at + i;
      at = n == 64 ? 0 : at + n;
    }
    pool.start(mixed(64), 2);
  }
}

}  // namespace parallel_test
