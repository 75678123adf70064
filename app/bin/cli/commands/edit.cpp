// The edit command's run order, from the command line to the exit code.
#include <algorithm>
#include <filesystem>

#include "commands.hpp"
#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/grow.hpp"
#include "orvisk/sacd/trevane/leftovers.hpp"
#include "orvisk/sacd/trevane/writeback.hpp"
#include "orvisk_cli/edit.hpp"
#include "sacd_core/conformance/issue_scan.hpp"
#include "sacd_core/edit/apply.hpp"
#include "sacd_core/edit/channel_states.hpp"
#include "sacd_core/layout/compile.hpp"
#include "sacd_core/layout/validate.hpp"
#include "sacd_core/safety/backup.hpp"
#include "sacd_core/safety/marker.hpp"

namespace orvisk_cli {

namespace fs = std::filesystem;
using orvisk::i18n::t;
using orvisk::i18n::t_args;
namespace writeback = orvisk::sacd::trevane::writeback;

namespace {

[[noreturn]] void end(const Refusal& r) {
  for (const auto& l : r.lines) err_line(l);
  exit_with(r.code);
}

[[noreturn]] void end(const std::vector<std::string>& lines, int code) { end(Refusal{lines, code}); }

// The lines of a plan the engine refused, before anything was written.
std::vector<std::string> plan_refusal_lines(const sacd_core::edit_types::EditError& error, const Plan& plan,
                                            const sacd_core::read::Disc& disc, const EditRequest& req,
                                            DiscLists& lists) {
  const auto named = orvisk::diag_render::name_the_overflowing_field(error, plan);
  const auto& inner = unwrap_plan_error(named);
  const std::string sentence =
      orvisk::diag_render::render_edit_error_localized_in(inner, orvisk::diag_render::area_kinds(disc.areas));
  if (inner.get_if<sacd_core::edit_types::EditError::Reflow>()) return structural_diagnostic(sentence);
  if (auto remedy = charset_remedy(named, plan, disc_text_channels(disc),
                                   sacd_core::authoring::dominant_isrc_country(disc.areas), import_words(req),
                                   first_channel_disc_texts(disc, lists).texts)) {
    std::vector<std::string> lines{"edit: " + remedy->fact + ".", "  " + remedy->need};
    if (remedy->command) lines.push_back("    " + *remedy->command);
    return lines;
  }
  std::vector<std::string> lines{"edit: " + sentence};
  for (auto& h : refusal_hint(named)) lines.push_back(h);
  return lines;
}

// A possibly half-written source is only read on the new-image road; the
// user is told what was found beside it.
std::optional<std::string> source_marker_warning(const fs::path& image) {
  const auto guard = sacd_core::marker::guard_for(image);
  const auto* hit = std::get_if<sacd_core::marker::Hit>(&guard);
  if (!hit) return std::nullopt;
  const std::string file = sacd_core::backup::display_text(hit->file);
  if (!hit->marker) return "edit: " + t_args("cli.edit_output_source_marker_unreadable", {{"marker", file}});
  return "edit: " + t_args("cli.edit_output_source_marker", {{"marker", file}, {"backup", hit->marker->backup_folder}});
}

// Each disc text channel the plan wrote text into, named as describe lists
// the edited disc (number, language and set), with how many texts went
// there: the channel a --locale or an import chose is never left unsaid.
// A channel is numbered as the plan leaves the list, after any later
// removal shifted it.
std::vector<std::string> written_channel_lines(const Plan& plan, const sacd_core::read::Disc& edited) {
  const auto channels = disc_text_channels(edited);
  std::vector<std::pair<std::size_t, std::size_t>> counts;  // channel, texts
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (!text_value(plan[i])) continue;
    const auto written = sacd_core::edit::disc_text_channel(plan[i]);
    if (!written) continue;
    std::optional<std::size_t> c = *written;
    for (std::size_t k = i + 1; k < plan.size() && c; ++k) {
      const auto* r = std::get_if<sacd_core::edit::edits::RemoveLocale>(&plan[k]);
      if (!r) continue;
      if (r->locale == *c) c.reset();
      else if (r->locale < *c) --*c;
    }
    if (!c || *c >= channels.size()) continue;
    auto at = std::ranges::find(counts, *c, &std::pair<std::size_t, std::size_t>::first);
    if (at == counts.end()) counts.emplace_back(*c, 1);
    else ++at->second;
  }
  std::ranges::sort(counts);
  std::vector<std::string> out;
  for (const auto& [c, n] : counts) {
    const auto& [lang, code] = channels[c];
    out.push_back("  " + t_args("cli.edit_wrote_channel",
                                {{"n", std::to_string(c)},
                                 {"lang", std::string{static_cast<char>(lang[0]), static_cast<char>(lang[1])}},
                                 {"set", orvisk::diag_render::charset_code_name_in(code, "charsetShort")},
                                 {"count", std::to_string(n)}}));
  }
  return out;
}

void report_in_place(const orvisk::model::SaveReport& report) {
  if (!report.collateral.empty()) {
    out_line(t("cli.run_inplace_collateral_heading"));
    for (const auto& c : report.collateral) out_line("  - " + c);
  }
  // A rebuilt image was replaced whole, not edited in place: the report says
  // one of the two, never both.
  const auto* patched = std::get_if<orvisk::model::SectorPatch>(&report.write_method);
  out_line(t(patched ? "cli.run_inplace_done" : "cli.run_rebuilt_done"));
  out_line("  " + t("cli.run_inplace_backup") + ": " + report.backup_path);
  if (patched) out_line("  " + t("cli.run_inplace_sectors_written") + ": " + std::to_string(patched->sectors));
  out_line("  " + t_args("cli.run_inplace_final_size", {{"bytes", std::to_string(report.iso_size_after)}}));
  const std::size_t k = std::min(report.pre_existing_warning_count, report.warnings.size());
  const std::vector<std::string> pre(report.warnings.begin(), report.warnings.begin() + static_cast<std::ptrdiff_t>(k));
  const std::vector<std::string> rest(report.warnings.begin() + static_cast<std::ptrdiff_t>(k), report.warnings.end());
  for (const auto& l : warning_lines(pre, rest)) err_line("  " + l);
}

// Applies the plan to a copy, cutting imported performer credits to names
// where the track text would not fit; the plan keeps the cut values and each
// cut is reported on standard error.
std::expected<sacd_core::read::Disc, sacd_core::edit_types::EditError> fit_to_budget(
    const sacd_core::read::Disc& disc, Plan& plan, const orvisk::release_apply::CreditMap& credits,
    const orvisk::release_apply::TextTransform& transform) {
  sacd_core::edit::EditPlan fitted{plan};
  auto result = orvisk::release_apply::apply_plan_with_credit_budget_fit(disc, fitted, credits, transform);
  plan = std::move(fitted.edits);
  if (!result) return std::unexpected(std::move(result.error()));
  for (const auto& n : result->notices)
    err_line(t_args("cli.edit_instruments_trimmed",
                    {{"track", std::to_string(n.track)}, {"area", std::to_string(n.area + 1)}}));
  return std::move(result->disc);
}

}  // namespace

