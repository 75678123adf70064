/*
 * Tests that overwrite the Track_WebLink_List or Index_List of an area inside both of its TOC
 * blocks, and that set the per-track index list mark. Each test imports a generated disc, calls
 * the edit on one area and compares the whole area with an expected or earlier copy, so a stray
 * change in either block shows up. The list tests run from one table of slots, which pairs each
 * list with its edit function and its pointer field. An edit has three outcomes: true when the
 * area holds the list, false when the list does not fit, and an error when the input or a block is
 * unusable.
 */
#include "sacd_core/layout/lists.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "layout_support.hpp"

namespace sacd_core::authoring {
namespace {

using layout_test::import_kit;
using read::BytesRegion;
using read::OpaqueKind;
using read::OpaqueRegion;

constexpr std::uint64_t kSector = kit::kSector;

// Which list a row replaces.
struct Slot {
  // Doubles as the trace label and as text that must occur in the error for a list of ragged size,
  // so it has to match the list name the edit functions print.
  const char* name;
  kit::PointerList kit_list;
  std::function<std::expected<bool, EditError>(read::DiscArea&, std::span<const std::uint8_t>)> replace;
  // A member pointer, so the same test body can read or change the right field in the Area TOC of
  // TOC-1 and of TOC-2. The field counts sectors from the start of its own block.
  std::uint16_t area_toc::ListPointers::*pointer;
};

// The order matters: the test for shorter index lists takes the second entry by its index.
const Slot kSlots[] = {
    {"Track_WebLink_List", kit::PointerList::WebLink, replace_weblink_list_in_place,
     &area_toc::ListPointers::track_weblink_list_ptr},
    {"Index_List", kit::PointerList::Index, replace_index_list_in_place, &area_toc::ListPointers::index_list_ptr},
};

// One area of four tracks whose list of the slot's kind has `sectors`
// sectors (none for 0), with a Track_List_3 behind it so that the list is
// not the block's last member.
kit::DiscSpec disc_with_list(const Slot& slot, std::uint16_t sectors) {
  kit::DiscSpec spec;
  spec.stereo->tracks.assign(4, kit::TrackSpec{});
  // With 0 sectors the list is left out altogether, which is how the tests get a disc where no
  // such list exists.
  if (sectors > 0) spec.stereo->extra_lists.push_back({slot.kit_list, sectors});
  spec.stereo->extra_lists.push_back({kit::PointerList::TrackList3, 1});
  spec.stereo->pad_sectors = 2;
  return spec;
}

// Gives byte i the value seed + 7i, cut to 8 bits: seed 3 yields 3, 10, 17 and so on. Different
// seeds keep new list bytes apart from each other, and a length of 0 yields an empty list.
std::vector<std::uint8_t> pattern(std::uint64_t bytes, std::uint8_t seed) {
  std::vector<std::uint8_t> out(bytes);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
  return out;
}

// Returns a reference into the block, so that callers can alter a list pointer in place. The block
// must hold a parsed Area TOC.
area_toc::AreaToc& toc_of(std::vector<read::Region>& block) {
  return layout_test::mut<area_toc::AreaToc>(block, layout_test::nth<area_toc::AreaToc>(block));
}

// Index of the region starting at block sector `p`.
std::size_t region_at(const std::vector<read::Region>& block, std::uint64_t p) {
  std::uint64_t at = 0;
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (at == p) return i;
    at += block[i].byte_len() / kSector;
  }
  ADD_FAILURE() << "no region at sector " << p;
  return block.size();
}

TEST(ListsInPlace, SameSizeListIsReplacedInBothBlocks) {
  for (const Slot& slot : kSlots) {
    SCOPED_TRACE(slot.name);
    kit::TempDir dir;
    read::Disc disc = import_kit(disc_with_list(slot, 2), dir);
    read::DiscArea& area = disc.areas[0];
    const auto bytes = pattern(2 * kSector, 3);

    // The expected area is built by hand from the untouched one. Only the region under the pointer
    // changes in each block, so pointers, neighbours and pads are covered by the comparison as
    // well.
    read::DiscArea expected = area;
    for (auto* block : {&expected.toc_1, &expected.toc_2}) {
      const std::uint16_t p = toc_of(*block).list_pointers.*slot.pointer;
      // A pointer of 0 stands for no list, so going on would replace the region at the start of
      // the block.
      ASSERT_NE(p, 0);
      (*block)[region_at(*block, p)] = BytesRegion{OpaqueKind::AreaTocList, bytes};
    }

    auto r = slot.replace(area, bytes);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_TRUE(*r);
    EXPECT_EQ(area, expected);
  }
}

// A row that must leave the area exactly as it was with the given answer.
struct Unchanged {
  const char* name;
  std::uint16_t old_sectors;
  std::uint64_t new_bytes;
  // An empty list where none exists counts as done, hence true; the other rows expect false, which
  // reports a misfit without raising an error.
  bool answer;
  std::function<void(read::DiscArea&, const Slot&)> prepare;
  // The Index_List takes a shorter list into its region (below).
  bool index_list_takes_it = false;
};

TEST(ListsInPlace, ListsThatDoNotFitLeaveTheAreaAlone) {
  const Unchanged rows[] = {
      {"empty list where none exists", 0, 0, true, {}},
      {"2 sectors over 1", 1, 2 * kSector, false, {}},
      {"1 sector over 2", 2, kSector, false, {}, true},
      {"empty list where one exists", 1, 0, false, {}},
      {"TOC-2 list of another size",
       2,
       2 * kSector,
       false,
       [](read::DiscArea& a, const Slot& slot) {
         // TOC-2's list loses its second sector to a pad.
         auto& block = a.toc_2;
         // The list's index is found before its length changes, because the search relies on the
         // lengths of the regions.
         const std::size_t i = region_at(block, toc_of(block).list_pointers.*slot.pointer);
         auto& list = std::get<OpaqueRegion>(block[i].value);
         list.len = kSector;
         // The pad takes over the sector cut from the list, so the regions behind it keep their
         // places. TOC-1 still has a fitting list of 2 sectors, so an unchanged area shows that
         // TOC-2 is checked before TOC-1 is written.
         block.insert(block.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      OpaqueRegion{OpaqueKind::AreaTocPad, list.offset + kSector, kSector});
       }},
      {"pointer inside the list",
       2,
       2 * kSector,
       false,
       [](read::DiscArea& a, const Slot& slot) {
         // Moves the pointer to the second sector of the 2-sector list, where no region starts.
         for (auto* block : {&a.toc_1, &a.toc_2}) toc_of(*block).list_pointers.*slot.pointer += 1;
       }},
  };
  for (const Slot& slot : kSlots)
    for (const auto& row : rows) {
      // One sector over two is a misfit for the web link list only. The row with an empty list
      // over an existing one still runs for both, since an empty index list is not padded in.
      if (row.index_list_takes_it && slot.kit_list == kit::PointerList::Index) continue;
      SCOPED_TRACE(std::string(slot.name) + ": " + row.name);
      kit::TempDir dir;
      read::Disc disc = import_kit(disc_with_list(slot, row.old_sectors), dir);
      read::DiscArea& area = disc.areas[0];
      if (row.prepare) row.prepare(area, slot);
      const read::DiscArea before = area;
      auto r = slot.replace(area, pattern(row.new_bytes, 9));
      ASSERT_TRUE(r.has_value()) << r.error().display();
      EXPECT_EQ(*r, row.answer);
      EXPECT_EQ(area, before);
    }
}

// An index list shorter than the region it replaces is written there,
// its tail zeroed, in both blocks; the region keeps its size, so nothing
// behind it moves.
TEST(ListsInPlace, AShorterIndexListIsPaddedIntoItsRegion) {
  const Slot& slot = kSlots[1];
  kit::TempDir dir;
  read::Disc disc = import_kit(disc_with_list(slot, 3), dir);
  read::DiscArea& area = disc.areas[0];
  const auto bytes = pattern(kSector, 5);
  auto padded = bytes;
  // One sector of data and two of zeros: 2048 + 4096 = 6144 bytes, the size of the old region.
  padded.resize(3 * kSector, 0);
  read::DiscArea expected = area;
  for (auto* block : {&expected.toc_1, &expected.toc_2}) {
    const std::uint16_t p = toc_of(*block).list_pointers.*slot.pointer;
    (*block)[region_at(*block, p)] = BytesRegion{OpaqueKind::AreaTocList, padded};
  }
  auto r = slot.replace(area, bytes);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_TRUE(*r);
  EXPECT_EQ(area, expected);
}

TEST(ListsInPlace, RefusalsNameWhatIsMissingOrWrong) {
  for (const Slot& slot : kSlots) {
    SCOPED_TRACE(slot.name);
    kit::TempDir dir;
    const read::Disc disc = import_kit(disc_with_list(slot, 1), dir);

    // TOC-2 without an Area TOC, though TOC-1 would take the list.
    read::DiscArea no_toc_2 = disc.areas[0];
    // An untyped region of the same size takes the place of the parsed Area TOC, so the block
    // keeps its layout but offers no list pointer.
    no_toc_2.toc_2[layout_test::nth<area_toc::AreaToc>(no_toc_2.toc_2)] =
        OpaqueRegion{OpaqueKind::AreaToc, 0, kSector};
    const read::DiscArea before = no_toc_2;
    auto r = slot.replace(no_toc_2, pattern(kSector, 1));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), EditError(EditError::RequiredRegionMissing{"AreaToc (TOC-2 mirror)"}));
    // TOC-1 must be untouched too, or the two blocks would end up with different lists.
    EXPECT_EQ(no_toc_2, before);

