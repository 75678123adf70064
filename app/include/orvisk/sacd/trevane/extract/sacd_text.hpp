#pragma once
// The SACD text frames of a track file: every text of the disc, the area and
// the track that has no common ID3v2 frame, as (description, value) pairs of
// user-defined text frames. The check of extracted files reads them back by
// description, so the descriptions and value forms are a file format.
#include <vector>

#include "orvisk/sacd/trevane/extract/tag_data.hpp"

namespace orvisk::sacd::trevane::extract {

// The pairs in their fixed order; absent and empty texts give none, and
// without a TrackExtra the track's own rows after its title are left out.
std::vector<TextPair> sacd_extra_txxx(const ExtractTags& tags, const TrackExtra* track, const OptText& title);

}  // namespace orvisk::sacd::trevane::extract
