/*
 * Pins down the wording of edit errors: the sentence display() gives, the structured form debug()
 * gives, and the way display_language prints a two-byte language. One table drives the first test;
 * each row goes through both renderings, and the kinds met on the way are counted against the
 * variant behind EditError. The second test builds an error that holds another error and checks
 * that a copy stands on its own. Messages are compared as whole strings, so a change to a message
 * means a change to its row.
 */
#include "sacd_core/records/edit_types.hpp"

#include <gtest/gtest.h>

#include <set>

using sacd_core::edit_types::EditError;
using sacd_core::error::SacdError;
using sacd_core::master_text::MasterField;
using sacd_core::reflow::ReflowError;
using sacd_core::track_text::TrackField;
using E = EditError;

namespace {

// One row: an error and the two strings it must give. The order of the members matters because the
// rows are filled by position; display and debug have the same type, so swapping them still
// compiles and shows up only as two failed comparisons.
struct Case {
  // Built with two pairs of braces: the inner one makes the kind with its values, the outer one
  // wraps it in an EditError. PlanEditFailed takes a finished EditError as its second value, so
  // its rows nest, down to a plan failure inside a plan failure.
  EditError error;
  // Numbers are not counted the same way in all messages. PlanEditFailed with index 0 reads edit
  // #1, and LocaleIsAreasOnly and MirrorRepairIncomplete turn area 0 into area 1, while
  // TrackTextUnreadable and AreaLacksLanguage print area 0 as stored. Locales are printed as
  // stored too. Keep the base of each message when changing its text.
  std::string display;
  // Shows the stored values without any shift: index 0 stays 0 where display says #1. Language
  // codes appear as byte numbers, en as [101, 110], and an optional locale as None or Some(0).
  // Kinds without values are just their name; IsoMissing, Sacd, FromSacd and Reflow put their
  // single value in round brackets, the others name their fields in braces.
  std::string debug;
};

}  // namespace

