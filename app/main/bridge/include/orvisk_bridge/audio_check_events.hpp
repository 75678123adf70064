#pragma once
// The "audio-check-progress" events of one audio check, and whether it must
// stop. The first value and a value whose done equals its total always go to
// the page; others pass at most once per interval and are dropped, never
// queued. Every call answers whether to keep reading: false once the token of
// this run has been sent to stop it, even when that call's event is dropped.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

#include "orvisk_bridge/throttle.hpp"

namespace orvisk::bridge {

class AudioCheckEvents {
 public:
  using Emit = std::function<void(std::string_view event, std::string_view payload_json)>;
  AudioCheckEvents(Emit emit, std::uint64_t token, const std::atomic<std::uint64_t>& cancel,
                   Throttle::Clock clock = std::chrono::steady_clock::now);

  bool operator()(std::uint64_t done, std::uint64_t total);

 private:
  Emit emit_;
  std::uint64_t token_;
  const std::atomic<std::uint64_t>& cancel_;
  Throttle throttle_;
  bool sent_any_ = false;
};

}  // namespace orvisk::bridge
