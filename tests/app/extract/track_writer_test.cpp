#include "orvisk/sacd/trevane/extract/track_writer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "laid_frames.hpp"
#include "orvisk/sacd/trevane/extract/channel.hpp"
#include "sacd_core/audio/container/dff.hpp"
#include "sacd_core/audio/container/dsf.hpp"

namespace ex = orvisk::sacd::trevane::extract;
namespace c = sacd_core::audio::container;
using extract_test::Laid;
using extract_test::lay;
using extract_test::lay_pattern;
using extract_test::settings;
using extract_test::text;
using Planes = ex::Planes;

namespace {

// Keeps the bytes, notes every thread that wrote, and reports a full disk
// once `budget` bytes are taken.
class SpySink final : public c::Sink {
 public:
  explicit SpySink(std::size_t budget = SIZE_MAX) : budget_(budget) {}
  std::expected<void, std::error_code> write(std::span<const std::uint8_t> bytes) override {
    writers.push_back(std::this_thread::get_id());
    if (bytes.size() > budget_ - taken_) return std::unexpected(std::error_code(ENOSPC, std::generic_category()));
    taken_ += bytes.size();
    kept.insert(kept.end(), bytes.begin(), bytes.end());
    return {};
  }
  std::vector<std::uint8_t> kept;
  std::vector<std::thread::id> writers;

 private:
  std::size_t budget_;
  std::size_t taken_ = 0;
};

// What the calling thread saw: every event, counted as it came.
struct Seen {
  std::vector<ex::ExtractEvent> events;
  std::atomic<std::size_t> frames_done{0};
  ex::ProgressFn progress() {
    return [this](const ex::ExtractEvent& e) {
      events.push_back(e);
      if (std::holds_alternative<ex::event::FramesDone>(e)) ++frames_done;
    };
  }
};

std::vector<ex::ExtractEvent> frames_done_up_to(std::uint64_t last, std::uint64_t total) {
  std::vector<ex::ExtractEvent> out;
  for (std::uint64_t i = 0; i <= last && i < total; ++i) out.emplace_back(ex::event::FramesDone{i, total});
  return out;
}

const ex::CancelFn kNever = [] { return false; };

c::TrackMeta meta() {
  c::TrackMeta m;
  m.title = "Allegro";
  m.channel_count = 2;
  m.sample_rate = 2822400;
  return m;
}

ex::ParallelDecoder<Planes> planar(Laid& l, std::uint32_t end, std::size_t chunk = 6) {
  return ex::ParallelDecoder<Planes>(l.frames, l.reader, 2, end, settings(3, chunk), ex::map_channels);
}

}  // namespace

// Values come out in order, by ownership: the very object sent is the one
// received.
TEST(FrameChannel, MovesValuesInOrder) {
  auto [tx, rx] = ex::make_channel<std::unique_ptr<int>>(4);
  std::vector<const int*> sent;
  for (int i = 0; i < 3; ++i) {
    auto v = std::make_unique<int>(i);
    sent.push_back(v.get());
    ASSERT_TRUE(tx.send(std::move(v)));
  }
  for (int i = 0; i < 3; ++i) {
    std::optional<std::unique_ptr<int>> got = rx.receive();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->get(), sent[static_cast<std::size_t>(i)]);
    EXPECT_EQ(**got, i);
  }
}

