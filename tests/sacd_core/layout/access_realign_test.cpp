// Realigning Access_Lists with the audio, on kit DST areas whose frames lie
// at sectors the test chooses: the rebuilt lists and the counts of
// misaligned entries equal what a small model of the rules gives, the
// result re-imports clean, and every refusal carries its exact text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "kit/audio.hpp"
#include "layout_support.hpp"
#include "sacd_core/layout/access_realign.hpp"
#include "sacd_core/layout/assemble.hpp"
#include "sacd_core/layout/validate.hpp"

namespace {

namespace read = sacd_core::read;
namespace reflow = sacd_core::reflow;
namespace layout = sacd_core::layout;
namespace al = sacd_core::access_list;
using reflow::ChangedAccessList;
using reflow::ReflowError;
using reflow::SeekIndexCount;

constexpr std::uint64_t S = kit::kSector;
// A list fills 32 sectors of 2048 bytes. The offsets used below split it in two: five-byte main
// entries from byte 16 on, and 27-byte detail records from byte 32768 on.
constexpr std::size_t kListBytes = 65536;

// The callback's answer decides whether the work goes on, so this one lets a call run to its end.
const auto go_on = [](std::uint64_t) { return true; };

// A two-channel DST area of `frames` frames of uneven sizes, some of them
// pushed to a fresh sector, so the frames do not lie where an even spread
// puts them.
struct DstDisc {
  kit::DiscSpec spec;
  kit::LaidAudio laid;
};

// A frame_bytes of 0 gives uneven sizes of 300 + (i * 797) % 2500 bytes, so frames 0, 1 and 4 take
// 300, 1097 and 988. Any other value is the size of every frame, which keeps the discs with
// thousands of frames small.
DstDisc dst_disc(std::uint32_t frames, std::uint8_t step, std::vector<std::uint16_t> detailed = {},
                 std::size_t frame_bytes = 0) {
  DstDisc d;
  auto& area = *d.spec.stereo;
  area.order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl, kit::BlockItem::Acc,
                kit::BlockItem::TrackText};
  area.access_step = step;
  area.access_detailed = std::move(detailed);
  kit::AudioSpec a;
  a.frame_format = 0;
  for (std::uint32_t i = 0; i < frames; ++i) {
    kit::Bytes f(frame_bytes != 0 ? frame_bytes : 300 + (i * 797) % 2500, 0x5A);
    f[0] = 0x80;
    a.frames.push_back(std::move(f));
  }
  // The highest index pushed is 30, so the list applies only when there are at least 31 frames.
  if (frames > 30) a.push_to_next_sector = {5, 17, 18, 19, 30};
  // The returned placement is kept because the expected lists are computed from these sectors, not
  // read back from the image.
  d.laid = kit::put_audio(area, a);
  return d;
}

// The range must lie inside the file: the stream state is not checked, and bytes it cannot supply
// stay zero.
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& p, std::uint64_t offset, std::size_t len) {
  std::vector<std::uint8_t> out(len);
  std::ifstream in(p, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(len));
  return out;
}

std::uint32_t get24(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 16) | (std::uint32_t{b[at + 1]} << 8) | b[at + 2];
}
// Stores the low 24 bits, high byte first, so v must not exceed 0xFFFFFF; 16,777,216 would come
// out as 0.
void put24(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 16);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  b[at + 2] = static_cast<std::uint8_t>(v);
}

// The list the rules make of `stored` for frames starting at `frame_sectors`
// (from the audio's first sector `base`), and the entries that differ.
struct Model {
  // Starts as a copy of the stored list, so the header and every byte the rules do not touch stay
  // as they were.
  std::vector<std::uint8_t> bytes;
  // Holds main entry numbers. An entry whose main bytes and detail record both differ is inserted
  // twice but counts once.
  std::set<std::size_t> changed;
};

