// The character sets the edit command plans for each text, its warnings
// about what a set cannot hold, and the command line its remedy proposes.
#include <gtest/gtest.h>

#include "english_messages.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk_cli/edit.hpp"

using namespace orvisk_cli;
namespace edits = sacd_core::edit::edits;
using MF = sacd_core::master_text::MasterField;
using TF = sacd_core::track_text::TrackField;
using AF = sacd_core::area_toc::AreaTextField;
using sacd_core::text::CharSet;
using Entry = sacd_core::master_toc::TextChannelEntry;

namespace {


// Builds a channel entry from a language and a character-set code. It reads the first two
// characters of lang without a check, so lang needs at least two.
Entry entry(const char* lang, std::uint8_t code) {
  return {{std::uint8_t(lang[0]), std::uint8_t(lang[1])}, code};
}

// Lets the rows below name an expected set by its disc code. In these tests 1 is ISO 646, 2 is ISO
// 8859-1 and 4 is the Korean set.
std::optional<CharSet> cs(std::uint8_t code) { return CharSet::from_disc_code(code); }

}  // namespace

// resolve_plan_charsets walks a plan in order and gives the set each text will be written in.
// Edits that change the channel lists affect the edits after them, so the order inside each plan
// is what most rows are about.
TEST(EditCharsets, ResolvePlanCharsets) {
  ChannelSeeds seeds;
  // The disc has two channels and so has area 0, but area 1 has only the first. That gap is what
  // makes channel 1 resolve in one area and not in the other.
  seeds.disc = {entry("en", 2), entry("ja", 3)};
  seeds.areas = {{entry("en", 2), entry("ja", 3)}, {entry("en", 2)}};
  // One plan with the lists it starts from and the sets expected.
  struct Row {
    const char* what;
    ChannelSeeds seeds;
    Plan plan;
    // One element per edit in the plan, at the same index. Edits that write no text, such as
    // AddLocale, take up a place with nullopt.
    std::vector<std::optional<CharSet>> want;
  };
  // Same lists as seeds but marked as an empty declaration, which gives the normalising edit
  // something to clear.
  ChannelSeeds empty_decl = seeds;
  empty_decl.empty_declaration = true;
  ChannelSeeds no_master;  // a Master TOC not at sector 510 gives no disc list
  no_master.areas = seeds.areas;
  // In the first row, disc channel 2, channel 1 of area 1 and area 3 do not exist and so give
  // nullopt. In the second, AddLocale makes Korean channel 2 of the disc and also brings area 1,
  // which had one channel, up to it. In the removal row Japanese moves from 1 to 0, leaving
  // nothing at 1. In the normalising row the first call clears the lists and English becomes
  // channel 0; the second call must leave it there.
  const Row rows[] = {
      {"disc, area and area-own channels",
       seeds,
       {edits::SetMasterTextField{1, MF::AlbumTitle, "x"}, edits::SetMasterTextField{2, MF::AlbumTitle, "x"},
        edits::SetTrackField{0, 1, 1, TF::Title, "x"}, edits::SetTrackField{1, 1, 1, TF::Title, "x"},
        edits::SetAreaTextField{3, 0, AF::Description, "x"}, edits::SetTrackFieldInAreaChannel{1, 1, 0, TF::Title, "x"},
        edits::SetAreaTextFieldInAreaChannel{1, 1, AF::Description, "x"}},
       {cs(3), std::nullopt, cs(3), std::nullopt, std::nullopt, cs(2), std::nullopt}},
      {"a channel added before its text, not after",
       seeds,
       {edits::SetMasterTextField{2, MF::AlbumTitle, "x"}, edits::AddLocale{{'k', 'o'}, CharSet::KscKorean},
        edits::SetMasterTextField{2, MF::AlbumTitle, "x"}, edits::SetTrackField{1, 1, 2, TF::Title, "x"}},
       {std::nullopt, std::nullopt, cs(4), cs(4)}},
      {"a header without a set leaves its texts unplanned",
       seeds,
       {edits::SetLocaleHeader{1, {'j', 'a'}, std::nullopt}, edits::SetMasterTextField{1, MF::AlbumTitle, "x"},
        edits::SetTrackField{0, 1, 1, TF::Title, "x"}, edits::SetMasterTextField{0, MF::AlbumTitle, "x"}},
       {std::nullopt, std::nullopt, std::nullopt, cs(2)}},
      {"a removed channel shifts the ones after it",
       seeds,
       {edits::RemoveLocale{0}, edits::SetMasterTextField{0, MF::AlbumTitle, "x"},
        edits::SetTrackField{0, 1, 0, TF::Title, "x"}, edits::SetMasterTextField{1, MF::AlbumTitle, "x"}},
       {std::nullopt, cs(3), cs(3), std::nullopt}},
      {"areas catch up with the disc list",
       seeds,
       {edits::SetTrackField{1, 1, 1, TF::Title, "x"}, edits::EnsureAreaTextChannels{},
        edits::SetTrackField{1, 1, 1, TF::Title, "x"}},
       {std::nullopt, std::nullopt, cs(3)}},
      {"normalisation empties the lists once",
       empty_decl,
       {edits::NormalizeEmptyTextChannels{}, edits::AddLocale{{'e', 'n'}, CharSet::Iso646},
        edits::NormalizeEmptyTextChannels{}, edits::SetMasterTextField{0, MF::AlbumTitle, "x"},
        edits::SetMasterTextField{1, MF::AlbumTitle, "x"}},
       {std::nullopt, std::nullopt, std::nullopt, cs(1), std::nullopt}},
      {"no disc list", no_master, {edits::SetMasterTextField{0, MF::AlbumTitle, "x"}}, {std::nullopt}},
  };
  for (const auto& row : rows) {
    // Names the row in the failures below, which otherwise would show only an edit's index.
    SCOPED_TRACE(row.what);
    const auto got = resolve_plan_charsets(row.seeds, row.plan);
    // Sizes must agree before the loop, which indexes want by the length of got.
    ASSERT_EQ(got.size(), row.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], row.want[i]) << "edit " << i;
  }
}

