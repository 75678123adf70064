#pragma once
// Applying an imported release's edit plan within the disc's text budget:
// when an area's track text will not fit even grown, the longest credited
// performer text is cut to names only and the plan tried again, one text at
// a time, until it fits or nothing is left to cut. Also the plan-position
// shift of the performer-credit map and the one-line area match report.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvisk/online/model.hpp"
#include "sacd_core/edit/apply.hpp"

namespace orvisk::release_apply {

// Plan position of a performer edit -> the release track's credits.
using CreditMap = std::unordered_map<std::size_t, std::vector<PerformerCredit>>;

struct TrimNotice {
  std::uint8_t area = 0;
  std::uint8_t track = 0;
  bool operator==(const TrimNotice&) const = default;
};

struct Fitted {
  sacd_core::read::Disc disc;
  std::vector<TrimNotice> notices;  // in the order the texts were cut
};

using ApplyPlan = std::function<std::expected<sacd_core::read::Disc, sacd_core::edit::EditError>(
    const sacd_core::read::Disc&, const sacd_core::edit::EditPlan&)>;
// What the caller does to every imported text (transliteration, title case,
// substitution); the names-only replacement goes through it too, so a cut
// text reads like the others.
using TextTransform = std::function<std::string(std::string)>;

// The plan keeps its cut values whether or not it finally fits.
std::expected<Fitted, sacd_core::edit::EditError> apply_plan_with_credit_budget_fit(
    const sacd_core::read::Disc& disc, sacd_core::edit::EditPlan& plan, const CreditMap& credits,
    const TextTransform& transform = {}, const ApplyPlan& apply = {});

CreditMap shift_credit_indices(const CreditMap& credits, std::size_t offset);

std::string import_area_line(bool is_stereo, std::size_t matched, std::size_t area_tracks,
                             std::size_t release_tracks, bool nameless);

}  // namespace orvisk::release_apply
