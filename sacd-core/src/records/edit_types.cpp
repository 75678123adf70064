/*
 * Turns an edit error, held as a variant with one alternative per kind of failure, into text.
 * Three forms come out: the bare kind name from a table, a structural dump through DebugVisitor
 * for logs and comparisons, and a full sentence for the user through DisplayVisitor. Both visitors
 * are stateless and are handed to std::visit, so an alternative that a visitor cannot take stops
 * the build. Errors nested inside an edit error are rendered by their own debug() or display(),
 * which makes the output recursive. Encoding errors from the text layer enter through a converting
 * constructor that maps them onto the same variant.
 */
#include "sacd_core/records/edit_types.hpp"

#include <fmt/format.h>

#include "sacd_core/base/debug_text.hpp"

namespace sacd_core::edit_types {
namespace {

// Indexed by the number of EditError::Kind, so the order here must follow that numbering. Swapping
// two entries still compiles and makes name() report the wrong kind. The order of the overloads in
// the two visitors is free, because those are picked by type.
constexpr std::string_view kNames[] = {
    "FieldTooLong",
    "TrackTextItemsCapExceeded",
    "FieldRequiresV13",
    "RepairExceedsHeapBudget",
    "AliasedPositionsRequireRepairFirst",
    "CharacterNotInCharset",
    "EscapeSwitchNotWritten",
    "InvalidIsrc",
    "InvalidAlbumSet",
    "InvalidDate",
    "InvalidGenre4",
    "LocaleNotYetTyped",
    "LocaleOutOfRange",
    "TrackOutOfRange",
    "AreaOutOfRange",
    "DiscNotTyped",
    "RequiredRegionMissing",
    "WireOpFieldMismatch",
    "WireOpTrackFieldMismatch",
    "IsoMissing",
    "PlanEditFailed",
    "LocaleLimitReached",
    "CannotRemoveLastLocale",
    "LocaleIsAreasOnly",
    "InvalidCharSet",
    "AreaChannelAmbiguous",
    "AreaLacksLanguage",
    "LocaleAlreadyExists",
    "LanguageNotIso639",
    "LanguageNotWritten",
    "OpaqueTrackTextBlocksLocaleEdit",
    "TrackTextUnreadable",
    "TrackTextAbsentCreatable",
    "EmptyTextChannelsRequireNormalizeFirst",
    "AreaTextClearWouldStrandChannel",
    "TrackTextTableEmptied",
    "MasterChannelHasNoText",
    "MirrorRepairIncomplete",
    "MirrorSlotTooSmall",
    "RegionImplausiblyLarge",
    "SourceImageUnreadable",
    "SetLocaleNoSingleByteFit",
    "SetLocaleTwoByteText",
    "SetLocaleToTwoByte",
    "SetLocaleCharNotInTarget",
    "AreaTextChannelsOutOfOrder",
    "NonStandardTextCannotNormalize",
    "Sacd",
    "FromSacd",
    "Reflow",
};
// Compares the counts only, not the order or the spelling. An alternative added without a name
// stops the build here instead of letting name() read past the end of the table.
static_assert(std::size(kNames) == std::variant_size_v<EditError::Value>);

// Debugging forms of the field types.
std::string dbg(const std::string& v) { return debug_text::quoted(v); }
// A string literal or const char* passed to dbg would land here, because pointer to bool beats the
// conversion to std::string, and would print as "true". Text therefore has to arrive as a
// std::string.
std::string dbg(bool v) { return v ? "true" : "false"; }
// Needs its own overload because char32_t counts as an unsigned type and would otherwise print as
// a code point number.
std::string dbg(char32_t v) { return debug_text::quoted_char(v); }
// Takes the unsigned integers of every width. The constraint leaves out bool and char32_t, which
// are unsigned types too but have their own forms above. A signed argument does not compile: it
// converts equally well to bool and to char32_t, so the call is ambiguous.
template <class T>
  requires std::is_unsigned_v<T> && (!std::is_same_v<T, bool>) && (!std::is_same_v<T, char32_t>)
std::string dbg(T v) {
  // Widening first gives every width the same plain decimal form, so a one-byte 65 prints as 65
  // and not as a letter.
  return fmt::format("{}", static_cast<std::uint64_t>(v));
}
// Tests presence, not value: a held 0 prints as "Some(0)" and only an empty optional prints as
// "None".
std::string dbg(const std::optional<std::uint8_t>& v) {
  return v ? fmt::format("Some({})", *v) : std::string("None");
}
// Prints the two raw codes, so "en" appears as [101, 110]. The user sentences go through
// display_language instead, which shows letters where it can.
std::string dbg(const Language& v) { return fmt::format("[{}, {}]", v[0], v[1]); }
// The elements are joined with a comma and a space; an empty list gives "[]".
std::string dbg(const std::vector<std::uint16_t>& v) { return fmt::format("[{}]", fmt::join(v, ", ")); }
// Built by hand to get the tuple form: the pairs {1, 2} and {3, 1} give "[(1, 2), (3, 1)]", and an
// empty list gives "[]".
std::string dbg(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    // The separator goes before each element but the first, so none trails at the end.
    if (i != 0) out += ", ";
    out += fmt::format("({}, {})", v[i].first, v[i].second);
  }
  return out + "]";
}
// Field enums print as the bare variant name without quotes, which sets them apart from string
// members in the same dump.
std::string dbg(master_text::MasterField f) { return std::string(master_text::name(f)); }
std::string dbg(track_text::TrackField f) { return std::string(track_text::name(f)); }
// Nested errors bring their own debug form, so the dump shows their structure and not their user
// sentence.
std::string dbg(const error::SacdError& e) { return e.debug(); }
std::string dbg(const reflow::ReflowError& e) { return e.debug(); }
// An EditError cannot contain itself by value, hence the box. The call goes back through
// EditError::debug(), so an error inside a failed plan is dumped in full inside the outer one.
std::string dbg(const Boxed<EditError>& e) { return e->debug(); }

// Writes each alternative in one of three shapes: the bare name when there are no members, "Name {
// member: value }" for named members, and "Name(value)" for a single wrapped value. Doubled braces
// in the format strings come out as single ones. An InvalidDate, for instance, gives "InvalidDate
// { year: 2024, month: 13, day: 1 }". Names are typed out in the strings, so renaming a member or
// a struct does not change the output by itself; the text and the arguments must be kept in the
// same order by hand.
struct DebugVisitor {
    std::string operator()(const EditError::FieldTooLong& e) const {
      return fmt::format("FieldTooLong {{ field: {}, actual_bytes: {}, limit_bytes: {} }}", dbg(e.field), dbg(e.actual_bytes), dbg(e.limit_bytes));
    }
    std::string operator()(const EditError::TrackTextItemsCapExceeded& e) const {
      return fmt::format("TrackTextItemsCapExceeded {{ track: {}, n_items: {} }}", dbg(e.track), dbg(e.n_items));
    }
    std::string operator()(const EditError::FieldRequiresV13& e) const {
      return fmt::format("FieldRequiresV13 {{ field: {} }}", dbg(e.field));
    }
    std::string operator()(const EditError::RepairExceedsHeapBudget& e) const {
      return fmt::format("RepairExceedsHeapBudget {{ used: {}, budget: {} }}", dbg(e.used), dbg(e.budget));
    }
    // The offsets go through the list overload, so two of them print as "[40, 96]".
    std::string operator()(const EditError::AliasedPositionsRequireRepairFirst& e) const {
      return fmt::format("AliasedPositionsRequireRepairFirst {{ aliased_offsets: {} }}", dbg(e.aliased_offsets));
    }
    // The locale is optional and prints as "Some(n)" or "None"; the user sentence drops that part
    // altogether when it is absent.
    std::string operator()(const EditError::CharacterNotInCharset& e) const {
      return fmt::format("CharacterNotInCharset {{ field: {}, character: {}, charset_code: {}, locale: {} }}", dbg(e.field), dbg(e.character), dbg(e.charset_code), dbg(e.locale));
    }
    std::string operator()(const EditError::EscapeSwitchNotWritten& e) const {
      return fmt::format("EscapeSwitchNotWritten {{ field: {} }}", dbg(e.field));
    }
    std::string operator()(const EditError::InvalidIsrc& e) const {
      return fmt::format("InvalidIsrc {{ value: {} }}", dbg(e.value));
    }
    std::string operator()(const EditError::InvalidAlbumSet& e) const {
      return fmt::format("InvalidAlbumSet {{ size: {}, sequence: {} }}", dbg(e.size), dbg(e.sequence));
    }
    std::string operator()(const EditError::InvalidDate& e) const {
      return fmt::format("InvalidDate {{ year: {}, month: {}, day: {} }}", dbg(e.year), dbg(e.month), dbg(e.day));
    }
    // The reason is quoted here, while the user sentence appends it as plain text.
    std::string operator()(const EditError::InvalidGenre4& e) const {
      return fmt::format("InvalidGenre4 {{ reason: {} }}", dbg(e.reason));
    }
    std::string operator()(const EditError::LocaleNotYetTyped& e) const {
      return fmt::format("LocaleNotYetTyped {{ locale: {} }}", dbg(e.locale));
    }
    std::string operator()(const EditError::LocaleOutOfRange& e) const {
      return fmt::format("LocaleOutOfRange {{ locale: {}, n_text_channels: {} }}", dbg(e.locale), dbg(e.n_text_channels));
    }
    std::string operator()(const EditError::TrackOutOfRange& e) const {
      return fmt::format("TrackOutOfRange {{ track: {}, n_tracks: {} }}", dbg(e.track), dbg(e.n_tracks));
    }
    std::string operator()(const EditError::AreaOutOfRange& e) const {
      return fmt::format("AreaOutOfRange {{ area: {}, n_areas: {} }}", dbg(e.area), dbg(e.n_areas));
    }
    // With no members to show, the parameter stays unnamed and the name stands without braces.
    std::string operator()(const EditError::DiscNotTyped&) const { return "DiscNotTyped"; }
    std::string operator()(const EditError::RequiredRegionMissing& e) const {
      return fmt::format("RequiredRegionMissing {{ what: {} }}", dbg(e.what));
    }
    // The dump gives only the expected kind. Whether the field itself is phonetic has to be worked
    // out from the field, as the user sentence does.
    std::string operator()(const EditError::WireOpFieldMismatch& e) const {
      return fmt::format("WireOpFieldMismatch {{ op: {}, field: {}, expected_phonetic: {} }}", dbg(e.op), dbg(e.field), dbg(e.expected_phonetic));
    }
    std::string operator()(const EditError::WireOpTrackFieldMismatch& e) const {
      return fmt::format("WireOpTrackFieldMismatch {{ op: {}, field: {}, expected_phonetic: {} }}", dbg(e.op), dbg(e.field), dbg(e.expected_phonetic));
    }
    // The wrapped-value shape, with parentheses in place of braces and no member name.
    std::string operator()(const EditError::IsoMissing& e) const { return "IsoMissing(" + dbg(e.path) + ")"; }
    // The index is printed as stored, counting from 0, while the user sentence adds 1. The same
    // failure therefore reads "index: 0" here and "edit #1" there.
    std::string operator()(const EditError::PlanEditFailed& e) const {
      return fmt::format("PlanEditFailed {{ index: {}, source: {} }}", dbg(e.index), dbg(e.source));
    }
    std::string operator()(const EditError::LocaleLimitReached& e) const {
      return fmt::format("LocaleLimitReached {{ current: {} }}", dbg(e.current));
    }
    std::string operator()(const EditError::CannotRemoveLastLocale&) const { return "CannotRemoveLastLocale"; }
    std::string operator()(const EditError::LocaleIsAreasOnly& e) const {
      return fmt::format("LocaleIsAreasOnly {{ locale: {}, area: {}, stereo: {} }}", dbg(e.locale), dbg(e.area), dbg(e.stereo));
    }
    std::string operator()(const EditError::InvalidCharSet& e) const {
      return fmt::format("InvalidCharSet {{ char_set_code: {} }}", dbg(e.char_set_code));
    }
    std::string operator()(const EditError::AreaLacksLanguage& e) const {
      return fmt::format("AreaLacksLanguage {{ area: {}, locale: {}, language: {}, char_set_code: {} }}", dbg(e.area), dbg(e.locale), dbg(e.language), dbg(e.char_set_code));
    }
    // Candidates are pairs of channel and character set code, in that order, the same order
    // candidate_list relies on for its wording.
    std::string operator()(const EditError::AreaChannelAmbiguous& e) const {
      return fmt::format("AreaChannelAmbiguous {{ area: {}, language: {}, candidates: {}, tabs: {} }}", dbg(e.area), dbg(e.language), dbg(e.candidates), dbg(e.tabs));
    }
    std::string operator()(const EditError::LocaleAlreadyExists& e) const {
      return fmt::format("LocaleAlreadyExists {{ language: {}, char_set_code: {} }}", dbg(e.language), dbg(e.char_set_code));
    }
    std::string operator()(const EditError::LanguageNotIso639& e) const {
      return fmt::format("LanguageNotIso639 {{ language: {} }}", dbg(e.language));
    }
    std::string operator()(const EditError::LanguageNotWritten& e) const {
      return fmt::format("LanguageNotWritten {{ language: {} }}", dbg(e.language));
    }
    std::string operator()(const EditError::OpaqueTrackTextBlocksLocaleEdit& e) const {
      return fmt::format("OpaqueTrackTextBlocksLocaleEdit {{ area: {} }}", dbg(e.area));
    }
    std::string operator()(const EditError::TrackTextUnreadable& e) const {
      return fmt::format("TrackTextUnreadable {{ area: {} }}", dbg(e.area));
    }
    std::string operator()(const EditError::TrackTextAbsentCreatable& e) const {
      return fmt::format("TrackTextAbsentCreatable {{ area: {} }}", dbg(e.area));
    }
    std::string operator()(const EditError::EmptyTextChannelsRequireNormalizeFirst& e) const {
      return fmt::format("EmptyTextChannelsRequireNormalizeFirst {{ area: {} }}", dbg(e.area));
    }
    std::string operator()(const EditError::AreaTextClearWouldStrandChannel& e) const {
      return fmt::format("AreaTextClearWouldStrandChannel {{ area: {}, language: {} }}", dbg(e.area), dbg(e.language));
    }
    std::string operator()(const EditError::TrackTextTableEmptied& e) const {
      return fmt::format("TrackTextTableEmptied {{ area: {} }}", dbg(e.area));
    }
    std::string operator()(const EditError::MasterChannelHasNoText&) const { return "MasterChannelHasNoText"; }
    std::string operator()(const EditError::MirrorRepairIncomplete& e) const {
      return fmt::format("MirrorRepairIncomplete {{ area: {} }}", dbg(e.area));
    }
    std::string operator()(const EditError::MirrorSlotTooSmall&) const { return "MirrorSlotTooSmall"; }
    std::string operator()(const EditError::RegionImplausiblyLarge& e) const {
      return fmt::format("RegionImplausiblyLarge {{ what: {}, bytes: {} }}", dbg(e.what), dbg(e.bytes));
    }
    std::string operator()(const EditError::SourceImageUnreadable&) const { return "SourceImageUnreadable"; }
    std::string operator()(const EditError::SetLocaleNoSingleByteFit& e) const {
      return fmt::format("SetLocaleNoSingleByteFit {{ language: {}, char_set_code: {} }}", dbg(e.language), dbg(e.char_set_code));
    }
    std::string operator()(const EditError::SetLocaleTwoByteText& e) const {
      return fmt::format("SetLocaleTwoByteText {{ language: {}, from_code: {}, to_code: {} }}", dbg(e.language), dbg(e.from_code), dbg(e.to_code));
    }
    std::string operator()(const EditError::SetLocaleToTwoByte& e) const {
      return fmt::format("SetLocaleToTwoByte {{ language: {}, from_code: {}, to_code: {} }}", dbg(e.language), dbg(e.from_code), dbg(e.to_code));
    }
    std::string operator()(const EditError::SetLocaleCharNotInTarget& e) const {
      return fmt::format("SetLocaleCharNotInTarget {{ language: {}, from_code: {}, to_code: {} }}", dbg(e.language), dbg(e.from_code), dbg(e.to_code));
    }
    std::string operator()(const EditError::AreaTextChannelsOutOfOrder& e) const {
      return fmt::format("AreaTextChannelsOutOfOrder {{ area: {} }}", dbg(e.area));
    }
    std::string operator()(const EditError::NonStandardTextCannotNormalize&) const { return "NonStandardTextCannotNormalize"; }
    // This wraps plain text and so comes out quoted, whereas the two below wrap error objects and
    // nest their dumps unquoted.
    std::string operator()(const EditError::Sacd& e) const { return "Sacd(" + dbg(e.text) + ")"; }
    std::string operator()(const EditError::FromSacd& e) const { return "FromSacd(" + dbg(e.error) + ")"; }
    std::string operator()(const EditError::Reflow& e) const { return "Reflow(" + dbg(e.error) + ")"; }
};

// Used twice in each mismatch sentence: once for what the field is and once for what the operation
// requires.
std::string phonetic_word(bool phonetic) { return phonetic ? "phonetic" : "non-phonetic"; }

// The first 30 characters of an ISRC as the user typed it, "..." when longer.
std::string shortened_isrc(const std::string& value) {
  // Counts characters, not bytes, so the limit means the same for accented or Asian text as for
  // plain letters.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // UTF-8 continuation bytes have the top bits 10. Skipping them counts one per lead byte, and
    // it also means the cut below can fall only at the start of a character, never inside one.
    if ((static_cast<unsigned char>(value[i]) & 0xC0) == 0x80) continue;
    // Reached at the lead byte of the 31st character, so a value of exactly 30 characters comes
    // back whole without dots. With 31 two-byte characters the cut is at byte 60.
    if (chars == 30) return value.substr(0, i) + "...";
    ++chars;
  }
  return value;
}

