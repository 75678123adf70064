// The issue scan on kit images that carry one problem each, the scan of
// files that are no image, and the drift test the edit road relies on.
#include "sacd_core/conformance/issue_scan.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/audio.hpp"
#include "kit/bridge.hpp"
#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/oracle.hpp"
#include "kit/repairable.hpp"
#include "kit/temp.hpp"
#include "sacd_core/layout/compile.hpp"
#include "sacd_core/layout/validate.hpp"

namespace issue_scan_test {

namespace {

namespace fs = std::filesystem;
namespace conf = sacd_core::conformance;
namespace subject = conf::subject;
using conf::Category;
using conf::FindingCode;
using conf::FindingSubject;
using sacd_core::disc_model::DiscWarning;

// Positions in the image are given as sector number times S plus a byte offset, so 521 * S + 2040
// is eight bytes before the end of sector 521.
constexpr std::uint64_t S = kit::kSector;

// The part of a finding a test states: code, class and subject.
struct Found {
  FindingCode code;
  Category category;
  FindingSubject subject;
  // Equality covers the subject with its contents, so a finding of the right code that names
  // another area or sector does not match.
  bool operator==(const Found&) const = default;
};

// Lets gtest print a mismatch in readable form. Subjects without a branch of their own show only
// their index in the variant.
std::ostream& operator<<(std::ostream& os, const Found& f) {
  os << conf::name(f.code) << "/" << static_cast<int>(f.category) << "/subject#" << f.subject.index();
  if (const auto* t = std::get_if<subject::Text>(&f.subject)) os << " \"" << t->text << "\"";
  if (const auto* a = std::get_if<subject::Area>(&f.subject)) os << " area " << a->area;
  if (const auto* g = std::get_if<subject::AreaTocGap>(&f.subject))
    os << " gap " << g->fixable << "/" << g->area << "/" << g->gap_sectors;
  return os;
}

// Reduces findings to what the tests state, keeping their order. On the way it checks rules that
// hold for whatever is passed in: the repairable flag agrees with the category, and a citation is
// present and names no .txt file. Findings that break a rule are still converted, so the caller's
// comparison goes ahead.
std::vector<Found> found(const std::vector<conf::Finding>& findings) {
  std::vector<Found> out;
  for (const auto& f : findings) {
    EXPECT_EQ(f.repairable, f.category == Category::Repairable) << conf::name(f.code);
    EXPECT_FALSE(f.citation.empty()) << conf::name(f.code);
    EXPECT_EQ(f.citation.find(".txt"), std::string_view::npos) << f.citation;
    out.push_back({f.code, f.category, f.subject});
  }
  return out;
}

// Expected wherever an image is built without a bridge, even for a sound disc, so an otherwise
// clean scan is this one finding and not an empty list.
const Found kNoBridge{FindingCode::NoBridgeFileSystem, Category::Unusual, subject::Whole{}};

// Both areas carrying the same tracks.
kit::DiscSpec twin_areas() {
  kit::DiscSpec spec = kit::one_area_disc();
  // The copy keeps tracks and titles equal between the areas. Only the channel count and layout
  // are then changed to six channels, as config 4 demands.
  spec.multichannel = *spec.stereo;
  spec.multichannel->channel_count = 6;
  spec.multichannel->area_config = 4;
  return spec;
}

// One area behind a bridge, its bridge spec changed by `change` first.
kit::DiscSpec bridged(const std::function<void(kit::BridgeSpec&)>& change) {
  kit::DiscSpec spec = kit::one_area_disc();
  // The bridge has to describe where the disc's parts lie, so the layout is planned from the spec
  // first and the bridge is added afterwards.
  kit::BridgeSpec b = kit::sacd_bridge_spec(kit::plan(spec).layout);
  change(b);
  EXPECT_TRUE(kit::add_bridge(spec, b).has_value());
  return spec;
}

// The sector of the third descriptor of the bridge's reserve sequence, laid
// down from sector 48.
std::uint64_t third_reserve_descriptor() {
  // Builds the same bridge that the CRC case uses, to learn the sector in advance. The disc and
  // the value 48 must stay equal to those of that case, because both its damage and its expected
  // subject take their sector from here.
  kit::BridgeSpec b = kit::sacd_bridge_spec(kit::plan(kit::one_area_disc()).layout);
  b.reserve_vds_lsn = 48;
  return kit::build_bridge(b).value().reserve_vds_sectors.at(2);
}

// `spec` and `damage` are functions, so the image is built and altered only when the case runs.
// `damage` works on the finished bytes, after the builder has written its own consistent values,
// and gets the layout to find positions. `want` is the complete list in the order the scan reports
// it.
struct Case {
  const char* name;
  std::function<kit::DiscSpec()> spec;
  std::function<void(kit::Bytes&, const kit::Layout&)> damage;
  std::vector<Found> want;
};

// A kit image saved and imported, for edits of the disc in memory.
struct Imported {
  // Members are initialised in the order declared, and `path` is made from `dir`, so `dir` must
  // stay first. It also keeps the file on disk for as long as the object lives, which the scans
  // need since they are given the path along with the disc.
  kit::TempDir dir{"issue-scan"};
  fs::path path;
  sacd_core::read::Disc disc;
  explicit Imported(const kit::Image& image) : path(dir / "disc.iso") {
    kit::save(image.bytes, path);
    auto d = sacd_core::read::import_iso(path);
    // A constructor cannot use the fatal assertions, so a failed import is recorded here and
    // leaves an empty disc.
    EXPECT_TRUE(d.has_value());
    if (d) disc = std::move(*d);
  }
};

// Returns a reference into the block, so that tests can edit the typed record in place. It throws
// when there is none, since a reference cannot stand for a missing record.
sacd_core::area_toc::AreaToc& area_toc_of(std::vector<sacd_core::read::Region>& block) {
  for (auto& r : block)
    if (auto* t = std::get_if<sacd_core::area_toc::AreaToc>(&r.value)) return *t;
  throw std::runtime_error("no typed Area TOC in the block");
}

// Goes through a file and scan_path, so import problems count as well. Tests that edit the disc in
// memory use Imported and scan instead.
std::vector<Found> scan_image(const kit::Image& image) {
  kit::TempDir dir("issue-scan");
  const fs::path path = dir / "disc.iso";
  kit::save(image.bytes, path);
  return found(conf::scan_path(path));
}

}  // namespace

TEST(IssueScan, EachProblemTheKitLaysDownGivesItsFinding) {
  auto no_damage = [](kit::Bytes&, const kit::Layout&) {};
  // The Master TOC copies start at sectors 510, 520 and 530, so sector 521 is the first text
  // sector of the second copy and 539 the last sector of the third. A patch in one copy makes
  // drift, while the same patch in every copy leaves them alike and brings out the fault itself.
  // The bridge finding stands after the structural faults and before the remarks on the areas and
  // texts, and `want` has to follow that order.
  const Case cases[] = {
      {"a sound disc", kit::one_area_disc, no_damage, {kNoBridge}},
      {"one Master_Text sector of a mirror copy drifts", kit::one_area_disc,
       [](kit::Bytes& b, const kit::Layout&) { kit::patch(b, 521 * S + 2040, "drift"); },
       {{FindingCode::MasterTocCopyDrift, Category::Repairable,
         subject::MasterCopy{DiscWarning::MasterTextCrossCopyMismatch{0}, true, 511}},
        kNoBridge}},
      // The repair keeps the copy the others agree on, so a damaged primary
      // is outvoted; with no two copies alike and none sound, the copies made
      // alike would still fail a check: no repair brings that disc to standard.
      {"a reserved byte set in the primary Master TOC only", kit::one_area_disc,
       [](kit::Bytes& b, const kit::Layout&) { b.at(510 * S + 12) ^= 0x01; },
       {{FindingCode::MasterTocCopyDrift, Category::Repairable,
         subject::MasterCopy{DiscWarning::MasterTocCrossCopyMismatch{}, true, 520}},
        kNoBridge}},
      {"a different reserved byte set in each Master TOC copy", kit::one_area_disc,
       [](kit::Bytes& b, const kit::Layout&) {
         // Copy n gets its change at byte 12 + n: sector 510 at 12, 520 at 13 and 530 at 14. No
         // two copies are then alike, so there is no majority to follow.
         for (const std::uint64_t copy : {0u, 1u, 2u}) b.at((510 + 10 * copy) * S + 12 + copy) ^= 0x01;
       },
       {{FindingCode::MasterTocCopyDrift, Category::Broken,
         subject::MasterCopy{DiscWarning::MasterTocCrossCopyMismatch{}, false}},
        kNoBridge}},
      {"the Manuf_Info copies drift", kit::one_area_disc,
       [](kit::Bytes& b, const kit::Layout&) { kit::patch(b, 539 * S + 100, "drift"); },
       {{FindingCode::MasterTocCopyDrift, Category::Repairable,
         subject::MasterCopy{DiscWarning::ManufInfoCrossCopyMismatch{}, true, 519}},
        kNoBridge}},
      {"TOC-2 says another byte rate", kit::one_area_disc,
       [](kit::Bytes& b, const kit::Layout& l) { kit::patch(b, l.areas[0].toc2 * S + 16, kit::be32(700000)); },
       {{FindingCode::AreaTocCopyDrift, Category::Repairable, subject::AreaTocPair{true, 1, "Area_TOC"}}, kNoBridge}},
      // An Area TOC pair has no majority: the repair keeps the copy whose
      // record passes the checks; with neither sound, no repair brings the
      // area to standard.
      {"a reserved byte set in TOC-1's Area TOC only", kit::one_area_disc,
       [](kit::Bytes& b, const kit::Layout& l) { b.at(l.areas[0].toc1 * S + 13) ^= 0x01; },
       {{FindingCode::AreaTocCopyDrift, Category::Repairable, subject::AreaTocPair{true, 1, "Area_TOC", true, false}},
        kNoBridge}},
      {"a different reserved byte set in each Area TOC copy", kit::one_area_disc,
       [](kit::Bytes& b, const kit::Layout& l) {
         // The two changes must hit different bytes. The same change in both copies would leave
         // them identical and cause no drift.
         b.at(l.areas[0].toc1 * S + 13) ^= 0x01;
         b.at(l.areas[0].toc2 * S + 14) ^= 0x01;
       },
       {{FindingCode::AreaTocCopyDrift, Category::Broken, subject::AreaTocPair{false, 1, "Area_TOC", false, true}},
        kNoBridge}},
      {"TOC-2 holds no Area TOC", kit::one_area_disc,
       [](kit::Bytes& b, const kit::Layout& l) { kit::patch(b, l.areas[0].toc2 * S, "NOTATOC!"); },
       {{FindingCode::BrokenAreaTocMirror, Category::Repairable, subject::AreaMirror{true, 1}}, kNoBridge}},
      {"trailing data without a bridge",
       [] {
         auto s = kit::one_area_disc();
         // The same tail is used again in the next case, where a bridge is present. There it is
         // not reported as a repacker's tail.
         s.tail_sectors = 3;
         return s;
       },
       no_damage,
       {kNoBridge, {FindingCode::RepackerTail, Category::Unusual, subject::Whole{}}}},
      {"trailing data behind a bridge",
       [] {
         auto s = kit::one_area_disc();
         s.tail_sectors = 3;
         EXPECT_TRUE(kit::add_bridge(s).has_value());
         return s;
       },
       no_damage,
       {{FindingCode::BridgeFileSystem, Category::Unusual, subject::Whole{}}}},
      {"a UDF descriptor with a wrong CRC",
       [] { return bridged([](kit::BridgeSpec& b) { b.reserve_vds_lsn = 48; }); },
       [](kit::Bytes& b, const kit::Layout&) { kit::break_descriptor_crc(b, third_reserve_descriptor()); },
       {{FindingCode::UdfDescriptorCrcMismatch, Category::Repairable, subject::Sector{third_reserve_descriptor(), 1}},
        {FindingCode::BridgeFileSystem, Category::Unusual, subject::Whole{}}}},
      {"sectors between the audio and TOC-2",
       [] {
         auto s = kit::one_area_disc();
         s.stereo->post_audio_sectors = 2;
         return s;
       },
       no_damage,
       {kNoBridge, {FindingCode::ReservedPostAudioGap, Category::Unusual, subject::Area{1}}}},
      {"an Access_List",
       [] {
         // The item order decides which lists the area contains, and here Acc is placed after Igl
         // and before the track text.
         auto s = kit::one_area_disc();
         s.stereo->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl, kit::BlockItem::Acc,
                            kit::BlockItem::TrackText};
         return s;
       },
       no_damage,
       {kNoBridge, {FindingCode::AccessListPresent, Category::Unusual, subject::Area{1}}}},
      {"Spec_Version 2.00",
       [] {
         auto s = kit::one_area_disc();
         kit::set_version(s, 2, 0);
         return s;
       },
       no_damage,
       {kNoBridge, {FindingCode::UnusualSpecVersion, Category::Unusual, subject::SpecVersion{2, 0}}}},
      {"two areas with the same titles", twin_areas, no_damage, {kNoBridge}},
      {"two areas with different titles",
       [] {
         auto s = twin_areas();
         // A single differing title is enough for the finding. twin_areas alone, in the case
         // before, gives none.
         s.multichannel->tracks[0].text[0][0].text = "Another Overture";
         return s;
       },
       no_damage,
       {kNoBridge, {FindingCode::AreaTitlesDiffer, Category::Unusual, subject::Whole{}}}},
      {"a declared text channel without text",
       [] {
         auto s = kit::one_area_disc();
         // Keeps the text of channel 0 only, while the disc goes on declaring a further channel.
         // The finding names channel 1, counted from 0.
         s.master.texts.resize(1);
         return s;
       },
       no_damage,
       {kNoBridge, {FindingCode::EmptyDeclaredTextChannel, Category::Repairable, subject::TextChannel{1}}}},
      {"a Master_Text position inside the header, in every copy", kit::one_area_disc,
       [](kit::Bytes& b, const kit::Layout&) {
         // All three copies get the same value, so they do not drift. The position 3 lies inside
         // the header, where no text can start.
         for (std::uint64_t lsn : {511, 521, 531}) kit::patch(b, lsn * S + 16, kit::be16(3));
       },
       {kNoBridge, {FindingCode::MasterTextPointerOutsideHeap, Category::Broken, subject::MasterTextSlot{0, 3, "AlbumTitle"}}}},
      {"a Track_List_3 pointer before the Track_Text", kit::one_area_disc,
       [](kit::Bytes& b, const kit::Layout& l) { kit::patch_both_blocks(b, l.areas[0], 136, kit::be16(1)); },
       {kNoBridge, {FindingCode::StaleListPointer, Category::Unusual, subject::Area{1}}}},
      {"an Access_List whose first entry lies past the Track Area's start", kit::dst_access_area, kit::shift_first_access_entry,
       {{FindingCode::AccessListOutOfArea, Category::Repairable, subject::Area{1}},
        kNoBridge,
        {FindingCode::AccessListPresent, Category::Unusual, subject::Area{1}}}},
      {"a misaligned Access_List whose entry count cannot describe the audio", kit::dst_access_area,
       [](kit::Bytes& b, const kit::Layout& l) {
         // The shift alone gives a repairable finding, as the case before shows. The wrong entry
         // count written next is what turns the same finding into an unusual one.
         kit::shift_first_access_entry(b, l);
         kit::patch_both_blocks(b, l.areas[0], l.areas[0].block.acc * S + 8, kit::be16(5));  // 6 entries are needed
       },
       {{FindingCode::AccessListOutOfArea, Category::Unusual, subject::Area{1}},
        kNoBridge,
        {FindingCode::AccessListPresent, Category::Unusual, subject::Area{1}}}},
      // Only the first entry is judged: the later ones lie where an even
      // spread puts them, not where the frames start.
      {"an Access_List whose first entry is the Track Area's start", kit::dst_access_area, no_damage,
       {kNoBridge, {FindingCode::AccessListPresent, Category::Unusual, subject::Area{1}}}},
      // Every closed gap counts, the TOC-2 copy's as well as TOC-1's.
      {"zero sectors between the lists of an Area TOC", [] { return kit::gapped_area(2, 4); }, no_damage,
       {{FindingCode::AreaTocInnerGap, Category::Repairable, subject::AreaTocGap{true, 1, 2 + 2}}, kNoBridge}},
      {"gaps in both areas count together",
       [] {
         // Copying the stereo area takes over its gap of two sectors as well, and the multichannel
         // area then gets three.
         auto s = kit::gapped_area(2, 4);
         s.multichannel = *s.stereo;
         s.multichannel->channel_count = 6;
         s.multichannel->area_config = 4;
         // The gaps are counted in both TOC copies of both areas, so the finding adds up to 2 + 2
         // + 3 + 3 = 10 sectors.
         s.multichannel->list_gap_sectors = 3;
         return s;
       },
       no_damage,
       {{FindingCode::AreaTocInnerGap, Category::Repairable, subject::AreaTocGap{true, 1, 2 + 2 + 3 + 3}}, kNoBridge}},
      {"a gap holding data", [] { return kit::gapped_area(2, 4); },
       [](kit::Bytes& b, const kit::Layout& l) {
         const auto& a = l.areas[0];
         // Offsets in a block are in sectors, so this is byte 7 of the last sector before the
         // first list, which lies inside the gap. Both copies are patched alike, which keeps drift
         // out of the result. With data in it the gap can no longer be closed, and the finding is
         // not repairable.
         kit::patch_both_blocks(b, a, (a.block.lists.at(0).offset - 1) * S + 7, kit::be16(0x1234));
       },
       {{FindingCode::AreaTocInnerGap, Category::Unusual, subject::AreaTocGap{false, 1, 2}}, kNoBridge}},
      {"a gap with no pad after the lists to take it", [] { return kit::gapped_area(2, 0); }, no_damage,
       {{FindingCode::AreaTocInnerGap, Category::Unusual, subject::AreaTocGap{false, 1, 0}}, kNoBridge}},
      {"a bridge file that names a stale Area TOC length", kit::stale_bridge_toc_length, no_damage,
       {{FindingCode::BridgeAreaTocLengthStale, Category::Repairable, subject::Whole{}},
        {FindingCode::BridgeFileSystem, Category::Unusual, subject::Whole{}}}},
      {"declared text channels with no text at all", kit::textless_disc, no_damage,
       {kNoBridge, {FindingCode::NeedsTextNormalization, Category::Repairable, subject::Whole{}}}},
  };
  for (const auto& c : cases) {
    // The spec is built anew for the case, so damage from one case cannot reach another.
    kit::Image image = kit::build(c.spec());
    c.damage(image.bytes, image.layout);
    // Compares the whole list, so an extra finding or a changed order fails as much as a missing
    // one.
    EXPECT_EQ(scan_image(image), c.want) << c.name;
  }
}