    read::DiscArea no_toc_1 = disc.areas[0];
    no_toc_1.toc_1[layout_test::nth<area_toc::AreaToc>(no_toc_1.toc_1)] =
        OpaqueRegion{OpaqueKind::AreaToc, 0, kSector};
    r = slot.replace(no_toc_1, pattern(kSector, 1));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), EditError(EditError::RequiredRegionMissing{"AreaToc (TOC-1)"}));

    // A list that is not whole sectors would shift every later region.
    read::DiscArea ragged = disc.areas[0];
    // 2048 + 5 gives the 2053 bytes that the message has to name.
    r = slot.replace(ragged, pattern(kSector + 5, 1));
    ASSERT_FALSE(r.has_value());
    ASSERT_NE(r.error().get_if<EditError::Sacd>(), nullptr);
    EXPECT_NE(r.error().display().find(slot.name), std::string::npos) << r.error().display();
    EXPECT_NE(r.error().display().find("2053 bytes"), std::string::npos) << r.error().display();
    EXPECT_EQ(ragged, disc.areas[0]);
  }
}

TEST(ListsInPlace, ListSizesAreReadAtTheTocOnePointer) {
  for (const Slot& slot : kSlots) {
    SCOPED_TRACE(slot.name);
    for (std::uint16_t sectors : {0, 1, 3}) {
      kit::TempDir dir;
      read::Disc disc = import_kit(disc_with_list(slot, sectors), dir);
      const auto& block = disc.areas[0].toc_1;
      const std::uint64_t got =
          slot.kit_list == kit::PointerList::WebLink ? weblink_list_sectors(block) : index_list_sectors(block);
      EXPECT_EQ(got, sectors);
    }
  }
  // Without an Area TOC there is no pointer to follow.
  std::vector<read::Region> bare{OpaqueRegion{OpaqueKind::AreaToc, 0, kSector},
                                 OpaqueRegion{OpaqueKind::AreaTocList, kSector, kSector}};
  // The list region is there, but its place is known only through a parsed Area TOC, so the answer
  // is 0. Asked for sector 1 directly, the lookup finds its one sector; sector 0 gives 0 although
  // a region starts there.
  EXPECT_EQ(weblink_list_sectors(bare), 0u);
  EXPECT_EQ(list_region_sectors(bare, 1), 1u);
  EXPECT_EQ(list_region_sectors(bare, 0), 0u);
}

