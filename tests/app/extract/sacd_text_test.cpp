/*
 * Checks the list of extra text pairs that sacd_extra_txxx builds from disc tags, an optional
 * track record and a track title. Full supplies a source for each row but the title, which the
 * tests pass as an argument, and kAllRows is the list expected from it, in order. The tests
 * compare the whole list, then the list with one source emptied at a time, then the list without a
 * track record. The last one writes the pairs into a DSF and a DSDIFF file and reads them back
 * through a Python script, which shows that the order survives the containers.
 */
#include "orvisk/sacd/trevane/extract/sacd_text.hpp"

#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "kit/files.hpp"
#include "kit/oracle.hpp"
#include "kit/temp.hpp"
#include "sacd_core/audio/container/dff.hpp"
#include "sacd_core/audio/container/dsf.hpp"

namespace ex = orvisk::sacd::trevane::extract;

namespace {

// Every row filled with a value naming it; the pair lists with one entry.
struct Full {
  ex::ExtractTags tags;
  ex::TrackExtra track;
  // The number in a value is the row's place in kAllRows, counted from 1, so a swapped or missing
  // row shows up by number. Rows 14, 15, 20, 21 and 45 come from genre codes and channel counts
  // and have no such text, and row 29 is the title the tests pass in.
  Full() {
    auto& t = tags;
    t.disc_catalog = "r1";
    t.disc_title = "r2";
    t.disc_artist = "r3";
    t.disc_publisher = "r4";
    t.disc_copyright = "r5";
    t.album_title_phonetic = "r6";
    t.album_artist_phonetic = "r7";
    t.album_publisher_phonetic = "r8";
    t.album_copyright_phonetic = "r9";
    t.disc_title_phonetic = "r10";
    t.disc_artist_phonetic = "r11";
    t.disc_publisher_phonetic = "r12";
    t.disc_copyright_phonetic = "r13";
    // Two genres show how entries are joined: they become "1/13;4/2", with a slash inside a pair
    // and a semicolon between pairs.
    t.album_genres = {{1, 13}, {4, 2}};
    t.disc_genres = {{1, 5}};
    t.area_description = "r16";
    t.area_copyright = "r17";
    t.area_description_phonetic = "r18";
    t.area_copyright_phonetic = "r19";
    t.area_channels = 2;
    t.area_max_channels = 6;
    t.spec_version = "r22";
    t.date = "r23";
    t.weblink = "r24";
    t.languages = "en/Iso8859_1;ja/RisShiftJis";
    t.area_languages = "r26";
    // The second pair has an empty value and no counterpart in kAllRows, so each full comparison
    // also checks that an empty pair is left out while its neighbour stays.
    t.master_pairs = {{"SACD_ALBUM_TITLE_1", "r27"}, {"SACD_DISC_TITLE_1", ""}};
    t.extra_pairs = {{"SACD_AREA_DESCRIPTION_1", "r28"}};
    // These two fields are set but must give no pair. If one were written, its value would turn up
    // in the list and break the comparison.
    t.album_publisher = "not a row";
    t.album_catalog = "not a row";
    auto& x = track;
    x.performer = "r30";
    x.weblink = "r31";
    x.pairs = {{"SACD_TRACK_ARRANGER_1", "r32"}};
    x.arranger = "r33";
    x.message = "r34";
    x.extra_message = "r35";
    x.copyright = "r36";
    x.title_phonetic = "r37";
    x.performer_phonetic = "r38";
    x.songwriter_phonetic = "r39";
    x.composer_phonetic = "r40";
    x.arranger_phonetic = "r41";
    x.message_phonetic = "r42";
    x.extra_message_phonetic = "r43";
    x.copyright_phonetic = "r44";
    x.genre_code = sacd_core::describe::GenreRef{2, 5};
    // Songwriter and composer give no pair of their own here, unlike the arranger, which has the
    // row "ARRANGER". Their phonetic forms do have rows.
    x.songwriter = "carried by the common frames";
    x.composer = "carried by the common frames";
  }
};

// The order is part of what is checked, since the tests compare whole vectors. A new row has to go
// in at the place where sacd_extra_txxx writes it, needs a source in Full, and also needs a branch
// or map entry in the skipping test below. Keys must stay distinct, because that test finds the
// source by key.
const std::vector<ex::TextPair> kAllRows = {
    {"SACD_DISC_CATALOG_NUMBER", "r1"},
    {"SACD_DISC_TITLE", "r2"},
    {"SACD_DISC_ARTIST", "r3"},
    {"SACD_DISC_PUBLISHER", "r4"},
    {"SACD_DISC_COPYRIGHT", "r5"},
    {"SACD_ALBUM_TITLE_PHONETIC", "r6"},
    {"SACD_ALBUM_ARTIST_PHONETIC", "r7"},
    {"SACD_ALBUM_PUBLISHER_PHONETIC", "r8"},
    {"SACD_ALBUM_COPYRIGHT_PHONETIC", "r9"},
    {"SACD_DISC_TITLE_PHONETIC", "r10"},
    {"SACD_DISC_ARTIST_PHONETIC", "r11"},
    {"SACD_DISC_PUBLISHER_PHONETIC", "r12"},
    {"SACD_DISC_COPYRIGHT_PHONETIC", "r13"},
    {"SACD_GENRE_ALBUM", "1/13;4/2"},
    {"SACD_GENRE_DISC", "1/5"},
    {"SACD_AREA_DESCRIPTION", "r16"},
    {"SACD_AREA_COPYRIGHT", "r17"},
    {"SACD_AREA_DESCRIPTION_PHONETIC", "r18"},
    {"SACD_AREA_COPYRIGHT_PHONETIC", "r19"},
    {"SACD_AREA_CHANNELS", "2"},
    {"SACD_AREA_MAX_AVAILABLE_CHANNELS", "6"},
    {"SACD_SPEC_VERSION", "r22"},
    {"SACD_DISC_DATE", "r23"},
    {"SACD_DISC_WEBLINK", "r24"},
    {"SACD_LANGUAGES", "en/Iso8859_1;ja/RisShiftJis"},
    {"SACD_AREA_LANGUAGES", "r26"},
    {"SACD_ALBUM_TITLE_1", "r27"},
    {"SACD_AREA_DESCRIPTION_1", "r28"},
    {"SACD_TRACK_TITLE", "r29"},
    {"SACD_TRACK_PERFORMER", "r30"},
    {"SACD_TRACK_WEBLINK", "r31"},
    {"SACD_TRACK_ARRANGER_1", "r32"},
    {"ARRANGER", "r33"},
    {"SACD_MESSAGE", "r34"},
    {"SACD_EXTRA_MESSAGE", "r35"},
    {"SACD_TRACK_COPYRIGHT", "r36"},
    {"SACD_TITLE_PHONETIC", "r37"},
    {"SACD_PERFORMER_PHONETIC", "r38"},
    {"SACD_SONGWRITER_PHONETIC", "r39"},
    {"SACD_COMPOSER_PHONETIC", "r40"},
    {"SACD_ARRANGER_PHONETIC", "r41"},
    {"SACD_MESSAGE_PHONETIC", "r42"},
    {"SACD_EXTRA_MESSAGE_PHONETIC", "r43"},
    {"SACD_TRACK_COPYRIGHT_PHONETIC", "r44"},
    {"SACD_GENRE_TRACK", "2/5"},
};

}  // namespace

