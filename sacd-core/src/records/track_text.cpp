/*
 * Turns a Track Text block into a grid of entries, one slot per channel and track, and turns that
 * record back into bytes. A block is a signature, a table of 16-bit positions, a gap, the heap
 * that holds the entries, leftover bytes and zero padding. Parsing keeps the decoded entries and
 * also the raw heap; emitting writes the raw heap and takes only the positions from the entries.
 * Code that changes an entry must therefore rebuild the heap, positions and padding count with it.
 * The read accessors work on the decoded grid, and the table of contents view also looks up raw
 * bytes in the heap.
 */
#include "sacd_core/records/track_text.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/base/saturating.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <limits>
#include <map>

#include "sacd_core/base/endian.hpp"
#include "records/record_errors.hpp"
#include "sacd_core/text/stored_text.hpp"

namespace sacd_core::track_text {

namespace {
using namespace sacd_core::detail;
constexpr char kSig[9] = "SACDTTxt";

// Rounds up to a multiple of 4, so 5 gives 8 and 8 stays 8. Values within 3 of the type's maximum
// come back unchanged, because adding 3 would wrap.
std::size_t round_up_4(std::size_t v) { return v > std::numeric_limits<std::size_t>::max() - 3 ? v : (v + 3) / 4 * 4; }
error::SacdError bad_entry(std::size_t c, std::size_t t) {
  return malformed(fmt::format("bad SACDTTxt entry for locale {} track {}", c, t));
}

error::SacdError over_entry_cap(std::size_t c, std::size_t t) {
  return malformed(fmt::format(
      "SACDTTxt entry for locale {} track {} brings the entry bytes of all slots past {} - more than a 32-sector "
      "block holds",
      c, t, kMaxEntryBytes));
}

// Reads the entry at `pos`; `end` receives the end of its last item. An entry
// longer than `room` is refused as soon as its items pass it.
std::expected<TrackEntry, error::SacdError> read_entry(std::span<const std::uint8_t> b, std::size_t pos,
                                                       std::size_t w, std::size_t c, std::size_t t,
                                                       std::size_t room, std::size_t& end) {
  const std::size_t len = b.size();
  // The fixed head is 4 bytes: the item count and three reserved bytes that are kept as read.
  if (pos + 4 > len) return std::unexpected(bad_entry(c, t));
  TrackEntry e;
  const std::size_t n_items = b[pos];
  e.reserved = take<3>(b, pos + 1);
  std::size_t item = pos + 4;
  std::size_t encoded = 4;
  for (std::size_t i = 0; i < n_items; ++i) {
    // The smallest item is a type byte, a marker byte and one terminator of w bytes, so this much
    // must exist before its head is read.
    if (item + 2 + w > len) return std::unexpected(bad_entry(c, t));
    const std::size_t text_start = item + 2;
    std::size_t q = text_start;
    // The text is scanned in whole units of w bytes and ends at the first unit that is entirely
    // zero. With w = 2, the bytes 41 00 00 00 hold the one unit 41 00, since a single zero byte
    // inside a unit does not end the text.
    for (;;) {
      if (q + w > len) return std::unexpected(bad_entry(c, t));
      bool zero = true;
      for (std::size_t k = 0; k < w; ++k) zero = zero && b[q + k] == 0;
      if (zero) break;
      q += w;
    }
    e.fields.push_back(TextField{b[item], b[item + 1], slice(b, text_start, q)});
    const std::size_t size = item_size(q - text_start, w);
    if (__builtin_add_overflow(encoded, size, &encoded))
      return std::unexpected(
          malformed(fmt::format("SACDTTxt entry for locale {} track {} has overflowing encoded length", c, t)));
    // Checking inside the loop stops a long entry early, before the remaining items are scanned
    // and copied.
    if (encoded > room) return std::unexpected(over_entry_cap(c, t));
    // The next item starts on a 4-byte boundary behind the terminator. An item at 12 with three
    // text bytes and w = 1 has its terminator at 17, so the next item starts at 20. Rounding the
    // block offset is enough because parse accepts only entry positions divisible by 4.
    item = round_up_4(q + w);
  }
  // The scan has only proved that the terminators lie in the block; this also covers the length
  // with item padding.
  if (pos + encoded > len)
    return std::unexpected(malformed(fmt::format(
        "SACDTTxt entry for locale {} track {} encoded_len rounds past block end (pos {} + encoded_len {} > {})", c,
        t, pos, encoded, len)));
  end = pos + encoded;
  return e;
}

// Takes offsets counted from the start of the block and turns them into heap indexes. The order of
// the tests matters: the last subtraction cannot wrap once from is known to be at or behind the
// heap start and to is not below from. A range that leaves the heap gives no value instead of a
// shortened one.
std::optional<std::vector<std::uint8_t>> heap_range(const TrackText& tt, std::size_t from, std::size_t to) {
  if (from < tt.first_entry_offset || to < from || to - tt.first_entry_offset > tt.heap.size()) return std::nullopt;
  return slice(tt.heap, from - tt.first_entry_offset, to - tt.first_entry_offset);
}
}  // namespace

// Reads the position table channel by channel, decodes the entry behind each nonzero position,
// then cuts the rest of the block around the span those entries cover. The character sets must
// match the channels one to one, because the terminator width that splits an entry into items
// comes from its channel's set.
std::expected<TrackText, error::SacdError> TrackText::parse(std::span<const std::uint8_t> b,
                                                            std::uint8_t n_text_channels, std::uint8_t n_tracks,
                                                            std::vector<text::CharSet> charsets) {
  const std::size_t len = b.size();
  if (len < geometry::SECTOR_SIZE || len > kMaxBlock || len % geometry::SECTOR_SIZE != 0)
    return std::unexpected(
        malformed(fmt::format("SACDTTxt block is {} bytes - must be 1..=32 whole sectors", len)));
  if (!has_signature(b, kSig)) return std::unexpected(malformed("missing SACDTTxt magic"));
  if (charsets.size() != n_text_channels)
    return std::unexpected(malformed(
        fmt::format("SACDTTxt charsets.len() = {} but n_text_channels = {} (every locale needs its declared "
                    "Character_Set_Code)",
                    charsets.size(), n_text_channels)));
  const std::size_t n_ch = n_text_channels, n_tr = n_tracks;
  // Two channels of 10 tracks give 20 slots of 2 bytes, so the table ends at 48.
  const std::size_t table_end = 8 + 2 * n_ch * n_tr;
  TrackText r;
  r.n_text_channels = n_text_channels;
  r.n_tracks = n_tracks;
  r.block_len = len;
  // These follow the lowest entry start and the highest entry end, since positions may come in any
  // order in the table.
  std::size_t lowest = std::numeric_limits<std::size_t>::max(), heap_end = 0;
  r.entries.assign(n_ch, std::vector<EntrySlot>(n_tr));
  // Every (position, terminator width) is read once; slots naming it again
  // take a copy. Their entry bytes count against kMaxEntryBytes each time, so
  // pointers that all name one long entry cannot multiply the work.
  struct Read {
    TrackEntry entry;
    std::size_t end = 0;
  };
  std::map<std::pair<std::size_t, std::size_t>, Read> read;
  std::size_t spent = 0;
  for (std::size_t c = 0; c < n_ch; ++c) {
    // The width is part of the lookup key below because the same bytes split into different items
    // under another width.
    const std::size_t w = charsets[c].terminator_width();
    for (std::size_t t = 0; t < n_tr; ++t) {
      const std::size_t slot = 8 + 2 * (c * n_tr + t);
      // The two counts can describe a table longer than the block: 255 channels of 255 tracks need
      // 130058 bytes. Slots that fall outside the block are treated like a stored 0, which means
      // the track has no entry.
      const std::size_t p = slot + 2 <= len ? be16(b, slot) : 0;
      if (p == 0) continue;
      if (p < table_end)
        return std::unexpected(malformed(fmt::format(
            "SACDTTxt entry for locale {} track {} points inside the position-table region (pos = {}, table ends "
            "at {})",
            c, t, p, table_end)));
      if (p % 4 != 0 || p >= len) return std::unexpected(bad_entry(c, t));
      auto known = read.find({p, w});
      if (known == read.end()) {
        std::size_t end = 0;
        // The subtraction cannot wrap, because spent is raised only after the check below has
        // shown that the sum stays within the limit.
        auto entry = read_entry(b, p, w, c, t, kMaxEntryBytes - spent, end);
        if (!entry) return std::unexpected(entry.error());
        known = read.emplace(std::pair{p, w}, Read{std::move(*entry), end}).first;
      }
      const std::size_t end = known->second.end;
      // This is the check that counts for repeated positions, which skip read_entry. It also
      // covers an entry without items, whose 4 bytes are not compared with the room while reading.
      if (end - p > kMaxEntryBytes - spent) return std::unexpected(over_entry_cap(c, t));
      spent += end - p;
      r.entries[c][t] = PlacedEntry{p, known->second.entry};
      lowest = std::min(lowest, p);
      heap_end = std::max(heap_end, end);
    }
  }
  // An entry is at least 4 bytes long, so an end of 0 can only mean that no slot held a position.
  // The heap is then empty and starts at 0x1000.
  if (heap_end == 0) {
    if (len < kEmptyHeapStart)
      return std::unexpected(malformed(
          fmt::format("SACDTTxt block is {} bytes - too small for the empty-block heap start 0x1000", len)));
    lowest = heap_end = kEmptyHeapStart;
  }
  r.first_entry_offset = lowest;
  // The heap is a plain copy of the whole span, including bytes between entries that no slot
  // points to, so emit can reproduce them.
  r.heap = slice(b, lowest, heap_end);
  // Only the zeros at the very end are reduced to a count. In a 6144-byte block whose heap ends at
  // 4200 and whose last nonzero byte is at 4300, 101 bytes are kept as trailing and 1843 are
  // counted as padding.
  std::size_t last = len;
  while (last > heap_end && b[last - 1] == 0) --last;
  r.preserved_trailing = slice(b, heap_end, last);
  r.padding_count = len - last;
  // The table can end behind the heap start when there are no entries: nine channels of 255 tracks
  // end at 4598, past 0x1000. There is no gap to copy then, and emit refuses such a record because
  // its slots do not fit.
  if (table_end < lowest) r.gap = slice(b, table_end, lowest);
  r.charsets = std::move(charsets);
  return r;
}

// Checks that counts and lengths agree before allocating, then lays the regions down front to
// back. Entry contents are not encoded here; the heap is taken as it stands, so the positions must
// already describe it.
std::expected<std::vector<std::uint8_t>, error::SacdError> TrackText::emit() const {
  if (entries.size() != n_text_channels)
    return std::unexpected(malformed(
        fmt::format("TrackText: entries.len() = {} but n_text_channels = {} (the wire-format count and the heap "
                    "shape must match)",
                    entries.size(), n_text_channels)));
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].size() != n_tracks)
      return std::unexpected(malformed(
          fmt::format("TrackText: entries[{}].len() = {} but n_tracks = {} (per-locale track count must match the "
                      "canonical wire-format value)",
                      i, entries[i].size(), n_tracks)));
  if (charsets.size() != n_text_channels)
    return std::unexpected(malformed(
        fmt::format("TrackText: charsets.len() = {} but n_text_channels = {} (the per-locale charset table and the "
                    "wire-format count must match)",
                    charsets.size(), n_text_channels)));
  // Keeps the subtraction of 8 in the slot limit below from wrapping.
  if (first_entry_offset < 8)
    return std::unexpected(malformed(
        fmt::format("TrackText: first_entry_offset = {} is less than the 8-byte magic - position-table region "
                    "cannot start before byte 8",
                    first_entry_offset)));
  const std::size_t slots = std::size_t{n_text_channels} * n_tracks;
  // A heap start of 0x1000 leaves room for (4096 - 8) / 2 = 2044 slots.
  const std::size_t max_slots = (first_entry_offset - 8) / 2;
  if (slots > max_slots)
    return std::unexpected(malformed(
        fmt::format("TrackText: {} position-table slots (n_text_channels {} * n_tracks {}) do not fit in the "
                    "position-table region (max {} slots before first_entry_offset {})",
                    slots, n_text_channels, n_tracks, max_slots, first_entry_offset)));
  std::size_t sum = first_entry_offset;
  const std::pair<const char*, std::size_t> parts[] = {
      {"heap.len()", heap.size()}, {"preserved_trailing.len()", preserved_trailing.size()},
      {"padding_count", padding_count}};
  // Each addition is checked, so a wrapped sum cannot happen to equal block_len.
  for (const auto& [part, value] : parts) {
    std::size_t next;
    if (__builtin_add_overflow(sum, value, &next))
      return std::unexpected(malformed(
          fmt::format("TrackText: block length overflows adding {} ({}) to {}", part, value, sum)));
    sum = next;
  }
  // This equality is what keeps the writes of heap and trailing bytes below inside the buffer.
  if (sum != block_len)
    return std::unexpected(malformed(
        fmt::format("TrackText: first_entry_offset ({}) + heap.len() ({}) + preserved_trailing.len() ({}) + "
                    "padding_count ({}) = {} - must equal block_len ({})",
                    first_entry_offset, heap.size(), preserved_trailing.size(), padding_count, sum, block_len)));
  std::vector<std::uint8_t> out(block_len, 0);
  put_signature(out, kSig);
  for (std::size_t c = 0; c < entries.size(); ++c) {
    for (std::size_t t = 0; t < entries[c].size(); ++t) {
      const auto& slot = entries[c][t];
      if (!slot) continue;
      // Without this the cast would cut the position silently: 0x10004 would be stored as 4.
      if (slot->position > 0xFFFF)
        return std::unexpected(malformed(
            fmt::format("TrackText: entry for locale {} track {} is at position {}, which does not fit the "
                        "big-endian 16-bit pointer slots",
                        c, t, slot->position)));
      // Same row order as in parse: with 10 tracks per channel, channel 1 track 2 is slot 12 and
      // lies at byte 32.
      put16(out, 8 + 2 * (c * n_tracks + t), static_cast<std::uint16_t>(slot->position));
    }
  }
  const std::size_t table_end = 8 + 2 * slots;
  // The gap is written only if it still fills the space between table and heap exactly. After a
  // change in the channel count the old bytes may no longer fit there, and the space stays zero.
  if (!gap.empty() && gap.size() == first_entry_offset - table_end) put_bytes(out, table_end, gap);
  put_bytes(out, first_entry_offset, heap);
  put_bytes(out, first_entry_offset + heap.size(), preserved_trailing);
  return out;
}

