/*
 * Checks the plain-text report that render builds from a disc description, and the small
 * formatting functions behind its labels, times, genres and character sets. The tests build a
 * small description, render it with chosen sections and look rows up by label through value_of, so
 * most of them do not depend on column widths or on neighbouring rows. Many tests change one field
 * and render again to show which input makes a row appear, vanish or change its wording. The
 * interface language is shared by the whole process, so Russian checks sit in their own scope.
 */
#include <gtest/gtest.h>

#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/describe_render.hpp"

namespace describe_report_test {

namespace d = sacd_core::describe;
namespace dr = orvisk::sacd::trevane::describe_render;

namespace {

// Switches the process-wide language for one test.
struct Language {
  // The destructor sets the empty code and does not bring back the earlier language, so an inner
  // guard would not restore the language of an outer one.
  explicit Language(const char* code) { orvisk::i18n::ACTIVE.set(code); }
  ~Language() { orvisk::i18n::ACTIVE.set(""); }
};

// Makes one track per title, numbered from 1. Any kind other than Stereo gets the FivePointOne
// config whatever the channel count, so tests of other layouts overwrite it.
d::DescArea area_of(d::AreaKind kind, std::uint8_t channels, std::vector<std::optional<std::string>> titles) {
  d::DescArea a;
  a.kind = kind;
  a.channel_count = channels;
  a.loudspeaker_config = kind == d::AreaKind::Stereo ? "Stereo" : "FivePointOne";
  a.track_count = static_cast<std::uint8_t>(titles.size());
  for (std::size_t i = 0; i < titles.size(); ++i) {
    d::DescTrack t;
    t.index = i + 1;
    t.title = titles[i];
    a.tracks.push_back(t);
  }
  return a;
}

// Splits at newlines and keeps blank lines, so an index here matches the same index in the
// report's kinds. Text after the last newline is dropped: "a\nb" gives just "a".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

// The value of the first line whose label (after trimming) is `label`, after
// the first line holding `after` when one is given.
std::optional<std::string> value_of(const dr::Report& r, std::string_view label, std::string_view after = {}) {
  bool started = after.empty();
  for (const std::string& line : lines_of(r.text)) {
    if (!started) {
      // The line that holds `after` is itself skipped, and matching begins on the next one.
      started = line.find(after) != std::string::npos;
      continue;
    }
    const std::size_t b = line.find_first_not_of(' ');
    if (b == std::string::npos || line.compare(b, label.size(), label) != 0) continue;
    if (line.size() > b + label.size() && line[b + label.size()] != ' ') continue;
    const std::size_t v = line.find_first_not_of(' ', b + label.size());
    // A label with nothing behind it gives an empty string, which callers can tell from nullopt
    // for a missing row.
    return v == std::string::npos ? std::string() : line.substr(v);
  }
  return std::nullopt;
}

std::string areas_line(std::vector<d::DescArea> areas) {
  d::DiscDescription desc;
  desc.spec_version = "2.00";
  desc.areas = std::move(areas);
  // Each area's index must equal its position, and area_of leaves it at the default.
  for (std::size_t i = 0; i < desc.areas.size(); ++i) desc.areas[i].index = i;
  // The fallback differs from "none", which is a real value of this row, so a missing row cannot
  // pass for a disc without areas.
  return value_of(dr::render(desc, "t", {}, false), "Areas").value_or("<none>");
}

}  // namespace

TEST(DescribeReport, AreaRelationship) {
  using K = d::AreaKind;
  EXPECT_EQ(areas_line({}), "none");
  EXPECT_EQ(areas_line({area_of(K::Stereo, 2, {"a"})}), "stereo only");
  EXPECT_EQ(areas_line({area_of(K::MultiChannel, 6, {"a"})}), "5.1 only");
  // Titles are compared without regard to case, leading spaces or runs of spaces, so these two
  // count as equal.
  EXPECT_EQ(areas_line({area_of(K::Stereo, 2, {"One  Song"}), area_of(K::MultiChannel, 6, {" one song"})}),
            "stereo + 5.1 (the same)");
  EXPECT_EQ(areas_line({area_of(K::Stereo, 2, {}), area_of(K::MultiChannel, 6, {})}),
            "stereo + 5.1 (the same, no titles)");
  // A missing title and an empty one are equivalent here, and with no title on either side the
  // report says so.
  EXPECT_EQ(areas_line({area_of(K::Stereo, 2, {std::nullopt}), area_of(K::MultiChannel, 6, {""})}),
            "stereo + 5.1 (the same, no titles)");
  // The shared first title is not enough; an extra track makes the areas different.
  EXPECT_EQ(areas_line({area_of(K::Stereo, 2, {"a"}), area_of(K::MultiChannel, 6, {"a", "b"})}),
            "stereo + 5.1 (different)");
}

TEST(DescribeReport, SoundLabels) {
  using K = d::AreaKind;
  struct Case {
    std::uint8_t channels;
    std::array<bool, 4> flags;
    const char* config;
    bool dst;
    const char* label;
  };
  // With six channels the second flag turns 5.1 into 3.1, the third turns it into 4.1 and the
  // fourth takes away the ".1"; the second and fourth together give 3.0. With five channels the
  // fourth flag changes nothing. A config without a known label is printed as it stands, even when
  // it is empty.
  const Case cases[] = {
      {6, {false, false, false, false}, "FivePointOne", true, "5.1, DST"},
      {6, {false, true, false, false}, "FivePointOne", false, "3.1, DSD"},
      {6, {false, false, true, false}, "FivePointOne", false, "4.1, DSD"},
      {6, {false, false, false, true}, "FivePointOne", false, "5.0, DSD"},
      {6, {false, true, false, true}, "FivePointOne", false, "3.0, DSD"},
      {6, {false, false, true, true}, "FivePointOne", false, "quadro, DSD"},
      {5, {false, false, false, false}, "FiveChannel", false, "5.0, DSD"},
      {5, {false, true, false, false}, "FiveChannel", false, "3.0, DSD"},
      {5, {false, false, true, false}, "FiveChannel", false, "quadro, DSD"},
      {2, {false, false, false, false}, "Stereo", false, "stereo, DSD"},
      {6, {true, false, false, false}, "FivePointOne", false, "5.1, DSD"},   // falls back to the config
      {5, {false, false, false, true}, "FiveChannel", false, "5.0, DSD"},
      {2, {true, false, false, false}, "Stereo", false, "stereo, DSD"},
      {3, {false, false, false, false}, "Reserved", false, "Reserved, DSD"},
      {3, {false, false, false, false}, "", true, ", DST"},
  };
  for (const Case& c : cases) {
    // The kind is MultiChannel for every case, including the two-channel ones, so the label has to
    // come from the channels, flags and config.
    d::DescArea a = area_of(K::MultiChannel, c.channels, {});
    a.area_mute_flags = c.flags;
    a.loudspeaker_config = c.config;
    a.dst_coded = c.dst;
    EXPECT_EQ(dr::sound_label(a), c.label);
  }
}

TEST(DescribeReport, TimesWithFramesOrMilliseconds) {
  EXPECT_EQ(dr::format_time(0, false), "00:00:00");
  EXPECT_EQ(dr::format_time(0, true), "00:00.000");
  EXPECT_EQ(dr::format_time(4499, false), "00:59:74");
  // 4499 frames are 59 seconds and 74 frames. 74 / 75 of a second is 986.67 ms, which is cut to
  // 986, not rounded up.
  EXPECT_EQ(dr::format_time(4499, true), "00:59.986");
  EXPECT_EQ(dr::format_time(4653, false), "01:02:03");
  EXPECT_EQ(dr::format_time(4653, true), "01:02.040");
  // Minutes are neither wrapped at 60 nor cut at two digits.
  EXPECT_EQ(dr::format_time(4500ull * 123 + 75, false), "123:01:00");
}

TEST(DescribeReport, GenresAndCharacterSets) {
  EXPECT_EQ(dr::genre_list({}), std::nullopt);
  EXPECT_EQ(dr::genre_list({{0, 0}}), std::nullopt);
  // The {0, 0} pair is skipped, while {1, 0} is kept because its table is not zero. Pairs without
  // a known name fall back to their numbers.
  EXPECT_EQ(dr::genre_list({{1, 24}, {0, 0}, {2, 5}, {1, 0}}), "Rhythm & Blues, table 2, number 5, table 1, number 0");
  EXPECT_EQ(dr::charset_display("RisShiftJis"), "RIS 506");
  EXPECT_EQ(dr::charset_display("Iso8859_1Esc"), "ISO 8859-1 with ESC");
  EXPECT_EQ(dr::charset_display("Reserved"), "Reserved");
  // Names are matched by exact case, and an unknown one comes back unchanged.
  EXPECT_EQ(dr::charset_display("iso646"), "iso646");
  {
    Language ru("ru");
    EXPECT_EQ(dr::charset_display("Iso8859_1Esc"), "ISO 8859-1 с ESC");
    EXPECT_EQ(dr::genre_list({{3, 1}}), "таблица 3, номер 1");
  }
  // The character set is added just where a language occurs more than once: both "en" entries need
  // it and "ja" does not.
  EXPECT_EQ(dr::locale_labels({{0, "en", "Iso646"}, {1, "ja", "RisShiftJis"}, {2, "en", "Iso8859_1"}}),
            (std::vector<std::string>{"en (ISO 646 IRV)", "ja", "en (ISO 8859-1)"}));
  EXPECT_EQ(dr::fmt_flags({true, false, true, true}), "1011");
}

TEST(DescribeReport, VersionRulesForOptionalRows) {
  d::DiscDescription desc;
  desc.set_sequence = 1;
  // The sections are positional: tracks, text, flags, links.
  const dr::ReportSections all{true, true, true, true};
  desc.spec_version = "1.20";
  dr::Report r = dr::render(desc, "t", all, false);
  EXPECT_EQ(value_of(r, "Web link"), std::nullopt);
  EXPECT_EQ(value_of(r, "Extra areas"), std::nullopt);
  // One set flag is enough to bring the row back under 1.20, and it then lists all four flags.
  desc.has_ekb1 = true;
  r = dr::render(desc, "t", all, false);
  EXPECT_EQ(value_of(r, "Extra areas"), "Extension=no EKB1=yes EKB2=no Revocation=no");
  desc.has_ekb1 = false;
  desc.spec_version = "2.00";
  r = dr::render(desc, "t", all, false);
  EXPECT_EQ(value_of(r, "Web link"), "-");
  EXPECT_EQ(value_of(r, "Extra areas"), "Extension=no EKB1=no EKB2=no Revocation=no");
  // A version that cannot be read as a number is treated like a new one, so the rows are shown.
  desc.spec_version = "1.x";
  r = dr::render(desc, "t", all, false);
  EXPECT_EQ(value_of(r, "Web link"), "-");
  EXPECT_TRUE(value_of(r, "Extra areas").has_value());
  desc.spec_version = "1.20";
  // A link that is present is shown even in a version that would leave out an empty row.
  desc.weblink = "http://w";
  r = dr::render(desc, "t", all, false);
  EXPECT_EQ(value_of(r, "Web link"), "http://w");
  // Without the sections the rows are never written.
  r = dr::render(desc, "t", {}, false);
  EXPECT_EQ(value_of(r, "Web link"), std::nullopt);
}

TEST(DescribeReport, TrackCopyrightBeforeVersion130) {
  d::DiscDescription desc;
  desc.spec_version = "1.20";
  d::DescArea area = area_of(d::AreaKind::Stereo, 2, {"Song"});
  area.locales = {{0, "en", "Iso646"}};
  d::DescTrackText tt;
  tt.title = "Song";
  area.tracks[0].text_by_locale = {tt};
  desc.areas = {area};
  const dr::ReportSections text{false, true, false, false};
  dr::Report r = dr::render(desc, "t", text, false);
  EXPECT_EQ(value_of(r, "Title", "TRACK 1"), "Song");
  EXPECT_EQ(value_of(r, "Copyright", "TRACK 1"), std::nullopt);
  EXPECT_EQ(value_of(r, "Copyright, phonetic", "TRACK 1"), std::nullopt);
  desc.areas[0].tracks[0].text_by_locale[0].copyright = "(c) me";
  r = dr::render(desc, "t", text, false);
  EXPECT_EQ(value_of(r, "Copyright (not defined in this version)", "TRACK 1"), "(c) me");
  EXPECT_EQ(value_of(r, "Copyright, phonetic", "TRACK 1"), std::nullopt);
  desc.spec_version = "1.30";
  r = dr::render(desc, "t", text, false);
  // From 1.30 the field has its ordinary label, and the empty phonetic row appears with a dash.
  EXPECT_EQ(value_of(r, "Copyright", "TRACK 1"), "(c) me");
  EXPECT_EQ(value_of(r, "Copyright, phonetic", "TRACK 1"), "-");
}

TEST(DescribeReport, TextItemsOverSeveralChannels) {
  d::DiscDescription desc;
  desc.spec_version = "2.00";
  d::DescArea area = area_of(d::AreaKind::Stereo, 2, {"Song"});
  area.locales = {{0, "en", "Iso646"}, {1, "de", "Iso8859_1"}};
  d::DescTrackText en, de;
  en.n_items = 3;
  // The locale number points into the area's locales and is what ties these counts to "de".
  de.locale = 1;
  de.n_items = 3;
  area.tracks[0].text_by_locale = {en, de};
  desc.areas = {area};
  const dr::ReportSections tracks{true, false, false, false};
  // Equal counts in every language are merged into one phrase. Once they differ, each language is
  // listed with its own count, and a single language needs no name.
  EXPECT_EQ(value_of(dr::render(desc, "t", tracks, false), "Text items used"), "in all two languages 3/10");
  {
    Language ru("ru");
    EXPECT_EQ(value_of(dr::render(desc, "t", tracks, false), "Занято текстовых полей"), "во всех двух языках 3/10");
  }
  desc.areas[0].tracks[0].text_by_locale[1].n_items = 4;
  EXPECT_EQ(value_of(dr::render(desc, "t", tracks, false), "Text items used"), "en 3/10, de 4/10");
  desc.areas[0].tracks[0].text_by_locale.pop_back();
  EXPECT_EQ(value_of(dr::render(desc, "t", tracks, false), "Text items used"), "3/10");
  desc.areas[0].tracks[0].text_by_locale.clear();
  EXPECT_EQ(value_of(dr::render(desc, "t", tracks, false), "Text items used"), "-");
}

TEST(DescribeReport, TextFieldRowsPerChannel) {
  d::DiscDescription desc;
  desc.spec_version = "2.00";
  // Both locales are English, so the label needs the character set to tell them apart, and text
  // exists for the second one alone.
  desc.locales = {{0, "en", "Iso646"}, {1, "en", "Iso8859_1"}};
  d::DescMasterTextLocale second;
  second.locale = 1;
  second.album_title = "Titel";
  desc.master_text = {second};
  const dr::Report r = dr::render(desc, "t", {false, true, false, false}, false);
  const auto lines = lines_of(r.text);
  const auto it = std::find_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.starts_with("  Album title"); });
  // Stops the test before the iterator is dereferenced below if the row is missing.
  ASSERT_NE(it, lines.end());
  EXPECT_EQ(*it, "  Album title");
  const std::size_t at = static_cast<std::size_t>(it - lines.begin());
  EXPECT_EQ(r.kinds[at], dr::LineKind::Value);
  // The label takes 19 characters, four spaces and fifteen of text, and is padded to r.column,
  // where the values start.
  EXPECT_EQ(lines[at + 1].substr(0, r.column), std::string("    en (ISO 8859-1)") + std::string(r.column - 19, ' '));
  EXPECT_EQ(lines[at + 1].substr(r.column), "Titel");
  EXPECT_EQ(r.kinds[at + 1], dr::LineKind::Locale);
  EXPECT_EQ(value_of(r, "Album artist"), "-");
}

