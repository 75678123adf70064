#pragma once
// FNV-1a 64 off the calling thread: running hashes that follow the caller's
// reads and writes a few buffers behind (`HashPipe`), and many independent
// stretches of files hashed side by side (`hash_ranges_parallel`,
// `hash_range_pairs_parallel`).
// The values are those of `Fnv1a64` over the same bytes.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "sacd_core/io/write.hpp"
#include "sacd_core/safety/hash.hpp"

namespace sacd_core::hash {

// A running FNV-1a 64 on a thread of its own, or two of them side by side
// (`next_pair`, `submit_pair`, `values`) hashed in one loop. The caller fills
// buffers in order and hands them over; memory stays at `buffers` times
// `buffer_bytes` per stream.
class HashPipe {
 public:
  explicit HashPipe(std::size_t buffer_bytes = std::size_t{1} << 20, std::size_t buffers = 8);
  ~HashPipe();
  HashPipe(const HashPipe&) = delete;
  HashPipe& operator=(const HashPipe&) = delete;

  // The next buffer to fill, `buffer_bytes` long; waits while every buffer
  // is still being hashed.
  std::span<std::uint8_t> next();
  // Hands over the first `n` bytes of the buffer `next` gave.
  void submit(std::size_t n);
  // Copies `bytes` in, through as many buffers as they need.
  void update(std::span<const std::uint8_t> bytes);
  // The hash of everything handed over, once the thread has caught up.
  std::uint64_t value();

  // The next buffers of the first and the second stream.
  std::pair<std::span<std::uint8_t>, std::span<std::uint8_t>> next_pair();
  // Hands over the first `first` and `second` bytes of the buffers
  // `next_pair` gave.
  void submit_pair(std::size_t first, std::size_t second);
  // The hashes of both streams, once the thread has caught up.
  std::pair<std::uint64_t, std::uint64_t> values();

 private:
  void run(const std::stop_token& stop);
  std::size_t wait_for_slot();

  std::size_t buffer_bytes_;
  std::vector<std::vector<std::uint8_t>> buffers_[2];
  std::vector<std::size_t> lengths_[2];
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::size_t filled_ = 0;  // slots handed over so far
  std::size_t hashed_ = 0;  // slots hashed so far
  Fnv1a64 hash_[2];
  std::jthread worker_;
};

// One stretch of an open file to hash.
struct FileRange {
  io::File* file = nullptr;
  std::uint64_t offset = 0;
  std::uint64_t len = 0;
};

// Why a range could not be hashed: the failing read's error, or the file
// ending before the range did (`end_of_file`).
struct RangeError {
  std::size_t range = 0;  // index into the list
  std::error_code error;
  bool end_of_file = false;
};

// FNV-1a 64 of every range, in list order. The ranges are shared out, longest
// first, among up to `threads` worker threads (0: as many as the machine
// runs), each reading 1 MiB at a time. `progress` is called on the calling
// thread only, with the bytes hashed so far, as they grow and last with all
// of them. When ranges fail, the error of the first of them in list order.
std::expected<std::vector<std::uint64_t>, RangeError> hash_ranges_parallel(
    std::span<const FileRange> ranges, std::size_t threads, const std::function<void(std::uint64_t)>& progress);

// As `hash_ranges_parallel`, over pairs of ranges: each pair is hashed by one
// thread in one loop (two streams for the time of one), which suits two
// copies of the same bytes. `RangeError::range` is the pair's index.
std::expected<std::vector<std::pair<std::uint64_t, std::uint64_t>>, RangeError> hash_range_pairs_parallel(
    std::span<const std::pair<FileRange, FileRange>> pairs, std::size_t threads,
    const std::function<void(std::uint64_t)>& progress);

}  // namespace sacd_core::hash
