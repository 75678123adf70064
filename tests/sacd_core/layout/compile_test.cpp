// Compilation of the editable disc into the flat region list, start sectors
// of regions and TOC block sizes.
#include <gtest/gtest.h>

#include "layout_support.hpp"
#include "sacd_core/layout/compile.hpp"

namespace compile_test {

namespace {

using namespace layout_test;
namespace layout = sacd_core::layout;
namespace reflow = sacd_core::reflow;
using read::BytesRegion;
using read::OpaqueKind;
using read::OpaqueRegion;
using read::Region;

constexpr std::uint64_t S = kit::kSector;

// Compares positions derived from the compiled list with those the kit recorded when it wrote the
// image, so an error in the order or length of a region shows up as a shifted sector.
TEST(CompileLayout, KitDiscRegionsLieWhereTheKitPutThem) {
  kit::TempDir dir;
  kit::Layout l;
  const auto disc = import_kit(kit::sample_disc(), dir, &l);
  const auto img = layout::compile_layout(disc);
  EXPECT_EQ(img.source_path, disc.source_iso);
  const auto lsns = layout::region_lsns(img.regions);
  ASSERT_EQ(lsns.size(), img.regions.size());

  // The lengths must add up to the whole file, which rules out a dropped or doubled region even
  // where the start sectors checked below happen to agree.
  std::uint64_t total = 0;
  for (const auto& r : img.regions) total += r.byte_len();
  EXPECT_EQ(total, l.file_size());

  std::vector<std::uint64_t> toc_lsns, audio_lsns;
  for (std::size_t i = 0; i < img.regions.size(); ++i) {
    if (img.regions[i].get_if<sacd_core::area_toc::AreaToc>()) toc_lsns.push_back(lsns[i]);
    if (img.regions[i].opaque(OpaqueKind::Audio)) audio_lsns.push_back(lsns[i]);
  }
  ASSERT_EQ(l.areas.size(), 2u);
  // Each area gives its TOC-1 before its TOC-2, and all of area 0 comes before area 1.
  EXPECT_EQ(toc_lsns, (std::vector<std::uint64_t>{l.areas[0].toc1, l.areas[0].toc2, l.areas[1].toc1,
                                                    l.areas[1].toc2}));
  EXPECT_EQ(audio_lsns, (std::vector<std::uint64_t>{l.areas[0].audio_start, l.areas[1].audio_start}));
  ASSERT_TRUE(disc.tail.has_value());
  EXPECT_EQ(img.regions.back(), *disc.tail);
  EXPECT_EQ(lsns.back(), l.tail_lsn);
}

TEST(CompileLayout, EdgeCases) {
  const Region head = opaque(OpaqueKind::PreMaster, 2);
  const Region t1 = opaque(OpaqueKind::AreaToc, 1, 100);
  // Both TOC blocks are one opaque sector of the same kind, and only the offsets 100 and 200 tell
  // them apart. Without that difference, swapping them would still compare equal.
  const Region t2 = opaque(OpaqueKind::AreaToc, 1, 200);
  const Region post = opaque(OpaqueKind::AreaTocPad, 1, 300);
  const Region tail = opaque(OpaqueKind::Tail, 3, 400);
  // The source offset of 50 sectors has no bearing on the compiled position: after two head
  // sectors and one TOC sector the audio starts at 3.
  const OpaqueRegion audio{OpaqueKind::Audio, 50 * S, 4 * S};
  const OpaqueRegion no_audio{OpaqueKind::Audio, 60 * S, 0};

  struct Case {
    const char* name;
    read::Disc disc;
    std::vector<Region> regions;
    std::vector<std::uint64_t> lsns;
  };
  // Start sectors are running sums of the lengths. With post-audio they are head 0, TOC-1 at 2,
  // audio at 3, post-audio at 3 + 4 = 7, TOC-2 at 8 and tail at 9. Empty audio adds nothing, so it
  // shares sector 3 with the TOC-2 after it, yet it stays in the list.
  const std::vector<Case> cases{
      {"head alone", read::Disc{"s.iso", {head}, {}, std::nullopt}, {head}, {0}},
      {"tail last", read::Disc{"s.iso", {head}, {}, tail}, {head, tail}, {0, 2}},
      {"no post-audio", read::Disc{"s.iso", {head}, {read::DiscArea{{t1}, audio, {}, {t2}}}, std::nullopt},
       {head, t1, Region(audio), t2}, {0, 2, 3, 7}},
      {"post-audio between audio and TOC-2",
       read::Disc{"s.iso", {head}, {read::DiscArea{{t1}, audio, {post}, {t2}}}, tail},
       {head, t1, Region(audio), post, t2, tail}, {0, 2, 3, 7, 8, 9}},
      {"empty audio is still a region", read::Disc{"s.iso", {head}, {read::DiscArea{{t1}, no_audio, {}, {t2}}}, {}},
       {head, t1, Region(no_audio), t2}, {0, 2, 3, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto img = layout::compile_layout(c.disc);
    EXPECT_EQ(img.source_path, "s.iso");
    EXPECT_EQ(img.regions, c.regions);
    EXPECT_EQ(layout::region_lsns(img.regions), c.lsns);
  }
}

TEST(RegionLsns, CountWholeSectors) {
  EXPECT_TRUE(layout::region_lsns({}).empty());
  const std::vector<Region> rs{sacd_core::master_toc::MasterToc{}, sacd_core::igl::IsrcGenreList{},
                               opaque(OpaqueKind::Audio, 3), BytesRegion{OpaqueKind::PreMaster, kit::Bytes(3000)},
                               opaque(OpaqueKind::Tail, 1)};
  // The Master TOC takes one sector and the ISRC and genre list two, so the audio starts at 3 and
  // the bytes region at 6. Its 3000 bytes move the next start by one sector, to 7, as the partial
  // sector is not counted.
  EXPECT_EQ(layout::region_lsns(rs), (std::vector<std::uint64_t>{0, 1, 3, 6, 7}));
}

TEST(BlockSectors, WithAndWithoutTheTrailingPad) {
  const Region toc = sacd_core::area_toc::AreaToc{};
  const Region trl1 = sacd_core::trl1::Trl1{};
  const Region trl2 = sacd_core::trl2::Trl2{};
  const Region igl = sacd_core::igl::IsrcGenreList{};
  const Region pad4 = opaque(OpaqueKind::AreaTocPad, 4);
  const Region pad2 = BytesRegion{OpaqueKind::AreaTocPad, kit::Bytes(2 * S)};
  const Region odd = BytesRegion{OpaqueKind::AreaTocList, kit::Bytes(3000)};
  const Region odd_pad = BytesRegion{OpaqueKind::AreaTocPad, kit::Bytes(3000)};
  const std::string odd_text = "region layout is malformed - cannot derive pointers: region length 3000 is not a "
                               "multiple of the sector size 2048";
  struct Case {
    const char* name;
    std::vector<Region> block;
    std::string with_pad, without_pad;  // a count or the error's text
  };
  // The four typed records take 1 + 1 + 1 + 2 = 5 sectors, and the pad brings them to 9. Leaving
  // out the trailing pad drops the whole run of pads at the end, so a block of pads alone gives 0,
  // but a pad with a record after it still counts. An odd length is an error only if its region is
  // counted, which is why the last case still yields 1.
  const std::vector<Case> cases{
      {"empty", {}, "0", "0"},
      {"records and a trailing pad", {toc, trl1, trl2, igl, pad4}, "9", "5"},
      {"a pad inside is counted", {toc, pad2, trl1}, "4", "4"},
      {"pads only", {pad4, pad2}, "6", "0"},
      {"odd list", {toc, odd}, odd_text, odd_text},
      {"odd trailing pad left out", {toc, pad2, odd_pad}, odd_text, "1"},
  };
  // Turns a count or an error into text so that one table column can hold either outcome.
  auto shown = [](const std::expected<std::uint64_t, reflow::ReflowError>& r) {
    return r ? std::to_string(*r) : r.error().display();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag asks for the trailing pads to be left out, so false gives the full length.
    EXPECT_EQ(shown(reflow::block_sectors(c.block, false)), c.with_pad);
    EXPECT_EQ(shown(reflow::block_sectors(c.block, true)), c.without_pad);
  }
}

}  // namespace

}  // namespace compile_test
