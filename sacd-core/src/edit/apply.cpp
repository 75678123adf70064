// The plan driver and the single-edit dispatch.
#include <algorithm>
#include <fmt/format.h>
#include <optional>
#include <type_traits>

#include "sacd_core/edit/apply.hpp"
#include "sacd_core/edit/channel_states.hpp"
#include "sacd_core/edit/channels.hpp"
#include "sacd_core/edit/locale_repair.hpp"
#include "sacd_core/describe/describe.hpp"
#include "sacd_core/layout/grow.hpp"
#include "sacd_core/layout/weblink_place.hpp"
#include "sacd_core/layout/list_guard.hpp"
#include "sacd_core/edit/plan_rules.hpp"
#include "sacd_core/edit/value_edits.hpp"
#include "sacd_core/layout/mirrors.hpp"

namespace sacd_core::edit {

namespace {

template <class T>
const T* first_of(const std::vector<read::Region>& block) {
  for (const auto& r : block)
    if (const auto* t = r.get_if<T>()) return t;
  return nullptr;
}

std::expected<void, EditError> dispatch(read::Disc& disc, const MetadataEdit& edit, bool within_plan,
                                        const MessageSink& messages) {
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
        } else if constexpr (requires { apply_value_edit(disc, e); }) {
          return apply_value_edit(disc, e);
        } else if (is_locale_or_repair_edit(edit)) {
          return apply_locale_or_repair_edit(disc, edit, messages);
        } else {
          // Disc-level, list, channel and repair edits come with later work;
          // refusing them keeps a plan from passing as applied when it was not.
          return std::unexpected(EditError::Sacd{fmt::format("{} cannot be applied yet", name(edit))});
        }
      },
      edit);
}

// How the driver answers a refused edit: by making room for it (growing or
// creating the area's Track_Text, once per area and plan, or placing its
// web-link list) and trying it again, or by ending the plan.
enum class Reaction : std::uint8_t { EndPlan, GrowTrackText, PlaceWebLinks, CreateTrackText };

