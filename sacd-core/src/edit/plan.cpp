/*
 * Answers questions about a single edit without needing a disc: its name, the disc text channel it
 * targets, and whether its field selector suits its kind. The answers depend on the type held in
 * the MetadataEdit variant, the name through the variant's index and the others through
 * std::visit. The special members of MetadataEdit are also defined here.
 */
#include "sacd_core/edit/plan.hpp"

#include <type_traits>

namespace sacd_core::edit {

namespace {

// Indexed by MetadataEdit::index(), so the order must be that of the variant's alternatives;
// is_locale_or_repair_edit also counts on AddLocale being at 20. A name left out would still
// compile and leave an empty string at the end.
constexpr std::array<std::string_view, kMetadataEditKinds> kNames = {
    "SetMasterTextField",
    "SetMasterTextPhonetic",
    "SetAlbumSet",
    "SetAlbumCatalogNumber",
    "SetDiscCatalogNumber",
    "SetAlbumGenre",
    "SetDiscGenre",
    "SetDiscDate",
    "SetDiscWebLink",
    "SetAreaWebLinks",
    "SetAreaIndexMarks",
    "SetAreaTextField",
    "SetTrackOffset",
    "SetTrackField",
    "SetTrackPhonetic",
    "SetTrackFieldInAreaChannel",
    "SetTrackPhoneticInAreaChannel",
    "SetAreaTextFieldInAreaChannel",
    "SetTrackIsrc",
    "SetTrackGenre",
    "AddLocale",
    "RemoveLocale",
    "SetLocaleHeader",
    "RepairAliasedPositions",
    "RepairMirrorCopies",
    "RepairAreaTocGaps",
    "RepairStaleListPointers",
    "RealignAccessLists",
    "RepairBridgeTocLengths",
    "RepairUdfDescriptorCrcs",
    "RepairInvalidGenreCodes",
    "EnsureAreaTextChannels",
    "NormalizeEmptyTextChannels",
};

}  // namespace

std::string_view name(const MetadataEdit& e) { return kNames[e.index()]; }

std::optional<std::uint8_t> disc_text_channel(const MetadataEdit& e) {
  return std::visit(
      [](const auto& v) -> std::optional<std::uint8_t> {
        using T = std::decay_t<decltype(v)>;
        // RemoveLocale yields no channel although it has a locale, and neither do the edits
        // addressed to an area's own channel.
        if constexpr (std::is_same_v<T, edits::SetMasterTextField> ||
                      std::is_same_v<T, edits::SetMasterTextPhonetic> ||
                      std::is_same_v<T, edits::SetLocaleHeader> || std::is_same_v<T, edits::SetAreaTextField> ||
                      std::is_same_v<T, edits::SetTrackField> || std::is_same_v<T, edits::SetTrackPhonetic>)
          return v.locale;
        return std::nullopt;
      },
      e);
}

// The plain and phonetic kinds can carry a field of the wrong sort: a SetTrackField with a
// phonetic field is refused, as is a SetTrackPhonetic with a plain one. Kinds outside the two
// groups below pass unchecked.
std::expected<void, edit_types::EditError> check_field_selector(const MetadataEdit& e) {
  using edit_types::EditError;
  return std::visit(
      [&](const auto& v) -> std::expected<void, EditError> {
        using T = std::decay_t<decltype(v)>;
        constexpr bool master = std::is_same_v<T, edits::SetMasterTextField> ||
                                std::is_same_v<T, edits::SetMasterTextPhonetic>;
        constexpr bool track =
            std::is_same_v<T, edits::SetTrackField> || std::is_same_v<T, edits::SetTrackPhonetic> ||
            std::is_same_v<T, edits::SetTrackFieldInAreaChannel> ||
            std::is_same_v<T, edits::SetTrackPhoneticInAreaChannel>;
        constexpr bool wants_phonetic = std::is_same_v<T, edits::SetMasterTextPhonetic> ||
                                        std::is_same_v<T, edits::SetTrackPhonetic> ||
                                        std::is_same_v<T, edits::SetTrackPhoneticInAreaChannel>;
        if constexpr (master) {
          if (master_text::is_phonetic(v.field) != wants_phonetic)
            return std::unexpected(EditError::WireOpFieldMismatch{std::string(name(e)), v.field, wants_phonetic});
        } else if constexpr (track) {
          if (track_text::is_phonetic(v.field) != wants_phonetic)
            return std::unexpected(
                EditError::WireOpTrackFieldMismatch{std::string(name(e)), v.field, wants_phonetic});
        }
        return {};
      },
      e);
}

// The move operations below are noexcept, so an alternative whose move throws would end the
// program; this stops the build instead.
static_assert(std::is_nothrow_move_constructible_v<MetadataEdit::Variant>);
MetadataEdit::MetadataEdit(const MetadataEdit&) = default;
MetadataEdit::MetadataEdit(MetadataEdit&&) noexcept = default;
MetadataEdit& MetadataEdit::operator=(const MetadataEdit&) = default;
MetadataEdit& MetadataEdit::operator=(MetadataEdit&&) noexcept = default;
MetadataEdit::~MetadataEdit() = default;
bool MetadataEdit::operator==(const MetadataEdit&) const = default;

}  // namespace sacd_core::edit
