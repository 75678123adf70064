// The TOC mirror and track list checks on clean kit images with audio, on
// images with one field broken in both TOC copies, on blank or differing
// mirrors and on hand-edited discs.
#include <gtest/gtest.h>

#include <functional>

#include "audio_discs.hpp"
#include "fixture.hpp"
#include "sacd_core/conformance/track_lists.hpp"

namespace track_lists_test {

namespace {

namespace read = sacd_core::read;
using fixture::fail;
using fixture::io;
using fixture::na;
using fixture::Outcomes;
using fixture::pass;
using fixture::undecided;

constexpr std::uint64_t S = kit::kSector;
// The range of registry positions this family occupies. An entry added to or removed from the
// registry before or inside it means these bounds must change too, or the tests run the wrong
// checks.
constexpr std::size_t kFirst = 108, kLast = 129;

// Runs the whole range against one context and returns the outcomes keyed by check id, so a
// comparison shows which ids differ.
Outcomes family(const read::Disc& disc, const std::optional<std::filesystem::path>& path) {
  return fixture::run_positions(fixture::ConformanceCtx(disc, path), kFirst, kLast);
}

// The baseline for a clean disc. Tests lay their expected differences over it with fixture::with,
// so an entry they don't mention must pass.
Outcomes all_pass() { return fixture::all_of(kFirst, kLast, pass()); }

// Writes `value` at byte `at` of sector `sector` of both TOC blocks of area `a`.
void patch_both(kit::Bytes& b, const kit::AreaLayout& a, std::uint32_t sector, std::size_t at, const kit::Bytes& value) {
  // Both copies get the same bytes because a change to one alone would also fail the mirror
  // checks. The sector counts from the start of each TOC block, so one number serves for both.
  kit::patch(b, (a.toc1 + sector) * S + at, value);
  kit::patch(b, (a.toc2 + sector) * S + at, value);
}

TEST(TrackListChecks, CleanImagesPassAndRawEntriesNeedThePath) {
  // These six entries read the image file and become not applicable without a path. The others
  // work from the parsed disc and must give the same result either way.
  const Outcomes without_path = fixture::with(
      all_pass(), {{"toc_mirror.area_toc_1_eq_2_opaque_lists", na()}, {"toc_mirror.area_toc_1_eq_2_raw_bytes", na()},
                   {"trl1.signature", na()}, {"trl2.signature", na()},
                   {"trl2.start_time_code_in_audio_header", na()}, {"trl1.start_address_first_frame", na()}});
  const std::pair<const char*, kit::DiscSpec> images[] = {
      {"plain DSD 14", audio_discs::plain(2)}, {"plain DSD 16", audio_discs::plain(3)}, {"DST 2 and 6", audio_discs::dst_two_areas()}};
  for (const auto& [name, spec] : images) {
    SCOPED_TRACE(name);
    auto m = fixture::imaged(spec);
    EXPECT_EQ(family(m.disc, m.path), all_pass());
    // The same parsed disc is used again with no path, so any difference from the run above comes
    // from the path alone.
    EXPECT_EQ(family(m.disc, std::nullopt), without_path);
  }
}

// One broken disc and the full list of entries it affects. An empty change list means that the
// altered disc must still pass everything, which marks the allowed side of a limit.
struct Row {
  std::string name;
  // Receives the plain two-track disc and may adjust it or replace it outright, as the six-channel
  // rows do.
  std::function<void(kit::DiscSpec&)> spec;
  std::function<void(kit::Bytes&, const kit::Layout&)> patch;
  Outcomes changes;  // every other entry passes
};

// The bytes of a time code in stored order: minutes, seconds, frames. tc(0, 1, 1) is reported as
// 0:01:01.
kit::Bytes tc(std::uint8_t m, std::uint8_t s, std::uint8_t f) { return {m, s, f}; }

// One changed value often breaks several relations, and each is listed. Moving start 2 to 901
// gives 901 + 350 - 1 = 1250 against an end of 1249, and also lands on a sector where no frame
// starts.
TEST(TrackListChecks, EachBrokenRuleFailsWithItsText) {
  // Writes a big-endian 32-bit value into SACDTRL1. Start addresses are four bytes each with the
  // second at 12, and lengths begin at 1028. A first length of 351 gives 550 + 351 - 1 = 900,
  // equal to start 2 and allowed; 352 gives 901 and overlaps.
  const auto trl1 = [](std::size_t at, std::uint32_t v) {
    return [at, v](kit::Bytes& b, const kit::Layout& l) { patch_both(b, l.areas[0], l.areas[0].block.trl1, at, kit::be32(v)); };
  };
  // Writes raw bytes into SACDTRL2. Entries take four bytes: a start time code at 8 with
  // Track_Mode at 11, and a length at 1028 with Track_Flags at 1031. Adding 4 reaches track 2.
  const auto trl2 = [](std::size_t at, kit::Bytes v) {
    return [at, v](kit::Bytes& b, const kit::Layout& l) { patch_both(b, l.areas[0], l.areas[0].block.trl2, at, v); };
  };
  // TMF rules for six channels need an area that has them, so this swaps in the two-area disc. The
  // flags go through the spec and need no byte patch.
  const auto six_flags = [](std::uint8_t flags) {
    return [flags](kit::DiscSpec& d) {
      d = audio_discs::dst_two_areas();
      // 0x78 sets all four TMF bits, 0x38 leaves TMF1 clear, and 0x30 sets just TMF2 and TMF3. The
      // same byte can be judged differently at 1.20 and at 1.30.
      d.multichannel->tracks[0].track_flags = flags;
    };
  };
  // Wraps another spec change and raises the disc to version 1.30, so a row can be repeated under
  // the later rules.
  const auto at_130 = [](std::function<void(kit::DiscSpec&)> f) {
    return [f](kit::DiscSpec& d) {
      f(d);
      // The version must be set after f runs, because f may assign a whole new spec and would
      // discard it.
      kit::set_version(d, 1, 30);
    };
  };
  // The plain area's audio: track 1 at LSN 550 (350 sectors), track 2 at 900, end 1249.
  const std::vector<Row> rows = {
      {"track 1 longer by two sectors", {}, trl1(1028, 352),
       {{"trl1.track_ordering",
         fail("Track_Start_Address[2] (900) is less than Track_Start_Address[1] (550) + Track_Length[1] (352) - 1 "
              "(tracks overlap by more than the one allowed shared Sector)")}}},
      {"track 1 sharing one sector", {}, trl1(1028, 351), {}},
      {"a zero length", {}, trl1(1028, 0), {{"trl1.track_length_nonzero", fail("Track_Length[1] is 0 (must be non-zero)")}}},
      {"a start past the Track Area", {}, trl1(12, 1250),
       {{"trl1.track_start_address_in_area", fail("Track_Start_Address[2] LSN 1250 is outside the Track Area [550..=1249]")},
        {"area_data.track_area_end_relation",
         fail("Track_Area_End_Address 1249 != Track_Start_Address[N] 1250 + Track_Length[N] 350 - 1")},
        {"trl2.start_time_code_in_audio_header",
         undecided("an audio area's Track Lists or Area TOC did not parse, or the Sector at a track's "
                   "Track_Start_Address is outside the Track Area or is not an Audio Sector, so that track's start "
                   "could not be judged")},
        {"trl1.start_address_first_frame",
         undecided("an audio area's Track Lists or Area TOC did not parse, or the Sector at a track's "
                   "Track_Start_Address is outside the Track Area or is not an Audio Sector, so that track's start "
                   "could not be judged")}}},
      {"a start on a sector without a frame start", {}, trl1(12, 901),
       {{"area_data.track_area_end_relation",
         fail("Track_Area_End_Address 1249 != Track_Start_Address[N] 901 + Track_Length[N] 350 - 1")},
        {"trl1.start_address_first_frame",
         fail("Track_Start_Address[2] is LSN 901, but no Multiplexed Frame starts in that Sector, so it cannot hold the "
              "first byte of the track's first frame")}}},
      {"a start time the audio does not carry", {}, trl2(8 + 4, tc(0, 1, 1)),
       {{"area_data.total_play_time_relation",
         fail("Total_Area_Play_Time 0:2:0 != Track_Start_Time_Code[N] + Track_Time_Length[N]")},
        {"trl2.start_time_code_in_audio_header",
         fail("Track_Start_Time_Code[2] is 0:01:01, but the Audio_Header of the Sector at Track_Start_Address[2] (LSN "
              "900) carries 0:01:00")}}},
      {"a start time before the previous track ends", {}, trl2(8 + 4, tc(0, 0, 74)),
       {{"trl2.start_time_code_ordering",
         fail("Track_Start_Time_Code[2] is less than Track_Start_Time_Code[1] + Track_Time_Length[1] (start times "
              "overlap)")},
        {"area_data.total_play_time_relation",
         fail("Total_Area_Play_Time 0:2:0 != Track_Start_Time_Code[N] + Track_Time_Length[N]")},
        {"trl2.start_time_code_in_audio_header",
         fail("Track_Start_Time_Code[2] is 0:00:74, but the Audio_Header of the Sector at Track_Start_Address[2] (LSN "
              "900) carries 0:01:00")}}},
      {"a duration of 0:00:74", {}, trl2(1028 + 4, tc(0, 0, 74)),
       {{"trl2.time_length_min_1s", fail("Track_Time_Length[2] 0:0:74 is under 1 second")},
        {"area_data.total_play_time_relation",
         fail("Total_Area_Play_Time 0:2:0 != Track_Start_Time_Code[N] + Track_Time_Length[N]")}}},
      {"the last duration is the sentinel", {}, trl2(1028 + 4, tc(0xFF, 0xFF, 0xFF)),
       {{"area_data.total_play_time_relation", na()}}},
      {"minutes $FF are any minutes", {}, trl2(1028 + 4, tc(0xFF, 30, 10)),
       {{"area_data.total_play_time_relation",
         fail("Total_Area_Play_Time 0:2:0 != Track_Start_Time_Code[N] + Track_Time_Length[N]")}}},
      {"$FF $FF $00", {}, trl2(1028 + 4, tc(0xFF, 0xFF, 0)),
       {{"trl2.time_codes_valid",
         fail("Track_Time_Length[2] 255:255:0 is not a valid Time_Code (seconds 0..59, frames 0..74, or the $FF "
              "sentinel)")},
        {"area_data.total_play_time_relation",
         fail("Total_Area_Play_Time 0:2:0 != Track_Start_Time_Code[N] + Track_Time_Length[N]")}}},
      {"frames 75 in a start", {}, trl2(8, tc(0, 0, 75)),
       {{"trl2.time_codes_valid",
         fail("Track_Start_Time_Code[1] 0:0:75 is not a valid Time_Code (seconds 0..59, frames 0..74, or the $FF "
              "sentinel)")},
        {"trl2.start_time_code_ordering",
         fail("Track_Start_Time_Code[2] is less than Track_Start_Time_Code[1] + Track_Time_Length[1] (start times "
              "overlap)")},
        {"trl2.start_time_code_in_audio_header",
         fail("Track_Start_Time_Code[1] is 0:00:75, but the Audio_Header of the Sector at Track_Start_Address[1] (LSN "
              "550) carries 0:00:00")}}},
      {"a Track_Mode reserved bit", {}, trl2(11, {0x01}),
       {{"trl2.track_mode_reserved_zero", fail("Track_Mode[1] reserved bits b4..b0 are non-zero (0x01)")}}},
      {"a Track_Flags reserved bit", {}, trl2(1031 + 4, {0x04}),
       {{"trl2.track_flags_reserved_zero", fail("Track_Flags[2] reserved bits b2..b0 are non-zero (0x04)")}}},
      {"a TMF bit in stereo", {}, trl2(1031, {0x10}),
       {{"trl2.track_flags_reserved_zero",
         fail("N_Channels = 2 requires Track_Flags TMF1..TMF4 all 0, but track 1 sets one")}}},
      {"SACDTRL1 reserved byte", {}, trl1(1020, 1), {{"trl1.reserved_zero", fail("SACDTRL1 Reserved region(s) are non-zero")}}},
      {"SACDTRL2 reserved byte", {}, trl2(2047, {1}), {{"trl2.reserved_zero", fail("SACDTRL2 Reserved region(s) are non-zero")}}},
      {"all four TMF bits at 1.20, six channels", six_flags(0x78), {},
       {{"trl2.track_flags_reserved_zero",
         fail("N_Channels = 6 but track 1 sets every one of TMF1..TMF4; version 1.20 requires at least one of them to be "
              "zero")}}},
      {"three TMF bits at 1.20, six channels", six_flags(0x38), {}, {}},
      {"all four TMF bits at 1.30, six channels", at_130(six_flags(0x78)), {},
       {{"trl2.track_flags_reserved_zero",
         fail("Track_Flags TMF1 must be 0 (Channels 1 and 2 are always available), but track 1 sets it (a rule for "
              "version 1.30 discs)")}}},
      {"TMF2 and TMF3 at 1.30, six channels", at_130(six_flags(0x30)), {},
       {{"trl2.track_flags_reserved_zero",
         fail("N_Channels = 6 but track 1 mutes both TMF2 and TMF3, leaving fewer than the minimally-available Audio "
              "Channels (a rule for version 1.30 discs)")}}},
      {"TOC-2 Area TOC byte 50", {}, [](kit::Bytes& b, const kit::Layout& l) { kit::patch(b, l.areas[0].toc2 * S + 50, kit::Bytes{7}); },
       {{"toc_mirror.area_toc_1_eq_2",
         fail("area 1 Area TOC-1 content differs from its Area TOC-2 mirror (the TOC-A pair must be equal)")},
        {"toc_mirror.area_toc_1_eq_2_raw_bytes",
         fail("area 1: the Area TOC-2 mirror's area TOC differs from Area TOC-1's at byte 50 of the member - the two "
              "copies must carry equal content")}}},
      {"TOC-2 Track_Text byte", {},
       [](kit::Bytes& b, const kit::Layout& l) { kit::patch(b, (l.areas[0].toc2 + l.areas[0].block.track_text) * S + 2000, kit::Bytes{7}); },
       {{"toc_mirror.area_toc_1_eq_2_opaque_lists", fail("area 1: the Track_Text differs between the copies")},
        {"toc_mirror.area_toc_1_eq_2_raw_bytes",
         fail("area 1: the Area TOC-2 mirror's SACDTTxt differs from Area TOC-1's at byte 2000 of the member - the two "
              "copies must carry equal content")}}},
      {"a blank TOC-2", {}, [](kit::Bytes& b, const kit::Layout& l) { kit::patch(b, l.areas[0].toc2 * S, kit::Bytes(S, 0)); },
       {{"toc_mirror.area_toc_2_mirror_readable",
         fail("area 1 has no readable Area TOC-2 mirror (the sector is blank or corrupt), so it cannot hold content "
              "equal to Area TOC-1")},
        {"toc_mirror.area_toc_1_eq_2",
         undecided("an audio area's Area TOC pair could not be compared: its Area TOC-1 did not parse, or its Area "
                   "TOC-2 mirror is missing or unreadable")},
        {"toc_mirror.area_toc_1_eq_2_opaque_lists",
         undecided("an audio area's untyped Area TOC members could not be compared against the mirror's: its Area "
                   "TOC-1 did not parse, or its Area TOC-2 mirror is missing or unreadable")},
        {"toc_mirror.area_toc_1_eq_2_raw_bytes",
         undecided("an audio area's Area TOC members could not be compared byte for byte: its Area TOC-1 did not "
                   "parse, its mirror is missing, or the two blocks do not hold corresponding members")}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Rebuilt for every row, so no change carries over. Its play time is two tracks of one second:
    // start 0:1:0 plus length 0:1:0 gives the stored 0:2:0. There are 75 frames to a second, so a
    // second start at 0:0:74 comes one frame too early.
    kit::DiscSpec spec = audio_discs::plain(2);
    if (row.spec) row.spec(spec);
    kit::Image img = kit::build(spec);
    // The patch goes in after the build, so the builder cannot recompute related fields, and
    // before the import, so the parser sees it.
    if (row.patch) row.patch(img.bytes, img.layout);
    auto m = fixture::imaged(img.bytes, img.layout);
    // Compares the entire family, not just the rule named by the row. A side effect missing from
    // the change list fails the test.
    EXPECT_EQ(family(m.disc, m.path), fixture::with(all_pass(), row.changes));
  }
}

}  // namespace

namespace {

using sacd_core::conformance::registry::CheckFn;
namespace tl = sacd_core::conformance::checks::track_list;

// Searches the full registry, so it also finds checks outside the range above. An unknown id gives
// a null pointer, which the caller has to handle.
CheckFn check_of(std::string_view id) {
  for (const auto& e : sacd_core::conformance::registry::REGISTRY)
    if (e.id.text() == id) return e.check;
  return nullptr;
}

// Runs one check by id on a disc that may have been edited in memory, with or without an image
// path.
fixture::CheckOutcome run(std::string_view id, const read::Disc& d, const std::optional<std::filesystem::path>& p) {
  const CheckFn f = check_of(id);
  // EXPECT_NE reports an unknown id but lets execution go on, so the next line still has to avoid
  // calling a null pointer.
  EXPECT_NE(f, nullptr) << id;
  return f ? f(fixture::ConformanceCtx(d, p)) : na();
}

// Uses values at the limits of the stored fields, where arithmetic in 32 bits would wrap round and
// give the opposite verdict. The records are edited in memory, so no image needs such addresses.
TEST(TrackListChecks, SumsAreExactAtTheTopOfTheRange) {
  using T1 = sacd_core::trl1::Trl1;
  using Toc = sacd_core::area_toc::AreaToc;
  struct Case {
    const char* name;
    std::function<void(read::Disc&)> edit;
    const char* id;
    fixture::CheckOutcome want;
  };
  const std::vector<Case> cases = {
      {"a start at 0xFFFFFFFF after a short track",
       [](read::Disc& d) {
         auto& t = fixture::first<T1>(d.areas[0].toc_1);
         // Track 1 ends at 5 + 3 - 1 = 7, far below the second start, so the largest possible
         // address is accepted as an ordinary start.
         t.track_start_address = {5, 0xFFFFFFFF};
         t.track_length = {3, 1};
       },
       "trl1.track_ordering", pass()},
      {"overlap at the top",
       [](read::Disc& d) {
         auto& t = fixture::first<T1>(d.areas[0].toc_1);
         // 4294967294 + 3 - 1 is 4294967296, one more than the second start, so the tracks
         // overlap. In 32 bits the sum would wrap to 0 and the overlap would go unnoticed.
         t.track_start_address = {0xFFFFFFFE, 0xFFFFFFFF};
         t.track_length = {3, 1};
       },
       "trl1.track_ordering",
       fail("Track_Start_Address[2] (4294967295) is less than Track_Start_Address[1] (4294967294) + Track_Length[1] (3) "
            "- 1 (tracks overlap by more than the one allowed shared Sector)")},
      {"an end address of 0xFFFFFFFF against an empty last track",
       [](read::Disc& d) {
         auto& t = fixture::first<T1>(d.areas[0].toc_1);
         t.track_start_address = {0};
         t.track_length = {0};
         // 0 + 0 - 1 is -1, which in unsigned 32-bit arithmetic becomes 0xFFFFFFFF and would equal
         // this end address. The check has to keep them apart and report a mismatch.
         fixture::first<Toc>(d.areas[0].toc_1).track_end = 0xFFFFFFFF;
       },
       "area_data.track_area_end_relation",
       fail("Track_Area_End_Address 4294967295 != Track_Start_Address[N] 0 + Track_Length[N] 0 - 1")},
      {"the play time at 255:59:74",
       [](read::Disc& d) {
         fixture::first<Toc>(d.areas[0].toc_1).total_playtime = {255, 59, 74};
         auto& t = fixture::first<sacd_core::trl2::Trl2>(d.areas[0].toc_1);
         // The relation looks at the last track only, so just the final entries change. 255:00:00
         // plus 0:59:74 is exactly 255:59:74, and 255 minutes counts here as a real value, not as
         // part of the $FF sentinel.
         t.starts.back().time_code = {255, 0, 0};
         t.durations.back().time_code = {0, 59, 74};
       },
       "area_data.total_play_time_relation", pass()},
  };
  auto m = fixture::imaged(audio_discs::plain(2));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case edits its own copy, so the shared disc is imported once and stays unchanged for
    // the next case.
    read::Disc d = m.disc;
    c.edit(d);
    // No path is given, since these relations are judged from the parsed records alone.
    EXPECT_EQ(run(c.id, d, std::nullopt), c.want);
  }
}

// Covers the order of verdicts: an unparsed record leaves a rule undecided, a definite failure in
// another area overrides that, and a disc with no area makes the rules not applicable.
TEST(TrackListChecks, UnparsedRecordsLeaveUndecidedAndAFailElsewhereWins) {
  auto m = fixture::imaged(audio_discs::dst_two_areas());
  read::Disc no_toc = m.disc;
  // The TOC record is the first in the area's list. Only the parsed view is altered; the file at
  // m.path still holds a valid TOC.
  no_toc.areas[0].toc_1.front() = read::OpaqueRegion{read::OpaqueKind::AreaToc, m.layout.areas[0].toc1 * S, S};
  const std::string kToc = "an audio area's Area TOC-1 did not parse, so whether it has a readable Area TOC-2 mirror "
                           "could not be established";
  EXPECT_EQ(run("toc_mirror.area_toc_2_mirror_readable", no_toc, m.path), fixture::undecided(kToc));
  EXPECT_EQ(run("trl1.always_present_one_sector", no_toc, m.path),
            undecided("an audio area's TOC did not parse, so whether it carries a Track_List_1 could not be established"));
  // The six-channel area's TOC-2 is blank as well: its failure beats the first area's undecided.
  read::Disc later_fail = no_toc;
  // Built on the copy whose first area is already undecided, so the check meets that area first
  // and must still go on to area 2.
  later_fail.areas[1].toc_2.front() = read::OpaqueRegion{read::OpaqueKind::AreaToc, m.layout.areas[1].toc2 * S, S};
  EXPECT_EQ(run("toc_mirror.area_toc_2_mirror_readable", later_fail, m.path),
            fail("area 2 has no readable Area TOC-2 mirror (the sector is blank or corrupt), so it cannot hold content "
                 "equal to Area TOC-1"));
  // Track_List_2 gone: the track start checks cannot pair the tracks.
  read::Disc no_trl2 = m.disc;
  // The list is found by type, not by position, and is turned into an unparsed region. The area's
  // other records stay, so the outcome depends on this list alone.
  for (auto& r : no_trl2.areas[1].toc_1)
    if (r.get_if<sacd_core::trl2::Trl2>()) r = read::OpaqueRegion{read::OpaqueKind::Trl2, 0, S};
  const std::string kStarts =
      "an audio area's Track Lists or Area TOC did not parse, or the Sector at a track's Track_Start_Address is outside "
      "the Track Area or is not an Audio Sector, so that track's start could not be judged";
  // The first area is intact and its starts can be judged, yet the result is undecided because the
  // second area's cannot.
  EXPECT_EQ(run("trl2.start_time_code_in_audio_header", no_trl2, m.path), undecided(kStarts));
  EXPECT_EQ(run("trl2.time_length_min_1s", no_trl2, m.path),
            undecided("an audio area's Track_List_2 did not parse, so this rule could not be checked against it (the "
                      "SACD standard requires one in every Area TOC)"));
  // A disc without areas.
  read::Disc none = m.disc;
  none.areas.clear();
  // Goes through the whole range instead of picking ids, so a check added to the family is held to
  // the same rule. The path is still valid, which shows that na comes from the absence of areas.
  for (const auto& [id, o] : fixture::run_positions(fixture::ConformanceCtx(none, m.path), kFirst, kLast)) {
    EXPECT_EQ(o, na()) << id;
  }
}

// Trouble with the file must come back as a read or open error and not as a failed rule. The disc
// is parsed before the file is touched, so the checks still know which sectors to ask for.
TEST(TrackListChecks, ReadFailuresAreUnreadable) {
  auto m = fixture::imaged(audio_discs::plain(2));
  {
    // Cut the file inside the second track: its start sector is past the end.
    const auto cut = (m.layout.areas[0].track_starts[1] - 1) * S;
    std::filesystem::resize_file(m.path, cut);
    EXPECT_EQ(run("trl2.start_time_code_in_audio_header", m.disc, m.path), io("read failed: UnexpectedEof"));
    EXPECT_EQ(run("trl1.start_address_first_frame", m.disc, m.path), io("read failed: UnexpectedEof"));
    EXPECT_EQ(run("toc_mirror.area_toc_1_eq_2_raw_bytes", m.disc, m.path), io("read failed: UnexpectedEof"));
  }
  // With the file gone, the error moves from reading to opening, and the expected text changes
  // from UnexpectedEof to NotFound.
  std::filesystem::remove(m.path);
  // The same six ids that are not applicable without a path. A path that cannot be opened is a
  // different case and has to be reported.
  for (const char* id : {"toc_mirror.area_toc_1_eq_2_opaque_lists", "toc_mirror.area_toc_1_eq_2_raw_bytes",
                         "trl1.signature", "trl2.signature", "trl2.start_time_code_in_audio_header",
                         "trl1.start_address_first_frame"}) {
    EXPECT_EQ(run(id, m.disc, m.path), io("open failed: NotFound")) << id;
  }
}

TEST(TrackListChecks, TrackStartsPairTheShorterListAndReadOnlyInsideTheArea) {
  auto m = fixture::imaged(audio_discs::plain(2));
  // The edits go into a copy, while the layout and file of the original still describe the real
  // audio.
  read::Disc d = m.disc;
  auto& t1 = fixture::first<sacd_core::trl1::Trl1>(d.areas[0].toc_1);
  t1.track_start_address.push_back(5000);  // a third start, outside the Track Area, with no Track_List_2 entry
  // Keeps starts and lengths at the same number of entries, so the only mismatch is with
  // Track_List_2.
  t1.track_length.push_back(1);
  fixture::ReadLog log;
  // The observer records the reads made through this context, which lets the test count file
  // access as well as results.
  const fixture::ConformanceCtx ctx(d, m.path, {}, log.observer());
  auto starts = tl::track_starts(ctx, d.areas[0].toc_1);
  ASSERT_TRUE(starts.has_value());
  // The result has two layers: the outer one is empty on a read error, the inner one when the
  // starts cannot be paired. Both must hold a value before the list can be used.
  ASSERT_TRUE(starts->has_value());
  // Three starts against two Track_List_2 entries give two pairs, so the extra start is dropped.
  ASSERT_EQ((*starts)->size(), 2U);
  EXPECT_EQ((**starts)[1].lsn, m.layout.areas[0].track_starts[1]);
  // The second start sector carries one frame time, 0:1:0, which is what Track_List_2 gives for
  // track 2 on the clean disc.
  EXPECT_EQ((**starts)[1].frame_times, (std::vector<sacd_core::timecode::TimeCode>{{0, 1, 0}}));
  // One read for each paired start. A third would mean that the unpaired start at 5000 had been
  // read.
  EXPECT_EQ(log.reads.size(), 2U);
  // A start past the Track Area is listed without time codes and never read.
  t1.track_start_address[1] = 5000;
  fixture::ReadLog log2;
  // A new context and a new log are made after the edit, so the count below holds none of the
  // earlier reads.
  const fixture::ConformanceCtx ctx2(d, m.path, {}, log2.observer());
  auto outside = tl::track_starts(ctx2, d.areas[0].toc_1);
  // Tests both layers at once: a start outside the Track Area is neither a read error nor a reason
  // to give up the whole list.
  ASSERT_TRUE(outside && *outside);
  EXPECT_FALSE((**outside)[1].frame_times.has_value());
  // Only track 1's start is read now. The second stays in the list, so the later entries keep
  // their track numbers.
  EXPECT_EQ(log2.reads.size(), 1U);
}

}  // namespace

}  // namespace track_lists_test
