#include "orvisk_bridge/save_progress.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orvisk::bridge::SaveProgressEvents;
using Phase = sacd_core::save::SaveProgress::Phase;
using namespace std::chrono_literals;

struct ProgressStep {
  std::chrono::milliseconds at;
  Phase phase;
  std::uint64_t done;
  std::uint64_t total;
  bool sent;
};

// A rebuild's reports on a clock the test moves by hand (the save started at
// 0 ms): which of them reach the page, and in what form.
TEST(SaveProgressEvents, FirstOfEachPhaseAndFinishedCountsAlwaysGoTheRestOnePerInterval) {
  std::chrono::steady_clock::time_point now{};
  std::vector<std::string> sent;
  SaveProgressEvents events(
      [&](std::string_view event, std::string_view payload) {
        EXPECT_EQ(event, "save-progress");
        sent.emplace_back(payload);
      },
      [&] { return now; });
  const ProgressStep steps[] = {
      {1ms, Phase::Assembling, 0, 1000, true},  // the first value, within 100 ms of the start
      {50ms, Phase::Assembling, 100, 1000, false},
      {100ms, Phase::Assembling, 200, 1000, false},  // 99 ms after the last one sent
      {101ms, Phase::Assembling, 300, 1000, true},
      {102ms, Phase::Assembling, 1000, 1000, true},  // the count is complete
      {103ms, Phase::Verifying, 0, 0, true},         // a new phase
      {150ms, Phase::Verifying, 0, 0, false},        // total 0: never complete
      {203ms, Phase::Verifying, 0, 0, true},
      {204ms, Phase::BackingUp, 0, 0, true},
      {205ms, Phase::BackingUp, 10, 20, false},
      {206ms, Phase::BackingUp, 20, 20, true},
      {90ms, Phase::BackingUp, 20, 20, true},  // a clock read earlier still lets a complete count go
      {91ms, Phase::BackingUp, 5, 20, false},  // an earlier clock is no time passed
      {92ms, Phase::Finalizing, 0, 0, true},
  };
  std::vector<std::string> want;
  for (const ProgressStep& s : steps) {
    now = std::chrono::steady_clock::time_point(s.at);
    const std::size_t before = sent.size();
    events({s.done, s.total, s.phase});
    EXPECT_EQ(sent.size() - before, s.sent ? 1u : 0u) << "at " << s.at.count() << " ms";
  }
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), R"({"done":0,"phase":"assembling","total":1000})");
  EXPECT_EQ(sent.back(), R"({"done":0,"phase":"finalizing","total":0})");
  EXPECT_EQ(sent[3], R"({"done":0,"phase":"verifying","total":0})");
  EXPECT_EQ(sent[5], R"({"done":0,"phase":"backingUp","total":0})");
}

// A page that cannot be told loses the value, not the save.
TEST(SaveProgressEvents, AFailingEmitIsIgnored) {
  SaveProgressEvents events([](std::string_view, std::string_view) { throw std::runtime_error("gone"); });
  EXPECT_NO_THROW(events({0, 10, Phase::Assembling}));
}

}  // namespace
