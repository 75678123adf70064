#pragma once
// The "save-progress" events of one rebuild: the first value of each phase
// and a value that completes its count always go to the page; within a phase
// at most one value per interval passes, and the rest are dropped, never
// queued. The payload is {"done", "phase", "total"} in that order.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "orvisk_bridge/throttle.hpp"
#include "sacd_core/safety/progress.hpp"

namespace orvisk::bridge {

class SaveProgressEvents {
 public:
  using Emit = std::function<void(std::string_view event, std::string_view payload_json)>;
  // The interval starts now, as if a value had just gone.
  explicit SaveProgressEvents(Emit emit, Throttle::Clock clock = std::chrono::steady_clock::now);

  void operator()(const sacd_core::save::SaveProgress& progress);

 private:
  Emit emit_;
  Throttle throttle_;
  std::optional<sacd_core::save::SaveProgress::Phase> last_phase_;
};

}  // namespace orvisk::bridge