TEST(IssueScan, SpecVersionsOfTheFirstEditionAreNotJudged) {
  // These are versions 1.10, 1.20 and 1.30. Each must scan like a plain sound disc, in contrast to
  // version 2.00 in the table above.
  for (std::uint8_t minor : {10, 20, 30}) {
    kit::DiscSpec spec = kit::one_area_disc();
    kit::set_version(spec, 1, minor);
    EXPECT_EQ(scan_image(kit::build(spec)), std::vector<Found>{kNoBridge}) << int{minor};
  }
}

TEST(IssueScan, AnIndexPointerAtTheTrackTextIsClearedNotCalledStale) {
  const kit::Image image = kit::build(kit::one_area_disc());
  Imported m(image);
  const auto& a = image.layout.areas[0];
  // Both TOC copies are changed alike, as a difference between them would be reported as drift.
  // The pointer is set to the sector where the track text begins, so it leads to an existing
  // structure that is not an index list.
  for (auto* block : {&m.disc.areas[0].toc_1, &m.disc.areas[0].toc_2})
    area_toc_of(*block).list_pointers.index_list_ptr = static_cast<std::uint16_t>(a.block.track_text);
  // The edited disc is judged here while the file at the path still holds the unedited image.
  const auto got = found(conf::scan(m.disc, m.path));
  // The second track carries the index marks.
  const Found want{FindingCode::ListPointerToMissingList, Category::Repairable,
                   subject::ListPointer{0, true, false, 1, 1, a.toc1 + a.block.track_text}};
  // An empty result would let the loop at the end pass without checking anything.
  ASSERT_FALSE(got.empty());
  EXPECT_NE(std::find(got.begin(), got.end(), want), got.end());
  // A pointer before the track text is called stale in the table above. This one points at the
  // track text itself and must not get that finding on top of the repairable one.
  for (const auto& f : got) EXPECT_NE(f.code, FindingCode::StaleListPointer) << f;
}

