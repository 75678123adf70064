#include "orvisk/sacd/trevane/extract/encode.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "kit/audio.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "sacd_core/audio/dst/decode.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/io/source.hpp"

namespace ex = orvisk::sacd::trevane::extract;
using sacd_core::audio::area::MultiplexedFrame;

// Chunk after chunk, through a read-ahead window smaller than the area, each
// encoded frame decodes back to its own plain frame as the image holds it:
// no frame is mixed up with another or left over from the chunk before.
TEST(ExtractEncode, ChunksDecodeBackToTheirOwnFrames) {
  kit::TempDir dir("orvisk-encode");
  kit::DiscSpec spec;
  kit::AudioSpec a;
  a.frame_format = 2;
  a.frames = kit::signal_frames(2, 7, false);
  const kit::LaidAudio laid = kit::put_audio(*spec.stereo, a);
  kit::write(spec, dir / "d.iso");
  const auto disc = sacd_core::read::import_iso(dir / "d.iso");
  ASSERT_TRUE(disc.has_value());
  const std::uint64_t base = disc->areas[0].audio.offset;
  std::vector<MultiplexedFrame> frames(laid.frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    for (const auto& [offset, len] : laid.frames[i].slices) frames[i].slices.push_back({base + offset, len});
  }
  const auto source = sacd_core::fs::ByteSource::open(dir / "d.iso");
  ASSERT_TRUE(source.has_value());

  // The frames as stored, read one by one; no two alike.
  std::vector<ex::DsdFrame> want;
  ex::SourceFrameReader direct(*source);
  for (const auto& f : frames) {
    ex::PlainFrame plain;
    ASSERT_TRUE(ex::read_plain_dsd_frame(f.slices, direct, plain));
    want.push_back(plain.frame);
  }
  for (std::size_t i = 1; i < want.size(); ++i) ASSERT_NE(want[i], want[i - 1]);

  const auto folder = sacd_core::io::create_folders_inside(dir.path(), "", 0777);
  ASSERT_TRUE(folder.has_value());
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{100}}) {
    SCOPED_TRACE(testing::Message() << "chunks of " << chunk);
    ex::ReadAheadFrameReader ahead(*source, ex::frames_end(frames), 20000);
    auto coded = ex::encode_plain_dsd_track_chunked(frames, ahead, ex::EncodeSettings{2, 3, chunk, std::chrono::milliseconds(1)},
                                                    *folder, [](std::uint64_t, std::uint64_t) {}, [] { return false; });
    ASSERT_TRUE(coded.has_value()) << coded.error().display();
    ASSERT_EQ(coded->size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const auto bytes = coded->read(i);
      ASSERT_TRUE(bytes.has_value());
      const auto decoded = sacd_core::audio::dst::decode_frame(*bytes, 2, 4704);
      ASSERT_TRUE(decoded.has_value()) << i;
      EXPECT_TRUE(*decoded == want[i]) << "frame " << i;
    }
  }
}
