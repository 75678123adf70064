// The edit command's grammar: what each command line becomes, and the exact
// line of every refusal.
#include "orvisk_cli/edit_args.hpp"

#include <gtest/gtest.h>

#include "english_messages.hpp"
#include "orvisk/i18n.hpp"

using namespace orvisk_cli;
using Kind = EditArgError::Kind;
using sacd_core::track_text::TrackField;

// Runs parse_edit_args on command lines that must be refused and compares both halves of the
// result: the kind in the error and the text that edit_arg_refusal makes of it. A changed message
// or a changed order of checks shows up here, since some rows break two rules at once and expect
// one particular refusal.
TEST(EditArgs, RefusalLines) {
  // The expected lines below are English text, so this stands before the first message is worded
  // and lives until the test ends.
  cli_test::EnglishMessages en;
  // One refused command line with the two things expected of it.
  struct Case {
    // The arguments after the command's own name: the rows start with the image path or a flag,
    // not with "edit".
    Args args;
    // Needed beside the line because two kinds can share one wording: MissingValue and
    // MissingPathValue both say that the key "requires a value".
    Kind kind;
    // The whole message, compared byte for byte. The two NoImagePath rows end in a line break and
    // the other rows do not, so that difference is part of what is checked.
    std::string line;
  };
  // Some rows fix which check wins. Two --from-discogs give TwoSources, not GivenTwice, and a
  // second --backup with nothing after it gives GivenTwice, not a missing value. Duplicates are
  // found by number, not spelling: tracks "03" and "+3" are both track 3, and the message quotes
  // the later form, "+3". For --set-locale, "1" and "+1" clash too, but there the message shows
  // the plain number 1. A value out of range is split from one that is no index: --locale 8 is
  // ChannelOutOfRange, while 256 and -1 are BadChannelIndex.
  const Case cases[] = {
      {{}, Kind::NoImagePath, "edit: no path to the .iso image given\n"},
      {{"--dry-run"}, Kind::NoImagePath, "edit: no path to the .iso image given\n"},
      {{"a.iso", "--set", "album-title", "--cover"}, Kind::MissingValue,
       "edit: key --set <field> <value> requires a value"},
      {{"a.iso", "--set"}, Kind::MissingValue, "edit: key --set <field> requires a value"},
      {{"a.iso", "--disc"}, Kind::MissingValue, "edit: key --disc <N> requires a value"},
      {{"a.iso", "--set-date", "-f"}, Kind::MissingValue, "edit: key --set-date requires a value"},
      {{"a.iso", "--backup", "-x"}, Kind::MissingPathValue, "edit: key --backup requires a value"},
      {{"a.iso", "--output"}, Kind::MissingPathValue, "edit: key --output requires a value"},
      {{"a.iso", "--backup", ""}, Kind::EmptyValue, "edit: --backup has an empty value - give a folder"},
      {{"a.iso", "--output", ""}, Kind::EmptyValue, "edit: --output has an empty value - give a file"},
      {{"a.iso", "--from-discogs", "1", "--discogs-token", " \t "}, Kind::TokenNeeded,
       "edit: loading from Discogs needs a token - pass --discogs-token <t>, or set it in the application "
       "settings (MusicBrainz needs no token)"},
      {{"a.iso", "--from-discogs", "1", "--from-discogs", "2"}, Kind::TwoSources,
       "edit: --from-discogs and --from-musicbrainz cannot be given together - choose one source"},
      {{"a.iso", "--from-musicbrainz", "1", "--from-discogs", "2"}, Kind::TwoSources,
       "edit: --from-discogs and --from-musicbrainz cannot be given together - choose one source"},
      {{"a.iso", "--from-discogs", "1", "--disc", "0"}, Kind::BadDiscNumber,
       "edit: --disc: incorrect disc number '0' (counts from 1)"},
      {{"a.iso", "--locale", "256"}, Kind::BadChannelIndex, "edit: --locale: incorrect channel index '256'"},
      {{"a.iso", "--locale", "-1"}, Kind::BadChannelIndex, "edit: --locale: incorrect channel index '-1'"},
      {{"a.iso", "--locale", "8"}, Kind::ChannelOutOfRange, "edit: --locale: channel index 0..7 (max 8 channels)"},
      {{"a.iso", "--area-locale", "x"}, Kind::BadAreaChannelNumber,
       "edit: --area-locale: incorrect channel number 'x'"},
      {{"a.iso", "--area-locale", "255"}, Kind::AreaChannelOutOfRange,
       "edit: --area-locale: channel number 0..7 (max 8 channels)"},
      {{"a.iso", "--set-track", "stereo", "0", "title", "x"}, Kind::BadTrackNumber,
       "edit: --set-track: incorrect track number '0' (a number from 1 to 255, or 'all')"},
      {{"a.iso", "--set-track", "stereo", "256", "title", "x"}, Kind::BadTrackNumber,
       "edit: --set-track: incorrect track number '256' (a number from 1 to 255, or 'all')"},
      {{"a.iso", "--set-genre-track", "stereo", "x", "Jazz"}, Kind::BadTrackNumber,
       "edit: --set-genre-track: incorrect track number 'x' (a number from 1 to 255, or 'all')"},
      {{"a.iso", "--set-isrc", "stereo", "-2", "-"}, Kind::BadTrackNumber,
       "edit: --set-isrc: incorrect track number '-2' (a number from 1 to 255, or 'all')"},
      {{"a.iso", "--set-track", "stereo", "1", "Title", "x"}, Kind::UnknownTrackField,
       "edit: --set-track: unknown field 'Title' (title|performer|songwriter|composer|arranger|message|"
       "extra-message|copyright, and their -phonetic variants)"},
      {{"a.iso", "--set-track", "stereo", "ALL", "title-phonetic", "x"}, Kind::AllForTitle,
       "edit: --set-track: 'all' cannot set the title (titles are per track); use a track number"},
      {{"a.iso", "--set-area-text", "stereo", "notes", "x"}, Kind::UnknownAreaTextField,
       "edit: --set-area-text: unknown field 'notes' (description|copyright|description-phonetic|"
       "copyright-phonetic)"},
      {{"a.iso", "--set-track-weblink", "stereo", "all", "http://a"}, Kind::BadWebLinkTrack,
       "edit: --set-track-weblink: all is not a track number (they start at 1)"},
      {{"a.iso", "--set-track-offset", "stereo", "256"}, Kind::BadTrackOffset,
       "edit: --set-track-offset: 256 is not a track-number offset - give a whole number from 0 to 255"},
      {{"a.iso", "--set-index", "stereo", "0", "1:00"}, Kind::BadIndexTrack,
       "edit: --set-index: 0 is not a track number (they start at 1)"},
      {{"a.iso", "--set-genre-track", "stereo", "1", "Polka"}, Kind::UnknownGenre,
       "edit: unknown genre 'Polka' (see the General Genre Table)"},
      {{"a.iso", "--set-isrc", "stereo", "all", "USABC1234567"}, Kind::AllIsrcCode,
       "edit: --set-isrc: 'all' is only valid with '-' (clear); an ISRC is unique per track, set it per track "
       "number"},
      {{"a.iso", "--set-date=2011-09-26"}, Kind::UnknownFlag, "edit: unknown flag: --set-date=2011-09-26"},
      {{"a.iso", "-"}, Kind::UnknownFlag, "edit: unknown flag: -"},
      {{"a.iso", "--Set", "album-title", "x"}, Kind::UnknownFlag, "edit: unknown flag: --Set"},
      {{"a.iso", "b.iso"}, Kind::ExtraArgument, "edit: extra argument: b.iso"},
      {{"a.iso", ""}, Kind::ExtraArgument, "edit: extra argument: "},
      {{"a.iso", "--cover"}, Kind::CoverWithoutSource,
       "edit: --cover saves the cover of the release the data comes from - add --from-discogs or "
       "--from-musicbrainz, or drop --cover"},
      {{"a.iso", "--from-discogs", "1", "--area", "Stereo"}, Kind::BadReleaseArea,
       "edit: --area must be stereo, mch or all (got: Stereo)"},
      {{"a.iso", "--area", "mch"}, Kind::ReleaseAreaWithoutSource,
       "edit: --area chooses which areas the release fills - add --from-discogs or --from-musicbrainz, or drop "
       "--area"},
      {{"a.iso", "--output", "b.iso", "--backup", "d"}, Kind::BackupAndOutput,
       "edit: --backup and --output cannot be given together - choose one safe mode"},
      {{"a.iso", "--backup", "d", "-f"}, Kind::ForceWithoutOutput,
       "edit: --force lets --output replace an existing file - add --output or drop --force"},
      {{"a.iso", "--force"}, Kind::ForceWithoutOutput,
       "edit: --force lets --output replace an existing file - add --output or drop --force"},
      {{"a.iso", "--disc", "2"}, Kind::ReleaseDiscWithoutSource,
       "edit: --disc chooses which disc of the release to take the data from - add --from-discogs or "
       "--from-musicbrainz, or drop --disc"},
      {{"a.iso", "--from-musicbrainz", "x", "--discogs-token", "t"}, Kind::TokenWithoutDiscogs,
       "edit: --discogs-token is needed only for --from-discogs - add --from-discogs or drop --discogs-token"},
      {{"a.iso", "--backup", "d", "--backup"}, Kind::GivenTwice, "edit: --backup is given twice - give it once"},
      {{"a.iso", "--set-date", "2011-01-01", "--set-date", "2012-01-01"}, Kind::GivenTwice,
       "edit: --set-date is given twice - give it once"},
      {{"a.iso", "--set-locale", "1", "en", "--set-locale", "+1", "de"}, Kind::GivenTwice,
       "edit: --set-locale 1 is given twice - give it once"},
      {{"a.iso", "--locale", "1"}, Kind::ChannelChoosesNothing,
       "edit: --locale 1 stands after every field and belongs to none - put it before the field it chooses"},
      {{"a.iso", "--area-locale", "01", "--set", "album-title", "X"}, Kind::ChannelChoosesNothing,
       "edit: --area-locale 01 stands after every field and belongs to none - put it before the field it "
       "chooses"},
      {{"a.iso", "--set", "album-title", "A", "--set", "album-title", "B"}, Kind::FieldGivenTwice,
       "edit: field album-title is given twice - keep one"},
      {{"a.iso", "--set-track", "1", "03", "title", "A", "--set-track", "1", "+3", "title", "B"},
       Kind::FieldGivenTwice, "edit: track +3: field title is given twice - keep one"},
      {{"a.iso", "--set-isrc", "stereo", "2", "-", "--set-isrc", "stereo", "2", "-"}, Kind::FieldGivenTwice,
       "edit: track 2: field isrc is given twice - keep one"},
      {{"a.iso", "--set-index", "0", "1", "1:00", "--set-index", "0", "01", "2:00"}, Kind::FieldGivenTwice,
       "edit: track 01: field index is given twice - keep one"},
      {{"a.iso", "--set-track-weblink", "0", "2", "", "--set-track-weblink", "0", "2", "http://a"},
       Kind::FieldGivenTwice, "edit: track 2: field track-weblink is given twice - keep one"},
      {{"a.iso", "--set-track-offset", "0", "1", "--set-track-offset", "0", "2"}, Kind::FieldGivenTwice,
       "edit: field track-offset is given twice - keep one"},
      {{"a.iso", "--set-area-text", "0", "description", "A", "--set-area-text", "0", "description", "B"},
       Kind::FieldGivenTwice, "edit: field description is given twice - keep one"},
  };
  // The rows are independent, as each one is parsed from scratch.
  for (const auto& c : cases) {
    auto got = parse_edit_args(c.args);
    // Brackets around each argument keep empty and blank ones visible in a failure: the row with
    // an empty second argument prints as [a.iso][].
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    // Must come before error() is read, because an accepted command line holds no error. A failure
    // here leaves the test, so the rows after it are not checked in that run.
    ASSERT_FALSE(got.has_value()) << shown;
    // An EXPECT, so that a wrong kind still lets the text below be compared and both differences
    // are reported for the row.
    EXPECT_EQ(got.error().kind, c.kind) << shown;
    EXPECT_EQ(edit_arg_refusal(got.error()), c.line) << shown;
  }
}