// Checks how characters that do not fit are reported: one line per key the user typed, not one per
// edit, with a limit on the number of lines.
TEST(EditCharsets, WarningsGroupByKeyAndStopAtTwenty) {
  cli_test::EnglishMessages en;
  ChannelSeeds seeds;
  // The only channel is in ISO 646, so the accented letters used below cannot be stored in it.
  seeds.disc = {entry("en", 1)};
  seeds.areas = {{entry("en", 1)}};

  // 25 keys, each with a character ISO 646 lacks.
  Plan plan;
  // Links the text of each key to the targets its edits write. The warnings use it to name what
  // the user typed.
  std::vector<KeyOrigin> origins;
  // Twenty-five is five more than the limit, so the closing line has something to count. Tracks
  // start at 1, hence k + 1.
  for (int k = 0; k < 25; ++k) {
    plan.push_back(edits::SetTrackField{0, static_cast<std::uint8_t>(k + 1), 0, TF::Performer, "\u00e9"});
    // Takes the target from the edit just added, so it has to follow the push_back.
    origins.push_back({"--set-track stereo " + std::to_string(k + 1) + " performer", {*target_of(plan.back())}});
  }
  auto lines = unencodable_warning_lines(seeds, plan, origins);
  // Twenty warnings and one closing line.
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[0], "edit: warning: character '\u00e9' is not in the disc encoding (ISO 646 IRV) - key --set-track stereo "
                      "1 performer");
  // 25 keys less the 20 shown leaves 5.
  EXPECT_EQ(lines[20], "edit: warning: ... and 5 more such warnings (the first 20 are shown)");

  // One key for every track of an area: one line, its characters gathered.
  Plan all;
  // One key that will hold three targets, the way "all" spreads over the tracks of an area.
  KeyOrigin key{"--set-track stereo all performer", {}};
  for (std::uint8_t t = 1; t <= 3; ++t) {
    // Tracks 1 and 3 hold the same two letters and track 2 shares its first with them: six
    // characters, but three different ones.
    all.push_back(edits::SetTrackField{0, t, 0, TF::Performer, t == 2 ? "\u00e9\u00e8" : "\u00e9\u00ea"});
    key.targets.push_back(*target_of(all.back()));
  }
  lines = unencodable_warning_lines(seeds, all, {key});
  ASSERT_EQ(lines.size(), 1u);
  // The first character is named and the other two different ones are counted, so repeats across
  // tracks do not raise the number.
  EXPECT_EQ(lines[0], "edit: warning: character '\u00e9' is not in the disc encoding (ISO 646 IRV) (and 2 more) - key "
                      "--set-track stereo all performer");

  // An edit no key produced (put in front of the user's own) names its target.
  Plan front{edits::SetMasterTextField{0, MF::AlbumTitle, "\u00e9"}, edits::SetMasterTextField{0, MF::AlbumTitle, "ok"}};
  // The only origin listed is built from the second edit, whose text "ok" fits. The warning
  // therefore comes from the first edit, and there is just one.
  lines = unencodable_warning_lines(seeds, front, {{"--set album-title", {*target_of(front[1])}}});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "edit: warning: character '\u00e9' is not in the disc encoding (ISO 646 IRV) - key --set album-title");
  // Rebuilds a key from a target alone: area 1, track 4, area channel 2. The channel flag has to
  // come first, because it applies to the fields after it.
  EXPECT_EQ(key_text_for_target(*target_of(edits::SetTrackFieldInAreaChannel{1, 4, 2, TF::Composer, ""})),
            "--area-locale 2 --set-track 1 4 composer");
}

