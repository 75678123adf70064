/*
 * Applies an edit plan to a disc and, when the track texts do not fit, shortens performer credits
 * one by one until they do. Each round tries the whole plan, and an overflow makes it replace the
 * longest performer text that can still be cut with its names-only form. The cuts are made in the
 * caller's plan and listed as notices. Helpers shift credit positions by an offset and word the
 * result of matching a release to an area.
 */
#include "orvisk/online/credit_fit.hpp"

#include <limits>
#include <optional>
#include <tuple>

#include "orvisk/i18n.hpp"
#include "orvisk/online/release_apply.hpp"

namespace orvisk::release_apply {
namespace {

using sacd_core::edit::EditError;
using sacd_core::edit::EditPlan;
namespace edits = sacd_core::edit::edits;

// Only a track-text block that overflows is answered by cutting.
bool track_text_overflow(const EditError& error) {
  // A failed plan edit wraps the error behind it, so the chain is followed to its end before the
  // field is tested.
  const EditError* e = &error;
  while (const auto* wrapped = e->get_if<EditError::PlanEditFailed>()) e = &*wrapped->source;
  const auto* too_long = e->get_if<EditError::FieldTooLong>();
  return too_long != nullptr && too_long->field == "TrackText.block";
}

}  // namespace

std::expected<Fitted, EditError> apply_plan_with_credit_budget_fit(const sacd_core::read::Disc& disc,
                                                                   EditPlan& plan, const CreditMap& credits,
                                                                   const TextTransform& transform,
                                                                   const ApplyPlan& apply) {
  // Credits are keyed by position in plan.edits, and at throws for a missing one, so the loop
  // below tests contains first.
  auto names_only = [&](std::size_t j) {
    std::string text = format_performer_names_only(credits.at(j));
    return transform ? transform(std::move(text)) : text;
  };
  std::vector<bool> trimmed(plan.edits.size(), false);
  std::vector<TrimNotice> notices;
  // Each round that does not return marks one more edit as trimmed, and a trimmed edit is not
  // chosen again, so the loop ends. Three credits mean at most four attempts.
  while (true) {
    auto attempt = apply ? apply(disc, plan) : sacd_core::edit::apply_plan_with_grow(disc, plan);
    if (attempt) return Fitted{std::move(*attempt), std::move(notices)};
    if (!track_text_overflow(attempt.error()) || plan.edits.empty()) return std::unexpected(std::move(attempt.error()));

    std::optional<std::size_t> chosen;
    std::string chosen_text;
    for (std::size_t j = 0; j < plan.edits.size(); ++j) {
      if (trimmed[j] || !credits.contains(j)) continue;
      const auto* edit = std::get_if<edits::SetTrackField>(&plan.edits[j]);
      if (edit == nullptr || edit->field != sacd_core::edit::TrackField::Performer) continue;
      std::string replacement = names_only(j);
      // Text already in its names-only form has nothing to give, so it is passed over without a
      // notice.
      if (edit->value == replacement) continue;
      if (chosen) {
        // Area and track are negated so that the larger tuple wins: at equal length and area,
        // track 2 (-2) beats track 5 (-5). On a full tie the earlier edit stays.
        const auto& best = std::get<edits::SetTrackField>(plan.edits[*chosen]);
        // Longest first; then the smaller (area, track); then the earlier.
        if (std::tuple(edit->value.size(), -int{edit->area}, -int{edit->track}) <=
            std::tuple(best.value.size(), -int{best.area}, -int{best.track})) {
          continue;
        }
      }
      chosen = j;
      chosen_text = std::move(replacement);
    }
    if (!chosen) return std::unexpected(std::move(attempt.error()));
    auto& edit = std::get<edits::SetTrackField>(plan.edits[*chosen]);
    // This changes the caller's plan, and the cut stays even when a later round fails.
    edit.value = std::move(chosen_text);
    trimmed[*chosen] = true;
    notices.push_back({edit.area, edit.track});
  }
}

CreditMap shift_credit_indices(const CreditMap& credits, std::size_t offset) {
  CreditMap out;
  for (const auto& [position, list] : credits) {
    // A position that would overflow is dropped. Otherwise an offset of 3 moves position 2 to 5.
    if (position > std::numeric_limits<std::size_t>::max() - offset) continue;
    out.emplace(position + offset, list);
  }
  return out;
}

std::string import_area_line(bool is_stereo, std::size_t matched, std::size_t area_tracks,
                             std::size_t release_tracks, bool nameless) {
  const std::string area = i18n::t(is_stereo ? "release.area_stereo" : "release.area_mch");
  const auto n = [](std::size_t v) { return std::to_string(v); };
  // A partial match also names the remainder: 10 of 12 tracks leaves 2.
  if (matched > 0 && matched < area_tracks) {
    return i18n::t_args("release.area_some",
                        {{"area", area}, {"n", n(matched)}, {"of", n(area_tracks)}, {"rest", n(area_tracks - matched)}});
  }
  if (matched > 0) return i18n::t_args("release.area_all", {{"area", area}, {"n", n(matched)}, {"of", n(area_tracks)}});
  // Nothing matched from here on. A nameless release gets its own line only when the track counts
  // differ; with equal counts it shares the line below.
  if (nameless && area_tracks != release_tracks) {
    return i18n::t_args("release.area_none_nameless",
                        {{"area", area}, {"release", n(release_tracks)}, {"of", n(area_tracks)}});
  }
  if (area_tracks == release_tracks) return i18n::t_args("release.area_none_same_count", {{"area", area}});
  return i18n::t_args("release.area_none", {{"area", area}, {"release", n(release_tracks)}, {"of", n(area_tracks)}});
}

}  // namespace orvisk::release_apply
