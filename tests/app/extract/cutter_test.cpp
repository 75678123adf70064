#include "orvisk/sacd/trevane/extract/cutter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ex = orvisk::sacd::trevane::extract;

namespace {

// What the cutter told, as text: "o1" track 1 opened, "t1:5" frame 5 taken
// by track 1, "c1+" / "c1-" track 1 closed whole / damaged, "p4" frame 4 a
// pause frame.
class Log final : public ex::TrackCuts {
 public:
  std::vector<std::string> lines;
  std::optional<std::uint32_t> number;  // the frame being cut
  std::optional<std::uint32_t> refuse;  // take() answers false for this frame
  void open(std::size_t i) override { lines.push_back("o" + std::to_string(i + 1)); }
  bool take(std::size_t i) override {
    lines.push_back("t" + std::to_string(i + 1) + ":" + std::to_string(*number));
    return number != refuse;
  }
  void close(std::size_t i, bool whole) override { lines.push_back("c" + std::to_string(i + 1) + (whole ? "+" : "-")); }
  void pause_frame() override { lines.push_back("p" + std::to_string(*number)); }
};

// A frame number, or L for a loss the scan reports before the next frame,
// or S for a frame carrying the invalid Time_Code.
constexpr std::int64_t L = -1;
constexpr std::int64_t S = -2;

std::vector<std::string> cut(const std::vector<ex::TrackWindow>& windows, const std::vector<std::int64_t>& frames,
                             std::optional<std::uint32_t> refuse = std::nullopt) {
  Log log;
  log.refuse = refuse;
  ex::TrackCutter cutter(windows, log);
  for (std::int64_t f : frames) {
    if (f == L) {
      cutter.loss();
      continue;
    }
    log.number = f == S ? std::nullopt : std::optional<std::uint32_t>(static_cast<std::uint32_t>(f));
    cutter.frame(log.number);
  }
  cutter.end();
  return log.lines;
}

// Which tracks ended whole and which damaged, in the order they closed.
std::vector<std::string> closes(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    if (l[0] == 'c') out.push_back(l);
  }
  return out;
}

// Three tracks of three frames behind a pause of one: frames 0 to 9.
const std::vector<ex::TrackWindow> kThree = {{1, 4}, {4, 7}, {7, 10}};

}  // namespace