TEST(IssueScan, ATocOneWithoutAreaTocDropsTheLayoutIssuesItExplains) {
  const kit::Image image = kit::build(kit::one_area_disc());
  Imported m(image);
  auto& block = m.disc.areas[0].toc_1;
  // Finds the region that holds the typed Area TOC, so that it can be replaced by an opaque region
  // for the same sector. The block keeps its extent and loses only the decoded record.
  const auto at = std::find_if(block.begin(), block.end(),
                               [](const auto& r) { return r.template get_if<sacd_core::area_toc::AreaToc>(); });
  ASSERT_NE(at, block.end());
  *at = sacd_core::read::OpaqueRegion{sacd_core::read::OpaqueKind::AreaToc, image.layout.areas[0].toc1 * S, S};
  const auto got = found(conf::scan(m.disc, m.path));
  EXPECT_NE(std::find(got.begin(), got.end(), Found{FindingCode::UnreadableAreaToc, Category::Broken, subject::Area{1}}),
            got.end());
  // The lists that remain in TOC-1 no longer have a typed owner, and the two copies now differ.
  // Both follow from the unreadable Area TOC, so neither may appear as a finding of its own.
  for (const auto& f : got) {
    EXPECT_NE(f.code, FindingCode::AreaTocCopyDrift);
    if (const auto* t = std::get_if<subject::Text>(&f.subject)) {
      EXPECT_EQ(t->text.find("has no typed owning AreaToc"), std::string::npos) << t->text;
    }
  }
}

