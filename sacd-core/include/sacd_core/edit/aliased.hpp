#pragma once
// Giving every text slot that shares a stored string with another slot its
// own copy, channel by channel in the channel's own character set: in the
// primary Master Text records and in one area's TOC-1 Track_Text. Mirrors are
// left to the caller. Each repaired channel is appended to the report.
#include <cstdint>
#include <expected>
#include <vector>

#include "sacd_core/image/read.hpp"
#include "sacd_core/records/decode_warning.hpp"
#include "sacd_core/records/edit_types.hpp"

namespace sacd_core::authoring {

std::expected<void, edit_types::EditError> repair_master_text_all(std::vector<read::Region>& head,
                                                                  decode_warning::RepairReport& report);

std::expected<void, edit_types::EditError> repair_track_text_area(std::vector<read::DiscArea>& areas,
                                                                  std::uint8_t area,
                                                                  decode_warning::RepairReport& report);

}  // namespace sacd_core::authoring
