#pragma once
// The read-only, decoded view of one SACD image: the Master TOC's disc facts,
// the text channels, the Master Text of each channel, and each audio area with
// its tracks. Built from the imported disc only; the three Area TOC lists the
// importer keeps as raw bytes (track web links, playlists, index marks) are
// read separately through the image's byte source.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sacd_core/records/edit_types.hpp"
#include "sacd_core/records/master_field.hpp"
#include "sacd_core/records/timecode.hpp"

namespace sacd_core::read {
struct Disc;
struct DiscArea;
struct Region;
}  // namespace sacd_core::read
namespace sacd_core::master_toc {
struct MasterToc;
}  // namespace sacd_core::master_toc
namespace sacd_core::fs::source {
class ByteSource;
}  // namespace sacd_core::fs::source

namespace sacd_core::describe {

// A genre code as (Genre_Table, Genre_Index).
struct GenreRef {
  std::uint8_t table = 0;
  std::uint16_t index = 0;
  bool operator==(const GenreRef&) const = default;
};

// One text channel: its place in its text-channel list, its two-character
// language (unprintable bytes shown as "?") and its character-set name.
struct DescLocale {
  std::uint8_t index = 0;
  std::string language;
  std::string char_set;
  bool operator==(const DescLocale&) const = default;
};

struct DamagedMasterField {
  master_text::MasterField field{};
  std::uint16_t position = 0;  // the pointer value stored for the field
  bool operator==(const DamagedMasterField&) const = default;
};

// The Master Text of one text channel; the sixteen texts in pointer-table order.
struct DescMasterTextLocale {
  std::uint8_t locale = 0;
  std::optional<std::string> album_title, album_artist, album_publisher, album_copyright;
  std::optional<std::string> album_title_phonetic, album_artist_phonetic, album_publisher_phonetic,
      album_copyright_phonetic;
  std::optional<std::string> disc_title, disc_artist, disc_publisher, disc_copyright;
  std::optional<std::string> disc_title_phonetic, disc_artist_phonetic, disc_publisher_phonetic,
      disc_copyright_phonetic;
  std::vector<DamagedMasterField> damaged;

  // Field k (0..15) in pointer-table order.
  std::optional<std::string>& field(std::size_t k);
  const std::optional<std::string>& field(std::size_t k) const;
  bool operator==(const DescMasterTextLocale&) const = default;
};

// The decoded Area_Text of one text channel.
struct DescAreaTextChannel {
  std::optional<std::string> description, copyright, description_phonetic, copyright_phonetic;
  bool operator==(const DescAreaTextChannel&) const = default;
};
struct DescAreaText {
  std::vector<DescAreaTextChannel> channels;
  bool operator==(const DescAreaText&) const = default;
};

struct PlaylistEntry {
  std::uint8_t track = 0;
  std::uint8_t index = 0;
  bool operator==(const PlaylistEntry&) const = default;
};
struct Playlist {
  std::optional<std::string> name;
  std::vector<PlaylistEntry> entries;
  bool operator==(const Playlist&) const = default;
};

struct OverCapTrack {
  std::uint8_t track = 0;  // 1-based, capped at 255
  std::uint64_t n_items = 0;
  bool operator==(const OverCapTrack&) const = default;
};

struct IsrcParts {
  std::string country_code, owner_code, recording_year, designation_code;
  bool operator==(const IsrcParts&) const = default;
};

// The sixteen track texts of one track in one text channel; a text the
// channel does not provide is empty.
struct DescTrackText {
  std::uint8_t locale = 0;
  std::uint64_t n_items = 0;
  std::string title, performer, songwriter, composer, arranger, message, extra_message, copyright;
  std::string title_phonetic, performer_phonetic, songwriter_phonetic, composer_phonetic, arranger_phonetic,
      message_phonetic, extra_message_phonetic, copyright_phonetic;

