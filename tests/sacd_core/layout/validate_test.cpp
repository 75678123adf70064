// Layout validation: a sound kit layout gives no finding; each mutation gives
// exactly the findings of its stage, in order; the drift phrases appear in
// the drift findings and nowhere else.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "layout_support.hpp"
#include "sacd_core/layout/validate.hpp"

namespace validate_test {

namespace {

using namespace layout_test;
namespace layout = sacd_core::layout;
using read::BytesRegion;
using read::MasterTextRegion;
using read::OpaqueKind;
using read::OpaqueRegion;
using read::Region;
using sacd_core::area_toc::AreaToc;
using sacd_core::master_toc::MasterToc;
using Regions = std::vector<Region>;

// Turns a sector number into a byte offset or length when a case builds an OpaqueRegion by hand,
// as in 521 * S.
constexpr std::uint64_t S = kit::kSector;

// Drops everything but the text of each issue and keeps the order, so comparing two such vectors
// checks wording, number and sequence of the findings at once.
std::vector<std::string> texts(const std::vector<layout::LayoutIssue>& issues) {
  std::vector<std::string> out;
  for (const auto& i : issues) out.push_back(i.text);
  return out;
}

// A compiled disc beside the kit's own record of where it put things. Expected addresses and
// lengths come from layout, so they do not depend on the region list under test.
struct Base {
  Regions regions;
  kit::Layout layout;
};

Base compiled(const kit::DiscSpec& spec) {
  kit::TempDir dir;
  Base b;
  b.regions = layout::compile_layout(import_kit(spec, dir, &b.layout)).regions;
  return b;
}

// Built on first use and then shared by reference, so the image is made once for all tests. The
// const result makes each user copy the regions before changing them.
const Base& two_area() {
  static const Base b = compiled(kit::sample_disc());
  return b;
}
// The sample disc without its multichannel area, for cases that need area 2 to be absent or the
// sole area to be easy to address.
const Base& one_area() {
  static const Base b = [] {
    auto spec = kit::sample_disc();
    spec.multichannel.reset();
    return compiled(spec);
  }();
  return b;
}

// Applies the same change to each typed Master TOC copy. The copies stay identical, so a case
// aimed at stage A does not also raise a stage F finding.
void each_master_toc(Regions& rs, const std::function<void(MasterToc&)>& f) {
  for (auto& r : rs)
    if (auto* m = std::get_if<MasterToc>(&r.value)) f(*m);
}

// Finds the index of the region that starts exactly at lsn; an address inside a longer region does
// not match. A miss is recorded as a non-fatal failure and index 0 is returned, so the caller goes
// on with the wrong region while the test is already marked failed.
std::size_t at_lsn(const Regions& rs, std::uint64_t lsn) {
  const auto lsns = layout::region_lsns(rs);
  for (std::size_t i = 0; i < rs.size(); ++i)
    if (lsns[i] == lsn) return i;
  ADD_FAILURE() << "no region at LSN " << lsn;
  return 0;
}

// Gives the on-disc bytes of a typed region, used to make byte copies and to find where two copies
// differ. The region must hold a MasterToc or a MasterTextRegion, since the second get_if is
// dereferenced unchecked, and its emit must succeed.
std::vector<std::uint8_t> emitted(const Region& r) {
  if (const auto* m = r.get_if<MasterToc>()) return *m->emit();
  return *r.get_if<MasterTextRegion>()->content.emit();
}

// One mutation: the base disc, the change, and the findings with the stage
// that makes each (A1..F; "D-cmp", "E-copy" for the drift comparisons).
struct Finding {
  // Only text is compared with the validator's output. The stage is used by the drift phrase test
  // to decide which texts should carry a phrase.
  std::string stage, text;
};
struct Case {
  std::string name;
  // Points at the function-local static of two_area or one_area, so it stays valid for as long as
  // the tests run.
  const Base* base;
  // Receives a private copy of the base regions, so one case cannot affect the next.
  std::function<void(Regions&)> mutate;
  // Called after mutate with the changed regions and the unchanged kit layout. Region indexes are
  // thus looked up in the changed list, while addresses and lengths are those from before the
  // change.
  std::function<std::vector<Finding>(const Regions&, const kit::Layout&)> expect;
};

// The common tail of the messages for a list without a typed owning Area TOC; HandMadeLists puts
// the list name and region index in front.
const std::string kOwnerless = "(either it appears before any AreaToc, or the owning AreaToc is opaque / unparseable) "
                               "- cannot cross-check N_Tracks";
// The phrase shared by the A4 and D texts. Taking it from the validator's header keeps the
// expected texts in step with the constant the drift test searches for.
const std::string kMust = std::string(layout::kToc2MustMatchToc1);

// Builds the table afresh on each call. In the two-area lists, AreaToc regions are counted in disc
// order: 0 and 1 are TOC-1 and TOC-2 of the first area, 2 and 3 those of the second. A new case
// must list its findings in the order the stages run.
std::vector<Case> cases() {
  const Base* two = &two_area();
  const Base* one = &one_area();
  std::vector<Case> v;
  v.push_back({"sound two-area disc", two, [](Regions&) {}, [](auto&, auto&) { return std::vector<Finding>{}; }});
  v.push_back({"sound one-area disc", one, [](Regions&) {}, [](auto&, auto&) { return std::vector<Finding>{}; }});
  // The wrong start goes into all Master TOC copies, which leaves the address comparison as the
  // one thing to report.
  v.push_back({"A2 TOC-1 start off", two,
               [](Regions& rs) { each_master_toc(rs, [](MasterToc& m) { m.area_1_toc_1_start = 600; }); },
               [](auto&, const kit::Layout& l) {
                 return std::vector<Finding>{{"A2", fmt::format("master_toc.area_1_toc_1_start = 600 but area TOC "
                                                                "region 0 is at LSN {}",
                                                                l.areas[0].toc1)}};
               }});
  // A non-zero TOC-1 start is enough to declare an area. Both of area 2's TOCs are then looked
  // for, as AreaToc regions 2 and 3, so the untouched TOC-2 start of 0 is reported as well.
  v.push_back({"A2 area 2 declared without regions", one,
               [](Regions& rs) { each_master_toc(rs, [](MasterToc& m) { m.area_2_toc_1_start = 9; }); },
               [](auto&, auto&) {
                 return std::vector<Finding>{
                     {"A2", "master_toc.area_2_toc_1_start = 9 but the image has no area TOC region 2"},
                     {"A2", "master_toc.area_2_toc_2_start = 0 but the image has no area TOC region 3"}};
               }});
  // Regions are counted over declared areas, not over area numbers. With area 1 undeclared, area 2
  // is matched to AreaToc regions 0 and 1, whose addresses and length it now carries, so no
  // finding is expected.
  v.push_back({"A only area 2 declared, checked against region 0", one,
               [](Regions& rs) {
                 // The area 1 start must be copied before it is set to 0, or area 2 would be
                 // undeclared too and the case would check nothing.
                 each_master_toc(rs, [](MasterToc& m) {
                   m.area_2_toc_1_start = m.area_1_toc_1_start;
                   m.area_2_toc_2_start = m.area_1_toc_2_start;
                   m.area_2_toc_size = m.area_1_toc_size;
                   m.area_1_toc_1_start = 0;
                 });
               },
               [](auto&, auto&) { return std::vector<Finding>{}; }});
  // Takes out just the AreaToc region of the TOC-2 block; the block's other regions stay in the
  // list and must not add findings of their own.
  v.push_back({"A2 TOC-2 region missing", one,
               [](Regions& rs) { rs.erase(rs.begin() + static_cast<std::ptrdiff_t>(nth<AreaToc>(rs, 1))); },
               [](auto&, const kit::Layout& l) {
                 return std::vector<Finding>{{"A2", fmt::format("master_toc.area_1_toc_2_start = {} but the image has "
                                                                "no area TOC region 1",
                                                                l.areas[0].toc2)}};
               }});
  // One small number breaks two rules. The block has 5 structural sectors plus its track text, so
  // with 2 text sectors it would need 7 and 5 is too few; and 5 also differs from the length that
  // TOC-1 records.
  v.push_back({"A3 Master TOC size below the structural sectors", two,
               [](Regions& rs) { each_master_toc(rs, [](MasterToc& m) { m.area_1_toc_size = 5; }); },
               [](auto&, const kit::Layout& l) {
                 return std::vector<Finding>{
                     {"A3", fmt::format("master_toc.area_1_toc_size = 5 but area TOC block 0 has {} recognized "
                                        "structural sectors (overflows Area_TOC_Length)",
                                        5 + l.areas[0].block.track_text_sectors)},
                     {"A3", fmt::format("master_toc.area_1_toc_size = 5 but area TOC-1 block 0 records "
                                        "Area_TOC_Length = {}",
                                        l.areas[0].block.toc_length)}};
               }});
  // One wrong field is seen from three sides: the Master TOC's size, the TOC-2 mirror, and the
  // sectors actually in the block. The Master TOC's own size is still large enough, so the
  // overflow finding of A3 does not appear.
  v.push_back({"A3 A4 B1 TOC-1 length too small", two,
               [](Regions& rs) { mut<AreaToc>(rs, nth<AreaToc>(rs, 0)).size = 1; },
               [](auto&, const kit::Layout& l) {
                 const auto len = l.areas[0].block.toc_length;
                 const auto structural = 5 + l.areas[0].block.track_text_sectors;
                 return std::vector<Finding>{
                     {"A3", fmt::format("master_toc.area_1_toc_size = {} but area TOC-1 block 0 records "
                                        "Area_TOC_Length = 1",
                                        len)},
                     {"A4", fmt::format("area TOC-1 (region 0) records Area_TOC_Length = 1 but its TOC-2 mirror "
                                        "(region 1) records {} ({})",
                                        len, kMust)},
                     {"B1", fmt::format("area_toc.size (Area_TOC_Length) = 1 but its TOC block has {} recognized "
                                        "structural sectors (overflows the declared length)",
                                        structural)}};
               }});
  // Changes the mirror alone. A3 compares the Master TOC with TOC-1, which still agrees, and one
  // sector more does not overflow the block, so A4 is the sole finding.
  v.push_back({"A4 second area's TOC-2 length", two,
               [](Regions& rs) { mut<AreaToc>(rs, nth<AreaToc>(rs, 3)).size += 1; },
               [](auto&, const kit::Layout& l) {
                 const auto len = l.areas[1].block.toc_length;
                 return std::vector<Finding>{{"A4", fmt::format("area TOC-1 (region 2) records Area_TOC_Length = {} "
                                                                "but its TOC-2 mirror (region 3) records {} ({})",
                                                                len, len + 1, kMust)}};
               }});
  // The length must exceed the room between TOC-1 and the audio, audio_start - toc1. For a TOC at
  // LSN 540 and audio at 640 that room would be 100 sectors, and 300 would not fit.
  v.push_back({"B3 length beyond the audio", one,
               [](Regions& rs) {
                 // The Master TOC copies and both Area TOCs all get 300, so the A3 and A4
                 // comparisons agree and B3 stands alone.
                 each_master_toc(rs, [](MasterToc& m) { m.area_1_toc_size = 300; });
                 mut<AreaToc>(rs, nth<AreaToc>(rs, 0)).size = 300;
                 mut<AreaToc>(rs, nth<AreaToc>(rs, 1)).size = 300;
               },
               [](auto&, const kit::Layout& l) {
                 const auto& a = l.areas[0];
                 return std::vector<Finding>{{"B3", fmt::format("area_toc.size (Area_TOC_Length) = 300 but only {} "
                                                                "sectors separate the Area TOC from its audio at LSN {}",
                                                                a.audio_start - a.toc1, a.audio_start)}};
               }});
  // The two offsets differ, 1 and 5, so a mix-up of start and end would show in the numbers. TOC-2
  // keeps the old values, yet no drift finding is expected: the mirror checks do not report these
  // two fields.
  v.push_back({"B4 B5 track start and end", two,
               [](Regions& rs) {
                 auto& t = mut<AreaToc>(rs, nth<AreaToc>(rs, 0));
                 t.track_start += 1;
                 t.track_end += 5;
               },
               [](auto&, const kit::Layout& l) {
                 const auto& a = l.areas[0];
                 return std::vector<Finding>{
                     {"B4", fmt::format("area_toc.track_start = {} but the area's audio region is at LSN {}",
                                        a.audio_start + 1, a.audio_start)},
                     {"B5", fmt::format("area_toc.track_end = {} but the area's audio region ends at LSN {}",
                                        a.audio_end + 5, a.audio_end)}};
               }});
  // The largest 32-bit value: adding 1 to it in 32 bits would wrap to 0. The finding must still
  // come out, with the value printed in full.
  v.push_back({"B5 track_end at the 32-bit limit", one,
               [](Regions& rs) { mut<AreaToc>(rs, nth<AreaToc>(rs, 0)).track_end = 0xFFFFFFFF; },
               [](auto&, const kit::Layout& l) {
                 return std::vector<Finding>{{"B5", fmt::format("area_toc.track_end = 4294967295 but the area's "
                                                                "audio region ends at LSN {}",
                                                                l.areas[0].audio_end)}};
               }});
  // The B6 text names the region's index in the whole list, hence the nth lookup, while the A4
  // text numbers Area TOCs among themselves, as in region 2.
  v.push_back({"B6 loudspeaker config", two,
               [](Regions& rs) { mut<AreaToc>(rs, nth<AreaToc>(rs, 2)).channel_count = 5; },
               [](const Regions& rs, auto&) {
                 return std::vector<Finding>{{"B6", fmt::format("area_toc at region index {}: Loudspeaker_Config = "
                                                                "FivePointOne requires channel_count = 6 but "
                                                                "channel_count is 5",
                                                                nth<AreaToc>(rs, 2))}};
               }});
  // Each of these configs is paired with 3 channels and must stay silent, which pins down that the
  // channel count is not checked for them.
  for (std::uint8_t config : {1, 2, 5, 31})
    v.push_back({fmt::format("B6 config {} is not tested", config), two,
                 [config](Regions& rs) {
                   auto& t = mut<AreaToc>(rs, nth<AreaToc>(rs, 2));
                   // Replaces the low five bits and keeps the upper three: 0x64 with config 5
                   // becomes 0x60 | 5 = 0x65.
                   t.area_config = static_cast<std::uint8_t>((t.area_config & 0xE0) | config);
                   t.channel_count = 3;
                 },
                 [](auto&, auto&) { return std::vector<Finding>{}; }});
  // With n tracks, Trl1 falls to n - 1 entries and so disagrees both with the owner and with Trl2.
  // The genre list falls to n - 1 too, against the owner and against its own ISRC list, which
  // makes four findings from two edits.
  v.push_back({"C TRL1 and ISRC/genre counts", two,
               [](Regions& rs) {
                 auto& t1 = mut<sacd_core::trl1::Trl1>(rs, nth<sacd_core::trl1::Trl1>(rs, 0));
                 // Both Trl1 arrays are shortened together so that the list stays consistent in
                 // itself and just its track count is wrong.
                 t1.track_start_address.pop_back();
                 t1.track_length.pop_back();
                 mut<sacd_core::igl::IsrcGenreList>(rs, nth<sacd_core::igl::IsrcGenreList>(rs, 0)).genres.pop_back();
               },
               [](const Regions& rs, auto&) {
                 const std::size_t n = rs[nth<AreaToc>(rs, 0)].get_if<AreaToc>()->track_count;
                 const auto i1 = nth<sacd_core::trl1::Trl1>(rs, 0);
                 const auto i2 = nth<sacd_core::trl2::Trl2>(rs, 0);
                 const auto ig = nth<sacd_core::igl::IsrcGenreList>(rs, 0);
                 return std::vector<Finding>{
                     {"C", fmt::format("Trl1 at region index {} holds {} entries but the owning area TOC's "
                                       "track_count is {}",
                                       i1, n - 1, n)},
                     {"C", fmt::format("Trl1 N_Tracks ({}) and Trl2 N_Tracks ({}) disagree within the same area "
                                       "(Trl1 at region index {}, Trl2 at region index {})",
                                       n - 1, n, i1, i2)},
                     {"C", fmt::format("Igl at region index {} holds {} Genre_Code entries but the owning area TOC's "
                                       "track_count is {}",
                                       ig, n - 1, n)},
                     {"C", fmt::format("Igl at region index {} has {} ISRC entries but {} Genre_Code entries - the "
                                       "two arrays must be the same length",
                                       ig, n, n - 1)}};
               }});
  // Flips one bit in the first area's TOC-2 while TOC-1 stays as it was, so the pair disagrees in
  // text_channels alone.
  v.push_back({"D text channels", two,
               [](Regions& rs) { mut<AreaToc>(rs, nth<AreaToc>(rs, 1)).text_channels[2] ^= 1; },
               [](const Regions& rs, auto&) {
                 return std::vector<Finding>{
                     {"D-cmp", fmt::format("AreaToc area 0: TOC-1 (region index {}) and TOC-2 mirror (region index {}) "
                                           "text_channels disagree ({} - locale edits must run "
                                           "sync_toc_2_area_toc_from_primary)",
                                           nth<AreaToc>(rs, 0), nth<AreaToc>(rs, 1), kMust)}};
               }});
  // TrackText number 3 belongs to the second area's TOC-2. The finding, however, names the indexes
  // of the two owning AreaToc regions, not of the TrackText regions, so the expectation looks up
  // AreaToc 2 and 3.
  v.push_back({"D track text", two,
               [](Regions& rs) {
                 mut<sacd_core::track_text::TrackText>(rs, nth<sacd_core::track_text::TrackText>(rs, 3)).heap[0] ^= 1;
               },
               [](const Regions& rs, auto&) {
                 return std::vector<Finding>{
                     {"D-cmp", fmt::format("TrackText area 1: TOC-1 (region index {}) and TOC-2 mirror (region index "
                                           "{}) emit bytes disagree ({}; the position table is channel-major - locale "
                                           "edits must run sync_toc_2_track_text_from_primary)",
                                           nth<AreaToc>(rs, 2), nth<AreaToc>(rs, 3), kMust)}};
               }});
  // Master Text copies start at LSN 511, 521 and 531, one sector per channel. LSN 521 is therefore
  // channel 0 of Mirror1, and 532 is 532 - 531 = channel 1 of Mirror2.
  v.push_back({"E mirrors differ", two,
               [](Regions& rs) {
                 mut<MasterTextRegion>(rs, at_lsn(rs, 521)).content.data[10] ^= 1;
                 mut<MasterTextRegion>(rs, at_lsn(rs, 532)).content.data[10] ^= 1;
               },
               [](auto&, auto&) {
                 return std::vector<Finding>{
                     {"E-copy", "MasterText channel 0: Primary (LSN 511) and Mirror1 (LSN 521) disagree (the three "
                                "copies must be identical); the mirror was not rewritten from the primary"},
                     {"E-copy", "MasterText channel 1: Primary (LSN 512) and Mirror2 (LSN 532) disagree (the three "
                                "copies must be identical); the mirror was not rewritten from the primary"}};
               }});
  // An untyped byte copy is compared with the bytes the primary emits. Channel 0 gets an exact
  // copy and must give no finding; channel 1 gets a changed one and must give one.
  v.push_back({"E byte copies", two,
               [](Regions& rs) {
                 rs[at_lsn(rs, 521)] = BytesRegion{OpaqueKind::MasterText, emitted(rs[at_lsn(rs, 511)])};
                 auto changed = emitted(rs[at_lsn(rs, 512)]);
                 // The last byte of the 2048-byte sector, so a comparison that stopped early would
                 // miss it.
                 changed[2047] ^= 1;
                 rs[at_lsn(rs, 522)] = BytesRegion{OpaqueKind::MasterText, changed};
               },
               [](auto&, auto&) {
                 return std::vector<Finding>{
                     {"E-copy", "MasterText channel 1: Primary (LSN 512) and Mirror1 (LSN 522) disagree (the three "
                                "copies must be identical); the mirror was not rewritten from the primary"}};
               }});
  // An OpaqueRegion holds no bytes to compare, so each such mirror counts as missing next to a
  // typed primary. Each replacement is one sector long, which keeps the LSNs of the regions after
  // it.
  v.push_back({"E only the primary typed", two,
               [](Regions& rs) {
                 rs[at_lsn(rs, 521)] = OpaqueRegion{OpaqueKind::MasterText, 521 * S, S};
                 rs[at_lsn(rs, 531)] = OpaqueRegion{OpaqueKind::MasterText, 531 * S, S};
               },
               [](auto&, auto&) {
                 return std::vector<Finding>{
                     {"E-copy", "MasterText channel 0 has Primary (LSN 511..518) typed but copy Mirror1 (LSN "
                                "521..528) (LSN 521) is missing - cannot prove the three copies are identical"},
                     {"E-copy", "MasterText channel 0 has Primary (LSN 511..518) typed but copy Mirror2 (LSN "
                                "531..538) (LSN 531) is missing - cannot prove the three copies are identical"}};
               }});
  // With no typed copy there is nothing to compare the others with, so the stage stays silent
  // instead of reporting missing copies.
  v.push_back({"E all three opaque", two,
               [](Regions& rs) {
                 for (std::uint64_t lsn : {511, 521, 531}) rs[at_lsn(rs, lsn)] = OpaqueRegion{OpaqueKind::MasterText, lsn * S, S};
               },
               [](auto&, auto&) { return std::vector<Finding>{}; }});
  // Untyped copies are reported before differing ones, so LSN 530 comes ahead of LSN 520 in the
  // expected list.
  v.push_back({"F byte copy and untyped copy", two,
               [](Regions& rs) {
                 auto changed = emitted(rs[at_lsn(rs, 510)]);
                 changed[100] ^= 1;
                 rs[at_lsn(rs, 520)] = BytesRegion{OpaqueKind::MasterToc, changed};
                 rs[at_lsn(rs, 530)] = OpaqueRegion{OpaqueKind::MasterToc, 530 * S, S};
               },
               [](auto&, auto&) {
                 return std::vector<Finding>{
                     {"F", "Master TOC copy at LSN 530 could not be typed (its sector did not parse) - cannot prove "
                           "the three copies are identical"},
                     {"F", "Master TOC copy at LSN 520 differs from the first typed copy (LSN 510) at byte +100 "
                           "within the sector (the three copies must be identical). Pre-existing on-disc drift is "
                           "repaired by RepairMirrorCopies; if it appeared after an edit, an apply-arm missed "
                           "sync_master_toc_mirrors_from_primary"}};
               }});
  // As for Master Text, no typed copy means no reference and no finding. With the Master TOC
  // opaque in all three places, the stage A checks have no typed copy to read either.
  v.push_back({"F all copies untyped", two,
               [](Regions& rs) {
                 for (std::uint64_t lsn : {510, 520, 530}) rs[at_lsn(rs, lsn)] = OpaqueRegion{OpaqueKind::MasterToc, lsn * S, S};
               },
               [](auto&, auto&) { return std::vector<Finding>{}; }});
  // A single typed copy is enough to require the others: each untyped one is reported, here in LSN
  // order.
  v.push_back({"F one typed copy, two untyped", two,
               [](Regions& rs) {
                 for (std::uint64_t lsn : {520, 530}) rs[at_lsn(rs, lsn)] = OpaqueRegion{OpaqueKind::MasterToc, lsn * S, S};
               },
               [](auto&, auto&) {
                 return std::vector<Finding>{
                     {"F", "Master TOC copy at LSN 520 could not be typed (its sector did not parse) - cannot prove "
                           "the three copies are identical"},
                     {"F", "Master TOC copy at LSN 530 could not be typed (its sector did not parse) - cannot prove "
                           "the three copies are identical"}};
               }});
  // The edit goes through the typed field, so the test does not fix the byte where it lands. The
  // expected offset is worked out by emitting both copies and finding their first difference.
  v.push_back({"F typed mirror differs", two,
               [](Regions& rs) { mut<MasterToc>(rs, at_lsn(rs, 530)).disc_date_day += 1; },
               [](const Regions& rs, auto&) {
                 const auto a = emitted(rs[at_lsn(rs, 510)]);
                 const auto b = emitted(rs[at_lsn(rs, 530)]);
                 // Relies on the two copies differing; if they were equal, this would give the
                 // full sector length instead of a real offset.
                 const auto at = std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin();
                 return std::vector<Finding>{
                     {"F", fmt::format("Master TOC copy at LSN 530 differs from the first typed copy (LSN 510) at "
                                       "byte +{} within the sector (the three copies must be identical). Pre-existing "
                                       "on-disc drift is repaired by RepairMirrorCopies; if it appeared after an "
                                       "edit, an apply-arm missed sync_master_toc_mirrors_from_primary",
                                       at)}};
               }});
  return v;
}

// Compares whole lists, so a missing, extra or reordered finding fails the case.
TEST(ValidateLayout, MutationsGiveTheirStagesFindingsInOrder) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    Regions rs = c.base->regions;
    c.mutate(rs);
    std::vector<std::string> want;
    // Must run after mutate, because expect looks up region indexes in the changed list.
    for (const auto& f : c.expect(rs, c.base->layout)) want.push_back(f.text);
    EXPECT_EQ(texts(layout::validate_layout(rs)), want);
  }
}