// A kind has several rows where its text takes different paths. One aliased offset gives "offset",
// two give "offsets" and a comma-separated list. An ISRC of 30 characters is shown whole, one of
// 31 is cut to 30 and gets three dots, in display only. The Cyrillic letters take two UTF-8 bytes
// each, so the cut has to count characters; counting bytes would stop after 15 letters.
// AreaChannelAmbiguous has three sentences, depending on its candidates and tabs.
TEST(EditError, DisplayAndDebugOfEveryKind) {
  const Case cases[] = {
      {E{E::FieldTooLong{"TrackText.block", 70000, 65536}},
       "field TrackText.block is 70000 bytes after encoding - exceeds the 65536-byte on-disc slot",
       "FieldTooLong { field: \"TrackText.block\", actual_bytes: 70000, limit_bytes: 65536 }"},
      {E{E::TrackTextItemsCapExceeded{3, 10}},
       "cannot add another text field to track 3 - it already has 10 text item(s), and the spec maximum is 10 items per track per text channel (editing or clearing existing fields is still allowed)",
       "TrackTextItemsCapExceeded { track: 3, n_items: 10 }"},
      {E{E::FieldRequiresV13{"DiscWebLink"}},
       "field DiscWebLink exists only in Spec_Version 1.30+ (it was added over v1.20); this disc is older, so writing it would make a non-conformant disc - refused",
       "FieldRequiresV13 { field: \"DiscWebLink\" }"},
      {E{E::RepairExceedsHeapBudget{2100, 1984}},
       "repair would push the heap to 2100 bytes - exceeds the spec maximum of 1984 bytes; cannot de-alias without losing data",
       "RepairExceedsHeapBudget { used: 2100, budget: 1984 }"},
      {E{E::AliasedPositionsRequireRepairFirst{{64}}},
       "cannot set field - MasterText has 1 distinct heap byte offset with multiple position-table slots aliased to them: 64 (cannot safely edit without corrupting the shared string); run a RepairAliasedPositions edit first to de-alias, then retry the SetField",
       "AliasedPositionsRequireRepairFirst { aliased_offsets: [64] }"},
      {E{E::AliasedPositionsRequireRepairFirst{{64, 80}}},
       "cannot set field - MasterText has 2 distinct heap byte offsets with multiple position-table slots aliased to them: 64, 80 (cannot safely edit without corrupting the shared string); run a RepairAliasedPositions edit first to de-alias, then retry the SetField",
       "AliasedPositionsRequireRepairFirst { aliased_offsets: [64, 80] }"},
      {E{E::CharacterNotInCharset{"AlbumTitle", U'\u00e9', 1, std::nullopt}},
       "character 'é' cannot be encoded in charset code 1 (field AlbumTitle)",
       "CharacterNotInCharset { field: \"AlbumTitle\", character: 'é', charset_code: 1, locale: None }"},
      {E{E::CharacterNotInCharset{"Title", U'\n', 3, 0}},
       "character '\\n' cannot be encoded in charset code 3 (field Title) (language 0)",
       "CharacterNotInCharset { field: \"Title\", character: '\\n', charset_code: 3, locale: Some(0) }"},
      {E{E::CharacterNotInCharset{"Title", U'\x01', 2, 5}},
       "character '\\u{1}' cannot be encoded in charset code 2 (field Title) (language 5)",
       "CharacterNotInCharset { field: \"Title\", character: '\\u{1}', charset_code: 2, locale: Some(5) }"},
      {E{E::CharacterNotInCharset{"Title", U'\'', 2, std::nullopt}},
       "character '\\'' cannot be encoded in charset code 2 (field Title)",
       "CharacterNotInCharset { field: \"Title\", character: '\\'', charset_code: 2, locale: None }"},
      {E{E::EscapeSwitchNotWritten{"DiscTitle"}},
       "field DiscTitle: the ESC character (a switch to another set of letters) is not written by this program - no player tested, software or standalone, showed text with such a switch",
       "EscapeSwitchNotWritten { field: \"DiscTitle\" }"},
      {E{E::InvalidIsrc{"AB\"C\\1"}},
       "\"AB\\\"C\\\\1\" is not a valid 12-character ISRC (ISO 3901 format CCXXXYYNNNNN)",
       "InvalidIsrc { value: \"AB\\\"C\\\\1\" }"},
      {E{E::InvalidIsrc{"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"}},
       "\"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123\" is not a valid 12-character ISRC (ISO 3901 format CCXXXYYNNNNN)",
       "InvalidIsrc { value: \"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123\" }"},
      {E{E::InvalidIsrc{"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"}},
       "\"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123...\" is not a valid 12-character ISRC (ISO 3901 format CCXXXYYNNNNN)",
       "InvalidIsrc { value: \"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234\" }"},
      {E{E::InvalidIsrc{"ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ"}},
       "\"ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ...\" is not a valid 12-character ISRC (ISO 3901 format CCXXXYYNNNNN)",
       "InvalidIsrc { value: \"ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ\" }"},
      {E{E::InvalidAlbumSet{2, 3}},
       "invalid Album_Set: size = 2, sequence = 3 (require 1 <= sequence <= size)",
       "InvalidAlbumSet { size: 2, sequence: 3 }"},
      {E{E::InvalidDate{2023, 2, 29}},
       "invalid Disc_Date: year = 2023, month = 2, day = 29",
       "InvalidDate { year: 2023, month: 2, day: 29 }"},
      {E{E::InvalidGenre4{"GenreCode reserved byte must be 0"}},
       "invalid Genre4: GenreCode reserved byte must be 0",
       "InvalidGenre4 { reason: \"GenreCode reserved byte must be 0\" }"},
      {E{E::LocaleNotYetTyped{2}},
       "locale 2 is not yet typed - the program cannot edit this text channel",
       "LocaleNotYetTyped { locale: 2 }"},
      {E{E::LocaleOutOfRange{3, 3}},
       "locale 3 out of range - disc has 3 text channel(s)",
       "LocaleOutOfRange { locale: 3, n_text_channels: 3 }"},
      {E{E::TrackOutOfRange{12, 11}},
       "track 12 out of range - area has 11 track(s)",
       "TrackOutOfRange { track: 12, n_tracks: 11 }"},
      {E{E::AreaOutOfRange{2, 2}},
       "area index 2 out of range - disc has 2 area(s)",
       "AreaOutOfRange { area: 2, n_areas: 2 }"},
      {E{E::DiscNotTyped{}},
       "disc did not decode into a typed SACD model - cannot edit",
       "DiscNotTyped"},
      {E{E::RequiredRegionMissing{"AreaToc (TOC-1)"}},
       "required AreaToc (TOC-1) region is missing from the disc model",
       "RequiredRegionMissing { what: \"AreaToc (TOC-1)\" }"},
      {E{E::WireOpFieldMismatch{"SetMasterTextField", MasterField::AlbumTitlePhonetic, false}},
       "SetMasterTextField dispatched with MasterField::AlbumTitlePhonetic - that variant is phonetic but SetMasterTextField requires a non-phonetic field",
       "WireOpFieldMismatch { op: \"SetMasterTextField\", field: AlbumTitlePhonetic, expected_phonetic: false }"},
      {E{E::WireOpFieldMismatch{"SetMasterPhonetic", MasterField::DiscCopyright, true}},
       "SetMasterPhonetic dispatched with MasterField::DiscCopyright - that variant is non-phonetic but SetMasterPhonetic requires a phonetic field",
       "WireOpFieldMismatch { op: \"SetMasterPhonetic\", field: DiscCopyright, expected_phonetic: true }"},
      {E{E::WireOpTrackFieldMismatch{"SetTrackPhonetic", TrackField::Title, true}},
       "SetTrackPhonetic dispatched with TrackField::Title - that variant is non-phonetic but SetTrackPhonetic requires a phonetic field",
       "WireOpTrackFieldMismatch { op: \"SetTrackPhonetic\", field: Title, expected_phonetic: true }"},
      {E{E::WireOpTrackFieldMismatch{"SetTrackField", TrackField::CopyrightPhonetic, false}},
       "SetTrackField dispatched with TrackField::CopyrightPhonetic - that variant is phonetic but SetTrackField requires a non-phonetic field",
       "WireOpTrackFieldMismatch { op: \"SetTrackField\", field: CopyrightPhonetic, expected_phonetic: false }"},
      {E{E::IsoMissing{"/x/a.iso"}},
       "the original ISO is no longer at /x/a.iso - use \"Locate ISO\" to point at where it is now",
       "IsoMissing(\"/x/a.iso\")"},
      {E{E::PlanEditFailed{0, E{E::InvalidDate{2023, 2, 29}}}},
       "edit #1 in plan failed: invalid Disc_Date: year = 2023, month = 2, day = 29",
       "PlanEditFailed { index: 0, source: InvalidDate { year: 2023, month: 2, day: 29 } }"},
      {E{E::PlanEditFailed{4, E{E::PlanEditFailed{1, E{E::DiscNotTyped{}}}}}},
       "edit #5 in plan failed: edit #2 in plan failed: disc did not decode into a typed SACD model - cannot edit",
       "PlanEditFailed { index: 4, source: PlanEditFailed { index: 1, source: DiscNotTyped } }"},
      {E{E::LocaleLimitReached{8}},
       "cannot add locale - disc already has the spec maximum of 8 text channel(s)",
       "LocaleLimitReached { current: 8 }"},
      {E{E::CannotRemoveLastLocale{}},
       "cannot remove the last locale - disc must keep at least one text channel",
       "CannotRemoveLastLocale"},
      {E{E::LocaleIsAreasOnly{1, 0, true}},
       "cannot remove locale 1 - it is the only text channel of the stereo area (area 1); write that area's titles in another language first",
       "LocaleIsAreasOnly { locale: 1, area: 0, stereo: true }"},
      {E{E::LocaleIsAreasOnly{0, 1, false}},
       "cannot remove locale 0 - it is the only text channel of the multichannel area (area 2); write that area's titles in another language first",
       "LocaleIsAreasOnly { locale: 0, area: 1, stereo: false }"},
      {E{E::InvalidCharSet{9}},
       "invalid char_set code 9 (must be 1..=7; 0 means 'not used' and 8..=255 are reserved)",
       "InvalidCharSet { char_set_code: 9 }"},
      {E{E::AreaChannelAmbiguous{0, {'e', 'n'}, {{0, 2}, {1, 3}}, 1}},
       "area 0 declares language \"en\" in more than one character set and in none of them the character set the disc declares for it, so which of the area's text channels this edit means cannot be told; name one of channel 0 (character set 2), channel 1 (character set 3) and the edit will go through - it was refused before any byte was written",
       "AreaChannelAmbiguous { area: 0, language: [101, 110], candidates: [(0, 2), (1, 3)], tabs: 1 }"},
      {E{E::AreaChannelAmbiguous{1, {'j', 'a'}, {{2, 3}}, 2}},
       "the disc declares language \"ja\" in 2 character sets and area 1 declares it once, in another one (channel 2 (character set 3)), so which of the disc's channels that area channel belongs to cannot be told; name it directly and the edit will go through - it was refused before any byte was written",
       "AreaChannelAmbiguous { area: 1, language: [106, 97], candidates: [(2, 3)], tabs: 2 }"},
      {E{E::AreaChannelAmbiguous{0, {'j', 'a'}, {{0, 3}, {1, 6}}, 255}},
       "the disc declares language \"ja\" in 255 character sets and area 0 declares it in 2 others (channel 0 (character set 3), channel 1 (character set 6)), so which area channel belongs to which of the disc's channels cannot be told; name one for each and the edit will go through - it was refused before any byte was written",
       "AreaChannelAmbiguous { area: 0, language: [106, 97], candidates: [(0, 3), (1, 6)], tabs: 255 }"},
      {E{E::AreaLacksLanguage{0, 1, {'s', 'v'}, 2}},
       "area 0 has no text channel of its own for language \"sv\" (disc channel 1, character set code 2), so its text in that language has nowhere to go - it was refused before any byte was written",
       "AreaLacksLanguage { area: 0, locale: 1, language: [115, 118], char_set_code: 2 }"},
      {E{E::LocaleAlreadyExists{{'e', 'n'}, 2}},
       "locale (language=\"en\", char_set_code=2) already exists on this disc",
       "LocaleAlreadyExists { language: [101, 110], char_set_code: 2 }"},
      {E{E::LanguageNotIso639{{0x20, 0x41}}},
       "the language [32, 65] is not an ISO 639-1 code, and such a code is not written to the disc (for example: en, de, ja)",
       "LanguageNotIso639 { language: [32, 65] }"},
      {E{E::LanguageNotWritten{{0, 0}}},
       "the program does not write the language [0, 0] - choose another language for the channel",
       "LanguageNotWritten { language: [0, 0] }"},
      {E{E::OpaqueTrackTextBlocksLocaleEdit{0}},
       "cannot add/remove a locale - area 0 has tracks (AreaToc.track_count > 0) but its TrackText block failed to parse and stayed opaque; bumping AreaToc.N_Text_Channels without growing/shrinking the TrackText position table would silently corrupt the disc",
       "OpaqueTrackTextBlocksLocaleEdit { area: 0 }"},
      {E{E::TrackTextUnreadable{0}},
       "area 0 has a track title table, but the program cannot read it, so track titles cannot be edited",
       "TrackTextUnreadable { area: 0 }"},
      {E{E::TrackTextAbsentCreatable{0}},
       "area 0: Track_Text absent but creatable (internal grow signal)",
       "TrackTextAbsentCreatable { area: 0 }"},
      {E{E::EmptyTextChannelsRequireNormalizeFirst{0}},
       "area 0 of this disc declares a language with no entry at all - neither area text nor track titles - which the standard does not allow; bring the disc to standard first, then edit",
       "EmptyTextChannelsRequireNormalizeFirst { area: 0 }"},
      {E{E::AreaTextClearWouldStrandChannel{0, {'d', 'e'}}},
       "area 0 declares a used text channel of language \"de\" with no title or area text, which would make the disc non-standard (the spec requires at least one text item in each used text channel) - fill it (a title or area text) or remove the channel",
       "AreaTextClearWouldStrandChannel { area: 0, language: [100, 101] }"},
      {E{E::TrackTextTableEmptied{0}},
       "area 0: the last per-track title was cleared - the title table cannot be left empty; put back at least one title",
       "TrackTextTableEmptied { area: 0 }"},
      {E{E::AreaTextChannelsOutOfOrder{0}},
       "a language cannot be added to area 0: its text channels stand in another order than the disc's",
       "AreaTextChannelsOutOfOrder { area: 0 }"},
      {E{E::MasterChannelHasNoText{}},
       "a language has no disc-level text - add a disc-level title (album/artist/publisher/copyright) in this language, or remove the language",
       "MasterChannelHasNoText"},
      {E{E::MirrorRepairIncomplete{0}},
       "the backup Area TOC (TOC-2) of area 1 could not be brought into agreement with the main one - nothing was written",
       "MirrorRepairIncomplete { area: 0 }"},
      {E{E::MirrorSlotTooSmall{}},
       "the backup Area TOC (TOC-2) slot is too small to rebuild from the main table - this image cannot be repaired in place",
       "MirrorSlotTooSmall"},
      {E{E::RegionImplausiblyLarge{"Track_Text", 99999999999}},
       "the Track_Text region declares an implausible size (99999999999 bytes) - this image is damaged",
       "RegionImplausiblyLarge { what: \"Track_Text\", bytes: 99999999999 }"},
      {E{E::SourceImageUnreadable{}},
       "the source image could not be read while repairing it - nothing was written",
       "SourceImageUnreadable"},
      {E{E::SetLocaleNoSingleByteFit{{'d', 'e'}, 7}},
       "the character set of text channel \"de\" (Character_Set_Code 7) cannot be worked out: its text does not fit any one-byte character set",
       "SetLocaleNoSingleByteFit { language: [100, 101], char_set_code: 7 }"},
      {E{E::SetLocaleTwoByteText{{'j', 'a'}, 3, 2}},
       "the character set of text channel \"ja\" (Character_Set_Code 3) cannot be changed to Character_Set_Code 2: it holds characters of a two-byte character set, which would become other characters - that text has to be typed again",
       "SetLocaleTwoByteText { language: [106, 97], from_code: 3, to_code: 2 }"},
      {E{E::SetLocaleToTwoByte{{'j', 'a'}, 3, 2}},
       "text channel \"ja\" (Character_Set_Code 3) cannot be given the two-byte Character_Set_Code 2: the text already written would become other characters",
       "SetLocaleToTwoByte { language: [106, 97], from_code: 3, to_code: 2 }"},
      {E{E::SetLocaleCharNotInTarget{{'j', 'a'}, 3, 2}},
       "the character set of text channel \"ja\" (Character_Set_Code 3) cannot be changed to Character_Set_Code 2: its text holds a character that set does not have",
       "SetLocaleCharNotInTarget { language: [106, 97], from_code: 3, to_code: 2 }"},
      {E{E::NonStandardTextCannotNormalize{}},
       "this disc declares a language without a single entry and also carries other text, which the program's repair would remove too - it cannot be brought to standard automatically",
       "NonStandardTextCannotNormalize"},
      {E{E::Sacd{"add_locale post-condition violated: x"}},
       "add_locale post-condition violated: x",
       "Sacd(\"add_locale post-condition violated: x\")"},
      {E{E::FromSacd{SacdError{SacdError::Truncated{}}}},
       "This ISO is incomplete or damaged - it ends before the disc structures the reader needs. It may be a partial download or a corrupted copy.",
       "FromSacd(Truncated)"},
      {E{E::Reflow{ReflowError{ReflowError::NonEmptyTail{}}}},
       "could not make room to fit the edit: this edit needs to relocate the audio, but the disc carries a non-empty trailing region (e.g. Extra Data Area) and its File System Area holds data this program does not recognise as a file system - something there may point into the trailing region, and a relocate would leave it pointing at the wrong place; refusing",
       "Reflow(NonEmptyTail)"},
      {E{E::Reflow{ReflowError{ReflowError::AreaTocTooLarge{1, 79, 32, false}}}},
       "could not make room to fit the edit: area 1 Area_TOC_Length is already 79 sectors and Track_Text 32 - no room to grow Track_Text (cap is 79 sectors / Track_Text 32 sectors)",
       "Reflow(AreaTocTooLarge { area: 1, sectors: 79, track_text_sectors: 32, stereo: false })"},
  };
  // A set, because several kinds have more than one row: the four InvalidIsrc rows add a single
  // index.
  std::set<std::size_t> kinds;
  for (const auto& c : cases) {
    // Names the row in the failure output. The debug string starts with the kind and holds the
    // values, so two rows of one kind can be told apart.
    SCOPED_TRACE(c.debug);
    // The count 99999999999 does not fit in 32 bits, so it has to be carried in a wider type all
    // the way into the sentence. Quotes and backslashes in an ISRC are escaped here as in debug,
    // whereas the path of IsoMissing is plain here and quoted there. PlanEditFailed puts its
    // prefix in front of the display text of the error it holds, so two levels give two prefixes,
    // edit #5 and then edit #2.
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
    // The index is the position of the kind in the variant, so it identifies the kind whatever
    // values the row holds.
    kinds.insert(c.error.value().index());
  }
  // Equal sizes mean that no kind is left out, as the set holds only positions within the variant.
  // A kind added to EditError fails here until it gets a row, while a second row for a known kind
  // changes nothing.
  EXPECT_EQ(kinds.size(), std::variant_size_v<EditError::Value>) << "every kind appears in the table";
}

