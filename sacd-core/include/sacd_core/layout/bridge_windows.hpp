#pragma once
// Where the bridge file systems lie in an imported disc: the head and tail
// windows the transform rewrites, and the Area TOC lengths the new Master TOC
// states. The transform itself only knows byte ranges; this is the glue
// between the disc's regions and those ranges.
#include <optional>
#include <vector>

#include "sacd_core/fs/transform.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/layout/compile.hpp"

namespace sacd_core::fs::transform {

// The head window: the opaque PreMaster region that starts the head.
FsResult<Window> head_region(const std::vector<read::Region>& master);
// The tail window: the disc's opaque Tail region.
FsResult<Window> tail_region(const std::optional<read::Region>& tail);

// The lengths the typed Master TOC at byte 0xFF000 (sector 510) of a head
// region list states; all absent when no typed Master TOC starts there.
TocLengths toc_lengths_from_disc(const std::vector<read::Region>& master);

// How the sectors of `before` move in `after`, two layouts of the same
// regions: one span per region, resized where its whole sectors differ, and
// the growth of the whole. Refused when the layouts do not hold the same
// regions in the same order, or when `after` is shorter.
FsResult<LsnMap> lsn_map_between(const layout::DiscImage& before, const layout::DiscImage& after);

}  // namespace sacd_core::fs::transform
