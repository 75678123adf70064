#pragma once
// Finding a disc's text channels: the primary Master TOC and the Master Text
// sectors by their place in the head, and the channel of an area that carries
// a disc-level channel. Everything works on the disc in memory.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sacd_core/image/read.hpp"
#include "sacd_core/records/edit_types.hpp"
#include "sacd_core/text/text_channel_match.hpp"

namespace sacd_core::authoring {

using edit_types::EditError;

// The primary Master TOC (the head region at sector 510), when parsed.
const master_toc::MasterToc* master_toc(const read::Disc& disc);
master_toc::MasterToc* master_toc_mut(read::Disc& disc);

// Byte 0 of the Master TOC's channel table as stored; 0 without a parsed
// Master TOC or with an empty table.
std::uint8_t master_text_channel_count(const read::Disc& disc);

// The primary Master Text of channel `c` for changing: LocaleOutOfRange when
// the table is missing or `c` is not below its count, RequiredRegionMissing
// when sector 511 + c is not that channel's parsed primary.
std::expected<master_text::MasterText*, EditError> master_text_mut(read::Disc& disc, std::uint8_t c);

// Copy `k` (0 primary, 1 and 2 the mirrors) of channel `c`'s Master Text, at
// sector 511 + c + 10k, whatever the Master TOC declares; none when that
// region is not a parsed Master Text of that copy.
master_text::MasterText* master_text_copy_mut(read::Disc& disc, std::uint8_t c, std::uint8_t k);

// The channel of area `a` matching disc channel `b` of `disc_channels`; none
// when `b` lies beyond the list or the area has no match, AreaChannelAmbiguous
// when several area channels could be it.
std::expected<std::optional<std::uint8_t>, EditError> area_channel_for_pair(
    const std::vector<read::DiscArea>& areas, std::uint8_t a,
    std::span<const text_channel_match::ChannelEntry> disc_channels, std::uint8_t b);

// The channel of area `a` that carries disc channel `b`; a channel beyond the
// disc's table is the area's own channel of that number.
std::expected<std::uint8_t, EditError> area_channel_for_disc_locale(const read::Disc& disc, std::uint8_t a,
                                                                    std::uint8_t b);

}  // namespace sacd_core::authoring

namespace sacd_core::authoring {

// Appends a disc-level channel with `language` and `charset` to the Master
// TOC (and its mirrors), blanks its three Master Text copies, and appends it
// to every area that declares as many channels as the disc did (with an empty
// Track Text column when the area has a Track Text). Returns the new
// channel's index. Checks what it can before changing anything; a later
// failure leaves the disc partly changed, so callers work on a copy.
std::expected<std::uint8_t, EditError> add_locale(read::Disc& disc, edit_types::Language language,
                                                  text::CharSet charset);

}  // namespace sacd_core::authoring

namespace sacd_core::authoring {

// Copy `k` of channel `c`'s Master Text, as master_text_copy_mut finds it.
const master_text::MasterText* master_text_copy(const read::Disc& disc, std::uint8_t c, std::uint8_t k);

// One stored text of a channel and where it is ("AlbumTitle",
// "area 1, track 2 TrackText.Title", "area 1 Area_Description").
struct LabelledText {
  std::string label;
  std::vector<std::uint8_t> bytes;
  bool operator==(const LabelledText&) const = default;
};

// The stored bytes of every text of disc channel `c`: each Master Text slot
// with a usable position (an empty text included), then, area by area, the
// track items and the area text of the area channel that carries `c` (areas
// that carry no such channel are skipped).
std::vector<LabelledText> text_bytes_of_locale(const read::Disc& disc, std::uint8_t c);

}  // namespace sacd_core::authoring

namespace sacd_core::authoring {

// Gives disc channel `a` the language and character set (worked out from the
// channel's stored text when absent) in the Master TOC, its mirrors and the
// matching channel of every area's TOC-1 Area TOC. The stored text is never
// re-encoded, so a set its bytes do not fit is refused.
std::expected<void, EditError> set_locale_header_inner(read::Disc& disc, std::uint8_t a,
                                                       edit_types::Language language,
                                                       std::optional<text::CharSet> charset);

}  // namespace sacd_core::authoring

namespace sacd_core::authoring {

// Removes channel `r` from one TOC block: its entry leaves the Area TOC's
// table (the later entries move down), its area text goes and the others
// keep their stored bytes, and its Track Text column goes. `area` is the
// area's index for the error texts. Refused changes leave the block as it was.
std::expected<void, EditError> remove_text_channel(std::vector<read::Region>& block, std::uint8_t r,
                                                   std::uint8_t area);

}  // namespace sacd_core::authoring
