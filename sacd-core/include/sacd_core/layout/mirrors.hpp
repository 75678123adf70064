#pragma once
// Making the disc's copies say what their primaries say: the Master TOC
// (sectors 520, 530 from 510), each Master Text channel (521+c, 531+c from
// 511+c), the Manufacturer sectors, and each area's TOC-2 block from its
// TOC-1 block. A typed mirror receives a clone of the primary record; an
// untyped 2048-byte mirror slot becomes held bytes of the emitted primary.
// Everything works on the disc in memory; the only file access is reading
// the source bytes an untyped primary needs. On an error the disc may hold
// the changes made before the failing step: callers work on a copy.
#include <cstdint>
#include <expected>

#include "sacd_core/image/read.hpp"
#include "sacd_core/records/edit_types.hpp"

namespace sacd_core::authoring {

using edit_types::EditError;
using Done = std::expected<void, EditError>;

Done sync_master_toc_mirrors_from_primary(read::Disc& disc);
Done sync_master_text_channel_from_primary(read::Disc& disc, std::uint8_t channel);
Done sync_full_master_text_block_from_primary(read::Disc& disc);
// Copies the first opaque Manufacturer sector's bytes into the others.
Done sync_sacd_man_mirrors_from_primary(read::Disc& disc);

// TOC-1's first typed record of the kind replaces TOC-2's.
Done sync_toc_2_area_toc_from_primary(read::DiscArea& area);
Done sync_toc_2_track_text_from_primary(read::DiscArea& area);
Done sync_toc_2_igl_from_primary(read::DiscArea& area);
Done sync_toc_2_trl1_from_primary(read::DiscArea& area);
Done sync_toc_2_trl2_from_primary(read::DiscArea& area);
// TOC-1's untyped lists into their TOC-2 counterparts, area by area.
Done sync_toc_2_opaque_lists_from_primary(read::Disc& disc);

// Rebuilds a TOC-2 block that cannot be synced member by member from TOC-1,
// padding it with zeros to keep its size.
Done repair_toc_2_from_toc_1_inplace(read::DiscArea& area);
// Whether TOC-1 (without a final pad region) fits the TOC-2 slot.
bool toc_2_repair_fits(const read::DiscArea& area);
// TOC-1 holds a typed Area TOC and TOC-2 holds none.
bool toc_2_mirror_is_blank(const read::DiscArea& area);
// TOC-2's untyped members already mirror TOC-1's (opaque ones at the same
// source offsets).
bool toc_a_opaque_mirrors_primary(const read::DiscArea& area);

// The whole mirror sequence from the primaries (the caller puts the copies
// to keep in the primaries' places first): the Master TOC, Master Text and Manufacturer
// mirrors; each area's TOC-2 synced member by member or rebuilt; the untyped
// lists; then the proof that every area's two blocks now agree
// (MirrorRepairIncomplete naming the first area that does not).
Done sync_mirror_sequence(read::Disc& disc);

}  // namespace sacd_core::authoring
