// Growth and creation of an area's Track_Text on kit discs: the size it grows
// to, growth into the pads with the audio left in place, relocation of the
// audio (with and without a bridge) read back from the assembled image, the
// gates that refuse relocation, and a created Track_Text at both places the
// format allows.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "../fs/fs_support.hpp"
#include "kit/bridge.hpp"
#include "layout_support.hpp"
#include "sacd_core/layout/assemble.hpp"
#include "sacd_core/layout/grow.hpp"
#include "sacd_core/layout/validate.hpp"

namespace grow_test {

namespace {

namespace read = sacd_core::read;
namespace reflow = sacd_core::reflow;
namespace layout = sacd_core::layout;
using reflow::ReflowError;
using read::OpaqueKind;
using read::Region;
using sacd_core::area_toc::AreaToc;
using sacd_core::edit_types::EditError;
using sacd_core::master_toc::MasterToc;
using sacd_core::track_text::TrackText;

constexpr std::uint64_t S = kit::kSector;

// One two-channel area whose TOC block holds an Access_List and a Track_Text
// of `tt` sectors: 40 sectors, plus an index list of `filler` sectors and a
// web-link list of `weblink` sectors after the Track_Text.
kit::DiscSpec one_area(std::uint8_t minor, std::uint16_t filler, std::uint16_t weblink = 0, std::uint8_t tt = 3) {
  kit::DiscSpec spec;
  // This order puts the Track_Text at sector 37 of the block, after five sectors of TOC, track
  // lists and ISRC list and 32 of Access_List.
  spec.stereo->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl, kit::BlockItem::Acc,
                        kit::BlockItem::TrackText};
  spec.stereo->track_text_sectors = tt;
  spec.stereo->access_step = 250;
  spec.stereo->tracks[0].text = {{{1, "Title"}}};
  // The index list is added before the web-link list, and both follow the Track_Text, so their
  // pointers have to move when it grows.
  if (filler > 0) spec.stereo->extra_lists.push_back({kit::PointerList::Index, filler});
  if (weblink > 0) spec.stereo->extra_lists.push_back({kit::PointerList::WebLink, weblink});
  kit::set_version(spec, 1, minor);
  return spec;
}

// Finds the first region of type T. If there is none, the lookup records a failure and returns the
// block's size, and at() then throws instead of reading past the end.
template <class T>
const T& first(const std::vector<Region>& block) {
  return *block.at(layout_test::nth<T>(block)).template get_if<T>();
}
template <class T>
T& first_mut(std::vector<Region>& block) {
  return layout_test::mut<T>(block, layout_test::nth<T>(block));
}

// block_len is in bytes, while the tables below count in sectors.
std::uint64_t track_text_sectors(const std::vector<Region>& block) { return first<TrackText>(block).block_len / S; }

// Reports each issue as a test failure of its own, so a failing caller shows what is wrong with
// the layout and not merely that it is invalid.
bool valid(const read::Disc& d) {
  const auto issues = layout::validate_layout(layout::compile_layout(d).regions);
  for (const auto& i : issues) ADD_FAILURE() << i.text;
  return issues.empty();
}

TEST(GrowTrackText, GrowsStraightToTheLargestSizeTheAreaAllows) {
  struct Row {
    const char* name;
    std::uint8_t minor;
    std::uint16_t filler, weblink;
    bool weblink_before_track_text;
    std::uint64_t target;
  };
  // On 1.20 the block may reach 79 sectors, so a length of 70 leaves 9 and the text grows from 3
  // to 12. The 1.30 rows stop at 75 sectors not counting web links behind the text: 70 + 5 gives
  // 8, and with two web-link sectors 77 in all gives 10. At length 40 there is room for more, but
  // the text stops at its own limit of 32.
  const Row rows[] = {
      {"length 70 on 1.20", 20, 30, 0, false, 12},
      {"length 70 on 1.30, no web links", 30, 30, 0, false, 8},
      {"length 70 on 1.30, two-sector web links after the text", 30, 28, 2, false, 10},
      {"length 70 on 1.30, web-link pointer before the text", 30, 30, 0, true, 8},
      {"length 40 on 1.20", 20, 0, 0, false, 32},
      {"length 40 on 1.30", 30, 0, 0, false, 32},
  };
  for (const Row& row : rows) {
    kit::TempDir dir;
    read::Disc disc = layout_test::import_kit(one_area(row.minor, row.filler, row.weblink), dir);
    // Confirms the starting length that the targets are worked out from: 40 sectors plus the extra
    // lists.
    ASSERT_EQ(first<AreaToc>(disc.areas[0].toc_1).size, row.filler + row.weblink + 40u) << row.name;
    // Both TOC copies get the same pointer so that they stay consistent. Since it points in front
    // of the text, the expected size is the same as with no web links.
    if (row.weblink_before_track_text) {
      for (auto* block : {&disc.areas[0].toc_1, &disc.areas[0].toc_2})
        first_mut<AreaToc>(*block).list_pointers.track_weblink_list_ptr = 2;  // Track_List_2
    }
    auto grown = reflow::make_room_for_track_text(disc, 0);
    ASSERT_TRUE(grown.has_value()) << row.name << ": " << grown.error().display();
    EXPECT_EQ(track_text_sectors(grown->areas[0].toc_1), row.target) << row.name;
    EXPECT_EQ(track_text_sectors(grown->areas[0].toc_2), row.target) << row.name;
    // 37 is the length of the block without its Track_Text and extra lists; in the first row 30 +
    // 0 + 37 + 12 gives 79.
    EXPECT_EQ(first<AreaToc>(grown->areas[0].toc_1).size, row.filler + row.weblink + 37 + row.target) << row.name;
  }
}

TEST(GrowTrackText, NoRoomLeftIsRefusedWithTheAreaAndBothSizes) {
  struct Row {
    std::uint16_t filler;
    std::uint8_t tt;
    std::string text;
  };
  // Either limit alone is enough to refuse. The first row is exactly at 79 sectors (39 + 40) and
  // the second already past it, while the third has a block of only 69 sectors but a text that is
  // at 32.
  const Row rows[] = {
      {39, 3,
       "area 0 Area_TOC_Length is already 79 sectors and Track_Text 3 - no room to grow Track_Text (cap is 79 sectors "
       "/ Track_Text 32 sectors)"},
      {45, 3,
       "area 0 Area_TOC_Length is already 85 sectors and Track_Text 3 - no room to grow Track_Text (cap is 79 sectors "
       "/ Track_Text 32 sectors)"},
      {0, 32,
       "area 0 Area_TOC_Length is already 69 sectors and Track_Text 32 - no room to grow Track_Text (cap is 79 sectors "
       "/ Track_Text 32 sectors)"},
  };
  for (const Row& row : rows) {
    kit::TempDir dir;
    const read::Disc disc = layout_test::import_kit(one_area(20, row.filler, 0, row.tt), dir);
    auto grown = reflow::make_room_for_track_text(disc, 0);
    ASSERT_FALSE(grown.has_value()) << row.text;
    const auto* e = grown.error().get_if<ReflowError::AreaTocTooLarge>();
    ASSERT_NE(e, nullptr) << grown.error().debug();
    EXPECT_TRUE(e->stereo);
    EXPECT_EQ(grown.error().display(), row.text);
  }
}

// The audio bytes of every area of `image` compared with those of `source`,
// each at its own offset.
void expect_audio_moved(const read::Disc& source, const std::filesystem::path& image,
                        const std::vector<std::uint64_t>& by_sectors) {
  // Imports the result afresh, so the offsets compared below come from what the written image says
  // about itself and not from the disc in memory.
  auto again = read::import_iso(image);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(valid(*again));
  const auto old_bytes = fs_test::read_file(source.source_iso);
  const auto new_bytes = fs_test::read_file(image);
  ASSERT_EQ(again->areas.size(), source.areas.size());
  for (std::size_t i = 0; i < source.areas.size(); ++i) {
    const auto& was = source.areas[i].audio;
    const auto& is = again->areas[i].audio;
    ASSERT_EQ(is.len, was.len) << i;
    // by_sectors needs one entry for each area, giving the distance its audio has moved from its
    // place in the source.
    EXPECT_EQ(is.offset, was.offset + by_sectors[i] * S) << i;
    // An offset that is right proves little if other bytes were copied there, so the contents are
    // compared over the full length too.
    EXPECT_TRUE(std::equal(old_bytes.begin() + static_cast<std::ptrdiff_t>(was.offset),
                           old_bytes.begin() + static_cast<std::ptrdiff_t>(was.offset + was.len),
                           new_bytes.begin() + static_cast<std::ptrdiff_t>(is.offset)))
        << "area " << i;
  }
}

// A failed assertion here leaves only this helper, and the calling test goes on to its next check.
void assemble(const read::Disc& disc, const std::filesystem::path& out) {
  auto r = layout::assemble_leaving_no_partial(layout::compile_layout(disc), out);
  ASSERT_TRUE(r.has_value()) << r.error().display();
}

TEST(GrowTrackText, ZeroPadsGiveTheSectorsAndTheAudioStays) {
  kit::TempDir dir;
  // This is the 1.20 case of length 70, where the text grows by 9 sectors, from 3 to 12.
  kit::DiscSpec spec = one_area(20, 30);
  spec.stereo->pad_sectors = 30;
  spec.stereo->toc2_pad_sectors = 20;
  const read::Disc disc = layout_test::import_kit(spec, dir);
  auto grown = reflow::make_room_for_track_text(disc, 0);
  ASSERT_TRUE(grown.has_value()) << grown.error().display();
  const auto& a = grown->areas[0];
  // Each copy pays for its own growth: 30 - 9 = 21 sectors remain in the TOC-1 pad and 20 - 9 = 11
  // in the TOC-2 pad.
  EXPECT_EQ(reflow::area_toc_pad(a.toc_1)->len, 21 * S);
  EXPECT_EQ(reflow::area_toc_pad(a.toc_2)->len, 11 * S);
  // The sectors are taken from the front of the pad, so its offset moves up by 9 while its end
  // stays put.
  EXPECT_EQ(reflow::area_toc_pad(a.toc_1)->offset, reflow::area_toc_pad(disc.areas[0].toc_1)->offset + 9 * S);
  EXPECT_EQ(track_text_sectors(a.toc_1), 12u);
  EXPECT_EQ(a.audio, disc.areas[0].audio);
  // Both copies are held against the old TOC-1. The index list lies behind the text and moves by
  // 9, whereas track_start must not change because the audio stays where it was.
  for (const auto* block : {&a.toc_1, &a.toc_2}) {
    const auto& was = first<AreaToc>(disc.areas[0].toc_1);
    const auto& toc = first<AreaToc>(*block);
    EXPECT_EQ(toc.list_pointers.index_list_ptr, was.list_pointers.index_list_ptr + 9);
    EXPECT_EQ(toc.size, was.size + 9);
    EXPECT_EQ(toc.track_start, was.track_start);
  }
  EXPECT_TRUE(valid(*grown));
  assemble(*grown, dir / "grown.iso");
  // What the text gained the pads have lost, so the image keeps its exact size.
  EXPECT_EQ(std::filesystem::file_size(dir / "grown.iso"), std::filesystem::file_size(disc.source_iso));
  expect_audio_moved(disc, dir / "grown.iso", {0});
}

TEST(GrowTrackText, PadsThatAreNotZeroOrHeldInMemoryMoveTheAudio) {
  struct Row {
    const char* name;
    std::function<void(const std::filesystem::path&, read::Disc&)> spoil;
  };
  // Only all-zero pads that still refer to the source file may be used up. The first two rows put
  // a byte within the nine sectors the growth would need. The third has a pad that is long enough
  // and zero, but held in memory.
  const Row rows[] = {
      {"a non-zero byte in the TOC-1 pad",
       [](const std::filesystem::path& p, read::Disc& d) {
         // The file is changed after the import, so the disc in memory knows nothing of this byte.
         // The growth can notice it only by reading the pad from the source image.
         const auto* pad = reflow::area_toc_pad(d.areas[0].toc_1);
         kit::patch_file(p, pad->offset + 5 * S + 17, std::string_view("\x01", 1));
       }},
      {"a non-zero byte in the TOC-2 pad",
       [](const std::filesystem::path& p, read::Disc& d) {
         kit::patch_file(p, reflow::area_toc_pad(d.areas[0].toc_2)->offset + S - 1, std::string_view("\x02", 1));
       }},
      {"the TOC-2 pad held as bytes",
       [](const std::filesystem::path&, read::Disc& d) {
         d.areas[0].toc_2.back() = read::BytesRegion{OpaqueKind::AreaTocPad, std::vector<std::uint8_t>(30 * S, 0)};
       }},
  };
  for (const Row& row : rows) {
    kit::TempDir dir;
    kit::DiscSpec spec = one_area(20, 30);
    spec.stereo->pad_sectors = 30;
    read::Disc disc = layout_test::import_kit(spec, dir);
    // This has to come after the import and before the growth, because it changes the image file
    // or the imported disc that the growth works on.
    row.spoil(dir / "src.iso", disc);
    auto grown = reflow::make_room_for_track_text(disc, 0);
    ASSERT_TRUE(grown.has_value()) << row.name << ": " << grown.error().display();
    EXPECT_EQ(track_text_sectors(grown->areas[0].toc_2), 12u) << row.name;
    // Spoiling one pad is enough to make the audio move, even when it is the TOC-2 pad behind the
    // audio. The move is 9 sectors because only the growth of TOC-1 lies in front of the audio.
    EXPECT_EQ(first<AreaToc>(grown->areas[0].toc_1).track_start, first<AreaToc>(disc.areas[0].toc_1).track_start + 9)
        << row.name;
    assemble(*grown, dir / "grown.iso");
    expect_audio_moved(disc, dir / "grown.iso", {9});
  }
}

kit::DiscSpec sample(bool two_areas) {
  kit::DiscSpec spec = kit::sample_disc();
  if (!two_areas) spec.multichannel.reset();
  spec.zero_tail_sectors = 300;
  return spec;
}

// Works on its own copy of the spec, so the caller's spec stays without a bridge. The check is a
// non-fatal one because a fatal assertion cannot be used in a function that returns a value.
kit::DiscSpec bridged(kit::DiscSpec spec) {
  auto added = kit::add_bridge(spec, kit::whole_disc_bridge_spec(spec));
  EXPECT_TRUE(added.has_value()) << (added ? "" : added.error());
  return spec;
}

TEST(GrowTrackText, RelocationMovesEveryLaterAreaAndTheBridge) {
  fs_test::require_tools();
  for (const bool two : {false, true}) {
    for (const bool bridge : {false, true}) {
      SCOPED_TRACE(fmt::format("two areas: {}, bridge: {}", two, bridge));
      kit::TempDir dir;
      const kit::DiscSpec spec = bridge ? bridged(sample(two)) : sample(two);
      kit::Layout laid;
      const read::Disc disc = layout_test::import_kit(spec, dir, &laid);
      const std::uint64_t length = laid.areas[0].block.toc_length;
      // The text starts at 2 sectors and may take what is left up to 79, but no more than 32 in
      // all. A block of 60 sectors would give 21, and one of 40 would give 41 and so be held to
      // 32.
      const std::uint64_t target = std::min<std::uint64_t>(32, 2 + 79 - length);
      auto grown = reflow::make_room_for_track_text(disc, 0);
      ASSERT_TRUE(grown.has_value()) << grown.error().display();
      const std::uint64_t d = target - 2;
      assemble(*grown, dir / "grown.iso");
      // The first audio moves by the growth of its own TOC-1 alone. The second area lies behind
      // both TOC copies of the first, so its audio moves by twice that.
      expect_audio_moved(disc, dir / "grown.iso", two ? std::vector<std::uint64_t>{d, 2 * d} : std::vector<std::uint64_t>{d});
      if (!bridge) continue;
      // The expected files come from a disc planned with the larger text from the start.
      // Relocation must therefore leave the bridge pointing at the same sectors and lengths as if
      // the disc had been built that way.
      kit::DiscSpec want = sample(two);
      want.stereo->track_text_sectors = static_cast<std::uint8_t>(target);
      std::vector<sacd_core::fs::FsFile> files;
      for (const auto& f : kit::sacd_bridge_spec(kit::plan(want).layout).files)
        files.push_back({f.path, {{f.lsn, static_cast<std::uint32_t>(f.length)}}});
      // The ISO 9660 and UDF trees of the bridge each hold their own file positions, so each is
      // listed by an outside tool and compared separately.
      EXPECT_EQ(fs_test::isoinfo_inventory((dir / "grown.iso").string()), fs_test::sorted(files));
      const auto py = fs_test::pycdlib_listing((dir / "grown.iso").string());
      EXPECT_EQ(py.udf, fs_test::sorted(files));
    }
  }
}

TEST(GrowTrackText, RelocationGates) {
  // The spec hook changes the disc before the image is written, and the disc hook changes the
  // imported copy, which allows states the kit would not write itself. An empty hook changes
  // nothing.
  struct Row {
    const char* name;
    std::function<void(kit::DiscSpec&)> spec;
    std::function<void(read::Disc&)> disc;
    std::optional<ReflowError> refusal;  // none: the growth goes through
  };
  // Returns a reference into the disc passed in, so that a row can edit the record in place. A
  // disc without a Master TOC is an error in the test setup and throws.
  const auto master = [](read::Disc& d) -> MasterToc& {
    for (auto& r : d.master)
      if (auto* m = std::get_if<MasterToc>(&r.value)) return *m;
    throw std::logic_error("no Master TOC");
  };
  const Row rows[] = {
      {"TOC-B recorded", {}, [&](read::Disc& d) { master(d).disc_info_2.area_2_toc_4_start = 9000; },
       ReflowError::AreaTocBPresent{}},
      {"Track_List_3 after the Track_Text",
       [](kit::DiscSpec& s) { s.stereo->extra_lists.push_back({kit::PointerList::TrackList3, 1}); }, {},
       ReflowError::TrackList3Present{0}},
      {"a trailing list past Area_TOC_Length", {},
       [](read::Disc& d) {
         // The length is cut to the point where the index list begins, which puts the list just
         // outside the block. Only TOC-2 is changed, so the row also shows that the second copy is
         // checked.
         auto& toc = first_mut<AreaToc>(d.areas[0].toc_2);
         toc.size = toc.list_pointers.index_list_ptr;
       },
       ReflowError::TrailingListOutOfBounds{0}},
      {"no Track_Text",
       [](kit::DiscSpec& s) {
         // The track texts are cleared along with the block that would have carried them.
         s.stereo->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl};
         for (auto& t : s.stereo->tracks) t.text.clear();
       },
       {}, ReflowError::StructureNotTyped{"TrackText (TOC-1)", 0}},
      {"Extension data recorded", {}, [&](read::Disc& d) { master(d).disc_info_2.ext_data_start = 7000; },
       ReflowError::PostAudioAreaPresent{}},
      {"EKB1 alone", {}, [&](read::Disc& d) { master(d).disc_info_2.ekb1_start = 448; }, std::nullopt},
      {"a tail with data in the file-system area",
       [](kit::DiscSpec& s) { s.overlays.push_back({100 * S + 3, {0x42}}); }, {}, ReflowError::NonEmptyTail{}},
      {"a tail and a zero file-system area", {}, {}, std::nullopt},
  };
  for (const Row& row : rows) {
    kit::TempDir dir;
    kit::DiscSpec spec = sample(false);
    // Reduces the sample to a single one-sector index list behind the Track_Text, with one index
    // to fill it. The row that cuts Area_TOC_Length short relies on that list being there.
    spec.stereo->extra_lists.clear();
    spec.stereo->tracks[1].indexes.clear();
    spec.stereo->extra_lists.push_back({kit::PointerList::Index, 1});
    spec.stereo->tracks[1].indexes = {{0, 20, 0}};
    if (row.spec) row.spec(spec);
    read::Disc disc = layout_test::import_kit(spec, dir);
    if (row.disc) row.disc(disc);
    auto grown = reflow::make_room_for_track_text(disc, 0);
    if (row.refusal) {
      ASSERT_FALSE(grown.has_value()) << row.name;
      // Compares the whole error with its values, so a refusal for a different reason does not
      // pass.
      EXPECT_EQ(grown.error(), *row.refusal) << row.name << ": " << grown.error().debug();
    } else {
      EXPECT_TRUE(grown.has_value()) << row.name << ": " << grown.error().display();
    }
  }
  kit::TempDir dir;
  const read::Disc disc = layout_test::import_kit(sample(false), dir);
  // The disc has one area, so index 1 is the first that is out of range.
  EXPECT_EQ(reflow::make_room_for_track_text(disc, 1).error(),
            ReflowError(ReflowError::StructureNotTyped{"area index out of range", 1}));
}

