#pragma once
// The Track_Text block ("SACDTTxt", 1 to 32 sectors): per-track texts of every
// text channel. Parse reads every entry into `entries` and keeps the bytes
// around them, so that an unchanged record re-emits the block exactly; emit
// writes `heap` verbatim and takes only the positions from `entries`.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sacd_core/records/decode_warning.hpp"
#include "sacd_core/records/edit_types.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/base/error.hpp"
#include "sacd_core/text/text.hpp"
#include "sacd_core/records/track_field.hpp"

namespace sacd_core::track_text {

inline constexpr std::size_t kMaxBlock = 32 * geometry::SECTOR_SIZE;
inline constexpr std::size_t kEmptyHeapStart = 0x1000;
// The most entry bytes a block may name, summed over its slots (an entry
// shared by several slots counts once per slot). Entries that each own their
// bytes lie side by side inside at most 32 sectors and stay below it; pointers
// that name one long entry over and over are refused instead of copied.
inline constexpr std::size_t kMaxEntryBytes = kMaxBlock;

struct TextField {
  std::uint8_t field_type = 0;  // Text_Type as stored
  std::uint8_t marker = 0x20;
  std::vector<std::uint8_t> text;  // as stored, without terminator
  bool operator==(const TextField&) const = default;
};

struct TrackEntry {
  std::array<std::uint8_t, 3> reserved{};
  std::vector<TextField> fields;  // stored order
  bool operator==(const TrackEntry&) const = default;
};

// An entry with the byte offset its pointer holds.
struct PlacedEntry {
  std::size_t position = 0;
  TrackEntry entry;
  bool operator==(const PlacedEntry&) const = default;
};

using EntrySlot = std::optional<PlacedEntry>;

// One item flattened for the checks; offsets reconstructed from its entry.
struct TocTextItemRaw {
  std::optional<std::vector<std::uint8_t>> terminator;  // the w bytes after the text
  std::optional<std::vector<std::uint8_t>> padding;     // terminator end .. next multiple of 4
  std::size_t channel = 0;
  std::size_t track = 0;
  std::size_t encoded_len = 0;  // item start .. its 4-aligned end
  std::uint8_t text_type = 0;
  std::uint8_t marker = 0;
  bool operator==(const TocTextItemRaw&) const = default;
};

using FieldDecoded = std::expected<std::string, decode_warning::TrackTextDecodeFailure>;

struct TrackText {
  std::vector<std::vector<EntrySlot>> entries;  // [channel][track]
  std::uint8_t n_text_channels = 0;
  std::uint8_t n_tracks = 0;
  std::size_t first_entry_offset = kEmptyHeapStart;
  std::size_t block_len = 0;
  std::vector<std::uint8_t> heap;  // first_entry_offset .. end of the furthest entry
  std::vector<std::uint8_t> preserved_trailing;  // after the heap, up to the last non-zero byte
  std::size_t padding_count = 0;                 // zero bytes after that
  std::vector<text::CharSet> charsets;           // one per channel
  // The bytes between the pointer table's end and first_entry_offset as read.
  // Emit writes them back while the gap still has exactly their length (an
  // unchanged record); a record whose table or first entry moved gets zeros.
  std::vector<std::uint8_t> gap;

  static std::expected<TrackText, error::SacdError> parse(std::span<const std::uint8_t> block,
                                                          std::uint8_t n_text_channels, std::uint8_t n_tracks,
                                                          std::vector<text::CharSet> charsets);
  std::expected<std::vector<std::uint8_t>, error::SacdError> emit() const;

  // The first item of `field` in the entry of (channel, track), decoded in
  // `cs`; `area` is carried into a decode failure.
  std::optional<FieldDecoded> read_entry_field_decoded(std::uint8_t channel, std::size_t track, TrackField field,
                                                       text::CharSet cs, std::uint8_t area) const;
  std::vector<TocTextItemRaw> toc_text_items() const;
  std::string debug() const;

  // What a repack writes: the bytes of every present entry of every channel,
  // each item 4-aligned (the entries that share bytes on the disc counted
  // once per slot, as the repack gives each its own copy).
  std::size_t entry_bytes() const;
  // The room those entries have without growing the block: from the first
  // entry to the preserved trailing bytes. Entries beyond it make a save
  // grow the block, which rebuilds the image.
  std::size_t entry_room() const;

  // ---- changes; each one completes or refuses with the record unchanged ----

  // Sets one field of one track (0-based) in one text channel, or clears it
  // with an empty text; `charset` becomes the channel's set. The entries are
  // then laid out again (see repack_into_vec).
  std::expected<void, edit_types::EditError> set_entry_field(std::uint8_t channel, std::size_t track,
                                                             TrackField field, std::string_view text,
                                                             text::CharSet charset);
  // Appends a text channel without entries; the heap stays where it is.
  std::expected<void, edit_types::EditError> push_locale(text::CharSet charset);
  // Removes a text channel and lays the others out again.
  std::expected<void, edit_types::EditError> remove_locale(std::uint8_t channel);
  // Enlarges the block to `new_len` bytes (whole sectors, at most 32); the
  // caller moves what lies behind the block.
  std::expected<void, edit_types::EditError> grow_to(std::size_t new_len);
  // A three-sector block of one text channel without entries.
  static std::expected<TrackText, error::SacdError> new_empty(std::uint8_t n_tracks, text::CharSet charset);

  bool operator==(const TrackText&) const = default;
};

// The new content of one slot: an entry, or nothing to empty the slot.
struct RepackEdit {
  std::uint8_t channel = 0;
  std::size_t track = 0;
  std::optional<TrackEntry> content;
};

struct Repacked {
  std::vector<std::vector<EntrySlot>> entries;
  std::vector<std::uint8_t> heap;
  std::size_t padding_count = 0;
};

// Lays every present entry (the edited slot with its new content) out again,
// densely from `first_entry_offset`, channel by channel and track by track,
// each item 4-aligned. Entries that shared bytes get their own copy. Refuses
// with FieldTooLong "TrackText.block" when the entries do not fit the room
// between `first_entry_offset` and the preserved trailing bytes.
std::expected<Repacked, edit_types::EditError> repack_into_vec(const std::vector<std::vector<EntrySlot>>& entries,
                                                               std::span<const text::CharSet> charsets,
                                                               const std::optional<RepackEdit>& edit,
                                                               std::size_t first_entry_offset,
                                                               std::size_t trailing_len, std::size_t block_len);

// Bytes of an item holding `text_len` bytes with terminator width `w`.
constexpr std::size_t item_size(std::size_t text_len, std::size_t w) { return (2 + text_len + w + 3) / 4 * 4; }

}  // namespace sacd_core::track_text
