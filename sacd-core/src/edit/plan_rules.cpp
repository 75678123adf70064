/*
 * Checks an edit plan against a disc without changing either. check_plan_rules first looks for
 * text channels that need normalizing, then uses track_text_area and track_text_unreadable to test
 * each track text edit against the area it names. The first broken rule is returned.
 */
#include "sacd_core/edit/plan_rules.hpp"

#include <type_traits>

#include "sacd_core/edit/channel_states.hpp"

namespace sacd_core::edit {

using edit_types::EditError;

std::optional<std::uint8_t> track_text_area(const MetadataEdit& e) {
  return std::visit(
      [](const auto& v) -> std::optional<std::uint8_t> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, edits::SetTrackField> || std::is_same_v<T, edits::SetTrackPhonetic> ||
                      std::is_same_v<T, edits::SetTrackFieldInAreaChannel> ||
                      std::is_same_v<T, edits::SetTrackPhoneticInAreaChannel>) {
          return v.area;
        } else {
          return std::nullopt;
        }
      },
      e);
}

// An absent Track_Text with a zero pointer counts as missing, not as unreadable.
bool track_text_unreadable(const read::DiscArea& area) {
  const area_toc::AreaToc* toc = nullptr;
  bool parsed_text = false;
  for (const auto& r : area.toc_1) {
    if (!toc) toc = r.get_if<area_toc::AreaToc>();
    parsed_text = parsed_text || r.get_if<track_text::TrackText>() != nullptr;
  }
  return toc && !parsed_text && toc->list_pointers.track_text_ptr != 0;
}

std::expected<void, EditError> check_plan_rules(const read::Disc& disc, const EditPlan& plan) {
  if (disc.is_not_an_image()) return std::unexpected(EditError::DiscNotTyped{});
  if (plan.edits.empty()) return {};

  // The front edit alone decides: a NormalizeEmptyTextChannels later in the plan does not lift the
  // refusal. The error then tells whether normalizing is possible, which requires all text to be
  // empty.
  if (!std::holds_alternative<edits::NormalizeEmptyTextChannels>(plan.edits.front())) {
    if (auto a = authoring::needs_text_normalization(disc.areas)) {
      if (authoring::all_text_empty(disc))
        return std::unexpected(EditError::EmptyTextChannelsRequireNormalizeFirst{static_cast<std::uint8_t>(*a)});
      return std::unexpected(EditError::NonStandardTextCannotNormalize{});
    }
  }

  for (const auto& e : plan.edits) {
    const auto a = track_text_area(e);
    // An area number out of range is skipped here, not reported.
    if (!a || *a >= disc.areas.size()) continue;
    if (track_text_unreadable(disc.areas[*a])) return std::unexpected(EditError::TrackTextUnreadable{*a});
  }
  return {};
}

}  // namespace sacd_core::edit
