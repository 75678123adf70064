#pragma once
// The verdicts of the verify and conformance commands, laid out as text and
// turned into exit codes; pure functions of the library's results.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvisk/sacd/verify.hpp"
#include "sacd_core/conformance/issue_scan.hpp"
#include "sacd_core/conformance/registry.hpp"

namespace orvisk_cli::reports {

using orvisk::sacd::verify::VerifyReport;

// The audio part of a report: the failing audio checks under a heading, or
// nothing when there are none. Every line ends with "\n".
std::string audio_block(std::span<const std::string> audio_violations);

// The whole verify report as printed, without its final line end.
std::string render_verify(const VerifyReport& report);

// 1 a structural violation; 2 no verdict (checks missing from this build, a
// check that could not read or decide); 3 only audio checks failed; 0 conforms.
int verify_exit_code(const VerifyReport& report);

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
// (undecided, unreadable or missing checks); 3 failing audio checks; else 0.
int conformance_code(const ConformanceCounts& counts);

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