// Checks the expected texts rather than the validator's output; the test above is what ties those
// texts to validate_layout, so the two tests hold the rule together.
TEST(ValidateLayout, DriftPhrasesMarkTheDriftFindingsOnly) {
  // Stages whose findings mean that copies of the same data disagree or cannot be proved equal. A4
  // belongs here because it compares the lengths of TOC-1 and TOC-2.
  const std::set<std::string> drift{"A4", "D-cmp", "E-copy", "F"};
  std::size_t seen = 0;
  for (const auto& c : cases()) {
    Regions rs = c.base->regions;
    c.mutate(rs);
    for (const auto& f : c.expect(rs, c.base->layout)) {
      SCOPED_TRACE(f.text);
      ++seen;
      const bool phrase = f.text.find(layout::kMasterTextChannel) != std::string::npos ||
                          f.text.find(layout::kMasterTocCopyAtLsn) != std::string::npos ||
                          f.text.find(layout::kToc2MustMatchToc1) != std::string::npos;
      // An equality, so it fails both for a drift finding without a phrase and for any other
      // finding that contains one.
      EXPECT_EQ(phrase, drift.contains(f.stage));
    }
  }
  // Keeps the test from passing emptily if the table or its expectations were to shrink away.
  EXPECT_GT(seen, 20u);
}

