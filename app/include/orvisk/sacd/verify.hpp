#pragma once
// Verification of an image: one call tells whether a file is a readable SACD
// image, what it holds (the description report) and whether it conforms.
//
// `verify_iso` imports the image, lays out its description, runs the check
// catalogue and hands the outcomes to `sort_outcomes`, which turns them into
// localized lines and the verdict. Failed audio checks are listed apart and
// never change the structural verdict. A build whose catalogue is not complete
// never claims a whole disc conforms: `checks_missing` says how many checks it
// lacks. Nothing is written.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orvisk/sacd/trevane/describe_render.hpp"
#include "sacd_core/base/error.hpp"
#include "sacd_core/conformance/registry.hpp"

namespace orvisk::sacd::verify {

struct VerifyReport {
  bool ok = false;        // the image opened as an SACD image and was described
  bool readable = false;  // the same condition
  std::uint32_t titled_tracks = 0;
  std::string output;  // the description report, or the not-readable sentence
  std::vector<trevane::describe_render::LineKind> output_kinds;
  std::uint64_t output_column = 0;
  // false: a structural check failed; true: none failed, every applicable
  // check gave a verdict and the whole catalogue ran; absent otherwise.
  std::optional<bool> conformant;
  std::vector<std::string> violations;
  std::vector<std::string> audio_violations;
  std::vector<std::string> unreadable;
  std::vector<std::string> undecidable;
  std::uint32_t checks_run = 0;
  std::uint32_t checks_passed = 0;
  // Checks of the full catalogue this build does not run.
  std::uint32_t checks_missing = 0;
  bool operator==(const VerifyReport&) const = default;
};

// The one verdict on a disc's structure, for the check and for the window's
// banner alike: false when a check that is not an audio check failed; true
// only when the whole catalogue ran and every applicable check passed;
// nothing otherwise (a check could not read the image or could not decide,
// or the build lacks checks). `catalogue_size` is the full catalogue's size.
std::optional<bool> structure_verdict(const sacd_core::conformance::registry::Result& results,
                                      std::size_t catalogue_size);

// Sorts the catalogue's outcomes into `report`'s lists, counts and verdict;
// `catalogue_size` is the size of the full catalogue.
void sort_outcomes(VerifyReport& report, const sacd_core::conformance::registry::Result& results,
                   std::size_t catalogue_size);

// The report of the image at `path`, or the import's error when it cannot be
// opened at all. Sentences are in the UI language active at the call.
// `seek_counts`: what a read of the whole audio found of the seek tables
// (the audio check's), when one was made; entries that differ from it fail.
std::expected<VerifyReport, sacd_core::error::SacdError> verify_iso(
    const std::filesystem::path& path,
    std::optional<std::span<const sacd_core::reflow::SeekIndexCount>> seek_counts = std::nullopt);

}  // namespace orvisk::sacd::verify
