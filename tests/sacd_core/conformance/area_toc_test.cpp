// The Area TOC family on clean kit images, broken fields, hand-edited blocks
// and unreadable images.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "fixture.hpp"
#include "sacd_core/conformance/area_toc.hpp"

namespace area_toc_test {

namespace {

namespace read = sacd_core::read;
using fixture::fail;
using fixture::io;
using fixture::na;
using fixture::Outcomes;
using fixture::pass;
using fixture::undecided;
using Toc = sacd_core::area_toc::AreaToc;

// Checks the Area TOC entries, numbered 63 to 87, by comparing complete outcome maps with expected
// ones. Clean discs of several versions show which entries apply to which disc; a table then
// breaks one thing at a time and lists the entries that should change against the unbroken disc.
// The last tests replace a parsed Area TOC with an opaque region or delete the image, which shows
// how undecided and I/O outcomes arise and which outcome wins when two areas disagree. S converts
// sector numbers to byte offsets.
constexpr std::uint64_t S = kit::kSector;
// Inclusive at both ends, which makes 25 entries. Adding a check to the family means moving these
// bounds.
constexpr std::size_t kFirst = 63, kLast = 87;

// The path is optional so that the same model can be judged with and without its image.
Outcomes family(const read::Disc& disc, const std::optional<std::filesystem::path>& path) {
  return fixture::family(disc, path, kFirst, kLast);
}

// Base map that tests overlay with their exceptions.
Outcomes all_pass() { return fixture::all_of(kFirst, kLast, pass()); }

// Entries that depend on the disc version. At 1.20 all three are not applicable; at 1.30 the
// weblink pointer is judged while the other two still are not; at 2.00 all three are judged.
const Outcomes kBelow130 = {{"list_pointers.track_weblink_list_ptr_zero_if_absent", na()},
                            {"list_pointers.track_list_3_ptr_toca_zero", na()},
                            {"list_pointers.set_of_playlists_ptr_toca_zero", na()}};

// Starts from the kit's default disc, which is at 1.20. The two pad sectors are needed by the row
// that turns the pad into counted bytes.
kit::DiscSpec stereo_only() {
  kit::DiscSpec d;
  d.stereo->pad_sectors = 2;
  return d;
}

// Gives a mutable reference into the model, so edits take effect in place; a missing area throws
// from at().
Toc& toc_of(read::Disc& d, std::size_t area = 0) { return fixture::first<Toc>(d.areas.at(area).toc_1); }

// For each disc the first map lists the exceptions to "pass" with the image and the second those
// without it.
TEST(AreaTocChecks, CleanImages) {
  kit::DiscSpec v200;
  kit::set_version(v200, 2, 0);
  const kit::DiscSpec bridge = fixture::bridged();
  // These two need the file itself. The end address entry is absent from this list because it can
  // still be compared with the start address when no image length is known.
  const Outcomes raw_na = {{"area_toc.signature", na()}, {"area_data.track_area_start_address_lsn", na()}};
  // In nested fixture::with calls the later map wins, which is how the 1.30 disc turns the weblink
  // entry back to pass. The multichannel count is not applicable on the discs that have a stereo
  // area alone.
  fixture::expect_clean({
      {"stereo 1.20", stereo_only(), fixture::with(kBelow130, {{"area_data.n_channels_mch", na()}}),
       fixture::with(kBelow130, fixture::with(raw_na, {{"area_data.n_channels_mch", na()}}))},
      {"two areas 1.30", fixture::two_areas_130(), fixture::with(kBelow130, {{"list_pointers.track_weblink_list_ptr_zero_if_absent", pass()}}),
       fixture::with(fixture::with(kBelow130, {{"list_pointers.track_weblink_list_ptr_zero_if_absent", pass()}}), raw_na)},
      {"2.00", v200, {{"area_data.n_channels_mch", na()}}, fixture::with(raw_na, {{"area_data.n_channels_mch", na()}})},
      // The sample's Index_Lists lie in the image: without it nothing is tested.
      {"bridge", bridge, kBelow130,
       fixture::with(fixture::with(kBelow130, raw_na), {{"list_pointers.index_list_ptr_zero_if_absent", na()}})},
                        },
                        kFirst, kLast);
}

// Describes one variation of the stereo disc and the entries it should change. The loop skips
// spec, patch or edit when empty, but calls changes for every row, so that one must be filled.
struct Row {
  std::string name;
  // Runs before the build, so the fault is written into the image like any other value and also
  // becomes part of the baseline.
  std::function<void(kit::DiscSpec&)> spec;
  // Runs on the finished bytes, for fields the spec is not used to set, such as reserved bytes.
  std::function<void(kit::Bytes&, const kit::Layout&)> patch;
  // Runs on the parsed model and leaves the file alone. The layout is passed in so that an edit
  // can place addresses relative to the real file size.
  std::function<void(read::Disc&, const kit::Layout&)> edit;
  // Takes the layout because many messages quote sector numbers that the builder chose.
  std::function<Outcomes(const kit::Layout&)> changes;
};

// Every row states the full set of changed entries with their exact messages; rows with an empty
// set mark values that sit just inside a limit or are otherwise accepted.
TEST(AreaTocChecks, EachBrokenRuleFailsWithItsText) {
  // Byte offset of the first area's TOC in the image. Widening to 64 bits first keeps the product
  // from being computed in a narrower type.
  const auto toc1 = [](const kit::Layout& l) { return std::uint64_t{l.areas[0].toc1} * S; };
  // Adapter for edits that touch the first area's TOC and have no use for the layout.
  const auto edit = [](std::function<void(Toc&)> f) { return [f](read::Disc& d, const kit::Layout&) { f(toc_of(d)); }; };
  // Adapter for outcomes that are fixed in advance.
  const auto changes = [](Outcomes o) { return [o](const kit::Layout&) { return o; }; };
  // Rules that link two fields are broken in both directions where that applies: Access_List_Ptr
  // is set to 5 on an area that is not DST coded, and left at 0 on one that is.
  const std::vector<Row> rows = {
      {"Text_Channels of 39 bytes", {}, {}, edit([](Toc& t) { t.text_channels.resize(39); }),
       changes({{"area_toc.structure_order",
                 fail("Area TOC sub-structure sizes are wrong (Text_Channels 39 != 40 or Area_Text 1904 != 1904)")}})},
      {"a broken Area TOC signature on disc", {}, {}, [](read::Disc& d, const kit::Layout&) {
         // The file keeps its stereo signature while the model claims a multichannel area, so the
         // signature check looks for the other text and fails.
         toc_of(d).kind = sacd_core::area_toc::AreaKind::Multichannel;
         // A multichannel area's start comes from this Master TOC field, so it must point at 544
         // for the check to find a sector to read. The channel entries switch over as well: the
         // stereo one no longer applies, and the multichannel one meets a count of 2.
         fixture::master_of(d).area_2_toc_1_start = 544;
       },
       changes({{"area_toc.signature", fail("area TOC at LSN 544 does not start with the \"MULCHTOC\" signature")},
                {"area_data.n_channels_stereo", na()},
                {"area_data.n_channels_mch", fail("multichannel area N_Channels = 2 is not 5 or 6")}})},
      {"a header reserved byte", {}, [&](kit::Bytes& b, const kit::Layout& l) { kit::patch(b, toc1(l) + 13, "x"); }, {},
       changes({{"a_toc_header.reserved_zero", fail("A_TOC_0_Header Reserved bytes 12..16 are non-zero")}})},
      {"a pad held in memory counts towards the structure", {}, {},
       [](read::Disc& d, const kit::Layout&) {
         // An opaque pad is ignored when the structure is measured, but bytes held in memory are
         // counted. The new region is built from o->len before the assignment overwrites what o
         // points to.
         for (auto& r : d.areas[0].toc_1)
           if (const auto* o = r.opaque(read::OpaqueKind::AreaTocPad))
             r = read::BytesRegion{read::OpaqueKind::AreaTocPad, kit::Bytes(static_cast<std::size_t>(o->len), 0)};
       },
       [](const kit::Layout& l) {
         // The structure now takes in the pad sectors on top of the modelled ones, so the total
         // comes from the layout and exceeds the declared length.
         return Outcomes{{"area_toc.length_meaning",
                          fail(fmt::format("the modelled Area TOC structure spans {} sector(s) but Area_TOC_Length = {} "
                                           "- the structure overflows its declared length",
                                           l.areas[0].block.sectors, l.areas[0].block.toc_length))}};
       }},
      {"padding between two lists", {}, {},
       [](read::Disc& d, const kit::Layout& l) {
         // Pad at the end of a TOC is accepted, as the clean disc shows. Inserted after the first
         // two regions it has fields behind it, which makes it a gap, reported at offset 2.
         auto& block = d.areas[0].toc_1;
         block.insert(block.begin() + 2, read::OpaqueRegion{read::OpaqueKind::AreaTocPad, l.areas[0].toc1 * S, S});
       },
       changes({{"area_toc.fields_are_contiguous",
                 fail("area 1 TOC-1 has 1 unaccounted Sector(s) at offset 2 - the field after them starts later than "
                      "the one before them ends, and the Area TOC's fields follow one another with no gap")}})},
      {"padding between two lists of TOC-2", {}, {},
       [](read::Disc& d, const kit::Layout& l) {
         // The same fault in TOC-2, with two sectors after the first region, shows that both
         // copies are examined and that size and offset are reported separately.
         auto& block = d.areas[0].toc_2;
         block.insert(block.begin() + 1, read::OpaqueRegion{read::OpaqueKind::AreaTocPad, l.areas[0].toc2 * S, 2 * S});
       },
       changes({{"area_toc.fields_are_contiguous",
                 fail("area 1 TOC-2 has 2 unaccounted Sector(s) at offset 1 - the field after them starts later than "
                      "the one before them ends, and the Area TOC's fields follow one another with no gap")}})},
      {"Area_TOC_Length 79", {}, {}, edit([](Toc& t) { t.size = 79; }),
       [](const kit::Layout& l) {
         // 544 + 79 = 623 is the first free sector, and the audio of this small disc starts before
         // it. The length itself is at its maximum of 79, so length_within_max still passes.
         return Outcomes{{"area_data.track_area_starts_after_area_toc",
                          fail(fmt::format("Track_Area_Start_Address is LSN {}, which is inside this area's own Area "
                                           "TOC-1 (LSN 544, 79 sector(s), so the first free sector is 623); an Audio "
                                           "Area is Area TOC-1, then the Track Area",
                                           l.areas[0].audio_start))}};
       }},
      {"Area_TOC_Length 65535", {}, {}, edit([](Toc& t) { t.size = 65535; }),
       [](const kit::Layout& l) {
         // Two rules break at once: 65535 exceeds 79, and 544 + 65535 = 66079 puts the audio
         // inside the claimed TOC.
         return Outcomes{{"area_toc.length_within_max",
                          fail("Area_TOC_Length is 65535 Sector(s), above the maximum of 79 for Area TOC-A")},
                         {"area_data.track_area_starts_after_area_toc",
                          fail(fmt::format("Track_Area_Start_Address is LSN {}, which is inside this area's own Area "
                                           "TOC-1 (LSN 544, 65535 sector(s), so the first free sector is 66079); an "
                                           "Audio Area is Area TOC-1, then the Track Area",
                                           l.areas[0].audio_start))}};
       }},
      {"the audio starting at the first free sector", {}, {}, edit([](Toc& t) { t.track_start = 544U + t.size; }),
       changes({})},
      {"the audio one sector inside the TOC", {}, {}, edit([](Toc& t) { t.track_start = 544U + t.size - 1; }),
       [](const kit::Layout& l) {
         // Lower side of the limit. The row above starts the audio at 544 + len and passes; one
         // sector earlier, at 544 + len - 1, the audio overlaps the TOC.
         const std::uint32_t len = l.areas[0].block.toc_length;
         return Outcomes{{"area_data.track_area_starts_after_area_toc",
                          fail(fmt::format("Track_Area_Start_Address is LSN {}, which is inside this area's own Area "
                                           "TOC-1 (LSN 544, {} sector(s), so the first free sector is {}); an Audio "
                                           "Area is Area TOC-1, then the Track Area",
                                           544 + len - 1, len, 544 + len))}};
       }},
      {"an Area_Data reserved byte", {}, [&](kit::Bytes& b, const kit::Layout& l) { kit::patch(b, toc1(l) + 124, "x"); }, {},
       changes({{"area_data.reserved_fields_zero", fail("Area_Data Reserved field(s) are non-zero")}})},
      {"FS_Code 3", [](kit::DiscSpec& d) { d.stereo->fs_code = 3; }, {}, {},
       changes({{"area_data.fs_code_value", fail("FS_Code = 3 is not 4")}})},
      {"a stereo area with 3 channels", [](kit::DiscSpec& d) { d.stereo->channel_count = 3; }, {}, {},
       changes({{"area_data.n_channels_stereo", fail("stereo area N_Channels = 3 is not 2")}})},
      {"Max_Available_Channels 7", [](kit::DiscSpec& d) { d.stereo->max_available_channels = 7; }, {}, {},
       changes({{"area_data.max_available_channels_range", fail("Max_Available_Channels = 7 exceeds 6")}})},
      {"play time FF FF 00", {}, [&](kit::Bytes& b, const kit::Layout& l) { kit::patch(b, toc1(l) + 64, "\xFF\xFF"); }, {},
       changes({{"area_data.total_play_time_range",
                 fail("Total_Area_Play_Time 255:255:0 is not a valid Time_Code (max 255:59:74)")}})},
      {"play time FF FF FF", {}, [&](kit::Bytes& b, const kit::Layout& l) { kit::patch(b, toc1(l) + 64, "\xFF\xFF\xFF"); },
       {}, changes({})},
      {"play time 255:59:74", {}, [&](kit::Bytes& b, const kit::Layout& l) { kit::patch(b, toc1(l) + 64, "\xFF\x3B\x4A"); },
       {}, changes({})},
      {"play time 0:59:75", {}, [&](kit::Bytes& b, const kit::Layout& l) { kit::patch(b, toc1(l) + 64, kit::Bytes{0, 59, 75}); },
       {},
       changes({{"area_data.total_play_time_range",
                 fail("Total_Area_Play_Time 0:59:75 is not a valid Time_Code (max 255:59:74)")}})},
      {"Track_Offset 1 on the first disc", [](kit::DiscSpec& d) { d.stereo->track_offset = 1; }, {}, {},
       changes({{"area_data.track_offset_first_disc_zero",
                 fail("Track_Offset = 1 must be 0 on the first disc of a set (Album_Sequence_Number = 1)")}})},
      {"Track_Offset 1 on the second disc", [](kit::DiscSpec& d) {
         // The same offset that fails on disc 1 is acceptable here, because the rule covers the
         // first disc of a set and this is the second of two.
         d.stereo->track_offset = 1;
         d.master.album_set_size = 2;
         d.master.album_sequence_number = 2;
       }, {}, {}, changes({{"area_data.track_offset_first_disc_zero", na()}})},
      {"N_Tracks 0", {}, {}, edit([](Toc& t) { t.track_count = 0; }),
       changes({{"area_data.n_tracks_range", fail("N_Tracks = 0 (must be in 1..=255)")}})},
      {"a bonus track number", [](kit::DiscSpec& d) { d.stereo->first_bonus_track_number = 2; }, {}, {},
       changes({{"area_data.first_bonus_track_number_toca_zero",
                 fail("First_Bonus_Track_Number = 2 must be 0 in Area TOC-A")}})},
      {"a Track Area in the file's last sector", {}, {},
       [](read::Disc& d, const kit::Layout& l) {
         // Sectors count from 0, so total_sectors - 1 is the last one in the file. Start and end
         // are equal, which also shows that an end equal to the start is not "before" it.
         toc_of(d).track_start = static_cast<std::uint32_t>(l.total_sectors - 1);
         toc_of(d).track_end = static_cast<std::uint32_t>(l.total_sectors - 1);
       },
       changes({})},
      {"a Track Area one sector past the file", {}, {},
       [](read::Disc& d, const kit::Layout& l) {
         // One higher is the first byte past the file, so the limit is exclusive. Both addresses
         // move together, or the end would be reported as lying before the start.
         toc_of(d).track_start = static_cast<std::uint32_t>(l.total_sectors);
         toc_of(d).track_end = static_cast<std::uint32_t>(l.total_sectors);
       },
       [](const kit::Layout& l) {
         // Both messages quote the sector and the file size in bytes, which shows the comparison
         // is against the real image length.
         return Outcomes{{"area_data.track_area_start_address_lsn",
                          fail(fmt::format("Track_Area_Start_Address LSN {} lies beyond the ISO ({} bytes)",
                                           l.total_sectors, l.file_size()))},
                         {"area_data.track_area_end_address_lsn",
                          fail(fmt::format("Track_Area_End_Address LSN {} lies beyond the ISO ({} bytes)",
                                           l.total_sectors, l.file_size()))}};
       }},
      {"addresses 0xFFFFFFFF", {}, {},
       [](read::Disc& d, const kit::Layout&) {
         // The largest 32-bit sector number. Times 2048 it is 8796093020160 bytes, far beyond 32
         // bits, so the row exercises the offset arithmetic as well as the comparison.
         toc_of(d).track_start = 0xFFFFFFFF;
         toc_of(d).track_end = 0xFFFFFFFF;
       },
       [](const kit::Layout& l) {
         // The address must appear as 4294967295, unsigned and unwrapped.
         return Outcomes{{"area_data.track_area_start_address_lsn",
                          fail(fmt::format("Track_Area_Start_Address LSN 4294967295 lies beyond the ISO ({} bytes)",
                                           l.file_size()))},
                         {"area_data.track_area_end_address_lsn",
                          fail(fmt::format("Track_Area_End_Address LSN 4294967295 lies beyond the ISO ({} bytes)",
                                           l.file_size()))}};
       }},
      {"the end before the start", {}, {}, edit([](Toc& t) { t.track_end = t.track_start - 1; }),
       [](const kit::Layout& l) {
         // An end one sector before the start lies inside the file, so the message must be about
         // the order of the two addresses, not about the image length.
         return Outcomes{{"area_data.track_area_end_address_lsn",
                          fail(fmt::format("Track_Area_End_Address LSN {} is before Track_Area_Start_Address LSN {}",
                                           l.areas[0].audio_start - 1, l.areas[0].audio_start))}};
       }},
      {"Track_Text_Ptr 6", {}, {}, edit([](Toc& t) { t.list_pointers.track_text_ptr = 6; }),
       changes({{"list_pointers.track_text_ptr_values", fail("Track_Text_Ptr = 6 is not one of 0/5/37")}})},
      {"Track_Text_Ptr 37 with N_Text_Channels 0", {}, {},
       edit([](Toc& t) {
         // 37 is an accepted value by itself, unlike the 6 in the row above. It becomes wrong
         // through the next line, which sets the channel count in byte 0 to zero.
         t.list_pointers.track_text_ptr = 37;
         t.text_channels[0] = 0;
       }),
       changes({{"list_pointers.track_text_ptr_values", fail("Track_Text_Ptr = 37 must be 0 when N_Text_Channels = 0")}})},
      {"an Index_List_Ptr before the Track_Text", {}, {}, edit([](Toc& t) { t.list_pointers.index_list_ptr = 2; }),
       [](const kit::Layout& l) {
         // The lists follow the Track_Text, so an Index_List_Ptr that does not exceed
         // Track_Text_Ptr cannot name one and is treated as a list that is absent.
         return Outcomes{{"list_pointers.index_list_ptr_zero_if_absent",
                          fail(fmt::format("area 1: Index_List_Ptr = 2 is not past Track_Text_Ptr = {}, so it names no "
                                           "list - with the list absent the pointer must be zero",
                                           l.areas[0].block.track_text))}};
       }},
      {"Access_List_Ptr 6", {}, {}, edit([](Toc& t) { t.list_pointers.access_list_ptr = 6; }),
       changes({{"list_pointers.access_list_ptr_values", fail("Access_List_Ptr = 6 is not one of 0/5")}})},
      {"Access_List_Ptr 5 on Frame_Format 2", {}, {}, edit([](Toc& t) { t.list_pointers.access_list_ptr = 5; }),
       changes({{"list_pointers.access_list_ptr_values",
                 fail("Access_List_Ptr = 5 but the Audio Area is not DST coded - the pointer must be non-zero iff the "
                      "area is DST coded")}})},
      {"Access_List_Ptr 0 on Frame_Format 0", {}, {}, edit([](Toc& t) { t.area_flags = 0x20; }),
       changes({{"list_pointers.access_list_ptr_values",
                 fail("Access_List_Ptr = 0 but the Audio Area is DST coded - the pointer must be non-zero iff the "
                      "area is DST coded")}})},
      {"Track_List_3_Ptr on a 2.00 disc", [](kit::DiscSpec& d) { kit::set_version(d, 2, 0); }, {},
       edit([](Toc& t) { t.list_pointers.track_list_3_ptr = 7; }),
       changes({{"list_pointers.track_list_3_ptr_toca_zero", fail("Track_List_3_Ptr = 7 must be 0 in Area TOC-A")}})},
      {"Set_Of_PlayLists_Ptr on a 2.00 disc", [](kit::DiscSpec& d) { kit::set_version(d, 2, 0); }, {},
       edit([](Toc& t) { t.list_pointers.set_of_playlists_ptr = 9; }),
       changes({{"list_pointers.set_of_playlists_ptr_toca_zero", fail("Set_Of_PlayLists_Ptr = 9 must be 0 in Area TOC-A")}})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh spec per row, so no variation carries over into the next.
    kit::DiscSpec spec = stereo_only();
    if (row.spec) row.spec(spec);
    kit::Image img = kit::build(spec);
    // Made from the bytes before the patch, so the baseline holds the outcomes of the same spec
    // without the later changes.
    auto clean = fixture::imaged(img.bytes);
    const Outcomes baseline = family(clean.disc, clean.path);
    // Order matters: the patch has to precede the second parse, and the edit has to follow it,
    // since parsing builds a new model.
    if (row.patch) row.patch(img.bytes, img.layout);
    auto m = fixture::imaged(img.bytes);
    if (row.edit) row.edit(m.disc, img.layout);
    // All 25 entries are compared, so a row must also list the side effects of its fault.
    EXPECT_EQ(family(m.disc, m.path), fixture::with(baseline, row.changes(img.layout)));
  }
}

// The first area's Area TOC as it would be had its sector not parsed.
void unparse_first(read::Disc& d) {
  // Region 0 of TOC-1 is the Area TOC. Swapping in an opaque region of one sector keeps the area
  // in the disc but takes away its parsed fields.
  auto& block = d.areas[0].toc_1;
  block[0] = read::OpaqueRegion{read::OpaqueKind::AreaToc, 544 * S, S};
}

// Fixes the message of every entry when the sole area cannot be parsed; a check that quietly
// passed in that case would be caught here.
TEST(AreaTocChecks, AnUnparsedAreaTocGivesEachEntrysOwnUndecidedText) {
  auto m = fixture::imaged(stereo_only());
  unparse_first(m.disc);
  // Common wording, used by the entries that have no specific reason to give.
  const std::string standard = "an audio area's TOC did not parse, so this rule could not be checked against it";
  // The version-dependent entries go on top because they are not applicable at 1.20 whether or not
  // the area parsed. The multichannel count, however, changes from not applicable to undecided.
  Outcomes expected = fixture::with(fixture::all_of(kFirst, kLast, undecided(standard)), kBelow130);
  // Seven entries replace the common wording with one that names what they could not establish.
  expected = fixture::with(
      expected,
      {{"area_toc.signature",
        undecided("an audio area's TOC start address is 0 in the Master TOC, so its sector could not be located and "
                  "the signature could not be read")},
       {"area_toc.length_meaning",
        undecided("an audio area's TOC did not parse, so its modelled structure could not be measured against the "
                  "declared Area_TOC_Length")},
       {"area_toc.fields_are_contiguous",
        undecided("an audio area's TOC did not parse, so whether its fields follow one another without a gap could "
                  "not be established")},
       {"area_data.track_area_start_address_lsn",
        undecided("an audio area's TOC did not parse, so its Track_Area_Start_Address could not be compared against "
                  "the image length")},
       {"area_data.track_area_starts_after_area_toc",
        undecided("an audio area's TOC start address or length reads 0, so where that area's Area TOC-1 ends could "
                  "not be established")},
       {"area_data.track_area_end_address_lsn",
        undecided("an audio area's TOC did not parse, so its Track_Area_End_Address could not be compared against the "
                  "start address and the image length")},
       {"list_pointers.index_list_ptr_zero_if_absent",
        undecided("an audio area's TOC did not parse, so its List_Pointers could not be followed to the lists they "
                  "name")}});
  EXPECT_EQ(family(m.disc, m.path), expected);
  // Without the image the same: the unparsed area is met before anything is read.
  EXPECT_EQ(family(m.disc, std::nullopt), expected);
}

// Together the two assertions give the precedence between areas: a failure beats undecided, and
// undecided beats a pass.
TEST(AreaTocChecks, AFailureInAreaTwoBeatsAnUndecidedAreaOne) {
  kit::DiscSpec d = fixture::two_areas_130();
  // Just the second area breaks the FS_Code rule, so the failure can be found only if checking
  // continues past the unparsed first area.
  d.multichannel->fs_code = 3;
  auto m = fixture::imaged(d);
  unparse_first(m.disc);
  const auto got = family(m.disc, m.path);
  EXPECT_EQ(got.at("area_data.fs_code_value"), fail("FS_Code = 3 is not 4"));
  // Area 2 has a valid channel count, yet area 1 remains unknown, so the entry may not be reported
  // as passed.
  EXPECT_EQ(got.at("area_data.n_channels_mch"),
            undecided("an audio area's TOC did not parse, so this rule could not be checked against it"));
}

// Deletes the image after parsing, so the model is complete and the I/O errors come from the
// checks themselves.
TEST(AreaTocChecks, UnreadableImages) {
  auto m = fixture::imaged(stereo_only());
  std::filesystem::remove(m.path);
  // The signature check opens the file, whereas the two address checks need its size alone, hence
  // "open failed" against "stat failed". Entries judged from the model keep their normal outcomes.
  EXPECT_EQ(family(m.disc, m.path),
            fixture::with(fixture::with(all_pass(), kBelow130),
                          {{"area_data.n_channels_mch", na()},
                           {"area_toc.signature", io("open failed: NotFound")},
                           {"area_data.track_area_start_address_lsn", io("stat failed: NotFound")},
                           {"area_data.track_area_end_address_lsn", io("stat failed: NotFound")}}));
}

}  // namespace

}  // namespace area_toc_test
