// The three Area TOC lists the importer keeps as raw bytes: track web links,
// playlists and index marks. Readers never fail; writers refuse what does not
// fit its on-disc slot.
#include <algorithm>
#include <cstring>

#include "sacd_core/describe/describe.hpp"
#include "sacd_core/base/endian.hpp"
#include "sacd_core/base/geometry.hpp"
#include "sacd_core/text/text.hpp"

namespace sacd_core::describe {
namespace {

using edit_types::EditError;

constexpr std::size_t kListDataStart = 524;  // first byte after the pointer table
// Pointers are two bytes each from offset 8, so 255 of them end at 518, before the data start at
// 524.
constexpr std::size_t kMaxListTracks = 255;
constexpr std::size_t kWebLinkListMax = 8192;
constexpr std::size_t kWebLinkSlot = 128;  // 127 characters and the terminator
constexpr std::size_t kIndexListMax = 20480;
constexpr std::size_t kMaxStoredIndexes = 254;
// Largest offset a two-byte pointer can hold.
constexpr std::size_t kMaxPointer = 65535;

bool has_signature(std::span<const std::uint8_t> bytes, std::string_view signature) {
  return bytes.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

using sacd_core::detail::be16;

// The cast drops the high bits, so callers must check the range of an offset before it gets here.
void put_be16(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t value) {
  detail::put16(bytes, at, static_cast<std::uint16_t>(value));
}

// A block of `used` bytes rounded up to whole sectors, starting with `signature`.
std::vector<std::uint8_t> new_block(std::size_t used, std::string_view signature) {
  // With 2048-byte sectors, 2048 used bytes give one sector and 2049 give two. The zero fill
  // matters: it supplies the text terminators and the padding that the writers do not store
  // themselves.
  std::vector<std::uint8_t> block((used + geometry::SECTOR_SIZE - 1) / geometry::SECTOR_SIZE * geometry::SECTOR_SIZE, 0);
  std::memcpy(block.data(), signature.data(), signature.size());
  return block;
}

EditError too_long(std::string field, std::size_t actual, std::size_t limit) {
  return EditError::FieldTooLong{std::move(field), actual, limit};
}

}  // namespace

// An empty result means there is no usable list or no tracks; otherwise there is one entry per
// track, and a track without a link holds nullopt.
std::vector<std::optional<std::string>> parse_track_weblink_list(std::span<const std::uint8_t> bytes,
                                                                 std::size_t track_count) {
  std::vector<std::optional<std::string>> links;
  if (bytes.size() < 8 || !has_signature(bytes, "SACD_WLL") || track_count == 0) return links;
  links.resize(track_count);
  for (std::size_t t = 0; t < track_count; ++t) {
    // Pointer t fills bytes 8 + 2t and 9 + 2t, so a list cut off inside the table leaves the
    // remaining tracks without links.
    if (10 + 2 * t > bytes.size()) continue;
    const std::size_t p = be16(bytes, 8 + 2 * t);
    // A zero pointer marks a track without a link; other values count from the start of the list.
    if (p == 0) continue;
    links[t] = text::decode_weblink_string(bytes, p);
  }
  return links;
}

std::vector<Playlist> parse_set_of_playlists(std::span<const std::uint8_t> bytes, std::uint8_t charset_index) {
  std::vector<Playlist> playlists;
  // The size test comes first because byte 8, the playlist count, is read in the same condition.
  if (bytes.size() <= 8 || !has_signature(bytes, "SACDPLAY") || bytes[8] == 0) return playlists;
  const std::size_t count = bytes[8];
  for (std::size_t i = 0; i < count; ++i) {
    Playlist playlist;
    // Index 255 turns names off and must be caught here, since adding 1 to it below would wrap to
    // code 0. The entries are still read.
    if (charset_index != 255 && 18 + 2 * i <= bytes.size()) {
      const std::size_t p = be16(bytes, 16 + 2 * i);
      if (p != 0) {
        const auto set = text::CharSet::from_disc_code(static_cast<std::uint8_t>(charset_index + 1));
        playlist.name = text::decode_special_string(bytes, p, set);
        if (playlist.name && set == text::CharSet::Iso8859_1Esc) playlist.name = text::code7_shown(*playlist.name).text;
        if (playlist.name && playlist.name->empty()) playlist.name.reset();
      }
    }
    // Playlist i has a 512-byte slot after the first 2048 bytes: playlist 0 at 2048, playlist 1 at
    // 2560.
    const std::size_t at = 2048 + 512 * i;
    if (at + 512 <= bytes.size() && bytes[at] != 0) {
      const std::size_t n = bytes[at];
      for (std::size_t e = 0; e < n; ++e) {
        // The count is one byte, so the last pair read is at most e = 254, at offsets 510 and 511,
        // still inside the slot checked above.
        playlist.entries.push_back(PlaylistEntry{bytes[at + 2 + 2 * e], bytes[at + 3 + 2 * e]});
      }
    }
    // Added even when its slot lies beyond the data, so positions in the result match playlist
    // numbers.
    playlists.push_back(std::move(playlist));
  }
  return playlists;
}

// Encodes every link first, then assigns offsets, then writes, so the block is allocated only once
// its size is known and accepted. If no track has a link the result is an empty vector, not a
// block with an empty table.
std::expected<std::vector<std::uint8_t>, EditError> emit_track_weblink_list(
    const std::vector<std::optional<std::string>>& links) {
  if (links.size() > kMaxListTracks) return std::unexpected(too_long("Track_WebLink_List", links.size(), kMaxListTracks));
  std::vector<std::optional<std::vector<std::uint8_t>>> encoded(links.size());
  bool any = false;
  for (std::size_t t = 0; t < links.size(); ++t) {
    if (!links[t] || links[t]->empty()) continue;
    auto bytes = text::CharSet::Iso646.encode(*links[t], "Track_WebLink");
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (bytes->size() + 1 > kWebLinkSlot) {
      return std::unexpected(too_long("Track_WebLink", bytes->size() + 1, kWebLinkSlot));
    }
    encoded[t] = std::move(*bytes);
    any = true;
  }
  if (!any) return std::vector<std::uint8_t>{};

  std::vector<std::size_t> pointers(links.size(), 0);
  std::size_t offset = kListDataStart;
  for (std::size_t t = 0; t < links.size(); ++t) {
    if (!encoded[t]) continue;
    pointers[t] = offset;
    // Links are packed without gaps: a 20-byte link at 524 puts the next one at 545, the extra
    // byte being the terminator.
    offset += encoded[t]->size() + 1;
  }
  // This limit also keeps each pointer within two bytes, so put_be16 loses nothing.
  if (offset > kWebLinkListMax) return std::unexpected(too_long("Track_WebLink_List", offset, kWebLinkListMax));

  std::vector<std::uint8_t> block = new_block(offset, "SACD_WLL");
  for (std::size_t t = 0; t < links.size(); ++t) {
    put_be16(block, 8 + 2 * t, pointers[t]);
    // Only the text is copied; the byte after it is already zero from new_block.
    if (encoded[t]) std::copy(encoded[t]->begin(), encoded[t]->end(), block.begin() + static_cast<std::ptrdiff_t>(pointers[t]));
  }
  return block;
}

std::expected<std::vector<std::uint8_t>, EditError> emit_index_list(
    const std::vector<std::vector<timecode::TimeCode>>& marks) {
  if (marks.size() > kMaxListTracks) return std::unexpected(too_long("Index_List", marks.size(), kMaxListTracks));
  for (const auto& track : marks) {
    // The count is stored in a single byte, so this check is what makes the cast further down
    // lossless.
    if (track.size() > kMaxStoredIndexes) {
      return std::unexpected(too_long("N_Stored_Indexes", track.size(), kMaxStoredIndexes));
    }
  }
  // Also true when there are no tracks at all.
  if (std::all_of(marks.begin(), marks.end(), [](const auto& m) { return m.empty(); })) {
    return std::vector<std::uint8_t>{};
  }

  std::vector<std::size_t> pointers(marks.size(), 0);
  std::size_t offset = kListDataStart;
  for (std::size_t t = 0; t < marks.size(); ++t) {
    if (marks[t].empty()) continue;
    // Tested before the offset becomes a pointer; the limit on the whole list is applied only
    // after the loop.
    if (offset > kMaxPointer) return std::unexpected(too_long("Index_Ptr", offset, kMaxPointer));
    pointers[t] = offset;
    // One count byte and three bytes per mark: two marks at 524 take 7 bytes, so the next track
    // starts at 531.
    offset += 1 + 3 * marks[t].size();
  }
  if (offset > kIndexListMax) return std::unexpected(too_long("Index_List", offset, kIndexListMax));

  std::vector<std::uint8_t> block = new_block(offset, "SACD_Ind");
  for (std::size_t t = 0; t < marks.size(); ++t) {
    put_be16(block, 8 + 2 * t, pointers[t]);
    if (marks[t].empty()) continue;
    std::size_t at = pointers[t];
    block[at++] = static_cast<std::uint8_t>(marks[t].size());
    for (const auto& tc : marks[t]) {
      tc.write(block, at);
      // Has to agree with the three bytes per mark reserved above, or marks would run into the
      // next track's data.
      at += 3;
    }
  }
  return block;
}

}  // namespace sacd_core::describe
