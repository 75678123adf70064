// Closing zero gaps inside TOC blocks and clearing list pointers that cannot
// name a list, on kit discs edited to carry them.
#include <gtest/gtest.h>

#include "../fs/fs_support.hpp"
#include "kit/bridge.hpp"
#include "layout_support.hpp"
#include "sacd_core/fs/transform.hpp"
#include "sacd_core/layout/assemble.hpp"
#include "sacd_core/layout/bridge_repair.hpp"
#include "sacd_core/layout/toc_gaps.hpp"
#include "sacd_core/layout/validate.hpp"

namespace toc_gaps_test {

namespace {

namespace read = sacd_core::read;
namespace reflow = sacd_core::reflow;
namespace layout = sacd_core::layout;
namespace lpr = sacd_core::list_pointer_repair;
using reflow::ClosedGap;
using reflow::ReflowError;
using read::OpaqueKind;
using read::Region;
using sacd_core::area_toc::AreaToc;
using sacd_core::master_toc::MasterToc;
using sacd_core::track_text::TrackText;

constexpr std::uint64_t S = kit::kSector;

// A two-channel area whose track has index marks (so its blocks carry an
// index list after the Track_Text) and a pad of `pad` sectors.
kit::DiscSpec indexed(std::uint32_t pad = 5) {
  kit::DiscSpec spec = kit::sample_disc();
  // One index mark on the first track is enough to give the blocks an index list, and so an index
  // pointer that has to follow the Track_Text when it moves.
  spec.stereo->tracks[0].indexes = {kit::TimeCode{0, 10, 0}};
  // The default of 5 sectors covers the two that open_gap takes and leaves a pad of 3 at the end
  // of the block.
  spec.stereo->pad_sectors = pad;
  spec.zero_tail_sectors = 300;
  return spec;
}

// Both helpers return a reference into the disc, so an edit through it changes the disc. Inserting
// into the block can invalidate the reference, so fetch it again afterwards.
AreaToc& toc_of(std::vector<Region>& block) { return layout_test::mut<AreaToc>(block, layout_test::nth<AreaToc>(block)); }
MasterToc& master_of(read::Disc& d) { return layout_test::mut<MasterToc>(d.master, layout_test::nth<MasterToc>(d.master)); }

// Opens a gap of two sectors before the Track_Text of both blocks of the
// first area, taken from the trailing pad; the pointers behind it and the
// lengths follow. `fill` is the gap's content.
void open_gap(read::Disc& d, std::uint8_t fill = 0, std::uint16_t text_ptr_extra = 0) {
  for (auto* block : {&d.areas[0].toc_1, &d.areas[0].toc_2}) {
    // The block must end in an opaque pad of at least two sectors. Taking the gap from it keeps
    // the block's total span, so nothing outside the block moves.
    std::get<read::OpaqueRegion>(block->back().value).len -= 2 * S;
    const auto text = layout_test::nth<TrackText>(*block);
    std::vector<std::uint8_t> bytes(2 * S, 0);
    // Byte 100 lies in the first of the two gap sectors; the second stays zero whatever the fill
    // is.
    bytes[100] = fill;
    block->insert(block->begin() + static_cast<std::ptrdiff_t>(text), read::BytesRegion{OpaqueKind::AreaTocPad, bytes});
    auto& toc = toc_of(*block);
    // The Track_Text moves from sector 5 to 7 and its pointer follows. A non-zero extra makes the
    // pointer miss the Track_Text, which one of the refusal cases needs.
    toc.list_pointers.track_text_ptr = static_cast<std::uint16_t>(toc.list_pointers.track_text_ptr + 2 + text_ptr_extra);
    toc.list_pointers.index_list_ptr += 2;
    // The gap lies ahead of the Track_Text and so counts towards the length, unlike the trailing
    // pad it was taken from.
    toc.size += 2;
  }
  // The Master TOC has one length for both blocks of an area, so it is raised once, outside the
  // loop.
  master_of(d).area_1_toc_size += 2;
}

TEST(CloseAreaTocGaps, TheGapMovesBehindThePad) {
  kit::TempDir dir;
  const read::Disc disc = layout_test::import_kit(indexed(), dir);
  // The cast only satisfies the helper's signature. The result is copied, so the imported disc
  // stays untouched.
  const auto original = toc_of(const_cast<read::Disc&>(disc).areas[0].toc_1);
  // The rest of the test builds on this position: the gap opens at sector 5 and pushes the
  // Track_Text to 7.
  ASSERT_EQ(original.list_pointers.track_text_ptr, 5);
  ASSERT_NE(original.list_pointers.index_list_ptr, 0);
  read::Disc gapped = disc;
  open_gap(gapped);
  ASSERT_EQ(toc_of(gapped.areas[0].toc_1).list_pointers.track_text_ptr, 7);
  const read::Disc kept = gapped;
  auto r = reflow::close_area_toc_gaps(gapped);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(gapped, kept);
  EXPECT_EQ(r->second, (std::vector<ClosedGap>{{"TOC-1", 1, 2}, {"TOC-2", 1, 2}}));
  for (std::size_t b = 0; b < 2; ++b) {
    auto& block = b == 0 ? r->first.areas[0].toc_1 : r->first.areas[0].toc_2;
    const auto& source = b == 0 ? disc.areas[0].toc_1 : disc.areas[0].toc_2;
    EXPECT_EQ(toc_of(block).list_pointers, original.list_pointers);
    EXPECT_EQ(toc_of(block).size, original.size);
    // The block is the source's with its pad split: three sectors, then the
    // two of the gap.
    ASSERT_EQ(block.size(), source.size() + 1);
    // The gap was inserted at the index the Track_Text has on the source disc, so that index finds
    // it in the gapped block. It carries its own bytes and no source offset, so the one from TOC-1
    // can be compared with both blocks.
    EXPECT_EQ(block.back(), kept.areas[0].toc_1[layout_test::nth<TrackText>(disc.areas[0].toc_1)]);
    EXPECT_EQ(block[block.size() - 2].byte_len(), 3 * S);
    // The loop starts behind the Area TOC, whose pointers and length are compared above, and stops
    // before the source's last region, the pad that is now in two pieces.
    for (std::size_t i = 1; i + 1 < source.size(); ++i) EXPECT_EQ(block[i], source[i]) << i;
  }
  for (const std::uint64_t lsn : {510u, 520u, 530u}) {
    EXPECT_EQ(read::head_region_at(r->first.master, lsn * S)->get_if<MasterToc>()->area_1_toc_size, original.size);
  }
  EXPECT_TRUE(layout::validate_layout(layout::compile_layout(r->first).regions).empty());
}

TEST(CloseAreaTocGaps, RefusalsAndADiscWithoutGaps) {
  kit::TempDir dir;
  const read::Disc disc = layout_test::import_kit(indexed(), dir);
  struct Case {
    const char* name;
    std::function<void(read::Disc&)> edit;
    ReflowError want;
  };
  // In the first case the pointer is 5 + 2 + 1 = 8, and closing the gap would give 8 - 2 = 6
  // instead of the required 5. In the second, the reported numbers are the gap's sector 5, its two
  // sectors and the byte at 100.
  const std::vector<Case> cases = {
      {"Track_Text_Ptr would become 6", [](read::Disc& d) { open_gap(d, 0, 1); },
       ReflowError::AreaTocGapMovesEnumeratedPointer{1, "TOC-1", "Track_Text_Ptr", 6}},
      {"one non-zero byte", [](read::Disc& d) { open_gap(d, 0x41); }, ReflowError::AreaTocGapNotZero{1, 5, 2, 100, "TOC-1"}},
      {"no trailing pad",
       [](read::Disc& d) {
         open_gap(d);
         // Only TOC-1 loses its pad. Without one at the end of the block, the gap's sectors have
         // nowhere to go.
         d.areas[0].toc_1.pop_back();
       },
       ReflowError::AreaTocGapNoTrailingPad{1, "TOC-1"}},
  };
  for (const auto& c : cases) {
    read::Disc d = disc;
    c.edit(d);
    const read::Disc kept = d;
    auto r = reflow::close_area_toc_gaps(d);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.want) << c.name << ": " << r.error().display();
    EXPECT_EQ(d, kept) << c.name;
  }
  // With nothing to close, the call still succeeds and returns an equal disc with an empty list.
  auto none = reflow::close_area_toc_gaps(disc);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->first, disc);
  EXPECT_TRUE(none->second.empty());
}