// add_channel_command proposes a command that adds a channel for a set. The new channel goes to
// the end of the list, so its number is the current count: with one channel present the command
// says --locale 1.
TEST(EditCharsets, AddChannelCommand) {
  cli_test::EnglishMessages en;
  const std::vector<Entry> one{entry("en", 2)};
  // Japanese needs no set name after it, while Chinese in Big5 just below does.
  EXPECT_EQ(add_channel_command(CharSet::RisShiftJis, one),
            "orvisk-cli edit <image.iso> --add-locale ja --locale 1 [fields...]");
  EXPECT_EQ(add_channel_command(CharSet::Big5, one),
            "orvisk-cli edit <image.iso> --add-locale zh Big5 --locale 1 [fields...]");
  // English starts in ISO 646, so that set needs no name; ISO 8859-1 does.
  EXPECT_EQ(add_channel_command(CharSet::Iso646, one), "orvisk-cli edit <image.iso> --add-locale en --locale 1 [fields...]");
  EXPECT_EQ(add_channel_command(CharSet::Iso8859_1, {entry("ja", 3)}),
            "orvisk-cli edit <image.iso> --add-locale en Iso8859_1 --locale 1 [fields...]");
  EXPECT_EQ(add_channel_command(CharSet::Iso8859_1, one), std::nullopt);  // that channel exists
  // Eight channels is the maximum, so there is no room for a ninth and no command to propose.
  const std::vector<Entry> eight(8, entry("de", 2));
  EXPECT_EQ(add_channel_command(CharSet::RisShiftJis, eight), std::nullopt);
  // Latin text keeps the language of the Latin channel it was written for;
  // written for a Japanese one, it is not Japanese.
  EXPECT_EQ(add_channel_command(CharSet::Iso8859_1, {entry("fr", 1)}, 0),
            "orvisk-cli edit <image.iso> --add-locale fr --locale 1 [fields...]");
  // The last argument is the index of the channel the text was meant for. Here that is Japanese,
  // so the language falls back to English.
  EXPECT_EQ(add_channel_command(CharSet::Iso8859_1, {entry("ja", 3)}, 0),
            "orvisk-cli edit <image.iso> --add-locale en Iso8859_1 --locale 1 [fields...]");
  // The German channel does not pass its language on, as the set asked for is a Japanese one.
  EXPECT_EQ(add_channel_command(CharSet::RisShiftJis, {entry("de", 1)}, 0),
            "orvisk-cli edit <image.iso> --add-locale ja --locale 1 [fields...]");
}