TEST(IssueScan, AnAccessListThatStaysOutsideTheTrackArea) {
  // The Track Area is said to start two sectors into the audio, so no list
  // rebuilt from the frames can start inside it.
  Imported m(kit::build(kit::dst_access_area()));
  // Both copies move together, so they stay identical and no drift comes into the result.
  for (auto* block : {&m.disc.areas[0].toc_1, &m.disc.areas[0].toc_2}) area_toc_of(*block).track_start += 2;
  const auto got = found(conf::scan(m.disc, m.path));
  ASSERT_FALSE(got.empty());
  // The finding must come first, and be unusual where the table's shifted entry is repairable,
  // because a rebuilt list would still begin two sectors before the stated start.
  EXPECT_EQ(got[0], (Found{FindingCode::AccessListOutOfArea, Category::Unusual, subject::Area{1}}));
  // The condition is present in both TOC copies, yet it is reported once for the area.
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const Found& f) { return f.code == FindingCode::AccessListOutOfArea; }),
            1);
}

TEST(IssueScan, LayoutIssuesNoOtherFindingExplains) {
  // Both Area TOCs of the second area declare five channels for a 5.1 layout.
  kit::DiscSpec spec = twin_areas();
  // The spec is changed before building, so both copies carry the same wrong count. Config 4 stays
  // as it was, and that contradiction is the only fault.
  spec.multichannel->channel_count = 5;
  const Imported m(kit::build(spec));
  // Runs the validator directly to get the texts that the scan is expected to pass on, so the test
  // does not repeat their full wording.
  const auto issues = sacd_core::layout::validate_layout(sacd_core::layout::compile_layout(m.disc).regions);
  ASSERT_FALSE(issues.empty());
  const auto got = found(conf::scan(m.disc, m.path));
  // Exactly two findings: several layout issues are gathered into one LayoutInconsistency and do
  // not become one finding each.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], kNoBridge);
  ASSERT_EQ(got[1].code, FindingCode::LayoutInconsistency);
  EXPECT_EQ(got[1].category, Category::Broken);
  // Joins the texts in the validator's order with a semicolon and a space, the form the finding
  // must have. With a single issue the loop does nothing and its text stands alone.
  std::string joined = issues[0].text;
  for (std::size_t i = 1; i < issues.size(); ++i) joined += "; " + issues[i].text;
  EXPECT_EQ(std::get<subject::Text>(got[1].subject).text, joined);
  // Pins down that the issues are about the channel count. Without this the comparison above would
  // accept whatever the validator said.
  EXPECT_NE(issues[0].text.find("requires channel_count = 6 but channel_count is 5"), std::string::npos)
      << issues[0].text;
}

