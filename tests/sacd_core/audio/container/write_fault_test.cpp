// Every writer through the whole file road (temporary name, buffered sink,
// flush, sync, close, rename) with a fault injected at each write and at the
// sync, close and rename: the error names the platform's failure and no file,
// whole or partial, is left behind.
#include <gtest/gtest.h>

#include <cerrno>

#include "kit/dsd.hpp"
#include "kit/temp.hpp"
#include "sacd_core/audio/container/dff.hpp"
#include "sacd_core/audio/container/dsf.hpp"
#include "sacd_core/audio/container/sink.hpp"
#include "test_util.hpp"

namespace write_fault_test {

namespace {

using namespace container_test;
using sacd_core::audio::container::MemorySink;
using sacd_core::audio::container::Sink;
using sacd_core::audio::container::TrackMeta;
using sacd_core::audio::container::write_file;
using sacd_core::audio::container::error::ContainerError;
using sacd_core::audio::container::markers::MarkerSet;
namespace dff = sacd_core::audio::container::dff;
namespace dsf = sacd_core::audio::container::dsf;
namespace fault = sacd_core::io::fault;

using Body = std::function<std::expected<void, ContainerError>(Sink&)>;

// Pairs a label for failure messages with a body that writes one complete container into whatever
// Sink it is given. The same body runs against memory and against a real file, which is what makes
// the two outputs comparable.
struct Writer {
  const char* name;
  Body body;
};

TrackMeta tagged(std::uint8_t channels) {
  TrackMeta m;
  m.channel_count = channels;
  m.title = "Title";
  m.artist = "Artist";
  m.album = "Album";
  return m;
}

// Each body creates its signal or frame counter inside the lambda, so every call starts again at
// the first frame. The fault test relies on this: it runs one body many times and expects the same
// size and bytes each time.
std::vector<Writer> writers() {
  constexpr std::uint32_t kFrames = 40;
  return {
      {"dsf",
       [](Sink& s) {
         kit::DsdSignal sig(2);
         return dsf::write_dsf(s, tagged(2), kFrames,
                               [&]() -> std::expected<dsf::Frame, ContainerError> { return sig.next_planar(); });
       }},
      {"dff dsd",
       [](Sink& s) {
         kit::DsdSignal sig(2);
         return dff::write_dff_dsd_marked(s, tagged(2), MarkerSet{}, kFrames, 2 * 4704,
                                          [&]() -> std::expected<Bytes, ContainerError> { return sig.next_interleaved(); });
       }},
      {"dff dst",
       [](Sink& s) {
         std::vector<std::uint32_t> lengths(kFrames);
         // The 40 frames are 3000 to 3039 bytes long, so no two lengths are equal and a mix-up
         // between frames would change the output.
         for (std::uint32_t i = 0; i < kFrames; ++i) lengths[i] = 3000 + i;
         std::size_t i = 0;
         return dff::write_dff_dst_marked(s, tagged(2), MarkerSet{}, lengths,
                                          [&]() -> std::expected<Bytes, ContainerError> {
                                            // Hands out frames in the order of the announced
                                            // lengths. The index is unchecked, so the writer must
                                            // not ask for more than kFrames frames.
                                            return Bytes(lengths[i++], 0x5A);
                                          });
       }},
  };
}

TEST(ContainerWriteFaults, EveryFailureLeavesNothing) {
  for (const auto& w : writers()) {
    MemorySink mem;
    // A run into memory, with no fault armed, gives the size from which the fault offsets are
    // derived and the bytes the real file must match.
    ASSERT_TRUE(w.body(mem)) << w.name;
    const std::size_t size = mem.bytes().size();
    // Rounds up so that a short last chunk counts too: 65536 bytes make one write, 65537 make two.
    const std::size_t writes = (size + 65535) / 65536;  // the sink hands over 64 KiB at a time

    std::vector<std::pair<std::string, fault::Plan>> plans;
    for (std::size_t k = 0; k < writes; ++k) {
      plans.push_back({"ENOSPC at write " + std::to_string(k), {fault::Step::Write, ENOSPC, k * 65536}});
      // Fails 100 bytes into the chunk, or at the last byte if the chunk is shorter. With a size
      // of 65586 and k = 1, 65636 lies past the end and 65585 is used instead.
      plans.push_back({"EIO inside write " + std::to_string(k), {fault::Step::Write, EIO, std::min(k * 65536 + 100, size - 1)}});
    }
    plans.push_back({"ENOSPC at the last byte", {fault::Step::Write, ENOSPC, size - 1}});
    plans.push_back({"EIO at sync", {fault::Step::Sync, EIO}});
    plans.push_back({"ENOSPC at sync", {fault::Step::Sync, ENOSPC}});
    plans.push_back({"EIO at close", {fault::Step::Close, EIO}});
    plans.push_back({"EIO at rename", {fault::Step::Rename, EIO}});
    plans.push_back({"EACCES at create", {fault::Step::Create, EACCES}});

    for (const auto& [label, plan] : plans) {
      // A new directory for each plan, so the emptiness check sees only what this one write left.
      kit::TempDir dir("orvisk_container_fault");
      std::expected<void, ContainerError> r;
      {
        fault::Scoped armed(plan);
        r = write_file(dir / "track.out", w.body);
      }
      ASSERT_FALSE(r) << w.name << ": " << label;
      // Takes the expected text from the same errno the plan injects, so the comparison follows
      // the platform's own wording.
      const std::string why = std::make_error_code(static_cast<std::errc>(plan.error)).message();
      EXPECT_EQ(r.error().display(), "container write I/O error: " + why) << w.name << ": " << label;
      EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << w.name << ": " << label << " left a file";
    }

    // The same body with no fault armed must succeed, which shows that the failures above came
    // from the faults and not from the body.
    kit::TempDir dir("orvisk_container_fault");
    ASSERT_TRUE(write_file(dir / "track.out", w.body)) << w.name;
    EXPECT_EQ(read_file(dir / "track.out"), mem.bytes()) << w.name;
    EXPECT_FALSE(std::filesystem::exists(dir / "track.out.part")) << w.name;
  }
}

TEST(ContainerWriteFaults, NoSpaceText) {
  kit::TempDir dir("orvisk_container_fault");
  fault::Scoped armed({fault::Step::Write, ENOSPC, 0});
  // The vector returned by writers() is a temporary, but it lives until the end of this full
  // expression, so the body stays valid for the whole call.
  auto r = write_file(dir / "x.dsf", writers()[0].body);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "container write I/O error: No space left on device");
  EXPECT_EQ(r.error().name(), "Io");
}

TEST(ContainerWriteFaults, ASourceErrorAlsoLeavesNothing) {
  kit::TempDir dir("orvisk_container_fault");
  const ContainerError ended = ContainerError::SourceEnded{3, 1};
  auto r = write_file(dir / "x.dff", [&](Sink& s) {
    int n = 0;
    return dff::write_dff_dsd_marked(s, tagged(2), std::nullopt, 3, 8, [&]() -> std::expected<Bytes, ContainerError> {
      // The first call returns 8 bytes and the second fails, so one of the three announced frames
      // has been delivered: SourceEnded{3, 1}.
      if (n++ == 1) return std::unexpected(ended);
      return Bytes(8);
    });
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ended);
  EXPECT_EQ(r.error().display(), "frame source ended early: expected 3 frames, got 1");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ContainerWriteFaults, AnExistingTemporaryNameIsNotOverwritten) {
  kit::TempDir dir("orvisk_container_fault");
  // Takes the temporary name in advance. The write must then fail, leave these bytes as they are
  // and not create the final name either.
  write_bytes(dir / "x.dsf.part", ascii("someone else's"));
  auto r = write_file(dir / "x.dsf", writers()[0].body);
  ASSERT_FALSE(r);
  EXPECT_EQ(read_file(dir / "x.dsf.part"), ascii("someone else's"));
  EXPECT_FALSE(std::filesystem::exists(dir / "x.dsf"));
}

}  // namespace

}  // namespace write_fault_test
