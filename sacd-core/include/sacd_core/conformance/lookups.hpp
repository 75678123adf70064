#pragma once
// How checks find the records they judge in the imported disc: the Master TOC
// at LSN 510, the primary Master_Text of a channel, an area's TOC-1 records,
// and the 40-byte Text_Channels table that the Master TOC and every Area TOC
// carry.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sacd_core/image/read.hpp"

namespace sacd_core::conformance::checks {

using AreaTocRecord = sacd_core::area_toc::AreaToc;

// The parsed Master TOC that begins exactly at byte 0xFF000; nothing when the
// walk passes that byte, the sum wraps, the list ends or the region there is
// not a parsed Master TOC.
const master_toc::MasterToc* master_toc_of(const read::Disc& disc);

// The parsed primary Master_Text at LSN 511 + k, whatever the Master TOC
// declares; nothing when that region is missing, unparsed or another copy.
const master_text::MasterText* primary_master_text(const read::Disc& disc, std::size_t k);

// The first parsed Area TOC of the area's TOC-1 block, or nothing.
const AreaTocRecord* area_toc_1(const read::DiscArea& area);

// The first parsed Track_Text of the area's TOC-1 block, or nothing.
const track_text::TrackText* track_text_1(const read::DiscArea& area);

// The byte where the area's TOC-1 block begins in the image: the audio's
// offset less the lengths of the block's regions; nothing when that would be
// negative or the lengths do not fit.
std::optional<std::uint64_t> toc_1_first_byte(const read::DiscArea& area);

// "2-channel stereo" or "multichannel", by the Area TOC's signature.
std::string_view area_kind_shown(const AreaTocRecord& toc);

// A Text_Channels field (40 bytes; shorter fields read as zeros beyond their end).
class ChannelTable {
 public:
  explicit ChannelTable(std::span<const std::uint8_t> field) : field_(field) {}
  std::uint8_t at(std::size_t offset) const { return offset < field_.size() ? field_[offset] : 0; }
  // N_Text_Channels.
  std::uint8_t count() const { return at(0); }
  // Language_Code of channel k (0-based).
  std::array<std::uint8_t, 2> language(std::size_t k) const { return {at(8 + 4 * k), at(9 + 4 * k)}; }
  bool language_is_zero(std::size_t k) const { return language(k) == std::array<std::uint8_t, 2>{0, 0}; }
  // Character_Set_Code of channel k.
  std::uint8_t charset_code(std::size_t k) const { return at(10 + 4 * k); }

  static constexpr std::size_t kBytes = 40;
  static constexpr std::size_t kMaxChannels = 8;

 private:
  std::span<const std::uint8_t> field_;
};

}  // namespace sacd_core::conformance::checks