std::vector<std::string> unverified_lines(const writeback::UnverifiedWrite& w) {
  std::vector<std::string> lines = w.lines();
  if (!lines.empty() && !lines.front().starts_with("edit: ")) lines.front() = "edit: " + lines.front();
  for (std::size_t i = 1; i < lines.size(); ++i) lines[i] = "  " + lines[i];
  lines.push_back("  " + t("cli.unverified_choices"));
  lines.push_back("    " + t_args("cli.unverified_recheck", {{"iso", w.iso_path}}));
  lines.push_back("    " + t_args("cli.unverified_rollback", {{"backup", w.backup_path}}));
  lines.push_back("    " + t_args("cli.unverified_leave", {{"marker", w.marker_path}}));
  return lines;
}

void edit_cmd(const Args& args) {
  // 1. The command line.
  auto parsed = parse_edit_args(args);
  if (!parsed) {
    err_line(edit_arg_refusal(parsed.error()));
    if (parsed.error().kind == EditArgError::Kind::NoImagePath) print_usage();
    exit_with(2);
  }
  const EditRequest& req = *parsed;
  const fs::path image(req.image_path);

  // 2. Where the backup goes. The folder keeps the bytes of the path as
  // given; only its printed form is made safe for a terminal.
  std::string backup_folder;
  if (std::holds_alternative<EditSafety::BesideImage>(req.safety.mode)) {
    backup_folder = image.parent_path().native();
    if (backup_folder.empty()) backup_folder = ".";
    if (!req.dry_run) out_line(t_args("cli.edit_backup_next_to_image", {{"dir", backup_folder}}));
  } else if (const auto* b = std::get_if<EditSafety::BackupInto>(&req.safety.mode)) {
    backup_folder = b->folder;
  }

  // 3. The image.
  auto imported = sacd_core::read::import_iso(image);
  if (!imported)
    end({"edit: " + t("cli.edit_could_not_read_image") + ": " + orvisk::diag_render::render_error(imported.error())}, 1);
  const sacd_core::read::Disc& disc = *imported;
  if (disc.is_not_an_image()) end({"edit: " + t("cli.edit_not_sacd")}, 1);

  // 4-6. Web-link values, the field-edit tokens and their keys.
  DiscLists lists(disc);
  if (auto r = check_weblink_values(req, disc, lists)) end(*r);
  Plan plan;
  std::vector<KeyOrigin> origins;
  if (auto r = plan_from_tokens(req.field_edit_tokens, plan, origins)) end(*r);

  // 7. The online import goes in front of the field edits, its key in
  // front of theirs.
  orvisk::release_apply::CreditMap credits;
  bool import_normalizes = false;
  std::uint8_t import_channel = 0;
  if (req.source != OnlineSource::None) {
    auto imported_release = import_release(req, disc, lists, plan);
    if (!imported_release) end(imported_release.error());
    // After the channels the command line declares anew (the --set-locale a
    // refusal proposes with the import): the imported text is written in
    // the sets those leave.
    auto at = plan.begin();
    while (at != plan.end() && std::holds_alternative<sacd_core::edit::edits::SetLocaleHeader>(*at)) ++at;
    const auto declared = static_cast<std::size_t>(at - plan.begin());
    plan.insert(at, imported_release->edits.begin(), imported_release->edits.end());
    origins.insert(origins.begin(), std::move(imported_release->origin));
    credits = orvisk::release_apply::shift_credit_indices(std::move(imported_release->credits), declared);
    import_normalizes = imported_release->normalize;
    import_channel = imported_release->channel;
  }

  // 8. The pending records.
  if (auto r = resolve_pending(req, disc, lists, plan, origins)) end(*r);

  // A language the plan adds needs a text of its own at disc level.
  for (const auto& n : give_added_channels_disc_text(disc, lists, plan)) out_line(n);

  // 9. Repairs.
  const RepairChoice scan = req.repair_standard ? scan_repairs(image, disc) : RepairChoice{};
  add_repairs(req, scan, plan);
  if (scan.remove_channel) credits = orvisk::release_apply::shift_credit_indices(credits, 1);

  // 10. Nothing to change.
  if (plan.empty() && !req.normalize && !req.title_case && !req.repair_shared_text)
    end({"edit: " + t("cli.edit_no_field")}, 2);

  // 11. What the disc needs before its text can be written.
  const std::size_t before_prefix = plan.size();
  auto notices = prefix_operations(req, req.normalize || scan.normalize || import_normalizes, disc, plan);
  if (!notices) end(notices.error());
  credits = orvisk::release_apply::shift_credit_indices(credits, plan.size() - before_prefix);
  for (const auto& n : *notices) out_line(n);

  // 12-14. Transliteration, title case, substitution.
  if (req.translit)
    for (const auto& w : transliterate_plan(plan)) err_line(w);
  if (req.title_case) title_case_plan(disc, lists, req.title_case_channel, plan, origins);
  if (req.replace_unsupported) replace_unsupported_in_plan(disc, plan);

  // 15. Character sets: warnings, then the channels the plan needs.
  const ChannelSeeds seeds = plan_charset_seeds(disc);
  for (const auto& w : unencodable_warning_lines(seeds, plan, origins)) err_line(w);
  if (auto r = check_plan_channels(seeds, disc, plan)) end(*r);

  // 16. The save target.
  const auto target = check_save_target(req, backup_folder);

  // Performer credits cut to names read like the rest of the imported text.
  // Applied, as the save applies it, to the disc with its kept copies in
  // their primaries' places.
  auto fit_credits = [&]() {
    sacd_core::read::Disc kept = disc;
    if (auto done = sacd_core::conformance::copies::keep_judged_copies(
            kept, sacd_core::conformance::copies::judge_copies(disc, image));
        !done)
      return std::expected<sacd_core::read::Disc, sacd_core::edit_types::EditError>(std::unexpected(done.error()));
    return fit_to_budget(kept, plan, credits, credit_transform(req, disc, plan, credits, import_channel));
  };

  // 17. The dry run: the save's preview, and nothing written. Imported
  // credits are fitted first, as the save fits them.
  if (req.dry_run) {
    if (!credits.empty()) (void)fit_credits();
    namespace grow = orvisk::sacd::trevane::grow;
    auto summary = grow::preview_edits(disc, image, plan);
    std::optional<CharsetRemedy> remedy;
    if (!summary.ok) {
      auto applied = sacd_core::edit::apply_plan_with_grow(disc, sacd_core::edit::EditPlan{plan});
      if (!applied) {
        remedy = charset_remedy(applied.error(), plan, disc_text_channels(disc),
                                sacd_core::authoring::dominant_isrc_country(disc.areas), import_words(req),
                                first_channel_disc_texts(disc, lists).texts);
        summary.errors = {remedy ? remedy->fact
                                 : orvisk::diag_render::render_edit_error_localized_in(
                                       unwrap_plan_error(applied.error()), orvisk::diag_render::area_kinds(disc.areas))};
      }
    }
    std::vector<std::string> refusals;
    if (target) refusals.push_back(target->reason());
    // The save itself would refuse an image an unfinished write may have
    // left half-written, or one it cannot write; the dry run says so
    // instead of promising a save.
    if (std::holds_alternative<EditSafety::OutputTo>(req.safety.mode)) {
      if (auto w = source_marker_warning(image)) summary.warnings.push_back(w->substr(6));
    } else {
      // In the save's order: a marker it would refuse comes first and alone.
      if (auto m = writeback::marker_refusal(image))
        refusals.push_back(*m);
      else if (auto w = writeback::write_refusal(image))
        refusals.push_back(*w);
    }
    for (const auto& l : dry_run_lines(summary, remedy, refusals)) out_line(l);
    exit_with(summary.ok && refusals.empty() ? 0 : 1);
  }


  // 18. A refused target.
  if (target) end({"edit: " + target->reason()}, target->code());

  // 19. The plan applied to a copy, as the write will apply it.
  auto edited = fit_credits();
  if (!edited) end(plan_refusal_lines(edited.error(), plan, disc, req, lists), 1);

  // 20. The layout it leads to.
  const auto compiled = sacd_core::layout::compile_layout(*edited);
  const auto issues = sacd_core::layout::validate_layout(compiled.regions);
  if (!issues.empty()) {
    if (sacd_core::conformance::edited_issues_all_repairable_drift(compiled.regions, disc, image)) {
      std::vector<std::string> lines{
          "edit: " + t_args("cli.edit_save_impossible", {{"reason", t("cli.repair_drift_reason")}})};
      for (auto& l : repair_standard_advice()) lines.push_back(l);
      end(lines, 1);
    }
    std::string joined;
    for (std::size_t i = 0; i < issues.size(); ++i) joined += (i ? "; " : "") + issues[i].text;
    end(structural_diagnostic(t_args("cli.edit_layout_check_failed",
                                     {{"count", std::to_string(issues.size())}, {"joined", joined}})),
        1);
  }

  // 21. A new image.
  if (const auto* out = std::get_if<EditSafety::OutputTo>(&req.safety.mode)) {
    if (auto w = source_marker_warning(image)) err_line(*w);
    run_output(image, disc, compiled, out->file, req.force);
    for (const auto& l : written_channel_lines(plan, *edited)) out_line(l);
    return;
  }

  // 22. In place. What an earlier save that was stopped left beside the
  // image is named first, and its partial copies go.
  for (const auto& line : writeback::leftover_lines(writeback::sweep_leftovers(image))) out_line(line);
  auto saved = writeback::save_edits_typed(image, sacd_core::edit::EditPlan{plan}, fs::path(backup_folder));
  if (!saved) {
    const auto& e = saved.error();
    if (const auto* r = std::get_if<writeback::EditRefused>(&e)) {
      std::vector<std::string> lines{"edit: " + orvisk::diag_render::render_edit_error_localized_in(
                                                    unwrap_plan_error(r->error), std::nullopt)};
      for (auto& h : refusal_hint(r->error)) lines.push_back(h);
      end(lines, 1);
    }
    if (const auto* r = std::get_if<writeback::Refused>(&e)) end({"edit: " + r->sentence}, 1);
    end(unverified_lines(std::get<writeback::Unverified>(e).write), 2);
  }
  report_in_place(*saved);
  for (const auto& l : written_channel_lines(plan, *edited)) out_line(l);
}

namespace commands::edit {
void run(const Args& args) { edit_cmd(args); }
}  // namespace commands::edit

}  // namespace orvisk_cli