TEST(ExtractSacdText, EveryRowInOrder) {
  const Full f;
  EXPECT_EQ(ex::sacd_extra_txxx(f.tags, &f.track, "r29"), kAllRows);
}

TEST(ExtractSacdText, EachRowIsSkippedWhenAbsentOrEmpty) {
  // Emptying one source at a time removes exactly its row.
  const Full base;
  for (std::size_t row = 0; row < kAllRows.size(); ++row) {
    // The two passes differ only for the optional texts, which are either unset or set to an empty
    // string. Genre lists, counts and pair lists are emptied the same way in both.
    for (const bool empty_text : {false, true}) {
      Full f;
      ex::OptText title = "r29";
      const ex::OptText blank = empty_text ? ex::OptText("") : std::nullopt;
      const std::string& key = kAllRows[row].first;
      auto& t = f.tags;
      auto& x = f.track;
      // The map points into this round's own Full and title, so it has to be rebuilt for each
      // case. A map kept from an earlier round would point at objects that are gone.
      std::map<std::string, ex::OptText*> texts = {
          {"SACD_DISC_CATALOG_NUMBER", &t.disc_catalog}, {"SACD_DISC_TITLE", &t.disc_title},
          {"SACD_DISC_ARTIST", &t.disc_artist}, {"SACD_DISC_PUBLISHER", &t.disc_publisher},
          {"SACD_DISC_COPYRIGHT", &t.disc_copyright}, {"SACD_ALBUM_TITLE_PHONETIC", &t.album_title_phonetic},
          {"SACD_ALBUM_ARTIST_PHONETIC", &t.album_artist_phonetic},
          {"SACD_ALBUM_PUBLISHER_PHONETIC", &t.album_publisher_phonetic},
          {"SACD_ALBUM_COPYRIGHT_PHONETIC", &t.album_copyright_phonetic},
          {"SACD_DISC_TITLE_PHONETIC", &t.disc_title_phonetic},
          {"SACD_DISC_ARTIST_PHONETIC", &t.disc_artist_phonetic},
          {"SACD_DISC_PUBLISHER_PHONETIC", &t.disc_publisher_phonetic},
          {"SACD_DISC_COPYRIGHT_PHONETIC", &t.disc_copyright_phonetic},
          {"SACD_AREA_DESCRIPTION", &t.area_description}, {"SACD_AREA_COPYRIGHT", &t.area_copyright},
          {"SACD_AREA_DESCRIPTION_PHONETIC", &t.area_description_phonetic},
          {"SACD_AREA_COPYRIGHT_PHONETIC", &t.area_copyright_phonetic}, {"SACD_SPEC_VERSION", &t.spec_version},
          {"SACD_DISC_DATE", &t.date}, {"SACD_DISC_WEBLINK", &t.weblink}, {"SACD_LANGUAGES", &t.languages},
          {"SACD_AREA_LANGUAGES", &t.area_languages}, {"SACD_TRACK_TITLE", &title},
          {"SACD_TRACK_PERFORMER", &x.performer}, {"SACD_TRACK_WEBLINK", &x.weblink}, {"ARRANGER", &x.arranger},
          {"SACD_MESSAGE", &x.message}, {"SACD_EXTRA_MESSAGE", &x.extra_message},
          {"SACD_TRACK_COPYRIGHT", &x.copyright}, {"SACD_TITLE_PHONETIC", &x.title_phonetic},
          {"SACD_PERFORMER_PHONETIC", &x.performer_phonetic}, {"SACD_SONGWRITER_PHONETIC", &x.songwriter_phonetic},
          {"SACD_COMPOSER_PHONETIC", &x.composer_phonetic}, {"SACD_ARRANGER_PHONETIC", &x.arranger_phonetic},
          {"SACD_MESSAGE_PHONETIC", &x.message_phonetic}, {"SACD_EXTRA_MESSAGE_PHONETIC", &x.extra_message_phonetic},
          {"SACD_TRACK_COPYRIGHT_PHONETIC", &x.copyright_phonetic}};
      if (auto it = texts.find(key); it != texts.end()) {
        *it->second = blank;
      } else if (key == "SACD_GENRE_ALBUM") {
        t.album_genres.clear();
      } else if (key == "SACD_GENRE_DISC") {
        t.disc_genres.clear();
      } else if (key == "SACD_AREA_CHANNELS") {
        t.area_channels.reset();
      } else if (key == "SACD_AREA_MAX_AVAILABLE_CHANNELS") {
        t.area_max_channels.reset();
      } else if (key == "SACD_GENRE_TRACK") {
        x.genre_code.reset();
      } else if (key == "SACD_ALBUM_TITLE_1") {
        // A pair is blanked rather than removed, so this exercises the skipping of empty values
        // inside a list. Index 0 is the entry that has a row.
        t.master_pairs[0].second = "";
      } else if (key == "SACD_AREA_DESCRIPTION_1") {
        t.extra_pairs[0].second = "";
      } else if (key == "SACD_TRACK_ARRANGER_1") {
        x.pairs[0].second = "";
      } else {
        // A row added to kAllRows without a source here stops the test with its key, instead of
        // failing later with a confusing list difference.
        FAIL() << "no source for " << key;
      }
      auto want = kAllRows;
      // The expected list loses just this row, so the comparison also catches a neighbour that
      // vanishes or moves along with it.
      want.erase(want.begin() + static_cast<std::ptrdiff_t>(row));
      EXPECT_EQ(ex::sacd_extra_txxx(f.tags, &f.track, title), want) << key << (empty_text ? " empty" : " absent");
    }
  }
}