// Frame sectors in f count from the audio's first sector, and base turns them into disc addresses.
// The step comes from the stored list itself, so it must not be 0, and f must not be empty.
Model model(const std::vector<std::uint8_t>& stored, const std::vector<std::uint32_t>& f, std::uint64_t base,
            std::uint64_t audio_sectors) {
  Model m{stored, {}};
  const std::size_t step = stored[10];
  // Rounds up, so a short last interval still gets an entry: 60 frames in steps of 10 give 59 / 10
  // + 1 = 6, and 61 frames give 7.
  const std::size_t n = (f.size() - 1) / step + 1;
  std::size_t detail = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t first = k * step;
    // An interval is full when the next entry's frame exists. With 60 frames and step 10, entry 4
    // ends at frame 50, while entry 5 has no frame 60 to end at and runs to the last audio sector
    // instead.
    const bool full = first + step < f.size();
    const std::uint64_t a = f[first], b = full ? f[first + step] : audio_sectors - 1;
    const std::size_t count = full ? step : f.size() - first;
    // The margin is the furthest any frame of the interval lies before the straight line from a to
    // b. With a = 100, b = 120 and ten frames, the line puts frame 5 at 110; if it really starts
    // at 107, the margin is at least 3.
    std::uint64_t margin = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t line = a + i * (b - a) / count;
      // Frames on or after the line add nothing, and testing first keeps the unsigned subtraction
      // from wrapping.
      if (f[first + i] < line) margin = std::max(margin, line - f[first + i]);
    }
    put24(m.bytes, 18 + 5 * k, base + a);
    // Detail records are packed in the order of the entries that own them, not by entry number. If
    // entries 1 and 3 are detailed, their records start at 32768 and 32795.
    const std::size_t record = 32768 + 27 * detail;
    if (stored[16 + 5 * k] & 0x80) {
      // Nine addresses mark the tenths of the interval; the tenth at its start is the main entry
      // itself. Step 10 takes frames first + 1 to first + 9, and step 20 would take every second
      // frame up to first + 18.
      for (std::size_t j = 1; j <= 9; ++j) put24(m.bytes, record + 3 * (j - 1), base + f[first + step / 10 * j]);
      if (!std::equal(m.bytes.begin() + record, m.bytes.begin() + record + 27, stored.begin() + record)) m.changed.insert(k);
      ++detail;
    } else {
      // The cap keeps the top bit of the first byte clear, since that bit marks an entry with a
      // detail record. Detailed entries skip this branch and keep their two leading bytes.
      margin = std::min<std::uint64_t>(margin, 0x7FFF);
      m.bytes[16 + 5 * k] = static_cast<std::uint8_t>(margin >> 8);
      m.bytes[17 + 5 * k] = static_cast<std::uint8_t>(margin);
    }
    // Compares all five bytes of the main entry, so a changed margin counts as well as a changed
    // address.
    if (!std::equal(m.bytes.begin() + 16 + 5 * k, m.bytes.begin() + 21 + 5 * k, stored.begin() + 16 + 5 * k)) {
      m.changed.insert(k);
    }
  }
  return m;
}

// The sectors are relative to the start of the audio, not addresses on the disc.
std::vector<std::uint32_t> sectors_of(const kit::LaidAudio& laid) {
  std::vector<std::uint32_t> out;
  for (const auto& f : laid.frames) out.push_back(f.sector);
  return out;
}

// Finds a list held as bytes, which is how a rebuilt one appears; the result is null if the
// block's list is still an opaque region. The pointer goes into the block, so the block must
// outlive it.
const std::vector<std::uint8_t>* bytes_of_acc(const std::vector<read::Region>& block) {
  for (const auto& r : block)
    if (const auto* b = r.get_if<read::BytesRegion>(); b && b->kind == read::OpaqueKind::Acc) return &b->bytes;
  return nullptr;
}

bool acc_is_opaque(const std::vector<read::Region>& block) {
  return std::ranges::any_of(block, [](const read::Region& r) { return r.opaque(read::OpaqueKind::Acc) != nullptr; });
}

}  // namespace

