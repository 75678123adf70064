#include "orvisk/sacd/trevane/extract/parallel_decode.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "laid_frames.hpp"

namespace ex = orvisk::sacd::trevane::extract;

using extract_test::Laid;
using extract_test::lay;
using extract_test::settings;
using extract_test::SpyReader;
using extract_test::text;

TEST(ParallelDecode, ChunkSizeKeepsDecodedAudioBetween32And128MiB) {
  struct Row {
    std::size_t threads;
    std::uint8_t channels;
    std::size_t frames;
  };
  for (const Row r : {Row{1, 2, 3566}, Row{13, 2, 3566}, Row{1, 6, 1188}, Row{13, 6, 1188}, Row{16, 2, 4458},
                      Row{16, 6, 1486}, Row{52, 2, 14266}, Row{52, 6, 4755}, Row{64, 2, 14266}, Row{64, 6, 4755},
                      Row{20000, 6, 20000}}) {
    EXPECT_EQ(ex::chunk_frames_for(r.threads, r.channels), r.frames) << r.threads << " threads, " << int{r.channels};
  }
}

// Both shapes hand out every frame in order, a chunk's span in one read,
// and then say the source ended.
TEST(ParallelDecode, DeliversEveryFrameInOrderWithOneReadPerChunk) {
  for (const std::size_t threads : {1, 3, 8}) {
    Laid l = lay(20, 17);
    ex::ParallelDecoder<ex::Planes> planar(l.frames, l.reader, 2, 20, settings(threads, 6), ex::map_channels);
    for (std::size_t i = 0; i < 20; ++i) {
      auto f = planar.next_frame();
      ASSERT_TRUE(f.has_value()) << i << ": " << text(f.error());
      EXPECT_TRUE(*f == l.planes[i]) << "frame " << i;
    }
    auto more = planar.next_frame();
    ASSERT_FALSE(more.has_value());
    EXPECT_EQ(text(more.error()), "frame source ended early: expected 20 frames, got 20");
    EXPECT_EQ(l.reader.reads, 4u);

    Laid m = lay(20, 17);
    ex::ParallelDecoder<std::vector<std::uint8_t>> interleaved(
        m.frames, m.reader, 2, 20, settings(threads, 6), [](ex::DsdFrame&& f) { return ex::map_interleave(std::move(f)); });
    for (std::size_t i = 0; i < 20; ++i) {
      auto f = interleaved.next_frame();
      ASSERT_TRUE(f.has_value()) << text(f.error());
      EXPECT_TRUE(*f == ex::interleave_planar(m.planes[i])) << "frame " << i;
    }
  }
}

TEST(ParallelDecode, EndBoundsWhatIsDelivered) {
  Laid l = lay(5, 0);
  ex::ParallelDecoder<ex::Planes> none(l.frames, l.reader, 2, 0, settings(2, 4), ex::map_channels);
  auto first = none.next_frame();
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(text(first.error()), "frame source ended early: expected 0 frames, got 0");
  EXPECT_EQ(l.reader.reads, 0u);

  ex::ParallelDecoder<ex::Planes> three(l.frames, l.reader, 2, 3, settings(2, 2), ex::map_channels);
  for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(three.next_frame().has_value());
  auto fourth = three.next_frame();
  ASSERT_FALSE(fourth.has_value());
  EXPECT_EQ(text(fourth.error()), "frame source ended early: expected 3 frames, got 3");
}

// Frames spread wider than the span limit are read one slice at a time and
// decode to the same frames.
TEST(ParallelDecode, AWideSpanIsReadFrameByFrame) {
  Laid l = lay(7, 600'000);
  ex::ParallelDecoder<ex::Planes> d(l.frames, l.reader, 2, 7, settings(2, 4, 1'000'000), ex::map_channels);
  for (std::size_t i = 0; i < 7; ++i) {
    auto f = d.next_frame();
    ASSERT_TRUE(f.has_value()) << text(f.error());
    EXPECT_TRUE(*f == l.planes[i]);
  }
  EXPECT_EQ(l.reader.reads, 14u);  // two slices per frame
}

// A bad frame in the second chunk: the first chunk is delivered whole, then
// the pull that takes in the second fails.
TEST(ParallelDecode, ABadFrameEndsTheStreamAtItsChunk) {
  Laid l = lay(12, 0, 8);
  ex::ParallelDecoder<ex::Planes> d(l.frames, l.reader, 2, 12, settings(3, 6), ex::map_channels);
  for (std::size_t i = 0; i < 6; ++i) {
    auto f = d.next_frame();
    ASSERT_TRUE(f.has_value()) << i << ": " << text(f.error());
    EXPECT_TRUE(*f == l.planes[i]);
  }
  auto bad = d.next_frame();
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(text(bad.error()).starts_with("decode: ")) << text(bad.error());
}

TEST(ParallelDecode, FailuresOfTheThreadsBecomeErrors) {
  Laid l = lay(6, 0);
  ex::ParallelDecoder<ex::Planes> worker(l.frames, l.reader, 2, 6, settings(2, 6), [](ex::DsdFrame&&) -> ex::Planes {
    throw std::runtime_error("map");
  });
  auto w = worker.next_frame();
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(text(w.error()), "decode: " + sacd_core::audio::dst::DstError(
                                              sacd_core::audio::dst::DstError::DecodeWorkerPanicked{}).display());

  ex::DecodeSettings s = settings(2, 3);
  s.on_decode_thread = [] { throw std::runtime_error("thread"); };
  ex::ParallelDecoder<ex::Planes> thread(l.frames, l.reader, 2, 6, s, ex::map_channels);
  auto t = thread.next_frame();
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(text(t.error()), "decode thread panicked");

  SpyReader broken;
  ex::ParallelDecoder<ex::Planes> unread(l.frames, broken, 2, 6, settings(2, 3), ex::map_channels);
  auto r = unread.next_frame();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(text(r.error()), "read: past the end");
}

// Dropping a decoder with a decode in flight and a chunk read ahead stops
// and joins its threads.
TEST(ParallelDecode, DroppedWhileDecoding) {
  Laid l = lay(40, 0);
  {
    ex::ParallelDecoder<ex::Planes> d(l.frames, l.reader, 2, 40, settings(4, 8), ex::map_channels);
    ASSERT_TRUE(d.next_frame().has_value());
  }
  EXPECT_EQ(l.reader.reads, 3u);  // the first chunk, the one read ahead and the one after the first decode
}
