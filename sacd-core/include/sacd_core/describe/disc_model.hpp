#pragma once
// The quick read-only summary of an SACD image that the scan, backup and
// disc-opening paths show, with the damage met while it was read. Only
// sacd_core::reader::parse builds it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sacd_core/match/area_match.hpp"
#include "sacd_core/records/area_toc.hpp"
#include "sacd_core/base/diag.hpp"

namespace sacd_core::disc_model {

using area_toc::AreaKind;

// One audio area, read from its TOC-1 Area TOC sector.
struct AreaInfo {
  AreaKind kind = AreaKind::Stereo;
  std::uint8_t frame_format = 0;  // bits 3..0 of Area_Flags
  bool will_reencode_dst = false;  // frame format 2 or 3 (DST coded)
  std::uint8_t channel_count = 0;
  std::optional<std::string> layout;  // "stereo", "5.1", "quadro", ...
  std::uint8_t track_count = 0;
  std::uint32_t toc_lsn = 0;
  std::uint32_t toc_mirror_lsn = 0;  // 0 when the Master TOC gives none or one out of range
  std::uint16_t toc_size = 0;        // Area_TOC_Length, sectors
  std::uint32_t track_start_lsn = 0;
  std::uint32_t track_end_lsn = 0;
  bool has_track_text = false;  // some track has a title in some text channel
  // Sectors between the end of the TOC-1 block's known contents and the
  // first audio sector; negative when they overlap.
  std::int64_t free_sectors = 0;
  std::vector<std::string> tracks;  // titles of text channel 1; empty when not read
  bool operator==(const AreaInfo&) const = default;
};

// A disagreement between the copies of a structure the disc stores three times.
struct DiscWarning {
  struct MasterTocCrossCopyMismatch {
    bool operator==(const MasterTocCrossCopyMismatch&) const = default;
  };
  struct MasterTextCrossCopyMismatch {
    std::uint8_t channel = 0;  // 0..7
    bool operator==(const MasterTextCrossCopyMismatch&) const = default;
  };
  struct ManufInfoCrossCopyMismatch {
    bool operator==(const ManufInfoCrossCopyMismatch&) const = default;
  };
  using Value = std::variant<MasterTocCrossCopyMismatch, MasterTextCrossCopyMismatch, ManufInfoCrossCopyMismatch>;
  Value value;

  template <class T>
    requires std::is_constructible_v<Value, T&&>
  DiscWarning(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: kinds convert implicitly
  // Copies, moves and comparison are compiled once, in the library, rather
  // than in every unit that handles the variant.
  DiscWarning(const DiscWarning&);
  DiscWarning(DiscWarning&&) noexcept;
  DiscWarning& operator=(const DiscWarning&);
  DiscWarning& operator=(DiscWarning&&) noexcept;
  ~DiscWarning();

  // The name the desktop program sends to its front end
  // ("master_toc_cross_copy_mismatch", ...).
  std::string_view name() const;
  bool operator==(const DiscWarning&) const;
};

// One damage the reader met and worked around.
struct ReaderIssue {
  struct MasterTextMissing {
    bool operator==(const MasterTextMissing&) const = default;
  };
  struct ExtraAreaIgnored {
    AreaKind kind = AreaKind::Stereo;
    std::uint32_t lsn = 0;
    bool operator==(const ExtraAreaIgnored&) const = default;
  };
  struct AreaParseError {
    std::uint32_t lsn = 0;
    diag::Diag cause;  // AreaTocNoMagic, AreaTocOverlapsMaster or AreaSectorUnreadable
    bool operator==(const AreaParseError&) const = default;
  };
  struct StereoMchTitlesDiffer {
    bool operator==(const StereoMchTitlesDiffer&) const = default;
  };
  struct MirrorTocPointerOutOfRange {
    AreaKind kind = AreaKind::Stereo;
    std::uint32_t lsn = 0;
    bool operator==(const MirrorTocPointerOutOfRange&) const = default;
  };
  struct TocMirrorMismatch {
    AreaKind kind = AreaKind::Stereo;
    std::uint32_t toc1 = 0;
    std::uint32_t toc_mirror = 0;
    bool operator==(const TocMirrorMismatch&) const = default;
  };
  struct TrackTitlesUnreadable {
    bool operator==(const TrackTitlesUnreadable&) const = default;
  };
  struct TrackTitleBlockIncomplete {
    bool operator==(const TrackTitleBlockIncomplete&) const = default;
  };
  struct CrossCopyBackupUnreadable {
    bool operator==(const CrossCopyBackupUnreadable&) const = default;
  };
  using Value = std::variant<MasterTextMissing, ExtraAreaIgnored, AreaParseError, StereoMchTitlesDiffer,
                             MirrorTocPointerOutOfRange, TocMirrorMismatch, TrackTitlesUnreadable,
                             TrackTitleBlockIncomplete, CrossCopyBackupUnreadable>;
  Value value;

  template <class T>
    requires std::is_constructible_v<Value, T&&>
  ReaderIssue(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: kinds convert implicitly
  // Copies, moves and comparison are compiled once, in the library, rather
  // than in every unit that handles the variant.
  ReaderIssue(const ReaderIssue&);
  ReaderIssue(ReaderIssue&&) noexcept;
  ReaderIssue& operator=(const ReaderIssue&);
  ReaderIssue& operator=(ReaderIssue&&) noexcept;
  ~ReaderIssue();

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  // The message-catalog key of the issue's sentence ("diag.master_text_missing",
  // ...); its placeholders take the fields of the same name, {kind} worded by
  // area_kind_key and {cause} by the cause's own key.
  std::string_view key() const;
  bool operator==(const ReaderIssue&) const;
};

// The catalog key that words an area kind in the issue sentences:
// "diag.area_kind.stereo" or "diag.area_kind.multichannel".
std::string_view area_kind_key(AreaKind kind);

struct ParsedDisc {
  // Master Text of text channel 1.
  std::string artist;
  std::string album;
  std::string publisher;
  std::string copyright;
  std::string catalog;  // disc catalogue number, trimmed
  std::uint16_t year = 0;
  std::uint16_t disc_number = 0;  // album sequence number
  std::uint16_t disc_total = 0;   // album set size
  bool has_genre = false;
  std::optional<AreaInfo> stereo;
  std::optional<AreaInfo> mch;
  bool is_mch = false;
  // The stereo titles when that area has any, otherwise the multichannel ones.
  std::vector<std::string> tracks;
  area_match::AreaRelationship area_relationship = area_match::AreaRelationship::Single;
  std::vector<DiscWarning> disc_warnings;
  std::uint64_t iso_size = 0;
  bool operator==(const ParsedDisc&) const = default;
};

}  // namespace sacd_core::disc_model
