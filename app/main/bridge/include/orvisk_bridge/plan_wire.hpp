#pragma once
// The edit plan as the page sends it (the "plan" argument of preview_changes
// and save_iso), read into the library's EditPlan. Shapes and widths only:
// whether an edit makes sense for the disc is the engine's to say when it
// applies the plan. The reader stops at the first fault and answers with its
// technical sentence (English, like every argument error); nothing in the
// plan is reordered, merged or dropped.
#include <expected>
#include <string>

#include "orvisk/online/strict_json.hpp"
#include "orvisk_bridge/call.hpp"
#include "sacd_core/edit/plan.hpp"

namespace orvisk::bridge {

// {"edits":[...]} or [[...]]; each edit an object naming its "op".
std::expected<sacd_core::edit::EditPlan, std::string> read_plan(const strict_json::Value& plan);

// The call's "plan" argument, or the argument error naming it.
Call::Arg<sacd_core::edit::EditPlan> plan_arg(const Call& call);

}  // namespace orvisk::bridge
