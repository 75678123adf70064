#pragma once
// The Area TOC ("TWOCHTOC" / "MULCHTOC"): the first sector of every
// table-of-contents block of an audio area, with its header, text channel
// table, list pointers and Area_Text. Parse keeps every byte so that an
// unchanged record re-emits the sector exactly.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sacd_core/records/edit_types.hpp"
#include "sacd_core/base/error.hpp"
#include "sacd_core/text/text.hpp"

namespace sacd_core::area_toc {

using edit_types::EditError;

inline constexpr std::size_t kAreaTextBytes = 1904;
inline constexpr std::size_t kAreaTextOffset = 144;  // sector byte of Area_Text byte 0

enum class AreaKind : std::uint8_t { Stereo, Multichannel };
std::string_view name(AreaKind k);

struct LoudspeakerConfig {
  enum class Kind : std::uint8_t { Stereo, FiveChannel, FivePointOne, Reserved };
  Kind kind = Kind::Stereo;
  std::uint8_t value = 0;  // bits 4..0 of Area_Config
  // From the raw Area_Config byte.
  static LoudspeakerConfig from_area_config(std::uint8_t area_config);
  bool operator==(const LoudspeakerConfig&) const = default;
};

// List pointers: sector offsets from the start of the TOC block; 0 = absent.
struct ListPointers {
  std::uint16_t track_text_ptr = 0;
  std::uint16_t index_list_ptr = 0;
  std::uint16_t access_list_ptr = 0;
  std::uint16_t track_weblink_list_ptr = 0;
  std::uint16_t track_list_3_ptr = 0;
  std::uint16_t set_of_playlists_ptr = 0;
  std::array<std::uint8_t, 4> reserved{};

  // Room for the Track Text in bytes: from its pointer to the next later list
  // (the access list not counted) or `block_end`; nothing without a Track Text.
  std::optional<std::size_t> track_text_capacity_bytes(std::uint16_t block_end) const;
  bool operator==(const ListPointers&) const = default;
};

enum class AreaTextField : std::uint8_t { Description, Copyright, DescriptionPhonetic, CopyrightPhonetic };
inline constexpr std::size_t kAreaTextFieldCount = 4;
// "Area_Description", "Area_Copyright", "Area_Description_Phonetic", "Area_Copyright_Phonetic".
std::string_view name(AreaTextField f);

// The decoded Area_Text of one channel, indexed by AreaTextField.
struct AreaTextChannel {
  std::array<std::optional<std::string>, kAreaTextFieldCount> fields;
  std::optional<std::string>& operator[](AreaTextField f) { return fields[static_cast<std::size_t>(f)]; }
  const std::optional<std::string>& operator[](AreaTextField f) const {
    return fields[static_cast<std::size_t>(f)];
  }
  bool operator==(const AreaTextChannel&) const = default;
};
using AreaText = std::vector<AreaTextChannel>;
// Stored bytes of one channel's fields (without terminator), indexed by
// AreaTextField; absent when the field is not present.
using AreaTextChannelStored = std::array<std::optional<std::vector<std::uint8_t>>, kAreaTextFieldCount>;
using AreaTextStored = std::vector<AreaTextChannelStored>;

struct AreaToc {
  AreaKind kind = AreaKind::Stereo;
  std::array<std::uint8_t, 2> version{};
  std::uint16_t size = 0;  // Area_TOC_Length, sectors
  std::array<std::uint8_t, 4> reserved01{};
  std::uint32_t max_byte_rate = 0;
  std::uint8_t fs_code = 0;
  std::uint8_t area_flags = 0;
  std::array<std::uint8_t, 10> reserved03{};
  std::uint8_t channel_count = 0;
  std::uint8_t area_config = 0;
  std::uint8_t max_available_channels = 0;
  std::uint8_t area_mute_flags = 0;
  std::array<std::uint8_t, 12> reserved04{};
  std::uint8_t area_copy_management = 0;
  std::array<std::uint8_t, 15> reserved06{};
  std::array<std::uint8_t, 3> total_playtime{};  // minutes, seconds, frames
  std::uint8_t reserved07 = 0;
  std::uint8_t track_offset = 0;
  std::uint8_t track_count = 0;
  std::uint8_t first_bonus_track_number = 0;
  std::uint8_t reserved08 = 0;
  std::uint32_t track_start = 0;
  std::uint32_t track_end = 0;
  std::vector<std::uint8_t> text_channels;  // 40 bytes
  std::array<std::uint8_t, 8> reserved09{};
  ListPointers list_pointers;
  std::vector<std::uint8_t> area_text;  // 1904 bytes

  static std::expected<AreaToc, error::SacdError> parse(std::span<const std::uint8_t> sector);
  std::expected<std::vector<std::uint8_t>, error::SacdError> emit() const;

  // The character set channel `c` declares; nothing when the channel is not
  // declared or its entry lies outside the table.
  std::optional<text::CharSet> channel_charset(std::uint8_t c) const;

  // (field name, stored bytes) of channel `c`'s present fields.
  std::vector<std::pair<std::string_view, std::vector<std::uint8_t>>> area_text_raw_fields(std::uint8_t c) const;
  AreaText area_text_decoded() const;
  // As decoded, with set-7 channels' escape switches rendered for display.
  AreaText area_text_shown() const;
  // The stored bytes of every field, channel by channel, each read up to the
  // channel's zero unit (two bytes in a two-byte set); absent fields empty.
  AreaTextStored area_text_stored() const;
  // Rebuilds the whole Area_Text from `channels`, packing the strings from
  // byte 64 in channel and field order. A field whose text equals what the
  // same channel and field decode to now keeps its stored bytes, so that an
  // edit of one field never re-encodes (or refuses) text it does not change.
  // Refused changes leave the record as it was.
  std::expected<void, EditError> set_area_text(const AreaText& channels);
  // The same from stored bytes, written as they are with each channel's
  // terminator.
  std::expected<void, EditError> set_area_text_stored(const AreaTextStored& channels);

  static std::expected<void, EditError> text_channels_set_header(std::vector<std::uint8_t>& field, std::uint8_t k,
                                                                 std::array<std::uint8_t, 2> language,
                                                                 std::uint8_t charset_code);

  // The record name and its fields in declaration order.
  std::string debug() const;

  bool operator==(const AreaToc&) const = default;
};

}  // namespace sacd_core::area_toc