// A bridge image that really carries the gap: closing it moves the bridge's
// Area TOC file lengths with Area_TOC_Length, as the oracles read them.
TEST(CloseAreaTocGaps, OnABridgeImage) {
  fs_test::require_tools();
  auto spec = indexed();
  const kit::BridgeSpec bridge = kit::whole_disc_bridge_spec(spec);
  ASSERT_TRUE(kit::add_bridge(spec, bridge).has_value());
  kit::TempDir dir;
  const read::Disc disc = layout_test::import_kit(spec, dir);
  read::Disc gapped = disc;
  open_gap(gapped);
  // The gap made the Area TOCs two sectors longer, so the file lengths in the bridge must be
  // raised before the image is written. Closing the gap then has to bring them down again.
  auto written = reflow::repair_bridge_toc_lengths(gapped);
  ASSERT_TRUE(written.has_value()) << written.error().display();
  const auto gap_image = dir / "gap.iso";
  // Writing the image and importing it again puts the gap and the bridge into real source bytes,
  // so the test does not depend on regions edited in memory.
  ASSERT_TRUE(layout::assemble_leaving_no_partial(layout::compile_layout(written->first), gap_image).has_value());
  auto imported = read::import_iso(gap_image);
  ASSERT_TRUE(imported.has_value());
  // The importer takes a Track_Text behind a gap into the pad it finds
  // there; split that run back into the gap and the Track_Text the edit made.
  for (auto* block : {&imported->areas[0].toc_1, &imported->areas[0].toc_2}) {
    std::uint64_t at = 0;
    std::size_t i = 0;
    while (i < block->size() && at < 5) at += (*block)[i++].byte_len() / S;
    // The walk must land exactly on sector 5, where the gap starts. A region reaching across that
    // point would leave a larger sum and stop the test.
    ASSERT_EQ(at, 5u);
    const auto* run = (*block)[i].opaque(OpaqueKind::AreaTocPad);
    ASSERT_NE(run, nullptr);
    ASSERT_GT(run->len, 2 * S);
    const read::OpaqueRegion gap{OpaqueKind::AreaTocPad, run->offset, 2 * S};
    // Both parts are built before the block is changed, because the run pointer refers to the
    // element that is then overwritten. Their lengths add up to the run, so no sector is lost or
    // counted twice.
    const read::OpaqueRegion text{OpaqueKind::TrackText, run->offset + 2 * S, run->len - 2 * S};
    (*block)[i] = gap;
    block->insert(block->begin() + static_cast<std::ptrdiff_t>(i + 1), text);
  }
  auto r = reflow::close_area_toc_gaps(*imported);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(r->second, (std::vector<ClosedGap>{{"TOC-1", 1, 2}, {"TOC-2", 1, 2}}));
  const auto out = dir / "closed.iso";
  ASSERT_TRUE(layout::assemble_leaving_no_partial(layout::compile_layout(r->first), out).has_value());
  // The expected files come from the bridge as planned before the gap existed, so closing must
  // restore both the sector and the length of each file. Sorting removes any dependence on the
  // order in which the tools list them.
  std::vector<sacd_core::fs::FsFile> want;
  for (const auto& f : bridge.files) {
    want.push_back({f.path, {{f.lsn, static_cast<std::uint32_t>(f.length)}}});
  }
  want = fs_test::sorted(want);
  EXPECT_EQ(fs_test::isoinfo_inventory(out.string()), want);
  const auto py = fs_test::pycdlib_listing(out.string());
  EXPECT_EQ(py.iso, want);
  EXPECT_EQ(py.udf, want);
  const auto bytes = fs_test::read_file(out);
  const auto checked = sacd_core::fs::transform::verify_transformed_output(sacd_core::fs::ByteSource::memory(bytes));
  EXPECT_TRUE(checked.has_value()) << checked.error().display();
  auto again = read::import_iso(out);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(layout::validate_layout(layout::compile_layout(*again).regions).empty());
}

