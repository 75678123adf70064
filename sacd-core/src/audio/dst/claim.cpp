/*
 * Holds one process-wide hook that can refuse a worker its start; with none set, every worker may
 * start.
 */
#include "sacd_core/audio/dst/claim.hpp"

namespace sacd_core::audio::dst::claim {
namespace {
constinit std::atomic<StartSeam> g_seam{nullptr};
}  // namespace

void set_start_seam(StartSeam seam) { g_seam.store(seam); }

bool start_allowed(std::size_t worker) {
  const StartSeam seam = g_seam.load();
  return seam == nullptr || seam(worker);
}

}  // namespace sacd_core::audio::dst::claim
