#pragma once
// The verdicts of the verify and conformance commands, laid out as text and
// turned into exit codes; pure functions of the library's results.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvisk/audio_check.hpp"
#include "orvisk/sacd/verify.hpp"
#include "sacd_core/conformance/issue_scan.hpp"
#include "sacd_core/conformance/registry.hpp"

namespace orvisk_cli::reports {

using orvisk::audio_check::AudioCheck;
using orvisk::sacd::verify::VerifyReport;

// The audio part of a report: the failing audio checks and the damage lines
// of a full read under a heading, then what the read left unread, the seek
// tables and the muted channels; empty when there is nothing to say. Every
// line ends with "\n".
std::string audio_block(std::span<const std::string> audio_violations, const std::optional<AudioCheck>& audio);

// The whole verify report as printed, without its final line end; `audio`
// is the full read of the audio, none when it was not made. Its first line
// says what the exit code says: `exit_code` when the run ends with another
// code than the verdict's (the full read failed), else `verify_exit_code`.
std::string render_verify(const VerifyReport& report, const std::optional<AudioCheck>& audio,
                          std::optional<int> exit_code = std::nullopt);

// The report's first line for an exit code: OK only for 0.
std::string verify_headline(int exit_code);

// 1 a structural violation; 2 no verdict (checks missing from this build, a
// check that could not read or decide, audio the full read could not
// check); 3 damaged audio or failing audio checks; 0 conforms.
int verify_exit_code(const VerifyReport& report, const std::optional<AudioCheck>& audio);

// The exit code when the full read of the audio failed: a structural
// violation is still reported as one, else no verdict.
int verify_audio_error_code(const VerifyReport& report);

struct ConformanceCounts {
  std::uint64_t pass = 0;
  std::uint64_t fail = 0;
  std::uint64_t audio_fail = 0;  // failing checks that judge the audio; at most `fail`
  std::uint64_t na = 0;
  std::uint64_t undec = 0;
  std::uint64_t io = 0;
  std::uint64_t total = 0;
  std::uint64_t missing = 0;  // checks of the full catalogue this build lacks
  bool operator==(const ConformanceCounts&) const = default;
};

ConformanceCounts conformance_counts(const sacd_core::conformance::registry::Result& results,
                                     std::size_t catalogue_size);

// 1 a failing check that is not an audio check; 2 something unsettled
// (undecided, unreadable or missing checks, audio the full read could not
// check); 3 failing audio checks or damaged audio; else 0.
int conformance_code(const ConformanceCounts& counts, const std::optional<AudioCheck>& audio);

// The exit code when the full read of the audio failed.
int conformance_audio_error_code(const ConformanceCounts& counts);

// "1.3": bytes as gigabytes of 10^9 bytes to a tenth, rounded half up, with
// the active language's decimal separator.
std::string gigabytes_text(std::uint64_t bytes);

// The progress line of a full audio read: the text to show for (done,
// total), or none while the last one shown is younger than half a second;
// the final call (done equal to total) is always shown.
class AudioProgressLine {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit AudioProgressLine(Clock clock = std::chrono::steady_clock::now) : clock_(std::move(clock)) {}
  std::optional<std::string> update(std::uint64_t done, std::uint64_t total);

 private:
  Clock clock_;
  std::optional<std::chrono::steady_clock::time_point> last_print_;
  static constexpr std::chrono::nanoseconds kInterval{500'000'000};
};

// The repair hint under the counts.
std::vector<std::string> conf_repair_lines(bool any_repairable, std::uint64_t broken,
                                           std::span<const std::string> details, std::uint64_t fail,
                                           std::uint64_t audio_fail);

// The detail sentence of every broken finding that is not damage, in `lang`.
std::vector<std::string> not_damage_details(std::span<const sacd_core::conformance::Finding> findings,
                                            std::string_view lang);

// The violation lines of the failing audio checks, in catalogue order.
std::vector<std::string> quick_audio_lines(const sacd_core::conformance::registry::Result& results);

}  // namespace orvisk_cli::reports
