#include "orvisk_bridge/pool.hpp"

#include <algorithm>

namespace orvisk::bridge {

BlockingPool::BlockingPool(std::size_t max_threads) : max_threads_(std::max<std::size_t>(max_threads, 1)) {}

BlockingPool::~BlockingPool() {
  for (auto& t : threads_) t.request_stop();
  wake_.notify_all();
  threads_.clear();  // joins; each thread empties the queue before it stops
}

void BlockingPool::submit(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(work));
  // More work waiting than threads waiting for work: one more thread, so
  // that a body blocked for long never holds up the work behind it.
  if (queue_.size() > idle_ && threads_.size() < max_threads_) {
    threads_.emplace_back([this](std::stop_token stop) { run(stop); });
  }
  wake_.notify_one();
}

void BlockingPool::run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool have = wake_.wait(lock, stop, [this] { return !queue_.empty(); });
    --idle_;
    if (!have) return;  // stopping with nothing left to do
    auto work = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    work();
    lock.lock();
  }
}

}  // namespace orvisk::bridge
