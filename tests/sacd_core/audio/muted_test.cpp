#include "sacd_core/audio/muted.hpp"

#include <gtest/gtest.h>

namespace muted = sacd_core::audio::muted;
using Channels = std::vector<std::uint8_t>;
using Planes = std::vector<std::vector<std::uint8_t>>;

namespace {
// The four flags packed flag 1 lowest.
std::uint32_t flags(std::uint8_t f1, std::uint8_t f2, std::uint8_t f3, std::uint8_t f4) {
  return std::uint32_t{f1} | std::uint32_t{f2} << 8 | std::uint32_t{f3} << 16 | std::uint32_t{f4} << 24;
}
}  // namespace

TEST(UnavailableChannels, FlagsToChannelNumbers) {
  struct Row {
    std::uint8_t channels;
    std::uint32_t flags;
    Channels want;
  };
  const Row rows[] = {
      {2, flags(1, 1, 1, 1), {}},
      {6, flags(1, 1, 1, 1), {1, 2, 3, 4, 5, 6}},
      {6, flags(0, 1, 0, 0), {5, 6}},
      {6, flags(0, 0, 0, 1), {4}},
      {5, flags(0, 1, 0, 1), {4, 5}},
      {5, flags(1, 1, 0, 0), {1, 2, 4, 5}},
      {5, flags(0, 0, 1, 0), {3}},
      {6, flags(2, 2, 2, 2), {}},  // bit 0 clear: not set
      {6, flags(0xFF, 0, 0, 0), {1, 2}},
      {4, flags(1, 1, 1, 1), {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << int{r.channels} << " " << r.flags);
    EXPECT_EQ(muted::unavailable_channels(r.channels, r.flags), r.want);
  }
}

TEST(FrameBytes, ConstantMixedAndMissingPlanes) {
  Planes planes(5, std::vector<std::uint8_t>(4704, 0x69));
  EXPECT_EQ(muted::frame_bytes(planes, 1), (muted::FrameBytes{false, 0x69}));
  planes[2][4703] = 0x96;
  EXPECT_EQ(muted::frame_bytes(planes, 3), (muted::FrameBytes{true, 0x69}));
  planes[4][0] = 0x55;
  EXPECT_EQ(muted::frame_bytes(planes, 5), (muted::FrameBytes{true, 0x55}));
  EXPECT_EQ(muted::frame_bytes(planes, 6), (muted::FrameBytes{true, 0}));
  planes[0].clear();
  EXPECT_EQ(muted::frame_bytes(planes, 1), (muted::FrameBytes{true, 0}));
}

TEST(FrameBytes, LargestDecodableFrame) {
  EXPECT_EQ(muted::max_decodable_frame_bytes(2), 2U * 2 * 4704 + 2048);
  EXPECT_EQ(muted::max_decodable_frame_bytes(6), 2U * 6 * 4704 + 2048);
}
