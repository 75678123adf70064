// The encoder's per-thread workspace and its profile counters.
#include <memory>

#include "sacd_core/audio/dst/encoder_workspace.hpp"

namespace sacd_core::audio::dst::core {
namespace {

// The record is large (about a megabyte): it goes on the heap, zeroed, on
// the thread's first call, not in every thread's static TLS block.
thread_local std::unique_ptr<EncoderWorkspace> t_encoder;

constinit EncProfileCounters g_counters{};

}  // namespace

EncoderWorkspace& encoder_workspace() {
  if (!t_encoder) t_encoder = std::make_unique<EncoderWorkspace>();
  return *t_encoder;
}

EncProfileCounters& enc_profile_counters() { return g_counters; }

}  // namespace sacd_core::audio::dst::core