// ---- stale list pointers ----------------------------------------------------

struct StaleCase {
  const char* name;
  kit::DiscSpec spec;
  std::function<void(read::Disc&)> edit;
  std::vector<lpr::ClearedListPointer> want;  // with the sector relative to TOC-1's start
  bool index_cleared = false, weblink_cleared = false;
};

TEST(ClearStaleListPointers, Table) {
  // Makes an edit that applies the same pointer change to both blocks of the first area. The
  // function is captured by value because the returned edit is called long after this parameter is
  // gone.
  const auto set = [](std::function<void(sacd_core::area_toc::ListPointers&)> f) {
    return [f](read::Disc& d) {
      for (auto* block : {&d.areas[0].toc_1, &d.areas[0].toc_2}) f(toc_of(*block).list_pointers);
    };
  };
  auto v130 = indexed();
  v130.master.version = {1, 30};
  auto no_trl2 = indexed();
  // Without a TRL2 in the block, a pointer at TRL1 is expected to stay as it is and nothing is
  // reported.
  no_trl2.stereo->order = {kit::BlockItem::Trl1, kit::BlockItem::Igl, kit::BlockItem::TrackText};
  using N = lpr::NamedSector;
  using W = lpr::WhichPointer;
  // Sector 1 holds TRL1 and sector 5 the Track_Text, or the gap once open_gap has run. The case
  // that adds zero keeps the imported pointer and shows that a good one is not cleared.
  const std::vector<StaleCase> cases = {
      {"index pointer at the Track_Text", indexed(),
       set([](auto& p) { p.index_list_ptr = p.track_text_ptr; }), {{1, 5, 0, N::TrackText, true, W::IndexList}},
       true},
      {"index pointer past the Track_Text", indexed(), set([](auto& p) { p.index_list_ptr += 0; }), {}},
      {"index pointer at TRL1", indexed(), set([](auto& p) { p.index_list_ptr = 1; }),
       {{1, 1, 0, N::ListOrRecord, true, W::IndexList}}, true},
      {"index pointer at a zero gap", indexed(),
       [](read::Disc& d) {
         open_gap(d);
         // The gap covers sectors 5 and 6, so this names its second sector, and the pointer
         // open_gap had moved along is overwritten.
         for (auto* block : {&d.areas[0].toc_1, &d.areas[0].toc_2}) toc_of(*block).list_pointers.index_list_ptr = 6;
       },
       {{1, 6, 0, N::ZeroPad, true, W::IndexList}}, true},
      {"index pointer at a gap holding a byte", indexed(),
       [](read::Disc& d) {
         open_gap(d, 9);
         // The non-zero byte is in the gap's first sector, so the pointer has to be 5 for the
         // target to count as something other than zero padding.
         for (auto* block : {&d.areas[0].toc_1, &d.areas[0].toc_2}) toc_of(*block).list_pointers.index_list_ptr = 5;
       },
       {{1, 5, 0, N::Other, true, W::IndexList}}, true},
      {"no TRL2", no_trl2, set([](auto& p) { p.index_list_ptr = 1; }), {}},
      {"web link at TRL1 on v1.20", indexed(), set([](auto& p) { p.track_weblink_list_ptr = 1; }), {}},
      {"web link at TRL1 on v1.30", v130, set([](auto& p) { p.track_weblink_list_ptr = 1; }),
       {{1, 1, 0, N::ListOrRecord, true, W::TrackWebLinkList}}, false, true},
  };
  for (const auto& c : cases) {
    kit::TempDir dir;
    kit::Layout laid;
    read::Disc d = layout_test::import_kit(c.spec, dir, &laid);
    c.edit(d);
    const read::Disc kept = d;
    auto r = lpr::clear_stale_list_pointers(d);
    ASSERT_TRUE(r.has_value()) << c.name;
    EXPECT_EQ(d, kept) << c.name;
    // Every track with index marks has its Index_List_Present flag set.
    const auto flags = static_cast<std::uint32_t>(std::count_if(
        c.spec.stereo->tracks.begin(), c.spec.stereo->tracks.end(), [](const auto& t) { return !t.indexes.empty(); }));
    auto want = c.want;
    for (auto& w : want) {
      // The table gives sectors relative to the block, while the result reports disc sectors, so
      // the start of TOC-1 is added here. Flags are expected only for a cleared index pointer; a
      // cleared web-link pointer leaves that count alone.
      w.sector += laid.areas[0].toc1;
      if (w.which == W::IndexList) w.flags_cleared = flags;
    }
    EXPECT_EQ(r->second, want) << c.name;
    for (auto* block : {&r->first.areas[0].toc_1, &r->first.areas[0].toc_2}) {
      const auto& now = toc_of(*block).list_pointers;
      // TOC-1 of the edited disc serves as the reference for both blocks, which works because each
      // edit sets the pointers of both alike.
      const auto& was = toc_of(const_cast<read::Disc&>(kept).areas[0].toc_1).list_pointers;
      EXPECT_EQ(now.index_list_ptr, c.index_cleared ? 0 : was.index_list_ptr) << c.name;
      EXPECT_EQ(now.track_weblink_list_ptr, c.weblink_cleared ? 0 : was.track_weblink_list_ptr) << c.name;
      for (const auto& region : *block) {
        if (const auto* t2 = region.get_if<sacd_core::trl2::Trl2>()) {
          // The first track has an index mark, so its 0x80 flag starts out set. It must go
          // together with the index pointer and survive when the pointer stays; clearing the
          // web-link pointer does not touch it.
          EXPECT_EQ((t2->durations.at(0).track_flags & 0x80) != 0, !c.index_cleared) << c.name;
        }
      }
    }
  }
}

}  // namespace

}  // namespace toc_gaps_test
