/*
 * Checks the sentences shown when an edit of a disc's texts is refused. A table holds rows for
 * each alternative of EditError together with the catalog key and arguments expected, and is run
 * in English and Russian; a count at its end makes a new alternative without a row fail. Further
 * tests cover the small label helpers, the choice between ambiguous and contested area channels,
 * the renaming of an overflowing field after the plan's edit, and the area kinds read from a disc.
 * The sentences depend on the active language, which a guard sets and restores, and optionally on
 * the area kinds, without which an area is named by its position.
 */
#include <gtest/gtest.h>

#include <set>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"

namespace edit_error_render_test {

namespace {

using namespace orvisk::diag_render;
using sacd_core::edit_types::EditError;
using E = EditError;
using R = sacd_core::reflow::ReflowError;
using orvisk::i18n::Args;

// Holds a language for one scope. The old value is saved by the member initialiser, before the
// constructor body sets the new one, and comes back on any exit from the scope. Arguments built
// with orvisk::i18n::t are fixed in the language active at that moment, so where the guard stands
// relative to them matters.
struct LangGuard {
  std::string saved = orvisk::i18n::ACTIVE.get();
  explicit LangGuard(const char* lang) { orvisk::i18n::ACTIVE.set(lang); }
  ~LangGuard() { orvisk::i18n::ACTIVE.set(saved); }
};

// One refusal, the catalog key its sentence comes from (empty: the error's
// own English text in every language) and the key's arguments.
struct Row {
  EditError error;
  std::string key;
  Args args;
};

// Wraps a refusal as the failure of edit 0 of a plan. The sentence is expected to be that of the
// inner error, with no trace of the index.
EditError plan_failed(EditError inner) { return E::PlanEditFailed{0, std::move(inner)}; }

// The argument texts from orvisk::i18n::t are looked up while the table is built, before the loop
// sets a language, so the table relies on English being active when the test starts.
TEST(EditErrorSentences, EveryKindInEnglishAndRussian) {
  // FieldTooLong picks its key by the field name, and of its two numbers just the limit is shown:
  // 9000 against 4000 gives n = 4000. RequiredRegionMissing picks by name too. An ISRC of 31
  // characters is cut to 30 plus "...", while one of 30 stays whole. Language codes that are not
  // letters appear as a byte list such as [0, 0]. In AreaChannelAmbiguous the pair {0, 2} reads as
  // channel 1, charset 2, key 0: the number shown is one above the key. Rows with an empty key
  // expect the error's own text.
  const std::vector<Row> rows = {
      {E::FieldTooLong{"TrackText.block", 9000, 4000}, "edit.err.field_too_long", {{"n", "4000"}}},
      {E::FieldTooLong{"TrackText.block (Performer)", 9000, 4000}, "edit.err.field_too_long_performer",
       {{"n", "4000"}}},
      {E::FieldTooLong{"N_Stored_Indexes", 1, 0}, "edit.err.index_marks_too_many", {}},
      {E::FieldTooLong{"IndexList.block", 1, 0}, "edit.err.index_list_resize", {}},
      {E::TrackTextItemsCapExceeded{3, 10}, "edit.err.over_cap", {{"track", "3"}, {"n", "10"}}},
      {E::FieldRequiresV13{"TrackText.Copyright"}, "edit.err.field_requires_v13",
       {{"field", orvisk::i18n::t("edit.field.track_copyright")}}},
      {E::FieldRequiresV13{"Odd_Field"}, "edit.err.field_requires_v13", {{"field", "Odd_Field"}}},
      {E::RepairExceedsHeapBudget{2100, 1984}, "edit.err.repair_exceeds_heap", {{"used", "2100"}, {"budget", "1984"}}},
      {E::AliasedPositionsRequireRepairFirst{{64}}, "edit.err.aliased", {}},
      {E::CharacterNotInCharset{"AlbumTitle", U'\u00e9', 1, 0}, "edit.err.char_not_in_charset",
       {{"ch", "\u00e9"}, {"cs", orvisk::i18n::t("charsetShort.1")}}},
      {E::CharacterNotInCharset{"Album_CATALOG_Number", U'\u0007', 1, std::nullopt},
       "edit.err.char_not_in_charset_catalog", {{"ch", "U+0007"}}},
      {E::EscapeSwitchNotWritten{"TrackText.Title"}, "edit.err.escape_switch_not_written", {}},
      {E::InvalidIsrc{std::string(31, 'A')}, "edit.err.invalid_isrc", {{"value", std::string(30, 'A') + "..."}}},
      {E::InvalidIsrc{std::string(30, 'B')}, "edit.err.invalid_isrc", {{"value", std::string(30, 'B')}}},
      {E::InvalidAlbumSet{2, 3}, "edit.err.invalid_album_set", {{"size", "2"}, {"sequence", "3"}}},
      {E::InvalidDate{2024, 13, 1}, "edit.err.invalid_date", {{"year", "2024"}, {"month", "13"}, {"day", "1"}}},
      {E::InvalidGenre4{"table 9"}, "edit.err.invalid_genre4", {{"reason", "table 9"}}},
      {E::LocaleNotYetTyped{2}, "", {}},
      {E::LocaleOutOfRange{2, 1}, "edit.err.locale_out_of_range", {{"locale", "2"}, {"n", "1"}}},
      {E::TrackOutOfRange{9, 3}, "edit.err.track_out_of_range", {{"track", "9"}, {"n", "3"}}},
      {E::AreaOutOfRange{2, 2}, "edit.err.area_out_of_range", {{"area", "2"}, {"n", "2"}}},
      {E::DiscNotTyped{}, "edit.err.disc_not_typed", {}},
      {E::RequiredRegionMissing{"TrackText (TOC-1)"}, "edit.err.no_track_text_block", {}},
      {E::RequiredRegionMissing{"IsrcGenreList (TOC-2 mirror)"}, "edit.err.broken_mirror", {}},
      {E::RequiredRegionMissing{"AreaToc (TOC-1)"}, "edit.err.required_region_missing", {{"what", "AreaToc (TOC-1)"}}},
      {E::WireOpFieldMismatch{"SetMasterTextField", sacd_core::master_text::MasterField::AlbumTitlePhonetic, false},
       "", {}},
      {E::WireOpTrackFieldMismatch{"SetTrackPhonetic", sacd_core::track_text::TrackField::Title, true}, "", {}},
      {E::IsoMissing{"/x/a.iso"}, "diag.iso_missing", {{"path", "/x/a.iso"}}},
      {plan_failed(E::TrackOutOfRange{9, 3}), "edit.err.track_out_of_range", {{"track", "9"}, {"n", "3"}}},
      {E::LocaleLimitReached{8}, "edit.err.locale_limit_reached", {{"current", "8"}}},
      {E::CannotRemoveLastLocale{}, "edit.err.cannot_remove_last_locale", {}},
      {E::LocaleIsAreasOnly{1, 0, true}, "edit.err.locale_is_areas_only",
       {{"locale", "1"}, {"area_of", orvisk::i18n::t("reflow.area_of.stereo")}}},
      {E::InvalidCharSet{9}, "edit.err.invalid_charset", {{"code", "9"}}},
      {E::AreaChannelAmbiguous{1, {'e', 'n'}, {{0, 2}, {1, 3}}, 1}, "edit.err.area_channel_ambiguous",
       {{"area", orvisk::i18n::t("meta.multichannel")},
        {"lang", "en"},
        {"channels", orvisk::i18n::t_args("edit.err.area_channel_one",
                                          {{"n", "1"}, {"charset", orvisk::i18n::t("charset.2")}, {"key", "0"}}) +
                         ", " +
                         orvisk::i18n::t_args("edit.err.area_channel_one",
                                              {{"n", "2"}, {"charset", orvisk::i18n::t("charset.3")}, {"key", "1"}})}}},
      {E::AreaLacksLanguage{0, 1, {'s', 'v'}, 2}, "edit.err.area_lacks_language",
       {{"area", orvisk::i18n::t("meta.stereo")}, {"lang", "sv"}, {"charset", orvisk::i18n::t("charset.2")}}},
      {E::LocaleAlreadyExists{{'e', 'n'}, 2}, "edit.err.locale_already_exists", {{"lang", "\"en\""}, {"code", "2"}}},
      {E::LocaleAlreadyExists{{0, 0}, 2}, "edit.err.locale_already_exists", {{"lang", "[0, 0]"}, {"code", "2"}}},
      {E::LanguageNotIso639{{'x', 'x'}}, "edit.err.language_not_iso639", {{"lang", "xx"}}},
      {E::LanguageNotWritten{{0, 0}}, "edit.err.language_not_written", {{"lang", "[0, 0]"}}},
      {E::OpaqueTrackTextBlocksLocaleEdit{0}, "edit.err.opaque_track_text", {{"area", orvisk::i18n::t("meta.stereo")}}},
      {E::TrackTextUnreadable{1}, "edit.err.track_text_unreadable", {}},
      {E::TrackTextAbsentCreatable{0}, "", {}},
      {E::EmptyTextChannelsRequireNormalizeFirst{0}, "edit.err.normalize_needed", {}},
      {E::AreaTextClearWouldStrandChannel{1, {'d', 'e'}}, "edit.err.stranded_channel",
       {{"area", orvisk::i18n::t("meta.multichannel")}, {"lang", "de"}}},
      {E::TrackTextTableEmptied{0}, "edit.err.track_text_table_emptied", {{"area", orvisk::i18n::t("meta.stereo")}}},
      {E::MasterChannelHasNoText{}, "edit.err.master_channel_no_text", {}},
      {E::MirrorRepairIncomplete{1}, "edit.err.mirror_repair_incomplete",
       {{"area", orvisk::i18n::t("meta.multichannel")}}},
      {E::MirrorSlotTooSmall{}, "edit.err.mirror_slot_too_small", {}},
      {E::RegionImplausiblyLarge{"Track_Text", 99999}, "edit.err.region_implausibly_large", {{"bytes", "99999"}}},
      {E::SourceImageUnreadable{}, "edit.err.source_image_unreadable", {}},
      {E::SetLocaleNoSingleByteFit{{'e', 'n'}, 9}, "edit.err.set_locale_no_single_byte_fit",
       {{"lang", "en"}, {"cs", "code 9"}}},
      {E::SetLocaleTwoByteText{{'j', 'a'}, 3, 1}, "edit.err.set_locale_two_byte_text",
       {{"lang", "ja"}, {"cs", orvisk::i18n::t("charsetShort.3")}, {"cs2", orvisk::i18n::t("charsetShort.1")}}},
      {E::SetLocaleToTwoByte{{'e', 'n'}, 2, 3}, "edit.err.set_locale_to_two_byte",
       {{"lang", "en"}, {"cs", orvisk::i18n::t("charsetShort.2")}, {"cs2", orvisk::i18n::t("charsetShort.3")}}},
      {E::SetLocaleCharNotInTarget{{0, 0}, 2, 1}, "edit.err.set_locale_char_not_in_target",
       {{"lang", "[0, 0]"}, {"cs", orvisk::i18n::t("charsetShort.2")}, {"cs2", orvisk::i18n::t("charsetShort.1")}}},
      {E::AreaTextChannelsOutOfOrder{1}, "edit.err.area_text_channels_out_of_order",
       {{"area", orvisk::i18n::t("meta.multichannel")}}},
      {E::NonStandardTextCannotNormalize{}, "edit.err.normalize_carries_text", {}},
      {E::Sacd{"SetAlbumSet cannot be applied yet"}, "edit.err.engine_detail",
       {{"detail", "SetAlbumSet cannot be applied yet"}}},
      {E::FromSacd{sacd_core::error::SacdError::NotSacd{}}, "diag.not_sacd", {}},
      {E::Reflow{R::TooManyAreas{3}}, "edit.err.reflow",
       {{"source", render_reflow_error_localized(R::TooManyAreas{3})}}},
  };
  // Collects the variant index of each error. Being a set, it counts a kind once although some
  // kinds have several rows and the table runs twice.
  std::set<std::size_t> kinds;
  for (const char* lang : {"en", "ru"}) {
    // Made anew in each pass, so English is undone before Russian is set.
    LangGuard guard(lang);
    for (const auto& row : rows) {
      // Has to come before the continue below, or kinds without a key would be missing from the
      // count.
      kinds.insert(row.error.value().index());
      // With nullopt no area kinds are known, so area 0 is called stereo and area 1 multichannel.
      const std::string got = render_edit_error_localized_in(row.error, std::nullopt);
      // A brace left in the sentence means a placeholder whose argument was missing or misnamed.
      // This is checked in both languages, so it also covers Russian rows whose full text is not
      // compared.
      EXPECT_EQ(got.find('{'), std::string::npos) << lang << ": " << got;
      if (row.key.empty()) {
        EXPECT_EQ(got, row.error.display()) << lang;
        continue;
      }
      // A lookup that finds no row shows up as the key itself.
      EXPECT_NE(got, row.key) << lang << ": no catalog row";
      // The expected arguments hold English catalog texts.
      if (std::string(lang) == "en") {
        EXPECT_EQ(got, orvisk::i18n::t_args(row.key, row.args)) << row.error.debug();
      }
    }
  }
  // Ties the table to the variant: adding an alternative to EditError::Value without adding a row
  // here fails this line.
  EXPECT_EQ(kinds.size(), std::variant_size_v<EditError::Value>);
}

// Russian sentences are the Russian catalog rows, filled the same way.
TEST(EditErrorSentences, RussianComesFromTheRussianRows) {
  LangGuard guard("ru");
  // Both sides are rendered under the same guard, so the expected text follows the Russian catalog
  // and needs no change when its wording does.
  EXPECT_EQ(render_edit_error_localized_in(E::TrackOutOfRange{9, 3}, std::nullopt),
            orvisk::i18n::t_args("edit.err.track_out_of_range", {{"track", "9"}, {"n", "3"}}));
  EXPECT_NE(render_edit_error_localized_in(E::TrackOutOfRange{9, 3}, std::nullopt),
            orvisk::i18n::t_in("en", "edit.err.track_out_of_range"));
  // The area name is itself a catalog text put into the sentence, so it must be Russian as well,
  // while the language code stays "de".
  const std::string stranded = render_edit_error_localized_in(E::AreaTextClearWouldStrandChannel{0, {'d', 'e'}}, std::nullopt);
  EXPECT_NE(stranded.find("Стерео"), std::string::npos) << stranded;
  EXPECT_NE(stranded.find("de"), std::string::npos) << stranded;
  // Kinds without a key read the same in every language.
  EXPECT_EQ(render_edit_error_localized_in(E::LocaleNotYetTyped{2}, std::nullopt),
            "locale 2 is not yet typed - the program cannot edit this text channel");
}

TEST(EditErrorSentences, EdgeCases) {
  LangGuard guard("en");
  // A control character would be invisible in a message, so it is shown by its code point with
  // four upper-case hex digits.
  EXPECT_EQ(visible_char(U'\u0007'), "U+0007");
  // U+009F is the last of the C1 controls and U+00A0 the first character after them: the first is
  // shown by number, the second as itself.
  EXPECT_EQ(visible_char(U'\u009f'), "U+009F");
  EXPECT_EQ(visible_char(U'\u00a0'), "\u00a0");
  // These four controls have familiar short names, which take precedence over the U+ form.
  EXPECT_EQ(visible_char(U'\t'), "TAB");
  EXPECT_EQ(visible_char(U'\n'), "LF");
  EXPECT_EQ(visible_char(U'\r'), "CR");
  EXPECT_EQ(visible_char(U'\x1b'), "ESC");
  // A charset code without a catalog name falls back to "code 9" under either key prefix, whereas
  // charset_display_name below gives the bare number.
  EXPECT_EQ(charset_code_name_in(9, "charset"), "code 9");
  EXPECT_EQ(charset_code_name_in(9, "charsetShort"), "code 9");
  EXPECT_EQ(charset_code_name_in(3, "charset"), "RIS 506");
  EXPECT_EQ(charset_display_name(9), "9");
  // Without kinds the position decides; with them the recorded kind wins, so area 1 of {1, 0} is
  // Stereo.
  EXPECT_EQ(edit_area_name_in(1, std::nullopt), "Multichannel");
  EXPECT_EQ(edit_area_name_in(1, AreaKinds{1, 0}), "Stereo");
  // Kind 2 stands for an area whose kind could not be read, so the name falls back to the
  // position, here 0 and thus Stereo.
  EXPECT_EQ(edit_area_name_in(0, AreaKinds{2}), "Stereo");
  // Index 3 lies past the one-entry list, which must not be read out of range; the position
  // decides again.
  EXPECT_EQ(edit_area_name_in(3, AreaKinds{1}), "Multichannel");
  EXPECT_EQ(plain_language_label({'e', 'n'}), "en");
  // The pair holds a space, so the bytes are listed by value: 32 for the space, 65 for A.
  EXPECT_EQ(plain_language_label({' ', 'A'}), "[32, 65]");
  EXPECT_EQ(channel_list_label({}), "");
  // The channel number counts from 1, while --area-locale takes the key itself, which starts at 0.
  EXPECT_EQ(channel_list_label({{0, 2}}), "channel 1 - ISO 8859-1 (--area-locale 0)");

  // An ISRC of 31 characters shows 30 and "..."; counted in characters, not bytes.
  std::string thirty_one;
  // The letter U+0416 takes two bytes in UTF-8, so 31 of them are 62 bytes. A cut at 30 bytes
  // would leave 15 letters; the expected text keeps 30.
  for (int i = 0; i < 31; ++i) thirty_one += "\u0416";
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "\u0416";
  EXPECT_EQ(render_edit_error_localized_in(E::InvalidIsrc{thirty_one}, std::nullopt),
            orvisk::i18n::t_args("edit.err.invalid_isrc", {{"value", thirty + "..."}}));

  // A PlanEditFailed around a disc-model error reads exactly that error's sentence.
  const sacd_core::error::SacdError io = sacd_core::error::SacdError::NotSacd{};
  // The error is nested twice, PlanEditFailed around FromSacd around NotSacd, and both wrappers
  // must vanish from the sentence.
  EXPECT_EQ(render_edit_error_localized_in(plan_failed(E::FromSacd{io}), std::nullopt), render_error(io));
  // Reflow: two kinds read alone, the others after the "could not make room" prefix.
  EXPECT_EQ(render_edit_error_localized_in(E::Reflow{R::NonEmptyTail{}}, std::nullopt),
            render_reflow_error_localized(R::NonEmptyTail{}));
  // The full prefix is spelled out here, which the table above does not do: it takes its expected
  // text from the catalog.
  EXPECT_EQ(render_edit_error_localized_in(E::Reflow{R::TooManyAreas{3}}, std::nullopt),
            "could not make room to fit the edit: " + render_reflow_error_localized(R::TooManyAreas{3}));
  // The field-too-long sentence names the limit.
  EXPECT_EQ(render_edit_error_localized_in(E::FieldTooLong{"MasterText.heap", 2100, 1984}, std::nullopt),
            "This text is too long for what the SACD format allows here (limit 1984 bytes for this disc area). "
            "Shorten it and save again.");
}

// Walks the choice of key by the number of tabs and of candidate channels. Exactly two candidates
// with one or two tabs give the plain ambiguous sentence; three candidates with one or two tabs
// give the "many" form, as do zero or one with a single tab. With zero or one candidate, two tabs
// give "contested" and three give "contested_many".
TEST(EditErrorSentences, AreaChannelAmbiguousMatrix) {
  LangGuard guard("en");
  // Each pair is the channel's key followed by its charset code: {0, 2} is key 0 in ISO 8859-1.
  const std::vector<std::pair<std::uint8_t, std::uint8_t>> pool = {{0, 2}, {1, 3}, {2, 4}};
  struct Row {
    std::uint8_t tabs;
    std::size_t candidates;
    const char* key;
  };
  const Row rows[] = {
      {1, 0, "edit.err.area_channel_ambiguous_many"}, {1, 1, "edit.err.area_channel_ambiguous_many"},
      {1, 2, "edit.err.area_channel_ambiguous"},      {1, 3, "edit.err.area_channel_ambiguous_many"},
      {2, 0, "edit.err.area_channel_contested"},      {2, 1, "edit.err.area_channel_contested"},
      {2, 2, "edit.err.area_channel_ambiguous"},      {2, 3, "edit.err.area_channel_ambiguous_many"},
      {3, 1, "edit.err.area_channel_contested_many"}, {3, 0, "edit.err.area_channel_contested_many"},
  };
  for (const auto& row : rows) {
    // Takes the first candidates entries of the pool, so a row with 2 gets {0, 2} and {1, 3}. The
    // cast gives the iterator offset a signed type.
    const std::vector<std::pair<std::uint8_t, std::uint8_t>> candidates(pool.begin(),
                                                                        pool.begin() + static_cast<long>(row.candidates));
    const E::AreaChannelAmbiguous e{0, {'e', 'n'}, candidates, row.tabs};
    Args args{{"area", "Stereo"}, {"lang", "en"}};
    // Matches both contested keys. Their sentences name one charset and key, whereas the ambiguous
    // ones take a list of channels.
    if (std::string(row.key).find("contested") != std::string::npos) {
      // With one candidate the charset is that of {0, 2}. With none there is nothing to name, and
      // both charset and key are expected as "0".
      args.emplace_back("charset", row.candidates == 1 ? "ISO 8859-1" : "0");
      args.emplace_back("key", "0");
    } else {
      // Built with the same helper the renderer's text must agree with; the exact form of a label
      // is pinned in EdgeCases.
      args.emplace_back("channels", channel_list_label(candidates));
    }
    EXPECT_EQ(render_edit_error_localized_in(e, std::nullopt), orvisk::i18n::t_args(row.key, args))
        << int(row.tabs) << " tabs, " << row.candidates << " candidates";
  }
}

// A block overflow names just the block, not the field. name_the_overflowing_field uses the failed
// edit's index to look into the plan and marks the error when that edit set a Performer, which
// then selects a different sentence.
TEST(EditErrorSentences, NameTheOverflowingField) {
  namespace edits = sacd_core::edit::edits;
  using TF = sacd_core::track_text::TrackField;
  // The order matters, because the rows below refer to these edits by index: 0 is a title, 1 and 2
  // are performers set by two kinds of edit, and 3 is a phonetic performer.
  const std::vector<sacd_core::edit::MetadataEdit> plan = {
      edits::SetTrackField{0, 1, 0, TF::Title, "x"}, edits::SetTrackField{0, 1, 0, TF::Performer, "y"},
      edits::SetTrackFieldInAreaChannel{0, 1, 0, TF::Performer, "z"}, edits::SetTrackPhonetic{0, 1, 0, TF::PerformerPhonetic, "p"}};
  const EditError overflow = E::FieldTooLong{"TrackText.block", 5000, 4000};
  const EditError renamed = E::FieldTooLong{"TrackText.block (Performer)", 5000, 4000};
  struct Row {
    EditError in;
    EditError want;
  };
  // Edits 1 and 2 are renamed. Edit 0 is a title and edit 3 a phonetic field, so both stay as they
  // are. Index 7 is past the four edits and must leave the error alone, as must an error with no
  // wrapper, which has no index to look up. The last row points at a performer edit, but its
  // overflow is in MasterText.heap and not in the track text block, so it is kept too.
  const Row rows[] = {
      {E::PlanEditFailed{0, overflow}, E::PlanEditFailed{0, overflow}},
      {E::PlanEditFailed{1, overflow}, E::PlanEditFailed{1, renamed}},
      {E::PlanEditFailed{2, overflow}, E::PlanEditFailed{2, renamed}},
      {E::PlanEditFailed{3, overflow}, E::PlanEditFailed{3, overflow}},
      {E::PlanEditFailed{7, overflow}, E::PlanEditFailed{7, overflow}},
      {overflow, overflow},
      {E::PlanEditFailed{1, EditError(E::FieldTooLong{"MasterText.heap", 5, 4})},
       E::PlanEditFailed{1, EditError(E::FieldTooLong{"MasterText.heap", 5, 4})}},
  };
  for (const auto& row : rows) EXPECT_EQ(name_the_overflowing_field(row.in, plan), row.want) << row.in.debug();
  LangGuard guard("en");
  // Joins both steps: the renamed error must reach the performer sentence, still with the limit
  // 4000. The empty braces stand for no area kinds.
  EXPECT_EQ(render_edit_error_localized_in(name_the_overflowing_field(E::PlanEditFailed{1, overflow}, plan), {}),
            orvisk::i18n::t_args("edit.err.field_too_long_performer", {{"n", "4000"}}));
}

// Each area yields one number in disc order: 0 for stereo, 1 for multichannel, 2 when none of its
// TOC copies could be read as a TOC.
TEST(EditErrorSentences, AreaKindsOfADisc) {
  std::vector<sacd_core::read::DiscArea> areas(3);
  // Left at its default kind, which the expected list below counts as stereo.
  sacd_core::area_toc::AreaToc stereo;
  sacd_core::area_toc::AreaToc multi;
  multi.kind = sacd_core::area_toc::AreaKind::Multichannel;
  areas[0].toc_1.push_back(multi);
  // The first copy is opaque and the second readable, so the search has to go on past an opaque
  // entry instead of giving up at it.
  areas[1].toc_1.push_back(sacd_core::read::OpaqueRegion{});
  areas[1].toc_1.push_back(stereo);
  // With nothing but an opaque copy the kind stays unknown and becomes 2, the value for which
  // edit_area_name_in falls back to the position.
  areas[2].toc_1.push_back(sacd_core::read::OpaqueRegion{});
  EXPECT_EQ(area_kinds(areas), (AreaKinds{1, 0, 2}));
}

}  // namespace

}  // namespace edit_error_render_test