// A full channel holds the sender until the receiver takes a value.
TEST(FrameChannel, SendWaitsWhileFull) {
  auto [tx, rx] = ex::make_channel<int>(2);
  ASSERT_TRUE(tx.send(1));
  ASSERT_TRUE(tx.send(2));
  std::atomic<bool> third_sent{false};
  std::jthread sender([&, tx = std::move(tx)]() mutable {
    EXPECT_TRUE(tx.send(3));
    third_sent = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(third_sent.load());
  EXPECT_EQ(rx.receive(), std::optional<int>(1));
  sender.join();
  EXPECT_TRUE(third_sent.load());
  EXPECT_EQ(rx.receive(), std::optional<int>(2));
  EXPECT_EQ(rx.receive(), std::optional<int>(3));
  EXPECT_EQ(rx.receive(), std::nullopt);  // the sender ended with its thread
}

// Dropping the sender: the receiver drains what is queued, then sees the
// end; a receiver waiting on an empty channel wakes with the end.
TEST(FrameChannel, DropSenderDrainsThenCloses) {
  auto [tx, rx] = ex::make_channel<int>(8);
  ASSERT_TRUE(tx.send(7));
  ASSERT_TRUE(tx.send(8));
  tx.close();
  EXPECT_EQ(rx.receive(), std::optional<int>(7));
  EXPECT_EQ(rx.receive(), std::optional<int>(8));
  EXPECT_EQ(rx.receive(), std::nullopt);
  EXPECT_EQ(rx.receive(), std::nullopt);

  auto [tx2, rx2] = ex::make_channel<int>(8);
  std::optional<int> got = 0;
  std::jthread waiting([&got, rx2 = std::move(rx2)]() mutable { got = rx2.receive(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  { auto gone = std::move(tx2); }
  waiting.join();
  EXPECT_EQ(got, std::nullopt);
}

// Dropping the receiver: sends fail and drop their value, and a send
// waiting on a full channel wakes and fails.
TEST(FrameChannel, DropReceiverFailsSends) {
  auto [tx, rx] = ex::make_channel<std::shared_ptr<int>>(1);
  auto value = std::make_shared<int>(5);
  ASSERT_TRUE(tx.send(std::shared_ptr<int>(value)));
  std::atomic<int> result{-1};
  std::jthread blocked([&, tx = std::move(tx), value]() mutable {
    result = tx.send(std::shared_ptr<int>(value)) ? 1 : 0;
    EXPECT_FALSE(tx.send(std::shared_ptr<int>(value)));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(result.load(), -1);
  rx.close();
  blocked.join();
  EXPECT_EQ(result.load(), 0);
  // Neither the queued value nor the refused ones are held anywhere.
  EXPECT_EQ(value.use_count(), 1);
}

// Every frame reaches the file in order and unchanged, with exactly one
// FramesDone per frame before it and none after, in both instances; only
// the writer thread touches the sink. More frames than the channel holds.
TEST(TrackWriter, WritesEveryFrameOfBothShapes) {
  const std::uint32_t n = ex::kTrackChannelFrames + 44;
  Laid l = lay_pattern(n);
  const auto caller = std::this_thread::get_id();

  Seen dsf_seen;
  SpySink dsf_sink;
  auto d = planar(l, n, 64);
  ASSERT_TRUE(ex::run_track_writer(d, n, dsf_seen.progress(), kNever, dsf_sink, meta()).has_value());
  EXPECT_EQ(dsf_seen.events, frames_done_up_to(n - 1, n));
  c::MemorySink dsf_want;
  std::size_t next = 0;
  ASSERT_TRUE(c::dsf::write_dsf(dsf_want, meta(), n, [&]() -> std::expected<Planes, ex::ContainerError> {
                return l.planes[next++];
              }).has_value());
  EXPECT_TRUE(dsf_sink.kept == dsf_want.bytes());
  EXPECT_FALSE(dsf_sink.writers.empty());
  for (const auto id : dsf_sink.writers) EXPECT_NE(id, caller);

  Seen dff_seen;
  SpySink dff_sink;
  const auto markers = c::markers::track_file_markers_with_indexes(0, n, {});
  ASSERT_TRUE(markers.has_value());
  ex::ParallelDecoder<std::vector<std::uint8_t>> i(l.frames, l.reader, 2, n, settings(3, 64),
                                                   [](ex::DsdFrame&& f) { return ex::map_interleave(std::move(f)); });
  ASSERT_TRUE(ex::run_track_writer(i, n, dff_seen.progress(), kNever, dff_sink, meta(), *markers, 2 * 4704).has_value());
  EXPECT_EQ(dff_seen.events, frames_done_up_to(n - 1, n));
  c::MemorySink dff_want;
  next = 0;
  ASSERT_TRUE(c::dff::write_dff_dsd_marked(dff_want, meta(), *markers, n, 2 * 4704, [&]() {
                return std::expected<std::vector<std::uint8_t>, ex::ContainerError>(ex::interleave_planar(l.planes[next++]));
              }).has_value());
  EXPECT_TRUE(dff_sink.kept == dff_want.bytes());
  for (const auto id : dff_sink.writers) EXPECT_NE(id, caller);
}

// The pulling side's cases, each through a writer that records what it got.
TEST(TrackWriter, OutcomesOfThePullingSide) {
  struct Row {
    const char* name;
    std::uint32_t n;
    std::optional<std::size_t> corrupt;       // a frame that does not decode
    std::optional<std::uint64_t> cancel_at;   // cancel once FramesDone {k} is seen
    std::size_t writer_pulls;                 // frames the writer asks for
    std::string want;                         // the call's error text; empty: success
    std::size_t want_frames;                  // frames the writer received
    std::string writer_saw;                   // the writer's own last error text
  };
  const std::string stopped = "producer stopped before all frames were delivered";
  const std::vector<Row> rows = {
      {"no frames", 0, {}, {}, 0, "", 0, ""},
      {"all frames", 9, {}, {}, 9, "", 9, ""},
      // Frame 8 spoils the second chunk of 6: the first is delivered whole.
      {"bad frame", 12, 8, {}, 12, "decode: ", 6, stopped},
      {"cancel at 0", 5, {}, 0, 5, "extract cancelled", 0, stopped},
      {"cancel at 3", 9, {}, 3, 9, "extract cancelled", 3, stopped},
      // The writer wants one frame more than the track has.
      {"writer wants more", 4, {}, {}, 5, stopped, 4, stopped},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Laid l = lay_pattern(std::max<std::uint32_t>(row.n, 1), row.corrupt);
    auto d = planar(l, row.n);
    Seen seen;
    std::size_t received = 0;
    std::string writer_saw;
    const ex::CancelFn cancel = [&] {
      return row.cancel_at && seen.frames_done.load() > *row.cancel_at;
    };
    const auto result = ex::run_track_writer<Planes>(d, row.n, seen.progress(), cancel,
                                                     [&](const ex::ChannelFrames<Planes>& frames) -> ex::WriteResult {
                                                       for (std::size_t k = 0; k < row.writer_pulls; ++k) {
                                                         auto f = frames();
                                                         if (!f) {
                                                           writer_saw = text(f.error());
                                                           return std::unexpected(f.error());
                                                         }
                                                         EXPECT_TRUE(*f == l.planes[received]) << received;
                                                         ++received;
                                                       }
                                                       return {};
                                                     });
    if (row.want.empty()) {
      EXPECT_TRUE(result.has_value()) << text(result.error());
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_TRUE(text(result.error()).starts_with(row.want)) << text(result.error());
      EXPECT_TRUE(result.error().display().starts_with("container write I/O error: ")) << result.error().display();
    }
    EXPECT_EQ(received, row.want_frames);
    EXPECT_EQ(writer_saw, row.writer_saw);
    // No FramesDone after a cancel; one per frame pulled otherwise.
    // A bad chunk fails at its first pull, the one after the frames delivered.
    const std::uint64_t last = row.cancel_at ? *row.cancel_at : (row.corrupt ? row.want_frames : row.n - 1);
    if (row.n == 0) {
      EXPECT_TRUE(seen.events.empty());
    } else {
      EXPECT_EQ(seen.events, frames_done_up_to(last, row.n));
    }
  }
}

// With no frames the file still gets written: its head, no sound.
TEST(TrackWriter, NoFramesGivesTheWritersFile) {
  Laid l = lay_pattern(1);
  auto d = planar(l, 0);
  Seen seen;
  SpySink sink;
  ASSERT_TRUE(ex::run_track_writer(d, 0, seen.progress(), kNever, sink, meta()).has_value());
  EXPECT_TRUE(seen.events.empty());
  c::MemorySink want;
  ASSERT_TRUE(
      c::dsf::write_dsf(want, meta(), 0, [] { return std::expected<Planes, ex::ContainerError>(Planes{}); }).has_value());
  EXPECT_TRUE(sink.kept == want.bytes());
}

// The writer sees every FramesDone before it finishes: the last frame is
// only sent after its event.
TEST(TrackWriter, EveryFramesDoneComesBeforeTheLastWrite) {
  const std::uint32_t n = 20;
  Laid l = lay_pattern(n);
  auto d = planar(l, n);
  Seen seen;
  std::size_t seen_at_end = 0;
  const auto result = ex::run_track_writer<Planes>(d, n, seen.progress(), kNever,
                                                   [&](const ex::ChannelFrames<Planes>& frames) -> ex::WriteResult {
                                                     for (std::uint32_t k = 0; k < n; ++k) {
                                                       if (auto f = frames(); !f) return std::unexpected(f.error());
                                                     }
                                                     seen_at_end = seen.frames_done.load();
                                                     return {};
                                                   });
  ASSERT_TRUE(result.has_value()) << text(result.error());
  EXPECT_EQ(seen_at_end, n);
}

// A full disk ends the call with the writer's error, and decoding stops at
// the next send instead of running through the track.
TEST(TrackWriter, DiskFullInTheWriter) {
  const std::uint32_t n = ex::kTrackChannelFrames + 40;
  Laid l = lay_pattern(n);
  auto d = planar(l, n, 32);
  Seen seen;
  SpySink sink(20'000);
  const auto result = ex::run_track_writer(d, n, seen.progress(), kNever, sink, meta());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().display(), "container write I/O error: No space left on device");
  EXPECT_LT(seen.events.size(), n);
}

// A writer that throws ends the call with "writer thread panicked", early
// or late, while the decoder still has frames to give.
TEST(TrackWriter, AThrowingWriterIsReportedNotPropagated) {
  const std::uint32_t n = ex::kTrackChannelFrames + 40;
  Laid l = lay_pattern(n);
  // The last throws only once the sending side has filled the channel and
  // waits on it.
  for (const std::size_t after : {0u, 2u, 30u}) {
    SCOPED_TRACE(after);
    auto d = planar(l, n, 32);
    Seen seen;
    const auto result = ex::run_track_writer<Planes>(d, n, seen.progress(), kNever,
                                                     [&](const ex::ChannelFrames<Planes>& frames) -> ex::WriteResult {
                                                       for (std::size_t k = 0; k < after; ++k) {
                                                         if (auto f = frames(); !f) return std::unexpected(f.error());
                                                       }
                                                       if (after == 30) {
                                                         while (seen.frames_done.load() < after + ex::kTrackChannelFrames + 1) {
                                                           std::this_thread::yield();
                                                         }
                                                       }
                                                       throw std::runtime_error("writer");
                                                     });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), "container write I/O error: writer thread panicked");
  }
}

// An exception on the calling thread (here from the progress callback)
// still closes the channel and joins the writer before it leaves the call.
TEST(TrackWriter, AThrowOnTheCallingThreadJoinsTheWriter) {
  const std::uint32_t n = 10;
  Laid l = lay_pattern(n);
  auto d = planar(l, n);
  std::atomic<bool> writer_done{false};
  std::string writer_saw;
  const ex::ProgressFn progress = [](const ex::ExtractEvent& e) {
    if (std::get<ex::event::FramesDone>(e).done == 4) throw std::runtime_error("progress");
  };
  EXPECT_THROW(ex::run_track_writer<Planes>(d, n, progress, kNever,
                                            [&](const ex::ChannelFrames<Planes>& frames) -> ex::WriteResult {
                                              for (std::uint32_t k = 0; k < n; ++k) {
                                                if (auto f = frames(); !f) {
                                                  writer_saw = text(f.error());
                                                  break;
                                                }
                                              }
                                              writer_done = true;
                                              return {};
                                            }),
               std::runtime_error);
  EXPECT_TRUE(writer_done.load());
  EXPECT_EQ(writer_saw, "producer stopped before all frames were delivered");
}
