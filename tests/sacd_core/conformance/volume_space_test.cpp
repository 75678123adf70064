// The volume map and the general value types on clean kit images (one area,
// two areas with a gap, version 2.00, a bridge), on broken images and
// hand-edited discs, with the raw scans' reads watched.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "fixture.hpp"
#include "sacd_core/conformance/volume_space.hpp"

namespace volume_space_test {

namespace {

namespace read = sacd_core::read;
using fixture::CheckOutcome;
using fixture::fail;
using fixture::io;
using fixture::na;
using fixture::Outcomes;
using fixture::pass;
using fixture::undecided;

// Turns an LSN into a byte offset: the patches below write at LSN * S plus an offset inside the
// sector, as in 543 * S + 2047.
constexpr std::uint64_t S = kit::kSector;
// Bounds of the run of checks under test. Counted inclusively, 38 to 53 is 16, the number of
// distinct check ids named in this file. The run and the all-pass expectation share these bounds,
// so the maps can be compared whole; change them together with the expected ids.
constexpr std::size_t kFirst = 38, kLast = 53;

// Runs the checks from kFirst to kLast on a parsed disc and returns their outcomes keyed by check
// id. The disc and the path are separate inputs, so a test can alter the parsed model or the file
// without the other following.
Outcomes family(const read::Disc& disc, const std::optional<std::filesystem::path>& path,
                sacd_core::file::ReadObserver observer = {}) {
  return fixture::family(disc, path, kFirst, kLast, std::move(observer));
}

// Base map for the damaged-file tests, which lay the few expected exceptions over it with
// fixture::with.
Outcomes all_pass() { return fixture::all_of(kFirst, kLast, pass()); }

// Two areas at 1.30 with Shift_JIS and ISO 646 channels, three zero sectors
// between them and a two-sector pad in each TOC block.
kit::DiscSpec two_areas_130() {
  // The fixture:: qualifier matters: without it this function would call itself.
  kit::DiscSpec d = fixture::two_areas_130();
  // Two pad sectors per TOC block let a test put data in the second one, so that a scan has to go
  // past the first to find it.
  d.stereo->pad_sectors = 2;
  d.multichannel->pad_sectors = 2;
  // The gap follows directly on the first area's TOC-2 pad, so that pad stretch is 2 + 3 = 5
  // sectors long, which the read counts in the last test rely on.
  d.gap_between_areas = 3;
  return d;
}

// The single pad sector shows that area_toc_gap_zero comes out as na at 2.00 even though the TOC
// blocks have padding.
kit::DiscSpec version_200() {
  kit::DiscSpec d;
  d.stereo->pad_sectors = 1;
  kit::set_version(d, 2, 0);
  return d;
}

// This holds a check id, not an outcome: the tests pair it with na, fail, undecided and io alike.
const std::string kGapNa = "volume_space.inter_area_gap_zero";
const std::string kPadId = "volume_space.area_toc_gap_zero";

TEST(VolumeSpaceChecks, CleanImages) {
  // Shared base for the last map of each case, where the checks that need raw sectors have none to
  // judge. The pad check is added per case: na where it does not apply, undecided where a pad
  // exists but could not be read.
  const Outcomes raw_na = {{"volume_space.master_toc_at_510_520_530", na()},
                           {"volume_space.rev_toc_gap_zero", na()},
                           {"volume_space.areas_within_iso_bounds", na()},
                           {"volume_space.file_system_area_zero_when_absent", na()},
                           {"volume_space.dtcp_area_zero_when_list_absent", na()},
                           {kGapNa, na()}};
  // The layouts are built up front because the expected texts quote LSNs, which are computed as
  // TOC-2 start plus pad offset instead of being written as numbers. The texts count areas from 1,
  // so areas[1] is "area 2".
  const kit::Layout two = kit::build(two_areas_130()).layout;
  // Supplies the LSN for the bridge case, which relies on the bridge leaving the area TOCs where
  // the sample disc has them.
  const kit::Layout sample = kit::build(kit::sample_disc()).layout;
  fixture::expect_clean({
      {"stereo 1.20", kit::DiscSpec{}, {{kGapNa, na()}, {kPadId, na()}}, fixture::with(raw_na, {{kPadId, na()}})},
      {"two areas 1.30 with a gap", two_areas_130(), {},
       fixture::with(raw_na, {{kPadId, undecided(fmt::format("area 2: the gap at LSN {} could not be read",
                                                            two.areas[1].toc2 + two.areas[1].block.pad_offset))}})},
      {"2.00", version_200(), {{kGapNa, na()}, {kPadId, na()}}, fixture::with(raw_na, {{kPadId, na()}})},
      {"bridge", fixture::bridged(), {{"volume_space.file_system_area_zero_when_absent", na()}},
       fixture::with(raw_na, {{kPadId, undecided(fmt::format("area 1: the gap at LSN {} could not be read",
                                                            sample.areas[0].toc2 + sample.areas[0].block.pad_offset))}})},
                        },
                        kFirst, kLast);
}

// One broken-rule case. The three hooks act at different stages: spec changes the description
// before the image is built, patch changes the built bytes before import, and edit changes only
// the parsed disc, leaving the file as it was. An empty hook is skipped.
struct Row {
  std::string name;
  std::function<void(kit::DiscSpec&)> spec;
  std::function<void(kit::Bytes&, const kit::Layout&)> patch;
  std::function<void(read::Disc&)> edit;
  // Lists only what differs from the baseline. An empty map with a patch or edit states that the
  // damage must not change a single outcome.
  Outcomes changes;  // over the clean outcome of the row's spec
  // Changes that name places of the image's layout.
  std::function<Outcomes(const kit::Layout&)> changes_at = {};
};

// Takes the area number counted from 1, the LSN, and the byte offset within that sector. It is an
// ordinary pointer, not a compile-time format string, so callers have to wrap it in fmt::runtime.
const char* const kPadText =
    "area {}: the gap before or after the Track Area is not all zero - LSN {} carries a non-zero byte at offset {}. "
    "Either the gap, which the SACD standard requires to be zero, has content in it, or a structure this build cannot "
    "name sits there";

// Returns a mutable reference into the disc's TOC-1 block, so assignments through it reach the
// checks. The area index counts from 0 and at() throws if it is out of range. TOC-2 is left
// untouched.
sacd_core::area_toc::AreaToc& toc_of(read::Disc& d, std::size_t area) {
  return fixture::first<sacd_core::area_toc::AreaToc>(d.areas.at(area).toc_1);
}

// Several rows sit on the edge of a range. The DTCP Area starts at LSN 400 and holds 110 sectors
// on a 1.x disc, so it ends at 509, but 48 on a 2.x disc, so it ends at 447. Data at LSN 460
// therefore fails on 1.x and changes nothing on 2.x, while LSN 447 still fails there. The default
// image's last sector is LSN 563, so a track end of 563 is accepted and 564 is not.
TEST(VolumeSpaceChecks, EachBrokenRuleFailsWithItsText) {
  using M = sacd_core::master_toc::MasterToc;
  // Wraps an edit of the Master TOC as a Row::edit. The inner lambda captures f by value because
  // the row is called long after the argument passed here is gone.
  const auto master = [](std::function<void(M&)> f) { return [f](read::Disc& d) { f(fixture::master_of(d)); }; };
  // Makes room for invented track spans that reach LSN 2000. On a default image, which ends at LSN
  // 563, such spans would fail for lying beyond the ISO instead of testing overlap.
  const auto big = [](kit::DiscSpec& d) { d.zero_tail_sectors = 2000; };
  // In the genre rows each code takes four bytes: table, reserved, then a two-byte index with the
  // high byte first. So {1, 0, 0, 29} is table 1 with index 29, and {0, 1, 0, 0} has its reserved
  // byte set. A genre field holds four such codes, and an all-zero code counts as unused.
  const std::vector<Row> rows = {
      {"a broken signature at LSN 520", {}, [](kit::Bytes& b, const kit::Layout&) { kit::patch(b, 520 * S, "XACDMTOC"); },
       {},
       {{"volume_space.master_toc_at_510_520_530",
         fail("Master TOC copy at LSN 520 does not carry the \"SACDMTOC\" magic (the SACD standard places the copies "
              "at LSN 510/520/530)")}}},
      {"a broken Manuf_Info at LSN 529", {}, [](kit::Bytes& b, const kit::Layout&) { kit::patch(b, 529 * S, "SACD-Man"); },
       {},
       {{"volume_space.master_toc_at_510_520_530",
         fail("Manuf_Info copy at LSN 529 does not carry the \"SACD_Man\" magic (the SACD standard places it as the "
              "10th sector)")}}},
      {"no audio area declared", {}, {}, master([](M& m) { m.area_1_toc_1_start = 0; }),
       {{"volume_space.at_least_one_audio_area",
         fail("the Master TOC declares NO audio area (both 2CH_TOC_1_Address and MC_TOC_1_Address are zero); a disc "
              "must contain minimally one Audio Area")},
        {"volume_space.first_area_at_544", na()}}},
      {"the first area at 545", {}, {}, master([](M& m) { m.area_1_toc_1_start = 545; }),
       {{"volume_space.first_area_at_544", fail("the first present audio area's TOC-1 starts at LSN 545, not 544")}}},
      {"only a multichannel area, at 544", [](kit::DiscSpec& d) {
         // The copy has to come before the reset below, or there would be no area left to copy.
         d.multichannel = d.stereo;
         d.multichannel->channel_count = 6;
         d.stereo.reset();
       }, {}, {}, {}},
      {"LSN 540 data on a 1.x disc", {}, [](kit::Bytes& b, const kit::Layout&) { kit::patch(b, 540 * S + 9, "x"); }, {},
       {{"volume_space.rev_toc_gap_zero",
         fail("the gap sector at LSN 540 before the first Audio Area @544 is not all zero")}}},
      {"LSN 543 data on a 2.x disc", [](kit::DiscSpec& d) { kit::set_version(d, 2, 0); },
       [](kit::Bytes& b, const kit::Layout&) { kit::patch(b, 543 * S + 2047, "x"); }, {},
       {{"volume_space.rev_toc_gap_zero",
         fail("the gap sector at LSN 543 before the first Audio Area @544 is not all zero")}}},
      {"spans overlapping at (1000, 1000)", [&](kit::DiscSpec& d) {
         big(d);
         d.multichannel = d.stereo;
         d.multichannel->channel_count = 6;
       }, {},
       [](read::Disc& d) {
         // Both ends of a span are inclusive: 554..1000 and 1000..2000 share LSN 1000, which is
         // enough to count as an overlap.
         toc_of(d, 0).track_start = 554;
         toc_of(d, 0).track_end = 1000;
         toc_of(d, 1).track_start = 1000;
         toc_of(d, 1).track_end = 2000;
       },
       {{"volume_space.areas_within_iso_bounds",
         fail("audio-area track spans overlap: one ends at LSN 1000 but the next starts at LSN 1000")}}},
      {"spans listed out of order do not overlap", [&](kit::DiscSpec& d) {
         big(d);
         d.multichannel = d.stereo;
         d.multichannel->channel_count = 6;
       }, {},
       [](read::Disc& d) {
         // The first area gets the later span. The spans 554..1000 and 1001..2000 only touch, but
         // a comparison in list order would set the end 2000 against the start 554 and report an
         // overlap, so the check has to order them by start.
         toc_of(d, 0).track_start = 1001;
         toc_of(d, 0).track_end = 2000;
         toc_of(d, 1).track_start = 554;
         toc_of(d, 1).track_end = 1000;
       },
       // The multichannel area's audio now starts before its own TOC-1.
       {{kGapNa, na()}}},
      {"a Master TOC address past the last sector", {}, {}, master([](M& m) { m.area_2_toc_2_start = 0xFFFFFFFF; }),
       {{"volume_space.areas_within_iso_bounds",
         fail("Master TOC MC_TOC_2_Address = 4294967295 lies beyond the ISO (last LSN 563)")}}},
      {"Track_Area_End_Address before its start", {}, {}, [](read::Disc& d) { toc_of(d, 0).track_end = 100; },
       {{"volume_space.areas_within_iso_bounds",
         fail("audio area Track_Area_End_Address LSN 100 is before its Track_Area_Start_Address LSN 550")}}},
      {"Track_Area_End_Address at the last sector", {}, {}, [](read::Disc& d) { toc_of(d, 0).track_end = 563; }, {}},
      {"Track_Area_End_Address one past the last sector", {}, {},
       [](read::Disc& d) { toc_of(d, 0).track_end = 564; },
       {{"volume_space.areas_within_iso_bounds",
         fail("audio area Track_Area_End_Address LSN 564 lies beyond the ISO (last LSN 563)")}}},
      {"Track_Area_End_Address 0xFFFFFFFF", {}, {}, [](read::Disc& d) { toc_of(d, 0).track_end = 0xFFFFFFFF; },
       {{"volume_space.areas_within_iso_bounds",
         fail("audio area Track_Area_End_Address LSN 4294967295 lies beyond the ISO (last LSN 563)")}}},
      {"an unparsed TOC-1 Area TOC", {}, {},
       [](read::Disc& d) {
         // A reference is needed here, since replacing an element of a copy would leave the disc
         // unchanged.
         auto& block = d.areas[0].toc_1;
         // Puts an unparsed region in the TOC's place, given as byte offset and byte length. The
         // Master TOC still declares the area, so the checks know it exists but cannot read its
         // values, and must answer undecided, neither pass nor fail.
         block[0] = read::OpaqueRegion{read::OpaqueKind::AreaToc, 544 * S, S};
       },
       {{"volume_space.areas_within_iso_bounds",
         undecided("an audio area's TOC did not parse, so its track span is unknown and the volume map could not be "
                   "certified as within bounds and non-overlapping")},
        {"spec_version.master_area_consistency",
         undecided("an audio area's TOC did not parse, so its Spec_Version could not be compared against the Master "
                   "TOC's")}}},
      {"data in the file system area of a disc without one", {},
       [](kit::Bytes& b, const kit::Layout&) { kit::patch(b, 5 * S + 100, "x"); }, {},
       {{"volume_space.file_system_area_zero_when_absent",
         fail("this disc carries no file system, so every Sector of the File System Area (LSN 0..399) must be zero - "
              "LSN 5 is not, first at byte 100")}}},
      {"a UDF file system with data anywhere in LSN 0..399", [](kit::DiscSpec& d) {
         kit::BridgeSpec udf;
         // Leaves UDF as the only file system, showing that it alone is enough to make the zero
         // rule inapplicable.
         udf.iso9660 = false;
         // A bridge that could not be added is reported under the row's name, and the row still
         // runs on.
         EXPECT_TRUE(kit::add_bridge(d, udf).has_value());
       }, [](kit::Bytes& b, const kit::Layout&) { kit::patch(b, 5 * S + 100, "x"); }, {},
       {{"volume_space.file_system_area_zero_when_absent", na()}}},
      {"LSN 460 data on a 2.x disc", [](kit::DiscSpec& d) { kit::set_version(d, 2, 0); },
       [](kit::Bytes& b, const kit::Layout&) { kit::patch(b, 460 * S + 3, "x"); }, {}, {}},
      {"LSN 460 data on a 1.x disc", {}, [](kit::Bytes& b, const kit::Layout&) { kit::patch(b, 460 * S + 3, "x"); }, {},
       {{"volume_space.dtcp_area_zero_when_list_absent",
         fail("the DTCP Area holds no DTCP SRM List (no SACDSRM0 signature at LSN 400), so all 110 of its Sectors must "
              "be zero - LSN 460 is not, first at byte 3")}}},
      {"LSN 447 data on a 2.x disc", [](kit::DiscSpec& d) { kit::set_version(d, 2, 0); },
       [](kit::Bytes& b, const kit::Layout&) { kit::patch(b, 447 * S, "x"); }, {},
       {{"volume_space.dtcp_area_zero_when_list_absent",
         fail("the DTCP Area holds no DTCP SRM List (no SACDSRM0 signature at LSN 400), so all 48 of its Sectors must "
              "be zero - LSN 447 is not, first at byte 0")}}},
      {"a DTCP SRM List", [](kit::DiscSpec& d) { d.master.dtcp_srm_list = true; },
       [](kit::Bytes& b, const kit::Layout&) { kit::patch(b, 460 * S + 3, "x"); }, {},
       {{"volume_space.dtcp_area_zero_when_list_absent", na()}}},
      {"data in the inter-area gap", [](kit::DiscSpec& d) { d = two_areas_130(); },
       [](kit::Bytes& b, const kit::Layout& l) {
         // TOC-2 start plus block length is the first gap sector, so + 1 hits the second of the
         // three and the scan has to pass a zero sector first. The gap check and the pad check
         // both cover this sector, hence two expected failures.
         kit::patch(b, (l.areas[0].toc2 + l.areas[0].block.sectors + 1) * S + 5, "x");
       },
       {}, {},
       [](const kit::Layout& l) {
         // The gap is also the first area's trailing pad stretch.
         const std::uint64_t start = l.areas[0].toc2 + l.areas[0].block.sectors, end = l.areas[1].toc1;
         // The text quotes three positions: the offending sector, the first LSN after the earlier
         // area's TOC-2 block, and the next area's TOC-1. With a gap of three sectors the last is
         // start + 3.
         return Outcomes{{kGapNa, fail(fmt::format("the inter-area gap sector at LSN {} (past the earlier area's "
                                                   "largest legal TOC-2 mirror at LSN {}, before the next area's TOC-1 "
                                                   "at LSN {}) is not all zero",
                                                   start + 1, start, end))},
                         {kPadId, fail(fmt::format(fmt::runtime(kPadText), 1, start + 1, 5))}};
       }},
      {"a gap of 3000 sectors", [](kit::DiscSpec& d) {
         // This assignment replaces the whole spec, so the gap length has to be set after it.
         d = two_areas_130();
         d.gap_between_areas = 3000;
       }, {}, {},
       {{kGapNa, undecided("the gap between two areas spans 3000 sectors, more than the 2048 this row will read; a real "
                           "inter-area gap is a handful of sectors, so rather than scan a multi-megabyte region of a "
                           "possibly-malformed image the row reports that it could not judge it")}}},
      {"a gap of 2048 sectors", [](kit::DiscSpec& d) {
         d = two_areas_130();
         // Exactly the limit quoted in the previous row's text: only a gap of more than 2048
         // sectors is refused as too long to read.
         d.gap_between_areas = 2048;
       }, {}, {}, {}},
      {"data in a pad stretch", [](kit::DiscSpec& d) { d = two_areas_130(); },
       [](kit::Bytes& b, const kit::Layout& l) {
         // Hits byte 7 of the second pad sector in the second area's TOC-1 block. That lies inside
         // an area and not between the two, so the inter-area gap check is unaffected.
         kit::patch(b, (l.areas[1].toc1 + l.areas[1].block.pad_offset + 1) * S + 7, "x");
       },
       {}, {},
       [](const kit::Layout& l) {
         return Outcomes{
             {kPadId, fail(fmt::format(fmt::runtime(kPadText), 2, l.areas[1].toc1 + l.areas[1].block.pad_offset + 1, 7))}};
       }},
      {"Area TOC at 1.30 under a 1.20 Master TOC", [](kit::DiscSpec& d) { d.stereo->version = {1, 30}; }, {}, {},
       {{"spec_version.master_area_consistency",
         fail("Area TOC Spec_Version 1.30 does not match Master TOC Spec_Version 1.20 (Spec_Version names the format "
              "version of the whole disc, so the Master TOC and every Area TOC are expected to carry the same one)")}}},
      {"Disc_Date 13/40", [](kit::DiscSpec& d) {
         // Month and day are both out of range, yet the expected text names only the month: the
         // month is tested first and the first violation is the one reported.
         d.master.month = 13;
         d.master.day = 40;
       }, {}, {}, {{"date.field_ranges", fail("Disc_Date Month = 13 exceeds 12")}}},
      {"Disc_Date 12/32", [](kit::DiscSpec& d) {
         // The month sits at its upper limit and passes, so the check goes on to the day, where 32
         // is one past the limit.
         d.master.month = 12;
         d.master.day = 32;
       }, {}, {}, {{"date.field_ranges", fail("Disc_Date Day = 32 exceeds 31")}}},
      {"Disc_Date 0/0", [](kit::DiscSpec& d) {
         d.master.month = 0;
         d.master.day = 0;
       }, {}, {}, {}},
      {"Disc_Genre codes (1,0,5) (0,0,0) (1,0,7) (0,0,0)",
       [](kit::DiscSpec& d) { d.master.disc_genre = {1, 0, 0, 5, 0, 0, 0, 0, 1, 0, 0, 7, 0, 0, 0, 0}; }, {}, {},
       {{"genre4.packing",
         fail("Disc_Genre has a used Genre_Code after an unused (all-zero) one - used codes must be packed first")}}},
      {"a reserved byte in a used-looking code", [](kit::DiscSpec& d) { d.master.album_genre = {0, 1, 0, 0, 1, 0, 0, 2}; },
       {}, {},
       {{"genre_code.reserved_zero", fail("Album_Genre contains a Genre_Code with a non-zero Reserved byte")}}},
      {"Genre_Table 0 with index 3", [](kit::DiscSpec& d) { d.master.disc_genre = {0, 0, 0, 3}; }, {}, {},
       {{"genre_code.index_zero_when_table_zero",
         fail("Disc_Genre contains a Genre_Code with Genre_Table = 0 but Genre_Index = 3 (must be 0)")}}},
      {"Genre_Table 3", [](kit::DiscSpec& d) { d.master.album_genre = {3, 0, 0, 1}; }, {}, {},
       {{"genre_code.table_range", fail("Album_Genre contains a Genre_Code with Genre_Table = 3 (3..255 are Reserved)")}}},
      {"General table index 30 after index 29",
       [](kit::DiscSpec& d) { d.master.album_genre = {1, 0, 0, 29, 1, 0, 0, 30}; }, {}, {},
       {{"genre_code.general_index_defined",
         fail("Album_Genre contains a General-table Genre_Code with Genre_Index = 30 (the General genre table defines "
              "1..29; 0 and 30..65535 are Reserved)")}}},
      {"General table index 0", [](kit::DiscSpec& d) { d.master.disc_genre = {1, 0, 0, 0}; }, {}, {},
       {{"genre_code.general_index_defined",
         fail("Disc_Genre contains a General-table Genre_Code with Genre_Index = 0 (the General genre table defines "
              "1..29; 0 and 30..65535 are Reserved)")}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    kit::DiscSpec spec;
    if (row.spec) row.spec(spec);
    kit::Image img = kit::build(spec);
    // The baseline has to be imported before the patch below, which changes img.bytes in place.
    auto clean = fixture::imaged(img.bytes);
    // Taken from the row's own spec, so outcomes that merely follow from its shape, such as na for
    // the gap check on a disc with one area, need not be listed in the row.
    const Outcomes baseline = family(clean.disc, clean.path);
    // Patching before the second import means that both the parsed disc and the file on disk carry
    // the change.
    if (row.patch) row.patch(img.bytes, img.layout);
    auto m = fixture::imaged(img.bytes);
    // Applied after import, so the parsed disc now disagrees with the file, which keeps its built
    // bytes.
    if (row.edit) row.edit(m.disc);
    Outcomes changes = row.changes;
    // Layout-dependent expectations can only be made here, once the image exists. They are laid
    // over the row's fixed ones.
    if (row.changes_at) changes = fixture::with(changes, row.changes_at(img.layout));
    // Compares the complete maps, so a check that changes its outcome without being listed in the
    // row fails it too.
    EXPECT_EQ(family(m.disc, m.path), fixture::with(baseline, changes));
  }
}

// Each block imports an image of its own and then damages the file, so the parsed disc stays
// complete while raw reads fail. The damage in one block does not reach the next.
TEST(VolumeSpaceChecks, UnreadableImagesAndScanOrder) {
  const kit::Image img = kit::build(two_areas_130());
  const auto& l = img.layout;
  // First sector of the gap, directly after the first area's TOC-2 block; the truncations below
  // are measured from it.
  const std::uint64_t gap = l.areas[0].toc2 + l.areas[0].block.sectors;
  const std::string eof = "read failed: UnexpectedEof";
  {
    SCOPED_TRACE("removed file");
    auto m = fixture::imaged(img.bytes);
    std::filesystem::remove(m.path);
    auto got = family(m.disc, m.path);
    // Copied out because the entry is erased from the map below. Only the start of its text is
    // compared, as the rest gives the reason the open failed; the remaining outcomes are then
    // matched exactly.
    const auto fs = got.at("volume_space.file_system_area_zero_when_absent");
    EXPECT_EQ(fs.tag, CheckOutcome::Tag::IoUnavailable);
    EXPECT_TRUE(fs.text.starts_with("cannot open the image to tell whether it carries a file system: ")) << fs.text;
    got.erase("volume_space.file_system_area_zero_when_absent");
    const std::string gone = "open failed: NotFound";
    // The bounds check asks for the file's size and does not read sectors, so it reports a failed
    // stat where the scans report a failed open.
    auto expected = fixture::with(all_pass(), {{"volume_space.master_toc_at_510_520_530", io(gone)},
                                               {"volume_space.rev_toc_gap_zero", io(gone)},
                                               {"volume_space.areas_within_iso_bounds", io("stat failed: NotFound")},
                                               {"volume_space.dtcp_area_zero_when_list_absent", io(gone)},
                                               {kGapNa, io(gone)},
                                               {kPadId, io(gone)}});
    // all_pass() put a pass here for the check already tested above, so it has to go from this map
    // as well for the two to be equal.
    expected.erase("volume_space.file_system_area_zero_when_absent");
    EXPECT_EQ(got, expected);
  }
  {
    SCOPED_TRACE("truncated inside the inter-area gap after import");
    auto m = fixture::imaged(img.bytes);
    // Keeps LSN 0 up to and including the first gap sector. A scan of the gap reads that one
    // successfully and meets the end of the file on the next.
    std::filesystem::resize_file(m.path, (gap + 1) * S);
    // Only checks that need something past the cut change. The bounds check compares the region
    // map with the file's new size, and the gap and pad scans both run over the missing sectors.
    EXPECT_EQ(family(m.disc, m.path),
              fixture::with(all_pass(), {{"volume_space.areas_within_iso_bounds",
                                          fail(fmt::format("the compiled region map ends at LSN {} but the ISO holds "
                                                           "only {} sector(s)",
                                                           l.total_sectors, gap + 1))},
                                         {kGapNa, io(eof)},
                                         {kPadId, io(eof)}}));
  }
  {
    SCOPED_TRACE("a non-zero gap sector before the unreadable one still fails");
    // Works on a copy so that img keeps its clean bytes.
    kit::Bytes bytes = img.bytes;
    // Puts the data in the one gap sector that survives the truncation below.
    kit::patch(bytes, gap * S + 1, "x");
    auto m = fixture::imaged(bytes);
    std::filesystem::resize_file(m.path, (gap + 1) * S);
    const fixture::ConformanceCtx ctx(m.disc, m.path);
    // The scan goes in ascending order and stops at the first non-zero sector, so the failure is
    // found before the missing sectors are reached and is not replaced by a read error. The
    // offending sector is also the first of the gap, which is why {0} serves for both LSNs.
    EXPECT_EQ(sacd_core::conformance::checks::volume_space::inter_area_gap_zero(ctx),
              fail(fmt::format("the inter-area gap sector at LSN {0} (past the earlier area's largest legal TOC-2 "
                               "mirror at LSN {0}, before the next area's TOC-1 at LSN {1}) is not all zero",
                               gap, l.areas[1].toc1)));
  }
}

// Guards the cost of the scans: a stretch is read sector by sector through a single open, so the
// number of opens must not grow with its length.
TEST(VolumeSpaceChecks, LongScansOpenTheImageOncePerStretch) {
  namespace vs = sacd_core::conformance::checks::volume_space;
  auto m = fixture::imaged(two_areas_130());
  struct Row {
    const char* name;
    sacd_core::conformance::registry::CheckFn check;
    std::size_t opens;     // the classifier's or the head sector's open, then one per stretch
    std::size_t sectors;   // sector reads
  };
  // The DTCP count is one read of the head sector plus a scan of all 110. The pad count follows
  // the disc's order: 2 for the first TOC-1, 2 + 3 for the first TOC-2 with the gap behind it,
  // then 2 for each TOC block of the second area, which makes 11 reads in 4 opens.
  const Row rows[] = {
      {"file system area", vs::file_system_area_zero_when_absent, 2, 400},
      {"DTCP area", vs::dtcp_area_zero_when_list_absent, 2, 1 + 110},
      {"inter-area gap", vs::inter_area_gap_zero, 1, 3},
      // Four pad stretches: one per TOC block; the first TOC-2's runs on over the gap.
      {"area TOC pads", vs::area_toc_gap_zero, 4, 2 + 5 + 2 + 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The counter and the context are new for each row, so neither reads nor opens carry over from
    // the row before. The counter is declared first because the observer holds a reference to it.
    std::size_t sector_reads = 0;
    const fixture::ConformanceCtx ctx(m.disc, m.path, {}, [&](std::uint64_t, std::size_t len) {
      // Counts only reads of exactly one sector; reads of other lengths are ignored.
      if (len == S) ++sector_reads;
    });
    EXPECT_EQ(row.check(ctx), pass());
    EXPECT_EQ(ctx.opens(), row.opens);
    // The file system check also classifies the image before it scans, so only its opens are
    // compared. The 400 in its row is the length of LSN 0..399.
    if (row.check != vs::file_system_area_zero_when_absent) {
      EXPECT_EQ(sector_reads, row.sectors);
    }
  }
}

}  // namespace

}  // namespace volume_space_test
