// Changes to a Track Text record: setting one field, the repack that lays the
// entries out again after any change, adding and removing a text channel,
// growing the block and creating an empty one. Every operation either
// completes or refuses with the record unchanged.
#include <algorithm>
#include <fmt/format.h>
#include <limits>

#include "sacd_core/base/endian.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/base/saturating.hpp"
#include "sacd_core/records/track_text.hpp"
#include "sacd_core/text/stored_text.hpp"

namespace sacd_core::track_text {

namespace {
using edit_types::EditError;

// Applies only when set_entry_field would add an item of a new type. Entries read with more items
// keep them, and their existing types can still be replaced.
constexpr std::size_t kMaxItemsOnEdit = 10;
// The item count is stored in one byte.
constexpr std::size_t kMaxItemsStored = 255;
// Eight channels of 255 tracks need a table of 8 + 2 * 8 * 255 = 4088 bytes, which still ends
// before 0x1000.
constexpr std::size_t kMaxChannels = 8;
// Given to each item set_entry_field writes, also when it replaces one that had another marker.
constexpr std::uint8_t kItemMarker = 0x20;
// The heap of an empty block starts at 0x1000, so the first two sectors go to signature and table
// and the third is room for entries.
constexpr std::size_t kEmptyBlockSectors = 3;

// For error values that hold one byte: 300 is reported as 255, where a plain cast would give 44.
std::uint8_t saturate_u8(std::size_t v) {
  return static_cast<std::uint8_t>(std::min<std::size_t>(v, std::numeric_limits<std::uint8_t>::max()));
}

std::unexpected<EditError> sacd(std::string text) { return std::unexpected(EditError(EditError::Sacd{std::move(text)})); }

// Has to give exactly the number of bytes write_entry appends, because repack_into_vec checks the
// space with this sum before it writes.
std::size_t entry_size(const TrackEntry& e, std::size_t w) {
  std::size_t size = 4;
  for (const auto& f : e.fields) size = detail::saturating_add<std::size_t>(size, item_size(f.text.size(), w));
  return size;
}

// Appends one entry in the form read_entry expects. The count cast loses nothing, since
// repack_into_vec has already refused more than 255 items.
void write_entry(std::vector<std::uint8_t>& heap, const TrackEntry& e, std::size_t w) {
  heap.push_back(static_cast<std::uint8_t>(e.fields.size()));
  heap.insert(heap.end(), e.reserved.begin(), e.reserved.end());
  for (const auto& f : e.fields) {
    const std::size_t start = heap.size();
    heap.push_back(f.field_type);
    heap.push_back(f.marker);
    heap.insert(heap.end(), f.text.begin(), f.text.end());
    // The zeros added here are both the terminator and the padding behind it.
    heap.resize(start + item_size(f.text.size(), w), 0);
  }
}

// The refusals shared by push_locale and remove_locale when the grid, the
// character-set table and the stored channel count disagree.
std::expected<void, EditError> check_shape(const TrackText& tt, std::string_view op) {
  if (tt.entries.size() != tt.n_text_channels)
    return sacd(fmt::format(
        "TrackText::{}: entries.len() = {} but n_text_channels = {} (the wire-format count and the heap shape must "
        "match - struct is in an inconsistent state before {} runs)",
        op, tt.entries.size(), tt.n_text_channels, op));
  if (tt.charsets.size() != tt.n_text_channels)
    return sacd(fmt::format(
        "TrackText::{}: charsets.len() = {} but n_text_channels = {} (the per-locale charset table and the "
        "wire-format count must match - struct is in an inconsistent state before {} runs)",
        op, tt.charsets.size(), tt.n_text_channels, op));
  return {};
}
}  // namespace

// Gives the size a repack would need, not the size of the current heap. Two slots that name the
// same position are counted twice, because a repack writes a copy for each.
std::size_t TrackText::entry_bytes() const {
  std::size_t total = 0;
  for (std::size_t c = 0; c < entries.size(); ++c) {
    const std::size_t w = c < charsets.size() ? charsets[c].terminator_width() : 1;
    for (const auto& slot : entries[c])
      if (slot) total = detail::saturating_add<std::size_t>(total, entry_size(slot->entry, w));
  }
  return total;
}

// The space a repack may fill: heap and padding together, without the table region and the
// trailing bytes. It gives 0 instead of wrapping when the fixed parts already exceed the block.
std::size_t TrackText::entry_room() const {
  const std::size_t taken = detail::saturating_add<std::size_t>(first_entry_offset, preserved_trailing.size());
  return block_len > taken ? block_len - taken : 0;
}

// Lays the entries out without holes in channel and track order, with at most one slot replaced by
// the edit. It works in two passes, first measuring and then writing, and returns new parts
// instead of touching a record, so callers can drop the result on failure. Slots that shared one
// position each get their own copy.
std::expected<Repacked, EditError> repack_into_vec(const std::vector<std::vector<EntrySlot>>& entries,
                                                   std::span<const text::CharSet> charsets,
                                                   const std::optional<RepackEdit>& edit,
                                                   std::size_t first_entry_offset, std::size_t trailing_len,
                                                   std::size_t block_len) {
  // An edit outside the grid would match no slot and be lost without a word, so it is refused.
  if (edit && (edit->channel >= entries.size() || edit->track >= entries[edit->channel].size())) {
    const std::string in_locale =
        edit->channel < entries.size() ? std::to_string(entries[edit->channel].size()) : std::string("no");
    return sacd(fmt::format(
        "TrackText repack invariant: the edit at locale {}, track {} is outside the entries grid ({} locale(s), {} "
        "track(s) in that locale)",
        edit->channel, edit->track, entries.size(), in_locale));
  }
  if (charsets.size() != entries.size())
    return sacd(fmt::format(
        "TrackText repack invariant: charsets.len() = {} but entries.len() = {} (per-locale charset table must "
        "match the entries grid)",
        charsets.size(), entries.size()));
  // Compared by subtraction, so that large values cannot wrap a sum and slip through. It also
  // makes the budget below safe from wrapping.
  if (block_len < first_entry_offset || block_len - first_entry_offset < trailing_len)
    return sacd(fmt::format(
        "TrackText layout invariant violated: first_entry_offset ({}) + preserved_trailing_len ({}) exceeds "
        "block_len ({})",
        first_entry_offset, trailing_len, block_len));

  // The content of each slot after the edit.
  const auto content = [&](std::size_t c, std::size_t t) -> const TrackEntry* {
    // An edit without content clears the slot, which differs from having no edit at all.
    if (edit && edit->channel == c && edit->track == t) return edit->content ? &*edit->content : nullptr;
    return entries[c][t] ? &entries[c][t]->entry : nullptr;
  };

  std::size_t total = 0;
  for (std::size_t c = 0; c < entries.size(); ++c) {
    const std::size_t w = charsets[c].terminator_width();
    for (std::size_t t = 0; t < entries[c].size(); ++t) {
      const TrackEntry* e = content(c, t);
      if (e == nullptr) continue;
      if (e->fields.size() > kMaxItemsStored)
        return sacd(fmt::format(
            "TrackText entry at locale {}, track {} holds {} fields; the on-disc count is one byte, so at most 255", c,
            t, e->fields.size()));
      total = detail::saturating_add<std::size_t>(total, entry_size(*e, w));
    }
  }
  // A 6144-byte block with its heap at 4096 and 100 trailing bytes has a budget of 1948.
  const std::size_t budget = block_len - first_entry_offset - trailing_len;
  if (total > budget) return std::unexpected(EditError::FieldTooLong{"TrackText.block", total, budget});

  Repacked out;
  out.entries.resize(entries.size());
  out.heap.reserve(total);
  for (std::size_t c = 0; c < entries.size(); ++c) {
    const std::size_t w = charsets[c].terminator_width();
    out.entries[c].resize(entries[c].size());
    for (std::size_t t = 0; t < entries[c].size(); ++t) {
      const TrackEntry* e = content(c, t);
      if (e == nullptr) continue;
      // The position must be taken before write_entry appends to the heap. With the heap at 4096
      // and a first entry of 12 bytes, the second one is placed at 4108.
      out.entries[c][t] = PlacedEntry{first_entry_offset + out.heap.size(), *e};
      write_entry(out.heap, *e, w);
    }
  }
  // What the entries do not use becomes padding, so heap, trailing bytes and padding still add up
  // to the block length that emit demands.
  out.padding_count = budget - out.heap.size();
  return out;
}

namespace {
// The column of one channel with every item's text re-encoded from `from` to
// `to`: bytes stored with one terminator width do not read back with the
// other ("ABC" written with a two-byte zero unit reads as 41 42 43 00).
std::expected<std::vector<EntrySlot>, EditError> reencoded_column(const std::vector<EntrySlot>& column,
                                                                  text::CharSet from, text::CharSet to) {
  // Works on a copy, so a text that cannot be converted leaves the caller's column as it was.
  std::vector<EntrySlot> out = column;
  for (auto& slot : out) {
    if (!slot) continue;
    for (auto& item : slot->entry.fields) {
      const auto decoded = detail::decode_stored(item.text, from);
      // An unknown item type still has to be converted; only its label in the error gets less
      // specific.
      const auto f = from_text_type(item.field_type);
      const std::string label = f ? fmt::format("TrackText.{}", name(*f)) : std::string("TrackText");
      // A text that did not decode fully is refused, because encoding it would store replacement
      // characters in place of the original bytes.
      if (decoded.replaced)
        return std::unexpected(EditError::CharacterNotInCharset{label, U'\uFFFD', to.disc_code(), std::nullopt});
      auto bytes = to.encode(decoded.text, label);
      if (!bytes) return std::unexpected(EditError(bytes.error()));
      item.text = std::move(*bytes);
    }
  }
  return out;
}
}  // namespace

// Sets, replaces or, with an empty text, removes one item, then repacks the whole record. The
// charset becomes that of the whole channel, not just of this item. New values are built aside and
// moved in at the end, so an early return leaves the record unchanged.
std::expected<void, EditError> TrackText::set_entry_field(std::uint8_t channel, std::size_t track, TrackField field,
                                                          std::string_view text, text::CharSet charset) {
  if (channel >= entries.size())
    return std::unexpected(EditError::LocaleOutOfRange{channel, saturate_u8(entries.size())});
  std::vector<std::vector<EntrySlot>> grid;
  const std::vector<std::vector<EntrySlot>>* source = &entries;
  // A new terminator width would break the channel's other items, so they are re-encoded first.
  // With an equal width their stored bytes are left alone.
  if (channel < charsets.size() && charsets[channel].terminator_width() != charset.terminator_width()) {
    auto column = reencoded_column(entries[channel], charsets[channel], charset);
    if (!column) return std::unexpected(column.error());
    grid = entries;
    grid[channel] = std::move(*column);
    // From here on the code reads through source, so the grid is copied only when a column had to
    // be converted.
    source = &grid;
  }
  const auto& slots = (*source)[channel];
  // The error counts tracks from 1, hence the added 1.
  if (track >= slots.size())
    return std::unexpected(EditError::TrackOutOfRange{saturate_u8(detail::saturating_add<std::size_t>(track, 1)), saturate_u8(slots.size())});
  const std::uint8_t code = text_type(field);
  const auto& slot = slots[track];
  const auto has_code = [code](const TextField& f) { return f.field_type == code; };
  // Replacing or removing an item does not add to the count, so both are allowed in a full entry.
  if (!text.empty() && slot && std::none_of(slot->entry.fields.begin(), slot->entry.fields.end(), has_code) &&
      slot->entry.fields.size() >= kMaxItemsOnEdit)
    return std::unexpected(
        EditError::TrackTextItemsCapExceeded{saturate_u8(detail::saturating_add<std::size_t>(track, 1)), slot->entry.fields.size()});

  std::vector<text::CharSet> new_charsets = charsets;
  if (channel < new_charsets.size()) new_charsets[channel] = charset;

  std::vector<std::uint8_t> encoded;
  if (!text.empty()) {
    auto bytes = charset.encode(text, fmt::format("TrackText.{}", name(field)));
    if (!bytes) return std::unexpected(bytes.error());
    encoded = std::move(*bytes);
  }

  TrackEntry entry = slot ? slot->entry : TrackEntry{};
  // Removes duplicates of the type too, so at most one item of it remains.
  std::erase_if(entry.fields, has_code);
  if (!text.empty()) {
    // Inserting before the first higher code keeps ascending items in order: code 3 goes into 1,
    // 2, 4 right before the 4.
    const auto at = std::find_if(entry.fields.begin(), entry.fields.end(),
                                 [code](const TextField& f) { return f.field_type > code; });
    entry.fields.insert(at, TextField{code, kItemMarker, std::move(encoded)});
  }
  RepackEdit edit{channel, track, std::nullopt};
  // When the last item is gone the slot is emptied, and the entry's reserved bytes go with it.
  if (!entry.fields.empty()) edit.content = std::move(entry);

  auto repacked =
      repack_into_vec(*source, new_charsets, edit, first_entry_offset, preserved_trailing.size(), block_len);
  if (!repacked) return std::unexpected(repacked.error());
  // Nothing below can refuse any more. Entries, heap and padding count must change together,
  // because the positions refer to this heap and the lengths must add up.
  entries = std::move(repacked->entries);
  heap = std::move(repacked->heap);
  padding_count = repacked->padding_count;
  charsets = std::move(new_charsets);
  return {};
}

// Adds an empty channel behind the existing ones. If the larger table still ends at or before the
// heap start, only the grid, the character sets and the count change; otherwise the entries are
// repacked behind the new table.
std::expected<void, EditError> TrackText::push_locale(text::CharSet charset) {
  if (auto shape = check_shape(*this, "push_locale"); !shape) return shape;
  if (n_text_channels >= kMaxChannels) return std::unexpected(EditError::LocaleLimitReached{n_text_channels});
  // Going from one to two channels with 255 tracks makes the table end at 8 + 2 * 2 * 255 = 1028.
  const std::size_t table = 8 + 2 * (std::size_t{n_text_channels} + 1) * n_tracks;
  if (table > first_entry_offset) {
    // The position table grows over where the entries begin: they move
    // behind it, 4-byte aligned, when the block has the room (else the
    // block's own too-long refusal, which a save answers by enlarging it).
    const std::size_t moved = (table + 3) & ~std::size_t{3};
    if (moved > block_len) return std::unexpected(EditError::FieldTooLong{"TrackText.block", moved, block_len});
    auto grid = entries;
    grid.emplace_back(n_tracks);
    auto sets = charsets;
    sets.push_back(charset);
    auto repacked = repack_into_vec(grid, sets, std::nullopt, moved, preserved_trailing.size(), block_len);
    if (!repacked) return std::unexpected(repacked.error());
    entries = std::move(repacked->entries);
    heap = std::move(repacked->heap);
    padding_count = repacked->padding_count;
    charsets = std::move(sets);
    // Set only after the repack has succeeded, since the new positions already count from this
    // offset.
    first_entry_offset = moved;
    // The old gap bytes lay where the table now grows, and at most 3 bytes remain between the
    // table and the moved heap.
    gap.clear();
    ++n_text_channels;
    return {};
  }
  // The heap start does not move here, so the stored positions and the heap remain valid as they
  // are.
  entries.emplace_back(n_tracks);
  charsets.push_back(charset);
  ++n_text_channels;
  return {};
}

// Drops the channel's entries and packs the others together, so the freed bytes end up in the
// padding. The heap start stays where it is, even if push_locale moved it earlier, and the block
// does not shrink.
std::expected<void, EditError> TrackText::remove_locale(std::uint8_t channel) {
  if (channel >= n_text_channels) return std::unexpected(EditError::LocaleOutOfRange{channel, n_text_channels});
  // Must come before the erase calls: it ensures that both tables have as many elements as the
  // channel count, so the index checked above is valid in each.
  if (auto shape = check_shape(*this, "remove_locale"); !shape) return shape;
  auto new_entries = entries;
  auto new_charsets = charsets;
  new_entries.erase(new_entries.begin() + channel);
  new_charsets.erase(new_charsets.begin() + channel);
  auto repacked = repack_into_vec(new_entries, new_charsets, std::nullopt, first_entry_offset,
                                  preserved_trailing.size(), block_len);
  if (!repacked) return std::unexpected(repacked.error());
  entries = std::move(repacked->entries);
  charsets = std::move(new_charsets);
  heap = std::move(repacked->heap);
  padding_count = repacked->padding_count;
  --n_text_channels;
  return {};
}

// Adds whole sectors at the end of the block. Entries, positions and trailing bytes do not move;
// only the room for later repacks grows. The current length is accepted and changes nothing.
std::expected<void, EditError> TrackText::grow_to(std::size_t new_len) {
  if (new_len % geometry::SECTOR_SIZE != 0) return sacd(fmt::format("grow_to: {} is not a whole sector multiple", new_len));
  if (new_len > kMaxBlock)
    return sacd(fmt::format("grow_to: {} sectors exceeds the Track_Text max of {}", new_len / geometry::SECTOR_SIZE,
                            kMaxBlock / geometry::SECTOR_SIZE));
  if (new_len < block_len)
    return sacd(fmt::format("grow_to: {} is smaller than the current block_len {} (grow only)", new_len, block_len));
  // Both lengths rise by the same amount, which keeps the sum checked by emit correct. The
  // difference has to be taken before block_len is overwritten.
  padding_count += new_len - block_len;
  block_len = new_len;
  return {};
}

// Builds a zeroed block with just the signature and lets parse fill the record, so an empty record
// obeys the same rules as one that was read. Its zero positions give empty slots, and the heap is
// empty at 0x1000 with the space behind it counted as padding.
std::expected<TrackText, error::SacdError> TrackText::new_empty(std::uint8_t n_tracks, text::CharSet charset) {
  std::vector<std::uint8_t> block(kEmptyBlockSectors * geometry::SECTOR_SIZE, 0);
  detail::put_signature(block, "SACDTTxt");
  return parse(block, 1, n_tracks, {charset});
}

}  // namespace sacd_core::track_text