// Hand-made lists for the cases a kit image cannot show.
TEST(ValidateLayout, HandMadeLists) {
  using sacd_core::igl::IsrcGenreList;
  using sacd_core::track_text::TrackText;
  using sacd_core::trl1::Trl1;
  using sacd_core::trl2::Trl2;
  // Two Trl1 entries against three in Trl2, so the pair disagrees even when neither has an owner
  // to be checked against.
  Trl1 t1;
  t1.track_start_address = {1, 2};
  t1.track_length = {1, 1};
  Trl2 t2;
  t2.starts.resize(3);
  t2.durations.resize(3);
  IsrcGenreList g;
  // Equal lengths keep the ISRC against genre comparison silent, leaving the missing owner as the
  // list's one finding.
  g.isrcs.resize(1);
  g.genres.resize(1);
  TrackText tt;
  // Three slots against the owner's track_count of 2 gives the slot finding when the owner comes
  // right before.
  tt.n_tracks = 3;
  AreaToc owner;
  owner.size = 1;
  owner.track_count = 2;
  MasterTextRegion far{read::MasterTextCopy::Mirror1, {}};

  struct Hand {
    const char* name;
    Regions regions;
    std::vector<std::string> want;
  };
  // An opaque Area TOC ends the ownership of the typed one before it, so the track text at index 2
  // has no owner. In the last row, 600 sectors come first, so the Mirror1 text lies at LSN 600 and
  // its channel is 600 - 521 = 79, beyond 7.
  const std::vector<Hand> hands{
      {"empty list", {}, {}},
      {"lists before any Area TOC",
       {t1, t2, g, tt},
       {"Trl1 at region index 0 has no typed owning AreaToc " + kOwnerless,
        "Trl2 at region index 1 has no typed owning AreaToc " + kOwnerless,
        "Trl1 N_Tracks (2) and Trl2 N_Tracks (3) disagree within the same area (Trl1 at region index 0, Trl2 at "
        "region index 1)",
        "Igl at region index 2 has no typed owning AreaToc " + kOwnerless,
        "TrackText at region index 3 has no typed owning AreaToc " + kOwnerless}},
      {"opaque Area TOC owns nothing",
       {owner, OpaqueRegion{OpaqueKind::AreaToc, 0, S}, tt},
       {"TrackText at region index 2 has no typed owning AreaToc " + kOwnerless}},
      {"track text slots", {owner, tt}, {"TrackText at region index 1 holds 3 position-table slots but the owning area TOC's track_count is 2"}},
      {"Master Text channel out of range",
       {OpaqueRegion{OpaqueKind::PreMaster, 0, 600 * S}, far},
       {"Region::MasterText carries out-of-range channel = 79 (channels are 0..=7: at most 8 text channels)"}},
  };
  for (const auto& h : hands) {
    SCOPED_TRACE(h.name);
    const auto got = texts(layout::validate_layout(h.regions));
    EXPECT_EQ(got, h.want);
    // These are not drift findings. The out-of-range text also speaks of MasterText and a channel,
    // so it must be worded to avoid the drift phrase.
    for (const auto& t : got) {
      EXPECT_EQ(t.find(layout::kMasterTextChannel), std::string::npos);
      EXPECT_EQ(t.find(layout::kToc2MustMatchToc1), std::string::npos);
    }
  }

  // A Master TOC byte copy one byte short differs at the shorter length.
  const Base& b = two_area();
  // Works on a copy, as the base is shared. Zero starts declare no areas, so stage A does not look
  // for Area TOC regions that this two-region list lacks.
  MasterToc undeclared = *b.regions[at_lsn(b.regions, 510)].get_if<MasterToc>();
  undeclared.area_1_toc_1_start = 0;
  undeclared.area_2_toc_1_start = 0;
  const Region primary = undeclared;
  auto bytes = emitted(primary);
  // Leaves 2047 bytes equal to the first 2047 of the primary. The common part agrees, so the
  // difference is reported at the shorter length, +2047, and a shorter copy does not pass as
  // equal.
  bytes.pop_back();
  EXPECT_EQ(texts(layout::validate_layout(Regions{primary, BytesRegion{OpaqueKind::MasterToc, bytes}})),
            std::vector<std::string>{
                "Master TOC copy at LSN 1 differs from the first typed copy (LSN 0) at byte +2047 within the sector "
                "(the three copies must be identical). Pre-existing on-disc drift is repaired by RepairMirrorCopies; if "
                "it appeared after an edit, an apply-arm missed sync_master_toc_mirrors_from_primary"});
}

}  // namespace

}  // namespace validate_test
