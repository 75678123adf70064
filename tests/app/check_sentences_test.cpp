// Sentences of failed checks, write-gate refusals, character-set detection
// and missing table characters.
#include <gtest/gtest.h>

#include <map>

#include "orvisk/diag_render.hpp"
#include "orvisk/i18n.hpp"
#include "lang_guard.hpp"
#include "orvisk/loc_msg.hpp"
#include "sacd_core/conformance/golden_catalogue.hpp"

namespace {

namespace dr = orvisk::diag_render;
namespace wg = sacd_core::writegate;
using orvisk::i18n::t;
using sacd_core::charset_detect::DetectReason;
using sacd_core::text::CharSet;

using app_test::Lang;

// Counts the newlines and adds one, so the text should not end in a newline; an empty string
// counts as one line.
std::size_t lines_of(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')) + 1; }

// Goes through the whole catalogue of check ids, so a new family there fails this test until it is
// given a reason group in the map.
TEST(CheckSentences, EveryCatalogueIdTakesItsFamilysReason) {
  // The reason groups, family by family.
  const std::map<std::string, std::string> group{
      {"master_toc", "disc_toc"},      {"master_text", "disc_toc"},   {"master_text_channels", "disc_toc"},
      {"manuf_info", "disc_toc"},      {"album_info", "disc_toc"},    {"disc_info", "disc_toc"},
      {"disc_info_2", "disc_toc"},     {"disc_weblink", "disc_toc"},  {"text_channels", "text_channels"},
      {"area_toc", "area_toc"},        {"a_toc_header", "area_toc"},  {"area_data", "area_toc"},
      {"area_mute", "area_toc"},       {"area_flags", "area_toc"},    {"area_config", "area_toc"},
      {"area_copy_management", "area_toc"}, {"track_mode", "area_toc"}, {"loudspeaker_config", "area_toc"},
      {"max_byte_rate", "area_toc"},   {"spec_version", "area_toc"},  {"area_text", "area_text"},
      {"toc_text", "area_text"},       {"toc_mirror", "toc_mirror"},  {"trl1", "lists"},
      {"trl2", "lists"},               {"igl", "lists"},              {"index_list", "lists"},
      {"track_text", "lists"},         {"track_flags", "lists"},      {"list_pointers", "lists"},
      {"weblink", "lists"},            {"access_list", "access_list"}, {"volume_space", "volume_space"},
      {"audio", "audio"},              {"dst", "audio"},              {"frame_info", "audio"},
      {"date", "meta"},                {"genre4", "meta"},            {"genre_code", "meta"},
      {"bridge", "bridge"},            {"dsf", "file"},               {"dff", "file"},
      {"em", "file"},                  {"id3", "file"},               {"mark", "file"},
  };
  Lang en("en");
  for (const auto id : golden::CATALOGUE) {
    // The family is what stands before the first dot. Without a dot, find returns npos and substr
    // keeps the whole id.
    const std::string family(id.substr(0, id.find('.')));
    // Stops the test here with the id in the message; group.at below would throw for an unknown
    // family.
    ASSERT_TRUE(group.contains(family)) << id;
    // The reason is looked up by key, so its wording may change freely, while the indent and the
    // "Technical detail" label are fixed here.
    EXPECT_EQ(dr::conformance_line(id, "why"),
              t("conf.reason." + group.at(family)) + "\n      Technical detail: " + std::string(id) + ": why");
  }
}

TEST(CheckSentences, FamiliesOutsideTheTable) {
  Lang en("en");
  // Unlike the loop above, these expectations spell out the sentences, so a change of the English
  // catalog text shows up here.
  EXPECT_EQ(dr::conformance_line("genre_code.table_range", "x"),
            "A date, genre or similar field is not as the standard requires.\n      Technical detail: "
            "genre_code.table_range: x");
  // An id with no dot is a family by itself: "dst" gets the audio sentence.
  EXPECT_EQ(dr::conformance_line("dst", "x"),
            "The audio stream is not encoded as the standard requires.\n      Technical detail: dst: x");
  // An unknown family still gives a usable line: a general sentence, with the full id kept in the
  // technical part.
  EXPECT_EQ(dr::conformance_line("nonsense.rule", "x"),
            "The disc does not match the standard.\n      Technical detail: nonsense.rule: x");
  // The family "emid" is not in the map above but takes the same reason as the file families. The
  // label is translated, while the detail passed in stays as it is.
  Lang ru("ru");
  EXPECT_EQ(dr::conformance_line("emid.chunk", "English stays"),
            t("conf.reason.file") + "\n      Техническая подробность: emid.chunk: English stays");
}

TEST(CheckSentences, TracksCount) {
  // The count message carries no language of its own; render is given one, so this test sets no
  // active language.
  EXPECT_EQ(orvisk::loc_msg::render(dr::tracks_count_msg(1), "en"), "1 track");
  EXPECT_EQ(orvisk::loc_msg::render(dr::tracks_count_msg(5), "en"), "5 tracks");
  // Genitive: "... removed from 21 tracks" reads "у 21 трека", "у 22 треков".
  EXPECT_EQ(orvisk::loc_msg::render(dr::tracks_count_msg(21), "ru"), "21 трека");
  // Nominative forms would be "21 трек" and "22 трека", so these two numbers tell the grammatical
  // cases apart.
  EXPECT_EQ(orvisk::loc_msg::render(dr::tracks_count_msg(22), "ru"), "22 треков");
}

TEST(CheckSentences, GateRefusalDetail) {
  Lang en("en");
  // The first field is the check id, which goes into the sentence; the second is the raw detail,
  // which goes into the technical line.
  const std::vector<wg::DeltaReason> undecided{wg::Unparseable{"trl1.signature", "no signature"}};
  EXPECT_EQ(dr::delta_refusal_detail(undecided),
            "Check trl1.signature could not make sense of what it is supposed to check on the saved image - so that "
            "part of the disc was written wrongly. The save was undone.\n      Technical detail: no signature");
  const std::vector<wg::DeltaReason> two_failing{wg::Violation{"trl1.signature", "a"}, wg::Violation{"igl.size", "b"}};
  // Each violation takes two lines, a sentence and its technical detail: 2 x 2 = 4, with three
  // newlines between them.
  EXPECT_EQ(lines_of(dr::delta_refusal_detail(two_failing)), 4u);
  // These two kinds carry only a check id, so no technical line follows their sentences. The
  // output keeps the order of the input.
  const std::vector<wg::DeltaReason> mixed{wg::Blinded{"date.valid"}, wg::MissingId{"date.format"}};
  EXPECT_EQ(dr::delta_refusal_detail(mixed),
            "Check date.valid can no longer be evaluated on the saved image, although it delivered a verdict before "
            "the edit. The save was undone.\nCheck date.format is missing from the run, so the comparison against "
            "the state before the edit cannot be trusted. The save was undone.");
  // No reasons give an empty text, not a general sentence.
  EXPECT_EQ(dr::delta_refusal_detail({}), "");
}

TEST(CheckSentences, DetectionReasons) {
  using K = DetectReason::Kind;
  // Pairs a reason with its English sentence. The optional two bytes are a region code and are set
  // only for the kinds whose sentence shows one.
  struct Row {
    DetectReason reason;
    const char* en;
  };
  // Region bytes come from the disc and need not be text. Each byte is replaced on its own: 'J',
  // 0xC3 reads "J?" and 0x80, 'N' reads "?N". A lone byte of that range would make the sentence
  // invalid UTF-8.
  const Row rows[] = {
      {{K::JapaneseKana, std::nullopt}, "Japanese - kana present"},
      {{K::KoreanHangul, std::nullopt}, "Korean - hangul present"},
      {{K::TraditionalExclusive, std::nullopt}, "Traditional Chinese - a Traditional-only character is present"},
      {{K::IsrcRegion, std::array<std::uint8_t, 2>{'J', 0xC3}}, "disc ISRC region J?"},
      {{K::ReleaseRegion, std::array<std::uint8_t, 2>{'T', 'W'}}, "release country TW"},
      {{K::LatinOnly, std::nullopt}, "Latin text - Latin-1 letters present"},
      {{K::AsciiOnly, std::nullopt}, "plain ASCII text"},
      {{K::OnlySingleEncodable, std::nullopt},
       "of the charsets this program writes, only one holds this text losslessly - the choice is forced"},
      {{K::AmbiguousHan, std::nullopt},
       "shared Chinese/Japanese characters - the region is unknown, so the encoding cannot be told apart "
       "automatically"},
      {{K::AmbiguousHanRegionUnencodable, std::array<std::uint8_t, 2>{0x80, 'N'}},
       "shared Chinese/Japanese characters - the region hint (?N) points at a charset that cannot hold this text, so "
       "the encoding cannot be told apart automatically"},
  };
  Lang en("en");
  for (const auto& row : rows) EXPECT_EQ(dr::detect_reason_localized(row.reason), row.en);
  Lang ru("ru");
  // Only the words around the region code are translated.
  EXPECT_EQ(dr::detect_reason_localized({K::IsrcRegion, std::array<std::uint8_t, 2>{'J', 'P'}}), "регион ISRC диска JP");
}

TEST(CheckSentences, TableThatLacksCharacters) {
  Lang en("en");
  // The missing characters follow the colon, parted by single spaces and closed by a full stop.
  // The table name comes from the catalog, so renaming it does not break this test.
  EXPECT_EQ(dr::script_table_lacks_sentence(CharSet::RisShiftJis, std::vector<char32_t>{U'ゔ', U'ゕ'}),
            "The text has kana, and the Japanese table " + t("charset.3") + " lacks these characters: ゔ ゕ.");
  // This variant is a clause to be set into a longer sentence: lower case at the start, no list of
  // characters and no full stop.
  EXPECT_EQ(dr::script_table_lacks_localized(CharSet::KscKorean),
            "the text has hangul, and the Korean table " + t("charset.4") + " lacks these characters");
  // A code without a named table is shown by its number, and the script is not named.
  EXPECT_EQ(dr::script_table_lacks_localized(CharSet::Reserved(9)),
            "the table code 9 the script of the text calls for lacks these characters");
  Lang ru("ru");
  // A tab is passed through unescaped. Only the two ends are compared, which leaves the wording
  // between them free.
  const std::string s = dr::script_table_lacks_sentence(CharSet::GbChinese, std::vector<char32_t>{U'\t'});
  EXPECT_TRUE(s.starts_with("В таблице ")) << s;
  EXPECT_TRUE(s.ends_with(": \t.")) << s;
}

}  // namespace
