// ffmpeg as the oracle: a DSDIFF-DST file of kit frames and a plain DSDIFF
// of our decoded planes give ffmpeg the same PCM, byte for byte. ffmpeg
// implements only unsegmented frames whose tables share the filters'
// mapping; every other header option (per-channel and shared mappings,
// coded and plain sets and tables of every length, half-probability flags)
// is in play.
#include <gtest/gtest.h>

#include <random>

#include "ffmpeg_oracle.hpp"
#include "kit/dst.hpp"
#include "sacd_core/audio/dst/decode.hpp"

namespace dst = sacd_core::audio::dst;

TEST(DstFfmpeg, DstFileAndPlainFileOfOurPlanesGiveTheSamePcm) {
  ASSERT_TRUE(kit::has_tool("ffmpeg"));
  std::mt19937_64 rng(0xff30);
  for (std::uint8_t channels : {2, 5, 6}) {
    SCOPED_TRACE(testing::Message() << int{channels} << " channels");
    std::vector<kit::Bytes> frames;
    std::vector<kit::Bytes> planes(channels);
    for (int n = 0; n < 12; ++n) {
      kit::dst::Frame f = kit::dst::random_frame(rng, channels, 4704, /*ffmpeg_shape=*/true);
      if (f.adata_bits < 16) {
        f.adata_bits = 16;
        f.adata.resize(2, 0x5A);
      }
      f.adata[0] &= 0x3F;  // A_Data bits 0 and 1 at 0
      frames.push_back(kit::dst::build(f).bytes);
      const auto d = dst::decode_frame(frames.back(), channels, 4704);
      ASSERT_TRUE(d.has_value()) << d.error().debug();
      for (std::size_t c = 0; c < channels; ++c) planes[c].insert(planes[c].end(), d->planes[c].begin(), d->planes[c].end());
    }
    ffmpeg_oracle::expect_same_pcm(channels, frames, planes);
  }
}