Reaction reaction_to(const EditError& error, const MetadataEdit& edit) {
  if (const auto* too_long = error.get_if<EditError::FieldTooLong>()) {
    if (too_long->field == "TrackText.block" && track_text_area(edit)) return Reaction::GrowTrackText;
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
// (in TOC-1 and TOC-2), any other is refused. A plan that normalises starts
// from no channel at all (`normalised`): every channel it leaves empty is
// its own, even one the disc declared empty before.
std::expected<void, EditError> area_post_conditions(read::Disc& working, const read::Disc& source, std::size_t i,
                                                    bool normalised) {
  read::DiscArea& area = working.areas[i];
  const auto* toc = first_of<area_toc::AreaToc>(area.toc_1);
  if (!toc || toc->text_channels.empty() || toc->track_count == 0 || toc->text_channels[0] == 0) return {};
  const auto area_no = static_cast<std::uint8_t>(i);

  const auto after = authoring::text_channel_states(area.toc_1);
  const auto before = i < source.areas.size() && !normalised ? authoring::text_channel_states(source.areas[i].toc_1)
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
  if (gap || (tt && keep == 0)) {
    // The first channel left without text is the one the refusal names.
    const auto stranded = static_cast<std::size_t>(std::ranges::find(emptied, true) - emptied.begin());
    edit_types::Language language{};
    if (stranded < after.size() && after[stranded].header) language = after[stranded].header->first;
    return std::unexpected(EditError::AreaTextClearWouldStrandChannel{area_no, language});
  }
  const bool has_track_text = tt != nullptr;
  for (std::size_t j = emptied.size(); j > keep; --j)
    if (auto ok = authoring::remove_text_channel(area.toc_1, static_cast<std::uint8_t>(j - 1), area_no); !ok)
      return ok;
  if (auto ok = authoring::sync_toc_2_area_toc_from_primary(area); !ok) return ok;
  if (has_track_text) return authoring::sync_toc_2_track_text_from_primary(area);
  return {};
}

// The areas whose Track_Text this plan has grown or created: each happens at
// most once per area and plan.
struct RoomMade {
  std::vector<std::uint8_t> grown, created;
  static bool holds(const std::vector<std::uint8_t>& list, std::uint8_t area) {
    return std::ranges::find(list, area) != list.end();
  }
};

std::expected<read::Disc, EditError> try_on_copy(const read::Disc& disc, const MetadataEdit& edit,
                                                 const MessageSink& messages) {
  read::Disc attempt = disc;
  if (auto done = apply_in_place_ungated(attempt, edit, true, messages); !done) return std::unexpected(std::move(done.error()));
  return attempt;
}

std::expected<read::Disc, EditError> grown(const read::Disc& disc, std::uint8_t area, RoomMade& room) {
  auto bigger = reflow::make_room_for_track_text(disc, area);
  if (!bigger) return std::unexpected(EditError::Reflow{std::move(bigger.error())});
  room.grown.push_back(area);
  return std::move(*bigger);
}

// One edit of a plan on a copy of `working`: when it does not fit, the
// area's Track_Text grows (or is created, then grown if need be) and the
// edit runs again, or its web-link list is placed. Every refusal is the
// edit's own; the caller wraps it with the edit's index.
std::expected<read::Disc, EditError> apply_making_room(const read::Disc& working, const MetadataEdit& edit,
                                                       RoomMade& room, const MessageSink& messages) {
  auto first = try_on_copy(working, edit, messages);
  if (first) return first;
  switch (reaction_to(first.error(), edit)) {
    case Reaction::GrowTrackText: {
      const std::uint8_t area = *track_text_area(edit);
      if (RoomMade::holds(room.grown, area)) return first;
      auto bigger = grown(working, area, room);
      if (!bigger) return bigger;
      return try_on_copy(*bigger, edit, messages);
    }
    case Reaction::CreateTrackText: {
      const std::uint8_t area = first.error().get_if<EditError::TrackTextAbsentCreatable>()->area;
      if (RoomMade::holds(room.created, area)) return first;
      auto made = authoring::create_track_text_from_absent(working, area);
      if (!made) return made;
      room.created.push_back(area);
      auto second = try_on_copy(*made, edit, messages);
      if (second || RoomMade::holds(room.grown, area)) return second;
      const auto* too_long = second.error().get_if<EditError::FieldTooLong>();
      if (!too_long || too_long->field != "TrackText.block") return second;
      auto bigger = grown(*made, area, room);
      if (!bigger) return bigger;
      return try_on_copy(*bigger, edit, messages);
    }
    case Reaction::PlaceWebLinks: {
      // The placement writes the list itself: the edit does not run again.
      const auto& links = std::get<edits::SetAreaWebLinks>(edit);
      auto list = describe::emit_track_weblink_list(links.links);
      if (!list) return std::unexpected(std::move(list.error()));
      return authoring::place_weblink_list(working, links.area, *list);
    }
    case Reaction::EndPlan:
      break;
  }
  return first;
}

}  // namespace

std::expected<void, EditError> apply_in_place_ungated(read::Disc& disc, const MetadataEdit& edit, bool within_plan,
                                                      const MessageSink& messages) {
  if (disc.is_not_an_image()) return std::unexpected(EditError::DiscNotTyped{});
  if (auto ok = check_field_selector(edit); !ok) return ok;
  auto done = dispatch(disc, edit, within_plan, messages);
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
                                                          const MessageSink& messages) {
  if (auto ok = check_plan_rules(source, plan); !ok) return std::unexpected(ok.error());
  read::Disc working = source;
  if (plan.edits.empty()) return working;

  RoomMade room;
  for (std::size_t i = 0; i < plan.edits.size(); ++i) {
    auto next = apply_making_room(working, plan.edits[i], room, messages);
    if (!next) return std::unexpected(EditError::PlanEditFailed{i, std::move(next.error())});
    working = std::move(*next);
  }

  const bool normalised = std::ranges::any_of(plan.edits, [](const MetadataEdit& e) {
    return std::holds_alternative<edits::NormalizeEmptyTextChannels>(e);
  });
  const auto master_before =
      normalised ? std::vector<authoring::ChannelState>{} : authoring::master_channel_states(source);
  const auto master_emptied = authoring::plan_introduced_empties(authoring::master_channel_states(working), master_before);
  if (std::ranges::any_of(master_emptied, [](bool b) { return b; }))
    return std::unexpected(EditError::MasterChannelHasNoText{});
  for (std::size_t i = 0; i < working.areas.size(); ++i)
    if (auto ok = area_post_conditions(working, source, i, normalised); !ok) return std::unexpected(ok.error());
  if (auto ok = lists_still_where_their_pointers_say(source.areas, working.areas); !ok)
    return std::unexpected(EditError::Reflow{ok.error()});
  return working;
}

}  // namespace sacd_core::edit
