#pragma once
// The re-check of an image after a write that could not be read back: can it
// be read now, has it the size it must have, does it still parse as an SACD
// disc, and do the sectors the write was putting in place hold the new bytes
// (when its marker names them). Nothing is written, locked or removed; the
// marker stays whatever the answer.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "sacd_core/safety/marker.hpp"

namespace orvisk::sacd::trevane::writeback {

struct RecheckReport {
  bool readable = false;
  std::uint64_t size_on_disk = 0;  // 0 when the size could not be read
  bool size_matches = false;
  bool parses_as_sacd = false;
  // Every sector the marker's plan names holds its planned bytes; true when
  // the marker names no plan.
  bool matches_plan = false;
  std::string summary;  // one sentence in the user's language
  bool operator==(const RecheckReport&) const = default;
};

// The file's size, asked up to four times with pauses of 200, 400 and 600 ms
// between: a file briefly away (a drive waking up, a share reconnecting, a
// scanner holding it) is not taken for a lost one. The error number of the
// last attempt otherwise.
std::expected<std::uint64_t, int> size_with_retries(const std::filesystem::path& path);

// The short name of the kind of an input/output error ("NotFound").
std::string io_kind_name(int err);

RecheckReport recheck_saved_iso(const std::filesystem::path& image, std::uint64_t expected_size);

// The planned runs of the image's marker, as `guard_for` finds it; empty
// when there is none or it names no plan.
std::vector<sacd_core::marker::PlannedRun> marker_plan(const std::filesystem::path& image);

// Nothing when every planned run holds its planned bytes; else the sentence
// naming the sectors that do not (a torn write), or why they could not be read.
std::optional<std::string> plan_disagreement(const std::filesystem::path& image,
                                             std::span<const sacd_core::marker::PlannedRun> plan);

// "readable", "sizeOnDisk", "sizeMatches", "parsesAsSacd", "matchesPlan", "summary".
nlohmann::ordered_json to_json(const RecheckReport& report);

}  // namespace orvisk::sacd::trevane::writeback
