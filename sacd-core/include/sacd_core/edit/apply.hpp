#pragma once
// Applying edits to a disc in memory. `apply_plan_with_grow` is the one entry
// for a whole plan: it works on a copy, tries each edit on a copy of the
// working disc (so a refused edit leaves no trace), and after the last edit
// proves that no text channel was left without text and no list pointer went
// stale. `apply_in_place_ungated` applies a single edit in place, without any
// gate; the text edits it dispatches to live here too.
#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>
#include <vector>

#include "sacd_core/edit/plan.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/records/edit_types.hpp"
#include "sacd_core/records/reflow.hpp"

namespace sacd_core::edit {

using edit_types::EditError;

// Where the library's messages for the user go (one line each). The library
// never writes to standard error itself; a caller without a sink drops them.
using MessageSink = std::function<void(std::string_view line)>;

// The source disc with the plan applied, or why the plan was refused: a
// plan-level rule or post-condition as its own error, a refused edit as
// PlanEditFailed with the edit's index. `source` is never changed.
std::expected<read::Disc, EditError> apply_plan_with_grow(const read::Disc& source, const EditPlan& plan,
                                                          const MessageSink& messages = {});

// Applies one edit to `disc` in place, without growth and without any gate.
// `within_plan` lets an area text edit empty the last used channel (the plan's
// post-conditions then remove it). On error `disc` may be partly changed:
// callers work on a copy. The repairs report what they did to `messages`.
std::expected<void, EditError> apply_in_place_ungated(read::Disc& disc, const MetadataEdit& edit, bool within_plan,
                                                      const MessageSink& messages = {});

// Whether every list each edited area declares still starts where its
// pointer says; a mismatch the source area already had (or an area the
// source lacks) is passed over.
std::expected<void, reflow::ReflowError> lists_still_where_their_pointers_say(
    const std::vector<read::DiscArea>& source, const std::vector<read::DiscArea>& edited);

// ---- text edits ----

// The disc is Spec_Version 1.30 or later (a parsed Master TOC at sector 510
// with major version 2 or more, or 1 with minor 30 or more).
bool disc_is_v13(const std::vector<read::Region>& head);

// Clearing (an empty value) a text of disc channel `locale` that an area does
// not carry: the disc declares that channel, or declares none at all.
bool erases_in_a_language_the_area_lacks(const std::vector<read::Region>& head, std::uint8_t locale,
                                         std::string_view value);

std::expected<void, EditError> apply_set_master_text(read::Disc& disc, std::uint8_t locale,
                                                     master_text::MasterField field, std::string_view value);
std::expected<void, EditError> apply_set_area_text(read::Disc& disc, std::uint8_t area, std::uint8_t locale,
                                                   area_toc::AreaTextField field, std::string_view value,
                                                   bool within_plan);
std::expected<void, EditError> apply_set_area_text_in_area_channel(read::Disc& disc, std::uint8_t area,
                                                                   std::uint8_t area_locale,
                                                                   area_toc::AreaTextField field,
                                                                   std::string_view value, bool within_plan);
std::expected<void, EditError> apply_set_track_text(read::Disc& disc, std::uint8_t area, std::uint8_t track,
                                                    std::uint8_t locale, track_text::TrackField field,
                                                    std::string_view value);
std::expected<void, EditError> apply_set_track_text_in_area_channel(read::Disc& disc, std::uint8_t area,
                                                                    std::uint8_t track, std::uint8_t area_locale,
                                                                    track_text::TrackField field,
                                                                    std::string_view value);

}  // namespace sacd_core::edit
