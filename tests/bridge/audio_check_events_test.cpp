#include "orvisk_bridge/audio_check_events.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using orvisk::bridge::AudioCheckEvents;
using namespace std::chrono_literals;

// One clock the test moves by hand; the run starts at 0 ms.
TEST(AudioCheckEvents, FirstAndFinishedValuesAlwaysGoTheRestOnePerInterval) {
  std::chrono::steady_clock::time_point now{};
  std::atomic<std::uint64_t> cancel{0};
  std::vector<std::string> sent;
  AudioCheckEvents events([&](std::string_view event, std::string_view payload) {
    EXPECT_EQ(event, "audio-check-progress");
    sent.emplace_back(payload);
  }, 77, cancel, [&] { return now; });
  struct Step {
    std::chrono::milliseconds at;
    std::uint64_t done;
    bool sent;
  };
  const Step steps[] = {
      {0ms, 0, true},      // the first value, though the interval has not gone by
      {50ms, 10, false},
      {99ms, 20, false},
      {100ms, 30, true},
      {150ms, 40, false},
      {160ms, 100, true},  // done equals total
      {90ms, 100, true},   // a clock that went back: done equals total still goes
      {95ms, 50, false},   // otherwise a clock that went back sends nothing
  };
  for (const Step& s : steps) {
    now = std::chrono::steady_clock::time_point(s.at);
    const std::size_t before = sent.size();
    EXPECT_TRUE(events(s.done, 100));
    EXPECT_EQ(sent.size() > before, s.sent) << "at " << s.at.count() << " ms, done " << s.done;
  }
  EXPECT_EQ(sent.front(), R"({"done":0,"total":100})");
}

TEST(AudioCheckEvents, OnlyThisRunsTokenStopsItEvenWhenTheValueIsDropped) {
  std::chrono::steady_clock::time_point now{};
  std::atomic<std::uint64_t> cancel{0};
  int sent = 0;
  AudioCheckEvents events([&](std::string_view, std::string_view) { ++sent; }, 5, cancel, [&] { return now; });
  EXPECT_TRUE(events(0, 10));
  cancel = 6;
  EXPECT_TRUE(events(1, 10));
  cancel = 5;
  EXPECT_FALSE(events(2, 10));
  EXPECT_EQ(sent, 1);
}

TEST(AudioCheckEvents, AFailingEmitIsIgnored) {
  std::atomic<std::uint64_t> cancel{0};
  AudioCheckEvents events([](std::string_view, std::string_view) { throw std::runtime_error("gone"); }, 1, cancel);
  EXPECT_TRUE(events(1, 1));
}

}  // namespace
