/*
 * Gives every refusal one value type, EditError, which holds exactly one of a closed set of small
 * payload structs in a std::variant. Code that refuses an edit returns a payload struct, which
 * converts implicitly to EditError. The receiver then branches on kind(), reads the payload with
 * get_if or a visit of value(), or asks for text. The Kind enumeration and the variant's type list
 * run in parallel and must stay in the same order. Boxed breaks the recursion where an error of
 * one plan step contains another EditError.
 */
#pragma once
// The one error type of planning and applying metadata edits: every refusal
// of an edit, of a plan or of a text channel operation, and every internal
// inconsistency met on the way. Edits run on a disc in memory, so an
// EditError never means the image file changed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "sacd_core/base/error.hpp"
#include "sacd_core/records/master_field.hpp"
#include "sacd_core/records/reflow.hpp"
#include "sacd_core/records/track_field.hpp"
#include "sacd_core/text/encode_error.hpp"

namespace sacd_core::edit_types {

// The two bytes of a language code as a text channel table stores them.
using Language = std::array<std::uint8_t, 2>;

// The text that shows a language code in messages: the two characters
// between double quotes when both are printable ASCII (not space), else the
// two byte values as "[a, b]".
std::string display_language(Language code);

// An owned, deep-copied value on the heap, for an error that contains one of
// its own kind.
template <class T>
class Boxed {
 public:
  // Takes ownership of the value, so a freshly built box is never empty. The implicit conversion
  // covers one step only: an EditError turns into a Boxed<EditError> by itself, but an InvalidDate
  // must first be made an EditError, since C++ does not chain two user-defined conversions.
  Boxed(T v) : p_(std::make_unique<T>(std::move(v))) {}  // NOLINT: implicit by design
  // Allocates and copies the contained value, so the two boxes share nothing. The source must
  // still own a value: after a move its pointer is null and this would dereference it.
  Boxed(const Boxed& o) : p_(std::make_unique<T>(*o.p_)) {}
  // Hands over the pointer without allocating, which is what lets it be noexcept. The source is
  // left with a null pointer and may then only be destroyed or assigned to; reading, copying or
  // comparing it is undefined.
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& o) {
    // The new copy is complete before the old value is released, so a copy that throws leaves this
    // box as it was. The self test merely spares a needless allocation.
    if (this != &o) p_ = std::make_unique<T>(*o.p_);
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  ~Boxed() = default;
  const T& operator*() const { return *p_; }
  const T* operator->() const { return p_.get(); }
  // Compares the contained values. A defaulted operator would compare the unique_ptr addresses,
  // and two equal deep copies would then count as different.
  bool operator==(const Boxed& o) const { return *p_ == *o.p_; }

 private:
  std::unique_ptr<T> p_;
};

// The payload structs are aggregates with defaulted equality, which the variant needs for its own
// comparison. A new kind takes a struct, an entry at the same place in both Kind and Value, and a
// case wherever kinds are named or rendered.
class EditError {
 public:
  // Both sizes count bytes, not characters: ten characters in a two-byte set already take twenty.
  // The field name is an owned string, so the error may outlive whatever it was built from.
  struct FieldTooLong {
    std::string field;
    std::size_t actual_bytes{};
    std::size_t limit_bytes{};
    bool operator==(const FieldTooLong&) const = default;
  };
  struct TrackTextItemsCapExceeded {
    std::uint8_t track{};
    std::size_t n_items{};
    bool operator==(const TrackTextItemsCapExceeded&) const = default;
  };
  struct FieldRequiresV13 {
    std::string field;
    bool operator==(const FieldRequiresV13&) const = default;
  };
  // Separating shared strings makes a heap grow: two slots sharing a 100-byte string need a second
  // 100 bytes and another terminator afterwards. For a Master Text the heap is kHeapBytes, 2048 -
  // 64 = 1984 bytes.
  struct RepairExceedsHeapBudget {
    std::size_t used{};
    std::size_t budget{};
    bool operator==(const RepairExceedsHeapBudget&) const = default;
  };
  struct AliasedPositionsRequireRepairFirst {
    // Equality of the vector depends on order, so {64, 80} and {80, 64} make two different errors.
    std::vector<std::uint16_t> aliased_offsets;
    bool operator==(const AliasedPositionsRequireRepairFirst&) const = default;
  };
  using CharacterNotInCharset = text::CharacterNotInCharset;
  using EscapeSwitchNotWritten = text::EscapeSwitchNotWritten;
  // Holds free text rather than the 12-byte igl::Isrc, because a refused value can have any
  // length.
  struct InvalidIsrc {
    std::string value;
    bool operator==(const InvalidIsrc&) const = default;
  };
  struct InvalidAlbumSet {
    std::uint16_t size{};
    std::uint16_t sequence{};
    bool operator==(const InvalidAlbumSet&) const = default;
  };
  // The widths match the parameters of MasterToc::set_disc_date, so the refused numbers fit
  // without truncation. Zeros are not wrong in themselves: disc_date_apply_acceptable admits month
  // 0 with day 0, but not a day without a month.
  struct InvalidDate {
    std::uint16_t year{};
    std::uint8_t month{};
    std::uint8_t day{};
    bool operator==(const InvalidDate&) const = default;
  };
  struct InvalidGenre4 {
    std::string reason;
    bool operator==(const InvalidGenre4&) const = default;
  };
  struct LocaleNotYetTyped {
    std::uint8_t locale{};
    bool operator==(const LocaleNotYetTyped&) const = default;
  };
  struct LocaleOutOfRange {
    std::uint8_t locale{};
    std::uint8_t n_text_channels{};
    bool operator==(const LocaleOutOfRange&) const = default;
  };
  struct TrackOutOfRange {
    std::uint8_t track{};
    std::uint8_t n_tracks{};
    bool operator==(const TrackOutOfRange&) const = default;
  };
  struct AreaOutOfRange {
    std::uint8_t area{};
    std::uint8_t n_areas{};
    bool operator==(const AreaOutOfRange&) const = default;
  };
  // Has no fields, so any two values are equal and the kind alone carries the message. The other
  // empty structs below work the same way.
  struct DiscNotTyped {
    bool operator==(const DiscNotTyped&) const = default;
  };
  struct RequiredRegionMissing {
    std::string what;
    bool operator==(const RequiredRegionMissing&) const = default;
  };
  struct WireOpFieldMismatch {
    std::string op;
    // The braces give slot 0, which is AlbumTitle, a real field. A field left unset therefore
    // cannot be told from a genuine AlbumTitle.
    master_text::MasterField field{};
    bool expected_phonetic{};
    bool operator==(const WireOpFieldMismatch&) const = default;
  };
  struct WireOpTrackFieldMismatch {
    std::string op;
    track_text::TrackField field{};
    bool expected_phonetic{};
    bool operator==(const WireOpTrackFieldMismatch&) const = default;
  };
  struct IsoMissing {
    std::string path;
    bool operator==(const IsoMissing&) const = default;
  };
  // Wraps the error of one step together with that step's index. Boxed has no default constructor,
  // so the struct cannot be built without a source. The source may itself be a PlanEditFailed, so
  // code that walks down to the cause should loop.
  struct PlanEditFailed {
    std::size_t index{};
    // EditError is still incomplete here and would contain itself if held by value; the box stores
    // only a pointer, whose size is known.
    Boxed<EditError> source;
    bool operator==(const PlanEditFailed&) const = default;
  };
  struct LocaleLimitReached {
    std::uint8_t current{};
    bool operator==(const LocaleLimitReached&) const = default;
  };
  struct CannotRemoveLastLocale {
    bool operator==(const CannotRemoveLastLocale&) const = default;
  };
  // The locale comes before the area here, while AreaLacksLanguage puts the area first. Both are
  // plain bytes, so a positional initializer in the wrong order compiles silently.
  struct LocaleIsAreasOnly {
    std::uint8_t locale{};
    std::uint8_t area{};
    bool stereo{};
    bool operator==(const LocaleIsAreasOnly&) const = default;
  };
  // Keeps the raw code byte, since a refused code need not correspond to any text::CharSet value.
  struct InvalidCharSet {
    std::uint8_t char_set_code{};
    bool operator==(const InvalidCharSet&) const = default;
  };
  struct AreaChannelAmbiguous {
    std::uint8_t area{};
    Language language{};
    std::vector<std::pair<std::uint8_t, std::uint8_t>> candidates;
    std::uint8_t tabs{};
    bool operator==(const AreaChannelAmbiguous&) const = default;
  };
  // The disc names the language (`locale`, `language` in the set of
  // `char_set_code`), and `area` has no text channel of its own for it.
  struct AreaLacksLanguage {
    std::uint8_t area{};
    std::uint8_t locale{};
    Language language{};
    std::uint8_t char_set_code{};
    bool operator==(const AreaLacksLanguage&) const = default;
  };
  // The language and set code together correspond to one master_toc::TextChannelEntry.
  struct LocaleAlreadyExists {
    Language language{};
    std::uint8_t char_set_code{};
    bool operator==(const LocaleAlreadyExists&) const = default;
  };
  struct LanguageNotIso639 {
    Language language{};
    bool operator==(const LanguageNotIso639&) const = default;
  };
  struct LanguageNotWritten {
    Language language{};
    bool operator==(const LanguageNotWritten&) const = default;
  };
  struct OpaqueTrackTextBlocksLocaleEdit {
    std::uint8_t area{};
    bool operator==(const OpaqueTrackTextBlocksLocaleEdit&) const = default;
  };
  struct TrackTextUnreadable {
    std::uint8_t area{};
    bool operator==(const TrackTextUnreadable&) const = default;
  };
  struct TrackTextAbsentCreatable {
    std::uint8_t area{};
    bool operator==(const TrackTextAbsentCreatable&) const = default;
  };
  struct EmptyTextChannelsRequireNormalizeFirst {
    std::uint8_t area{};
    bool operator==(const EmptyTextChannelsRequireNormalizeFirst&) const = default;
  };
  // `language`: the language of the area channel left without text.
  struct AreaTextClearWouldStrandChannel {
    std::uint8_t area{};
    Language language{};
    bool operator==(const AreaTextClearWouldStrandChannel&) const = default;
  };
  struct TrackTextTableEmptied {
    std::uint8_t area{};
    bool operator==(const TrackTextTableEmptied&) const = default;
  };
  struct MasterChannelHasNoText {
    bool operator==(const MasterChannelHasNoText&) const = default;
  };
  struct MirrorRepairIncomplete {
    std::uint8_t area{};
    bool operator==(const MirrorRepairIncomplete&) const = default;
  };
  struct MirrorSlotTooSmall {
    bool operator==(const MirrorSlotTooSmall&) const = default;
  };
  struct RegionImplausiblyLarge {
    std::string what;
    // Sixty-four bits, because a sector count multiplied by 2048 soon outgrows 32: 0x200000
    // sectors are already 2^32 bytes.
    std::uint64_t bytes{};
    bool operator==(const RegionImplausiblyLarge&) const = default;
  };
  struct SourceImageUnreadable {
    bool operator==(const SourceImageUnreadable&) const = default;
  };
  struct SetLocaleNoSingleByteFit {
    Language language{};
    std::uint8_t char_set_code{};
    bool operator==(const SetLocaleNoSingleByteFit&) const = default;
  };
  // The two codes share a type, so swapping them in a positional initializer goes unnoticed; the
  // same holds for the two structs that follow.
  struct SetLocaleTwoByteText {
    Language language{};
    std::uint8_t from_code{};
    std::uint8_t to_code{};
    bool operator==(const SetLocaleTwoByteText&) const = default;
  };
  struct SetLocaleToTwoByte {
    Language language{};
    std::uint8_t from_code{};
    std::uint8_t to_code{};
    bool operator==(const SetLocaleToTwoByte&) const = default;
  };
  struct SetLocaleCharNotInTarget {
    Language language{};
    std::uint8_t from_code{};
    std::uint8_t to_code{};
    bool operator==(const SetLocaleCharNotInTarget&) const = default;
  };
  struct AreaTextChannelsOutOfOrder {
    std::uint8_t area{};
    bool operator==(const AreaTextChannelsOutOfOrder&) const = default;
  };
  struct NonStandardTextCannotNormalize {
    bool operator==(const NonStandardTextCannotNormalize&) const = default;
  };
  // Carries only finished text, whereas FromSacd keeps the whole SacdError for callers that want
  // to inspect it.
  struct Sacd {
    std::string text;
    bool operator==(const Sacd&) const = default;
  };
  struct FromSacd {
    error::SacdError error;
    bool operator==(const FromSacd&) const = default;
  };
  // Growth or re-layout that an edit needed was refused.
  struct Reflow {
    // Held by value, so ReflowError must be complete at this point; reflow.hpp therefore cannot in
    // turn need a complete EditError.
    reflow::ReflowError error;
    bool operator==(const Reflow&) const = default;
  };

