/*
 * Checks how a text channel's character set is derived, once for the disc's master text and once
 * for an area. The import-based tests replace a kit spec's channel table, empty the matching texts
 * and pass the spec through import_kit. They then ask for a zero-based channel and compare either
 * the CharSet or the complete EditError. Two tests build the read structures by hand instead,
 * because they need a disc or areas without a parsed TOC.
 */
#include "sacd_core/edit/charset.hpp"

#include <gtest/gtest.h>

#include "edit_support.hpp"

namespace sacd_core::edit_types {
namespace {

using text::CharSet;

using edit_test::import_kit;

// Makes one entry per code in the given order, so channel i carries codes[i]; {2, 200} gives
// channel 0 code 2 and channel 1 code 200. The language is the same throughout because only the
// codes matter here.
kit::TextChannels channels(std::vector<std::uint8_t> codes) {
  kit::TextChannels t;
  t.entries.clear();
  for (auto c : codes) t.entries.push_back(kit::TextChannel{"en", c});
  return t;
}

TEST(DeriveMasterCharset, EveryUsableCodeGivesItsSet) {
  kit::DiscSpec spec = kit::sample_disc();
  // Channel c carries code c + 1, so want[c] is the set for code c + 1: channel 2 has code 3 and
  // must give RisShiftJis.
  spec.master.channels = channels({1, 2, 3, 4, 5, 6, 7});
  spec.master.texts.clear();
  const read::Disc d = import_kit(spec);
  const CharSet want[] = {CharSet::Iso646,   CharSet::Iso8859_1, CharSet::RisShiftJis, CharSet::KscKorean,
                          CharSet::GbChinese, CharSet::Big5,     CharSet::Iso8859_1Esc};
  for (std::uint8_t c = 0; c < 7; ++c) {
    auto got = derive_master_charset(d.master, c);
    ASSERT_TRUE(got.has_value()) << int(c) << " " << got.error().display();
    EXPECT_EQ(*got, want[c]) << int(c);
  }
}

// Two kinds of refusal: a channel inside the table whose code has no set, and a channel at or past
// the count. In the rows with codes 200 and 8, a usable code 2 comes first, so reading channel 0
// by mistake would succeed and fail the test.
TEST(DeriveMasterCharset, Refusals) {
  struct Row {
    std::vector<std::uint8_t> codes;
    std::uint8_t channel;
    EditError want;
  };
  const Row rows[] = {
      {{0}, 0, EditError::Sacd{"unknown or spec-reserved Character_Set_Code 0 on master locale 0"}},
      {{2, 200}, 1, EditError::Sacd{"unknown or spec-reserved Character_Set_Code 200 on master locale 1"}},
      {{2, 8}, 1, EditError::Sacd{"unknown or spec-reserved Character_Set_Code 8 on master locale 1"}},
      {{2, 3}, 2, EditError::LocaleOutOfRange{2, 2}},
      {{}, 0, EditError::LocaleOutOfRange{0, 0}},
      {{}, 5, EditError::LocaleOutOfRange{5, 0}},
  };
  for (const auto& r : rows) {
    kit::DiscSpec spec = kit::sample_disc();
    spec.master.channels = channels(r.codes);
    spec.master.texts.clear();
    const read::Disc d = import_kit(spec);
    auto got = derive_master_charset(d.master, r.channel);
    ASSERT_FALSE(got.has_value()) << r.want.display();
    EXPECT_EQ(got.error(), r.want) << got.error().display();
  }
}

TEST(DeriveMasterCharset, CountBeyondTheTableIsOutOfRange) {
  // A count byte of 9 claims an entry whose code would lie past the 40-byte table.
  kit::DiscSpec spec = kit::sample_disc();
  spec.master.channels = channels({2});
  // Overrides the count without adding entries. Channel 8 is below 9, so a check against the count
  // alone would let it through; the error still reports the count as 9.
  spec.master.channels.count = 9;
  spec.master.texts.clear();
  const read::Disc d = import_kit(spec);
  auto got = derive_master_charset(d.master, 8);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), (EditError{EditError::LocaleOutOfRange{8, 9}}));
}

TEST(DeriveMasterCharset, WithoutAParsedMasterTocTheRegionIsMissing) {
  read::Disc d;
  d.master.push_back(read::OpaqueRegion{read::OpaqueKind::Whole, 0, 4096});
  auto got = derive_master_charset(d.master, 0);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), (EditError{EditError::RequiredRegionMissing{"MasterToc primary (LSN 510)"}}));
}

TEST(DeriveAreaCharset, CodesAndRefusals) {
  kit::DiscSpec spec = kit::sample_disc();
  spec.stereo->channels = channels({7, 200});
  spec.stereo->area_text.clear();
  for (auto& t : spec.stereo->tracks) t.text.clear();
  // The copy is taken after the texts were emptied, so the second area has none either; its
  // channel table is then replaced with a single code.
  spec.multichannel = spec.stereo;
  spec.multichannel->channel_count = 6;
  spec.multichannel->channels = channels({3});
  const read::Disc d = import_kit(spec);
  ASSERT_EQ(d.areas.size(), 2U);

  auto ok = derive_area_charset(d.areas, 0, 0);
  ASSERT_TRUE(ok.has_value()) << ok.error().display();
  EXPECT_EQ(*ok, CharSet::Iso8859_1Esc);
  auto second = derive_area_charset(d.areas, 1, 0);
  ASSERT_TRUE(second.has_value()) << second.error().display();
  EXPECT_EQ(*second, CharSet::RisShiftJis);

  struct Row {
    std::uint8_t area, channel;
    EditError want;
  };
  // Each channel is judged against its own area's table: channel 1 exists in area 0 with an
  // unusable code, but is out of range in area 1, which has one channel.
  const Row rows[] = {
      {0, 1, EditError::Sacd{"unknown or spec-reserved Character_Set_Code 200 on area 0 locale 1"}},
      {0, 2, EditError::LocaleOutOfRange{2, 2}},
      {1, 1, EditError::LocaleOutOfRange{1, 1}},
      {2, 0, EditError::AreaOutOfRange{2, 2}},
  };
  for (const auto& r : rows) {
    auto got = derive_area_charset(d.areas, r.area, r.channel);
    ASSERT_FALSE(got.has_value()) << r.want.display();
    EXPECT_EQ(got.error(), r.want) << got.error().display();
  }
}

TEST(DeriveAreaCharset, AreaIndexIsCheckedBeforeAnyAreaToc) {
  // Two areas without any Area TOC: area 2 is out of range, area 0 lacks its TOC.
  std::vector<read::DiscArea> areas(2);
  auto far = derive_area_charset(areas, 2, 0);
  ASSERT_FALSE(far.has_value());
  EXPECT_EQ(far.error(), (EditError{EditError::AreaOutOfRange{2, 2}}));
  auto none = derive_area_charset(areas, 0, 0);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), (EditError{EditError::RequiredRegionMissing{"AreaToc (TOC-1)"}}));
}

}  // namespace
}  // namespace sacd_core::edit_types