TEST(TrackCutter, AnUndamagedAreaFillsEveryTrack) {
  EXPECT_EQ(cut(kThree, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
            (std::vector<std::string>{"p0", "o1", "t1:1", "t1:2", "t1:3", "c1+", "o2", "t2:4", "t2:5", "t2:6", "c2+",
                                      "o3", "t3:7", "t3:8", "t3:9", "c3+"}));
}

// One damaged Time_Code, a missing frame, a lost stretch: only the tracks
// whose frames are not their window's unbroken run are damaged, whatever
// the damaged number points at.
TEST(TrackCutter, DamageStaysWithTheTrackItHits) {
  struct Row {
    const char* name;
    std::vector<std::int64_t> frames;
    std::vector<std::string> closes;
  };
  const std::vector<Row> rows = {
      {"later code, into the next track", {0, 1, 2, 3, 4, 8, 6, 7, 8, 9}, {"c1+", "c2-", "c3+"}},
      {"later code, past the area", {0, 1, 2, 3, 4, 50, 6, 7, 8, 9}, {"c1+", "c2-", "c3+"}},
      {"earlier code, into a finished track", {0, 1, 2, 3, 4, 5, 6, 7, 2, 9}, {"c1+", "c2+", "c3-"}},
      {"repeated code", {0, 1, 2, 3, 4, 4, 6, 7, 8, 9}, {"c1+", "c2-", "c3+"}},
      {"invalid code", {0, 1, 2, 3, 4, S, 6, 7, 8, 9}, {"c1+", "c2-", "c3+"}},
      // A missing sector that held frame 5's start: frame 4 may hold the
      // end of frame 5, so its track is damaged too.
      {"frame missing inside a track", {0, 1, 2, 3, 4, 6, 7, 8, 9}, {"c1+", "c2-", "c3+"}},
      {"first frame of a track missing", {0, 1, 2, 3, 5, 6, 7, 8, 9}, {"c1-", "c2-", "c3+"}},
      {"last frames of the area missing", {0, 1, 2, 3, 4, 5, 6, 7, 8}, {"c1+", "c2+", "c3-"}},
      {"a track's frames all missing", {0, 1, 2, 3, L, 7, 8, 9}, {"c1+", "c2-", "c3+"}},
      // The scan lost a stretch inside track 2 and picked up at a clean
      // frame start: frame 3 was whole before the loss.
      {"lost stretch inside a track", {0, 1, 2, 3, 4, L, 6, 7, 8, 9}, {"c1+", "c2-", "c3+"}},
      {"lost stretch up to a track's start", {0, 1, 2, 3, 4, 5, 6, L, 7, 8, 9}, {"c1+", "c2+", "c3+"}},
      {"lost stretch ending the scan", {0, 1, 2, 3, 4, L}, {"c1+", "c2-", "c3-"}},
      // One damaged code at a track's edge costs only the track that owns
      // the frame: the frame after it arrives as it should.
      {"last code of a track damaged", {0, 1, 2, 3, 4, 5, 50, 7, 8, 9}, {"c1+", "c2-", "c3+"}},
      {"first code of a track damaged", {0, 1, 2, 3, 4, 5, 6, 50, 8, 9}, {"c1+", "c2+", "c3-"}},
      {"a pause frame's code damaged", {50, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {"c1+", "c2+", "c3+"}},
      // A damaged code naming exactly the next track's start opens that
      // track, which the real start then shows damaged: never a whole track
      // with a wrong frame.
      {"code naming the next track's start", {0, 1, 2, 3, 4, 7, 6, 7, 8, 9}, {"c1+", "c2-", "c3-"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(closes(cut(kThree, row.frames)), row.closes);
  }
}

// A damaged frame never lands in another track's file: frame "8" of track
// 2's stretch is dropped, and track 3 gets its own frame 8 once.
TEST(TrackCutter, ADamagedFrameIsNeverTaken) {
  const auto lines = cut(kThree, {0, 1, 2, 3, 4, 8, 6, 7, 8, 9});
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "t3:8"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "t2:8"), 0);
  // Nothing is taken for a track once it is damaged.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "t2:6"), 0);
}

TEST(TrackCutter, ACallerThatRefusesAFrameDamagesItsTrack) {
  EXPECT_EQ(closes(cut(kThree, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 5)), (std::vector<std::string>{"c1+", "c2-", "c3+"}));
}

// Windows with the pause: the first from frame 0, an empty one, and the
// last open to the end of the area.
TEST(TrackCutter, WindowsWithPauses) {
  const std::vector<ex::TrackWindow> windows = {{0, 3}, {3, 3}, {3, 5, true}};
  EXPECT_EQ(cut(windows, {0, 1, 2, 3, 4, 5, 6}),
            (std::vector<std::string>{"o1", "t1:0", "t1:1", "t1:2", "c1+", "o2", "c2+", "o3", "t3:3", "t3:4", "t3:5",
                                      "t3:6", "c3+"}));
  // The open-ended track still needs every frame up to its music's end.
  EXPECT_EQ(closes(cut(windows, {0, 1, 2, 3})), (std::vector<std::string>{"c1+", "c2+", "c3-"}));
}

// A track the frames never reach closes unopened, as damaged.
TEST(TrackCutter, AnAreaThatEndsEarly) {
  EXPECT_EQ(cut(kThree, {0, 1, 2, 3, 4}),
            (std::vector<std::string>{"p0", "o1", "t1:1", "t1:2", "t1:3", "c1+", "o2", "t2:4", "c2-", "c3-"}));
}
