#pragma once
// ffmpeg as the oracle of DST frames: a DSDIFF-DST file of the frames and a
// plain DSDIFF of the planes they stand for must give ffmpeg the same PCM,
// byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kit/dsdiff.hpp"
#include "kit/files.hpp"
#include "kit/oracle.hpp"

namespace ffmpeg_oracle {

inline std::string pcm(const std::filesystem::path& in, const std::filesystem::path& out) {
  kit::CommandResult r;
  std::string bytes = kit::ffmpeg_f32(in, out, r);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return bytes;
}

// `planes`: per channel, the frames' planes back to back.
inline void expect_same_pcm(std::uint8_t channels, const std::vector<kit::Bytes>& frames,
                            const std::vector<kit::Bytes>& planes) {
  ASSERT_TRUE(kit::has_tool("ffmpeg"));
  kit::TempDir dir("dst-ffmpeg");
  const kit::Bytes coded = kit::dsdiff_dst(channels, frames);
  kit::write_file(dir / "dst.dff", std::string(coded.begin(), coded.end()));
  const kit::Bytes plain = kit::dsdiff_plain(planes);
  kit::write_file(dir / "plain.dff", std::string(plain.begin(), plain.end()));
  const std::string from_dst = pcm(dir / "dst.dff", dir / "dst.f32");
  const std::string from_plain = pcm(dir / "plain.dff", dir / "plain.f32");
  // 8 DSD bits per byte, 8:1 to PCM: one float per plane byte.
  EXPECT_EQ(from_plain.size(), frames.size() * 4704 * channels * 4);
  EXPECT_EQ(from_dst.size(), from_plain.size());
  EXPECT_TRUE(from_dst == from_plain);
}

}  // namespace ffmpeg_oracle
