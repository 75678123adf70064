// Relayout on kit discs without a bridge: where the sector numbers go when an
// area grows, what it refuses, and the small services around the bridge
// move (the sector map, restoring a block's source size, reading a span).
#include <gtest/gtest.h>

#include <fstream>

#include "kit/bridge.hpp"
#include "layout_support.hpp"
#include "sacd_core/layout/bridge_move.hpp"
#include "sacd_core/layout/bridge_windows.hpp"
#include "sacd_core/layout/relayout.hpp"
#include "sacd_core/layout/validate.hpp"
#include "sacd_core/records/access_list.hpp"

namespace relayout_test {

namespace {

namespace read = sacd_core::read;
namespace reflow = sacd_core::reflow;
namespace layout = sacd_core::layout;
namespace tr = sacd_core::fs::transform;
using reflow::ReflowError;
using read::OpaqueKind;
using read::Region;
using sacd_core::area_toc::AreaToc;
using sacd_core::master_toc::MasterToc;
using sacd_core::track_text::TrackText;
using sacd_core::trl1::Trl1;

// Bytes in one sector, 2048. Regions count bytes while TOC fields and pointers count sectors, so
// the tests multiply or divide by this wherever the two meet.
constexpr std::uint64_t S = kit::kSector;

// Two areas, each with an Access_List of 18 entries ((4500 frames - 1) / 250 + 1),
// two of them detailed.
kit::DiscSpec two_areas_with_access_lists(std::uint32_t pad = 0) {
  kit::DiscSpec spec = kit::sample_disc();
  spec.multichannel = kit::AreaSpec{};
  spec.multichannel->channel_count = 6;
  spec.multichannel->area_config = 4;
  // Both areas get the same order, tracks and lists, so one set of expectations can serve both.
  // The loop holds pointers because the two areas live inside optionals that must be edited in
  // place.
  for (auto* a : {&*spec.stereo, &*spec.multichannel}) {
    a->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl, kit::BlockItem::Acc,
                kit::BlockItem::TrackText};
    a->access_step = 250;
    // Each detailed entry adds nine addresses to the list, so two of them bring it from 18 to 36
    // addresses.
    a->access_detailed = {0, 2};
    // With no pad, growth has to move everything behind the block; with enough pad, it can be
    // taken up inside the block.
    a->pad_sectors = pad;
    a->tracks = {kit::TrackSpec{}, kit::TrackSpec{}};
  }
  return spec;
}

// The result refers into the block, so the block must outlive it and must not be resized
// meanwhile. A T has to be present, since the pointer is dereferenced unchecked.
template <class T>
const T& first(const std::vector<Region>& block) {
  return *block.at(layout_test::nth<T>(block)).template get_if<T>();
}

// Takes a sector number and turns it into the byte offset that the lookup works with. A Master TOC
// must start exactly there, as at sectors 510, 520 and 530.
const MasterToc& master_at(const read::Disc& d, std::uint64_t lsn) {
  return *read::head_region_at(d.master, lsn * S)->get_if<MasterToc>();
}

// Every address of the block's Access_List, read from the disc's bytes or
// from the source image.
std::vector<std::uint32_t> access_addresses(const std::vector<Region>& block, const std::filesystem::path& source) {
  for (const auto& r : block) {
    std::vector<std::uint8_t> bytes;
    // An opaque region holds only an offset and a length, so its bytes come from the source image.
    // A list with shifted addresses cannot be expressed that way, because the source still has the
    // old ones; it has to arrive as the bytes region handled next.
    if (const auto* o = r.opaque(OpaqueKind::Acc)) {
      bytes = *reflow::read_span(source, o->offset, o->len);
    } else if (const auto* b = r.get_if<read::BytesRegion>(); b && b->kind == OpaqueKind::Acc) {
      bytes = b->bytes;
    } else {
      continue;
    }
    const auto list = sacd_core::access_list::AccessList::parse(bytes);
    EXPECT_TRUE(list.has_value());
    std::vector<std::uint32_t> out;
    // Each address is three bytes, highest first: 01 02 03 gives 0x010203. The bytes widen to int
    // before the shift, so no high bits are lost.
    for (const auto at : list->address_field_offsets) out.push_back((bytes[at] << 16) | (bytes[at + 1] << 8) | bytes[at + 2]);
    return out;
  }
  // This records a failure but does not stop the test. The empty result then trips the caller's
  // check of the list size.
  ADD_FAILURE() << "no Access_List";
  return {};
}

std::vector<std::uint32_t> plus(std::vector<std::uint32_t> v, std::uint32_t d) {
  for (auto& x : v) x += d;
  return v;
}

TEST(Relayout, BothBlocksOfTheFirstAreaGrownBy29Sectors) {
  kit::TempDir dir;
  kit::Layout laid;
  const read::Disc disc = layout_test::import_kit(two_areas_with_access_lists(), dir, &laid);
  const auto source = dir / "src.iso";
  read::Disc edited = disc;
  // The spec has no pad, so both blocks of area 0 become 29 sectors longer and everything behind
  // each of them has to move.
  layout_test::grow_track_text(edited, 0, 29, false);
  auto relaid = reflow::relayout(edited);
  ASSERT_TRUE(relaid.has_value()) << relaid.error().display();
  const auto& was = laid.areas;
  for (std::size_t i = 0; i < 2; ++i) {
    // The first area's audio lies behind one grown block and moves by 29. The second area lies
    // behind both, so it moves by 29 + 29 = 58.
    const std::uint32_t d = i == 0 ? 29 : 58;
    const auto& area = relaid->areas[i];
    for (const auto* block : {&area.toc_1, &area.toc_2}) {
      const auto& toc = first<AreaToc>(*block);
      EXPECT_EQ(toc.track_start, was[i].audio_start + d) << i;
      EXPECT_EQ(toc.track_end, was[i].audio_end + d) << i;
      // Only the area that grew gets a new length. The second area moves as a whole and keeps its
      // own.
      EXPECT_EQ(toc.size, was[i].block.toc_length + (i == 0 ? 29 : 0)) << i;
      EXPECT_EQ(first<Trl1>(*block).track_start_address, plus(was[i].track_starts, d)) << i;
      // One source copy per area is the reference for both relaid blocks, so this also requires
      // the two copies of a list to agree.
      const auto before = access_addresses(i == 0 ? disc.areas[i].toc_1 : disc.areas[i].toc_2, source);
      ASSERT_EQ(before.size(), 18u + 2 * 9);
      EXPECT_EQ(access_addresses(*block, source), plus(before, d)) << i;
    }
  }
  // All three Master TOC copies must carry the new numbers. TOC-1 of the first area stays, its
  // TOC-2 moves by the 29 sectors TOC-1 gained, and both blocks of the second area move by 58.
  for (const std::uint64_t copy : {510u, 520u, 530u}) {
    const auto& m = master_at(*relaid, copy);
    EXPECT_EQ(m.area_1_toc_1_start, was[0].toc1) << copy;
    EXPECT_EQ(m.area_1_toc_2_start, was[0].toc2 + 29) << copy;
    EXPECT_EQ(m.area_1_toc_size, was[0].block.toc_length + 29) << copy;
    EXPECT_EQ(m.area_2_toc_1_start, was[1].toc1 + 58) << copy;
    EXPECT_EQ(m.area_2_toc_2_start, was[1].toc2 + 58) << copy;
    EXPECT_EQ(m.area_2_toc_size, was[1].block.toc_length) << copy;
  }
  EXPECT_TRUE(layout::validate_layout(layout::compile_layout(*relaid).regions).empty());
}

TEST(Relayout, GrowthIntoThePadsChangesOnlyTheLengths) {
  kit::TempDir dir;
  kit::Layout laid;
  // A pad of 30 sectors takes the growth of 29 and keeps one, so no address on the disc has to
  // change.
  const read::Disc disc = layout_test::import_kit(two_areas_with_access_lists(30), dir, &laid);
  read::Disc edited = disc;
  layout_test::grow_track_text(edited, 0, 29, true);
  auto relaid = reflow::relayout(edited);
  ASSERT_TRUE(relaid.has_value()) << relaid.error().display();
  // Put the lengths back and the disc is the edited one, region for region.
  read::Disc back = *relaid;
  for (auto* block : {&back.areas[0].toc_1, &back.areas[0].toc_2}) {
    auto& toc = layout_test::mut<AreaToc>(*block, layout_test::nth<AreaToc>(*block));
    // The length field does not count the pad: it rises by 29 although the block spans as many
    // sectors as before.
    EXPECT_EQ(toc.size, laid.areas[0].block.toc_length + 29);
    toc.size = laid.areas[0].block.toc_length;
  }
  for (const std::uint64_t copy : {510u, 520u, 530u}) {
    EXPECT_EQ(master_at(*relaid, copy).area_1_toc_size, laid.areas[0].block.toc_length + 29);
  }
  // The Master TOC is replaced whole, so the length check just above is the only one made on it
  // here. The comparison that follows then covers the areas, where any moved address would show
  // up.
  back.master = edited.master;
  EXPECT_EQ(back, edited);
}

struct RelayoutRefusal {
  const char* name;
  kit::DiscSpec spec;
  std::function<void(read::Disc&)> edit;
  ReflowError want;
};

TEST(Relayout, Refusals) {
  // Two sectors of pad let a case shorten the block by one sector and still leave a pad region at
  // its end.
  auto with_acc = two_areas_with_access_lists(2);
  auto plain = kit::sample_disc();
  plain.stereo->pad_sectors = 2;
  const std::vector<RelayoutRefusal> cases = {
      {"three areas", with_acc, [](read::Disc& d) { d.areas.push_back(d.areas[0]); }, ReflowError::TooManyAreas{3}},
      {"TOC-B addresses",
       with_acc,
       [](read::Disc& d) {
         auto& m = std::get<MasterToc>(d.master.at(layout_test::nth<MasterToc>(d.master)).value);
         m.disc_info_2.area_2_toc_4_start = 9000;
       },
       ReflowError::AreaTocBPresent{}},
      {"audio moved earlier with an Access_List", with_acc,
       [](read::Disc& d) { std::get<read::OpaqueRegion>(d.areas[0].toc_1.back().value).len -= S; },
       ReflowError::AccessListPresent{0}},
      {"an Access_List address of 0xFFFFF0 shifted by 32", with_acc,
       [](read::Disc& d) {
         for (auto* block : {&d.areas[1].toc_1, &d.areas[1].toc_2}) {
           for (auto& r : *block) {
             const auto* o = r.opaque(OpaqueKind::Acc);
             if (!o) continue;
             auto bytes = *reflow::read_span(d.source_iso, o->offset, o->len);
             // 0xFFFFF0 + 32 is 0x1000010, which no longer fits the three bytes of an address. The
             // value is put into the second area only, so the refusal must name index 1.
             bytes[18] = 0xFF, bytes[19] = 0xFF, bytes[20] = 0xF0;
             // The changed bytes must be stored in the region itself; an opaque region would be
             // read from the source again and lose the edit. Assigning in place keeps the vector's
             // size, so the loop stays valid.
             r = read::BytesRegion{OpaqueKind::Acc, bytes};
           }
         }
         // Growing only TOC-1 of the first area moves the second area by exactly 32 sectors.
         std::get<read::OpaqueRegion>(d.areas[0].toc_1.back().value).len += 32 * S;
       },
       ReflowError::AccessListPresent{1}},
      {"a declared Access_List that is absent", plain,
       [](read::Disc& d) {
         for (auto* block : {&d.areas[0].toc_1, &d.areas[0].toc_2}) {
           // The pointer claims a list at sector 5, but this disc was built without one. Once the
           // audio moves by a sector there are no addresses to adjust, so relayout must refuse.
           layout_test::mut<AreaToc>(*block, layout_test::nth<AreaToc>(*block)).list_pointers.access_list_ptr = 5;
         }
         std::get<read::OpaqueRegion>(d.areas[0].toc_1.back().value).len += S;
       },
       ReflowError::AccessListPresent{0}},
      {"audio of 3000 bytes", plain, [](read::Disc& d) { d.areas[0].audio.len = 3000; },
       ReflowError::MalformedLayout{"audio region length 3000 is not a whole number of sectors (2048)"}},
  };
  for (const auto& c : cases) {
    kit::TempDir dir;
    read::Disc disc = layout_test::import_kit(c.spec, dir);
    c.edit(disc);
    // A refusal must leave the caller's disc as it was, so the edited state is kept for comparison
    // after the call.
    const read::Disc kept = disc;
    auto r = reflow::relayout(disc);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.want) << c.name << ": " << r.error().display();
    EXPECT_EQ(disc, kept) << c.name;
  }
  // Audio moved earlier without an Access_List is laid out.
  kit::TempDir dir;
  read::Disc disc = layout_test::import_kit(plain, dir);
  std::get<read::OpaqueRegion>(disc.areas[0].toc_1.back().value).len -= S;
  auto earlier = reflow::relayout(disc);
  ASSERT_TRUE(earlier.has_value()) << earlier.error().display();
  // The pad lost one sector, so the tracks start one sector earlier than on the imported disc.
  EXPECT_EQ(first<AreaToc>(earlier->areas[0].toc_1).track_start + 1, first<AreaToc>(disc.areas[0].toc_1).track_start);
}

