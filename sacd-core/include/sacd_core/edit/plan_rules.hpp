#pragma once
// The rules a plan as a whole must pass on the disc it is to change, before
// its first edit runs: the disc is typed, it needs no text normalisation
// (unless the plan starts by normalising), and no track text edit aims at an
// area whose declared Track Text could not be read.
#include <cstdint>
#include <expected>
#include <optional>

#include "sacd_core/edit/plan.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/records/edit_types.hpp"

namespace sacd_core::edit {

// The first rule the plan breaks, as its own error (not wrapped in
// PlanEditFailed). An empty plan is checked only for the untyped disc.
std::expected<void, edit_types::EditError> check_plan_rules(const read::Disc& disc, const EditPlan& plan);

// The area a track text edit (SetTrackField ... SetTrackPhoneticInAreaChannel)
// names; nothing for any other kind.
std::optional<std::uint8_t> track_text_area(const MetadataEdit& e);

// Whether the area's table of contents points at a Track Text block that
// could not be read: no track text edit can be written to it.
bool track_text_unreadable(const read::DiscArea& area);

}  // namespace sacd_core::edit
