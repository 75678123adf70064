#pragma once
// FNV-1a 64 off the calling thread: one running hash that follows the
// caller's reads and writes a few buffers behind (`HashPipe`), and many
// independent stretches of files hashed side by side (`hash_ranges_parallel`).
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
#include <vector>

#include "sacd_core/io/write.hpp"
#include "sacd_core/safety/hash.hpp"

namespace sacd_core::hash {

// A running FNV-1a 64 on a thread of its own. The caller fills buffers in
// order and hands them over; memory stays at `buffers` times `buffer_bytes`.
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

 private:
  void run(const std::stop_token& stop);

  std::size_t buffer_bytes_;
  std::vector<std::vector<std::uint8_t>> buffers_;
  std::vector<std::size_t> lengths_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::size_t filled_ = 0;  // buffers handed over so far
  std::size_t hashed_ = 0;  // buffers hashed so far
  Fnv1a64 hash_;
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

}  // namespace sacd_core::hash