// The counterpart of the refusals: command lines close to a refused form that must still parse.
// The result r is reused, and each successful parse replaces the one before, so the checks after a
// call speak of that call alone.
TEST(EditArgs, AcceptedForms) {
  cli_test::EnglishMessages en;
  // Paths anywhere, values that begin with "-", and the empty value.
  auto r = parse_edit_args({"--set", "album-title", "-x", "a.iso", "--set", "disc-title", ""});
  // Guards the -> accesses below, which are valid only when the parse succeeded.
  ASSERT_TRUE(r.has_value());
  // The path comes after a whole --set group. It is found because --set takes exactly two
  // arguments, so "-x" is the title's value here and not an unknown flag.
  EXPECT_EQ(r->image_path, "a.iso");
  // The field edits are kept as raw tokens in the order given, with only the image path taken out.
  // The empty value stays as a token of its own; dropping it would leave disc-title without a
  // value.
  EXPECT_EQ(r->field_edit_tokens,
            (std::vector<std::string>{"--set", "album-title", "-x", "--set", "disc-title", ""}));
  // The mode when neither --output nor --backup is given.
  EXPECT_TRUE(std::holds_alternative<EditSafety::BesideImage>(r->safety.mode));

  // A superseded --locale, channel forms with "+" and leading zeros, and the
  // same field on two channels.
  r = parse_edit_args({"a.iso", "--locale", "1", "--locale", "+3", "--set", "album-title", "X", "--locale", "03",
                       "--set", "disc-title", "Y", "--locale", "0", "--set", "album-title", "Z"});
  // A --locale replaced by another before a field is no error, unlike one left over at the end of
  // the line. album-title is set on channels 3 and 0, so it does not count as given twice.
  ASSERT_TRUE(r.has_value());
  // The channel tokens keep their spelling, "+3" and "03", and the superseded "--locale 1" is
  // still there, so whoever reads the tokens has to apply the same rule that the last one before a
  // field counts.
  EXPECT_EQ(r->field_edit_tokens,
            (std::vector<std::string>{"--locale", "1", "--locale", "+3", "--set", "album-title", "X", "--locale", "03",
                                      "--set", "disc-title", "Y", "--locale", "0", "--set", "album-title", "Z"}));

  // A trailing --locale is the title-case channel.
  r = parse_edit_args({"a.iso", "--title-case", "--locale", "1"});
  // Without --title-case the same trailing --locale 1 is refused as ChannelChoosesNothing, as the
  // table above shows.
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->title_case);
  EXPECT_EQ(r->title_case_channel, 1);

  // The image path taken as the character set of --add-locale.
  auto missing = parse_edit_args({"--add-locale", "ja", "disc.iso"});
  // Once disc.iso is used up as a character set, nothing is left to be the image.
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, Kind::NoImagePath);
  // Here the token after the language is a known flag, so it is not taken as a character set, and
  // d.iso at the end stays free to be the image path.
  r = parse_edit_args({"--add-locale", "ja", "--set", "album-title", "X", "d.iso"});
  ASSERT_TRUE(r.has_value());
  // --add-locale passes on with the language alone; no default character set is filled in at this
  // stage.
  EXPECT_EQ(r->field_edit_tokens, (std::vector<std::string>{"--add-locale", "ja", "--set", "album-title", "X"}));
  // A lone "-" and "-f" after a language are character-set names.
  r = parse_edit_args({"d.iso", "--add-locale", "zh", "-f", "--set-locale", "2", "ja", "-"});
  ASSERT_TRUE(r.has_value());
  // Were "-f" read as the force flag, the line would also be refused, because there is no --output
  // for it to act on.
  EXPECT_FALSE(r->force);
  EXPECT_EQ(r->field_edit_tokens,
            (std::vector<std::string>{"--add-locale", "zh", "-f", "--set-locale", "2", "ja", "-"}));
}

