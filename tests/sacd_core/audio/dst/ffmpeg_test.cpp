// ffmpeg as the oracle: a DSDIFF-DST file of kit frames and a plain DSDIFF
// of our decoded planes give ffmpeg the same PCM, byte for byte. ffmpeg
// implements only unsegmented frames whose tables share the filters'
// mapping; every other header option (per-channel and shared mappings,
// coded and plain sets and tables of every length, half-probability flags)
// is in play.
#include <gtest/gtest.h>

#include <random>

#include "kit/dsdiff.hpp"
#include "kit/dst.hpp"
#include "kit/files.hpp"
#include "kit/oracle.hpp"
#include "sacd_core/audio/dst/decode.hpp"

namespace dst = sacd_core::audio::dst;

namespace {

std::string ffmpeg_pcm(const std::filesystem::path& in, const std::filesystem::path& out) {
  const auto r = kit::run_command("ffmpeg -nostdin -v error -y -i " + kit::shell_quote(in.string()) +
                                  " -f f32le -acodec pcm_f32le " + kit::shell_quote(out.string()));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return kit::read_file(out);
}

}  // namespace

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
    kit::TempDir dir("dst-ffmpeg");
    const kit::Bytes coded = kit::dsdiff_dst(channels, frames);
    kit::write_file(dir / "dst.dff", std::string(coded.begin(), coded.end()));
    const kit::Bytes plain = kit::dsdiff_plain(planes);
    kit::write_file(dir / "plain.dff", std::string(plain.begin(), plain.end()));
    const std::string from_dst = ffmpeg_pcm(dir / "dst.dff", dir / "dst.f32");
    const std::string from_plain = ffmpeg_pcm(dir / "plain.dff", dir / "plain.f32");
    // 12 frames of 4704 bytes per channel: 8 DSD bits per byte, 8:1 to PCM.
    EXPECT_EQ(from_plain.size(), std::size_t{12} * 4704 * channels * 4);
    EXPECT_EQ(from_dst.size(), from_plain.size());
    EXPECT_TRUE(from_dst == from_plain);
  }
}