TEST(RealignAccessLists, RebuildsShiftedListsAsTheRulesSay) {
  // Entries 1 and 3 carry detail records; the last is entry 5.
  DstDisc d = dst_disc(60, 10, {1, 3});
  d.spec.stereo->access_entries = kit::AccessEntries::Even;
  kit::TempDir dir;
  kit::Layout laid;
  read::Disc disc = layout_test::import_kit(d.spec, dir, &laid);
  const kit::AreaLayout& area = laid.areas[0];
  const auto source = dir / "src.iso";
  // TOC-1's list is shifted one sector on; TOC-2's keeps the kit's even spread.
  const std::uint64_t acc1 = (area.toc1 + area.block.acc) * S, acc2 = (area.toc2 + area.block.acc) * S;
  auto shifted = file_bytes(source, acc1, kListBytes);
  for (std::size_t k = 0; k < 6; ++k) put24(shifted, 18 + 5 * k, get24(shifted, 18 + 5 * k) + 1);
  // The file is patched after the import, yet the rebuilt list must follow the patched bytes: the
  // imported disc refers to its list in the source and does not hold a copy.
  kit::patch_file(source, acc1, shifted);
  const auto spread = file_bytes(source, acc2, kListBytes);

  const auto frames = sectors_of(d.laid);
  const Model want1 = model(shifted, frames, area.audio_start, area.audio_sectors);
  const Model want2 = model(spread, frames, area.audio_start, area.audio_sectors);
  // These two checks guard the test itself: if the model found nothing to change, the comparisons
  // below would prove little.
  ASSERT_TRUE(want1.changed.contains(0)) << "the shifted list's first entry moves back";
  ASSERT_FALSE(want2.changed.empty()) << "the frames do not lie where an even spread puts them";

  std::vector<std::uint64_t> progress;
  auto got = reflow::realign_access_lists_with(disc, [&](std::uint64_t b) {
    progress.push_back(b);
    return true;
  });
  ASSERT_TRUE(got.has_value()) << got.error().display();
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ((*got)->changed, (std::vector<ChangedAccessList>{{"TOC-1", 1}, {"TOC-2", 1}}));
  const auto* rebuilt1 = bytes_of_acc((*got)->disc.areas[0].toc_1);
  const auto* rebuilt2 = bytes_of_acc((*got)->disc.areas[0].toc_2);
  ASSERT_NE(rebuilt1, nullptr);
  ASSERT_NE(rebuilt2, nullptr);
  EXPECT_EQ(*rebuilt1, want1.bytes);
  EXPECT_EQ(*rebuilt2, want2.bytes);
  ASSERT_FALSE(progress.empty());
  // Progress counts bytes of audio, so the last report equals the whole audio span.
  EXPECT_EQ(progress.back(), std::uint64_t{area.audio_sectors} * S);
  EXPECT_TRUE(std::ranges::is_sorted(progress));

  // The count covers the area and not each list: an entry misaligned in both TOC-1 and TOC-2
  // counts once, hence the union of the two sets. The 6 is the number of main entries in one list.
  std::set<std::size_t> both = want1.changed;
  both.insert(want2.changed.begin(), want2.changed.end());
  auto counted = reflow::count_misaligned_access_lists(disc, go_on);
  ASSERT_TRUE(counted.has_value()) << counted.error().display();
  ASSERT_TRUE(counted->has_value());
  EXPECT_EQ(**counted, (std::vector<SeekIndexCount>{{1, both.size(), 6}}));

  // Written and imported again: the lists read back as rebuilt, and a
  // second realignment finds nothing to change.
  const auto image = layout::compile_layout((*got)->disc);
  EXPECT_TRUE(layout::validate_layout(image.regions).empty());
  const auto out = dir / "out.iso";
  ASSERT_TRUE(layout::assemble_leaving_no_partial(image, out).has_value());
  // The old offsets still hold because a rebuilt list is exactly as long as the one it replaces.
  EXPECT_EQ(file_bytes(out, acc1, kListBytes), want1.bytes);
  EXPECT_EQ(file_bytes(out, acc2, kListBytes), want2.bytes);
  auto again = read::import_iso(out);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(layout::validate_layout(layout::compile_layout(*again).regions).empty());
  auto second = reflow::realign_access_lists_with(*again, go_on);
  ASSERT_TRUE(second.has_value() && second->has_value());
  EXPECT_TRUE((*second)->changed.empty());
  EXPECT_EQ((*second)->disc, *again);
  // A list that is already right stays a reference to the source and is not swapped for equal
  // bytes.
  EXPECT_TRUE(acc_is_opaque((*second)->disc.areas[0].toc_1));
  auto recount = reflow::count_misaligned_access_lists(*again, go_on);
  ASSERT_TRUE(recount.has_value() && recount->has_value());
  // An area with lists keeps its row even when nothing is misaligned.
  EXPECT_EQ(**recount, (std::vector<SeekIndexCount>{{1, 0, 6}}));
}

