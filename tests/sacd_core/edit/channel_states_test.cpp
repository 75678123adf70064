/*
 * Tests the functions that judge which text channels hold text and what follows from it: whether
 * an area lacks Track Text, whether a whole disc is without text, which channels an edit has
 * emptied, and which country leads the ISRCs. Discs come from a kit spec through import_kit; a
 * case is set up either in the spec or by changing parsed regions of a copy. A channel state pairs
 * an optional header (language, character set code) with an empty flag.
 */
#include "sacd_core/edit/channel_states.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "edit_support.hpp"

namespace sacd_core::authoring {
namespace {

using edit_test::bare_disc;
using edit_test::first_mut;
using edit_test::import_kit;

// The result is the index of an area that declares tracks and channels, has no Track Text block
// and leaves at least one channel without area text; nullopt means there is none. The blocks below
// vary these conditions one at a time.
TEST(NeedsTextNormalization, Cases) {
  const read::Disc bare = import_kit(bare_disc());
  ASSERT_EQ(bare.areas.size(), 1U);
  EXPECT_EQ(needs_text_normalization(bare.areas), std::optional<std::size_t>(0));

  {  // A declared Track Text that could not be parsed is not missing.
    auto areas = bare.areas;
    first_mut<area_toc::AreaToc>(areas[0].toc_1)->list_pointers.track_text_ptr = 5;
    EXPECT_EQ(needs_text_normalization(areas), std::nullopt);
  }
  {  // No tracks: nothing to normalise.
    auto areas = bare.areas;
    first_mut<area_toc::AreaToc>(areas[0].toc_1)->track_count = 0;
    EXPECT_EQ(needs_text_normalization(areas), std::nullopt);
  }
  {  // No channel declared.
    auto areas = bare.areas;
    first_mut<area_toc::AreaToc>(areas[0].toc_1)->text_channels[0] = 0;
    EXPECT_EQ(needs_text_normalization(areas), std::nullopt);
  }
  {  // An area without a parsed Area TOC is passed over; the next one is named.
    auto areas = bare.areas;
    areas.insert(areas.begin(), read::DiscArea{});
    EXPECT_EQ(needs_text_normalization(areas), std::optional<std::size_t>(1));
  }
  {  // Area text in the channel satisfies it.
    kit::DiscSpec spec = bare_disc();
    spec.stereo->area_text = {{"Programme", "", "", ""}};
    EXPECT_EQ(needs_text_normalization(import_kit(spec).areas), std::nullopt);
  }
  {  // Two channels, only the first with area text: still needed.
    kit::DiscSpec spec = bare_disc();
    spec.stereo->channels.entries = {{"en", 2}, {"de", 2}};
    spec.stereo->area_text = {{"", "(c)", "", ""}, {}};
    EXPECT_EQ(needs_text_normalization(import_kit(spec).areas), std::optional<std::size_t>(0));
  }
  {  // A Track Text block, even without items, means nothing is missing.
    kit::DiscSpec spec = bare_disc();
    spec.stereo->order.push_back(kit::BlockItem::TrackText);
    EXPECT_EQ(needs_text_normalization(import_kit(spec).areas), std::nullopt);
  }
}

TEST(AllTextEmpty, Cases) {
  kit::DiscSpec empty_spec = bare_disc();
  empty_spec.stereo->order.push_back(kit::BlockItem::TrackText);
  for (auto& t : empty_spec.stereo->tracks) t.text = {{{1, ""}}};
  const read::Disc empty = import_kit(empty_spec);
  {
    // Guards the baseline: without a parsed Track Text block this disc would test the same thing
    // as the bare disc below.
    read::Disc probe = empty;
    ASSERT_NE(first_mut<track_text::TrackText>(probe.areas[0].toc_1), nullptr);
  }
  EXPECT_TRUE(all_text_empty(empty));
  EXPECT_TRUE(all_text_empty(import_kit(bare_disc())));

  struct Row {
    const char* what;
    void (*change)(kit::DiscSpec&);
  };
  // Each row adds one thing to the disc without text, so a failure points at one cause. The last
  // adds no text: a count of nine exceeds the eight channels master_channel_states reports at
  // most, and the disc no longer passes as empty.
  const Row rows[] = {
      {"album title", [](kit::DiscSpec& s) { s.master.texts[0][0] = "Album"; }},
      {"disc copyright phonetic", [](kit::DiscSpec& s) { s.master.texts[0][15] = "x"; }},
      {"area copyright", [](kit::DiscSpec& s) { s.stereo->area_text = {{"", "(c)", "", ""}}; }},
      {"one track item", [](kit::DiscSpec& s) { s.stereo->tracks[2].text = {{{1, "T"}}}; }},
      {"nine disc-level channels", [](kit::DiscSpec& s) { s.master.channels.count = 9; }},
  };
  for (const auto& r : rows) {
    kit::DiscSpec spec = empty_spec;
    r.change(spec);
    EXPECT_FALSE(all_text_empty(import_kit(spec))) << r.what;
  }

  {  // An unparsed Master Text sector of a declared channel may hold text.
    read::Disc d = empty;
    bool replaced = false;
    // Byte offset of the current region, summed from the lengths before it. Sector 511 holds the
    // first Master Text copy of channel 0.
    std::uint64_t at = 0;
    for (auto& r : d.master) {
      const auto len = r.byte_len();
      if (r.get_if<read::MasterTextRegion>() && at == 511 * kit::kSector) {
        r = read::OpaqueRegion{read::OpaqueKind::MasterText, at, len};
        replaced = true;
      }
      at += len;
    }
    ASSERT_TRUE(replaced);
    EXPECT_FALSE(all_text_empty(d));
    EXPECT_FALSE(normalization_repairs(d));
  }
  EXPECT_TRUE(normalization_repairs(import_kit(bare_disc())));
}

TEST(MasterChannelStates, HeadersEmptinessAndClamp) {
  kit::DiscSpec spec = kit::sample_disc();
  spec.master.channels.entries = {{"en", 2}, {"ja", 3}, {"de", 2}};
  kit::MasterStrings none{};
  spec.master.texts = {spec.master.texts[0], none, none};
  spec.master.texts[1][4] = "x";  // a phonetic field alone is text
  const auto states = master_channel_states(import_kit(spec));
  using H = std::pair<std::array<std::uint8_t, 2>, std::uint8_t>;
  const std::vector<ChannelState> want = {
      {H{{'e', 'n'}, 2}, false}, {H{{'j', 'a'}, 3}, false}, {H{{'d', 'e'}, 2}, true}};
  EXPECT_EQ(states, want);

  // A declared count of ten is cut to eight states, the number of Master Text slots in a copy.
  spec.master.channels.count = 10;
  EXPECT_EQ(master_channel_states(import_kit(spec)).size(), 8U);
}

TEST(TextChannelStates, AreaTextOrTrackItemsMakeAChannelNonEmpty) {
  kit::DiscSpec spec = kit::sample_disc();
  spec.stereo->channels.entries = {{"en", 2}, {"ja", 3}, {"fr", 2}};
  spec.stereo->area_text = {{}, {}, {"", "", "", "p"}};
  // A track's texts are indexed by channel. Together with the area text above, "en" is filled by
  // tracks alone and "fr" by area text alone.
  for (auto& t : spec.stereo->tracks) t.text = {{{1, "Title"}}, {{1, ""}}, {}};
  const read::Disc d = import_kit(spec);
  const auto states = text_channel_states(d.areas[0].toc_1);
  ASSERT_EQ(states.size(), 3U);
  EXPECT_FALSE(states[0].empty);  // track titles
  EXPECT_TRUE(states[1].empty);   // only items without stored bytes
  EXPECT_FALSE(states[2].empty);  // a phonetic area text field
  EXPECT_EQ(states[1].header, (std::pair<std::array<std::uint8_t, 2>, std::uint8_t>{{'j', 'a'}, 3}));
  EXPECT_TRUE(text_channel_states({}).empty());
}

// The result has one flag per channel in after: true when it is empty and its match in before was
// not, or when it has no match. A channel with text gives false whatever came before.
TEST(PlanIntroducedEmpties, Table) {
  using H = std::pair<std::array<std::uint8_t, 2>, std::uint8_t>;
  const H en{{'e', 'n'}, 2};
  const H ja{{'j', 'a'}, 3};
  struct Row {
    std::vector<ChannelState> after, before;
    std::vector<bool> want;
  };
  // A missing header matches nothing, so row 4 flags the empty channel although before has an
  // empty one. The last row shows that the same index goes first: "en" at index 1 pairs with
  // before[1], already empty, and not with before[0], which had text, so its flag is false.
  const Row rows[] = {
      {{{en, true}}, {{en, false}}, {true}},
      {{{en, true}}, {{en, true}}, {false}},
      {{{en, true}}, {}, {true}},
      {{{en, false}}, {{en, true}}, {false}},
      {{{std::nullopt, true}}, {{en, true}}, {true}},
      {{{std::nullopt, false}}, {}, {false}},
      // Channel 1 is matched by header when the same index differs.
      {{{en, true}, {ja, true}}, {{ja, true}, {en, false}}, {true, false}},
      // Two equal headers match two different before-entries: the second
      // takes the next unmatched one.
      {{{en, true}, {en, true}}, {{en, true}, {ja, false}, {en, false}}, {false, true}},
      {{{ja, true}, {en, true}}, {{en, false}, {en, true}}, {true, false}},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i)
    EXPECT_EQ(plan_introduced_empties(rows[i].after, rows[i].before), rows[i].want) << "row " << i;
}

TEST(DominantIsrcCountry, Table) {
  const read::Disc base = import_kit(kit::sample_disc());
  auto isrc = [](std::string_view s) {
    igl::Isrc out{};
    std::memcpy(out.data(), s.data(), std::min(s.size(), out.size()));
    return out;
  };
  struct Row {
    std::vector<std::string_view> stereo, mc;
    std::optional<std::string> want;
  };
  // Countries are counted over both areas together and without regard to case: row 3 has US twice
  // against JP three times (one stereo, two multichannel), giving JP. On a tie the country met
  // first wins, so row 1 gives US. Blank, zero-filled or malformed codes do not count; in row 4
  // the hyphenated one would otherwise tie with JP and win.
  const Row rows[] = {
      {{"JPAB01200001", "JPAB01200002", "USXY11500001"}, {}, "JP"},
      {{"USXY11500001", "JPAB01200001"}, {}, "US"},
      {{std::string_view("\0\0\0\0\0\0\0\0\0\0\0\0", 12)}, {"JPAB01200001", "USXY11500001"}, "JP"},
      {{"USXY11500001", "jpab01200001", "USXY11500002"}, {"jpab01200003", "JPAB01200004"}, "JP"},
      {{"            ", "US-XY1150000", "JPAB01200001"}, {}, "JP"},
      {{"            ", "US-XY1150000"}, {}, std::nullopt},
      {{std::string_view("\xff" "SAB01200001", 12)}, {"DEAB01200001"}, "DE"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    read::Disc d = base;
    auto* s = first_mut<igl::IsrcGenreList>(d.areas[0].toc_1);
    auto* m = first_mut<igl::IsrcGenreList>(d.areas[1].toc_1);
    s->isrcs.clear();
    m->isrcs.clear();
    for (auto v : rows[i].stereo) s->isrcs.push_back(isrc(v));
    for (auto v : rows[i].mc) m->isrcs.push_back(isrc(v));
    EXPECT_EQ(dominant_isrc_country(d.areas), rows[i].want) << "row " << i;
  }
  EXPECT_EQ(dominant_isrc_country({}), std::nullopt);
}

}  // namespace
}  // namespace sacd_core::authoring