// Follows the two channel switches through one long command line. --locale and --area-locale are
// state that the parser carries from left to right, and each record copies what is in force at the
// point where its flag stands.
TEST(EditArgs, PendingRecordsCarryTheirChannels) {
  cli_test::EnglishMessages en;
  auto r = parse_edit_args({"a.iso", "--locale", "2", "--area-locale", "1", "--set-track", "stereo", "all", "performer",
                            "P", "--set-area-text", "mch", "copyright", "C", "--locale", "1", "--set-track", "0", "4",
                            "title", "T", "--set-isrc", "stereo", "ALL", "-", "--set-isrc", "stereo", "2", "USABC1234567",
                            "--set-genre-track", "1", "3", "  pop music ", "--set-index", "0", "2", "2:30",
                            "--set-track-weblink", "0", "1", "", "--set-track-offset", "0", "+7"});
  ASSERT_TRUE(r.has_value());
  // An ASSERT, because the elements are indexed right after it; the size checks further down guard
  // their records in the same way.
  ASSERT_EQ(r->track_texts.size(), 2u);
  const auto& a = r->track_texts[0];
  EXPECT_TRUE(a.selection.all);
  EXPECT_TRUE(a.area_channel_chosen);
  EXPECT_EQ(a.area_channel, 1);
  // The disc channel is recorded even though an area channel was chosen, so area_channel_chosen
  // has to be read first to know which of the two applies.
  EXPECT_EQ(a.disc_channel, 2);
  EXPECT_EQ(a.field, TrackField::Performer);
  const auto& b = r->track_texts[1];
  EXPECT_FALSE(b.area_channel_chosen);  // --locale unset the area channel
  EXPECT_EQ(b.disc_channel, 1);
  // A single track is stored as all = false with its number, here 4.
  EXPECT_EQ(b.selection, (TrackSel{false, 4}));
  ASSERT_EQ(r->area_texts.size(), 1u);
  EXPECT_TRUE(r->area_texts[0].area_channel_chosen);  // the area channel stays in force
  // Both --set-isrc flags make a record: ALL with "-" and track 2 with a code. They do not
  // collide, though "all" covers track 2 as well.
  ASSERT_EQ(r->isrcs.size(), 2u);
  // "-" means clear and is stored as no code at all, not as the text "-".
  EXPECT_FALSE(r->isrcs[0].code.has_value());
  // "ALL" in capitals is read like "all".
  EXPECT_TRUE(r->isrcs[0].selection.all);
  EXPECT_EQ(r->isrcs[1].code, "USABC1234567");
  ASSERT_EQ(r->track_genres.size(), 1u);
  // The name was given as "  pop music ", so blanks at the ends and letter case do not matter in
  // the lookup.
  EXPECT_EQ(r->track_genres[0].genre, 20);  // Pop Music
  ASSERT_EQ(r->index_marks.size(), 1u);
  // The times stay as typed; this step does not turn 2:30 into a position.
  EXPECT_EQ(r->index_marks[0].times, "2:30");
  ASSERT_EQ(r->track_weblinks.size(), 1u);
  // An empty address is kept as a record and is not dropped or refused.
  EXPECT_EQ(r->track_weblinks[0].address, "");
  ASSERT_EQ(r->track_offsets.size(), 1u);
  // A leading "+" is accepted and the value becomes a number. The accepted range is 0 to 255, and
  // the refusal table holds the first value past it.
  EXPECT_EQ(r->track_offsets[0].offset, 7);
  // Filled from the last --locale, though this line has no --title-case. The value matters only
  // together with the title_case flag.
  EXPECT_EQ(r->title_case_channel, 1);
}