TEST(DescribeReport, SectionsSelectRows) {
  d::DiscDescription desc;
  desc.spec_version = "2.00";
  desc.set_sequence = 1;
  d::DescArea area = area_of(d::AreaKind::Stereo, 2, {"Song"});
  area.tracks[0].pause_frames = 0;
  area.over_cap_tracks = {{1, 12}};
  desc.areas = {area};
  // No sections: only the fixed rows of the disc and the area.
  dr::Report r = dr::render(desc, "t", {}, false);
  EXPECT_EQ(value_of(r, "Track number offset"), std::nullopt);
  // The search is case-sensitive, so it finds track headings but not the "track 1" in the note
  // checked next.
  EXPECT_EQ(r.text.find("TRACK"), std::string::npos);
  EXPECT_NE(r.text.find("  note: track 1 carries 12 text fields - over the spec cap of 10\n"), std::string::npos);
  // Flags alone give the area's flag rows but no track block.
  r = dr::render(desc, "t", {false, false, true, false}, false);
  EXPECT_EQ(value_of(r, "Loudspeaker_Config"), "Stereo");
  EXPECT_EQ(value_of(r, "Track_Mute [TMF1..4]"), std::nullopt);
  // The mute row of a track needs both sections: tracks for the block it stands in and flags for
  // the row itself.
  r = dr::render(desc, "t", {true, false, true, false}, false);
  EXPECT_EQ(value_of(r, "Track_Mute [TMF1..4]"), "0000");
  // A pause of zero frames gives no row, although a start of zero is still printed.
  EXPECT_EQ(value_of(r, "Pause before"), std::nullopt);
  EXPECT_EQ(value_of(r, "Start"), "00:00:00");
  EXPECT_EQ(value_of(r, "On the disc"), "sector 0, 0 sectors long");
  // A second disc of a set shows the track offsets.
  desc.set_sequence = 2;
  // The copy keeps the first area's contents, so the index and the offset are set apart
  // afterwards. The row then lists one offset per area, in order.
  desc.areas.push_back(area);
  desc.areas[1].index = 1;
  desc.areas[1].track_offset = 3;
  EXPECT_EQ(value_of(dr::render(desc, "t", {}, false), "Track number offset"), "0, 3");
}

