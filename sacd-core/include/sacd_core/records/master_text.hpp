#pragma once
// The Master Text ("SACDText"): the disc-level texts of one text channel.
// Parse keeps every byte so that an unchanged record re-emits the sector
// exactly; a write repacks the whole text heap.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sacd_core/records/decode_warning.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/records/edit_types.hpp"
#include "sacd_core/base/error.hpp"
#include "sacd_core/records/master_field.hpp"
#include "sacd_core/text/text.hpp"

namespace sacd_core::master_text {

using edit_types::EditError;

inline constexpr std::size_t kDataOffset = 48;       // sector byte of data[0]
inline constexpr std::size_t kDataBytes = geometry::SECTOR_SIZE - kDataOffset;
inline constexpr std::size_t kHeapOffset = 64;       // first string position
inline constexpr std::size_t kHeapBytes = geometry::SECTOR_SIZE - kHeapOffset;

using Positions = std::array<std::uint16_t, kMasterFieldCount>;
using SlotBytes = std::array<std::vector<std::uint8_t>, kMasterFieldCount>;

// A field as read: the text, or the text with U+FFFD where a double-byte
// decoder met invalid sequences.
using FieldDecoded = std::expected<std::string, decode_warning::MasterTextDecodeFailure>;

struct MasterText {
  std::array<std::uint8_t, 8> reserved{};
  Positions positions{};            // sector byte offsets; 0 = absent
  std::vector<std::uint8_t> data;   // sector bytes 48..2048
  // A copy of the whole sector, kept for a channel the Master TOC does not
  // declare; emit insists that the fields still produce it.
  std::optional<std::vector<std::uint8_t>> verbatim_magic_only;

  static std::expected<MasterText, error::SacdError> parse(std::span<const std::uint8_t> sector,
                                                           std::uint8_t n_text_channels, std::uint8_t channel);
  std::expected<std::vector<std::uint8_t>, error::SacdError> emit() const;
  std::expected<std::vector<std::uint8_t>, error::SacdError> emit_from_fields() const;
  // A blank record for a channel that is not declared.
  static MasterText magic_only_default();

  // Stored bytes of a field without terminator; nothing when absent or unusable.
  std::optional<std::vector<std::uint8_t>> raw_field_bytes_with_charset(MasterField f, text::CharSet cs) const;
  std::optional<FieldDecoded> read_field_decoded(MasterField f, text::CharSet cs) const;
  // (slot, position) of every non-zero position that is not usable.
  std::vector<std::pair<MasterField, std::uint16_t>> malformed_slots() const;

  // Writes one field (an empty text clears it) and repacks the heap. The
  // other fields were stored in `stored_as` (by default `cs`); when its zero
  // unit has another width they are re-encoded in `cs`, never re-read with the
  // new width, and a text `cs` cannot hold refuses the change.
  std::expected<void, EditError> set_field(MasterField f, std::string_view text, text::CharSet cs,
                                           std::optional<text::CharSet> stored_as = std::nullopt);
  // Gives every slot that shares a string its own copy; returns how many did.
  std::expected<std::uint8_t, EditError> repair_aliased_positions(text::CharSet cs);

  // The 16 fields' stored bytes read with terminator `unit` (1 or 2).
  SlotBytes decode_slots(std::size_t unit) const;
  // Packs the fields from sector byte 64 in slot order; the caller makes sure they fit.
  static std::pair<std::vector<std::uint8_t>, Positions> pack_heap(const SlotBytes& slots, std::size_t unit);

  bool operator==(const MasterText&) const = default;
};

}  // namespace sacd_core::master_text
