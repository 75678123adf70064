/*
 * Tests the steps that judge channels marked as muted: turning a track's flags into channel
 * numbers, reducing a channel's frame to one byte and a mixed mark, recognising silence bytes, and
 * deriving findings from the frames of each window. The findings tests skip decoding and feed
 * hand-made per-frame results, laid out by window and then by marked channel. They run with the
 * boundary rule on and off, since it decides whether sound at a window's edges counts.
 */
#include "sacd_core/audio/muted.hpp"

#include <gtest/gtest.h>

namespace muted = sacd_core::audio::muted;
using Channels = std::vector<std::uint8_t>;
using Planes = std::vector<std::vector<std::uint8_t>>;

namespace {
// The four flags packed flag 1 lowest.
std::uint32_t flags(std::uint8_t f1, std::uint8_t f2, std::uint8_t f3, std::uint8_t f4) {
  // Each flag is widened before shifting, so a value such as 0xFF moved up by 24 stays unsigned.
  // For example, flags(0, 1, 0, 0) is 0x100.
  return std::uint32_t{f1} | std::uint32_t{f2} << 8 | std::uint32_t{f3} << 16 | std::uint32_t{f4} << 24;
}
}  // namespace

// The same flag means different channels in different layouts: flag 2 gives 5 and 6 of six
// channels but 4 and 5 of five, where flag 4 adds nothing. Two and four channels give an empty
// list even with all flags set. The lists are compared in order, so the numbers must come out
// ascending.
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

// Channel numbers start at 1, so channel 3 reads planes[2]. A mixed frame still reports its first
// byte, and a channel with no plane or an empty one gives mixed with byte 0.
TEST(FrameBytes, ConstantMixedAndMissingPlanes) {
  Planes planes(5, std::vector<std::uint8_t>(4704, 0x69));
  EXPECT_EQ(muted::frame_bytes(planes, 1), (muted::FrameBytes{false, 0x69}));
  // Only the last byte differs, so a comparison that stops early would call the plane constant.
  planes[2][4703] = 0x96;
  EXPECT_EQ(muted::frame_bytes(planes, 3), (muted::FrameBytes{true, 0x69}));
  planes[4][0] = 0x55;
  EXPECT_EQ(muted::frame_bytes(planes, 5), (muted::FrameBytes{true, 0x55}));
  EXPECT_EQ(muted::frame_bytes(planes, 6), (muted::FrameBytes{true, 0}));
  planes[0].clear();
  EXPECT_EQ(muted::frame_bytes(planes, 1), (muted::FrameBytes{true, 0}));
}

TEST(FrameBytes, LargestDecodableFrame) {
  // The bound is twice the 4704 bytes per channel plus 2048: 20864 bytes for two channels and
  // 58496 for six.
  EXPECT_EQ(muted::max_decodable_frame_bytes(2), 2U * 2 * 4704 + 2048);
  EXPECT_EQ(muted::max_decodable_frame_bytes(6), 2U * 6 * 4704 + 2048);
}

TEST(SilenceByte, FourOnesAndFourZeros) {
  for (unsigned b = 0; b < 256; ++b) {
    int ones = 0;
    for (unsigned k = 0; k < 8; ++k) ones += (b >> k) & 1U;
    EXPECT_EQ(muted::is_silence_byte(static_cast<std::uint8_t>(b)), ones == 4) << b;
  }
}

namespace {

using Finding = muted::Finding;
using Kind = muted::Finding::Kind;

// Results of one channel: frames 0, 1, ... each holding the given byte
// throughout, or, for a negative entry, changing bytes.
muted::ChannelResults run(const std::vector<int>& bytes, std::uint32_t from = 0) {
  muted::ChannelResults out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A negative entry gets the filler byte 0x12, which must not show up in a finding.
    const bool mixed = bytes[i] < 0;
    out.emplace_back(from + static_cast<std::uint32_t>(i),
                     muted::FrameBytes{mixed, static_cast<std::uint8_t>(mixed ? 0x12 : bytes[i])});
  }
  return out;
}

}  // namespace