// The pairs {1, 2} and {3, 1} give "channel 1 (character set 2), channel 3 (character set 1)". An
// empty list gives an empty string, which would leave a gap in the sentence around it.
std::string candidate_list(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& c) {
  std::string out;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (i != 0) out += ", ";
    out += fmt::format("channel {} (character set {})", c[i].first, c[i].second);
  }
  return out;
}

// Writes the sentences shown to the user. Limits and version numbers such as 10 items or 1.30 are
// part of the wording and not carried by the error, so a change to such a rule has to be repeated
// here. Where the wording counts from 1 the stored index is raised while formatting; the error
// itself keeps its index.
struct DisplayVisitor {
  using E = EditError;
  std::string operator()(const E::FieldTooLong& e) const {
    return fmt::format("field {} is {} bytes after encoding - exceeds the {}-byte on-disc slot", e.field,
                       e.actual_bytes, e.limit_bytes);
  }
  // Reports the count the track already has; the cap is fixed in the sentence. The closing remark
  // matters because only adding a field is refused, not changing or clearing one.
  std::string operator()(const E::TrackTextItemsCapExceeded& e) const {
    return fmt::format(
        "cannot add another text field to track {} - it already has {} text item(s), and the spec maximum "
        "is 10 items per track per text channel (editing or clearing existing fields is still allowed)",
        e.track, e.n_items);
  }
  std::string operator()(const E::FieldRequiresV13& e) const {
    return fmt::format(
        "field {} exists only in Spec_Version 1.30+ (it was added over v1.20); this disc is older, so "
        "writing it would make a non-conformant disc - refused",
        e.field);
  }
  std::string operator()(const E::RepairExceedsHeapBudget& e) const {
    return fmt::format(
        "repair would push the heap to {} bytes - exceeds the spec maximum of {} bytes; cannot de-alias "
        "without losing data",
        e.used, e.budget);
  }
  std::string operator()(const E::AliasedPositionsRequireRepairFirst& e) const {
    // Counts the distinct shared offsets, not the slots that point at them. One offset gives "1
    // distinct heap byte offset", two give "2 distinct heap byte offsets", each followed by the
    // offsets themselves.
    const auto n = e.aliased_offsets.size();
    return fmt::format(
        "cannot set field - MasterText has {} distinct heap byte offset{} with multiple position-table "
        "slots aliased to them: {} (cannot safely edit without corrupting the shared string); run a "
        "RepairAliasedPositions edit first to de-alias, then retry the SetField",
        n, n == 1 ? "" : "s", fmt::join(e.aliased_offsets, ", "));
  }
  std::string operator()(const E::CharacterNotInCharset& e) const {
    std::string out = fmt::format("character {} cannot be encoded in charset code {} (field {})",
                                  debug_text::quoted_char(e.character), e.charset_code, e.field);
    // The test is for presence, so a locale of 0 is still named in the sentence.
    if (e.locale) out += fmt::format(" (language {})", *e.locale);
    return out;
  }
  std::string operator()(const E::EscapeSwitchNotWritten& e) const {
    return fmt::format(
        "field {}: the ESC character (a switch to another set of letters) is not written by this "
        "program - no player tested, software or standalone, showed text with such a switch",
        e.field);
  }
  std::string operator()(const E::InvalidIsrc& e) const {
    // Shortened before quoting, so the 30 characters are counted on the text as typed and the
    // closing quote comes after the dots.
    return fmt::format("{} is not a valid 12-character ISRC (ISO 3901 format CCXXXYYNNNNN)",
                       debug_text::quoted(shortened_isrc(e.value)));
  }
  std::string operator()(const E::InvalidAlbumSet& e) const {
    return fmt::format("invalid Album_Set: size = {}, sequence = {} (require 1 <= sequence <= size)", e.size,
                       e.sequence);
  }
  std::string operator()(const E::InvalidDate& e) const {
    return fmt::format("invalid Disc_Date: year = {}, month = {}, day = {}", e.year, e.month, e.day);
  }
  std::string operator()(const E::InvalidGenre4& e) const { return "invalid Genre4: " + e.reason; }
  std::string operator()(const E::LocaleNotYetTyped& e) const {
    return fmt::format("locale {} is not yet typed - the program cannot edit this text channel", e.locale);
  }
  std::string operator()(const E::LocaleOutOfRange& e) const {
    return fmt::format("locale {} out of range - disc has {} text channel(s)", e.locale, e.n_text_channels);
  }
  std::string operator()(const E::TrackOutOfRange& e) const {
    return fmt::format("track {} out of range - area has {} track(s)", e.track, e.n_tracks);
  }
  // Prints the index as stored and calls it an index, so index 2 on a disc of 2 areas reads "area
  // index 2 out of range - disc has 2 area(s)".
  std::string operator()(const E::AreaOutOfRange& e) const {
    return fmt::format("area index {} out of range - disc has {} area(s)", e.area, e.n_areas);
  }
  std::string operator()(const E::DiscNotTyped&) const {
    return "disc did not decode into a typed SACD model - cannot edit";
  }
  std::string operator()(const E::RequiredRegionMissing& e) const {
    return fmt::format("required {} region is missing from the disc model", e.what);
  }
  // The kind of the field is looked up again through is_phonetic, while the requirement comes from
  // the error. A phonetic field with expected_phonetic false reads "that variant is phonetic but
  // ... requires a non-phonetic field". The operation's name is used twice, so the argument list
  // repeats it.
  std::string operator()(const E::WireOpFieldMismatch& e) const {
    return fmt::format("{} dispatched with MasterField::{} - that variant is {} but {} requires a {} field", e.op,
                       master_text::name(e.field), phonetic_word(master_text::is_phonetic(e.field)), e.op,
                       phonetic_word(e.expected_phonetic));
  }
  std::string operator()(const E::WireOpTrackFieldMismatch& e) const {
    return fmt::format("{} dispatched with TrackField::{} - that variant is {} but {} requires a {} field", e.op,
                       track_text::name(e.field), phonetic_word(track_text::is_phonetic(e.field)), e.op,
                       phonetic_word(e.expected_phonetic));
  }
  std::string operator()(const E::IsoMissing& e) const {
    return fmt::format("the original ISO is no longer at {} - use \"Locate ISO\" to point at where it is now",
                       e.path);
  }
  // Users count edits from 1, so index 0 becomes "edit #1". Widening before the addition keeps it
  // from wrapping if the index type is narrower. The inner error adds its own sentence, and a
  // nested plan failure would repeat the pattern.
  std::string operator()(const E::PlanEditFailed& e) const {
    return fmt::format("edit #{} in plan failed: {}", static_cast<std::uint64_t>(e.index) + 1, e.source->display());
  }
  // The current count doubles as the stated maximum, so the sentence is right only if this error
  // is raised exactly when the limit has been reached.
  std::string operator()(const E::LocaleLimitReached& e) const {
    return fmt::format("cannot add locale - disc already has the spec maximum of {} text channel(s)", e.current);
  }
  std::string operator()(const E::CannotRemoveLastLocale&) const {
    return "cannot remove the last locale - disc must keep at least one text channel";
  }
  // The area is named in words and also numbered from 1: index 1 with stereo false reads "the
  // multichannel area (area 2)".
  std::string operator()(const E::LocaleIsAreasOnly& e) const {
    return fmt::format(
        "cannot remove locale {} - it is the only text channel of the {} area (area {}); write that area's "
        "titles in another language first",
        e.locale, e.stereo ? "stereo" : "multichannel", e.area + 1);
  }
  // The valid range is spelled out in the text; only the rejected code comes from the error.
  std::string operator()(const E::InvalidCharSet& e) const {
    return fmt::format("invalid char_set code {} (must be 1..=7; 0 means 'not used' and 8..=255 are reserved)",
                       e.char_set_code);
  }
  std::string operator()(const E::AreaLacksLanguage& e) const {
    return fmt::format(
        "area {} has no text channel of its own for language {} (disc channel {}, character set code {}), so "
        "its text in that language has nowhere to go - it was refused before any byte was written",
        e.area, display_language(e.language), e.locale, e.char_set_code);
  }
  // Picks one of three sentences from two counts: tabs, the number of character sets in which the
  // disc declares the language, and the number of candidate channels in the area. Tabs is tested
  // first and decides alone when it is below 2.
  std::string operator()(const E::AreaChannelAmbiguous& e) const {
    const std::string list = candidate_list(e.candidates);
    const std::string lang = display_language(e.language);
    // One declaration on the disc against several in the area. With tabs 1 and candidates {2, 1}
    // and {3, 7} the user is asked to name one of the two listed channels.
    if (e.tabs < 2) {
      return fmt::format(
          "area {} declares language {} in more than one character set and in none of them the character "
          "set the disc declares for it, so which of the area's text channels this edit means cannot be "
          "told; name one of {} and the edit will go through - it was refused before any byte was written",
          e.area, lang, list);
    }
    // Several declarations on the disc against a single one in the area, so the wording is
    // singular. With tabs 2 and the one candidate {1, 3} the list holds just that channel.
    if (e.candidates.size() < 2) {
      return fmt::format(
          "the disc declares language {} in {} character sets and area {} declares it once, in another one "
          "({}), so which of the disc's channels that area channel belongs to cannot be told; name it "
          "directly and the edit will go through - it was refused before any byte was written",
          lang, e.tabs, e.area, list);
    }
    // Several on both sides, for example tabs 2 with two candidates. Naming one channel would not
    // settle the rest, so the sentence asks for one for each.
    return fmt::format(
        "the disc declares language {} in {} character sets and area {} declares it in {} others ({}), so "
        "which area channel belongs to which of the disc's channels cannot be told; name one for each and "
        "the edit will go through - it was refused before any byte was written",
        lang, e.tabs, e.area, e.candidates.size(), list);
  }
  std::string operator()(const E::LocaleAlreadyExists& e) const {
    return fmt::format("locale (language={}, char_set_code={}) already exists on this disc",
                       display_language(e.language), e.char_set_code);
  }
  // display_language adds the quotes itself, or falls back to numbers for codes that are not
  // printable, so the format string must not quote the language again.
  std::string operator()(const E::LanguageNotIso639& e) const {
    return fmt::format(
        "the language {} is not an ISO 639-1 code, and such a code is not written to the disc (for example: "
        "en, de, ja)",
        display_language(e.language));
  }
  std::string operator()(const E::LanguageNotWritten& e) const {
    return fmt::format("the program does not write the language {} - choose another language for the channel",
                       display_language(e.language));
  }
  // The channel count in the Area TOC and the size of the track text position table have to change
  // together. A block that was not parsed cannot be resized, so the whole locale edit is refused
  // rather than changing the count alone.
  std::string operator()(const E::OpaqueTrackTextBlocksLocaleEdit& e) const {
    return fmt::format(
        "cannot add/remove a locale - area {} has tracks (AreaToc.track_count > 0) but its TrackText block "
        "failed to parse and stayed opaque; bumping AreaToc.N_Text_Channels without growing/shrinking the "
        "TrackText position table would silently corrupt the disc",
        e.area);
  }
  std::string operator()(const E::TrackTextUnreadable& e) const {
    return fmt::format(
        "area {} has a track title table, but the program cannot read it, so track titles cannot be edited",
        e.area);
  }
  // The wording marks this as a signal within the program that a table can be created, unlike the
  // previous error, where a table exists but cannot be read.
  std::string operator()(const E::TrackTextAbsentCreatable& e) const {
    return fmt::format("area {}: Track_Text absent but creatable (internal grow signal)", e.area);
  }
  std::string operator()(const E::EmptyTextChannelsRequireNormalizeFirst& e) const {
    return fmt::format(
        "area {} of this disc declares a language with no entry at all - neither area text nor track titles - "
        "which the standard does not allow; bring the disc to standard first, then edit",
        e.area);
  }
  // The rule behind this refusal is that each used text channel holds at least one item, so
  // clearing the last one has to be followed by new text or by removing the channel.
  std::string operator()(const E::AreaTextClearWouldStrandChannel& e) const {
    return fmt::format(
        "area {} declares a used text channel of language {} with no title or area text, which would make the "
        "disc non-standard (the spec requires at least one text item in each used text channel) - fill it (a "
        "title or area text) or remove the channel",
        e.area, display_language(e.language));
  }
  std::string operator()(const E::TrackTextTableEmptied& e) const {
    return fmt::format(
        "area {}: the last per-track title was cleared - the title table cannot be left empty; put back at "
        "least one title",
        e.area);
  }
  // Carries no language or channel, so the sentence can only speak of "a language" and lists the
  // disc-level fields that would satisfy the rule.
  std::string operator()(const E::MasterChannelHasNoText&) const {
    return "a language has no disc-level text - add a disc-level title (album/artist/publisher/copyright) in "
           "this language, or remove the language";
  }
  // The stored index counts from 0 and is shown from 1, so index 0 reads as area 1.
  std::string operator()(const E::MirrorRepairIncomplete& e) const {
    return fmt::format(
        "the backup Area TOC (TOC-2) of area {} could not be brought into agreement with the main one - "
        "nothing was written",
        e.area + 1);
  }
  std::string operator()(const E::MirrorSlotTooSmall&) const {
    return "the backup Area TOC (TOC-2) slot is too small to rebuild from the main table - this image cannot "
           "be repaired in place";
  }
  // The region name is set into the sentence unquoted, so it has to read well between "the" and
  // "region".
  std::string operator()(const E::RegionImplausiblyLarge& e) const {
    return fmt::format("the {} region declares an implausible size ({} bytes) - this image is damaged", e.what,
                       e.bytes);
  }
  std::string operator()(const E::SourceImageUnreadable&) const {
    return "the source image could not be read while repairing it - nothing was written";
  }
  std::string operator()(const E::SetLocaleNoSingleByteFit& e) const {
    return fmt::format(
        "the character set of text channel {} (Character_Set_Code {}) cannot be worked out: its text does not "
        "fit any one-byte character set",
        display_language(e.language), e.char_set_code);
  }
  // Together with the two below, this covers a refused change of character set. Here the existing
  // text is two-byte and its bytes would be read as other characters; next the target is two-byte,
  // with the same effect in the other direction; last, the target simply lacks a character the
  // text uses.
  std::string operator()(const E::SetLocaleTwoByteText& e) const {
    return fmt::format(
        "the character set of text channel {} (Character_Set_Code {}) cannot be changed to Character_Set_Code "
        "{}: it holds characters of a two-byte character set, which would become other characters - that text "
        "has to be typed again",
        display_language(e.language), e.from_code, e.to_code);
  }
  std::string operator()(const E::SetLocaleToTwoByte& e) const {
    return fmt::format(
        "text channel {} (Character_Set_Code {}) cannot be given the two-byte Character_Set_Code {}: the text "
        "already written would become other characters",
        display_language(e.language), e.from_code, e.to_code);
  }
  std::string operator()(const E::SetLocaleCharNotInTarget& e) const {
    return fmt::format(
        "the character set of text channel {} (Character_Set_Code {}) cannot be changed to Character_Set_Code "
        "{}: its text holds a character that set does not have",
        display_language(e.language), e.from_code, e.to_code);
  }
  std::string operator()(const E::AreaTextChannelsOutOfOrder& e) const {
    return fmt::format(
        "a language cannot be added to area {}: its text channels stand in another order than the disc's",
        e.area);
  }
  std::string operator()(const E::NonStandardTextCannotNormalize&) const {
    return "this disc declares a language without a single entry and also carries other text, which the "
           "program's repair would remove too - it cannot be brought to standard automatically";
  }
  // The text is passed on unchanged with no prefix, so it has to be a complete sentence already.
  std::string operator()(const E::Sacd& e) const { return e.text; }
  std::string operator()(const E::FromSacd& e) const { return e.error.display(); }
  // Unlike the wrapped SACD error above, this one gets a prefix, because the reflow message alone
  // would not say that an edit was being made.
  std::string operator()(const E::Reflow& e) const {
    return "could not make room to fit the edit: " + e.error.display();
  }
};

}  // namespace