  // Each enumerator's number is the index of the same-named alternative in Value: PlanEditFailed
  // is 20 in both, Reflow 49. An entry added to or moved in just one list still compiles, but
  // shifts every later kind to a wrong name.
  enum class Kind : std::uint8_t {
    FieldTooLong,
    TrackTextItemsCapExceeded,
    FieldRequiresV13,
    RepairExceedsHeapBudget,
    AliasedPositionsRequireRepairFirst,
    CharacterNotInCharset,
    EscapeSwitchNotWritten,
    InvalidIsrc,
    InvalidAlbumSet,
    InvalidDate,
    InvalidGenre4,
    LocaleNotYetTyped,
    LocaleOutOfRange,
    TrackOutOfRange,
    AreaOutOfRange,
    DiscNotTyped,
    RequiredRegionMissing,
    WireOpFieldMismatch,
    WireOpTrackFieldMismatch,
    IsoMissing,
    PlanEditFailed,
    LocaleLimitReached,
    CannotRemoveLastLocale,
    LocaleIsAreasOnly,
    InvalidCharSet,
    AreaChannelAmbiguous,
    AreaLacksLanguage,
    LocaleAlreadyExists,
    LanguageNotIso639,
    LanguageNotWritten,
    OpaqueTrackTextBlocksLocaleEdit,
    TrackTextUnreadable,
    TrackTextAbsentCreatable,
    EmptyTextChannelsRequireNormalizeFirst,
    AreaTextClearWouldStrandChannel,
    TrackTextTableEmptied,
    MasterChannelHasNoText,
    MirrorRepairIncomplete,
    MirrorSlotTooSmall,
    RegionImplausiblyLarge,
    SourceImageUnreadable,
    SetLocaleNoSingleByteFit,
    SetLocaleTwoByteText,
    SetLocaleToTwoByte,
    SetLocaleCharNotInTarget,
    AreaTextChannelsOutOfOrder,
    NonStandardTextCannotNormalize,
    Sacd,
    FromSacd,
    Reflow,
  };