// One marked window: what its channel's frames give, the boundary rule
// changing nothing without neighbours.
TEST(MutedFindings, OneWindow) {
  struct Row {
    const char* name;
    std::vector<int> bytes;
    std::vector<Finding> want;
  };
  // Frames 0 to 74 hold 0x69 and frame 75 holds 0x96. Both are silence bytes, so the expected
  // finding comes from the change alone, and only the first change is reported although frame 76
  // is mixed.
  std::vector<int> changes_at_75(75, 0x69);
  changes_at_75.insert(changes_at_75.end(), {0x69 ^ 0xFF, -1, 0x69});
  // A finding lists kind, window, channel, frame and byte. Changes carries the frame and leaves
  // the byte 0; NotSilence carries the byte and leaves the frame 0. A change wins over a wrong
  // constant byte, as the row with two 0x00 frames and a mixed one shows.
  const std::vector<Row> rows = {
      {"silence 0x69 throughout", {0x69, 0x69, 0x69}, {}},
      {"another silence byte 0x96", {0x96, 0x96}, {}},
      {"0x00 throughout", {0, 0, 0}, {{Kind::NotSilence, 0, 3, 0, 0x00}}},
      {"0xFF throughout", {0xFF}, {{Kind::NotSilence, 0, 3, 0, 0xFF}}},
      {"0x0F, four ones and four zeros", {0x0F, 0x0F}, {}},
      {"silence, then another byte from frame 75", changes_at_75, {{Kind::Changes, 0, 3, 75, 0}}},
      {"changing inside the first frame", {-1, 0x69}, {{Kind::Changes, 0, 3, 0, 0}}},
      {"a changing frame after constant ones", {0x00, 0x00, -1}, {{Kind::Changes, 0, 3, 2, 0}}},
      {"two silence bytes in turn", {0x69, 0x96}, {{Kind::Changes, 0, 3, 1, 0}}},
      {"no frame decoded", {}, {}},
  };
  for (const Row& r : rows) {
    const std::vector<std::vector<std::uint8_t>> marked = {{3}};
    const std::vector<std::vector<muted::ChannelResults>> results = {{run(r.bytes)}};
    // A missing neighbour does not count as one that leaves the channel free: 0x00 throughout is
    // still reported with the rule on.
    for (bool rule : {false, true}) {
      EXPECT_EQ(muted::findings(marked, results, rule), r.want) << r.name << (rule ? " (rule on)" : "");
    }
  }
}

// Channel 3 marked in the middle window of three; the windows around it
// mark other channels or channel 3 too.
TEST(MutedFindings, BoundaryRule) {
  struct Row {
    const char* name;
    // False means that neighbour leaves channel 3 free, so its sound may spill over the shared
    // edge.
    bool prev_marks, next_marks;
    std::vector<int> bytes;
    std::vector<Finding> want_on, want_off;
  };
  // With the rule on, a free side drops the frames outside the nearest silent one, and with no
  // silent frame nothing is left to judge. In the last row frames 10 to 14 shrink to 11 to 13, so
  // the first change moves from 10 to 12.
  const std::vector<Row> rows = {
      {"leading sound of the track before, then silence", false, true, {-1, 0x05, 0x69, 0x69},
       {}, {{Kind::Changes, 1, 3, 10, 0}}},
      {"the track before marks it too: no allowance", true, true, {-1, 0x69}, {{Kind::Changes, 1, 3, 10, 0}},
       {{Kind::Changes, 1, 3, 10, 0}}},
      {"trailing sound of the track after, from the last silent frame", true, false, {0x69, 0x69, 0x69, -1},
       {}, {{Kind::Changes, 1, 3, 13, 0}}},
      {"sound inside, before the last silent frame", true, false, {0x69, -1, 0x69, -1},
       {{Kind::Changes, 1, 3, 11, 0}}, {{Kind::Changes, 1, 3, 11, 0}}},
      {"no silent frame with a free channel before: nothing weighed", false, true, {-1, 0x00},
       {}, {{Kind::Changes, 1, 3, 10, 0}}},
      {"no silent frame with a free channel after: nothing weighed", true, false, {0x00, 0x00},
       {}, {{Kind::NotSilence, 1, 3, 0, 0x00}}},
      {"both sides free: the silent stretch between is weighed", false, false, {-1, 0x69, 0x00, 0x69, -1},
       {{Kind::Changes, 1, 3, 12, 0}}, {{Kind::Changes, 1, 3, 10, 0}}},
  };
  for (const Row& r : rows) {
    std::vector<std::vector<std::uint8_t>> marked = {{1, 2}, {3}, {1, 2}};
    if (r.prev_marks) marked[0].push_back(3);
    if (r.next_marks) marked[2].push_back(3);
    // The outer windows get one empty result list per marked channel, so the shapes match and any
    // finding comes from the middle window.
    std::vector<std::vector<muted::ChannelResults>> results(3);
    results[0].resize(marked[0].size());
    results[2].resize(marked[2].size());
    // Numbering starts at 10, which tells a reported frame number apart from a position in the
    // list.
    results[1] = {run(r.bytes, 10)};
    EXPECT_EQ(muted::findings(marked, results, true), r.want_on) << r.name;
    EXPECT_EQ(muted::findings(marked, results, false), r.want_off) << r.name;
  }
}