// Covers where the result is written and where release data comes from. The flags that depend on
// another one, such as -f, --disc, --area and --cover, are given here with the partner they need.
TEST(EditArgs, SafetyAndSources) {
  cli_test::EnglishMessages en;
  // "-f" is the short form of --force and is accepted because --output is present; with --backup
  // the same flag is refused.
  auto r = parse_edit_args({"a.iso", "--output", "b.iso", "-f"});
  ASSERT_TRUE(r.has_value());
  // std::get throws when the variant holds another alternative, so the mode is checked before the
  // file is read.
  ASSERT_TRUE(std::holds_alternative<EditSafety::OutputTo>(r->safety.mode));
  EXPECT_EQ(std::get<EditSafety::OutputTo>(r->safety.mode).file, "b.iso");
  EXPECT_TRUE(r->force);
  r = parse_edit_args({"a.iso", "--backup", "bak"});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(std::get<EditSafety::BackupInto>(r->safety.mode).folder, "bak");
  r = parse_edit_args({"a.iso", "--from-discogs", "https://x/release/12", "--discogs-token", " t ", "--disc", "+2",
                       "--area", "mch", "--cover"});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->source, OnlineSource::Discogs);
  // The argument is kept whole: the number 12 is not cut out of the address here.
  EXPECT_EQ(r->source_id, "https://x/release/12");
  // The blanks around the token are kept. They are looked at only to refuse a token made of
  // nothing else, as in the TokenNeeded row.
  EXPECT_EQ(r->discogs_token, " t ");
  // "+2" is read as the number 2; discs count from 1, and 0 is refused.
  EXPECT_EQ(r->release_disc, 2u);
  // The area choice stays a word. It is matched by case, as "Stereo" is refused.
  EXPECT_EQ(r->release_areas, "mch");
  EXPECT_TRUE(r->cover);
}