TEST(Relayout, NotAnImageIsUnrecognised) {
  read::Disc d;
  // A disc held as one unparsed region has no TOC or area to lay out. The 4096 bytes are two whole
  // sectors, so the length itself gives no cause for refusal.
  d.master.push_back(read::OpaqueRegion{OpaqueKind::Whole, 0, 4096});
  EXPECT_EQ(reflow::relayout(d).error(), ReflowError::Unrecognised{});
}

// ---- the sector map between two layouts -----------------------------------

layout::DiscImage image_of(std::vector<Region> regions) { return {"x", std::move(regions)}; }

TEST(LsnMapBetween, SpansGrowthAndTheThreeRefusals) {
  const auto pad = [](std::uint64_t n) { return layout_test::opaque(OpaqueKind::AreaTocPad, n); };
  const auto audio = [](std::uint64_t n) { return layout_test::opaque(OpaqueKind::Audio, n); };
  // The pad grows from 3 to 5 sectors, so the audio goes from sector 3 to 5 and the last pad from
  // 13 to 15. The flag is true for the resized first region, and growth is 17 - 15 = 2.
  const auto map = tr::lsn_map_between(image_of({pad(3), audio(10), pad(2)}), image_of({pad(5), audio(10), pad(2)}));
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->spans, (std::vector<tr::LsnSpan>{{0, 0, 3, true}, {3, 5, 10, false}, {13, 15, 2, false}}));
  EXPECT_EQ(map->growth, 2u);
  const std::string U = "unrecognised file-system layout (refusing to guess): ";
  // This pair also shrinks, from 13 sectors to 3, yet the region count is what gets reported: that
  // check has to come before the size check.
  EXPECT_EQ(tr::lsn_map_between(image_of({pad(3), audio(10)}), image_of({pad(3)})).error().display(),
            U + "3c remap: region count changed under relayout (2 -> 1)");
  EXPECT_EQ(tr::lsn_map_between(image_of({pad(3), audio(10)}), image_of({pad(3), pad(10)})).error().display(),
            U + "3c remap: region 1 kind changed under relayout (audio -> area TOC padding) - relayout must preserve "
                "region order and kind");
  EXPECT_EQ(tr::lsn_map_between(image_of({pad(3), audio(10)}), image_of({pad(2), audio(10)})).error().display(),
            U + "3c remap: disc shrank under relayout (13 -> 12)");
}