// A channel in ISO 646 whose text needs ISO 8859-1 is declared in ISO 8859-1,
// in its own language, rather than given a second channel of that language.
TEST(EditCharsets, WidenChannelCommand) {
  cli_test::EnglishMessages en;
  // The existing channel is declared again, so --locale keeps its number, 0, where adding a
  // channel would have given 1.
  EXPECT_EQ(widen_channel_command(CharSet::Iso8859_1, {entry("de", 1)}, 0),
            "orvisk-cli edit <image.iso> --set-locale 0 de Iso8859_1 --locale 0 [fields...]");
  // Arguments passed in take the place of the "--locale N [fields...]" ending. The channel is the
  // second in the list, hence --set-locale 1.
  EXPECT_EQ(widen_channel_command(CharSet::Iso8859_1, {entry("ja", 3), entry("en", 1)}, 1, "--from-musicbrainz abc"),
            "orvisk-cli edit <image.iso> --set-locale 1 en Iso8859_1 --from-musicbrainz abc");
  // The channel is already in ISO 8859-1, so there is nothing to widen.
  EXPECT_EQ(widen_channel_command(CharSet::Iso8859_1, {entry("en", 2)}, 0), std::nullopt);
  // Only the step from ISO 646 to ISO 8859-1 counts as widening here; a Japanese set calls for a
  // channel of its own.
  EXPECT_EQ(widen_channel_command(CharSet::RisShiftJis, {entry("en", 1)}, 0), std::nullopt);
  // Without a channel index there is no channel to declare again.
  EXPECT_EQ(widen_channel_command(CharSet::Iso8859_1, {entry("en", 1)}, std::nullopt), std::nullopt);
}

// charset_remedy turns a refused character into a fact and, where one exists, a command that would
// make room for it. It reads the plan as well as the error, and gives nothing when a new channel
// would not help or cannot be added.
TEST(EditCharsets, RemedyForARefusedCharacter) {
  cli_test::EnglishMessages en;
  using sacd_core::edit_types::EditError;
  const std::vector<Entry> one{entry("en", 2)};
  // Builds the nested error of a failed plan: the outer part says that edit 0 failed, the inner
  // one names the field and the character. The index ties the refusal to the first edit of the
  // plan passed with it.
  auto refusal = [](char32_t c, std::string field) {
    return EditError(EditError::PlanEditFailed{0, EditError(EditError::CharacterNotInCharset{field, c, 2, 0})});
  };
  const Plan japanese{edits::SetMasterTextField{0, MF::AlbumTitle, "\u3072\u3089\u304c\u306a"}};
  auto r = charset_remedy(refusal(U'\u3072', "AlbumTitle"), japanese, one, std::nullopt);
  ASSERT_TRUE(r.has_value());
  // The set is named from the refusal, whose code 2 matches the only channel in the list.
  EXPECT_EQ(r->fact, "character '\u3072' is not in the disc encoding (ISO 8859-1)");
  EXPECT_EQ(r->command, "orvisk-cli edit <image.iso> --add-locale ja --locale 1 [fields...]");

  // The refused edit is the catalog number, which takes no channel, so adding one would not help.
  // The title after it holds the same character, but edit 0 is the one that failed.
  const Plan catalog{edits::SetAlbumCatalogNumber{"\u3072"}, edits::SetMasterTextField{0, MF::AlbumTitle, "\u3072"}};
  EXPECT_FALSE(charset_remedy(refusal(U'\u3072', "Album_Catalog_Number"), catalog, one, std::nullopt).has_value());

  const Plan latin{edits::SetMasterTextField{0, MF::AlbumTitle, "Caf\u00e9"}};
  // The letter is in ISO 8859-1, the set the channel already has, so there is no other set to
  // propose.
  EXPECT_FALSE(charset_remedy(refusal(U'\u00e9', "AlbumTitle"), latin, one, std::nullopt).has_value());
  const std::vector<Entry> eight(8, entry("de", 2));
  // The same Japanese title as above, but with the channel list full.
  EXPECT_FALSE(charset_remedy(refusal(U'\u3072', "AlbumTitle"), japanese, eight, std::nullopt).has_value());
}