TEST(CreateTrackText, GoesAfterTheListsTheFormatFixesWithAColumnPerChannel) {
  struct Row {
    const char* name;
    bool access_list;
    std::uint32_t pad;
    std::uint64_t at;
    std::uint64_t audio_moves;
  };
  // The new text takes 3 sectors, placed at 5, or at 37 when the 32-sector Access_List comes
  // first. Pads of 4 and of exactly 3 sectors are enough. A pad of 2 is not used in part: the
  // audio moves by the full 3 sectors, not by the one that is missing.
  const Row rows[] = {
      {"at 5, from the pads", false, 4, 5, 0},
      {"at 5, moving the audio", false, 2, 5, 3},
      {"at 37, from the pads", true, 3, 37, 0},
      {"at 37, moving the audio", true, 0, 37, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kit::TempDir dir;
    kit::DiscSpec spec;
    auto& a = *spec.stereo;
    // The character set codes 2, 3 and 1 are deliberately out of order, so the check on charsets
    // below shows that columns follow the declared channels and are not sorted.
    a.channels.entries = {{"en", 2}, {"ja", 3}, {"de", 1}};
    a.tracks.assign(3, kit::TrackSpec{});
    a.tracks[1].indexes = {{0, 35, 0}};
    a.order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl};
    if (row.access_list) a.order.push_back(kit::BlockItem::Acc);
    a.access_step = 250;
    a.pad_sectors = row.pad;
    a.extra_lists.push_back({kit::PointerList::WebLink, 1});
    a.tracks[0].weblink = "https://example.org/1";
    const read::Disc disc = layout_test::import_kit(spec, dir);
    const auto& was = first<AreaToc>(disc.areas[0].toc_1);
    // Creation applies only to an area without a Track_Text, so the test makes sure the kit has
    // not written one.
    ASSERT_EQ(was.list_pointers.track_text_ptr, 0);
    auto made = sacd_core::authoring::create_track_text_from_absent(disc, 0);
    ASSERT_TRUE(made.has_value()) << made.error().display();
    const auto& area = made->areas[0];
    for (const auto* block : {&area.toc_1, &area.toc_2}) {
      const auto& toc = first<AreaToc>(*block);
      EXPECT_EQ(toc.list_pointers.track_text_ptr, row.at);
      // The index and web-link lists follow the new text and move by its 3 sectors. The
      // Access_List lies in front of it, so its pointer must stay the same.
      EXPECT_EQ(toc.list_pointers.index_list_ptr, was.list_pointers.index_list_ptr + 3);
      EXPECT_EQ(toc.list_pointers.track_weblink_list_ptr, was.list_pointers.track_weblink_list_ptr + 3);
      EXPECT_EQ(toc.list_pointers.access_list_ptr, was.list_pointers.access_list_ptr);
      EXPECT_EQ(toc.size, was.size + 3);
      EXPECT_EQ(track_text_sectors(*block), 3u);
    }
    const auto& tt = first<TrackText>(area.toc_1);
    EXPECT_EQ(tt.n_text_channels, 3);
    EXPECT_EQ(tt.n_tracks, 3);
    EXPECT_EQ(tt.charsets, (std::vector{sacd_core::text::CharSet::Iso8859_1, sacd_core::text::CharSet::RisShiftJis,
                                        sacd_core::text::CharSet::Iso646}));
    // Only TOC-1 gets a column for each of the three channels; the copy in TOC-2 holds a single
    // one.
    EXPECT_EQ(first<TrackText>(area.toc_2).n_text_channels, 1);
    EXPECT_EQ(first<AreaToc>(area.toc_1).track_start, was.track_start + row.audio_moves);
    EXPECT_EQ(area.audio.offset, disc.areas[0].audio.offset);  // moved only when assembled
    EXPECT_TRUE(valid(*made));
  }
}