// Shows a code in quotes when both of its bytes are visible ASCII, otherwise as two numbers. {101,
// 110} gives "en" with the quotes, {0, 0} gives [0, 0]. One unprintable byte is enough for the
// number form.
std::string display_language(Language code) {
  // The range starts above the space, 0x20, so a code padded with a blank, such as {101, 32}, is
  // shown as [101, 32] and the blank stays noticeable. Control bytes and 0x7F are shut out the
  // same way.
  auto printable = [](std::uint8_t b) { return b >= 0x21 && b <= 0x7E; };
  if (printable(code[0]) && printable(code[1])) {
    // Without the casts the bytes would be formatted as numbers.
    return fmt::format("\"{}{}\"", static_cast<char>(code[0]), static_cast<char>(code[1]));
  }
  return fmt::format("[{}, {}]", code[0], code[1]);
}

// No range check: the value must be a real enumerator, since its number is used directly as the
// table index.
std::string_view name(EditError::Kind k) { return kNames[static_cast<std::size_t>(k)]; }

// The qualification is needed because, inside the class, plain name would find this member and
// hide the free function.
std::string_view EditError::name() const { return edit_types::name(kind()); }

// Maps each encoding failure onto this variant. The internal one becomes Sacd, keeping its text;
// the others are returned as they are and must convert to Value, so a new encoding failure without
// a matching alternative stops the build.
EditError::EditError(const text::EncodeError& e)
    : value_(std::visit(
          [](const auto& k) -> Value {
            // Has to be a compile-time branch, so that the plain return is not instantiated for
            // EncodeInternal. The decay strips the const reference from the visited type before
            // comparing.
            if constexpr (std::is_same_v<std::decay_t<decltype(k)>, text::EncodeInternal>)
              return Sacd{k.text};
            else
              return k;
          },
          e.value())) {}

std::string EditError::display() const { return std::visit(DisplayVisitor{}, value_); }

std::string EditError::debug() const { return std::visit(DebugVisitor{}, value_); }

// The move constructor below is declared noexcept, so an alternative whose move could throw would
// end the program instead of reporting the exception. It also lets std::vector move its elements
// when it grows. The check covers construction, not assignment.
static_assert(std::is_nothrow_move_constructible_v<EditError::Value>);
EditError::EditError(const EditError&) = default;
EditError::EditError(EditError&&) noexcept = default;
EditError& EditError::operator=(const EditError&) = default;
EditError& EditError::operator=(EditError&&) noexcept = default;
EditError::~EditError() = default;
// Compares member by member; for a variant that means the same alternative first and then equal
// contents, so two errors of one kind with different members are unequal.
bool EditError::operator==(const EditError&) const = default;

}  // namespace sacd_core::edit_types
