#include "orvisk_bridge/throttle.hpp"

#include <gtest/gtest.h>

namespace {

using orvisk::bridge::Throttle;
using namespace std::chrono_literals;

struct Step {
  std::chrono::milliseconds at;  // clock time of the tick
  bool forced;
  bool restart;  // restart the clock at this time instead of a tick
  bool passes;
};

// One clock the test moves by hand; the throttle started at 0 ms.
TEST(Throttle, PassesForcedTicksAndOnePerIntervalDropsTheRest) {
  std::chrono::steady_clock::time_point now{};
  Throttle throttle([&] { return now; });
  const Step steps[] = {
      {50ms, false, false, false},   // within the interval of the start
      {60ms, true, false, true},     // a new phase always goes, and restarts the interval
      {150ms, false, false, false},  // 90 ms after it
      {160ms, false, false, true},   // 100 ms after it
      {161ms, false, false, false},
      {200ms, false, true, false},   // a new area: the clock starts again, nothing sent
      {260ms, false, false, false},  // 100 ms after the last one sent, but 60 ms after the restart
      {300ms, false, false, true},
      {301ms, true, false, true},    // the finished count goes however close
  };
  for (const Step& s : steps) {
    now = std::chrono::steady_clock::time_point(s.at);
    if (s.restart) {
      throttle.restart();
      continue;
    }
    EXPECT_EQ(throttle.pass(s.forced), s.passes) << "at " << s.at.count() << " ms";
  }
}

}  // namespace