TEST(CreateTrackText, AnAreaThatDeclaresNoChannelGetsIso646) {
  kit::TempDir dir;
  kit::DiscSpec spec;
  auto& a = *spec.stereo;
  a.channels.entries.clear();
  a.area_text.clear();
  a.tracks.assign(2, kit::TrackSpec{});
  a.order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl};
  a.pad_sectors = 3;
  const read::Disc disc = layout_test::import_kit(spec, dir);
  // Makes sure the imported area really declares no channel, as otherwise the fallback would not
  // be what is tested.
  ASSERT_EQ(first<AreaToc>(disc.areas[0].toc_1).text_channels[0], 0);
  auto made = sacd_core::authoring::create_track_text_from_absent(disc, 0);
  ASSERT_TRUE(made.has_value()) << made.error().display();
  // With no channel to take a character set from, both copies get one ISO 646 column that still
  // covers both tracks.
  for (const auto* block : {&made->areas[0].toc_1, &made->areas[0].toc_2}) {
    const auto& tt = first<TrackText>(*block);
    EXPECT_EQ(tt.charsets, std::vector{sacd_core::text::CharSet::Iso646});
    EXPECT_EQ(tt.n_tracks, 2);
  }
  EXPECT_TRUE(valid(*made));
}

TEST(CreateTrackText, Refusals) {
  kit::TempDir dir;
  const read::Disc with_text = layout_test::import_kit(kit::sample_disc(), dir);
  EXPECT_EQ(sacd_core::authoring::create_track_text_from_absent(with_text, 0).error(),
            EditError(EditError::Sacd{"create_track_text_from_absent: area already has a Track_Text"}));
  // The sample has two areas, so index 2 is just past the end; the error carries the index and the
  // number of areas.
  EXPECT_EQ(sacd_core::authoring::create_track_text_from_absent(with_text, 2).error(),
            EditError(EditError::AreaOutOfRange{2, 2}));
  read::Disc opaque = with_text;
  auto& block = opaque.areas[0].toc_1;
  const std::size_t at = layout_test::nth<TrackText>(block);
  // Only the region is replaced, while the Area TOC keeps its non-zero pointer. A search for a
  // typed Track_Text would find nothing here, so the pointer has to be what prevents a second text
  // from being inserted.
  block[at] = read::OpaqueRegion{OpaqueKind::TrackText, 0, 2 * S};
  EXPECT_EQ(sacd_core::authoring::create_track_text_from_absent(opaque, 0).error(),
            EditError(EditError::Sacd{"create_track_text_from_absent: area declares a Track_Text_Ptr != 0 (an opaque "
                                      "block is present); refusing to insert a duplicate region"}));
}

