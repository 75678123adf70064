/*
 * Hashes bytes off the calling thread in two ways: a pipe that feeds one or two streams to a
 * single worker, and a pool that hashes a list of file ranges. The pipe's caller fills the slot
 * given by next or next_pair, then hands it over with submit or submit_pair; filled_ and hashed_,
 * both under the mutex, count slots handed over and slots done. Reading the values waits until the
 * two counts meet. Both range functions run through hash_pairs, which keeps results in input
 * order.
 */
#include "sacd_core/safety/parallel_hash.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <numeric>
#include <optional>

namespace sacd_core::hash {

// A buffer of zero bytes would keep update looping forever, so one byte is the least.
HashPipe::HashPipe(std::size_t buffer_bytes, std::size_t buffers)
    : buffer_bytes_(std::max<std::size_t>(buffer_bytes, 1)) {
  for (int k = 0; k < 2; ++k) {
    buffers_[k].resize(std::max<std::size_t>(buffers, 2));
    lengths_[k].assign(buffers_[k].size(), 0);
  }
  // Started last, so the worker finds the rings at their final size.
  worker_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
}

// The thread stops (and is joined) before the buffers go.
HashPipe::~HashPipe() {
  worker_.request_stop();
  changed_.notify_all();
}

std::size_t HashPipe::wait_for_slot() {
  std::unique_lock lock(mutex_);
  // With 2 slots, 5 filled and 3 hashed, the ring is full; once hashed_ reaches 4, slot 5 % 2 = 1
  // is free. Nothing is reserved here: until submit, a second call gives the same slot.
  changed_.wait(lock, [&] { return filled_ - hashed_ < buffers_[0].size(); });
  return filled_ % buffers_[0].size();
}

// Sized on first use, so a pipe that is handed little holds little, and a
// single stream never holds the second stream's buffers.
std::span<std::uint8_t> HashPipe::next() {
  auto& buffer = buffers_[0][wait_for_slot()];
  if (buffer.size() != buffer_bytes_) buffer.resize(buffer_bytes_);
  return buffer;
}

std::pair<std::span<std::uint8_t>, std::span<std::uint8_t>> HashPipe::next_pair() {
  const std::size_t slot = wait_for_slot();
  for (auto& stream : buffers_)
    if (stream[slot].size() != buffer_bytes_) stream[slot].resize(buffer_bytes_);
  return {buffers_[0][slot], buffers_[1][slot]};
}

void HashPipe::submit(std::size_t n) { submit_pair(n, 0); }

void HashPipe::submit_pair(std::size_t first, std::size_t second) {
  {
    std::lock_guard lock(mutex_);
    const std::size_t slot = filled_ % buffers_[0].size();
    // Set before filled_ grows and under the same lock, so the worker never sees a slot without
    // its lengths.
    lengths_[0][slot] = std::min(first, buffer_bytes_);
    lengths_[1][slot] = std::min(second, buffer_bytes_);
    ++filled_;
  }
  changed_.notify_all();
}

// Copies the input, so the caller may reuse it on return. With 4-byte buffers, 10 bytes go as 4, 4
// and 2; a later call does not top up the last one.
void HashPipe::update(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const auto into = next();
    const std::size_t n = std::min(into.size(), bytes.size());
    std::copy_n(bytes.begin(), n, into.begin());
    submit(n);
    bytes = bytes.subspan(n);
  }
}

std::uint64_t HashPipe::value() { return values().first; }

std::pair<std::uint64_t, std::uint64_t> HashPipe::values() {
  std::unique_lock lock(mutex_);
  // The worker touches hash_ only while a submitted slot is unfinished, so equal counts mean it is
  // idle.
  changed_.wait(lock, [&] { return hashed_ == filled_; });
  return {hash_[0].value(), hash_[1].value()};
}

void HashPipe::run(const std::stop_token& stop) {
  for (;;) {
    std::size_t slot = 0;
    {
      std::unique_lock lock(mutex_);
      // On a stop request this still returns true while slots are waiting, so what was submitted
      // is hashed before the thread ends.
      if (!changed_.wait(lock, stop, [&] { return filled_ > hashed_; })) return;
      slot = hashed_ % buffers_[0].size();
    }
    // The slot stays the caller's to refill only once hashed_ moves past it.
    update_pair(hash_[0], std::span(buffers_[0][slot].data(), lengths_[0][slot]), hash_[1],
                std::span(buffers_[1][slot].data(), lengths_[1][slot]));
    {
      std::lock_guard lock(mutex_);
      ++hashed_;
    }
    changed_.notify_all();
  }
}