TEST(IssueScan, DriftWithTextThatNeedsNormalizingCannotBeRepaired) {
  kit::DiscSpec spec = kit::one_area_disc();
  // No Track_Text and no area text, but declared channels and an album title.
  spec.stereo->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl};
  // The area's own text and the titles of its tracks both have to go, or there would still be text
  // for the declared channels.
  spec.stereo->area_text.clear();
  for (auto& t : spec.stereo->tracks) t.text.clear();
  kit::Image image = kit::build(spec);
  // The same patch gives a repairable finding in the table above. Here it is expected as broken,
  // with the repair flag in its subject false, because the text problem stands in the way of
  // rewriting the disc.
  kit::patch(image.bytes, 521 * S + 2040, "drift");
  const auto got = scan_image(image);
  // Only a lower bound, as the test fixes the drift finding at the front and the text finding
  // somewhere after it, and leaves the others open. It also keeps got[0] within range.
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0], (Found{FindingCode::MasterTocCopyDrift, Category::Broken,
                           subject::MasterCopy{DiscWarning::MasterTextCrossCopyMismatch{0}, false, 511}}));
  EXPECT_NE(std::find(got.begin(), got.end(),
                      Found{FindingCode::NonStandardTextNoAutoFix, Category::Broken, subject::Whole{}}),
            got.end());
}

