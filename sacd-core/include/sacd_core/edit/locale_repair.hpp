#pragma once
// The channel edits (adding, removing and re-declaring a disc-level text
// channel, in the Master TOC, all three Master Text copies and every area)
// and the repair edits, each applied to a disc in place. The repairs call the
// layout wing's operations and take their result; a repair that finds
// nothing to do says so through the message sink and leaves the disc as it
// was. Callers work on a copy: a refusal may leave the disc partly changed.
#include <expected>

#include "sacd_core/edit/apply.hpp"

namespace sacd_core::edit {

// Whether the edit is one of the kinds applied here.
bool is_locale_or_repair_edit(const MetadataEdit& edit);

std::expected<void, EditError> apply_locale_or_repair_edit(read::Disc& disc, const MetadataEdit& edit,
                                                           const MessageSink& messages);

}  // namespace sacd_core::edit
