/*
 * Checks a disc image against the conformance catalogue and gathers the result, with a printed
 * description of the disc, into one report. verify_iso imports and describes the image first, then
 * hands the catalogue's results to sort_outcomes, which fills the lists and counts and asks
 * structure_verdict for the overall answer. An import failure is returned as an error, while an
 * image that cannot be described still yields a report.
 */
#include "orvisk/sacd/verify.hpp"

#include <fmt/format.h>

#include "orvisk/audio_check.hpp"
#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "sacd_core/describe/describe.hpp"
#include "sacd_core/image/read.hpp"

namespace orvisk::sacd::verify {

namespace registry = sacd_core::conformance::registry;
using Tag = registry::CheckOutcome::Tag;

// Three answers: false on the first failed check that is not an audio one, even if earlier checks
// were undecided; nothing when a check is missing, undecided or could not read; true otherwise.
// Failed audio checks do not change the verdict.
std::optional<bool> structure_verdict(const registry::Result& results, std::size_t catalogue_size) {
  bool unsettled = results.size() < catalogue_size;
  for (const auto& [id, outcome] : results) {
    if (outcome.tag == Tag::Fail && !audio_check::is_audio_check(id.text())) return false;
    if (outcome.tag == Tag::Undecidable || outcome.tag == Tag::IoUnavailable) unsettled = true;
  }
  if (unsettled) return std::nullopt;
  return true;
}

void sort_outcomes(VerifyReport& report, const registry::Result& results, std::size_t catalogue_size) {
  for (const auto& [id, outcome] : results) {
    const std::string name(id.text());
    switch (outcome.tag) {
      case Tag::Pass: ++report.checks_passed; break;
      case Tag::Fail:
        (audio_check::is_audio_check(name) ? report.audio_violations : report.violations)
            .push_back(diag_render::conformance_line(name, outcome.text));
        break;
      case Tag::NotApplicable: break;
      // Each entry is the check's technical detail: the window words what
      // the list means once, above it.
      case Tag::Undecidable: report.undecidable.push_back(fmt::format("{}: {}", name, outcome.text)); break;
      case Tag::IoUnavailable: report.unreadable.push_back(fmt::format("{}: {}", name, outcome.text)); break;
    }
  }
  report.checks_run = static_cast<std::uint32_t>(results.size());
  // The comparison guards the unsigned subtraction, which would wrap if there were more results
  // than catalogue entries.
  report.checks_missing =
      catalogue_size > results.size() ? static_cast<std::uint32_t>(catalogue_size - results.size()) : 0;
  report.conformant = structure_verdict(results, catalogue_size);
}

std::expected<VerifyReport, sacd_core::error::SacdError> verify_iso(
    const std::filesystem::path& path, std::optional<std::span<const sacd_core::reflow::SeekIndexCount>> seek_counts) {
  auto disc = sacd_core::read::import_iso(path);
  if (!disc) return std::unexpected(disc.error());

  VerifyReport report;
  const auto desc = disc->is_not_an_image() ? std::nullopt : sacd_core::describe::DiscDescription::from_disc(*disc);
  // Returns before ok and readable are set and before any check runs, so the counts and verdict
  // stay as constructed.
  if (!desc) {
    report.output = i18n::t("verify.reread_failed");
    return report;
  }
  for (const auto& area : desc->areas)
    for (const auto& track : area.tracks)
      if (track.title && !track.title->empty()) ++report.titled_tracks;

  auto laid_out = trevane::describe_render::render(*desc, path.c_str(), {}, false);
  report.output = std::move(laid_out.text);
  report.output_kinds = std::move(laid_out.kinds);
  report.output_column = laid_out.column;

  registry::ExtractedInputs inputs;
  inputs.seek_counts = seek_counts;
  sort_outcomes(report, registry::validate_targets(*disc, path, inputs), registry::CATALOGUE_SIZE);
  report.ok = true;
  report.readable = true;
  return report;
}

}  // namespace orvisk::sacd::verify
