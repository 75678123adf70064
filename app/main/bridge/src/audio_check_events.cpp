/*
 * Passes an audio check's done and total counts on to the page through a throttle, and answers
 * whether the check may go on.
 */
#include "orvisk_bridge/audio_check_events.hpp"

#include "orvisk/wire.hpp"

namespace orvisk::bridge {

AudioCheckEvents::AudioCheckEvents(Emit emit, std::uint64_t token, const std::atomic<std::uint64_t>& cancel,
                                   Throttle::Clock clock)
    : emit_(std::move(emit)), token_(token), cancel_(cancel), throttle_(std::move(clock)) {}

bool AudioCheckEvents::operator()(std::uint64_t done, std::uint64_t total) {
  if (throttle_.pass(!sent_any_ || done == total)) {
    sent_any_ = true;
    try {
      emit_("audio-check-progress", wire::dump(wire::Json{{"done", done}, {"total", total}}));
    } catch (...) {
      // The page missing one value loses nothing: the check goes on.
    }
  }
  // False once the cancel value equals this check's own token; a cancel that names another token
  // changes nothing.
  return cancel_.load() != token_;
}

}  // namespace orvisk::bridge
