#pragma once
// Thins a stream of progress events for the page: a value passes when the
// caller forces it (a new phase, a finished count, a track that starts) or
// when the interval has gone by since the last value that passed, or since
// the clock was last restarted; anything else is dropped, never queued. The
// clock is given, so tests step it by hand.
#include <chrono>
#include <functional>

namespace orvisk::bridge {

class Throttle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds INTERVAL{100};

  // The clock starts now, as if a value had just passed.
  explicit Throttle(Clock clock = std::chrono::steady_clock::now, std::chrono::nanoseconds interval = INTERVAL);

  // Whether this value goes to the page; a value that goes restarts the
  // interval.
  bool pass(bool forced = false);
  // Starts the interval again now without sending anything (a new area of
  // an extraction).
  void restart();

 private:
  Clock clock_;
  std::chrono::nanoseconds interval_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace orvisk::bridge
