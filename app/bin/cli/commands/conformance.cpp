#include <optional>

#include "commands.hpp"
#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk_cli/reports.hpp"
#include "sacd_core/conformance/issue_scan.hpp"
#include "sacd_core/image/read.hpp"

namespace orvisk_cli::commands::conformance {

namespace {

using orvisk::i18n::t;
using orvisk::i18n::t_args;
namespace registry = sacd_core::conformance::registry;
namespace cf = sacd_core::conformance;
using Tag = registry::CheckOutcome::Tag;

[[noreturn]] void refuse(const std::string& text) {
  err_line("conformance: " + text);
  exit_with(2);
}

[[noreturn]] void no_path() {
  err_line("conformance: " + t("cli.verify_no_path"));
  err_line("");
  print_usage();
  exit_with(2);
}

std::string_view category_name(cf::Category c) {
  switch (c) {
    case cf::Category::Repairable: return "Repairable";
    case cf::Category::Unusual: return "Unusual";
    case cf::Category::Broken: return "Broken";
  }
  return "Broken";
}

}  // namespace

void run(const Args& args) {
  refuse_repeated_flags("conformance", args);
  if (args.empty()) no_path();
  std::optional<std::string> path;
  bool all = false;
  bool audio = false;
  std::optional<std::string> dsf, dff, edit_master;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--all") {
      all = true;
    } else if (a == "--audio") {
      audio = true;
    } else if (a == "--dsf") {
      dsf = flag_value(args, i, "conformance", a);
    } else if (a == "--dff") {
      dff = flag_value(args, i, "conformance", a);
    } else if (a == "--edit-master") {
      edit_master = flag_value(args, i, "conformance", a);
    } else if (!a.empty() && a[0] == '-') {
      refuse(t("cli.verify_unknown_flag") + ": " + a);
    } else if (path) {
      refuse(t("cli.verify_extra_argument") + ": " + a);
    } else {
      path = a;
    }
  }
  if (!path) no_path();
  if (dsf) refuse_not_available("conformance", "--dsf");
  if (dff) refuse_not_available("conformance", "--dff");
  if (edit_master) refuse_not_available("conformance", "--edit-master");

  auto disc = sacd_core::read::import_iso(*path);
  if (!disc) refuse(orvisk::diag_render::render_error(disc.error()));
  if (disc->is_not_an_image()) {
    err_line("conformance: " + t("cli.conf_not_sacd"));
    hint_if_2064(*path, "conformance");
    exit_with(2);
  }

  const auto results = registry::validate_targets(*disc, std::filesystem::path(*path), {});
  const auto counts = reports::conformance_counts(results, registry::CATALOGUE_SIZE);
  out_line(t_args("cli.conf_report_for", {{"path", *path}}));
  out_line(t_args("cli.conf_counts", {{"total", std::to_string(counts.total)},
                                      {"pass", std::to_string(counts.pass)},
                                      {"fail", std::to_string(counts.fail)},
                                      {"na", std::to_string(counts.na)},
                                      {"undec", std::to_string(counts.undec)},
                                      {"io", std::to_string(counts.io)}}));
  if (counts.missing > 0) {
    out_line(t_args("cli.conf_partial", {{"missing", std::to_string(counts.missing)},
                                         {"total", std::to_string(counts.total + counts.missing)}}));
  }

  const auto findings = cf::scan_path(*path);
  std::uint64_t broken = 0;
  bool any_repairable = false;
  for (const auto& f : findings) {
    if (f.category == cf::Category::Broken && f.code != cf::FindingCode::NonStandardTextNoAutoFix) ++broken;
    any_repairable = any_repairable || f.repairable;
  }
  const auto details = reports::not_damage_details(findings, orvisk::i18n::ACTIVE.get());
  for (const auto& line : reports::conf_repair_lines(any_repairable, broken, details, counts.fail, counts.audio_fail))
    out_line(line);
  if (all) {
    for (const auto& f : findings)
      out_line(std::string("  finding ") + std::string(cf::name(f.code)) + " category=" +
               std::string(category_name(f.category)) + " repairable=" + (f.repairable ? "true" : "false"));
  }

  for (const auto& [id, outcome] : results)
    if (outcome.tag == Tag::Fail) out_line(orvisk::diag_render::conformance_line(id.text(), outcome.text));
  for (const auto& [id, outcome] : results)
    if (outcome.tag == Tag::IoUnavailable) out_line("I/O   " + std::string(id.text()) + "  " + outcome.text);
  for (const auto& [id, outcome] : results)
    if (outcome.tag == Tag::Undecidable) out_line("UNDEC " + std::string(id.text()) + "  " + outcome.text);
  if (all) {
    for (const auto& [id, outcome] : results) {
      if (outcome.tag == Tag::Pass) out_line("PASS  " + std::string(id.text()));
      if (outcome.tag == Tag::NotApplicable) out_line("N/A   " + std::string(id.text()));
    }
  }

  // The failing audio checks are among the lines above; the audio block
  // repeats them only with a full read of the audio.
  std::optional<orvisk::audio_check::AudioCheck> checked;
  if (audio) {
    auto result = run_audio_check(*path);
    if (!result) {
      err_line("conformance: " + result.error());
      exit_with(reports::conformance_audio_error_code(counts));
    }
    checked = std::move(*result);
    out_text(reports::audio_block(reports::quick_audio_lines(results), checked));
  } else {
    out_line(t("audio.only_start"));
  }
  if (const int code = reports::conformance_code(counts, checked); code != 0) exit_with(code);
}

}  // namespace orvisk_cli::commands::conformance
