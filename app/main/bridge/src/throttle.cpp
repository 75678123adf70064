/*
 * Lets a call through when it is forced or the interval has run out, counted from the last pass,
 * restart or construction.
 */
#include "orvisk_bridge/throttle.hpp"

namespace orvisk::bridge {

Throttle::Throttle(Clock clock, std::chrono::nanoseconds interval)
    : clock_(std::move(clock)), interval_(interval), last_(clock_()) {}

bool Throttle::pass(bool forced) {
  const auto now = clock_();
  if (!forced && now - last_ < interval_) return false;
  last_ = now;
  return true;
}

void Throttle::restart() { last_ = clock_(); }

}  // namespace orvisk::bridge
