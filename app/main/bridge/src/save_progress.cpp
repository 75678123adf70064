/*
 * Turns save progress reports into "save-progress" events with a JSON payload, thinned by a
 * throttle that a change of phase or a full count gets past.
 */
#include "orvisk_bridge/save_progress.hpp"

#include "orvisk/wire.hpp"

namespace orvisk::bridge {

SaveProgressEvents::SaveProgressEvents(Emit emit, Throttle::Clock clock)
    : emit_(std::move(emit)), throttle_(std::move(clock)) {}

void SaveProgressEvents::operator()(const sacd_core::save::SaveProgress& p) {
  const bool new_phase = last_phase_ != p.phase;
  // With a total of 0 the count is not taken as complete, so such reports stay throttled.
  const bool count_complete = p.total > 0 && p.done >= p.total;
  if (!throttle_.pass(new_phase || count_complete)) return;
  last_phase_ = p.phase;
  const std::string payload = wire::dump(
      wire::Json{{"done", p.done}, {"phase", std::string(sacd_core::save::wire_name(p.phase))}, {"total", p.total}});
  try {
    emit_("save-progress", payload);
  } catch (...) {
    // The page missing one value loses nothing: the save goes on.
  }
}

}  // namespace orvisk::bridge
