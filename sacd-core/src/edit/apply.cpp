// The plan driver and the single-edit dispatch.
#include <algorithm>
#include <fmt/format.h>
#include <optional>
#include <type_traits>

#include "sacd_core/edit/apply.hpp"
#include "sacd_core/edit/channel_states.hpp"
#include "sacd_core/edit/channels.hpp"
#include "sacd_core/edit/list_guard.hpp"
#include "sacd_core/edit/plan_rules.hpp"
#include "sacd_core/layout/mirrors.hpp"

namespace sacd_core::edit {

namespace {

template <class T>
const T* first_of(const std::vector<read::Region>& block) {
  for (const auto& r : block)
    if (const auto* t = r.get_if<T>()) return t;
  return nullptr;
}

std::expected<void, EditError> dispatch(read::Disc& disc, const MetadataEdit& edit, bool within_plan) {
  return std::visit(
      [&](const auto& e) -> std::expected<void, EditError> {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, edits::SetMasterTextField> ||
                      std::is_same_v<T, edits::SetMasterTextPhonetic>) {
          return apply_set_master_text(disc, e.locale, e.field, e.value);
        } else if constexpr (std::is_same_v<T, edits::SetAreaTextField>) {
          return apply_set_area_text(disc, e.area, e.locale, e.field, e.value, within_plan);
        } else if constexpr (std::is_same_v<T, edits::SetAreaTextFieldInAreaChannel>) {
          return apply_set_area_text_in_area_channel(disc, e.area, e.area_locale, e.field, e.value, within_plan);
        } else if constexpr (std::is_same_v<T, edits::SetTrackField> || std::is_same_v<T, edits::SetTrackPhonetic>) {
          return apply_set_track_text(disc, e.area, e.track, e.locale, e.field, e.value);
        } else if constexpr (std::is_same_v<T, edits::SetTrackFieldInAreaChannel> ||
                             std::is_same_v<T, edits::SetTrackPhoneticInAreaChannel>) {
          return apply_set_track_text_in_area_channel(disc, e.area, e.track, e.area_locale, e.field, e.value);
        } else {
          // Disc-level, list, channel and repair edits come with later work;
          // refusing them keeps a plan from passing as applied when it was not.
          return std::unexpected(EditError::Sacd{fmt::format("{} cannot be applied yet", name(edit))});
        }
      },
      edit);
}

bool is_track_text_edit(const MetadataEdit& edit) {
  return std::holds_alternative<edits::SetTrackField>(edit) || std::holds_alternative<edits::SetTrackPhonetic>(edit) ||
         std::holds_alternative<edits::SetTrackFieldInAreaChannel>(edit) ||
         std::holds_alternative<edits::SetTrackPhoneticInAreaChannel>(edit);
}

// How the driver answers a refused edit: by making room for it (growing or
// creating the area's Track_Text, once per area and plan, or placing its
// web-link list) and trying it again, or by ending the plan.
enum class Reaction : std::uint8_t { EndPlan, GrowTrackText, PlaceWebLinks, CreateTrackText };

Reaction reaction_to(const EditError& error, const MetadataEdit& edit) {
  if (const auto* too_long = error.get_if<EditError::FieldTooLong>()) {
    if (too_long->field == "TrackText.block" && is_track_text_edit(edit)) return Reaction::GrowTrackText;
    if (too_long->field == "TrackWebLinkList.block" && std::holds_alternative<edits::SetAreaWebLinks>(edit))
      return Reaction::PlaceWebLinks;
  }
  if (error.get_if<EditError::TrackTextAbsentCreatable>()) return Reaction::CreateTrackText;
  return Reaction::EndPlan;
}

bool track_text_holds_text(const track_text::TrackText& tt) {
  return std::ranges::any_of(tt.entries, [](const auto& column) {
    return std::ranges::any_of(column, [](const track_text::EntrySlot& s) {
      return s && std::ranges::any_of(s->entry.fields, [](const track_text::TextField& f) { return !f.text.empty(); });
    });
  });
}

// The area's channels the plan left without text: trailing ones are removed
// (in TOC-1 and TOC-2), any other is refused.
std::expected<void, EditError> area_post_conditions(read::Disc& working, const read::Disc& source, std::size_t i) {
  read::DiscArea& area = working.areas[i];
  const auto* toc = first_of<area_toc::AreaToc>(area.toc_1);
  if (!toc || toc->text_channels.empty() || toc->track_count == 0 || toc->text_channels[0] == 0) return {};
  const auto area_no = static_cast<std::uint8_t>(i);

  const auto after = authoring::text_channel_states(area.toc_1);
  const auto before = i < source.areas.size() ? authoring::text_channel_states(source.areas[i].toc_1)
                                              : std::vector<authoring::ChannelState>{};
  const auto emptied = authoring::plan_introduced_empties(after, before);

  const auto* tt = first_of<track_text::TrackText>(area.toc_1);
  const auto* source_tt = i < source.areas.size() ? first_of<track_text::TrackText>(source.areas[i].toc_1) : nullptr;
  const bool titles_emptied = tt && !track_text_holds_text(*tt) && (!source_tt || track_text_holds_text(*source_tt));

  if (std::ranges::none_of(emptied, [](bool b) { return b; })) {
    if (titles_emptied) return std::unexpected(EditError::TrackTextTableEmptied{area_no});
    return {};
  }
  if (toc->list_pointers.track_text_ptr != 0 && !tt)
    return std::unexpected(EditError::OpaqueTrackTextBlocksLocaleEdit{area_no});
  if (titles_emptied) return std::unexpected(EditError::TrackTextTableEmptied{area_no});

  // Only trailing channels can go: removing one that stands before a channel
  // with text would renumber the channels after it.
  std::size_t keep = 0;
  for (std::size_t j = emptied.size(); j > 0; --j)
    if (!emptied[j - 1]) {
      keep = j;
      break;
    }
  const bool gap =
      std::any_of(emptied.begin(), emptied.begin() + static_cast<std::ptrdiff_t>(keep), [](bool b) { return b; });
  if (gap || (tt && keep == 0)) return std::unexpected(EditError::AreaTextClearWouldStrandChannel{area_no});
  const bool has_track_text = tt != nullptr;
  for (std::size_t j = emptied.size(); j > keep; --j)
    if (auto ok = authoring::remove_text_channel(area.toc_1, static_cast<std::uint8_t>(j - 1), area_no); !ok)
      return ok;
  if (auto ok = authoring::sync_toc_2_area_toc_from_primary(area); !ok) return ok;
  if (has_track_text) return authoring::sync_toc_2_track_text_from_primary(area);
  return {};
}

}  // namespace