// Returns no value when the slot is outside the grid, is empty or has no item of the wanted type.
// The first item of that type decides, even if more follow. The text is decoded with the set
// passed in, not with the record's own table.
std::optional<FieldDecoded> TrackText::read_entry_field_decoded(std::uint8_t channel, std::size_t track,
                                                                TrackField field, text::CharSet cs,
                                                                std::uint8_t area) const {
  if (channel >= entries.size() || track >= entries[channel].size()) return std::nullopt;
  const auto& slot = entries[channel][track];
  if (!slot) return std::nullopt;
  const std::uint8_t code = text_type(field);
  for (const auto& item : slot->entry.fields) {
    if (item.field_type != code) continue;
    auto decoded = decode_stored(item.text, cs);
    // A text with replaced characters is still handed over, inside the warning, so the caller can
    // show it and report the problem.
    if (decoded.replaced)
      return FieldDecoded(std::unexpect,
                          decode_warning::TrackTextDecodeFailure{std::move(decoded.text), area, track, cs, field});
    return FieldDecoded(std::move(decoded.text));
  }
  return std::nullopt;
}

// Walks each entry again from its position to recover where the terminators and padding lie, as
// the decoded items hold only type, marker and text. A channel without a character set is walked
// with a width of 1.
std::vector<TocTextItemRaw> TrackText::toc_text_items() const {
  std::vector<TocTextItemRaw> out;
  for (std::size_t c = 0; c < entries.size(); ++c) {
    const std::size_t w = c < charsets.size() ? charsets[c].terminator_width() : 1;
    for (std::size_t t = 0; t < entries[c].size(); ++t) {
      const auto& slot = entries[c][t];
      if (!slot) continue;
      // The first item follows the 4-byte entry head. The additions saturate, so a huge position
      // ends up outside the heap instead of wrapping back into it.
      std::size_t start = detail::saturating_add<std::size_t>(slot->position, 4);
      for (const auto& item : slot->entry.fields) {
        const std::size_t term = detail::saturating_add<std::size_t>(detail::saturating_add<std::size_t>(start, 2), item.text.size());
        const std::size_t term_end = detail::saturating_add<std::size_t>(term, w);
        // An item at 4100 with three text bytes and a width of 1 has its terminator at 4105, ends
        // at 4106 and is padded to 4108, so its size is 8.
        const std::size_t aligned = round_up_4(term_end);
        out.push_back(TocTextItemRaw{heap_range(*this, term, term_end), heap_range(*this, term_end, aligned), c, t,
                                     aligned - start, item.field_type, item.marker});
        start = aligned;
      }
    }
  }
  return out;
}

