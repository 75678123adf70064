#pragma once
// The vocabulary of metadata edits: an EditPlan is an ordered list of typed
// edits, each naming the disc-level channel, area channel, area or track it
// changes. Both front ends speak it; the variant and field names are the names
// used on the wire, and a variant's position is its wire index.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sacd_core/records/area_toc.hpp"
#include "sacd_core/records/edit_types.hpp"
#include "sacd_core/records/igl.hpp"
#include "sacd_core/records/master_field.hpp"
#include "sacd_core/records/master_toc.hpp"
#include "sacd_core/records/track_field.hpp"
#include "sacd_core/text/text.hpp"

namespace sacd_core::edit_types {

// Which aliased text positions a repair re-points: the Master Text of every
// disc-level channel and copy, the Track Text of one area, or both (the
// Master Text first, then every area's Track Text).
struct RepairScope {
  struct MasterTextAll {
    bool operator==(const MasterTextAll&) const = default;
  };
  struct TrackTextArea {
    std::uint8_t area{};
    bool operator==(const TrackTextArea&) const = default;
  };
  struct All {
    bool operator==(const All&) const = default;
  };
  std::variant<MasterTextAll, TrackTextArea, All> value;
  bool operator==(const RepairScope&) const = default;
};

}  // namespace sacd_core::edit_types