// ---- giving a block its source size back -----------------------------------

Region text_of(std::uint64_t sectors) {
  TrackText t;
  t.block_len = sectors * S;
  return t;
}

// Builds a block of one Area TOC sector, the Track_Text, then an optional list and pad, with sizes
// in sectors. A size of zero leaves the region out, which decides what the block ends in. After a
// Track_Text of 4 the list starts at sector 1 + 4 = 5, hence the pointer 5 used below.
std::vector<Region> block(std::uint64_t text, std::uint64_t pad, std::uint16_t weblink_ptr = 0,
                          std::uint64_t list = 0) {
  AreaToc toc;
  toc.list_pointers.track_text_ptr = 1;
  toc.list_pointers.track_weblink_list_ptr = weblink_ptr;
  std::vector<Region> b{toc, text_of(text)};
  if (list != 0) b.push_back(layout_test::opaque(OpaqueKind::AreaTocList, list));
  if (pad != 0) b.push_back(layout_test::opaque(OpaqueKind::AreaTocPad, pad));
  return b;
}

TEST(RestoreBlockLength, TheCasesAndTheirTexts) {
  {
    // The Track_Text returns from 12 sectors to 4, which alone brings the block from 16 sectors to
    // the source's 8, so the pad stays at 3.
    auto b = block(12, 3);
    ASSERT_TRUE(reflow::restore_block_length(b, block(4, 3)).has_value());
    EXPECT_EQ(b, block(4, 3));
  }
  {
    // A block that ends in its Track_Text: the Track_Text takes what the
    // source's pad held.
    auto b = block(12, 0);
    // Cut back to 4, the Track_Text leaves the block at 5 sectors against 13. As the last region
    // it takes the missing 8 and ends at 12 again.
    ASSERT_TRUE(reflow::restore_block_length(b, block(4, 8)).has_value());
    EXPECT_EQ(b, block(12, 0));
  }
  {
    // Track_Text 4 -> 12 while the pad shrank by 8: the pad gets them back.
    auto b = block(12, 2);
    ASSERT_TRUE(reflow::restore_block_length(b, block(4, 10)).has_value());
    EXPECT_EQ(b, block(4, 10));
  }
  {
    // The web-link list the pointer names gets its source length back.
    auto b = block(4, 1, 5, 3);
    ASSERT_TRUE(reflow::restore_block_length(b, block(4, 1, 5, 2)).has_value());
    EXPECT_EQ(b, block(4, 1, 5, 2));
  }
  // The Track_Text already has its source length, so the two extra sectors sit in the pad. An
  // excess like this is refused and not cut from the pad.
  auto grew = block(4, 5);
  EXPECT_EQ(reflow::restore_block_length(grew, block(4, 3)).error(),
            "the edited block spans 10 Sectors against 8 in the source after Track_Text and the web-link list got "
            "their source lengths back - it grew by something else");
  auto no_pad = block(4, 0);
  // The block now ends in a region that may not be stretched, and 1 + 4 + 2 = 7 sectors leave it
  // one short of the source.
  no_pad.push_back(read::OpaqueRegion{OpaqueKind::Igl, 0, 2 * S});
  EXPECT_EQ(reflow::restore_block_length(no_pad, block(4, 3)).error(),
            "the edited block spans 7 Sectors against 8 in the source and does not end in a pad, a list or Track_Text "
            "that could take the difference");
}

// ---- reading a span of the source -----------------------------------------

TEST(ReadSpan, ExactBytesOrTheReadText) {
  kit::TempDir dir;
  const auto path = dir / "f.bin";
  std::vector<std::uint8_t> bytes(5000);
  // The pattern repeats only after 256 bytes, so a span read from a slightly wrong offset would
  // not match.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before the first read.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 5000);
  EXPECT_EQ(*reflow::read_span(path, 100, 50), std::vector<std::uint8_t>(bytes.begin() + 100, bytes.begin() + 150));
  // A length of zero is a valid request and gives an empty vector, not an error.
  EXPECT_EQ(*reflow::read_span(path, 4000, 0), std::vector<std::uint8_t>{});
  // The span would end at byte 5010 of a 5000-byte file. The ten bytes that exist must not come
  // back as a short result.
  const auto past = reflow::read_span(path, 4990, 20);
  ASSERT_FALSE(past.has_value());
  EXPECT_TRUE(past.error().starts_with("read 20 bytes at 4990: ")) << past.error();
  const auto missing = reflow::read_span(dir / "none", 0, 1);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("open " + (dir / "none").string() + ": ")) << missing.error();
}

}  // namespace

}  // namespace relayout_test
