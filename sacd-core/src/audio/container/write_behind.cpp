#include "sacd_core/audio/container/write_behind.hpp"

#include <new>

namespace sacd_core::audio::container {

WriteBehind::WriteBehind(Sink& sink) : sink_(sink) {
  thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
}

WriteBehind::~WriteBehind() {
  // The run in flight lies in the caller's buffer: it ends before the
  // buffer can go.
  (void)wait();
  thread_.request_stop();
  changed_.notify_all();
}

void WriteBehind::run(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  while (changed_.wait(lock, stop, [&] { return run_.has_value(); })) {
    const std::span<const std::uint8_t> bytes = *run_;
    lock.unlock();
    std::optional<error::ContainerError> failed;
    try {
      if (auto r = put(sink_, bytes); !r) failed = std::move(r.error());
    } catch (const std::bad_alloc&) {
      failed = error::ContainerError::io(std::make_error_code(std::errc::not_enough_memory));
    }
    lock.lock();
    if (failed && !failure_) failure_ = std::move(failed);
    run_.reset();
    changed_.notify_all();
  }
}

std::expected<void, error::ContainerError> WriteBehind::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !run_.has_value(); });
  if (failure_) return std::unexpected(*failure_);
  return {};
}

std::expected<void, error::ContainerError> WriteBehind::submit(std::span<const std::uint8_t> bytes) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !run_.has_value(); });
  if (failure_) return std::unexpected(*failure_);
  run_ = bytes;
  changed_.notify_all();
  return {};
}

}  // namespace sacd_core::audio::container