TEST(RealignAccessLists, ADiscWithoutListsIsNotRead) {
  kit::TempDir dir;
  read::Disc disc = layout_test::import_kit(kit::sample_disc(), dir);
  // A path that does not exist proves the point: opening the source would turn the expected
  // success into an error.
  disc.source_iso = dir / "gone.iso";  // never there
  bool asked = false;
  auto got = reflow::realign_access_lists_with(disc, [&](std::uint64_t) { return asked = true; });
  ASSERT_TRUE(got.has_value()) << got.error().display();
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ((*got)->disc, disc);
  EXPECT_TRUE((*got)->changed.empty());
  EXPECT_FALSE(asked);
  auto counted = reflow::count_misaligned_access_lists(disc, go_on);
  ASSERT_TRUE(counted.has_value() && counted->has_value());
  // No lists means no row at all, unlike the row with a count of 0 for an area whose lists are
  // right.
  EXPECT_TRUE((*counted)->empty());
}

TEST(RealignAccessLists, AStopAsked) {
  const DstDisc d = dst_disc(60, 10);
  kit::TempDir dir;
  const read::Disc disc = layout_test::import_kit(d.spec, dir);
  int calls = 0;
  // The comma expression counts the call and then answers false, so a second call after the
  // refusal would show up.
  auto got = reflow::realign_access_lists_with(disc, [&](std::uint64_t) { return ++calls, false; });
  ASSERT_TRUE(got.has_value()) << got.error().display();
  // A stop is not an error: the outer result holds a value, and the optional inside it is empty.
  EXPECT_FALSE(got->has_value());
  EXPECT_EQ(calls, 1);
  auto counted = reflow::count_misaligned_access_lists(disc, [](std::uint64_t) { return false; });
  ASSERT_TRUE(counted.has_value());
  EXPECT_FALSE(counted->has_value());
}

