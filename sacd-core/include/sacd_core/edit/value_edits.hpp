#pragma once
// The edits of values that are not text: the Master TOC's album set,
// catalogue numbers, genres, date and web link; an area's track offset; one
// track's ISRC or genre in the ISRC and genre list; and an area's two lists
// that are replaced whole, the track web links and the index marks. Each
// changes the primary record (the Master TOC at sector 510, the TOC-1 block)
// and brings its copies into line before it returns; the lists are written
// into both TOC blocks at once, in the sectors the old list holds.
#include <expected>

#include "sacd_core/edit/plan.hpp"
#include "sacd_core/image/read.hpp"

namespace sacd_core::edit {

using Applied = std::expected<void, edit_types::EditError>;

Applied apply_value_edit(read::Disc& disc, const edits::SetAlbumSet& e);
Applied apply_value_edit(read::Disc& disc, const edits::SetAlbumCatalogNumber& e);
Applied apply_value_edit(read::Disc& disc, const edits::SetDiscCatalogNumber& e);
Applied apply_value_edit(read::Disc& disc, const edits::SetAlbumGenre& e);
Applied apply_value_edit(read::Disc& disc, const edits::SetDiscGenre& e);
Applied apply_value_edit(read::Disc& disc, const edits::SetDiscDate& e);
Applied apply_value_edit(read::Disc& disc, const edits::SetDiscWebLink& e);
// A list that does not fit the old one's sectors is refused with FieldTooLong
// "TrackWebLinkList.block" (a plan answers it by placing the list anew).
Applied apply_value_edit(read::Disc& disc, const edits::SetAreaWebLinks& e);
// Index lists are never grown: a list that does not fit the old one's
// sectors is refused with FieldTooLong "IndexList.block", its limit the
// bytes of the TOC-1 Index_List there is (0 without one).
Applied apply_value_edit(read::Disc& disc, const edits::SetAreaIndexMarks& e);
Applied apply_value_edit(read::Disc& disc, const edits::SetTrackOffset& e);
Applied apply_value_edit(read::Disc& disc, const edits::SetTrackIsrc& e);
Applied apply_value_edit(read::Disc& disc, const edits::SetTrackGenre& e);

}  // namespace sacd_core::edit