// Builds the text from the inside out: items, then slots, then channels. Texts appear as lists of
// byte values, not decoded, and the gap is not printed.
std::string TrackText::debug() const {
  std::vector<std::string> chans;
  for (const auto& ch : entries) {
    std::vector<std::string> slots;
    for (const auto& s : ch) {
      if (!s) {
        slots.emplace_back("None");
        continue;
      }
      std::vector<std::string> items;
      for (const auto& f : s->entry.fields)
        items.push_back(fmt::format("TextField {{ field_type: {}, marker: {}, text: [{}] }}", f.field_type, f.marker,
                                    fmt::join(f.text, ", ")));
      slots.push_back(fmt::format("Some(({}, TrackEntry {{ reserved: [{}], fields: [{}] }}))", s->position,
                                  fmt::join(s->entry.reserved, ", "), fmt::join(items, ", ")));
    }
    chans.push_back(fmt::format("[{}]", fmt::join(slots, ", ")));
  }
  std::vector<std::string_view> sets;
  for (const auto& cs : charsets) sets.push_back(cs.wire_name());
  return fmt::format(
      "TrackText {{ entries: [{}], n_text_channels: {}, n_tracks: {}, first_entry_offset: {}, block_len: {}, heap: "
      "[{}], preserved_trailing: [{}], padding_count: {}, charsets: [{}] }}",
      fmt::join(chans, ", "), n_text_channels, n_tracks, first_entry_offset, block_len, fmt::join(heap, ", "),
      fmt::join(preserved_trailing, ", "), padding_count, fmt::join(sets, ", "));
}

}  // namespace sacd_core::track_text