  // Field k (0..15) in the order of kTrackTextFieldNames.
  std::string& field(std::size_t k);
  const std::string& field(std::size_t k) const;
  bool operator==(const DescTrackText&) const = default;
};

// Names of the sixteen track text fields in order (the JSON keys).
inline constexpr std::array<const char*, 16> kTrackTextFieldNames = {
    "title",          "performer",          "songwriter",          "composer",
    "arranger",       "message",            "extra_message",       "copyright",
    "title_phonetic", "performer_phonetic", "songwriter_phonetic", "composer_phonetic",
    "arranger_phonetic", "message_phonetic", "extra_message_phonetic", "copyright_phonetic"};

// Names of the sixteen Master Text fields in order (the JSON keys).
inline constexpr std::array<const char*, 16> kMasterTextFieldNames = {
    "album_title",          "album_artist",          "album_publisher",          "album_copyright",
    "album_title_phonetic", "album_artist_phonetic", "album_publisher_phonetic", "album_copyright_phonetic",
    "disc_title",           "disc_artist",           "disc_publisher",           "disc_copyright",
    "disc_title_phonetic",  "disc_artist_phonetic",  "disc_publisher_phonetic",  "disc_copyright_phonetic"};

struct DescTrack {
  std::uint64_t index = 0;  // 1-based
  // The texts of the primary text channel, absent when empty.
  std::optional<std::string> title, performer, songwriter, composer, arranger, message, extra_message, copyright;
  std::optional<std::string> title_phonetic, performer_phonetic, songwriter_phonetic, composer_phonetic,
      arranger_phonetic, message_phonetic, extra_message_phonetic, copyright_phonetic;
  std::vector<DescTrackText> text_by_locale;
  std::string start_time;
  std::string duration;
  std::uint64_t start_frames = 0;
  std::uint64_t duration_frames = 0;
  std::uint64_t pause_frames = 0;
  std::uint32_t lsn_start = 0;
  std::uint32_t lsn_length = 0;
  std::optional<std::string> isrc;
  std::optional<IsrcParts> isrc_components;
  std::optional<GenreRef> genre;
  bool dst_coded = false;
  bool index_list_present = false;
  std::vector<std::uint32_t> index_marks;
  std::array<bool, 4> track_mute_flags{};
  std::uint8_t extra_use = 0;

  // Field k (0..15) in the order of kTrackTextFieldNames.
  std::optional<std::string>& field(std::size_t k);
  const std::optional<std::string>& field(std::size_t k) const;
  bool operator==(const DescTrack&) const = default;
};

enum class AreaKind : std::uint8_t { Stereo, MultiChannel };

struct DescArea {
  std::uint64_t index = 0;
  AreaKind kind = AreaKind::Stereo;
  std::uint8_t channel_count = 0;
  std::uint8_t max_available_channels = 0;
  std::string loudspeaker_config;
  std::uint8_t extra_setting = 0;
  std::uint8_t frame_format = 0;
  bool dst_coded = false;
  std::uint8_t track_count = 0;
  std::uint8_t track_offset = 0;
  std::uint8_t first_bonus_track_number = 0;
  std::array<bool, 4> area_mute_flags{};
  std::uint8_t track_attribute = 0;
  std::string total_area_play_time;
  std::uint64_t total_area_play_time_frames = 0;
  std::uint32_t audio_lsn_start = 0;
  std::uint32_t audio_lsn_end = 0;
  std::uint32_t audio_sectors = 0;
  DescAreaText area_text;
  std::vector<DescLocale> locales;
  std::vector<std::optional<std::string>> track_weblinks;
  std::vector<Playlist> playlists;
  bool track_weblinks_unread = false;
  bool playlists_unread = false;
  bool index_marks_unread = false;
  std::vector<OverCapTrack> over_cap_tracks;
  std::vector<DescTrack> tracks;
  bool operator==(const DescArea&) const = default;
};

struct DiscDescription {
  std::string spec_version;
  std::uint16_t set_size = 0;
  std::uint16_t set_sequence = 0;
  std::optional<std::string> album_catalog;
  std::optional<std::string> disc_catalog;
  std::vector<GenreRef> album_genre;
  std::vector<GenreRef> disc_genre;
  std::optional<std::string> date;
  bool hybrid = false;
  std::optional<std::string> weblink;
  bool has_extension_area = false;
  bool has_ekb1 = false;
  bool has_ekb2 = false;
  bool has_revocation_data = false;
  std::vector<DescLocale> locales;
  std::vector<DescMasterTextLocale> master_text;
  std::vector<DescArea> areas;

  // The description of an imported disc; absent when the disc has no parsed
  // Master TOC at sector 510. Never fails otherwise: damaged values become
  // absent fields, empty lists or placeholders.
  static std::optional<DiscDescription> from_disc(const read::Disc& disc);

