#pragma once
// Work over a list on a small pool of threads that claim items in batches
// from one shared counter: the parallel decoder and the encoder's workers
// both run on it. Results land in their own slots whatever the timing.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace sacd_core::audio::dst::claim {

// Test seam: asked before each worker thread is started, with the worker's
// number from 0; false makes that start fail as a refused thread would.
using StartSeam = bool (*)(std::size_t worker);
void set_start_seam(StartSeam seam);
bool start_allowed(std::size_t worker);

struct Options {
  std::size_t threads = 1;                        // wanted workers; 0 counts as 1
  std::size_t claim = 8;                          // items taken per claim
  std::atomic<std::uint64_t>* progress = nullptr;  // +1 per finished item
  // When given, asked by each worker before each claim (from any worker,
  // concurrently); true sets `cancelled`, and a worker that finds it set
  // claims nothing more. `cancelled` must be given with `cancel`.
  const std::function<bool()>* cancel = nullptr;
  std::atomic<bool>* cancelled = nullptr;
};

// Runs `work(i)` for every i below n and returns the results in index order.
// Every slot starts as `failed`. Each worker claims `claim` items at a time
// and keeps its (index, result) pairs to itself; a worker that throws gives
// up all of its pairs, so every item it had claimed keeps `failed`, and the
// others keep theirs. A cancelled run still returns every slot; the caller
// reads `cancelled` and decides. After a refused thread start no more are started; if
// none started, the calling thread is the worker.
template <class R, class Work>
std::vector<R> run(std::size_t n, const Options& opt, const R& failed, Work&& work) {
  std::vector<R> out(n, failed);
  if (n == 0) return out;
  const std::size_t claim = std::max<std::size_t>(opt.claim, 1);
  const std::size_t workers = std::min(n, std::max<std::size_t>(opt.threads, 1));
  std::atomic<std::size_t> next{0};
  std::vector<std::vector<std::pair<std::size_t, R>>> lists(workers);

  auto body = [&](std::vector<std::pair<std::size_t, R>>& mine) {
    try {
      for (;;) {
        if (opt.cancel != nullptr && *opt.cancel) {
          if (opt.cancelled->load() || (*opt.cancel)()) {
            opt.cancelled->store(true);
            break;
          }
        }
        const std::size_t start = next.fetch_add(claim, std::memory_order_relaxed);
        if (start >= n) break;
        const std::size_t end = std::min(n, start + claim);
        for (std::size_t i = start; i < end; ++i) {
          R r = work(i);
          if (opt.progress != nullptr) opt.progress->fetch_add(1, std::memory_order_relaxed);
          mine.emplace_back(i, std::move(r));
        }
      }
    } catch (...) {
      mine.clear();
    }
  };

  std::vector<std::jthread> pool;
  pool.reserve(workers);
  for (std::size_t w = 0; w < workers; ++w) {
    try {
      if (!start_allowed(w)) break;
      pool.emplace_back([&body, &lists, w] { body(lists[w]); });
    } catch (const std::system_error&) {
      break;
    }
  }
  if (pool.empty()) body(lists[0]);
  for (auto& t : pool) t.join();
  for (auto& mine : lists) {
    for (auto& [i, r] : mine) out[i] = std::move(r);
  }
  return out;
}

}  // namespace sacd_core::audio::dst::claim
