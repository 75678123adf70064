#pragma once
// The pool of blocking worker threads that runs the bodies of the bridge's
// task and pool commands. Threads are started as work arrives, up to a cap,
// and kept for the next work; past the cap, work waits its turn. A body may
// block for long (a picker waits for the person, an extraction for minutes)
// without holding up the window's thread.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvisk::bridge {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads);
  // Runs the work already submitted to its end, then joins every thread.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void submit(std::function<void()> work);

 private:
  void run(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
  std::size_t max_threads_;
  std::vector<std::jthread> threads_;
};

}  // namespace orvisk::bridge
