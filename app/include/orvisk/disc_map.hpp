#pragma once
// The one record both front ends edit from: every text of the disc per text
// channel, the disc's numbers, date and genres, each area's facts, every
// track's texts, ISRC, genre, index marks and length, and the web links. It
// starts from the read-only description and completes it with the lists the
// importer keeps as raw bytes, read again from the image file.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "sacd_core/base/error.hpp"
#include "sacd_core/describe/describe.hpp"
#include "sacd_core/image/read.hpp"

namespace orvisk::disc_map {

struct LocaleInfo {
  std::string language;
  std::string char_set;
  bool operator==(const LocaleInfo&) const = default;
};

struct DamagedField {
  std::string field;  // "AlbumTitle" ... "DiscCopyrightPhonetic"
  std::uint16_t position = 0;
  bool operator==(const DamagedField&) const = default;
};

// The sixteen texts in the order album title, artist, publisher, copyright,
// disc title, artist, publisher, copyright, then the eight phonetic forms in
// the same order.
struct MasterTextRecord {
  std::uint8_t locale = 0;
  std::array<std::string, 16> texts;
  std::vector<DamagedField> damaged;
  bool operator==(const MasterTextRecord&) const = default;
};

struct GenreSlot {
  std::uint8_t table = 0;
  std::uint16_t index = 0;
  std::string name;
  bool operator==(const GenreSlot&) const = default;
};

struct AreaReadonly {
  std::string kind;  // "Stereo" or "MultiChannel"
  std::uint8_t channel_count = 0;
  std::uint8_t track_count = 0;
  std::uint8_t track_offset = 0;
  std::vector<LocaleInfo> locales;
  std::optional<std::uint64_t> track_text_cap;
  // The bytes every channel's track entries take and the room they have
  // before a save must grow the block (the library's own figures; absent
  // without a Track_Text block).
  std::optional<std::uint64_t> track_text_used;
  std::optional<std::uint64_t> track_text_room;
  // The table of contents points at a Track_Text block that cannot be read:
  // the area's track text can be neither shown nor written.
  bool track_text_unreadable = false;
  bool operator==(const AreaReadonly&) const = default;
};

// The sixteen track texts in the track-field order (title ... copyright,
// then the phonetic forms).
struct TrackTextRecord {
  std::uint8_t locale = 0;
  std::array<std::string, 16> texts;
  bool operator==(const TrackTextRecord&) const = default;
};

struct TrackEditable {
  std::vector<TrackTextRecord> text_by_locale;
  GenreSlot genre;
  std::string isrc;
  std::vector<std::uint32_t> index_marks;
  std::uint32_t length_frames = 0;
  bool operator==(const TrackEditable&) const = default;
};

struct AreaTextDto {
  std::optional<std::string> description, copyright, description_phonetic, copyright_phonetic;
  bool operator==(const AreaTextDto&) const = default;
};

struct OverCapTrack {
  std::uint32_t area = 0;
  std::uint8_t track = 0;
  std::uint64_t n_items = 0;
  bool operator==(const OverCapTrack&) const = default;
};

struct DiscDate {
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  bool operator==(const DiscDate&) const = default;
};

struct AlbumSet {
  std::uint16_t sequence = 0;
  std::uint16_t size = 0;
  bool operator==(const AlbumSet&) const = default;
};

struct EditableMeta {
  std::vector<LocaleInfo> locales;
  std::vector<MasterTextRecord> master_text;
  std::string album_catalog;
  std::string disc_catalog;
  DiscDate date;
  AlbumSet album_set;
  std::vector<GenreSlot> album_genre;
  std::vector<GenreSlot> disc_genre;
  std::vector<AreaReadonly> areas;
  std::vector<std::vector<TrackEditable>> tracks;
  std::vector<std::vector<AreaTextDto>> area_text;
  std::optional<std::string> disc_weblink;
  std::vector<std::vector<std::optional<std::string>>> track_weblinks;
  std::vector<OverCapTrack> over_cap_tracks;
  std::string disc_version;
  std::vector<std::optional<std::uint32_t>> index_list_sectors;  // one per area of the disc
  std::vector<bool> index_marks_unread;                         // one per described area
  bool operator==(const EditableMeta&) const = default;
};

// The record of an imported disc; the description's error when it cannot be
// built. An image file that cannot be reopened only costs the raw lists.
std::expected<EditableMeta, sacd_core::error::SacdError> editable_meta(const sacd_core::read::Disc& disc);
// The record of `disc` from its description `desc`, completed with the
// lists or not.
EditableMeta editable_meta(const sacd_core::read::Disc& disc, const sacd_core::describe::DiscDescription& desc);

// The Index_List block's length in sectors when its TOC-1 and TOC-2 copies
// agree (0 when neither points at one); none otherwise.
std::optional<std::uint32_t> index_list_sectors(const sacd_core::read::DiscArea& area);

}  // namespace orvisk::disc_map