TEST(CreateTrackText, ANonZeroHoleAfterTheNewTextIsRefused) {
  kit::TempDir dir;
  kit::DiscSpec spec;
  spec.stereo->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl};
  spec.stereo->tracks[0].weblink = "https://example.org/1";
  spec.stereo->pad_sectors = 4;
  read::Disc disc = layout_test::import_kit(spec, dir);
  // A one-sector hole between the records and the web-link list, not zero.
  for (auto* block : {&disc.areas[0].toc_1, &disc.areas[0].toc_2}) {
    // The block ends with its pad, so the web-link list is the region before the last. Putting the
    // hole at that index places it directly behind the spot where the new text goes.
    const std::size_t list = block->size() - 2;
    ASSERT_NE(block->at(list).opaque(OpaqueKind::AreaTocList), nullptr);
    std::vector<std::uint8_t> hole(S, 0);
    // The hole in TOC-1 stays all zero and only the one in TOC-2 gets a non-zero byte. The error
    // names TOC-2, which shows that a zero hole is accepted and that both copies are examined.
    hole[7] = block == &disc.areas[0].toc_2 ? 1 : 0;
    block->insert(block->begin() + static_cast<std::ptrdiff_t>(list), read::BytesRegion{OpaqueKind::AreaTocPad, hole});
  }
  auto made = sacd_core::authoring::create_track_text_from_absent(disc, 0);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().display(),
            "could not make room to fit the edit: region layout is malformed - cannot derive pointers: area 0, TOC-2: "
            "the new Track_Text would be followed by an unaccounted span that is not all zero - a reader would take "
            "those bytes for Track_Text; refusing");
}

}  // namespace

}  // namespace grow_test
