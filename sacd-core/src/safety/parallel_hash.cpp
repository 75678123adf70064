#include "sacd_core/safety/parallel_hash.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <numeric>
#include <optional>

namespace sacd_core::hash {

HashPipe::HashPipe(std::size_t buffer_bytes, std::size_t buffers)
    : buffer_bytes_(std::max<std::size_t>(buffer_bytes, 1)),
      buffers_(std::max<std::size_t>(buffers, 2)),
      lengths_(buffers_.size(), 0) {
  worker_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
}

// The thread stops (and is joined) before the buffers go.
HashPipe::~HashPipe() {
  worker_.request_stop();
  changed_.notify_all();
}

std::span<std::uint8_t> HashPipe::next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return filled_ - hashed_ < buffers_.size(); });
  auto& buffer = buffers_[filled_ % buffers_.size()];
  // Sized on first use, so a pipe that is handed little holds little.
  if (buffer.size() != buffer_bytes_) buffer.resize(buffer_bytes_);
  return buffer;
}

void HashPipe::submit(std::size_t n) {
  {
    std::lock_guard lock(mutex_);
    lengths_[filled_ % buffers_.size()] = std::min(n, buffer_bytes_);
    ++filled_;
  }
  changed_.notify_all();
}

void HashPipe::update(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const auto into = next();
    const std::size_t n = std::min(into.size(), bytes.size());
    std::copy_n(bytes.begin(), n, into.begin());
    submit(n);
    bytes = bytes.subspan(n);
  }
}

std::uint64_t HashPipe::value() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return hashed_ == filled_; });
  return hash_.value();
}

void HashPipe::run(const std::stop_token& stop) {
  for (;;) {
    std::size_t slot = 0;
    {
      std::unique_lock lock(mutex_);
      if (!changed_.wait(lock, stop, [&] { return filled_ > hashed_; })) return;
      slot = hashed_ % buffers_.size();
    }
    // The slot stays the caller's to refill only once hashed_ moves past it.
    hash_.update(std::span(buffers_[slot].data(), lengths_[slot]));
    {
      std::lock_guard lock(mutex_);
      ++hashed_;
    }
    changed_.notify_all();
  }
}

std::expected<std::vector<std::uint64_t>, RangeError> hash_ranges_parallel(
    std::span<const FileRange> ranges, std::size_t threads, const std::function<void(std::uint64_t)>& progress) {
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  const std::size_t n = ranges.size();
  std::vector<std::uint64_t> out(n, FNV_OFFSET_BASIS);
  std::vector<std::optional<RangeError>> errors(n);
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ranges[a].len > ranges[b].len; });
  if (threads == 0) threads = std::max(1U, std::thread::hardware_concurrency());
  threads = std::min(threads, n);

  std::atomic<std::size_t> claimed{0};
  std::atomic<std::uint64_t> hashed{0};
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t running = threads;
  auto work = [&] {
    std::vector<std::uint8_t> chunk;
    for (std::size_t k = claimed.fetch_add(1); k < n; k = claimed.fetch_add(1)) {
      const std::size_t i = order[k];
      const FileRange& r = ranges[i];
      Fnv1a64 h;
      chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, r.len)));
      for (std::uint64_t done = 0; done < r.len;) {
        const auto piece = std::span(chunk.data(), static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, r.len - done)));
        auto got = io::pread_all(*r.file, r.offset + done, piece);
        if (!got || *got != piece.size()) {
          errors[i] = RangeError{i, got ? std::error_code{} : got.error(), got.has_value()};
          break;
        }
        h.update(piece);
        done += piece.size();
        hashed.fetch_add(piece.size(), std::memory_order_relaxed);
      }
      out[i] = h.value();
    }
    {
      std::lock_guard lock(mutex);
      --running;
    }
    finished.notify_all();
  };
  std::uint64_t told = 0;
  auto tell = [&] {
    const std::uint64_t now = hashed.load(std::memory_order_relaxed);
    if (now != told && progress) progress(now);
    told = now;
  };
  {
    std::vector<std::jthread> pool;
    pool.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work);
    std::unique_lock lock(mutex);
    while (running > 0) {
      finished.wait_for(lock, std::chrono::milliseconds(20));
      lock.unlock();
      tell();
      lock.lock();
    }
  }
  tell();
  for (const auto& e : errors)
    if (e) return std::unexpected(*e);
  return out;
}

}  // namespace sacd_core::hash
