// The ISRC and genre list, Index_List, Track_WebLink_List and
// Index_List_Present checks on clean kit areas carrying all four, with one
// byte of a list broken in both TOC copies, and on hand-edited discs.
#include <gtest/gtest.h>

#include <functional>

#include "audio_discs.hpp"
#include "fixture.hpp"
#include "sacd_core/conformance/lists.hpp"

namespace lists_test {

namespace {

namespace read = sacd_core::read;
using fixture::fail;
using fixture::io;
using fixture::na;
using fixture::Outcomes;
using fixture::pass;
using fixture::undecided;

// Runs a range of conformance entries over a disc and compares the full map from id to outcome, so
// a broken rule must change its own entries and leave the rest at pass. Expected maps start from
// all_pass and overlay the differences with fixture::with. The table test changes the kit spec
// before the build and bytes after it, both ahead of import, so file and parsed disc agree. The
// last test edits copies of an imported disc and finally deletes the image, which separates what
// is judged from the file from what is judged from parsed regions.
constexpr std::uint64_t S = kit::kSector;
// The runs and the expected maps share these bounds; maps that cover different ids would not
// compare equal.
constexpr std::size_t kFirst = 140, kLast = 163;

// With an empty path the entries that read the file have nothing to open, which the tests expect
// as na rather than as an io error.
Outcomes family(const read::Disc& disc, const std::optional<std::filesystem::path>& path) {
  return fixture::run_positions(fixture::ConformanceCtx(disc, path), kFirst, kLast);
}

Outcomes all_pass() { return fixture::all_of(kFirst, kLast, pass()); }

// The ids of a family (the part before the full stop) among positions 140..163.
Outcomes family_ids(std::string_view fam, const fixture::CheckOutcome& o) {
  // The outcome passed to all_of serves just to list the ids. The match is a plain prefix, so
  // "index_list" does not take in track_flags.ilp_matches_index_ptr, which depends on the same
  // list and has to be named separately.
  Outcomes out;
  for (const auto& [id, _] : fixture::all_of(kFirst, kLast, o))
    if (id.starts_with(fam)) out.emplace(id, o);
  return out;
}

// The result counts sectors from the start of the TOC block. A missing list throws, since a
// made-up number would lead to patching unrelated bytes.
std::uint32_t list_sector(const kit::AreaLayout& a, kit::PointerList which) {
  for (const auto& l : a.block.lists)
    if (l.which == which) return l.offset;
  throw std::logic_error("no such list");
}

// Writes `value` at byte `at` of a block member of area 1, in both TOC blocks.
void patch_both(kit::Bytes& b, const kit::AreaLayout& a, std::uint32_t sector, std::size_t at, const kit::Bytes& value) {
  // at may run past one sector: byte 3000 of the ISRC and genre list lands in its second sector,
  // at 3000 - 2048 = 952. Both copies get the same bytes so that they stay equal.
  kit::patch(b, (a.toc1 + sector) * S + at, value);
  kit::patch(b, (a.toc2 + sector) * S + at, value);
}

TEST(ListChecks, CleanListsPassAndFileHeldListsNeedThePath) {
  auto m = fixture::imaged(audio_discs::dst_two_areas());
  EXPECT_EQ(family(m.disc, m.path), all_pass());
  // Without a path the file-held pointer lists are absent and their areas passed over.
  const Outcomes without = fixture::with(
      fixture::with(all_pass(), family_ids("index_list", na())),
      fixture::with(family_ids("weblink", na()), {{"igl.signature", na()}, {"track_flags.ilp_matches_index_ptr", na()}}));
  // Of the igl entries the signature alone turns to na, because the others are judged from the
  // list parsed at import.
  EXPECT_EQ(family(m.disc, std::nullopt), without);
  // Plain areas without pointer lists: only the ISRC and genre list and the ILP rule apply.
  auto plain = fixture::imaged(audio_discs::plain(3));
  // The ILP rule still passes here: with no Index_List and no ILP bit set, both sides agree.
  EXPECT_EQ(family(plain.disc, plain.path),
            fixture::with(all_pass(), fixture::with(family_ids("index_list", na()), family_ids("weblink", na()))));
}

// spec runs before the build and patch after it; an empty function skips that stage. changes holds
// the entries that differ from pass, so an empty map marks an accepted edge case.
struct Row {
  std::string name;
  std::function<void(kit::DiscSpec&)> spec;
  std::function<void(kit::Bytes&, const kit::Layout&)> patch;
  Outcomes changes;
};

// Time codes are minute, second and frame at 75 frames a second, so {0, 1, 30} is 75 + 30 = 105
// and 30:00:01 is 30 * 60 * 75 + 1 = 135001. Track 2 covers 75..150, so a code at 75 is too early
// and one at 150 is already too late. One bad byte can break several rules, and the row then names
// each of them.
TEST(ListChecks, EachBrokenRuleFailsWithItsText) {
  // The sector is looked up when the row runs, since the layout is not known before the build.
  // Index_Ptr values take two bytes each from byte 8, so at = 10 is Index_Ptr[2].
  const auto idx = [](std::size_t at, kit::Bytes v) {
    return [at, v](kit::Bytes& b, const kit::Layout& l) {
      patch_both(b, l.areas[0], list_sector(l.areas[0], kit::PointerList::Index), at, v);
    };
  };
  // The pointers are laid out as in the Index_List, so at = 8 is that of track 1. A WebLink_String
  // must have its NUL within 128 bytes: 127 letters before a zero byte pass, 128 letters fail.
  const auto wll = [](std::size_t at, kit::Bytes v) {
    return [at, v](kit::Bytes& b, const kit::Layout& l) {
      patch_both(b, l.areas[0], list_sector(l.areas[0], kit::PointerList::WebLink), at, v);
    };
  };
  // ISRC codes start at byte 8 and take 12 bytes each, so 8 + 11 is the last byte of ISRC[1].
  const auto igl = [](std::size_t at, kit::Bytes v) {
    return [at, v](kit::Bytes& b, const kit::Layout& l) { patch_both(b, l.areas[0], l.areas[0].block.igl, at, v); };
  };
  // t counts from 0 while the messages count from 1, so track(1, ...) changes Track 2. It needs a
  // spec with a stereo area, which is area 1 of the layout.
  const auto track = [](std::size_t t, std::function<void(kit::TrackSpec&)> f) {
    return [t, f](kit::DiscSpec& d) { f(d.stereo->tracks[t]); };
  };
  // Track 2's Index_List entry: 524 holds the count, its codes follow.
  const std::vector<Row> rows = {
      {"an index at the track start", track(1, [](auto& t) { t.indexes = {{0, 1, 0}}; }), {},
       {{"index_list.start_tc_after_track_start",
         fail("Index_Start_TC #2 of track 2 is at frame 75, which is not after the track's own start (75); the stored "
              "codes begin at Index 2 and Index 1 IS the track start")}}},
      {"two equal codes", track(1, [](auto& t) { t.indexes = {{0, 1, 30}, {0, 1, 30}}; }), {},
       {{"index_list.start_tc_increasing",
         fail("Index_Start_TC #3 of track 2 is at frame 105, not after #2 at frame 105 - the stored codes are the starts "
              "of Index 2, 3, ... in order")}}},
      {"a code at start plus length", track(1, [](auto& t) { t.indexes = {{0, 2, 0}}; }), {},
       {{"index_list.start_tc_within_track",
         fail("Index_Start_TC #2 of track 2 is at frame 150, at or past the end of that track (75..150) - an index "
              "belongs to its own track")}}},
      {"a code of FF FF FF leaves the track out, in both areas",
       [](kit::DiscSpec& d) {
         // One FF FF FF code drops the whole track, even beside a good code as in the multichannel
         // area. Both areas are changed because a track with usable codes in either one would
         // still give the rules something to judge.
         d.stereo->tracks[1].indexes = {{0xFF, 0xFF, 0xFF}};
         d.multichannel->tracks[1].indexes = {{0, 1, 30}, {0xFF, 0xFF, 0xFF}};
       },
       {},
       {{"index_list.start_tc_after_track_start", na()}, {"index_list.start_tc_increasing", na()},
        {"index_list.start_tc_within_track", na()}}},
      {"N_Stored_Indexes 0", {}, idx(524, {0}),
       {{"index_list.index_ptr_zero_iff_no_index",
         fail("Index_Ptr[2] = 524 but N_Stored_Indexes = 0 - a pointer must be 0 exactly when no Index is stored")},
        {"index_list.n_stored_indexes_range", fail("N_Stored_Indexes for track 2 is 0, must be in 1..=254")}}},
      {"N_Stored_Indexes 255", {}, idx(524, {255}),
       {{"index_list.n_stored_indexes_range", fail("N_Stored_Indexes for track 2 is 255, must be in 1..=254")},
        // 255 codes from byte 525 run into the zero bytes after the two stored ones.
        {"index_list.start_tc_after_track_start",
         fail("Index_Start_TC #4 of track 2 is at frame 0, which is not after the track's own start (75); the stored "
              "codes begin at Index 2 and Index 1 IS the track start")},
        {"index_list.start_tc_increasing",
         fail("Index_Start_TC #4 of track 2 is at frame 0, not after #3 at frame 149 - the stored codes are the starts "
              "of Index 2, 3, ... in order")}}},
      {"the first pointer at 526", {}, idx(10, kit::be16(526)),
       {{"index_list.first_nonzero_ptr_524", fail("first non-zero Index_Ptr is 526, must be 524")},
        // Read from 526, the count is 1 and the code 30:00:01.
        {"index_list.start_tc_within_track",
         fail("Index_Start_TC #2 of track 2 is at frame 135001, at or past the end of that track (75..150) - an index "
              "belongs to its own track")}}},
      {"no stored index", {}, idx(10, kit::be16(0)),
       {{"index_list.present_has_index",
         fail("Index_List is present but no track has a stored Index (every Index_Ptr is zero)")},
        {"track_flags.ilp_matches_index_ptr",
         fail("Track 2 has Index_List_Present = true but Index_Ptr is zero - the ILP bit must be set exactly when the "
              "track has a stored Index")}}},
      {"an Index_List reserved byte", {}, idx(400, {1}),
       {{"index_list.reserved_zero", fail("Index_List Reserved region (bytes 12..524) is non-zero")}}},
      {"ILP without an index", track(0, [](auto& t) { t.track_flags = 0x80; }), {},
       {{"track_flags.ilp_matches_index_ptr",
         fail("Track 1 has Index_List_Present = true but Index_Ptr is zero - the ILP bit must be set exactly when the "
              "track has a stored Index")}}},
      {"an index without ILP", {},
       [](kit::Bytes& b, const kit::Layout& l) { patch_both(b, l.areas[0], l.areas[0].block.trl2, 1031 + 4, {0}); },
       {{"track_flags.ilp_matches_index_ptr",
         fail("Track 2 has Index_List_Present = false but Index_Ptr is non- zero - the ILP bit must be set exactly when "
              "the track has a stored Index")}}},
      {"a web link at 524 without a NUL", {}, wll(524, kit::Bytes(128, 'x')),
       {{"weblink.ptr_zero_iff_absent",
         fail("Track_WL_Start_Ptr[1] = 524 but no valid WebLink_String is at that offset - a non-zero pointer must "
              "resolve to a WebLink_String, which may be zero-length")}}},
      {"a NUL as the 128th byte", {}, wll(524, kit::Bytes(127, 'x')), {}},
      {"a web link pointer at 520", {}, wll(8, kit::be16(520)),
       {{"weblink.first_nonzero_ptr_524", fail("first non-zero Track_WL_Start_Ptr is 520, must be 524")},
        {"weblink.ptr_zero_iff_absent",
         fail("Track_WL_Start_Ptr[1] = 520 but no valid WebLink_String is at that offset - a non-zero pointer must "
              "resolve to a WebLink_String, which may be zero-length")}}},
      {"no web link", {},
       [](kit::Bytes& b, const kit::Layout& l) {
         const auto s = list_sector(l.areas[0], kit::PointerList::WebLink);
         // Four zero bytes from byte 8 clear the two-byte pointers of both tracks; the reserved
         // region begins right behind them at 12.
         patch_both(b, l.areas[0], s, 8, kit::Bytes(4, 0));
       },
       {{"weblink.present_has_link",
         fail("Track_WebLink_List is present but no track has a WebLink (every Track_WL_Start_Ptr is zero)")}}},
      {"a Track_WebLink_List reserved byte", {}, wll(12, {1}),
       {{"weblink.reserved_zero", fail("Track_WebLink_List Reserved region (bytes 12..524) is non-zero")}}},
      {"an ISRC of twelve zero digits", track(0, [](auto& t) { t.isrc = "000000000000"; }), {},
       {{"igl.isrc_iso3901",
         fail("ISRC[1] is \"000000000000\", which is not an ISO 3901 code (2 letters, then 3 letters or digits, then 7 "
              "digits)")}}},
      {"an ISRC with invalid UTF-8", {}, igl(8, {0xC3, 0x28}),
       {{"igl.isrc_iso3901",
         fail("ISRC[1] is \"\xEF\xBF\xBD(ABC2400001\", which is not an ISO 3901 code (2 letters, then 3 letters or digits, "
              "then 7 digits)")}}},
      {"an ISRC partly NUL", {}, igl(8 + 11, {0}),
       {{"igl.isrc_unused_all_nul",
         fail("ISRC[1] has some but not all NUL bytes - an unused ISRC must be all 12 bytes NUL")}}},
      {"an ISRC of twelve zero bytes", track(0, [](auto& t) { t.isrc.clear(); }), {}, {}},
      {"General genre 30", track(0, [](auto& t) { t.genre_index = 30; }), {},
       {{"igl.genre_general_index_defined",
         fail("Genre_Code[1] is a General-table code with Genre_Index = 30 (the General genre table defines 1..29; 0 "
              "and 30..65535 are Reserved)")}}},
      {"table 0 with index 5", track(1, [](auto& t) { t.genre_index = 5; }), {},
       {{"igl.genre_unused_zero",
         fail("Genre_Code[2] has Genre_Table == 0 but its 4 bytes are not all zero - an unused Genre must be all-zero")}}},
      {"an IGL reserved byte", {}, igl(3000, {1}),
       {{"igl.reserved_zero", fail("SACD_IGL reserved region(s) (ISRC array end..3072, Genre array end..4096) are non-zero")}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kit::DiscSpec spec = audio_discs::dst_two_areas();
    if (row.spec) row.spec(spec);
    kit::Image img = kit::build(spec);
    if (row.patch) row.patch(img.bytes, img.layout);
    // Importing after the patch gives the parsed disc and the file the same bytes.
    auto m = fixture::imaged(img.bytes, img.layout);
    EXPECT_EQ(family(m.disc, m.path), fixture::with(all_pass(), row.changes));
  }
}

// Each block edits its own copy of m.disc but shares the image file, which is why the removal
// comes last: the runs before it still read the lists from that file.
TEST(ListChecks, ListLengthsUnparsedListsAndReadFailures) {
  auto m = fixture::imaged(audio_discs::dst_two_areas());
  // Lists held in the file appear in toc_1 as opaque regions, found here by their byte offset. The
  // returned reference points into d, so d must outlive it and its regions must not be added or
  // removed meanwhile.
  const auto list_region = [](read::Disc& d, std::size_t area, kit::PointerList which, const kit::Layout& l) -> read::OpaqueRegion& {
    const std::uint64_t at = (l.areas[area].toc1 + list_sector(l.areas[area], which)) * S;
    for (auto& r : d.areas[area].toc_1)
      if (auto* o = std::get_if<read::OpaqueRegion>(&r.value); o && o->offset == at) return *o;
    throw std::logic_error("no list region");
  };
  struct Len {
    kit::PointerList which;
    std::uint64_t len;
    const char* id;
    fixture::CheckOutcome want;
  };
  // The limits are 10 sectors for the index list and 4 for the web-link list. A length of 0 is no
  // sector at all, 2049 is one byte over a sector, 11 * 2048 = 22528 is one sector too many, and
  // exactly 10 sectors still pass. 4194305 is 4 MiB plus one byte, for which the signature entry
  // gives undecided instead of a failure.
  const std::vector<Len> lens = {
      {kit::PointerList::Index, 0, "index_list.max_10_sectors",
       fail("Index_List length is 0 bytes - must be an integer number of Sectors, at most 10")},
      {kit::PointerList::Index, 2049, "index_list.max_10_sectors",
       fail("Index_List length is 2049 bytes - must be an integer number of Sectors, at most 10")},
      {kit::PointerList::Index, 11 * S, "index_list.max_10_sectors",
       fail("Index_List length is 22528 bytes - must be an integer number of Sectors, at most 10")},
      {kit::PointerList::Index, 10 * S, "index_list.max_10_sectors", pass()},
      {kit::PointerList::WebLink, 5 * S, "weblink.max_4_sectors",
       fail("Track_WebLink_List length is 10240 bytes - must be an integer number of Sectors, at most 4")},
      {kit::PointerList::WebLink, 4194305, "weblink.signature",
       undecided("list region is implausibly large (4194305 bytes)")},
  };
  for (const Len& c : lens) {
    SCOPED_TRACE(c.len);
    read::Disc d = m.disc;
    // The recorded length changes, not the file. One id is compared, because an odd length can
    // affect other entries as well.
    list_region(d, 0, c.which, m.layout).len = c.len;
    EXPECT_EQ(family(d, m.path).at(c.id), c.want);
  }
  {
    // An unparsed ISRC and genre list.
    read::Disc d = m.disc;
    // The parsed list is swapped for an opaque region over the same two sectors. The vector keeps
    // its size, so the loop stays valid.
    for (auto& r : d.areas[0].toc_1)
      if (r.get_if<sacd_core::igl::IsrcGenreList>())
        r = read::OpaqueRegion{read::OpaqueKind::Igl, (m.layout.areas[0].toc1 + m.layout.areas[0].block.igl) * S, 2 * S};
    const auto o = family(d, m.path);
    // A list that did not parse counts as missing for this entry, while the entries about its
    // signature and content give undecided.
    EXPECT_EQ(o.at("igl.always_present_two_sectors"),
              fail("an Area TOC carries no ISRC_and_Genre_List, which must always be present"));
    EXPECT_EQ(o.at("igl.signature"),
              undecided("an audio area's ISRC_and_Genre_List did not parse, or its block could not be located inside "
                        "the area's TOC-1 block, so the signature could not be read"));
    EXPECT_EQ(o.at("igl.genre_unused_zero"),
              undecided("an audio area's ISRC_and_Genre_List did not parse, so this rule could not be checked against "
                        "it (the SACD standard requires one in every Area TOC)"));
  }
  {
    // An unparsed Track_List_2 in the second area.
    read::Disc d = m.disc;
    for (auto& r : d.areas[1].toc_1)
      if (r.get_if<sacd_core::trl2::Trl2>()) r = read::OpaqueRegion{read::OpaqueKind::Trl2, 0, S};
    // Area 1 is intact, so one area that can't be judged is enough to make the outcome undecided.
    const auto o = family(d, m.path);
    EXPECT_EQ(o.at("index_list.start_tc_within_track"),
              undecided("an audio area's TOC or Track List did not parse, so the stored index time codes could not be "
                        "compared against their tracks"));
    EXPECT_EQ(o.at("track_flags.ilp_matches_index_ptr"),
              undecided("an audio area's TOC or Track_List_2 did not parse, so the Index_List_Present bits could not "
                        "be compared against the stored indexes"));
  }
  {
    // Index_List_Ptr not above Track_Text_Ptr: the ILP rule sees no Index_List.
    read::Disc d = m.disc;
    auto& toc = fixture::first<sacd_core::area_toc::AreaToc>(d.areas[0].toc_1);
    toc.list_pointers.index_list_ptr = toc.list_pointers.track_text_ptr;
    // Without a list, each Index_Ptr counts as zero. Track 1 has no ILP bit and agrees; Track 2
    // has the bit and is the first to disagree.
    EXPECT_EQ(family(d, m.path).at("track_flags.ilp_matches_index_ptr"),
              fail("Track 2 has Index_List_Present = true but Index_Ptr is zero - the ILP bit must be set exactly when "
                   "the track has a stored Index"));
  }
  std::filesystem::remove(m.path);
  const auto o = family(m.disc, m.path);
  // These entries open the file and report the error; na is kept for a disc with no path.
  for (const char* id : {"igl.signature", "index_list.signature", "index_list.start_tc_increasing", "weblink.reserved_zero",
                         "track_flags.ilp_matches_index_ptr"})
    EXPECT_EQ(o.at(id), io("open failed: NotFound")) << id;
  // The reserved bytes were taken in at import, so this entry needs no file.
  EXPECT_EQ(o.at("igl.reserved_zero"), pass());
}

}  // namespace

}  // namespace lists_test