// The Track_List_2 records of both blocks.
std::vector<trl2::Trl2> track_lists_2(const read::DiscArea& a) {
  std::vector<trl2::Trl2> out;
  for (const auto* block : {&a.toc_1, &a.toc_2})
    for (const auto& r : *block)
      if (const auto* t = r.get_if<trl2::Trl2>()) out.push_back(*t);
  return out;
}

TEST(IndexListPresent, OnlyBitSevenOfEachFlagsByteChanges) {
  kit::DiscSpec spec;
  spec.stereo->tracks.assign(4, kit::TrackSpec{});
  // Together with the marks below, these cover setting and clearing: 0x00 becomes 0x80, 0x78
  // becomes 0xF8, 0x80 becomes 0x00 and 0xFF becomes 0x7F.
  const std::uint8_t flags_in[] = {0x00, 0x78, 0x80, 0xFF};
  for (std::size_t t = 0; t < 4; ++t) spec.stereo->tracks[t].track_flags = flags_in[t];
  kit::TempDir dir;
  read::Disc disc = import_kit(spec, dir);
  read::DiscArea& area = disc.areas[0];
  const auto before = track_lists_2(area);
  ASSERT_EQ(before.size(), 2u);

  const std::vector<bool> flags{true, true, false, false};
  ASSERT_TRUE(set_index_list_present(area, flags).has_value());

  const auto after = track_lists_2(area);
  ASSERT_EQ(after.size(), 2u);
  for (std::size_t b = 0; b < 2; ++b) {
    const auto old_bytes = before[b].emit();
    const auto new_bytes = after[b].emit();
    ASSERT_TRUE(old_bytes && new_bytes);
    ASSERT_EQ(old_bytes->size(), new_bytes->size());
    // Compares the emitted records byte by byte with bit 7 masked out, so a change to any other
    // bit fails, also outside the flags bytes. For 0x78 and 0xF8 the XOR is 0x80, which the mask
    // turns into 0.
    for (std::size_t i = 0; i < old_bytes->size(); ++i)
      EXPECT_EQ(((*old_bytes)[i] ^ (*new_bytes)[i]) & 0x7F, 0) << "block " << b << " byte " << i;
    for (std::size_t t = 0; t < 4; ++t) {
      EXPECT_EQ((after[b].durations[t].track_flags & 0x80) != 0, flags[t]) << "block " << b << " track " << t;
      EXPECT_EQ(after[b].durations[t].track_flags & 0x7F, flags_in[t] & 0x7F);
    }
  }
}

TEST(IndexListPresent, RefusalsChangeNothing) {
  kit::DiscSpec spec;
  spec.stereo->tracks.assign(4, kit::TrackSpec{});
  kit::TempDir dir;
  const read::Disc disc = import_kit(spec, dir);

  read::DiscArea area = disc.areas[0];
  // Three marks for four tracks: the count must match exactly, and no mark is assumed for the
  // fourth track.
  auto r = set_index_list_present(area, {true, false, true});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "Index_List_Present: Track_List_2 holds 4 track(s), the marks describe 3");
  EXPECT_EQ(area, disc.areas[0]);

  // TOC-2 without a parsed Track_List_2: TOC-1 keeps its flags too.
  area.toc_2[layout_test::nth<trl2::Trl2>(area.toc_2)] = OpaqueRegion{OpaqueKind::Trl2, 0, kSector};
  const read::DiscArea before = area;
  r = set_index_list_present(area, {true, true, true, true});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), EditError(EditError::RequiredRegionMissing{"Track_List_2 (SACDTRL2)"}));
  EXPECT_EQ(area, before);
}

}  // namespace
}  // namespace sacd_core::authoring
