#pragma once
// Making room for an area's track text. Growth takes the area's Track_Text
// straight to the largest size the area allows (79 sectors of Area TOC, 32 of
// Track_Text, 4 kept for a web-link list on a version 1.30 disc); creation
// inserts an empty three-sector Track_Text where none exists. The sectors come
// from the all-zero pads that end both TOC blocks when they are large enough;
// otherwise the blocks grow, the audio and everything behind it move and the
// disc is laid out again, with the bridge file systems following. Every
// operation returns a new disc and only reads the source image.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sacd_core/image/read.hpp"
#include "sacd_core/io/file.hpp"
#include "sacd_core/records/edit_types.hpp"
#include "sacd_core/records/reflow.hpp"

namespace sacd_core::reflow {

inline constexpr std::uint16_t kMaxAreaTocSectors = 79;
inline constexpr std::uint16_t kMaxTrackTextSectors = 32;
inline constexpr std::uint16_t kWebLinkReserveSectors = 4;
inline constexpr std::uint16_t kCreatedTrackTextSectors = 3;
inline constexpr std::uint64_t kTailProbeBytes = 819'200;
inline constexpr std::uint64_t kPadCheckLimit = 0x800000;

// The area's Track_Text, in TOC-1 and TOC-2, grown to its largest size.
std::expected<read::Disc, ReflowError> make_room_for_track_text(const read::Disc& disc, std::size_t area);

// A disc whose area blocks already grew, with its audio moved and the disc
// laid out again (and the bridge with it), after the relocation gates.
std::expected<read::Disc, ReflowError> relocate_then_relayout(read::Disc disc, std::size_t area);

// The gates a created or placed list passes before the audio may move: no
// Track_List_3 after a Track_Text, no trailing list past Area_TOC_Length in
// any area, and the lists of `area` where their pointers say.
std::expected<void, ReflowError> created_track_text_gates(const std::vector<read::DiscArea>& areas,
                                                          std::size_t area);

// An index, web-link or playlist pointer after the Track_Text that is not
// below Area_TOC_Length.
bool trailing_list_out_of_bounds(const area_toc::AreaToc& toc);

// The sectors of the AreaTocList region that starts exactly at sector
// `offset` of the block; none when another kind or no region starts there.
std::optional<std::uint64_t> area_toc_list_sectors_at(std::span<const read::Region> block, std::uint64_t offset);

// The block's last region when it is an opaque Area TOC pad.
read::OpaqueRegion* area_toc_pad_mut(std::vector<read::Region>& block);
const read::OpaqueRegion* area_toc_pad(const std::vector<read::Region>& block);

// The sectors of the run of pad regions (opaque or held) that ends the block.
std::uint64_t pad_run_sectors(std::span<const read::Region> block);

// Whether a pad region holds only zero bytes; an opaque one longer than
// kPadCheckLimit, one that cannot be read, or any other region is not zero.
bool pad_region_is_zero(file::ReadFile& source, const read::Region& region);
bool block_pad_run_is_zero(file::ReadFile& source, std::span<const read::Region> block);

// Both blocks of the area end in pads that hold only zeros and lie beyond
// their Area_TOC_Length, so their sectors are free to take.
bool pad_runs_are_reserved_zero(const read::Disc& disc, std::size_t area);

// The Master TOC records an Extension TOC or data, EKB2 or Revocation Data.
bool post_audio_area_present(const std::vector<read::Region>& head);

// Moving the audio would strand data: the image has no recognised bridge, a
// non-empty tail, and something in its first kTailProbeBytes (or they cannot
// be read).
bool tail_blocks_a_relocate(const read::Disc& disc, bool is_bridge);

// Where a new Track_Text goes in a block: before its first list or pad, as
// (region index, sector offset).
std::expected<std::pair<std::size_t, std::uint64_t>, edit_types::EditError> track_text_insertion_point(
    std::span<const read::Region> block);

// Adds `k` to every index, web-link and playlist pointer after the Track_Text.
std::expected<void, ReflowError> shift_following_list_pointers(area_toc::AreaToc& toc, std::uint16_t k);

// Growth from the pads: both Track_Texts to `target` sectors, both pads
// `diff` sectors shorter, the following pointers shifted.
std::expected<void, ReflowError> consume_gap(std::vector<read::DiscArea>& areas, std::size_t area,
                                             std::uint16_t target, std::uint16_t diff);

// Growth that moves the audio: both Track_Texts to `target` sectors and the
// following pointers shifted; the blocks grow.
std::expected<void, ReflowError> relocate(std::vector<read::DiscArea>& areas, std::size_t area,
                                          std::uint16_t target);

}  // namespace sacd_core::reflow

namespace sacd_core::authoring {

// The disc with an empty Track_Text in both blocks of `area` (a column for
// each declared text channel in TOC-1), placed in the pads or by moving the
// audio. Relocation refusals come as the Reflow kind.
std::expected<read::Disc, edit_types::EditError> create_track_text_from_absent(const read::Disc& disc,
                                                                               std::uint8_t area);

}  // namespace sacd_core::authoring