namespace {

// Both ranges of every pair (the second may be empty: no file, length 0),
// shared out longest first among the threads.
std::expected<std::vector<std::pair<std::uint64_t, std::uint64_t>>, RangeError> hash_pairs(
    std::span<const std::pair<FileRange, FileRange>> pairs, std::size_t threads,
    const std::function<void(std::uint64_t)>& progress) {
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  const std::size_t n = pairs.size();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out(n, {FNV_OFFSET_BASIS, FNV_OFFSET_BASIS});
  std::vector<std::optional<RangeError>> errors(n);
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  auto longer = [&](std::size_t i) { return std::max(pairs[i].first.len, pairs[i].second.len); };
  // Long pairs go first, so that none is left to run alone at the end: lengths 10, 90, 40 give the
  // order 1, 2, 0.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return longer(a) > longer(b); });
  if (threads == 0) threads = std::max(1U, std::thread::hardware_concurrency());
  // An empty list starts no thread and gives an empty result.
  threads = std::min(threads, n);

  std::atomic<std::size_t> claimed{0};
  std::atomic<std::uint64_t> hashed{0};
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t running = threads;
  auto work = [&] {
    std::vector<std::uint8_t> chunks[2];
    // Each index is claimed once, so out[i] and errors[i] have a single writer and need no lock.
    for (std::size_t k = claimed.fetch_add(1); k < n; k = claimed.fetch_add(1)) {
      const std::size_t i = order[k];
      const FileRange* r[2] = {&pairs[i].first, &pairs[i].second};
      Fnv1a64 h[2];
      for (int s = 0; s < 2; ++s) chunks[s].resize(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, r[s]->len)));
      // Both ranges advance together: with 2.5 MiB and 1 MiB there are three rounds, and the
      // second range adds empty pieces in the last two.
      for (std::uint64_t done = 0; done < longer(i) && !errors[i];) {
        std::span<const std::uint8_t> piece[2];
        for (int s = 0; s < 2 && !errors[i]; ++s) {
          const std::uint64_t left = r[s]->len > done ? r[s]->len - done : 0;
          if (left == 0) continue;
          const auto want = std::span(chunks[s].data(), static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, left)));
          auto got = io::pread_all(*r[s]->file, r[s]->offset + done, want);
          // A short read is an error too, told apart by an empty error code and a true flag. It
          // ends this pair only; the other pairs are still hashed.
          if (!got || *got != want.size())
            errors[i] = RangeError{i, got ? std::error_code{} : got.error(), got.has_value()};
          piece[s] = want;
        }
        if (errors[i]) break;
        update_pair(h[0], piece[0], h[1], piece[1]);
        done += kChunk;
        hashed.fetch_add(piece[0].size() + piece[1].size(), std::memory_order_relaxed);
      }
      out[i] = {h[0].value(), h[1].value()};
    }
    {
      std::lock_guard lock(mutex);
      --running;
    }
    finished.notify_all();
  };
  std::uint64_t told = 0;
  // Runs on the calling thread only, so the callback is never entered by two workers at once.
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
      // Released during the callback, so a slow one does not hold up workers that are finishing.
      lock.unlock();
      tell();
      lock.lock();
    }
  }
  tell();
  // The pool is joined by now; of several failures the lowest input index is returned.
  for (const auto& e : errors)
    if (e) return std::unexpected(*e);
  return out;
}

}  // namespace

std::expected<std::vector<std::uint64_t>, RangeError> hash_ranges_parallel(
    std::span<const FileRange> ranges, std::size_t threads, const std::function<void(std::uint64_t)>& progress) {
  std::vector<std::pair<FileRange, FileRange>> alone;
  alone.reserve(ranges.size());
  for (const FileRange& r : ranges) alone.emplace_back(r, FileRange{});
  auto both = hash_pairs(alone, threads, progress);
  if (!both) return std::unexpected(both.error());
  std::vector<std::uint64_t> out;
  out.reserve(both->size());
  for (const auto& [first, second] : *both) out.push_back(first);
  return out;
}

std::expected<std::vector<std::pair<std::uint64_t, std::uint64_t>>, RangeError> hash_range_pairs_parallel(
    std::span<const std::pair<FileRange, FileRange>> pairs, std::size_t threads,
    const std::function<void(std::uint64_t)>& progress) {
  return hash_pairs(pairs, threads, progress);
}

}  // namespace sacd_core::hash
