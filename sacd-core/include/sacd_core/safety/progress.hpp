#pragma once
// The progress value a save reports while it runs (the full-file backup
// reports only BackingUp).
#include <cstdint>
#include <functional>
#include <string_view>

namespace sacd_core::save {

struct SaveProgress {
  enum class Phase : std::uint8_t { Assembling, Verifying, BackingUp, Finalizing };
  std::uint64_t done = 0;
  std::uint64_t total = 0;  // 0: the report carries no measure
  Phase phase = Phase::Assembling;
  bool operator==(const SaveProgress&) const = default;
};

// "assembling", "verifying", "backingUp", "finalizing".
std::string_view wire_name(SaveProgress::Phase p);

using ProgressFn = std::function<void(SaveProgress)>;

}  // namespace sacd_core::save
