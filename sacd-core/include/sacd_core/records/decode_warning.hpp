#pragma once
// What the text readers hand back when stored bytes do not decode cleanly,
// and the summary the disc-level repairs fill.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sacd_core/records/master_field.hpp"
#include "sacd_core/text/text.hpp"
#include "sacd_core/records/track_field.hpp"

namespace sacd_core::decode_warning {

// A Master Text field whose double-byte text met invalid sequences; `text`
// holds the decoding with U+FFFD in their place.
struct MasterTextDecodeFailure {
  std::string text;
  text::CharSet charset;
  master_text::MasterField field;
  bool operator==(const MasterTextDecodeFailure&) const = default;
};

// The same for one Track Text item.
struct TrackTextDecodeFailure {
  std::string text;
  std::uint8_t area = 0;
  std::size_t track = 0;  // 0-based
  text::CharSet charset;
  track_text::TrackField field;
  bool operator==(const TrackTextDecodeFailure&) const = default;
};

// One repaired cell: two place bytes (Master Text: 0 and the text channel;
// Track Text: the area index and the text channel) and the number of slots
// that got their own copy.
using RepairCell = std::array<std::uint8_t, 3>;

struct RepairReport {
  std::vector<RepairCell> master_text;
  std::vector<RepairCell> track_text;

  std::uint32_t total_slots_de_aliased() const;
  bool operator==(const RepairReport&) const = default;
};

}  // namespace sacd_core::decode_warning