namespace sacd_core::edit {

using area_toc::AreaTextField;
using edit_types::Language;
using master_text::MasterField;
using track_text::TrackField;

// `locale` is a disc-level channel (the Master TOC table's order),
// `area_locale` a channel of one area's own table, `area` counts from 0 and
// `track` from 1. An empty text value clears the field.
namespace edits {
struct SetMasterTextField {
  std::uint8_t locale{};
  MasterField field{};
  std::string value;
  bool operator==(const SetMasterTextField&) const = default;
};
struct SetMasterTextPhonetic {
  std::uint8_t locale{};
  MasterField field{};
  std::string value;
  bool operator==(const SetMasterTextPhonetic&) const = default;
};
struct SetAlbumSet {
  std::uint16_t size{};
  std::uint16_t sequence{};
  bool operator==(const SetAlbumSet&) const = default;
};
struct SetAlbumCatalogNumber {
  std::string value;
  bool operator==(const SetAlbumCatalogNumber&) const = default;
};
struct SetDiscCatalogNumber {
  std::string value;
  bool operator==(const SetDiscCatalogNumber&) const = default;
};
struct SetAlbumGenre {
  master_toc::Genre4 value;
  bool operator==(const SetAlbumGenre&) const = default;
};
struct SetDiscGenre {
  master_toc::Genre4 value;
  bool operator==(const SetDiscGenre&) const = default;
};
struct SetDiscDate {
  std::uint16_t year{};
  std::uint8_t month{};
  std::uint8_t day{};
  bool operator==(const SetDiscDate&) const = default;
};
struct SetDiscWebLink {
  std::optional<std::string> value;  // absent clears
  bool operator==(const SetDiscWebLink&) const = default;
};
struct SetAreaWebLinks {
  std::uint8_t area{};
  std::vector<std::optional<std::string>> links;  // one per track
  bool operator==(const SetAreaWebLinks&) const = default;
};
struct SetAreaIndexMarks {
  std::uint8_t area{};
  // One list per track; a mark is a frame offset from the track's start.
  std::vector<std::vector<std::uint32_t>> marks;
  bool operator==(const SetAreaIndexMarks&) const = default;
};
struct SetAreaTextField {
  std::uint8_t area{};
  std::uint8_t locale{};
  AreaTextField field{};
  std::string value;
  bool operator==(const SetAreaTextField&) const = default;
};
struct SetTrackOffset {
  std::uint8_t area{};
  std::uint8_t value{};
  bool operator==(const SetTrackOffset&) const = default;
};
struct SetTrackField {
  std::uint8_t area{};
  std::uint8_t track{};
  std::uint8_t locale{};
  TrackField field{};
  std::string value;
  bool operator==(const SetTrackField&) const = default;
};
struct SetTrackPhonetic {
  std::uint8_t area{};
  std::uint8_t track{};
  std::uint8_t locale{};
  TrackField field{};
  std::string value;
  bool operator==(const SetTrackPhonetic&) const = default;
};
struct SetTrackFieldInAreaChannel {
  std::uint8_t area{};
  std::uint8_t track{};
  std::uint8_t area_locale{};
  TrackField field{};
  std::string value;
  bool operator==(const SetTrackFieldInAreaChannel&) const = default;
};
struct SetTrackPhoneticInAreaChannel {
  std::uint8_t area{};
  std::uint8_t track{};
  std::uint8_t area_locale{};
  TrackField field{};
  std::string value;
  bool operator==(const SetTrackPhoneticInAreaChannel&) const = default;
};
struct SetAreaTextFieldInAreaChannel {
  std::uint8_t area{};
  std::uint8_t area_locale{};
  AreaTextField field{};
  std::string value;
  bool operator==(const SetAreaTextFieldInAreaChannel&) const = default;
};
struct SetTrackIsrc {
  std::uint8_t area{};
  std::uint8_t track{};
  std::optional<std::string> value;  // absent clears
  bool operator==(const SetTrackIsrc&) const = default;
};
struct SetTrackGenre {
  std::uint8_t area{};
  std::uint8_t track{};
  igl::GenreCode value;
  bool operator==(const SetTrackGenre&) const = default;
};
struct AddLocale {
  Language language{};
  text::CharSet char_set = text::CharSet::Iso646;
  bool operator==(const AddLocale&) const = default;
};
struct RemoveLocale {
  std::uint8_t locale{};
  bool operator==(const RemoveLocale&) const = default;
};
struct SetLocaleHeader {
  std::uint8_t locale{};
  Language language{};
  std::optional<text::CharSet> char_set;  // absent: derived from the channel's text
  bool operator==(const SetLocaleHeader&) const = default;
};
struct RepairAliasedPositions {
  edit_types::RepairScope scope;
  bool operator==(const RepairAliasedPositions&) const = default;
};
#define ORVISK_EMPTY_EDIT(N) \
  struct N {                 \
    bool operator==(const N&) const = default; \
  }
ORVISK_EMPTY_EDIT(RepairMirrorCopies);
ORVISK_EMPTY_EDIT(RepairAreaTocGaps);
ORVISK_EMPTY_EDIT(RepairStaleListPointers);
ORVISK_EMPTY_EDIT(RealignAccessLists);
ORVISK_EMPTY_EDIT(RepairBridgeTocLengths);
ORVISK_EMPTY_EDIT(RepairUdfDescriptorCrcs);
ORVISK_EMPTY_EDIT(RepairInvalidGenreCodes);
ORVISK_EMPTY_EDIT(EnsureAreaTextChannels);
ORVISK_EMPTY_EDIT(NormalizeEmptyTextChannels);
#undef ORVISK_EMPTY_EDIT
}  // namespace edits

// The 33 kinds of edit; the alternative's index is the wire index. A class
// over the variant so that its copies, moves and comparison are compiled
// once, in the library, rather than in every unit that handles an edit.
struct MetadataEdit : std::variant<
    edits::SetMasterTextField, edits::SetMasterTextPhonetic, edits::SetAlbumSet, edits::SetAlbumCatalogNumber,
    edits::SetDiscCatalogNumber, edits::SetAlbumGenre, edits::SetDiscGenre, edits::SetDiscDate, edits::SetDiscWebLink,
    edits::SetAreaWebLinks, edits::SetAreaIndexMarks, edits::SetAreaTextField, edits::SetTrackOffset,
    edits::SetTrackField, edits::SetTrackPhonetic, edits::SetTrackFieldInAreaChannel,
    edits::SetTrackPhoneticInAreaChannel, edits::SetAreaTextFieldInAreaChannel, edits::SetTrackIsrc,
    edits::SetTrackGenre, edits::AddLocale, edits::RemoveLocale, edits::SetLocaleHeader,
    edits::RepairAliasedPositions, edits::RepairMirrorCopies, edits::RepairAreaTocGaps,
    edits::RepairStaleListPointers, edits::RealignAccessLists, edits::RepairBridgeTocLengths,
    edits::RepairUdfDescriptorCrcs, edits::RepairInvalidGenreCodes, edits::EnsureAreaTextChannels,
    edits::NormalizeEmptyTextChannels> {
  // The variant itself (its injected name).
  using Variant = variant;
  using Variant::Variant;
  using Variant::operator=;
  MetadataEdit() = default;
  MetadataEdit(const MetadataEdit&);
  MetadataEdit(MetadataEdit&&) noexcept;
  MetadataEdit& operator=(const MetadataEdit&);
  MetadataEdit& operator=(MetadataEdit&&) noexcept;
  ~MetadataEdit();
  bool operator==(const MetadataEdit&) const;
};

inline constexpr std::size_t kMetadataEditKinds = std::variant_size_v<MetadataEdit::Variant>;

// The variant's wire name ("SetMasterTextField").
std::string_view name(const MetadataEdit& e);

// An ordered list of edits; each is applied to the disc as the ones before it
// left it. An empty plan is valid.
struct EditPlan {
  std::vector<MetadataEdit> edits;
  bool operator==(const EditPlan&) const = default;
};

// The disc-level text channel a text edit names: the `locale` of
// SetMasterTextField, SetMasterTextPhonetic, SetLocaleHeader,
// SetAreaTextField, SetTrackField and SetTrackPhonetic; nothing for every
// other kind (the area-channel twins and RemoveLocale included).
std::optional<std::uint8_t> disc_text_channel(const MetadataEdit& e);

// Refuses a text edit whose field has the wrong phonetic-ness for its kind
// (WireOpFieldMismatch for the Master Text kinds, WireOpTrackFieldMismatch for
// the four track kinds); every other edit passes.
std::expected<void, edit_types::EditError> check_field_selector(const MetadataEdit& e);

}  // namespace sacd_core::edit
