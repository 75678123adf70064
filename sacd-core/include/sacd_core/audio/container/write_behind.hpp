#pragma once
// A writer's bytes handed to its sink on a thread of its own: while one run
// of bytes is written, the caller fills the next. One run is in flight at a
// time; the caller keeps a run's bytes untouched until the next submit() or
// wait() has returned.
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "sacd_core/audio/container/error.hpp"
#include "sacd_core/audio/container/sink.hpp"

namespace sacd_core::audio::container {

class WriteBehind {
 public:
  explicit WriteBehind(Sink& sink);
  // Waits for the run in flight; its failure goes unreported.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Waits for the run before, then starts writing `bytes`. A run before
  // that failed ends the writing: its failure is returned and `bytes` are
  // not written.
  std::expected<void, error::ContainerError> submit(std::span<const std::uint8_t> bytes);
  // Waits until every run handed over is written; the first failure.
  std::expected<void, error::ContainerError> wait();

 private:
  void run(const std::stop_token& stop);

  Sink& sink_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::optional<std::span<const std::uint8_t>> run_;  // handed over, not yet written
  std::optional<error::ContainerError> failure_;
  std::jthread thread_;  // last: it starts once the rest is ready and stops first
};

}  // namespace sacd_core::audio::container