  using Value = std::variant<
      FieldTooLong,
      TrackTextItemsCapExceeded,
      FieldRequiresV13,
      RepairExceedsHeapBudget,
      AliasedPositionsRequireRepairFirst,
      CharacterNotInCharset,
      EscapeSwitchNotWritten,
      InvalidIsrc,
      InvalidAlbumSet,
      InvalidDate,
      InvalidGenre4,
      LocaleNotYetTyped,
      LocaleOutOfRange,
      TrackOutOfRange,
      AreaOutOfRange,
      DiscNotTyped,
      RequiredRegionMissing,
      WireOpFieldMismatch,
      WireOpTrackFieldMismatch,
      IsoMissing,
      PlanEditFailed,
      LocaleLimitReached,
      CannotRemoveLastLocale,
      LocaleIsAreasOnly,
      InvalidCharSet,
      AreaChannelAmbiguous,
      AreaLacksLanguage,
      LocaleAlreadyExists,
      LanguageNotIso639,
      LanguageNotWritten,
      OpaqueTrackTextBlocksLocaleEdit,
      TrackTextUnreadable,
      TrackTextAbsentCreatable,
      EmptyTextChannelsRequireNormalizeFirst,
      AreaTextClearWouldStrandChannel,
      TrackTextTableEmptied,
      MasterChannelHasNoText,
      MirrorRepairIncomplete,
      MirrorSlotTooSmall,
      RegionImplausiblyLarge,
      SourceImageUnreadable,
      SetLocaleNoSingleByteFit,
      SetLocaleTwoByteText,
      SetLocaleToTwoByte,
      SetLocaleCharNotInTarget,
      AreaTextChannelsOutOfOrder,
      NonStandardTextCannotNormalize,
      Sacd,
      FromSacd,
      Reflow>;