TEST(DescribeReport, LinksBlock) {
  d::DiscDescription desc;
  desc.spec_version = "2.00";
  d::DescArea area = area_of(d::AreaKind::Stereo, 2, {});
  // Null and empty differ: the null link gets no row, while the empty one gets a row without a
  // value. Row numbers follow the position, so the second link stays number 2.
  area.track_weblinks = {std::nullopt, "http://two", ""};
  area.playlists = {{std::nullopt, {{1, 2}, {3, 1}}}, {"Best", {}}};
  area.playlists_unread = true;
  desc.areas = {area};
  const dr::Report r = dr::render(desc, "t", {false, false, false, true}, false);
  EXPECT_NE(r.text.find("  LINKS AND PLAYLISTS\n    this area has playlists that could not be read"), std::string::npos);
  EXPECT_EQ(value_of(r, "Track WebLink 2"), "http://two");
  EXPECT_EQ(value_of(r, "Track WebLink 3"), "");
  EXPECT_EQ(value_of(r, "Track WebLink 1"), std::nullopt);
  // Each pair is printed as its two numbers joined by a dot, and a playlist without a name starts
  // directly with the bracket.
  EXPECT_EQ(value_of(r, "PlayList 1"), "[1.2, 3.1]");
  EXPECT_EQ(value_of(r, "PlayList 2"), "Best []");
  // No links at all: no block.
  desc.areas[0] = area_of(d::AreaKind::Stereo, 2, {});
  EXPECT_EQ(dr::render(desc, "t", {false, false, false, true}, false).text.find("LINKS"), std::string::npos);
}

}  // namespace describe_report_test
