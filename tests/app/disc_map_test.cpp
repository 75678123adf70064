#include "orvisk/disc_map.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "kit/image.hpp"
#include "sacd_core/edit/plan_rules.hpp"
#include "kit/temp.hpp"

namespace {

std::uint32_t list_offset(const kit::BlockLayout& b, kit::PointerList which) {
  for (const auto& l : b.lists)
    if (l.which == which) return l.offset;
  return 0;
}

}  // namespace

TEST(DiscMap, EditableMetaOfTheSampleDisc) {
  kit::TempDir dir{"disc-map"};
  const auto path = dir / "disc.iso";
  kit::DiscSpec spec = kit::sample_disc();
  spec.stereo->area_text = {{"Stereo programme", "(c) 2024 Orvisk", "", ""}};  // channel 0 only
  const kit::Layout layout = kit::write(spec, path);
  auto disc = sacd_core::read::import_iso(path);
  ASSERT_TRUE(disc.has_value());
  auto meta = orvisk::disc_map::editable_meta(*disc);
  ASSERT_TRUE(meta.has_value());

  EXPECT_EQ(meta->disc_version, "1.20");
  ASSERT_EQ(meta->locales.size(), 2u);
  EXPECT_EQ(meta->locales[1], (orvisk::disc_map::LocaleInfo{"ja", "RisShiftJis"}));
  ASSERT_EQ(meta->master_text.size(), 2u);
  EXPECT_EQ(meta->master_text[0].texts[0], "Orvisk Sampler");
  EXPECT_EQ(meta->master_text[0].texts[4], "Orvisk Sampler, Disc 1");  // disc title follows the album texts
  EXPECT_EQ(meta->date, (orvisk::disc_map::DiscDate{2024, 5, 17}));
  ASSERT_EQ(meta->album_genre.size(), 4u);
  EXPECT_EQ(meta->album_genre[0], (orvisk::disc_map::GenreSlot{1, 7, "Country"}));
  EXPECT_EQ(meta->album_genre[1], (orvisk::disc_map::GenreSlot{0, 0, ""}));

  // Area text: one entry per disc channel, the missing one all absent.
  ASSERT_EQ(meta->area_text.size(), 2u);
  ASSERT_EQ(meta->area_text[0].size(), 2u);
  EXPECT_EQ(meta->area_text[0][0].description, "Stereo programme");
  EXPECT_EQ(meta->area_text[0][1], orvisk::disc_map::AreaTextDto{});

  // Track texts, marks read from the index list, lengths.
  ASSERT_EQ(meta->tracks[0].size(), 3u);
  EXPECT_EQ(meta->tracks[0][0].text_by_locale[0].texts[0], "Overture");
  EXPECT_EQ(meta->tracks[0][1].index_marks, (std::vector<std::uint32_t>{0, 750}));
  EXPECT_EQ(meta->tracks[0][2].length_frames, 22u * 75);
  EXPECT_EQ(meta->tracks[0][0].isrc, "XXORV2400001");
  EXPECT_FALSE(meta->index_marks_unread[0]);

  // The Track_Text room runs to the next later list, or to the end of the TOC.
  for (std::size_t a = 0; a < 2; ++a) {
    const auto& b = layout.areas[a].block;
    std::uint32_t end = b.toc_length;
    for (const auto& l : b.lists)
      if (l.offset > b.track_text) end = std::min(end, l.offset);
    const bool mc = layout.areas[a].multichannel;
    const auto& ro = meta->areas[a];
    EXPECT_EQ(ro.kind, mc ? "MultiChannel" : "Stereo");
    EXPECT_EQ(ro.track_text_cap, std::uint64_t{end - b.track_text} * 2048);
    // Both copies of the Index_List agree in length.
    const std::uint32_t index_at = list_offset(b, kit::PointerList::Index);
    ASSERT_NE(index_at, 0u);
    for (const auto& l : b.lists) {
      if (l.which == kit::PointerList::Index) {
        EXPECT_EQ(meta->index_list_sectors[a], l.sectors);
      }
    }
  }
}

// A Track_Text block spoiled in the copies named: the editor is told at
// open, area by area, exactly where a track text edit would be refused.
TEST(DiscMap, AnUnreadableTrackTextBlockIsToldPerArea) {
  struct Row {
    const char* name;
    bool toc1;
    bool toc2;
    bool unreadable;
  };
  for (const Row& row : {Row{"intact", false, false, false}, Row{"mirror spoiled", false, true, false},
                         Row{"both copies spoiled", true, true, true}}) {
    SCOPED_TRACE(row.name);
    kit::TempDir dir{"disc-map-track-text"};
    const auto path = dir / "disc.iso";
    auto image = kit::build(kit::sample_disc());
    const auto& area = image.layout.areas.at(0);
    for (const auto& [copy, spoil] : {std::pair{area.toc1, row.toc1}, std::pair{area.toc2, row.toc2}})
      if (spoil) kit::patch(image.bytes, (std::uint64_t{copy} + area.block.track_text) * kit::kSector, "XXXXXXXX");
    kit::save(image.bytes, path);
    auto disc = sacd_core::read::import_iso(path);
    ASSERT_TRUE(disc.has_value());
    auto meta = orvisk::disc_map::editable_meta(*disc);
    ASSERT_TRUE(meta.has_value());
    ASSERT_EQ(meta->areas.size(), 2u);
    EXPECT_EQ(meta->areas[0].track_text_unreadable, row.unreadable);
    EXPECT_FALSE(meta->areas[1].track_text_unreadable);
    // The same judgement as the save's: a title for the first area is
    // refused exactly where the flag is set.
    sacd_core::edit::EditPlan plan;
    plan.edits.push_back(sacd_core::edit::edits::SetTrackField{0, 1, 0, sacd_core::track_text::TrackField::Title, "x"});
    const auto ruled = sacd_core::edit::check_plan_rules(*disc, plan);
    using sacd_core::edit_types::EditError;
    EXPECT_EQ(!ruled.has_value() && ruled.error() == EditError{EditError::TrackTextUnreadable{0}}, row.unreadable);
  }
}
