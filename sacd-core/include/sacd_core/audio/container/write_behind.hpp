#pragma once
// A writer's bytes handed to its sink on a thread of its own: while one run
// of bytes is written, the caller fills the next. One run is in flight at a
// time; the caller keeps a run's bytes untouched until the next submit() or
// wait() has returned.
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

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
  std::expected<void, std::error_code> submit(std::span<const std::uint8_t> bytes);
  // Waits until every run handed over is written; the first failure.
  std::expected<void, std::error_code> wait();

 private:
  void run(const std::stop_token& stop);

  Sink& sink_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::optional<std::span<const std::uint8_t>> run_;  // handed over, not yet written
  std::optional<std::error_code> failure_;
  std::jthread thread_;  // last: it starts once the rest is ready and stops first
};

// A sink that gathers the bytes written to it into batches and writes each
// to `sink` on a thread of its own. A failed write shows at a later write()
// or at drain(). The batches start small and double up to 2 MiB: a write
// that fails (a full disk) shows at once, before more audio is read for a
// file that cannot be written.
class BatchedSink final : public Sink {
 public:
  explicit BatchedSink(Sink& sink);
  // Waits for the batch in flight; bytes not yet handed over are dropped.
  ~BatchedSink() override;
  BatchedSink(const BatchedSink&) = delete;
  BatchedSink& operator=(const BatchedSink&) = delete;

  std::expected<void, std::error_code> write(std::span<const std::uint8_t> bytes) override;
  // Room for `n` bytes (64 KiB at most) after what is gathered, for a writer
  // that lays its bytes out in place; what is gathered is handed over first
  // when they do not fit. The room holds what an earlier writer left until
  // it is filled; it stays the caller's until the next call.
  std::expected<std::uint8_t*, std::error_code> room(std::size_t n);
  // The first `n` bytes of the room are filled: they join what is gathered.
  void filled(std::size_t n) { filled_ += n; }
  // Hands over what is gathered and waits until every byte is in `sink`.
  std::expected<void, std::error_code> drain();

 private:
  std::expected<void, std::error_code> hand_over();

  std::array<std::vector<std::uint8_t>, 2> batches_;
  std::size_t filling_ = 0;  // the batch being filled
  std::size_t filled_ = 0;   // its bytes so far
  std::size_t limit_;        // bytes it takes before it is handed over
  std::unique_ptr<WriteBehind> behind_;  // last: it stops before the batches go
};

}  // namespace sacd_core::audio::container