TEST(RealignAccessLists, Refusals) {
  struct Row {
    const char* name;
    DstDisc disc;
    // Changes the image file (with its layout) or the imported disc.
    std::function<void(const std::filesystem::path&, const kit::AreaLayout&)> spoil_file;
    // Runs after the import, while spoil_file runs before it, so each row can damage either what
    // the importer reads or what it produced.
    std::function<void(read::Disc&)> spoil_disc;
    std::function<ReflowError(const kit::AreaLayout&, const kit::LaidAudio&)> want;
  };
  // Applies the same edit to the lists of both TOCs, so the two still agree and the refusal cannot
  // come from a difference between them.
  const auto both_lists = [](std::function<void(std::vector<std::uint8_t>&)> f) {
    return [f](const std::filesystem::path& p, const kit::AreaLayout& a) {
      for (const std::uint32_t toc : {a.toc1, a.toc2}) {
        auto bytes = file_bytes(p, (toc + a.block.acc) * S, kListBytes);
        f(bytes);
        kit::patch_file(p, (toc + a.block.acc) * S, bytes);
      }
    };
  };
  const auto fixed = [](ReflowError e) { return [e](const kit::AreaLayout&, const kit::LaidAudio&) { return e; }; };
  const auto malformed = [](std::string text) { return ReflowError{ReflowError::MalformedLayout{std::move(text)}}; };
  const auto cannot = [](al::AccessRewriteRefusal why) {
    return ReflowError{ReflowError::AccessListCannotBeRebuilt{1, "TOC-1", why}};
  };
  // Dereferences the search result unchecked, so the block must still hold its list as an opaque
  // region, as it does just after an import.
  const auto acc_of = [](std::vector<read::Region>& block) -> read::Region& {
    return *std::ranges::find_if(block, [](const read::Region& r) { return r.opaque(read::OpaqueKind::Acc); });
  };
  // An empty spoiler leaves that stage alone; the rows with neither are already wrong as built.
  // 449 is written as bytes 1 and 193. 60 frames in steps of 10 make entries 0 to 5, so a detail
  // record on 5 sits on the last one, and 15 is not divisible by ten.
  const std::vector<Row> rows = {
      {"4500 frames in steps of 10 are 450 entries, not 449", dst_disc(4500, 10, {}, 200),
       both_lists([](auto& b) { b[9] = static_cast<std::uint8_t>(449 & 0xFF), b[8] = 449 >> 8; }), {},
       fixed(cannot(al::EntryCountMismatch{449, 450}))},
      {"Main_Step_Size 0", dst_disc(4500, 0, {}, 200), {}, {},
       fixed(malformed("area 1 TOC-1: the seek index's own Main_Step_Size does not describe this area's 4500 "
                       "frame(s): ZeroMainStepSize"))},
      {"step 15 has no tenths for a detail record", dst_disc(60, 15, {1}), {}, {},
       fixed(cannot(al::SubEntriesUndefined{1}))},
      {"a detail record on the last entry", dst_disc(60, 10, {5}), {}, {},
       fixed(cannot(al::DetailedOnLastInterval{5}))},
      {"a Track Area that starts after the audio", dst_disc(60, 10), {},
       [](read::Disc& disc) {
         // Moves the Track Area's start two sectors past the first audio sector, so the first
         // frame's address falls before the area, as the expected error's a.audio_start + 2 shows.
         layout_test::mut<sacd_core::area_toc::AreaToc>(disc.areas[0].toc_1, 0).track_start += 2;
       },
       [](const kit::AreaLayout& a, const kit::LaidAudio&) {
         return ReflowError{ReflowError::AccessListStillOutsideArea{1, a.audio_start, a.audio_start + 2, a.audio_end,
                                                                    "TOC-1"}};
       }},
      {"an audio span of 2049 bytes", dst_disc(60, 10), {}, [](read::Disc& disc) { disc.areas[0].audio.len = 2049; },
       fixed(malformed("area 1: the audio does not demultiplex into whole frames, so where each frame starts cannot "
                       "be established: Unmappable { reason: \"audio span not a whole number of sectors\" }"))},
      {"an empty audio span", dst_disc(60, 10), {}, [](read::Disc& disc) { disc.areas[0].audio.len = 0; },
       fixed(malformed("area 1 has no audio sectors"))},
      {"an Access_List cut short", dst_disc(60, 10), {},
       [&](read::Disc& disc) { std::get<read::OpaqueRegion>(acc_of(disc.areas[0].toc_2).value).len -= S; },
       fixed(ReflowError{ReflowError::AccessListUnreadable{1, "TOC-2"}})},
      {"an Access_List that does not parse", dst_disc(60, 10), {},
       [&](read::Disc& disc) {
         // The junk has the full length of a list, so the refusal comes from its content and not
         // its size.
         std::vector<std::uint8_t> junk(kListBytes, 0);
         acc_of(disc.areas[0].toc_1) = read::BytesRegion{read::OpaqueKind::Acc, junk};
       },
       fixed(ReflowError{ReflowError::AccessListUnreadable{1, "TOC-1"}})},
      {"no typed Area TOC", dst_disc(60, 10), {},
       [](read::Disc& disc) { disc.areas[0].toc_1.front() = layout_test::opaque(read::OpaqueKind::AreaToc, 1); },
       fixed(ReflowError{ReflowError::StructureNotTyped{"AreaToc (TOC-1)", 0}})},
      {"not an image", dst_disc(60, 10), {},
       [](read::Disc& disc) {
         disc = read::Disc{disc.source_iso, {layout_test::opaque(read::OpaqueKind::Whole, 600)}, {}, std::nullopt};
       },
       fixed(ReflowError{ReflowError::Unrecognised{}})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kit::TempDir dir;
    kit::Layout laid;
    // Written and imported by hand here because spoil_file has to change the image between the two
    // steps.
    kit::write(row.disc.spec, dir / "src.iso");
    laid = kit::plan(row.disc.spec).layout;
    if (row.spoil_file) row.spoil_file(dir / "src.iso", laid.areas[0]);
    auto disc = read::import_iso(dir / "src.iso");
    ASSERT_TRUE(disc.has_value());
    if (row.spoil_disc) row.spoil_disc(*disc);
    // Compared after the call to show that a refusal leaves the caller's disc as it was.
    const read::Disc kept = *disc;
    auto got = reflow::realign_access_lists_with(*disc, go_on);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), row.want(laid.areas[0], row.disc.laid)) << got.error().debug();
    EXPECT_EQ(*disc, kept);
    // Counting must refuse with the same error as realigning, so the two cannot disagree about
    // which discs they accept.
    auto counted = reflow::count_misaligned_access_lists(*disc, go_on);
    ASSERT_FALSE(counted.has_value());
    EXPECT_EQ(counted.error(), got.error());
  }
}

