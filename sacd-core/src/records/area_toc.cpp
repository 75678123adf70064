/*
 * Reads and writes the first sector of an Area TOC and edits the area text inside it. Parsing
 * keeps the reserved bytes as well as the known fields, so emit can write them back. The area text
 * is a table of pointers followed by zero-terminated strings, and text_channels gives the channel
 * count and the character set for reading them. There are raw, decoded, display and stored views
 * of it; the setters rebuild the whole text at once and replace it only when everything fits.
 */
#include "sacd_core/records/area_toc.hpp"
#include "sacd_core/base/geometry.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "sacd_core/base/endian.hpp"
#include "records/record_errors.hpp"
#include "sacd_core/records/master_toc.hpp"

namespace sacd_core::area_toc {

namespace {
using namespace sacd_core::detail;

constexpr std::size_t kPointerTable = 64;   // 8 channels x 4 pointers x 2 bytes
constexpr std::uint16_t kFirstStringPtr = 208;  // first sector byte after the pointer table
// The largest offset in the area text whose pointer, counted from the sector start, still fits in
// 16 bits.
constexpr std::size_t kMaxCursor = 65535 - kAreaTextOffset;

// Offset of a pointer within the area text: channel 2, field 3 is at 8 * 2 + 2 * 3 = 22.
std::size_t pointer_at(std::size_t c, std::size_t f) { return 8 * c + 2 * f; }
}  // namespace

std::string_view name(AreaKind k) { return k == AreaKind::Stereo ? "Stereo" : "Multichannel"; }

// The table is indexed by the enumerator's value, so its order must follow AreaTextField; the
// modulo keeps any value inside the table.
std::string_view name(AreaTextField f) {
  static constexpr std::string_view kNames[] = {"Area_Description", "Area_Copyright", "Area_Description_Phonetic",
                                                "Area_Copyright_Phonetic"};
  return kNames[static_cast<std::size_t>(f) % kAreaTextFieldCount];
}

LoudspeakerConfig LoudspeakerConfig::from_area_config(std::uint8_t area_config) {
  // Only the low five bits choose the layout, so 0x23 counts as 3 and gives FiveChannel. The
  // masked value is kept in the result, which tells reserved codes apart.
  const std::uint8_t v = area_config & 0x1F;
  switch (v) {
    case 0: return {Kind::Stereo, v};
    case 3: return {Kind::FiveChannel, v};
    case 4: return {Kind::FivePointOne, v};
    default: return {Kind::Reserved, v};
  }
}

// Room for track text runs up to the nearest of these lists behind it, or to block_end. With text
// at 5, an index list at 9, a web-link list at 12 and block_end 20, that is 4 sectors. Unused
// pointers are 0 and never pass the p > t test. The result is nullopt when there is no track text
// or no room.
std::optional<std::size_t> ListPointers::track_text_capacity_bytes(std::uint16_t block_end) const {
  const std::uint16_t t = track_text_ptr;
  if (t == 0) return std::nullopt;
  std::uint16_t end = block_end;
  for (std::uint16_t p : {index_list_ptr, track_weblink_list_ptr, track_list_3_ptr, set_of_playlists_ptr})
    if (p > t && p < end) end = p;
  if (end <= t) return std::nullopt;
  return std::size_t{static_cast<std::size_t>(end - t)} * geometry::SECTOR_SIZE;
}

// The signature decides the area kind and is checked before the length, so foreign data is
// reported as missing magic whatever its size. The fixed offsets below rely on the length check,
// and emit must use the same ones.
std::expected<AreaToc, error::SacdError> AreaToc::parse(std::span<const std::uint8_t> s) {
  AreaToc a;
  if (has_signature(s, "TWOCHTOC")) {
    a.kind = AreaKind::Stereo;
  } else if (has_signature(s, "MULCHTOC")) {
    a.kind = AreaKind::Multichannel;
  } else {
    return std::unexpected(malformed("missing TWOCHTOC/MULCHTOC magic"));
  }
  if (s.size() != geometry::SECTOR_SIZE)
    return std::unexpected(malformed(fmt::format("Area TOC sector is {} bytes, must be {}", s.size(), geometry::SECTOR_SIZE)));
  a.version = take<2>(s, 8);
  a.size = be16(s, 10);
  a.reserved01 = take<4>(s, 12);
  a.max_byte_rate = be32(s, 16);
  a.fs_code = s[20];
  a.area_flags = s[21];
  a.reserved03 = take<10>(s, 22);
  a.channel_count = s[32];
  a.area_config = s[33];
  a.max_available_channels = s[34];
  a.area_mute_flags = s[35];
  a.reserved04 = take<12>(s, 36);
  a.area_copy_management = s[48];
  a.reserved06 = take<15>(s, 49);
  a.total_playtime = take<3>(s, 64);
  a.reserved07 = s[67];
  a.track_offset = s[68];
  a.track_count = s[69];
  a.first_bonus_track_number = s[70];
  a.reserved08 = s[71];
  a.track_start = be32(s, 72);
  a.track_end = be32(s, 76);
  // The first byte holds the channel count and the rest holds the entries per channel; emit
  // insists on exactly these 40 bytes.
  a.text_channels = slice(s, 80, 120);
  a.reserved09 = take<8>(s, 120);
  auto& p = a.list_pointers;
  p.track_text_ptr = be16(s, 128);
  p.index_list_ptr = be16(s, 130);
  p.access_list_ptr = be16(s, 132);
  p.track_weblink_list_ptr = be16(s, 134);
  p.track_list_3_ptr = be16(s, 136);
  p.set_of_playlists_ptr = be16(s, 138);
  p.reserved = take<4>(s, 140);
  a.area_text = slice(s, kAreaTextOffset, geometry::SECTOR_SIZE);
  return a;
}

std::expected<std::vector<std::uint8_t>, error::SacdError> AreaToc::emit() const {
  // Both texts are vectors that a caller can resize, and a wrong length would no longer fit the
  // fixed layout, so emit refuses it.
  if (text_channels.size() != 40)
    return std::unexpected(
        malformed(fmt::format("AreaToc.text_channels is {} bytes, must be 40", text_channels.size())));
  if (area_text.size() != kAreaTextBytes)
    return std::unexpected(malformed(
        fmt::format("AreaToc.area_text is {} bytes, must be {}", area_text.size(), kAreaTextBytes)));
  std::vector<std::uint8_t> s(geometry::SECTOR_SIZE, 0);
  put_signature(s, kind == AreaKind::Stereo ? "TWOCHTOC" : "MULCHTOC");
  put(s, 8, version);
  put16(s, 10, size);
  put(s, 12, reserved01);
  put32(s, 16, max_byte_rate);
  s[20] = fs_code;
  s[21] = area_flags;
  put(s, 22, reserved03);
  s[32] = channel_count;
  s[33] = area_config;
  s[34] = max_available_channels;
  s[35] = area_mute_flags;
  put(s, 36, reserved04);
  s[48] = area_copy_management;
  put(s, 49, reserved06);
  put(s, 64, total_playtime);
  s[67] = reserved07;
  s[68] = track_offset;
  s[69] = track_count;
  s[70] = first_bonus_track_number;
  s[71] = reserved08;
  put32(s, 72, track_start);
  put32(s, 76, track_end);
  put_bytes(s, 80, text_channels);
  put(s, 120, reserved09);
  const auto& p = list_pointers;
  put16(s, 128, p.track_text_ptr);
  put16(s, 130, p.index_list_ptr);
  put16(s, 132, p.access_list_ptr);
  put16(s, 134, p.track_weblink_list_ptr);
  put16(s, 136, p.track_list_3_ptr);
  put16(s, 138, p.set_of_playlists_ptr);
  put(s, 140, p.reserved);
  put_bytes(s, kAreaTextOffset, area_text);
  return s;
}

// Gives nullopt for a channel past the stored count, which is capped at 8. The code for channel c
// is at 10 + 4c, so channel 2 has it at byte 18. The text functions fall back to ISO 646 when
// there is no answer.
std::optional<text::CharSet> AreaToc::channel_charset(std::uint8_t c) const {
  if (text_channels.empty() || c >= std::min<std::size_t>(text_channels[0], 8)) return std::nullopt;
  const std::size_t at = 10 + 4 * std::size_t{c};
  if (at >= text_channels.size()) return std::nullopt;
  return text::CharSet::from_disc_code(text_channels[at]);
}

std::vector<std::pair<std::string_view, std::vector<std::uint8_t>>> AreaToc::area_text_raw_fields(
    std::uint8_t c) const {
  std::vector<std::pair<std::string_view, std::vector<std::uint8_t>>> out;
  if (text_channels.empty() || c >= std::min<std::size_t>(text_channels[0], 8)) return out;
  for (std::size_t f = 0; f < kAreaTextFieldCount; ++f) {
    const std::size_t at = pointer_at(c, f);
    if (at + 2 > area_text.size()) continue;
    const std::size_t p = be16(area_text, at);
    // Anything below the first string position, zero included, means no string; the test also
    // keeps the subtraction from wrapping. Pointer 208 lands on byte 64 of the area text, right
    // behind the table.
    if (p < kFirstStringPtr || p - kAreaTextOffset > area_text.size()) continue;
    const auto begin = area_text.begin() + static_cast<std::ptrdiff_t>(p - kAreaTextOffset);
    out.emplace_back(name(static_cast<AreaTextField>(f)),
                     std::vector<std::uint8_t>(begin, std::find(begin, area_text.end(), std::uint8_t{0})));
  }
  return out;
}

// Every counted channel gets an entry even if it holds no text, so an index in the result is
// always the channel number. Fields without a usable pointer stay unset.
AreaText AreaToc::area_text_decoded() const {
  AreaText out;
  if (text_channels.empty()) return out;
  const std::size_t n = std::min<std::size_t>(text_channels[0], 8);
  for (std::size_t c = 0; c < n; ++c) {
    AreaTextChannel ch;
    const text::CharSet cs = channel_charset(static_cast<std::uint8_t>(c)).value_or(text::CharSet::Iso646);
    for (std::size_t f = 0; f < kAreaTextFieldCount; ++f) {
      const std::size_t at = pointer_at(c, f);
      if (at + 2 > area_text.size()) continue;
      const std::size_t p = be16(area_text, at);
      if (p < kFirstStringPtr) continue;
      ch.fields[f] = text::decode_special_string(area_text, p - kAreaTextOffset, cs);
    }
    out.push_back(std::move(ch));
  }
  return out;
}

// Only channels with disc code 7 are converted for display; the others come out as decoded.
// set_area_text compares its input with the decoded form, not with this one.
AreaText AreaToc::area_text_shown() const {
  AreaText out = area_text_decoded();
  for (std::size_t c = 0; c < out.size(); ++c) {
    const auto cs = channel_charset(static_cast<std::uint8_t>(c));
    if (!cs || cs->disc_code() != 7) continue;
    for (auto& f : out[c].fields)
      if (f) f = text::code7_shown(*f).text;
  }
  return out;
}

// Gives the bytes as they stand in the sector, without terminator or decoding, so that unchanged
// strings can be written back exactly. Empty strings are left unset.
AreaTextStored AreaToc::area_text_stored() const {
  AreaTextStored out;
  if (text_channels.empty()) return out;
  const std::size_t n = std::min<std::size_t>(text_channels[0], 8);
  for (std::size_t c = 0; c < n; ++c) {
    AreaTextChannelStored ch;
    const std::size_t unit =
        channel_charset(static_cast<std::uint8_t>(c)).value_or(text::CharSet::Iso646).terminator_width();
    for (std::size_t f = 0; f < kAreaTextFieldCount; ++f) {
      const std::size_t at = pointer_at(c, f);
      if (at + 2 > area_text.size()) continue;
      const std::size_t p = be16(area_text, at);
      if (p < kFirstStringPtr || p - kAreaTextOffset > area_text.size()) continue;
      std::size_t end = p - kAreaTextOffset;
      while (end < area_text.size()) {
        // Steps by the width of the terminator, so a zero byte inside a two-byte character doesn't
        // end the string. With width 2, the bytes 30 42 4E 00 00 00 end at offset 4, not 3. The
        // minimum covers an odd byte left at the end.
        const std::size_t k = std::min(unit, area_text.size() - end);
        if (std::all_of(area_text.begin() + static_cast<std::ptrdiff_t>(end),
                        area_text.begin() + static_cast<std::ptrdiff_t>(end + k), [](std::uint8_t b) { return b == 0; }))
          break;
        end += k;
      }
      if (end == p - kAreaTextOffset) continue;
      ch[f] = slice(area_text, p - kAreaTextOffset, end);
    }
    out.push_back(std::move(ch));
  }
  return out;
}

// The argument replaces the whole area text: a channel or field that is missing or empty is
// dropped. If a value can't be encoded, the error returns before anything has changed.
std::expected<void, EditError> AreaToc::set_area_text(const AreaText& channels) {
  if (channels.size() > 8) return std::unexpected(field_too_long("Area_Text channels", channels.size(), 8));
  const AreaText now = area_text_decoded();
  const AreaTextStored stored = area_text_stored();
  AreaTextStored want(channels.size());
  for (std::size_t c = 0; c < channels.size(); ++c) {
    const text::CharSet cs = channel_charset(static_cast<std::uint8_t>(c)).value_or(text::CharSet::Iso646);
    for (std::size_t f = 0; f < kAreaTextFieldCount; ++f) {
      const auto& value = channels[c].fields[f];
      if (!value || value->empty()) continue;
      // A value equal to what the sector already decodes to keeps its stored bytes, because
      // encoding it again need not give the same ones.
      if (c < now.size() && c < stored.size() && now[c].fields[f] == value && stored[c][f]) {
        want[c][f] = stored[c][f];
        continue;
      }
      auto bytes = cs.encode(*value, name(static_cast<AreaTextField>(f)));
      if (!bytes) return std::unexpected(bytes.error());
      want[c][f] = std::move(*bytes);
    }
  }
  return set_area_text_stored(want);
}

// Packs the strings without gaps behind a fresh pointer table, in channel and field order. Unset
// fields keep pointer 0. text_channels isn't touched, and the readers still go by the count in it.
std::expected<void, EditError> AreaToc::set_area_text_stored(const AreaTextStored& channels) {
  const std::size_t len = area_text.size();
  if (channels.size() > 8) return std::unexpected(field_too_long("Area_Text channels", channels.size(), 8));
  if (len < kPointerTable) return std::unexpected(field_too_long("Area_Text pointer table", kPointerTable, len));
  std::vector<std::uint8_t> buf(len, 0);
  std::size_t cursor = kPointerTable;
  for (std::size_t c = 0; c < channels.size(); ++c) {
    const text::CharSet cs = channel_charset(static_cast<std::uint8_t>(c)).value_or(text::CharSet::Iso646);
    const std::size_t unit = cs.terminator_width();
    for (std::size_t f = 0; f < kAreaTextFieldCount; ++f) {
      const auto& bytes = channels[c][f];
      if (!bytes || bytes->empty()) continue;
      const std::string_view field = name(static_cast<AreaTextField>(f));
      // The terminator is counted but not written, as the buffer starts out as zeros. A 10-byte
      // string at cursor 64 with a 1-byte terminator gets pointer 208 and moves the cursor to 75,
      // so the next one gets 219.
      const std::size_t end = cursor + bytes->size() + unit;
      if (end > len) return std::unexpected(field_too_long(field, end, len));
      // A cursor beyond this would be cut off by the cast to 16 bits and point at the wrong place.
      if (cursor > kMaxCursor) return std::unexpected(field_too_long(field, cursor, len));
      put16(buf, pointer_at(c, f), static_cast<std::uint16_t>(cursor + kAreaTextOffset));
      put_bytes(buf, cursor, *bytes);
      cursor = end;
    }
  }
  // Replaced only here, so an error above leaves the old text whole.
  area_text = std::move(buf);
  return {};
}

// Works on the field passed in, not on a record, and hands over the name "AreaToc" along with it.
std::expected<void, EditError> AreaToc::text_channels_set_header(std::vector<std::uint8_t>& field, std::uint8_t k,
                                                                 std::array<std::uint8_t, 2> language,
                                                                 std::uint8_t charset_code) {
  return master_toc::detail_channels::set_header("AreaToc", field, k, language, charset_code);
}

// Placeholders and arguments pair up by position, so a new field must go into both at the same
// place. The pointers are formatted first and inserted as one argument.
std::string AreaToc::debug() const {
  const auto& p = list_pointers;
  const std::string pointers = fmt::format(
      "ListPointers {{ track_text_ptr: {}, index_list_ptr: {}, access_list_ptr: {}, track_weblink_list_ptr: {}, "
      "track_list_3_ptr: {}, set_of_playlists_ptr: {}, reserved: [{}] }}",
      p.track_text_ptr, p.index_list_ptr, p.access_list_ptr, p.track_weblink_list_ptr, p.track_list_3_ptr,
      p.set_of_playlists_ptr, fmt::join(p.reserved, ", "));
  return fmt::format(
      "AreaToc {{ kind: {}, version: [{}], size: {}, reserved01: [{}], max_byte_rate: {}, fs_code: {}, "
      "area_flags: {}, reserved03: [{}], channel_count: {}, area_config: {}, max_available_channels: {}, "
      "area_mute_flags: {}, reserved04: [{}], area_copy_management: {}, reserved06: [{}], total_playtime: [{}], "
      "reserved07: {}, track_offset: {}, track_count: {}, first_bonus_track_number: {}, reserved08: {}, "
      "track_start: {}, track_end: {}, text_channels: [{}], reserved09: [{}], list_pointers: {}, area_text: [{}] }}",
      name(kind), fmt::join(version, ", "), size, fmt::join(reserved01, ", "), max_byte_rate, fs_code, area_flags,
      fmt::join(reserved03, ", "), channel_count, area_config, max_available_channels, area_mute_flags,
      fmt::join(reserved04, ", "), area_copy_management, fmt::join(reserved06, ", "), fmt::join(total_playtime, ", "),
      reserved07, track_offset, track_count, first_bonus_track_number, reserved08, track_start, track_end,
      fmt::join(text_channels, ", "), fmt::join(reserved09, ", "), pointers, fmt::join(area_text, ", "));
}

}  // namespace sacd_core::area_toc