TEST(IssueScan, FilesThatAreNoImage) {
  kit::TempDir dir("issue-scan");
  // A path that does not exist gives a finding and not an exception or an empty list.
  EXPECT_EQ(found(conf::scan_path(dir / "missing.iso")),
            (std::vector<Found>{{FindingCode::SourceUnreadable, Category::Broken, subject::Whole{}}}));
  // 600 sectors reach past the last Master TOC copy, so the structures fail for their content and
  // not for a short file. The five bytes over are reported separately, with their number, and the
  // scan still goes on to the structures.
  kit::write_file(dir / "odd.iso", std::string(2048 * 600 + 5, '\0'));
  EXPECT_EQ(found(conf::scan_path(dir / "odd.iso")),
            (std::vector<Found>{{FindingCode::NotSectorMultiple, Category::Broken, subject::ExtraBytes{5}},
                                {FindingCode::TruncatedStructure, Category::Broken, subject::Whole{}}}));
  // Without the five extra bytes only the structural finding is left, which shows that the two are
  // independent.
  kit::write_file(dir / "zeros.iso", std::string(2048 * 600, '\0'));
  EXPECT_EQ(found(conf::scan_path(dir / "zeros.iso")),
            (std::vector<Found>{{FindingCode::TruncatedStructure, Category::Broken, subject::Whole{}}}));
}

