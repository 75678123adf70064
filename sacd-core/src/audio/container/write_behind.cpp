#include "sacd_core/audio/container/write_behind.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace sacd_core::audio::container {
namespace {

// Every batch handed to the writing thread wakes it, which costs far more
// on some machines (virtual ones) than the write of a small batch.
constexpr std::size_t kBatchBytes = 2 << 20;
constexpr std::size_t kFirstBatchBytes = 64 << 10;

// Batches outlive their sink, a few of them: the first write to a fresh
// buffer costs a page fault per 4 KiB, which on some machines (virtual ones)
// costs more than the bytes' whole way into the file.
constexpr std::size_t kSpareBytes = 16 << 20;

struct SpareBatches {
  std::mutex mutex;
  std::vector<std::vector<std::uint8_t>> batches;
  std::size_t bytes = 0;
};

// Never destroyed: a writer on another thread may still end while the
// program exits.
SpareBatches& spares() {
  static auto* s = new SpareBatches;
  return *s;
}

// A batch of kBatchBytes, kept from an earlier sink when one is spare; its
// bytes are what that sink left.
std::vector<std::uint8_t> take_batch() {
  SpareBatches& s = spares();
  {
    std::lock_guard lock(s.mutex);
    if (!s.batches.empty()) {
      std::vector<std::uint8_t> out = std::move(s.batches.back());
      s.batches.pop_back();
      s.bytes -= out.size();
      return out;
    }
  }
  return std::vector<std::uint8_t>(kBatchBytes);
}

void give_back(std::vector<std::uint8_t> batch) noexcept {
  if (batch.empty()) return;
  SpareBatches& s = spares();
  std::lock_guard lock(s.mutex);
  if (s.bytes + batch.size() > kSpareBytes) return;
  try {
    s.bytes += batch.size();
    s.batches.push_back(std::move(batch));
  } catch (const std::bad_alloc&) {
    s.bytes -= batch.size();
  }
}

}  // namespace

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
    std::optional<std::error_code> failed;
    try {
      if (auto r = sink_.write(bytes); !r) failed = r.error();
    } catch (const std::bad_alloc&) {
      failed = std::make_error_code(std::errc::not_enough_memory);
    }
    lock.lock();
    if (failed && !failure_) failure_ = failed;
    run_.reset();
    changed_.notify_all();
  }
}

std::expected<void, std::error_code> WriteBehind::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !run_.has_value(); });
  if (failure_) return std::unexpected(*failure_);
  return {};
}

std::expected<void, std::error_code> WriteBehind::submit(std::span<const std::uint8_t> bytes) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !run_.has_value(); });
  if (failure_) return std::unexpected(*failure_);
  run_ = bytes;
  changed_.notify_all();
  return {};
}

BatchedSink::BatchedSink(Sink& sink) : limit_(kFirstBatchBytes), behind_(std::make_unique<WriteBehind>(sink)) {
  for (auto& batch : batches_) batch = take_batch();
}

BatchedSink::~BatchedSink() {
  behind_.reset();
  for (auto& batch : batches_) give_back(std::move(batch));
}

std::expected<void, std::error_code> BatchedSink::hand_over() {
  if (auto r = behind_->submit(std::span(batches_[filling_]).first(filled_)); !r) return r;
  filling_ ^= 1;
  filled_ = 0;
  limit_ = std::min(2 * limit_, kBatchBytes);
  return {};
}

std::expected<void, std::error_code> BatchedSink::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t take = std::min(limit_ - filled_, bytes.size());
    std::memcpy(batches_[filling_].data() + filled_, bytes.data(), take);
    filled_ += take;
    bytes = bytes.subspan(take);
    if (filled_ == limit_) {
      if (auto r = hand_over(); !r) return r;
    }
  }
  return {};
}

std::expected<std::uint8_t*, std::error_code> BatchedSink::room(std::size_t n) {
  if (filled_ + n > limit_) {
    if (auto r = hand_over(); !r) return std::unexpected(r.error());
  }
  return batches_[filling_].data() + filled_;
}

std::expected<void, std::error_code> BatchedSink::drain() {
  if (filled_ > 0) {
    if (auto r = hand_over(); !r) return r;
  }
  return behind_->wait();
}

}  // namespace sacd_core::audio::container