  bool operator==(const DiscDescription&) const = default;
};

// One audio area of the disc (by its position in the disc's area list); absent
// when there is no such area or its TOC-1 block holds no parsed Area TOC. The
// three list flags are left false and the lists empty.
std::optional<DescArea> build_area(const read::Disc& disc, std::size_t index);

// The parsed Master TOC that starts at byte 1,044,480 of the head regions.
const master_toc::MasterToc* find_master_toc(const std::vector<read::Region>& head);

// (version is at least 1.30, version is at least 2.00) of the Master TOC;
// (false, false) without one. From 1.30 an Area TOC defines the track web-link
// list, from 2.00 the playlists.
std::pair<bool, bool> later_list_slots(const std::vector<read::Region>& head);

// Where the area's TOC-1 block starts in the source image (it lies directly
// before the audio); absent when its regions are longer than the audio offset.
std::optional<std::uint64_t> area_toc_1_byte_offset(const read::DiscArea& area);

// The name of a Character_Set_Code: "Iso646" .. "Iso8859_1Esc" for 1..7,
// "Reserved" for any other byte.
std::string char_set_name(std::uint8_t code);

// A Time_Code as "MM:SS:FF" (each at least two digits), "--:--:--" for FF FF FF.
std::string time_code_text(std::uint8_t minutes, std::uint8_t seconds, std::uint8_t frames);

// A 16-byte catalog number without trailing zero bytes and spaces, read as
// UTF-8 or else as ISO 8859-1; absent when nothing is left.
std::optional<std::string> trim_catalog_opt(std::span<const std::uint8_t> field);

// The used codes of a 16-byte genre field (four codes), or an empty list when
// the field breaks the rules of a genre field.
std::vector<GenreRef> genre_refs(std::span<const std::uint8_t> field);

// The general genre name of table 1, indexes 1..29; absent for anything else.
std::optional<std::string> genre_ref_name(GenreRef genre);

// A text-channel list from 40 Text_Channels bytes, as the description shows it.
std::vector<DescLocale> locales_from_text_channels(std::span<const std::uint8_t> text_channels);

// ---- Area lists ---------------------------------------------------------------
// Offsets inside a list block are bytes from its start; the lists' Area TOC
// pointers count 2048-byte sectors from the area's TOC-1 block.

// A Track_WebLink_List block ("SACD_WLL"): one optional link per track, exactly
// `track_count` entries; an empty list when the block has no signature or there
// are no tracks.
std::vector<std::optional<std::string>> parse_track_weblink_list(std::span<const std::uint8_t> bytes,
                                                                 std::size_t track_count);

// A Set_Of_PlayLists block ("SACDPLAY"). `charset_index` is the area's first
// text channel's Character_Set_Code - 1, or 255 when there is none (names are
// then not read).
std::vector<Playlist> parse_set_of_playlists(std::span<const std::uint8_t> bytes, std::uint8_t charset_index);

// The Track_WebLink_List block for one optional link per track, whole sectors;
// empty when no track has a link. Refuses more than 255 tracks, a link that
// ISO 646 cannot hold or longer than 127 characters, and a block over 8192 bytes.
std::expected<std::vector<std::uint8_t>, edit_types::EditError> emit_track_weblink_list(
    const std::vector<std::optional<std::string>>& links);

// The Index_List block for one list of index marks per track, whole sectors;
// empty when no track has marks. Refuses more than 255 tracks, more than 254
// marks on a track, and a block over 20480 bytes.
std::expected<std::vector<std::uint8_t>, edit_types::EditError> emit_index_list(
    const std::vector<std::vector<timecode::TimeCode>>& marks);

// Reads `len` bytes at a byte offset of the image; nothing when it cannot.
using ListReader = std::function<std::optional<std::vector<std::uint8_t>>(std::uint64_t offset, std::uint64_t len)>;

// Completes every described area with the lists read from the image: track
// web links (from 1.30), playlists (from 2.00) and index marks. A list whose
// pointer is 0 or not past the Track Text's, that cannot be read, or (index
// marks) does not parse leaves the area as it was. Never fails.
void complete_area_lists(DiscDescription& desc, const read::Disc& disc, const ListReader& read_at);
// The same, reading through the image's byte source.
void complete_area_lists(DiscDescription& desc, const read::Disc& disc, const fs::source::ByteSource& source);

}  // namespace sacd_core::describe
