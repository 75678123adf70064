// Placing a resized web-link list on kit discs: growth from zero pads with
// the audio in place, growth that moves the audio, a shorter list leaving a
// zero pad, a first list, a TOC-2 without a list to reuse, and the refusals.
#include <gtest/gtest.h>

#include "layout_support.hpp"
#include "sacd_core/layout/grow.hpp"
#include "sacd_core/layout/validate.hpp"
#include "sacd_core/layout/weblink_place.hpp"

namespace weblink_place_test {

namespace {

namespace read = sacd_core::read;
namespace reflow = sacd_core::reflow;
using read::OpaqueKind;
using read::Region;
using sacd_core::area_toc::AreaToc;
using sacd_core::authoring::place_weblink_list;
using sacd_core::edit_types::EditError;

constexpr std::uint64_t S = kit::kSector;

std::vector<std::uint8_t> list_of(std::uint64_t sectors) {
  std::vector<std::uint8_t> b(sectors * S, 0);
  const std::string_view sig = "SACD_WLL";
  std::copy(sig.begin(), sig.end(), b.begin());
  b[sectors * S - 1] = static_cast<std::uint8_t>(sectors);
  return b;
}

// Two areas on a 1.30 disc; the first carries a web-link list of `sectors`
// (none for 0) after its index list.
kit::DiscSpec spec_with(std::uint16_t sectors, std::uint32_t pad_1, std::uint32_t pad_2) {
  kit::DiscSpec spec = kit::sample_disc();
  spec.multichannel->channel_count = 6;
  spec.multichannel->area_config = 4;
  if (sectors > 0) spec.stereo->extra_lists.push_back({kit::PointerList::WebLink, sectors});
  spec.stereo->pad_sectors = pad_1;
  spec.stereo->toc2_pad_sectors = pad_2;
  kit::set_version(spec, 1, 30);
  return spec;
}

template <class T>
const T& first(const std::vector<Region>& block) {
  return *block.at(layout_test::nth<T>(block)).template get_if<T>();
}

// The bytes of the list the block's pointer names, when held in memory.
std::vector<std::uint8_t> list_bytes_at_pointer(const std::vector<Region>& block) {
  const std::uint16_t p = first<AreaToc>(block).list_pointers.track_weblink_list_ptr;
  std::uint64_t at = 0;
  for (const auto& r : block) {
    if (at == p) {
      const auto* b = r.get_if<read::BytesRegion>();
      return b && b->kind == OpaqueKind::AreaTocList ? b->bytes : std::vector<std::uint8_t>{};
    }
    at += r.byte_len() / S;
  }
  return {};
}

TEST(PlaceWebLinks, TheListGoesBeforeThePadsAndThePadsOrTheAudioGiveTheRoom) {
  struct Row {
    const char* name;
    std::uint16_t old_sectors;
    std::uint64_t new_sectors;
    std::uint32_t pad_1, pad_2;
    bool spoil_pad;               // a non-zero byte in the TOC-2 pad
    bool toc_2_without_list;      // TOC-2 holds zeros where TOC-1 holds the list
    std::uint64_t pad_after_1, pad_after_2;  // sectors of each trailing pad run afterwards
    std::uint64_t moves_0, moves_1;          // sectors each area's audio moves
  };
  const Row rows[] = {
      {"1 to 2 sectors from zero pads", 1, 2, 10, 6, false, false, 9, 5, 0, 0},
      {"1 to 2 sectors with a non-zero pad", 1, 2, 10, 6, true, false, 10, 6, 1, 2},
      {"3 to 1 sectors", 3, 1, 4, 4, false, false, 6, 6, 0, 0},
      {"a first list of 1 sector", 0, 1, 4, 4, false, false, 3, 3, 0, 0},
      {"TOC-2 has nothing to reuse", 2, 2, 1, 1, false, true, 1, 3, 0, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kit::TempDir dir;
    kit::Layout laid;
    read::Disc disc = layout_test::import_kit(spec_with(row.old_sectors, row.pad_1, row.pad_2), dir, &laid);
    if (row.spoil_pad) kit::patch_file(dir / "src.iso", (laid.areas[0].toc2 + laid.areas[0].toc2_sectors - 1) * S + 9, "x");
    if (row.toc_2_without_list) {
      auto& block = disc.areas[0].toc_2;
      layout_test::mut<AreaToc>(block, 0).list_pointers.track_weblink_list_ptr = 0;
      auto& list = std::get<read::OpaqueRegion>(block.at(block.size() - 2).value);
      ASSERT_EQ(list.kind, OpaqueKind::AreaTocList);
      list.kind = OpaqueKind::AreaTocPad;
    }
    const auto list = list_of(row.new_sectors);
    auto placed = place_weblink_list(disc, 0, list);
    ASSERT_TRUE(placed.has_value()) << placed.error().display();
    const auto& a = placed->areas[0];
    for (const auto* block : {&a.toc_1, &a.toc_2}) {
      const bool toc_2 = block == &a.toc_2;
      const auto& toc = first<AreaToc>(*block);
      EXPECT_EQ(list_bytes_at_pointer(*block), list) << "TOC-" << (toc_2 ? 2 : 1);
      // Right before the pads.
      EXPECT_EQ(toc.list_pointers.track_weblink_list_ptr + row.new_sectors, toc.size);
      EXPECT_EQ(reflow::pad_run_sectors(*block), toc_2 ? row.pad_after_2 : row.pad_after_1);
    }
    EXPECT_EQ(first<AreaToc>(a.toc_1).track_start, laid.areas[0].audio_start + row.moves_0);
    EXPECT_EQ(first<AreaToc>(placed->areas[1].toc_1).track_start, laid.areas[1].audio_start + row.moves_1);
    const auto issues = sacd_core::layout::validate_layout(sacd_core::layout::compile_layout(*placed).regions);
    for (const auto& i : issues) ADD_FAILURE() << i.text;
  }
}

TEST(PlaceWebLinks, Refusals) {
  kit::TempDir dir;
  kit::DiscSpec spec = spec_with(1, 0, 0);
  spec.stereo->extra_lists.insert(spec.stereo->extra_lists.begin(), {kit::PointerList::Index, 70});
  const read::Disc near_cap = layout_test::import_kit(spec, dir);
  ASSERT_EQ(first<AreaToc>(near_cap.areas[0].toc_1).size, 78);
  auto refused = place_weblink_list(near_cap, 0, list_of(3));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(),
            "field TrackWebLinkList.block is 6144 bytes after encoding - exceeds the 4096-byte on-disc slot");

  kit::TempDir dir_2;
  kit::DiscSpec with_tl3 = spec_with(1, 4, 4);
  with_tl3.stereo->extra_lists.push_back({kit::PointerList::TrackList3, 1});
  const read::Disc tl3 = layout_test::import_kit(with_tl3, dir_2);
  EXPECT_EQ(place_weblink_list(tl3, 0, list_of(2)).error().display(),
            "cannot place Track_WebLink_List: the area carries Track_List_3 or Set_Of_PlayLists, which this path does "
            "not model");
  EXPECT_EQ(place_weblink_list(tl3, 2, list_of(2)).error(), EditError(EditError::AreaOutOfRange{2, 2}));
}

}  // namespace

}  // namespace weblink_place_test
