// What a save would do, without doing it.
#include "orvisk/i18n.hpp"
#include "orvisk_cli/edit.hpp"
#include "sacd_core/text/utf8.hpp"

namespace orvisk_cli {

using orvisk::i18n::t;
using orvisk::i18n::t_args;

// Builds the report as a list of lines and returns it; nothing is printed here. The heading comes
// first, then the sizes if the summary is ok, then a single verdict, the reasons for a refusal,
// and last the collateral changes and warnings. The verdict depends on both the summary and the
// caller's refusals, so an ok summary with one refusal still shows its sizes but ends in "cannot
// save".
std::vector<std::string> dry_run_lines(const orvisk::sacd::trevane::grow::DiffSummary& s,
                                       const std::optional<CharsetRemedy>& remedy,
                                       const std::vector<std::string>& refusals) {
  std::vector<std::string> out{t("cli.dry_run.head")};
  // The label column is counted in characters, so that Cyrillic labels line
  // up as well as Latin ones.
  const char* labels[] = {"cli.dry_run.charset", "cli.dry_run.master_used", "cli.dry_run.stereo_used",
                          "cli.dry_run.mch_used", "cli.dry_run.will_grow"};
  // All five labels are measured, even those whose lines are left out later, so the value column
  // doesn't depend on which lines appear. With a widest label of 12 characters, width is 13 and a
  // 5-character label gets 8 spaces of padding.
  std::size_t width = 0;
  for (const char* k : labels) width = std::max(width, sacd_core::utf8::decode(t(k)).size());
  width += 1;
  auto labelled = [&](const char* key, const std::string& value) {
    const std::string label = t(key);
    const std::size_t n = sacd_core::utf8::decode(label).size();
    // The comparison keeps the unsigned subtraction from wrapping if a key outside the measured
    // list is ever passed.
    return "  " + label + std::string(width > n ? width - n : 0, ' ') + " " + value;
  };
  auto bytes_of = [](std::uint64_t used, std::uint64_t cap) {
    return t_args("cli.dry_run.bytes_of", {{"used", std::to_string(used)}, {"cap", std::to_string(cap)}});
  };
  const bool refusal_block = !s.ok || !refusals.empty();
  if (s.ok) {
    out.push_back("");
    if (!s.charset.empty()) out.push_back(labelled("cli.dry_run.charset", s.charset));
    out.push_back(labelled("cli.dry_run.master_used", bytes_of(s.master_text_used, 1984)));
    // Presence is tested, not size: a block with 0 bytes used still gets its line.
    if (s.stereo_block_used && s.stereo_block_cap)
      out.push_back(labelled("cli.dry_run.stereo_used", bytes_of(*s.stereo_block_used, *s.stereo_block_cap)));
    if (s.mch_block_used && s.mch_block_cap)
      out.push_back(labelled("cli.dry_run.mch_used", bytes_of(*s.mch_block_used, *s.mch_block_cap)));
    if (s.iso_will_grow_sectors != 0)
      out.push_back(labelled("cli.dry_run.will_grow",
                             t_args("cli.dry_run.sectors", {{"n", std::to_string(s.iso_will_grow_sectors)}})));
    out.push_back("");
    if (refusals.empty()) out.push_back("  " + t("cli.dry_run.can_save"));
  } else {
    out.push_back("");
  }
  if (refusal_block) {
    out.push_back("  " + t("cli.dry_run.cannot_save"));
    for (const auto& r : refusals) out.push_back("    - " + r);
    if (!s.ok) {
      // A repairable refusal shows one fixed reason and the standard advice instead; s.errors and
      // the remedy are then left out.
      if (!s.repairable_refusal) {
        for (const auto& e : s.errors) out.push_back("    - " + e);
        if (remedy) {
          out.push_back("");
          out.push_back("  " + remedy->need);
          if (remedy->command) out.push_back("    " + *remedy->command);
        }
      } else {
        out.push_back("    - " + t("cli.repair_drift_reason"));
        out.push_back("");
        for (const auto& l : repair_standard_advice()) out.push_back(l);
      }
    }
  }
  // Collateral changes and warnings are listed whatever the verdict.
  if (!s.collateral.empty()) {
    out.push_back("");
    out.push_back("  " + t("cli.dry_run.collateral_head"));
    for (const auto& c : s.collateral) out.push_back("    - " + c);
  }
  if (!s.warnings.empty()) {
    out.push_back("");
    out.push_back("  " + t("cli.dry_run.warnings_head"));
    for (const auto& w : s.warnings) out.push_back("    - " + w);
  }
  return out;
}

}  // namespace orvisk_cli
