// The SACD files a bridge must show, against the disc's tables: a table of
// bridges that lose, move or grow a file, and discs whose tables say
// otherwise, each judged on a kit image whose fixture the oracles proved.
#include <gtest/gtest.h>

#include "bridge_fixture.hpp"

namespace bridge_files_test {

namespace {

using namespace bridge_test;
using fixture::with;
namespace read = sacd_core::read;

// Three tracks, of which only the second is given a length: 12 sectors, 24576 bytes. The row that
// cuts TRACK002 by a sector quotes figures that follow from it.
kit::DiscSpec stereo3() {
  kit::DiscSpec d;
  d.stereo->tracks = {kit::TrackSpec{}, kit::TrackSpec{}, kit::TrackSpec{}};
  d.stereo->tracks[1].sectors = 12;
  return d;
}

// Adds a six-channel area, left at the kit's single track, to the stereo disc. Version 1.30 is the
// upper edge of the range for which SRM0.LST is expected to have 110 sectors.
kit::DiscSpec two_areas_130() {
  kit::DiscSpec d = stereo3();
  d.multichannel = kit::AreaSpec{};
  d.multichannel->channel_count = 6;
  kit::set_version(d, 1, 30);
  return d;
}


// A disc whose Master TOC declares an Extension at `toc` with its data at
// sectors first..last.
kit::DiscSpec with_extension(kit::DiscSpec d, std::uint32_t toc, std::uint32_t first, std::uint32_t last) {
  d.master.e_toc_start = toc;
  d.master.e_toc_sectors = 1;
  d.master.e_data_start = first;
  d.master.e_data_end = last;
  return d;
}

using Tweak = std::function<void(kit::BridgeSpec&)>;
using Edit = std::function<void(read::Disc&)>;

// `tweak` changes the bridge's spec before the bridge is built and `edit` changes the parsed
// tables afterwards, so a row can put either side in the wrong. The expected outcomes start from
// all-pass, take on `base` and then `changes`; the later layer wins where ids repeat.
struct Row {
  std::string name;
  kit::DiscSpec disc;
  Outcomes base;  // how the clean disc departs from all-pass
  Tweak tweak;
  Edit edit;
  Outcomes changes;
  bool oracles = true;
};

sacd_core::master_toc::MasterToc& mtoc(read::Disc& d) { return fixture::master_of(d); }
// Like mtoc and trl1, returns a reference into the parsed disc, so the checks see an edit made
// through it. `a` counts areas from 0, and only toc_1 is searched.
sacd_core::area_toc::AreaToc& area_toc(read::Disc& d, std::size_t a) {
  return fixture::first<sacd_core::area_toc::AreaToc>(d.areas[a].toc_1);
}
sacd_core::trl1::Trl1& trl1(read::Disc& d, std::size_t a) {
  return fixture::first<sacd_core::trl1::Trl1>(d.areas[a].toc_1);
}

void run_rows(const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Bridged b = bridged(row.disc, row.tweak, {}, row.oracles);
    // Comes after the bridge is built, so the files still follow the original tables and the
    // edited tables disagree with them. The test for an empty function is needed, as calling one
    // would throw.
    if (row.edit) row.edit(b.m.disc);
    EXPECT_EQ(family(b.m.disc, b.m.path), with(with(fixture::all_of(kFirst, kLast, pass()), row.base), row.changes));
  }
}

// One base for each kind of clean disc: kStereo goes with stereo3, kTwo with two_areas_130 and kV2
// with the version 2.00 discs. A row with the wrong base would fail on ids that have nothing to do
// with its change.
const Outcomes kStereo = clean_changes(false, false);
const Outcomes kTwo = clean_changes(true, false);
const Outcomes kV2 = clean_changes(false, true, true);

TEST(BridgeFileChecks, MasterTocAndSrmFiles) {
  kit::DiscSpec v110 = stereo3();
  kit::set_version(v110, 1, 10);
  const auto root_missing = [](std::string_view name) {
    return fail(fmt::format("the bridge ROOT is missing the required file {}", name));
  };
  // A Master TOC copy takes 10 * 2048 = 20480 bytes. SRM0.LST starts at 400 and its length depends
  // on the version: 110 * 2048 = 225280 bytes up to 1.30 and 48 * 2048 = 98304 from 2.00; two rows
  // give each version the other's size. A missing file fails the required-files rule, and the
  // extent rule then has less to measure: it is undecided for the Master TOC and not applicable
  // for SRM0.LST. On 1.10 a missing SRM0.LST is no failure at all.
  run_rows({
      {"1.10 without SRM0.LST", v110, kStereo, {}, {}, {{"bridge.srm0_lst_extent", na()}}},
      {"lower-case names are the same files", stereo3(), kStereo,
       [](kit::BridgeSpec& s) {
         file(s, "/MASTER1.TOC").path = "/master1.toc";
         file(s, "/SRM0.LST").path = "/srm0.lst";
       },
       {}, {}},
      {"MASTER1.TOC at 511", stereo3(), kStereo, [](kit::BridgeSpec& s) { file(s, "/MASTER1.TOC").lsn = 511; }, {},
       {{"bridge.master_toc_files_extent", fail("/MASTER1.TOC extent starts at LSN 511, expected 510")}}},
      {"MASTER1.TOC of one sector", stereo3(), kStereo,
       [](kit::BridgeSpec& s) { file(s, "/MASTER1.TOC").length = 2048; }, {},
       {{"bridge.master_toc_files_extent", fail("/MASTER1.TOC extent length is 2048 bytes, expected 20480")}}},
      {"MASTER3.TOC missing", stereo3(), kStereo, [](kit::BridgeSpec& s) { drop(s, "/MASTER3.TOC"); }, {},
       {{"bridge.root_required_files_present", root_missing("/MASTER3.TOC")},
        {"bridge.master_toc_files_extent",
         undecided("one of the three Master TOC copies the SACD standard requires is missing from the bridge file "
                   "system, so its extent could not be verified")}}},
      {"MASTER3.TOC missing and MASTER2.TOC moved", stereo3(), kStereo,
       [](kit::BridgeSpec& s) {
         // A missing copy alone leaves the extent rule undecided, as the row above shows. A copy
         // that is present but misplaced settles it, so failure outranks undecided.
         drop(s, "/MASTER3.TOC");
         file(s, "/MASTER2.TOC").lsn = 521;
       },
       {},
       {{"bridge.root_required_files_present", root_missing("/MASTER3.TOC")},
        {"bridge.master_toc_files_extent", fail("/MASTER2.TOC extent starts at LSN 521, expected 520")}}},
      {"SRM0.LST missing on 1.20", stereo3(), kStereo, [](kit::BridgeSpec& s) { drop(s, "/SRM0.LST"); }, {},
       {{"bridge.root_required_files_present", root_missing("/SRM0.LST")}, {"bridge.srm0_lst_extent", na()}}},
      {"SRM0.LST of 48 sectors on 1.30", two_areas_130(), kTwo,
       [](kit::BridgeSpec& s) { file(s, "/SRM0.LST").length = 48 * S; }, {},
       {{"bridge.srm0_lst_extent", fail("/SRM0.LST length is 98304 bytes, expected exactly 225280 (110 sectors) on a "
                                        "disc of version 1.30 or lower")}}},
      {"SRM0.LST of 110 sectors on 2.00", version_200(stereo3()), kV2,
       [](kit::BridgeSpec& s) { file(s, "/SRM0.LST").length = 110 * S; }, {},
       {{"bridge.srm0_lst_extent", fail("/SRM0.LST length is 225280 bytes, expected exactly 98304 (48 sectors) on a "
                                        "disc of version 2.00 or later")}}},
      {"SRM0.LST at 401", stereo3(), kStereo, [](kit::BridgeSpec& s) { file(s, "/SRM0.LST").lsn = 401; }, {},
       {{"bridge.srm0_lst_extent", fail("/SRM0.LST starts at LSN 401, expected 400")}}},
      {"SRM0.LST of 0 bytes", stereo3(), kStereo, [](kit::BridgeSpec& s) { file(s, "/SRM0.LST").length = 0; }, {},
       {{"bridge.srm0_lst_extent", fail("/SRM0.LST length 0 is not a whole number of 2048-byte sectors")}}},
      {"SRM0.LST of half a sector", stereo3(), kStereo, [](kit::BridgeSpec& s) { file(s, "/SRM0.LST").length = 1024; },
       {}, {{"bridge.srm0_lst_extent", fail("/SRM0.LST length 1024 is not a whole number of 2048-byte sectors")}}},
      // Its end would pass sector 2^32 - 1.
      {"SRM0.LST at the last sector number", stereo3(), kStereo,
       [](kit::BridgeSpec& s) { file(s, "/SRM0.LST").lsn = 0xFFFFFFFF; }, {},
       {{"bridge.srm0_lst_extent", fail("/SRM0.LST has no data extent")}}, false},
      {"no Master TOC: only the three copies are asked for", stereo3(), kStereo, {},
       [](read::Disc& d) {
         // The region at sector 510 is no longer a parsed Master TOC.
         std::uint64_t at = 0;
         // Finds the region by adding up lengths from the first one until the sum is byte 510 *
         // 2048 = 1044480. The length is added after the comparison, so `at` is the start of the
         // region in hand.
         for (auto& r : d.master) {
           if (at == 510 * S) {
             // The rules that depend on what the Master TOC declares turn not applicable; those
             // with fixed expectations, such as the extents of the three copies, keep their
             // outcome.
             r.value = read::BytesRegion{read::OpaqueKind::Whole, kit::Bytes(S, 0)};
             break;
           }
           at += r.byte_len();
         }
       },
       with(each({"bridge.root_required_files_present", "bridge.2c_audio_iff_stereo", "bridge.2c_area_toc_extent",
                  "bridge.mc_audio_iff_mch", "bridge.extens_extent"},
                 na()),
            {}) },
  });
}

TEST(BridgeFileChecks, VersionTwoFiles) {
  const kit::DiscSpec d = version_200(stereo3());
  const auto absent = [](std::string_view what) {
    return fail(fmt::format("a disc of version 2.00 or later must carry {}", what));
  };
  const auto root_missing = [](std::string_view name) {
    return fail(fmt::format("the bridge ROOT is missing the required file {}", name));
  };
  // Removing a file fails two rules, the list of required files and the file's own extent rule;
  // moving or shortening it fails only the second. Lengths are whole sectors: EKB2.DAT has 62
  // (126976 bytes, or 124928 with one less) and REVOC.DAT 1024 (2097152, or 2095104 with one
  // less). In the last two rows the files stay on the bridge, and an address of 0 in Disc_Info_2
  // counts as not declared.
  run_rows({
      {"EKB1.DAT missing", d, kV2, [](kit::BridgeSpec& s) { drop(s, "/EKB1.DAT"); }, {},
       {{"bridge.root_required_files_present", root_missing("/EKB1.DAT")},
        {"bridge.ekb_files_extent", absent("EKB1.DAT at LSN 448 but it is absent from the bridge")}}},
      {"EKB2.DAT missing", d, kV2, [](kit::BridgeSpec& s) { drop(s, "/EKB2.DAT"); }, {},
       {{"bridge.root_required_files_present", root_missing("/EKB2.DAT")},
        {"bridge.ekb_files_extent", absent("EKB2.DAT but it is absent from the bridge")}}},
      {"REVTOC.TOC missing", d, kV2, [](kit::BridgeSpec& s) { drop(s, "/REVTOC.TOC"); }, {},
       {{"bridge.root_required_files_present", root_missing("/REVTOC.TOC")},
        {"bridge.revtoc_extent", absent("REVTOC.TOC at LSN 540 but it is absent from the bridge")}}},
      {"REVOC.DAT missing", d, kV2, [](kit::BridgeSpec& s) { drop(s, "/REVOC.DAT"); }, {},
       {{"bridge.root_required_files_present", root_missing("/REVOC.DAT")},
        {"bridge.revoc_extent", absent("REVOC.DAT but it is absent from the bridge")}}},
      {"EKB1.DAT at 449", d, kV2, [](kit::BridgeSpec& s) { file(s, "/EKB1.DAT").lsn = 449; }, {},
       {{"bridge.ekb_files_extent", fail("/EKB1.DAT extent starts at LSN 449, expected 448")}}},
      {"EKB2.DAT a sector short", d, kV2, [](kit::BridgeSpec& s) { file(s, "/EKB2.DAT").length -= S; }, {},
       {{"bridge.ekb_files_extent", fail("/EKB2.DAT extent length is 124928 bytes, expected 126976")}}},
      {"REVTOC.TOC at 541", d, kV2, [](kit::BridgeSpec& s) { file(s, "/REVTOC.TOC").lsn = 541; }, {},
       {{"bridge.revtoc_extent", fail("/REVTOC.TOC extent starts at LSN 541, expected 540")}}},
      {"REVOC.DAT a sector short", d, kV2, [](kit::BridgeSpec& s) { file(s, "/REVOC.DAT").length -= S; }, {},
       {{"bridge.revoc_extent", fail("/REVOC.DAT extent length is 2095104 bytes, expected 2097152")}}},
      {"no EKB2 address declared", d, kV2, {}, [](read::Disc& x) { mtoc(x).disc_info_2.ekb2_start = 0; },
       {{"bridge.ekb_files_extent",
         fail("a disc of version 2.00 or later must carry EKB2.DAT but Disc_Info_2 declares no EKB2 address")}}},
      {"no Rev Area declared", d, kV2, {}, [](read::Disc& x) { mtoc(x).disc_info_2.rev_area_start = 0; },
       {{"bridge.revoc_extent",
         fail("a disc of version 2.00 or later must carry REVOC.DAT but Disc_Info_2 declares no Rev Area address")}}},
  });
}

TEST(BridgeFileChecks, ExtensionFiles) {
  const kit::DiscSpec d = version_200(stereo3());
  const std::string inverted = "Disc_Info_2 Extension data range is inverted (E_Data_End < E_Data_Start)";
  // ISO 9660 only: the UDF partition cannot reach sector 100.
  kit::DiscSpec low = with_extension(stereo3(), 541, 100, 100);
  // The first three rows break the bridge, the next two the declared range. EXTENS.TOC takes two
  // sectors here, 4096 bytes. For the data sector at 100 the UDF side is switched off, so the base
  // marks the UDF ids not applicable, and a range whose first and last sector are equal has to
  // count as one sector, not none. The last two rows turn the case round: files are present that
  // the tables do not declare.
  run_rows({
      {"EXTENS.TOC missing", d, kV2, [](kit::BridgeSpec& s) { drop(s, "/EXTENS.TOC"); }, {},
       {{"bridge.extens_extent", fail("Disc_Info_2 declares an Extension (E_TOC_Length != 0) but EXTENS.TOC is absent "
                                      "from the bridge")}}},
      {"EXTENS.DAT missing", d, kV2, [](kit::BridgeSpec& s) { drop(s, "/EXTENS.DAT"); }, {},
       {{"bridge.extens_extent", fail("the Extension is present (EXTENS.TOC) but EXTENS.DAT is absent from the "
                                      "bridge")}}},
      {"EXTENS.TOC a sector short", d, kV2, [](kit::BridgeSpec& s) { file(s, "/EXTENS.TOC").length = S; }, {},
       {{"bridge.extens_extent", fail("/EXTENS.TOC extent length is 2048 bytes, expected 4096")}}},
      {"data range inverted", d, kV2, {},
       [](read::Disc& x) {
         auto& d2 = mtoc(x).disc_info_2;
         d2.ext_data_end = d2.ext_data_start - 1;
       },
       {{"bridge.extens_extent", fail(inverted)}}},
      {"data range 0 to 0xFFFFFFFF", d, kV2, {},
       [](read::Disc& x) {
         auto& d2 = mtoc(x).disc_info_2;
         // The sector count, last - first + 1, would be 2^32 here, one more than 32 bits can hold.
         // The row expects the same outcome as for an inverted range.
         d2.ext_data_start = 0;
         d2.ext_data_end = 0xFFFFFFFF;
       },
       {{"bridge.extens_extent", fail(inverted)}}},
      {"one data sector at 100", low, with(kStereo, each(kUdfIds, na())), [](kit::BridgeSpec& s) { s.udf = false; },
       {}, {{"bridge.extens_extent", pass()}}},
      {"EXTENS.DAT on a disc without an Extension", stereo3(), kStereo,
       [](kit::BridgeSpec& s) { s.files.push_back({"/EXTENS.DAT", 545, S}); }, {},
       {{"bridge.extens_extent", fail("the Extension is absent (E_TOC_Length = 0) but the bridge carries /EXTENS.DAT, "
                                      "which shall not be present")}}},
      {"EXTENS.TOC on a disc without an Extension", stereo3(), kStereo,
       [](kit::BridgeSpec& s) {
         s.files.push_back({"/EXTENS.TOC", 545, S});
         s.files.push_back({"/EXTENS.DAT", 546, S});
       },
       {},
       {{"bridge.extens_extent", fail("the Extension is absent (E_TOC_Length = 0) but the bridge carries /EXTENS.TOC, "
                                      "which shall not be present")}}},
  });
}

TEST(BridgeFileChecks, AreaFiles) {
  const kit::DiscSpec d = stereo3();
  // The expected addresses come from the kit's plan of the same spec instead of fixed numbers, so
  // they keep up with a change to the kit's layout. `a` refers into `laid`, which has to stay
  // alive as long as the rows use it.
  const kit::Layout laid = kit::plan(d).layout;
  const kit::AreaLayout& a = laid.areas[0];
  const std::uint32_t t2 = a.track_starts[1];
  const kit::DiscSpec v2 = version_200(stereo3());
  const auto toc_missing = [](std::string_view name) {
    return fail(fmt::format("the bridge is missing the required area TOC copy {}", name));
  };
  // Some tweaks capture `a` by reference, which works because run_rows calls them before it
  // returns. In the first row an area address of 0 means there is no two-channel area, so the
  // folder itself becomes the fault and the TOC extent rule has nothing to judge.
  run_rows({
      {"no two-channel area but its folder", d, kStereo, {},
       [](read::Disc& x) { mtoc(x).area_1_toc_1_start = 0; },
       {{"bridge.2c_audio_iff_stereo",
         fail("the bridge has a /2C_AUDIO directory but the 2-Channel Stereo Area is absent")},
        {"bridge.2c_area_toc_extent", na()}}},
      {"the two-channel folder left out", d, kStereo,
       [](kit::BridgeSpec& s) {
         // With no files under it the folder is gone from the bridge, so one change fails four
         // rules: the folder itself, the area TOC copies, the track area file and the track files.
         std::erase_if(s.files, [](const kit::BridgeFile& f) { return f.path.starts_with("/2C_AUDIO/"); });
       },
       {},
       {{"bridge.2c_audio_iff_stereo",
         fail("the 2-Channel Stereo Area is present but the bridge has no /2C_AUDIO directory")},
        {"bridge.2c_area_toc_extent", toc_missing("/2C_AUDIO/2C_AREA1.TOC")},
        {"bridge.2c_tarea_extent", fail("the bridge is missing the required /2C_AUDIO/2C_TAREA.2CH")},
        {"bridge.trackNNN_2ch_extent",
         fail("the bridge /2C_AUDIO directory has no TRACKnnn files but its area declares N_Tracks = 3")}}},
      {"AREA2 missing", d, kStereo, [](kit::BridgeSpec& s) { drop(s, "/2C_AUDIO/2C_AREA2.TOC"); }, {},
       {{"bridge.2c_area_toc_extent", toc_missing("/2C_AUDIO/2C_AREA2.TOC")}}},
      {"AREA1 a sector on", d, kStereo, [](kit::BridgeSpec& s) { file(s, "/2C_AUDIO/2C_AREA1.TOC").lsn += 1; }, {},
       {{"bridge.2c_area_toc_extent", fail(fmt::format("/2C_AUDIO/2C_AREA1.TOC extent starts at LSN {}, expected {}",
                                                       a.toc1 + 1, a.toc1))}}},
      {"TOC-B AREA4 missing", v2, kV2, [](kit::BridgeSpec& s) { drop(s, "/2C_AUDIO/2C_AREA4.TOC"); }, {},
       {{"bridge.2c_area_toc_extent", toc_missing("/2C_AUDIO/2C_AREA4.TOC")}}},
      {"TOC-B length 0 with AREA3", v2, kV2, {},
       [](read::Disc& x) { mtoc(x).disc_info_2.area_1_toc_b_size = 0; },
       {{"bridge.2c_area_toc_extent", fail("2C TOC-B is absent (TOC_B_Length = 0) but the bridge carries "
                                           "/2C_AUDIO/2C_AREA3.TOC, which shall not exist")}}},
      {"track area a sector short", d, kStereo, [](kit::BridgeSpec& s) { file(s, "/2C_AUDIO/2C_TAREA.2CH").length -= S; },
       {},
       {{"bridge.2c_tarea_extent",
         fail(fmt::format("/2C_AUDIO/2C_TAREA.2CH extent length is {} bytes, expected {}",
                          (a.audio_sectors - 1) * S, a.audio_sectors * S))}}},
      {"track area end before its start", d, kStereo, {},
       [](read::Disc& x) { area_toc(x, 0).track_end = area_toc(x, 0).track_start - 1; },
       {{"bridge.2c_tarea_extent",
         fail(fmt::format("/2C_AUDIO/2C_TAREA.2CH: Track_Area_End_Address {} is before Track_Area_Start_Address {}",
                          a.audio_start - 1, a.audio_start))}}},
      {"track area 0 to 0xFFFFFFFF", d, kStereo, {},
       [](read::Disc& x) {
         area_toc(x, 0).track_start = 0;
         area_toc(x, 0).track_end = 0xFFFFFFFF;
       },
       {{"bridge.2c_tarea_extent", fail("/2C_AUDIO/2C_TAREA.2CH: Track_Area_End_Address 4294967295 is before "
                                        "Track_Area_Start_Address 0")}}},
      {"TRACK002 missing", d, kStereo, [](kit::BridgeSpec& s) { drop(s, "/2C_AUDIO/TRACK002.2CH"); }, {},
       {{"bridge.trackNNN_2ch_extent",
         fail("/2C_AUDIO/TRACK002 is missing: expected the full run 001..003 (N_Tracks)")}}},
      {"TRACK004 beyond N_Tracks", d, kStereo,
       [&](kit::BridgeSpec& s) { s.files.push_back({"/2C_AUDIO/TRACK004.2CH", a.audio_start, S}); }, {},
       {{"bridge.trackNNN_2ch_extent", fail("the highest TRACKnnn number in /2C_AUDIO is 4 but N_Tracks is 3")}}},
      {"TRACK000", d, kStereo,
       [&](kit::BridgeSpec& s) { s.files.push_back({"/2C_AUDIO/TRACK000.2CH", a.audio_start, S}); }, {},
       {{"bridge.trackNNN_2ch_extent", fail("/2C_AUDIO/TRACK000.* is not a valid 1-based track number")}}},
      {"names that are not track files", d, kStereo,
       [&](kit::BridgeSpec& s) {
         // Too few digits, another extension, too many digits. If TRACK009.DSF counted, the
         // highest number would be 9 against N_Tracks 3 and the rule would fail; the row expects
         // no change.
         s.files.push_back({"/2C_AUDIO/TRACK01.2CH", a.audio_start, S});
         s.files.push_back({"/2C_AUDIO/TRACK009.DSF", a.audio_start, S});
         s.files.push_back({"/2C_AUDIO/TRACK0009.2CH", a.audio_start, S});
       },
       {}, {}},
      {"a lower-case track file", d, kStereo,
       [](kit::BridgeSpec& s) { file(s, "/2C_AUDIO/TRACK001.2CH").path = "/2C_AUDIO/track001.2ch"; }, {}, {}},
      {"TRACK002 a sector on", d, kStereo, [](kit::BridgeSpec& s) { file(s, "/2C_AUDIO/TRACK002.2CH").lsn += 1; }, {},
       {{"bridge.trackNNN_2ch_extent",
         fail(fmt::format("/2C_AUDIO/TRACK002.2CH extent starts at LSN {}, but Track_Start_Address[2] is {}", t2 + 1,
                          t2))}}},
      {"TRACK002 a sector short", d, kStereo,
       [](kit::BridgeSpec& s) { file(s, "/2C_AUDIO/TRACK002.2CH").length -= S; }, {},
       {{"bridge.trackNNN_2ch_extent",
         fail("/2C_AUDIO/TRACK002.2CH extent length is 22528 bytes, but Track_Length[2] is 12 sectors (24576 "
              "bytes)")}}},
      {"Track_List_1 shorter than the files", d, kStereo, {},
       [](read::Disc& x) {
         // Both lists are shortened so that they stay the same length. N_Tracks in the Area TOC is
         // not touched and the three files are present, so the run 001..003 is complete and the
         // missing entry for track 3 is what fails.
         trl1(x, 0).track_start_address.pop_back();
         trl1(x, 0).track_length.pop_back();
       },
       {{"bridge.trackNNN_2ch_extent", fail("/2C_AUDIO/TRACK003.2CH: track 3 has no Track_List_1 entry (only 2 tracks)")}}},
      {"the multichannel folder left out", two_areas_130(), kTwo,
       [](kit::BridgeSpec& s) {
         std::erase_if(s.files, [](const kit::BridgeFile& f) { return f.path.starts_with("/MC_AUDIO/"); });
       },
       {},
       {{"bridge.mc_audio_iff_mch", fail("the Multi Channel Area is present but the bridge has no /MC_AUDIO directory")},
        {"bridge.mc_area_toc_extent", toc_missing("/MC_AUDIO/MC_AREA1.TOC")},
        {"bridge.mc_tarea_extent", fail("the bridge is missing the required /MC_AUDIO/MC_TAREA.MCH")},
        {"bridge.trackNNN_mch_extent",
         fail("the bridge /MC_AUDIO directory has no TRACKnnn files but its area declares N_Tracks = 1")}}},
      {"a multichannel track file in the wrong place", two_areas_130(), kTwo,
       [](kit::BridgeSpec& s) { file(s, "/MC_AUDIO/TRACK001.MCH").lsn += 2; }, {},
       {{"bridge.trackNNN_mch_extent",
         fail(fmt::format("/MC_AUDIO/TRACK001.MCH extent starts at LSN {}, but Track_Start_Address[1] is {}",
                          kit::plan(two_areas_130()).layout.areas[1].audio_start + 2,
                          kit::plan(two_areas_130()).layout.areas[1].audio_start))}}},
  });
}

TEST(BridgeFileChecks, ExtentsThatDoNotRun) {
  // Every file in extents of five sectors; MASTER2.TOC's second extent moved
  // one sector on leaves a gap.
  const Patch gap = [](kit::Bytes& img, const kit::BridgeLayout& bl, const kit::Layout&) {
    // A 10-sector file is split into two extents here, MASTER2.TOC at 520 and 525, each with its
    // own directory record; record_offsets tells where those records lie in the image.
    for (const auto& f : bl.iso_files) {
      if (f.path != "/MASTER2.TOC") continue;
      ASSERT_EQ(f.record_offsets.size(), 2U);
      const std::uint64_t at = f.record_offsets[1];
      // An ISO 9660 directory record holds the extent's address from offset 2, four bytes with the
      // low byte first, then four with the high byte first. 526 = 2 * 256 + 14, so 14 and 2 go to
      // offsets 2 and 3, and 2 and 14 to offsets 8 and 9; the other bytes are already 0 for 525.
      img[at + 2] = 14;  // 526, both byte orders
      img[at + 3] = 2;
      img[at + 8] = 2;
      img[at + 9] = 14;
    }
  };
  // An extent holds at most 5 * 2048 = 10240 bytes, so larger files are split. Apart from
  // MASTER2.TOC they still pass, so extents that follow on from each other count as one run.
  const Bridged b = bridged(stereo3(), [](kit::BridgeSpec& s) { s.max_extent = 5 * S; }, gap);
  EXPECT_EQ(family(b.m.disc, b.m.path),
            with(with(fixture::all_of(kFirst, kLast, pass()), kStereo),
                 {{"bridge.master_toc_files_extent", fail("/MASTER2.TOC has no data extent")}}));
}

TEST(BridgeFileChecks, TheIsoListIsPreferred) {
  // MASTER1.TOC's UDF File Entry points a sector on; the ISO 9660 record
  // still points right.
  const Patch moved = [](kit::Bytes& img, const kit::BridgeLayout& bl, const kit::Layout&) {
    const std::uint64_t fe = fe_at(bl, "/MASTER1.TOC");
    // The position in the File Entry's first allocation descriptor. UDF counts blocks from the
    // start of the partition, so the partition's first sector is taken off the LSN.
    put32(img, fe + 180, 511 - bl.partition_start);
    // A UDF descriptor's tag carries a CRC over the contents, so it has to be renewed after the
    // change or the entry would no longer be valid.
    retag(img, fe);
  };
  // Both file systems are present and disagree about MASTER1.TOC. The clean outcome shows that the
  // address was taken from ISO 9660.
  const Bridged both = bridged(stereo3(), {}, moved);
  EXPECT_EQ(family(both.m.disc, both.m.path), with(fixture::all_of(kFirst, kLast, pass()), kStereo));
  // With ISO 9660 left out, UDF is the only list and the same patch now shows up as LSN 511. This
  // also proves that the patch has an effect, so the clean result above is not an accident.
  const Bridged udf = bridged(stereo3(), [](kit::BridgeSpec& s) { s.iso9660 = false; }, moved);
  EXPECT_EQ(family(udf.m.disc, udf.m.path),
            with(with(fixture::all_of(kFirst, kLast, pass()), with(kStereo, each(kIsoIds, na()))),
                 {{"bridge.master_toc_files_extent", fail("/MASTER1.TOC extent starts at LSN 511, expected 510")}}));
}

}  // namespace

}  // namespace bridge_files_test