// An EditError can hold another EditError, so a copy has to carry its own nested value, and
// equality has to look into it. The order of the steps matters: copy, compare, then overwrite the
// source and read the copy.
TEST(EditError, CopiesAreDeepAndCompareByValue) {
  EditError inner{E::InvalidDate{2023, 2, 29}};
  EditError outer{E::PlanEditFailed{3, inner}};
  EditError copy = outer;
  EXPECT_EQ(copy, outer);
  // Differs in the day alone, one level down, so comparing just the kind and the index would
  // wrongly find them equal.
  EXPECT_NE(copy, (EditError{E::PlanEditFailed{3, EditError{E::InvalidDate{2023, 2, 28}}}}));
  // Replaces the nested error of the source. A copy that merely pointed into it would now have
  // lost or changed its content.
  outer = EditError{E::DiscNotTyped{}};
  EXPECT_EQ(copy.display(), "edit #4 in plan failed: invalid Disc_Date: year = 2023, month = 2, day = 29");
}

// The two bytes are printed as quoted text only if both are visible ASCII characters; otherwise
// both become decimal numbers, so control bytes do not end up raw in a message.
TEST(EditError, DisplayLanguage) {
  using sacd_core::edit_types::display_language;
  EXPECT_EQ(display_language({'e', 'n'}), "\"en\"");
  // 0x41 is the letter A, but the space before it is enough to turn the pair into numbers.
  EXPECT_EQ(display_language({0x20, 0x41}), "[32, 65]");
  EXPECT_EQ(display_language({0, 0}), "[0, 0]");
  // The two ends of the accepted range, 0x21 and 0x7E.
  EXPECT_EQ(display_language({'!', '~'}), "\"!~\"");
  // 0x7F lies just past the end, so this pair falls back to numbers although its first byte is a
  // letter.
  EXPECT_EQ(display_language({'a', 0x7F}), "[97, 127]");
}