std::expected<void, EditError> apply_in_place_ungated(read::Disc& disc, const MetadataEdit& edit, bool within_plan) {
  if (disc.is_not_an_image()) return std::unexpected(EditError::DiscNotTyped{});
  if (auto ok = check_field_selector(edit); !ok) return ok;
  auto done = dispatch(disc, edit, within_plan);
  if (done) return done;
  EditError error = std::move(done.error());
  if (auto* c = error.get_if<EditError::CharacterNotInCharset>(); c && !c->locale) c->locale = disc_text_channel(edit);
  return std::unexpected(std::move(error));
}

std::expected<void, reflow::ReflowError> lists_still_where_their_pointers_say(
    const std::vector<read::DiscArea>& source, const std::vector<read::DiscArea>& edited) {
  for (std::size_t i = 0; i < edited.size(); ++i) {
    auto now = reflow::declared_lists_start_at_their_pointers(edited[i], i);
    if (now) continue;
    if (i >= source.size() || !reflow::declared_lists_start_at_their_pointers(source[i], i)) continue;
    return now;
  }
  return {};
}

std::expected<read::Disc, EditError> apply_plan_with_grow(const read::Disc& source, const EditPlan& plan,
                                                          const MessageSink& /*messages*/) {
  if (auto ok = check_plan_rules(source, plan); !ok) return std::unexpected(ok.error());
  read::Disc working = source;
  if (plan.edits.empty()) return working;

  for (std::size_t i = 0; i < plan.edits.size(); ++i) {
    read::Disc attempt = working;
    auto done = apply_in_place_ungated(attempt, plan.edits[i], true);
    if (done) {
      working = std::move(attempt);
      continue;
    }
    switch (reaction_to(done.error(), plan.edits[i])) {
      case Reaction::GrowTrackText:
      case Reaction::PlaceWebLinks:
      case Reaction::CreateTrackText:
        // Making room (growing or creating Track_Text, placing a web-link
        // list) comes with the growth of Track_Text; until then these
        // signals end the plan like any other refusal.
      case Reaction::EndPlan:
        break;
    }
    return std::unexpected(EditError::PlanEditFailed{i, std::move(done.error())});
  }

  const auto master_emptied = authoring::plan_introduced_empties(authoring::master_channel_states(working),
                                                                 authoring::master_channel_states(source));
  if (std::ranges::any_of(master_emptied, [](bool b) { return b; }))
    return std::unexpected(EditError::MasterChannelHasNoText{});
  for (std::size_t i = 0; i < working.areas.size(); ++i)
    if (auto ok = area_post_conditions(working, source, i); !ok) return std::unexpected(ok.error());
  if (auto ok = lists_still_where_their_pointers_say(source.areas, working.areas); !ok)
    return std::unexpected(EditError::Reflow{ok.error()});
  return working;
}

}  // namespace sacd_core::edit