// The main entries that point past the largest address a list can hold.
TEST(RealignAccessLists, AnAddressPastTheField) {
  DstDisc d = dst_disc(60, 10);
  // This lies 45 sectors below 16,777,215, the largest 24-bit address, so the area starts within
  // the limit and its audio crosses it.
  d.spec.first_toc1 = 16'777'170;
  kit::TempDir dir;
  kit::Layout laid;
  const read::Disc disc = layout_test::import_kit(d.spec, dir, &laid);
  const auto& area = laid.areas[0];
  std::uint64_t first_past = 0;
  for (std::size_t k = 0; k < 6 && first_past == 0; ++k) {
    const std::uint64_t lsn = area.audio_start + d.laid.frames[k * 10].sector;
    // 0xFFFFFF itself still fits. The loop stops at the first main entry beyond it, which is the
    // address the refusal has to name.
    if (lsn > 0xFFFFFF) first_past = lsn;
  }
  ASSERT_NE(first_past, 0u) << "the frames reach past sector 16,777,215";
  auto got = reflow::realign_access_lists_with(disc, go_on);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), ReflowError(ReflowError::AccessListCannotBeRebuilt{1, "TOC-1", al::AddressOutOfField{first_past}}))
      << got.error().debug();
}

TEST(RealignAccessLists, AnImageThatCannotBeRead) {
  const DstDisc d = dst_disc(60, 10);
  kit::TempDir dir;
  const read::Disc disc = layout_test::import_kit(d.spec, dir);
  // The import has succeeded by now, so the failure arises when the realignment opens or reads the
  // audio.
  std::filesystem::remove(dir / "src.iso");
  auto got = reflow::realign_access_lists_with(disc, go_on);
  ASSERT_FALSE(got.has_value());
  // Compares the kind alone and leaves the rest of the error open.
  EXPECT_EQ(got.error().kind(), ReflowError::Kind::AccessListRealignReadFailed) << got.error().debug();
}
