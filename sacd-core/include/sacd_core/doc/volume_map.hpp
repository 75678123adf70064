#pragma once
// The volume layout of an SACD disc head (LSN 0 to 543): the areas the
// format lays down before the first audio area, by disc version. Fixed by
// the format; nothing is read from an image.
#include <cstdint>
#include <string_view>
#include <vector>

namespace sacd_core::volume_map {

// What the format says of an area's presence; its text is the name.
enum class Presence { Mandatory, Optional, Conditional, ForeignStandard };
std::string_view presence_text(Presence p);

struct VolumeSpan {
  std::string_view name;
  std::string_view section;  // "§2.2.1"
  std::uint64_t first_lsn = 0;
  std::uint64_t sector_count = 0;
  Presence presence = Presence::Mandatory;
  bool operator==(const VolumeSpan&) const = default;
};

// The head's areas in LSN order, ending with the zero gap before the first
// audio area at 544. Discs of version 2.00 or later hold the EKB1 and
// Revocation TOC areas, and a shorter DTCP area.
std::vector<VolumeSpan> head_spans(bool version_2_or_later);

}  // namespace sacd_core::volume_map