// parse_language_code returns the code or a ready message. Its second argument is the flag that
// the message starts with, so one check serves both locale keys.
TEST(EditArgs, LanguageCodes) {
  cli_test::EnglishMessages en;
  // Capitals are accepted and come back in lower case.
  EXPECT_EQ(parse_language_code("EN", "--add-locale"), "en");
  EXPECT_EQ(parse_language_code("uk", "--set-locale"), "uk");
  EXPECT_EQ(parse_language_code("eng", "--add-locale").error(),
            "--add-locale: the language code is exactly 2 ISO 639 letters, got 'eng'");
  // The explicit length keeps both zero bytes; built from the literal alone, the string would end
  // at the first one and have no characters. Two zero bytes pass the length check and get a
  // message of their own.
  EXPECT_EQ(parse_language_code(std::string("\0\0", 2), "--add-locale").error(),
            "--add-locale: the language code $0000 is forbidden");
  // Two letters are not enough: the code also has to be one that the check knows.
  EXPECT_EQ(parse_language_code("bh", "--set-locale").error(),
            "--set-locale: 'bh' is not an ISO 639-1 language code (for example: en, de, ja)");
  // The right length with a digit in it gets the unknown-code message, not the one about length.
  EXPECT_EQ(parse_language_code("e1", "--add-locale").error(),
            "--add-locale: 'e1' is not an ISO 639-1 language code (for example: en, de, ja)");
}