// Titles of one channel that no set holds together are judged each by
// itself, as the window judges them: Cyrillic beside accented Latin names
// --translit, and titles that each fit a set of their own are told to go
// into channels of their own. Both languages.
TEST(EditCharsets, RemedyJudgesEachTitleByItself) {
  using sacd_core::edit_types::EditError;
  const std::vector<Entry> one{entry("en", 2)};
  // Both plans fail at edit 0, the album title, so only the character differs between the rows.
  const auto refusal = [](char32_t c) {
    return EditError(EditError::PlanEditFailed{0, EditError(EditError::CharacterNotInCharset{"AlbumTitle", c, 2, 0})});
  };
  // The second title fits ISO 8859-1 and the first does not, so the advice must list only the
  // Cyrillic letters and leave out the accented ones.
  const Plan cyrillic{edits::SetMasterTextField{0, MF::AlbumTitle, "\u041c\u0438\u0440"},
                      edits::SetMasterTextField{0, MF::AlbumArtist, "Caf\u00e9 Andr\u00e9"}};
  // Japanese kana and Korean Hangul: each title has a set that holds it, but they need different
  // ones.
  const Plan apart{edits::SetMasterTextField{0, MF::AlbumTitle, "\u3072\u3089\u304c\u306a"},
                   edits::SetMasterTextField{0, MF::AlbumArtist, "\ud55c\uad6d\uc5b4"}};
  // A language, a plan and the advice expected in that language.
  struct Row {
    const char* lang;
    // Points to a plan above so that two languages can share it.
    const Plan* plan;
    char32_t refused;
    const char* need;
  };
  const Row rows[] = {
      {"en", &cyrillic, U'\u041c',
       "These titles hold Cyrillic letters (\u041c \u0438 \u0440), and SACD has no Cyrillic character set of its own. "
       "Write them in Latin letters: add the --translit key to the edit."},
      {"ru", &cyrillic, U'\u041c',
       "В этих названиях есть кириллические буквы (\u041c \u0438 \u0440), а своей кириллической кодировки в SACD "
       "нет. Запишите их латиницей: добавьте к правке ключ --translit."},
      {"en", &apart, U'\u3072',
       "Each of these titles fits a character set this program writes, but no single set holds them all, so they "
       "cannot be stored in one text channel. Write the titles of each language into a channel of its own and run the "
       "command again."},
  };
  for (const auto& row : rows) {
    // The active language is shared by the whole program, so the old value is kept and put back.
    const std::string saved = orvisk::i18n::ACTIVE.get();
    orvisk::i18n::ACTIVE.set(row.lang);
    const auto r = charset_remedy(refusal(row.refused), *row.plan, one, std::nullopt);
    // Restored before the ASSERT below, which leaves the test when it fails and would otherwise
    // keep the row's language for the tests that follow.
    orvisk::i18n::ACTIVE.set(saved);
    ASSERT_TRUE(r.has_value()) << row.need;
    // Read after the language is set back, so the advice has to be worded inside the call and not
    // when it is shown.
    EXPECT_EQ(r->need, row.need);
    // No single added channel would hold both titles, so there is advice but no command.
    EXPECT_FALSE(r->command.has_value());
  }
}
