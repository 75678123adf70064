#pragma once
// Laying the disc out again: everything that decides where the structures
// of an edited disc go and rewrites the pointers that name them.
//
// Flow: a disc's regions are compiled into one flat image description
// (`compile_layout`, with `region_lsns` for start sectors and
// `reflow::block_sectors` for TOC block sizes); `validate_layout` then proves
// its pointers, lists and copies agree, returning every contradiction as an
// English finding. The mirror operations (`authoring`) make the Master TOC,
// Master Text, Manufacturer and TOC-2 copies say what their primaries say
// before a disc is compiled, and `toc_a_*` tell how an area's two TOC blocks
// relate. A rewritten Track_WebLink_List or Index_List goes into the
// sectors its old list holds in both blocks when it has their size
// (`replace_*_list_in_place`). When an edit makes an area's text outgrow its
// place the areas behind it move; the bridge file systems in front of the SACD area then move
// with them through the windows of `bridge_windows` and the fs transform.
// `reflow::make_room_for_track_text` grows a Track_Text that overflows (into
// zero pads, else by moving the audio), `authoring::create_track_text_from_absent`
// inserts a missing one, and `authoring::place_weblink_list` places a resized
// web-link list the same two ways. `reflow::realign_access_lists_with`
// rebuilds a DST area's Access_Lists from where its frames start (the one
// place layout reads audio).
// Layout works on the disc in memory and returns new regions or a refusal
// (ReflowError, EditError); the one writer is `assemble`, which streams a
// compiled image into a new file beside its destination and renames it over
// the destination only once every byte is on the storage device.
#include "sacd_core/layout/access_realign.hpp"
#include "sacd_core/layout/bridge_move.hpp"
#include "sacd_core/layout/bridge_repair.hpp"
#include "sacd_core/layout/bridge_windows.hpp"
#include "sacd_core/layout/compile.hpp"
#include "sacd_core/layout/validate.hpp"
#include "sacd_core/layout/lists.hpp"
#include "sacd_core/layout/members.hpp"
#include "sacd_core/layout/relayout.hpp"
#include "sacd_core/layout/toc_gaps.hpp"
#include "sacd_core/layout/list_guard.hpp"
#include "sacd_core/layout/grow.hpp"
#include "sacd_core/layout/weblink_place.hpp"
#include "sacd_core/layout/mirrors.hpp"
#include "sacd_core/layout/assemble.hpp"