TEST(IssueScan, TheValidatorsDriftPhrasesAreRecognised) {
  // `master` and `area` say which kind of drift has already been found. `want` tells whether a
  // validator text counts as explained by it.
  struct Case {
    std::string text;
    bool master, area, want;
  };
  // Wording alone is not enough: the Master texts need `master` and the Area TOC text needs
  // `area`. The track count text belongs to neither and stays unexplained even with both set. The
  // phrases repeat the validator's messages, so a rewording there has to be matched in the
  // recognition.
  const Case cases[] = {
      {"MasterText channel 0 copy at LSN 521 differs from the primary", true, false, true},
      {"MasterText channel 0 copy at LSN 521 differs from the primary", false, true, false},
      {"Master TOC copy at LSN 520 differs from the primary", true, false, true},
      {"Master TOC copy at LSN 520 differs from the primary", false, false, false},
      {"Area TOC-2 must be identical to Area TOC-1 (area 1)", false, true, true},
      {"Area TOC-2 must be identical to Area TOC-1 (area 1)", true, false, false},
      {"TRL1 track count 3 disagrees with the Area TOC's 4", true, true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(conf::issue_subsumed_by_drift(c.text, c.master, c.area), c.want) << c.text << c.master << c.area;
}

TEST(IssueScan, AnEditedLayoutWhoseIssuesAreAllRepairableDrift) {
  // A sound disc: its layout has no issues at all.
  const Imported sound(kit::build(kit::one_area_disc()));
  const auto sound_layout = sacd_core::layout::compile_layout(sound.disc);
  // With no issues the answer is false, so a true result means that there are complaints and that
  // drift accounts for them. A caller must not read false as proof of a faulty layout.
  EXPECT_FALSE(conf::edited_issues_all_repairable_drift(sound_layout.regions, sound.disc, sound.path));

  // TOC-2 names another language for its first text channel: the
  // validator's complaint is the drift a repair fixes.
  Imported drift(kit::build(kit::one_area_disc()));
  // Only the record in TOC-2 is changed, and only in memory. The two copies then disagree, which
  // is what the validator objects to.
  area_toc_of(drift.disc.areas[0].toc_2).text_channels.at(8) = 'x';
  const auto drift_layout = sacd_core::layout::compile_layout(drift.disc);
  const auto issues = sacd_core::layout::validate_layout(drift_layout.regions);
  // Without an issue the loop below would check nothing.
  ASSERT_FALSE(issues.empty());
  // Takes the texts from the validator itself, so this fails if its phrases and the recognised
  // ones part ways. Each text must count as area drift and not as master drift.
  for (const auto& i : issues) {
    EXPECT_TRUE(conf::issue_subsumed_by_drift(i.text, false, true)) << i.text;
    EXPECT_FALSE(conf::issue_subsumed_by_drift(i.text, true, false)) << i.text;
  }
  // The regions, the disc they were compiled from and its path go together here, so the drift
  // found in the disc explains the issues in the layout.
  EXPECT_TRUE(conf::edited_issues_all_repairable_drift(drift_layout.regions, drift.disc, drift.path));
  // The same layout judged against the sound source: no drift explains it.
  EXPECT_FALSE(conf::edited_issues_all_repairable_drift(drift_layout.regions, sound.disc, sound.path));
}

// The scan under strace (the test program runs itself with a filter): every
// open of the image is read-only.
TEST(IssueScan, OpensTheImageOnlyForReading) {
  // Checked in both the outer and the inner run, as the inner one starts this test from the top.
  ASSERT_TRUE(kit::has_tool("strace"));
  // The variable is set only for the inner run, which scans the given image and returns. Without
  // this early return the program would start itself again without end.
  if (const char* inner = std::getenv("ORVISK_ISSUE_SCAN_IMAGE")) {
    EXPECT_FALSE(conf::scan_path(inner).empty());
    return;
  }
  kit::TempDir dir("issue-scan");
  kit::DiscSpec spec = kit::one_area_disc();
  // The image gets a tail, a bridge and a drifting text copy, so the scan has more than one kind
  // of structure to look at while it is traced.
  spec.tail_sectors = 2;
  ASSERT_TRUE(kit::add_bridge(spec).has_value());
  kit::Image image = kit::build(spec);
  kit::patch(image.bytes, 521 * S + 2040, "drift");
  const fs::path path = dir / "disc.iso";
  kit::save(image.bytes, path);
  const fs::path log = dir / "trace.txt";
  // The link is resolved now, in the test program. Inside the command it would name whichever
  // process looked it up.
  const auto self = fs::read_symlink("/proc/self/exe");
  // Leak detection is switched off because LeakSanitizer does not work in a process that is being
  // traced. The -f option follows child processes and threads, so opens made there are logged too.
  // The variables reach the test through strace, which hands its environment on.
  const auto r = kit::run_command("ASAN_OPTIONS=detect_leaks=0 ORVISK_ISSUE_SCAN_IMAGE=" + kit::shell_quote(path.string()) +
                                  " strace -f -qq -e trace=open,openat,openat2,creat,truncate,rename,unlink -o " +
                                  kit::shell_quote(log.string()) + " " + kit::shell_quote(self.string()) +
                                  " --gtest_filter=IssueScan.OpensTheImageOnlyForReading 2>&1");
  // strace passes on the exit code of the traced program, so this also covers the expectation of
  // the inner run.
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::ifstream in(log);
  std::string line;
  int opens = 0;
  while (std::getline(in, line)) {
    // Opens of libraries and other files are of no interest, so only calls that name the image are
    // judged.
    if (line.find(path.string()) == std::string::npos) continue;
    ++opens;
    // Calls such as truncate, rename or unlink carry no open flags, so one that names the image
    // fails at this line.
    EXPECT_NE(line.find("O_RDONLY"), std::string::npos) << line;
    EXPECT_EQ(line.find("O_RDWR"), std::string::npos) << line;
    EXPECT_EQ(line.find("O_WRONLY"), std::string::npos) << line;
    EXPECT_EQ(line.find("O_CREAT"), std::string::npos) << line;
  }
  // Keeps the test from passing on an empty log or on a path that matches no line. The scan is
  // expected to open the image at least twice.
  EXPECT_GT(opens, 1);
}

}  // namespace issue_scan_test
