/*
 * Checks how conformance findings and reader issues become messages and album records, and which
 * verdict an opened image gets. The table tests compare messages before rendering, as keys with
 * arguments, so a reworded catalog sentence does not break them. Other tests render the text to
 * prove that the catalogs hold the keys and that nested messages come out whole. The album tests
 * write real files into a temporary directory and go through the same path as opening an image.
 */
#include "orvisk/album.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <vector>

#include "kit/image.hpp"
#include "orvisk/sacd/verify.hpp"
#include "sacd_core/describe/reader.hpp"
#include "kit/temp.hpp"
#include "lang_guard.hpp"

namespace {

namespace conf = sacd_core::conformance;
namespace subject = conf::subject;
using orvisk::loc_msg::LocMsg;
using sacd_core::disc_model::ReaderIssue;
using C = conf::FindingCode;

// The repairable flag follows the category, so a finding made with the default is Unusual and not
// repairable. A test that needs the two to disagree has to change the flag afterwards.
conf::Finding finding(C code, conf::FindingSubject s, conf::Category cat = conf::Category::Unusual) {
  return conf::Finding{std::move(s), {}, code, cat, cat == conf::Category::Repairable};
}

// The expected messages are kept unrendered, so a row pins the key that was chosen and the
// arguments passed, not the wording.
struct FindingRow {
  conf::Finding finding;
  LocMsg title;
  LocMsg detail;
};

// A raw message carries its text as it stands, such as a number, while a keyed one names a catalog
// entry. Using the right one in a row matters: a term that must be translated has to arrive as a
// key, not as finished text.
LocMsg raw(const char* s) { return LocMsg::raw(s); }
LocMsg key(const char* k) { return LocMsg::keyed(k); }

// Each table row runs as a test of its own, so one failing row does not hide the rows after it.
class FindingMessages : public testing::TestWithParam<FindingRow> {};

// The subject decides the suffix of the detail key. For list pointers, the first value picks what
// lies at the sector: 0 gives track_text, 2 empty and 3 unrecognised. Area 1 reads as stereo and 2
// as multichannel. A count of 3 tracks adds the tracks argument, while a count of 0 switches the
// key to index_noflags.
TEST_P(FindingMessages, KeysAndArgumentsFollowTheSubject) {
  EXPECT_EQ(orvisk::disc_map::finding_title_msg(GetParam().finding), GetParam().title);
  EXPECT_EQ(orvisk::disc_map::finding_detail_msg(GetParam().finding), GetParam().detail);
}

// Neighbouring rows with the same code change a few subject fields to reach another sentence. For
// a drifting master copy, true gives fixable, or fixable_kept once a sector such as 531 is known;
// false gives nofix with a sector and kept_fails without one. A Whole subject falls back to the
// plain detail key. Some arguments are reshaped on the way: minor version 5 becomes "05", and the
// member list "Area_TOC, Access_List" becomes two keys nested in a join message.
INSTANTIATE_TEST_SUITE_P(
    Table, FindingMessages,
    testing::Values(
        FindingRow{finding(C::MasterTocCopyDrift,
                           subject::MasterCopy{sacd_core::disc_model::DiscWarning::MasterTextCrossCopyMismatch{2}, true}),
                   key("conf.master_toc_copy_drift.title"),
                   LocMsg::keyed("conf.master_toc_copy_drift.detail.fixable",
                                 {{"item", LocMsg::keyed("conf.affected.master_text", {{"channel", raw("2")}})}})},
        FindingRow{finding(C::MasterTocCopyDrift,
                           subject::MasterCopy{sacd_core::disc_model::DiscWarning::MasterTextCrossCopyMismatch{2}, true,
                                               531}),
                   key("conf.master_toc_copy_drift.title"),
                   LocMsg::keyed("conf.master_toc_copy_drift.detail.fixable_kept",
                                 {{"item", LocMsg::keyed("conf.affected.master_text", {{"channel", raw("2")}})},
                                  {"sector", raw("531")}})},
        FindingRow{finding(C::MasterTocCopyDrift,
                           subject::MasterCopy{sacd_core::disc_model::DiscWarning::ManufInfoCrossCopyMismatch{}, false,
                                               519}),
                   key("conf.master_toc_copy_drift.title"),
                   LocMsg::keyed("conf.master_toc_copy_drift.detail.nofix",
                                 {{"item", key("conf.affected.manuf_info")}})},
        FindingRow{finding(C::MasterTocCopyDrift,
                           subject::MasterCopy{sacd_core::disc_model::DiscWarning::MasterTocCrossCopyMismatch{}, false}),
                   key("conf.master_toc_copy_drift.title"),
                   LocMsg::keyed("conf.master_toc_copy_drift.detail.kept_fails",
                                 {{"item", key("conf.affected.master_toc")}})},
        FindingRow{finding(C::MasterTocCopyDrift, subject::Whole{}), key("conf.master_toc_copy_drift.title"),
                   key("conf.master_toc_copy_drift.detail")},
        FindingRow{finding(C::AreaTocCopyDrift, subject::AreaTocPair{false, 2, "Area_TOC, Access_List"}),
                   key("conf.area_toc_copy_drift.title"),
                   LocMsg::keyed("conf.area_toc_copy_drift.detail.nofix",
                                 {{"n", raw("2")},
                                  {"members", LocMsg::keyed("conf.member.join", {{"first", key("conf.member.area_toc")},
                                                                                {"next", key("conf.member.access_list")}})}})},
        FindingRow{finding(C::AreaTocCopyDrift, subject::AreaTocPair{true, 1, "Area_TOC", true, false}),
                   key("conf.area_toc_copy_drift.title"),
                   LocMsg::keyed("conf.area_toc_copy_drift.detail.fixable_toc2",
                                 {{"n", raw("1")}, {"members", key("conf.member.area_toc")}})},
        FindingRow{finding(C::AreaTocCopyDrift, subject::AreaTocPair{false, 1, "Area_TOC", false, true}),
                   key("conf.area_toc_copy_drift.title"),
                   LocMsg::keyed("conf.area_toc_copy_drift.detail.kept_fails",
                                 {{"n", raw("1")}, {"members", key("conf.member.area_toc")}})},
        FindingRow{finding(C::ListPointerToMissingList, subject::ListPointer{0, true, true, 1, 0, 600}),
                   key("conf.list_pointer_to_missing_list.title.weblink"),
                   LocMsg::keyed("conf.list_pointer_to_missing_list.detail.weblink",
                                 {{"area_of", key("reflow.area_of.stereo")},
                                  {"sector", raw("600")},
                                  {"what", key("conf.what_lies.track_text")}})},
        FindingRow{finding(C::ListPointerToMissingList, subject::ListPointer{2, false, false, 2, 3, 900}),
                   key("conf.list_pointer_to_missing_list.title"),
                   LocMsg::keyed("conf.list_pointer_to_missing_list.detail.index",
                                 {{"area_of", key("reflow.area_of.multichannel")},
                                  {"sector", raw("900")},
                                  {"what", key("conf.what_lies.empty")},
                                  {"tracks", LocMsg::keyed("conf.tracks_count", {{"n", raw("3")}})}})},
        FindingRow{finding(C::ListPointerToMissingList, subject::ListPointer{3, false, false, 2, 0, 900}),
                   key("conf.list_pointer_to_missing_list.title"),
                   LocMsg::keyed("conf.list_pointer_to_missing_list.detail.index_noflags",
                                 {{"area_of", key("reflow.area_of.multichannel")},
                                  {"sector", raw("900")},
                                  {"what", key("conf.what_lies.unrecognised")}})},
        FindingRow{finding(C::StaleListPointer, subject::Area{2}), key("conf.stale_list_pointer.title"),
                   LocMsg::keyed("conf.stale_list_pointer.detail", {{"n", raw("2")}})},
        FindingRow{finding(C::UnusualSpecVersion, subject::SpecVersion{2, 5}), key("conf.unusual_spec_version.title"),
                   LocMsg::keyed("conf.unusual_spec_version.detail", {{"major", raw("2")}, {"minor", raw("05")}})},
        FindingRow{finding(C::NotSectorMultiple, subject::ExtraBytes{17}), key("conf.not_sector_multiple.title"),
                   LocMsg::keyed("conf.not_sector_multiple.detail", {{"extra", raw("17")}})},
        FindingRow{finding(C::BrokenAreaTocMirror, subject::AreaMirror{false, 1}),
                   key("conf.broken_area_toc_mirror.title"),
                   LocMsg::keyed("conf.broken_area_toc_mirror.detail.nofit", {{"n", raw("1")}})},
        FindingRow{finding(C::MasterTextPointerOutsideHeap, subject::MasterTextSlot{1, 4000, "DiscTitle"}),
                   key("conf.master_text_pointer_outside_heap.title"),
                   LocMsg::keyed("conf.master_text_pointer_outside_heap.detail",
                                 {{"field", raw("DiscTitle")}, {"locale", raw("1")}, {"pos", raw("4000")}})},
        FindingRow{finding(C::AreaTocInnerGap, subject::AreaTocGap{true, 1, 3}), key("conf.area_toc_inner_gap.title"),
                   LocMsg::keyed("conf.area_toc_inner_gap.detail.fixable", {{"n", raw("1")}, {"sectors", raw("3")}})},
        FindingRow{finding(C::AreaTocInnerGap, subject::AreaTocGap{false, 1, 3}), key("conf.area_toc_inner_gap.title"),
                   LocMsg::keyed("conf.area_toc_inner_gap.detail.nofix", {{"n", raw("1")}})},
        // Whether the seek-table finding can be repaired decides its sentence.
        FindingRow{finding(C::AccessListOutOfArea, subject::Area{2}, conf::Category::Repairable),
                   key("conf.access_list_out_of_area.title"),
                   LocMsg::keyed("conf.access_list_out_of_area.detail.fixable", {{"n", raw("2")}})},
        FindingRow{finding(C::AccessListOutOfArea, subject::Area{2}), key("conf.access_list_out_of_area.title"),
                   LocMsg::keyed("conf.access_list_out_of_area.detail.nofix", {{"n", raw("2")}})},
        FindingRow{finding(C::UdfDescriptorCrcMismatch, subject::Sector{257, 4}),
                   key("conf.udf_descriptor_crc_mismatch.title"),
                   LocMsg::keyed("conf.udf_descriptor_crc_mismatch.detail", {{"sector", raw("257")}})},
        FindingRow{finding(C::LayoutInconsistency, subject::Text{"a; b"}), key("conf.layout_inconsistency.title"),
                   LocMsg::keyed("conf.layout_inconsistency.detail", {{"tail", raw("a; b")}})},
        FindingRow{finding(C::NoBridgeFileSystem, subject::Whole{}), key("conf.no_bridge_file_system.title"),
                   key("conf.no_bridge_file_system.detail")}));

TEST(FindingMessages, EveryCodeHasItsTitleAndDetailInBothCatalogs) {
  const app_test::Lang en("en");
  // Walks the codes by number, so it covers them all only while they are contiguous from 0 and
  // LayoutInconsistency is the last. A code added after that one needs this bound moved.
  for (int c = 0; c <= static_cast<int>(C::LayoutInconsistency); ++c) {
    // Whole carries no particulars, so this also demands that each code has a detail sentence
    // which works without arguments from a special subject.
    const auto f = finding(static_cast<C>(c), subject::Whole{});
    for (const char* lang : {"en", "ru"}) {
      const auto rec = orvisk::disc_map::conformance_finding(f, lang);
      // The test takes a text that still begins with "conf." for a key that found no entry in the
      // catalog.
      EXPECT_FALSE(rec.title.starts_with("conf.")) << rec.title;
      EXPECT_FALSE(rec.detail.starts_with("conf.")) << rec.detail;
    }
  }
}

// A repair channel is offered for a repairable EmptyDeclaredTextChannel finding, and its number
// comes from the subject: TextChannel{1} gives 1.
TEST(FindingMessages, RepairChannelAndDamageFlags) {
  using orvisk::disc_map::conformance_finding;
  const auto empty_ok = finding(C::EmptyDeclaredTextChannel, subject::TextChannel{1}, conf::Category::Repairable);
  EXPECT_EQ(conformance_finding(empty_ok, "en").repair_locale, std::optional<std::uint8_t>(1));
  // Only the flag is cleared here and the category stays Repairable, which shows that the flag
  // decides whether the channel is offered.
  auto empty_no = empty_ok;
  empty_no.repairable = false;
  EXPECT_EQ(conformance_finding(empty_no, "en").repair_locale, std::nullopt);
  // A text channel in the subject is not enough by itself: this finding has the same subject but
  // another code and the default category, and gets no channel.
  EXPECT_EQ(conformance_finding(finding(C::StaleListPointer, subject::TextChannel{1}), "en").repair_locale,
            std::nullopt);

  // Damage is not the same as the Broken category. This finding and the next are both Broken with
  // the same subject, yet only the truncated structure counts as damage, so the code makes the
  // difference.
  EXPECT_FALSE(conformance_finding(finding(C::NonStandardTextNoAutoFix, subject::Whole{}, conf::Category::Broken), "en")
                   .damage);
  EXPECT_TRUE(conformance_finding(finding(C::TruncatedStructure, subject::Whole{}, conf::Category::Broken), "en").damage);
  EXPECT_FALSE(conformance_finding(finding(C::RepackerTail, subject::Whole{}), "en").damage);
}

// Numbers must arrive as raw text and the area kind as a nested key, so that the kind is
// translated together with the sentence around it.
TEST(ReaderWarnings, MessagesCarryTheirArguments) {
  using orvisk::disc_map::reader_issue_msg;
  using sacd_core::area_toc::AreaKind;
  EXPECT_EQ(reader_issue_msg(ReaderIssue::MasterTextMissing{}), key("diag.master_text_missing"));
  EXPECT_EQ(reader_issue_msg(ReaderIssue::ExtraAreaIgnored{AreaKind::Multichannel, 900}),
            LocMsg::keyed("diag.extra_area_ignored", {{"kind", key("diag.area_kind.multichannel")}, {"lsn", raw("900")}}));
  // The two sectors differ, 544 and 600, so swapping the main copy and the mirror would fail the
  // comparison.
  EXPECT_EQ(reader_issue_msg(ReaderIssue::TocMirrorMismatch{AreaKind::Stereo, 544, 600}),
            LocMsg::keyed("diag.toc_mirror_mismatch",
                          {{"kind", key("diag.area_kind.stereo")}, {"toc1", raw("544")}, {"toc_mirror", raw("600")}}));
  // This issue wraps another diagnostic, and each has its own sector argument, which is why 700 is
  // given twice.
  const auto parse_error =
      reader_issue_msg(ReaderIssue::AreaParseError{700, sacd_core::diag::Diag::AreaTocNoMagic{700}});
  // Rendering is checked here because the inner diagnostic must be expanded inside the outer
  // sentence, as the text after "area at LSN 700:" shows.
  EXPECT_EQ(orvisk::loc_msg::render(parse_error, "en"),
            "area at LSN 700: area TOC at LSN 700 has no TWOCHTOC/MULCHTOC magic");
}

TEST(AlbumForPath, AFileThatIsNoImageListsFindingsButNoCatalogueLines) {
  kit::TempDir dir{"album-not-sacd"};
  const auto path = dir / "not.iso";
  // The file is 600 whole sectors of 2048 zero bytes, so the findings do not come from a stray
  // tail. The stream is a temporary, destroyed at the end of the statement, so the data is flushed
  // and the file closed before it is read below.
  std::ofstream(path, std::ios::binary) << std::string(600 * 2048, '\0');
  const app_test::Lang en("en");
  // An empty first argument stands for a disc that could not be read. The issue is passed in by
  // hand, so the warning checked below does not depend on what the reader would report.
  const auto album = orvisk::disc_map::album_for_path({}, path.string(), {ReaderIssue::MasterTextMissing{}});
  EXPECT_FALSE(album.conformance.empty());
  EXPECT_TRUE(album.failed_checks.empty());
  EXPECT_TRUE(album.failed_check_specs.empty());
  EXPECT_FALSE(album.audio_damaged);
  // This must be an ASSERT, because the next lines index element 0 and would read out of bounds in
  // an empty list.
  ASSERT_EQ(album.warnings.size(), 1u);
  EXPECT_EQ(album.warnings[0], "master text sector is missing - disc carries no album metadata");
  // The same warning is kept twice under one index: rendered in warnings and as an unrendered
  // message in warning_specs.
  EXPECT_EQ(album.warning_specs[0], key("diag.master_text_missing"));
  // An empty verdict is a third state, distinct from false: the album says neither that the image
  // conforms nor that it fails.
  EXPECT_EQ(album.conformant, std::nullopt);
}

// The banner shown on opening and the check of the image give one verdict
// (the check's table of outcomes is its own row): the panel reads it from the
// album, green only where the check says every check ran and none failed.
TEST(AlbumForPath, TheVerdictIsTheImageChecksOwn) {
  kit::TempDir dir{"album-verdict"};
  const app_test::Lang en("en");
  // The wanted verdict is optional like the album's own, so a missing verdict fails the comparison
  // instead of passing for false.
  struct Row {
    const char* name;
    kit::DiscSpec spec;
    std::optional<bool> want;
  };
  // One image has to pass and one has to fail, so a verdict that is constant cannot satisfy both
  // rows.
  std::vector<Row> rows{{"conformant.iso", kit::conformant_disc(), true}, {"sample.iso", kit::sample_disc(), false}};
  for (const Row& r : rows) {
    const auto path = dir / r.name;
    kit::write(r.spec, path);
    auto read = sacd_core::reader::read_iso(path);
    // Stops the test on a failed read, since the result is dereferenced right after.
    ASSERT_TRUE(read) << r.name;
    // Both the disc and the issues are moved out of the read result, so it must not be used after
    // this call. The check below opens the file again by its path.
    const auto album = orvisk::disc_map::album_for_path(std::move(read->disc), path.string(), std::move(read->issues));
    const auto checked = orvisk::sacd::verify::verify_iso(path);
    ASSERT_TRUE(checked) << r.name;
    // Agreement alone would also hold if both sides were wrong in the same way, so the next line
    // compares with the known answer as well.
    EXPECT_EQ(album.conformant, checked->conformant) << r.name;
    EXPECT_EQ(album.conformant, r.want) << r.name;
  }
}

}  // namespace
