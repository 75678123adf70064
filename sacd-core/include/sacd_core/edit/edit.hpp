#pragma once
// Metadata edits: the typed edits both front ends speak and the plans that
// order them.
//
// Flow: an edit plan is validated against the parsed disc, each edit picks
// the text channel and character set its text goes to, and the plan is
// applied to the disc's records in memory, asking the layout wing for room
// when a text no longer fits. Every refusal is an EditError naming what was
// refused and why; an edit never touches the image file, which only the save
// pipeline writes.
//
// The edit kinds and plans are `MetadataEdit` and `EditPlan`, and
// `check_plan_rules` holds a plan back before its first edit; a channel's
// character set comes from its table entry (`derive_master_charset`,
// `derive_area_charset`), never from its text; `authoring`'s channel states
// tell which channels hold no text and whether the disc needs normalising
// before any plan runs; `reflow::declared_lists_start_at_their_pointers`
// proves that no list pointer went stale. `authoring`'s channel operations
// find the Master TOC and Master Text sectors, map a disc-level channel to an
// area's channel, add a channel, change a channel's language and set, and
// collect a channel's stored text, and remove a channel from an area.
// `apply_plan_with_grow` runs a whole plan on a copy of the disc, each edit
// through `apply_in_place_ungated` on a copy of the working disc, and proves
// its post-conditions; messages for the user go to a sink the caller gives,
// never to standard error. `collateral_of_edit` compares the source with the
// edited disc and lists what the save changes besides the named fields, and
// `plan_text_locales` the disc-level channels a plan's text edits name.
#include "sacd_core/edit/apply.hpp"
#include "sacd_core/edit/channel_states.hpp"
#include "sacd_core/edit/channels.hpp"
#include "sacd_core/edit/charset.hpp"
#include "sacd_core/edit/collateral.hpp"
#include "sacd_core/edit/list_guard.hpp"
#include "sacd_core/edit/plan.hpp"
#include "sacd_core/edit/plan_rules.hpp"
