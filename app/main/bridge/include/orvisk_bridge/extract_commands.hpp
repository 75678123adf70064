#pragma once
// The window's extraction commands: the run itself with its
// "extract-progress" events and its Cancel, the name preview of the dialog
// and the check of the files a run wrote. The run is the library's, the same
// the command line runs.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvisk/extract_job.hpp"
#include "orvisk_bridge/bridge.hpp"
#include "orvisk_bridge/throttle.hpp"

namespace orvisk::bridge {

// Thins the ticks of one run for the page: a track that starts and a track
// that is skipped always go; frame ticks go at most once an interval after
// the last one sent or the start of the area, except the tick that finishes
// a track, which always goes so that its bar reaches the end.
class ExtractProgressEvents {
 public:
  using Emit = std::function<void(std::string_view event, std::string_view payload_json)>;
  explicit ExtractProgressEvents(Emit emit, Throttle::Clock clock = std::chrono::steady_clock::now);
  void operator()(const extract_job::ExtractTick& tick);

 private:
  Emit emit_;
  Throttle throttle_;
};

// Stops the run that was started with `token`, whenever it runs: a cancel
// sent before its run begins is kept for it. A run without a token of its
// own takes a fresh one, which a cancel without a token reaches while it
// runs. Tokens from the page are never 0.
class ExtractCancel {
 public:
  // The token the run polls; `given` when the page chose one.
  std::uint64_t begin(std::optional<std::uint64_t> given);
  void end();
  void cancel(std::optional<std::uint64_t> token);
  bool cancelled(std::uint64_t token) const { return token != 0 && stopped_.load() == token; }

 private:
  std::atomic<std::uint64_t> stopped_{0};
  std::atomic<std::uint64_t> running_{0};
  std::atomic<std::uint64_t> fresh_{std::uint64_t{1} << 63};
};

namespace commands {

// One extraction at a time: the summary, or the refusal sentence naming the
// complete files a failed or cancelled run kept.
Reply extract_iso(Shell& shell, const extract_job::ExtractRequest& request, std::optional<std::uint64_t> token);
Reply cancel_extract(std::optional<std::uint64_t> token);
// {"folder", "file", "fullPath", "tooLong"}; all empty when nothing fits.
Reply extract_preview(const std::string& iso, const std::string& out_dir, const std::string& area,
                      const std::string& format);
Reply verify_extracted(const std::string& iso, const std::vector<std::string>& folders);

}  // namespace commands
}  // namespace orvisk::bridge
