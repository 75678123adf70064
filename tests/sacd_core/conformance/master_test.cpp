// The Master TOC area's checks on clean kit images, on images with one field
// broken, on hand-edited discs and on images that cannot be read.
#include <gtest/gtest.h>

#include <functional>

#include "fixture.hpp"
#include "sacd_core/conformance/master.hpp"

namespace master_test {

namespace {

namespace read = sacd_core::read;
using fixture::fail;
using fixture::io;
using fixture::na;
using fixture::Outcomes;
using fixture::pass;

// Checks the Master TOC entries by comparing the whole map of outcomes with an all-pass map
// overlaid with the expected differences. A fault can enter at three points, in this order: the
// kit spec before the build, the image bytes before import, or the parsed read::Disc after import.
// The last kind leaves the file as it was, so it reaches entries that use parsed fields and not
// those that read raw sectors. The final test removes, shortens or blanks the image to show how
// the raw readers report that.
constexpr std::uint64_t S = kit::kSector;
constexpr std::size_t kFirst = 12, kLast = 37;

Outcomes family(const read::Disc& disc, const std::optional<std::filesystem::path>& path) {
  return fixture::family(disc, path, kFirst, kLast);
}

Outcomes all_pass() { return fixture::all_of(kFirst, kLast, pass()); }

kit::DiscSpec version_200() {
  kit::DiscSpec d;
  kit::set_version(d, 2, 0);
  return d;
}

TEST(MasterChecks, CleanImagesPassAndRawEntriesNeedThePath) {
  // These four compare or inspect raw sectors, so without a path they have nothing to judge; the
  // other entries use the fields parsed at import.
  const Outcomes without_path =
      fixture::with(all_pass(), {{"master_toc.three_copies_identical", na()},
                                 {"master_toc.signature", na()},
                                 {"manuf_info.signature", na()},
                                 {"manuf_info.cross_copy_identical", na()}});
  const std::pair<const char*, kit::DiscSpec> images[] = {
      {"stereo 1.20", kit::DiscSpec{}}, {"two areas 1.30", fixture::two_areas_130()}, {"2.00", version_200()}, {"bridge", fixture::bridged()}};
  for (const auto& [name, spec] : images) {
    SCOPED_TRACE(name);
    auto m = fixture::imaged(spec);
    EXPECT_EQ(family(m.disc, m.path), all_pass());
    // The same imported disc is judged both ways, so a difference can come from the missing path
    // alone.
    EXPECT_EQ(family(m.disc, std::nullopt), without_path);
  }
}

TEST(MasterChecks, BothGenreIdsAreOneFunction) {
  using sacd_core::conformance::registry::REGISTRY;
  const auto at = [](std::string_view id) {
    for (const auto& e : REGISTRY)
      if (e.id.text() == id) return e.check;
    // The cast gives both return statements the type CheckFn; a bare nullptr would make the
    // lambda's deduced return types differ.
    return static_cast<sacd_core::conformance::registry::CheckFn>(nullptr);
  };
  // Two unknown ids would both give null and compare equal, so one is checked first.
  ASSERT_NE(at("album_info.genre_max_4"), nullptr);
  EXPECT_EQ(at("album_info.genre_max_4"), at("disc_info.genre_max_4"));
}

// Each stage may be left empty. spec changes what the kit builds, patch the built bytes, and edit
// the parsed disc.
struct Row {
  std::string name;
  std::function<void(kit::DiscSpec&)> spec;
  std::function<void(kit::Bytes&)> patch;
  std::function<void(read::Disc&)> edit;
  Outcomes changes;  // every other entry passes
};

// A bare literal passed here ends at its first NUL, so values holding zero bytes come as a
// std::string built with an explicit length.
kit::Bytes raw(std::string_view s) { return kit::bytes_of(s); }

// Changes the parsed Disc_Info_2 alone; the file keeps its bytes, so the three copies stay equal.
void edit_info2(read::Disc& d, const std::function<void(sacd_core::master_toc::DiscInfo2&)>& f) {
  f(fixture::master_of(d).disc_info_2);
}

// A row lists each entry that turns away from pass, knock-on effects included: an Album_Set_Size
// of 0 fails its own rule and leaves the sequence number without a range, hence na.
TEST(MasterChecks, EachBrokenRuleFailsWithItsText) {
  using M = sacd_core::master_toc::MasterToc;
  const auto master = [](std::function<void(M&)> f) { return [f](read::Disc& d) { f(fixture::master_of(d)); }; };
  const std::string kExt =
      "Disc_Info_2 Extension is absent (E_TOC_Address = 0) but its E_TOC_Length / E_Data_Start / E_Data_End are not "
      "all 0";
  // The three copies start at LSN 510, 520 and 530, and Manuf_Info is the tenth sector of each, at
  // 519, 529 and 539. patch_master_copies applies one change to the copies alike, so the identity
  // rule stays at pass and the rule about the field is the one to fail. Patching a single copy is
  // how the identity rules are broken. Rows with no changes are accepted edge cases, such as 8
  // digits padded with spaces or Disc_Flags 0x80.
  const std::vector<Row> rows = {
      {"Manuf_Info differs only in its third copy", {}, [](kit::Bytes& b) { kit::patch(b, 539 * S + 30, "X"); }, {},
       {{"manuf_info.cross_copy_identical", fail("Manuf_Info copies at LSN 519/529/539 differ")}}},
      {"a Master_Text differs in the second copy", {}, [](kit::Bytes& b) { kit::patch(b, 524 * S + 900, "X"); }, {},
       {{"master_toc.three_copies_identical",
         fail("Master TOC copies at LSN 510/520/530 differ (Master TOC or Master_Text sectors)")}}},
      {"a broken signature at LSN 520", {}, [](kit::Bytes& b) { kit::patch(b, 520 * S, "XACDMTOC"); }, {},
       {{"master_toc.three_copies_identical",
         fail("Master TOC copies at LSN 510/520/530 differ (Master TOC or Master_Text sectors)")},
        {"master_toc.copies_at_lsn_510_520_530", fail("a Master TOC copy is not located at its mandated LSN 520/530")},
        {"master_toc.size_10_sectors", fail("the 10-sector Master TOC copies are not laid out at LSN 510/520/530")}}},
      {"a header reserved byte", {}, [](kit::Bytes& b) { fixture::patch_master_copies(b, 15, raw("\x01")); }, {},
       {{"master_toc.header_reserved_zero", fail("M_TOC_0_Header Reserved bytes 10..16 are non-zero")}}},
      {"Album_Set_Size 0", [](kit::DiscSpec& d) { d.master.album_set_size = 0; }, {}, {},
       {{"album_info.set_size_min_1", fail("Album_Set_Size is 0 (must be >= 1)")},
        {"album_info.sequence_number_range", na()}}},
      {"sequence number above the set", [](kit::DiscSpec& d) {
         d.master.album_set_size = 2;
         // 3 is one above the set size of 2, which is the highest number allowed.
         d.master.album_sequence_number = 3;
       }, {}, {}, {{"album_info.sequence_number_range", fail("Album_Sequence_Number = 3 is outside 1..=2")}}},
      {"sequence number 0", [](kit::DiscSpec& d) { d.master.album_sequence_number = 0; }, {}, {},
       {{"album_info.sequence_number_range", fail("Album_Sequence_Number = 0 is outside 1..=1")}}},
      {"8 digits and 8 zero bytes", {},
       [](kit::Bytes& b) { fixture::patch_master_copies(b, 24, raw(std::string("12345678") + std::string(8, '\0'))); },
       {}, {{"album_info.catalog_padding", fail("Album_Catalog_Number is neither all-zero nor space-padded")}}},
      {"8 digits and 8 spaces", [](kit::DiscSpec& d) { d.master.album_catalog_number = "12345678"; }, {}, {}, {}},
      {"Album_Info reserved at 58", {}, [](kit::Bytes& b) { fixture::patch_master_copies(b, 58, raw("\x01")); }, {},
       {{"album_info.reserved_zero", fail("Album_Info Reserved sub-fields (offset 20 / 56) are non-zero")}}},
      {"Album_Info reserved at 20", {}, [](kit::Bytes& b) { fixture::patch_master_copies(b, 20, raw("\x01")); }, {},
       {{"album_info.reserved_zero", fail("Album_Info Reserved sub-fields (offset 20 / 56) are non-zero")}}},
      {"2CH_TOC_1_Address 545", {}, {}, master([](M& m) { m.area_1_toc_1_start = 545; }),
       {{"disc_info.2ch_toc1_addr", fail("2CH_TOC_1_Address = 545 is neither 0 (absent) nor 544 (present)")}}},
      {"2CH_TOC_1_Address 0xFFFFFFFF", {}, {}, master([](M& m) { m.area_1_toc_1_start = 0xFFFFFFFF; }),
       {{"disc_info.2ch_toc1_addr", fail("2CH_TOC_1_Address = 4294967295 is neither 0 (absent) nor 544 (present)")}}},
      {"2CH absent with a TOC-2 address", {}, {}, master([](M& m) { m.area_1_toc_1_start = 0; }),
       {{"disc_info.absent_area_addr_zero",
         fail("2CH area is absent (2CH_TOC_1_Address = 0) but 2CH_TOC_2_Address is non-zero")},
        {"disc_info.toc_length_absent_zero",
         fail("2CH_TOC_Length is zero iff the 2CH area is absent - the two disagree")}}},
      {"MC absent with a TOC-2 address", {}, {}, master([](M& m) { m.area_2_toc_2_start = 9; }),
       {{"disc_info.absent_area_addr_zero",
         fail("MC area is absent (MC_TOC_1_Address = 0) but MC_TOC_2_Address is non-zero")}}},
      {"Disc_Flags 0x81", [](kit::DiscSpec& d) { d.master.disc_flags = 0x81; }, {}, {},
       {{"disc_info.disc_flags_reserved_zero", fail("Disc_Flags = 0x81 has a Reserved bit (b0..b6) set")}}},
      {"Disc_Flags 0x80", [](kit::DiscSpec& d) { d.master.disc_flags = 0x80; }, {}, {}, {}},
      {"MC length without the area", {}, {}, master([](M& m) { m.area_2_toc_size = 3; }),
       {{"disc_info.toc_length_absent_zero",
         fail("MC_TOC_Length is zero iff the MC area is absent - the two disagree")}}},
      {"disc catalogue with a zero inside", {},
       [](kit::Bytes& b) { fixture::patch_master_copies(b, 88, raw(std::string("AB\0D", 4) + std::string(12, ' '))); },
       {}, {{"disc_info.catalog_padding", fail("Disc_Catalog_Number is neither all-zero nor space-padded")}}},
      {"a declared channel without its Master_Text",
       [](kit::DiscSpec& d) { d.master.channels.entries = {{"en", 2}, {"fr", 2}}; },
       [](kit::Bytes& b) {
         // The Master_Text of channel 2 is two sectors into each copy: 510 + 2 = 512, and likewise
         // 522 and 532. Changing the three alike keeps them identical, so the missing text is the
         // one finding.
         for (std::uint64_t lsn : {512U, 522U, 532U}) kit::patch(b, lsn * S, "XXXXXXXX");
       },
       {}, {{"master_text_channels.defines_master_text", fail("declared text channel 2 has no Master_Text sector")}}},
      {"Manuf_Info signatures broken", {},
       [](kit::Bytes& b) {
         // The signature is compared with case, so SACD_MAN does not match SACD_Man. The three
         // sectors still equal each other, and the message names the first of them.
         for (std::uint64_t lsn : {519U, 529U, 539U}) kit::patch(b, lsn * S, "SACD_MAN");
       },
       {},
       {{"manuf_info.signature", fail("Manuf_Info sector at LSN 519 does not start with the \"SACD_Man\" signature")}}},
      {"only the last Manuf_Info unsigned", {}, [](kit::Bytes& b) { kit::patch(b, 539 * S, "SACD_MAN"); }, {},
       {{"manuf_info.signature", fail("Manuf_Info sector at LSN 539 does not start with the \"SACD_Man\" signature")},
        {"manuf_info.cross_copy_identical", fail("Manuf_Info copies at LSN 519/529/539 differ")}}},
      {"a Disc_WebLink_Info of 128 non-zero bytes", {},
       [](kit::Bytes& b) { fixture::patch_master_copies(b, 168, raw(std::string(128, 'A'))); }, {},
       {{"disc_weblink.terminated", fail("Disc_WebLink_Info has no Zero_Byte terminator in its 128 bytes")},
        {"disc_weblink.reserved_tail_zero", na()}}},
      {"a Disc_WebLink_Info tail byte", [](kit::DiscSpec& d) { d.master.weblink = "https://x"; },
       [](kit::Bytes& b) { fixture::patch_master_copies(b, 168 + 127, raw("\x01")); }, {},
       {{"disc_weblink.reserved_tail_zero",
         fail("Disc_WebLink_Info Reserved tail after the Zero_Byte terminator is non-zero")}}},
      {"a Disc_WebLink_Info of 100 bytes", {}, {}, master([](M& m) { m.disc_weblink_info.resize(100); }),
       {{"disc_weblink.block_128", fail("Disc_WebLink_Info is 100 bytes, not the spec-mandated 128")}}},
      {"EKB1 at 449", {}, {}, [](read::Disc& d) { edit_info2(d, [](auto& i) { i.ekb1_start = 449; }); },
       {{"disc_info_2.ekb1_addr_448_or_0",
         fail("EKB1_Area_Address = 449 is neither 0 (absent, version 1.30 or lower) nor 448 (version 2.00)")}}},
      {"EKB1 at 448 on a 1.30 disc", [](kit::DiscSpec& d) {
         kit::set_version(d, 1, 30);
         // The address 448 is accepted on a version 1.30 disc too, not just on version 2.00.
         d.master.ekb1_start = 448;
       }, {}, {}, {}},
      {"Disc_Info_2 reserved at 326", {}, [](kit::Bytes& b) { fixture::patch_master_copies(b, 326, raw("\x01")); }, {},
       {{"disc_info_2.reserved_zero",
         fail("Disc_Info_2 Reserved span(s) (offset 312..316 / 326..328 / 352..360) are non-zero")}}},
      {"E_Data_End before its start", {}, {},
       [](read::Disc& d) { edit_info2(d, [](auto& i) { i.ext_toc_start = 600; i.ext_data_start = 9; i.ext_data_end = 8; }); },
       {{"disc_info_2.extension_range_ordered", fail("Disc_Info_2 E_Data_End (8) < E_Data_Start (9)")}}},
      {"Rev_Area_End before its start, after an E_Data breach", {}, {},
       [](read::Disc& d) {
         // Two faults at once show the order of the checks: ext_data_end = 5 without an extension
         // would give the kExt text, but the revocation range is reported instead. The start is
         // the largest 32-bit value, which a signed comparison would take for -1 and so miss that
         // the end lies before it.
         edit_info2(d, [](auto& i) { i.rev_area_start = 0xFFFFFFFF; i.rev_area_end = 1; i.ext_data_end = 5; });
       },
       {{"disc_info_2.extension_range_ordered", fail("Disc_Info_2 Rev_Area_End (1) < Rev_Area_Start (4294967295)")}}},
      {"no extension but a length", {}, {}, [](read::Disc& d) { edit_info2(d, [](auto& i) { i.ext_toc_size = 1; }); },
       {{"disc_info_2.extension_range_ordered", fail(kExt)}}},
      {"no revocation area but an end", {}, {},
       [](read::Disc& d) { edit_info2(d, [](auto& i) { i.rev_area_end = 7; }); },
       {{"disc_info_2.extension_range_ordered",
         fail("Disc_Info_2 Revocation Data Area is absent (Rev_Area_Start = 0) but Rev_Area_End = 7 is not 0")}}},
      {"a 2CH TOC-B size without its TOC-B", {}, {},
       [](read::Disc& d) { edit_info2(d, [](auto& i) { i.area_1_toc_b_size = 4; }); },
       {{"disc_info_2.extension_range_ordered",
         fail("Disc_Info_2 2CH_TOC_B_Length = 4 but the 2-Channel Stereo Area or its Area TOC-B is absent")}}},
      {"an MC TOC-B size without the area", {}, {},
       [](read::Disc& d) {
         // area_2_toc_3_start is set as well, so the missing Multi Channel area itself makes the
         // size of 5 a fault; the row above has its area but no TOC-B.
         edit_info2(d, [](auto& i) { i.area_2_toc_b_size = 5; i.area_2_toc_3_start = 900; });
       },
       {{"disc_info_2.extension_range_ordered",
         fail("Disc_Info_2 MC_TOC_B_Length = 5 but the Multi Channel Area or its Area TOC-B is absent")}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    kit::DiscSpec spec;
    if (row.spec) row.spec(spec);
    kit::Image img = kit::build(spec);
    if (row.patch) row.patch(img.bytes);
    // Import comes after the byte patch and before row.edit, so a patch reaches both the file and
    // the parsed disc while an edit reaches the parsed disc alone.
    auto m = fixture::imaged(img.bytes);
    if (row.edit) row.edit(m.disc);
    EXPECT_EQ(family(m.disc, m.path), fixture::with(all_pass(), row.changes));
  }
}

TEST(MasterChecks, UnreadableImages) {
  const std::string eof = "read failed: UnexpectedEof";
  {
    SCOPED_TRACE("removed file");
    auto m = fixture::imaged(kit::DiscSpec{});
    // The parsed disc remains in memory, so just the four entries that read the file report an
    // error.
    std::filesystem::remove(m.path);
    const std::string gone = "open failed: NotFound";
    EXPECT_EQ(family(m.disc, m.path), fixture::with(all_pass(), {{"master_toc.three_copies_identical", io(gone)},
                                                                 {"master_toc.signature", io(gone)},
                                                                 {"manuf_info.signature", io(gone)},
                                                                 {"manuf_info.cross_copy_identical", io(gone)}}));
  }
  {
    SCOPED_TRACE("truncated after import inside the second copy");
    auto m = fixture::imaged(kit::DiscSpec{});
    // 525 sectors leave LSN 0 to 524. The first copy at 510..519 is whole, so the Master TOC
    // signature still passes and Manuf_Info at 519 is readable. The second copy breaks off after
    // 524, and sector 529 is gone. The Manuf_Info signature entry passes on the read error,
    // whereas the two comparisons have a text of their own.
    std::filesystem::resize_file(m.path, 525 * S);
    EXPECT_EQ(family(m.disc, m.path),
              fixture::with(all_pass(), {{"master_toc.three_copies_identical", io("a Master TOC copy could not be read")},
                                         {"manuf_info.signature", io(eof)},
                                         {"manuf_info.cross_copy_identical", io("a Manuf_Info copy could not be read")}}));
  }
  {
    SCOPED_TRACE("not an SACD image");
    // 600 sectors reach past LSN 539, so the raw reads succeed and return zeros.
    auto m = fixture::imaged(kit::Bytes(600 * S, 0));
    // No Master TOC is parsed, which leaves the field rules at na. The raw readers still give a
    // verdict: three zero copies are identical and pass, while the signatures fail.
    EXPECT_EQ(family(m.disc, m.path),
              fixture::with(fixture::all_of(kFirst, kLast, na()),
                            {{"master_toc.three_copies_identical", pass()},
                             {"master_toc.signature", fail("Master_TOC_0 does not start with the \"SACDMTOC\" signature")},
                             {"manuf_info.signature",
                              fail("Manuf_Info sector at LSN 519 does not start with the \"SACD_Man\" signature")},
                             {"manuf_info.cross_copy_identical", pass()}}));
  }
}

}  // namespace

}  // namespace master_test
