#pragma once
// The benchmarks' clock: seconds of the steady clock, and the best of three
// runs of a piece of work.
#include <algorithm>
#include <chrono>

namespace bench {

inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <class F>
double best_of_3(F run) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const double t0 = now();
    run();
    best = std::min(best, now() - t0);
  }
  return best;
}

}  // namespace bench
