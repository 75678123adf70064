#pragma once
// Two repairs of the list pointers and pad sectors inside an area's TOC
// blocks, on the disc in memory: unaccounted zero sectors between the lists
// move to the block's end (the lists sit together, Area_TOC_Length shrinks,
// the block keeps its size), and pointers that cannot name a list are
// cleared.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "sacd_core/image/read.hpp"
#include "sacd_core/records/edit_types.hpp"
#include "sacd_core/records/reflow.hpp"

namespace sacd_core::reflow {

// One gap moved to the end of its block.
struct ClosedGap {
  std::string block;     // "TOC-1" or "TOC-2"
  std::size_t area = 0;  // counted from 1
  std::uint64_t sectors = 0;
  bool operator==(const ClosedGap&) const = default;
};

// The disc with every gap of every TOC block moved behind the block's
// trailing pad, the lengths and pointers that follow, and the bridge moved
// when the image carries one.
std::expected<std::pair<read::Disc, std::vector<ClosedGap>>, ReflowError> close_area_toc_gaps(const read::Disc& disc);

}  // namespace sacd_core::reflow

namespace sacd_core::list_pointer_repair {

// What the sector a stale pointer named held.
enum class NamedSector : std::uint8_t { TrackText = 0, ListOrRecord = 1, ZeroPad = 2, Other = 3 };
enum class WhichPointer : std::uint8_t { IndexList = 0, TrackWebLinkList = 1 };

struct ClearedListPointer {
  std::size_t area = 0;        // counted from 1
  std::uint64_t sector = 0;    // the block's start sector plus the pointer
  std::uint32_t flags_cleared = 0;  // Index_List_Present flags cleared with it
  NamedSector held = NamedSector::Other;
  bool two_channel = false;
  WhichPointer which = WhichPointer::IndexList;
  bool operator==(const ClearedListPointer&) const = default;
};

// The disc with every Index_List and Track_WebLink_List pointer that points
// at or before the Track_Text cleared (web links on discs of version 1.30 or
// later only; an index pointer only in a block with a Track_List_2, whose
// Index_List_Present flags go with it).
std::expected<std::pair<read::Disc, std::vector<ClearedListPointer>>, edit_types::EditError> clear_stale_list_pointers(
    const read::Disc& disc);

}  // namespace sacd_core::list_pointer_repair