TEST(ExtractSacdText, WithoutATrackRecordTheTrackRowsAfterTheTitleGo) {
  const Full f;
  const auto pairs = ex::sacd_extra_txxx(f.tags, nullptr, "r29");
  // The first 29 rows are the 28 from the disc and area tags plus the title, which is passed
  // separately and so does not depend on the track record.
  const std::vector<ex::TextPair> want(kAllRows.begin(), kAllRows.begin() + 29);
  EXPECT_EQ(pairs, want);
  EXPECT_EQ(pairs.back(), (ex::TextPair{"SACD_TRACK_TITLE", "r29"}));
  // With all else unset, the only pair left comes from the count. This tells a count that holds 0
  // apart from one that holds nothing.
  ex::ExtractTags zero;
  zero.area_channels = 0;  // a count of 0 is written too
  EXPECT_EQ(ex::sacd_extra_txxx(zero, nullptr, std::nullopt),
            (std::vector<ex::TextPair>{{"SACD_AREA_CHANNELS", "0"}}));
}

// mutagen reads the pairs back in the order written, from a DSF and from a
// DSDIFF track file.
TEST(ExtractSacdText, MutagenReadsThePairsInFileOrder) {
  namespace c = sacd_core::audio::container;
  const Full f;
  c::TrackMeta meta;
  meta.title = "r29";
  meta.extra_txxx = ex::sacd_extra_txxx(f.tags, &f.track, "r29");
  kit::TempDir dir("orvisk-txxx");
  // The audio is a constant filler, because only the tags are read back. One channel's frame is
  // 4704 bytes, so the DSDIFF frame below, which holds both channels in one buffer, is 9408.
  const std::vector<std::uint8_t> idle(4704, 0x69);
  c::MemorySink dsf, dff;
  ASSERT_TRUE(c::dsf::write_dsf(dsf, meta, 2, [&]() -> std::expected<c::dsf::Frame, c::error::ContainerError> {
    return c::dsf::Frame{idle, idle};
  }));
  ASSERT_TRUE(c::dff::write_dff_dsd_marked(dff, meta, std::nullopt, 2, 9408,
                                           [&]() -> std::expected<std::vector<std::uint8_t>, c::error::ContainerError> {
                                             return std::vector<std::uint8_t>(9408, 0x69);
                                           }));
  for (const auto& [name, sink] : {std::pair{"t.dsf", &dsf}, std::pair{"t.dff", &dff}}) {
    kit::write_file(dir / name, std::string(sink->bytes().begin(), sink->bytes().end()));
    // Error output is folded into the captured text so that the exit code check can show why the
    // script failed.
    const auto r = kit::run_command(std::string(ORVISK_SOURCE_DIR) + "/tests/oracles/mutagen_tags.py read " +
                                    kit::shell_quote((dir / name).string()) + " 2>&1");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // The ordered variant keeps object keys as they appear in the text. The default json type
    // sorts them by name, which would lose the file order this test is about.
    const auto json = nlohmann::ordered_json::parse(r.output);
    std::vector<ex::TextPair> read;
    // Each description maps to a list of values, which is flattened back into pairs. Since the
    // keys in kAllRows are distinct, grouping by description cannot change the order.
    for (const auto& [desc, values] : json.at("txxx").items()) {
      for (const auto& v : values) read.emplace_back(desc, v.get<std::string>());
    }
    EXPECT_EQ(read, kAllRows) << name;
  }
}