  // Accepts whatever the variant itself can be built from. Without the constraint this forwarding
  // constructor would win over the copy constructor for a non-const EditError.
  template <class T>
    requires std::is_constructible_v<Value, T&&>
  EditError(T&& v) : value_(std::forward<T>(v)) {}  // NOLINT: kinds convert implicitly
  // Copies, moves and comparison are compiled once, in the library, rather
  // than in every unit that handles the variant.
  EditError(const EditError&);
  EditError(EditError&&) noexcept;
  EditError& operator=(const EditError&);
  EditError& operator=(EditError&&) noexcept;
  // Declaring a destructor suppresses the implicit moves, so the move operations above have to be
  // declared explicitly.
  ~EditError();

  // A character-set refusal carried on as the kind of the same name; a coder's
  // internal inconsistency becomes Sacd.
  EditError(const text::EncodeError& e);  // NOLINT: converts implicitly

  // Casts the variant's index directly, without a table; an InvalidDate has index 9 and so yields
  // Kind::InvalidDate.
  Kind kind() const { return static_cast<Kind>(value_.index()); }
  // Suited to std::visit, where the compiler rejects a visitor that cannot take every kind. The
  // reference lives no longer than this error.
  const Value& value() const { return value_; }
  template <class T>
  const T* get_if() const {
    // Gives null when another kind is held, so test the result before use. T must be exactly one
    // of the listed alternatives, or the call does not compile.
    return std::get_if<T>(&value_);
  }
  template <class T>
  T* get_if() {
    // Lets a caller amend the payload in place; the kind itself changes only by assigning a whole
    // new EditError.
    return std::get_if<T>(&value_);
  }

  // The kind's name ("FieldTooLong").
  std::string_view name() const;
  // The English text shown wherever no localized rendering is done.
  std::string display() const;
  // The kind's name and its fields, for technical detail lines.
  std::string debug() const;

  // Comparing two PlanEditFailed payloads leads through Boxed back to this operator, so nested
  // errors are compared down to the innermost.
  bool operator==(const EditError&) const;

 private:
  // There is no default constructor, so every EditError starts out with a definite kind.
  Value value_;
};

// Names a kind without an error at hand. Inside EditError's members the member name() hides this
// function, so a call there must be qualified.
std::string_view name(EditError::Kind k);

}  // namespace sacd_core::edit_types
