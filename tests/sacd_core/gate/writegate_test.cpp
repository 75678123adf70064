// The write gate: every pair of outcomes before and after a write on each
// write path, the declared changes read from real layouts, and the
// comparison of a restored image with its stored baseline.
#include <gtest/gtest.h>

#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "sacd_core/gate/writegate.hpp"
#include "sacd_core/layout/compile.hpp"

namespace {

using namespace sacd_core::writegate;
using sacd_core::backup::BaselineRecord;
using sacd_core::backup::RecordedOutcome;
using Tag = CheckOutcome::Tag;

// The text may be left out for Pass and NotApplicable; for the other three tags the tests give
// one, since it comes back as a message.
CheckOutcome outcome(Tag t, std::string text = {}) { return {t, std::move(text)}; }

// Names a tag for the trace line of a failing row. The switch has no default, so a compiler that
// warns about unhandled enumerators can point at a newly added tag; the return after it catches a
// value outside the enumeration.
const char* tag_name(Tag t) {
  switch (t) {
    case Tag::Pass: return "pass";
    case Tag::Fail: return "fail";
    case Tag::NotApplicable: return "n/a";
    case Tag::Undecidable: return "undecided";
    case Tag::IoUnavailable: return "io";
  }
  return "?";
}

// What `delta` makes of one check going from `before` to `after`, in words:
// "-" nothing, "warn:<kind>", "refuse:<kind>", "decline:<before|after>".
std::string judge(const char* id, Tag before, Tag after, const WritePath& path) {
  // Both runs hold the same single check, so no missing id can arise here. The texts "old" and
  // "new" differ so that the returned string shows which run a message was taken from.
  const Outcomes b = {{CatalogId(id), outcome(before, "old")}};
  const Outcomes a = {{CatalogId(id), outcome(after, "new")}};
  const GateVerdict v = delta(b, a, path);
  // With one check on either side, reading the first entry is enough. An empty warning list is the
  // plain pass, so it must be tested before at(0), which would throw.
  if (const auto* p = std::get_if<Passed>(&v)) {
    if (p->warnings.empty()) return "-";
    const auto& w = p->warnings.at(0);
    if (const auto* s = std::get_if<StillFailing>(&w)) return "warn:still_failing:" + s->message;
    if (std::holds_alternative<ExcusedNotApplicable>(w)) return "warn:excused";
    return "warn:still_undecided:" + std::get<StillUndecided>(w).message;
  }
  // A refusal has to carry a reason: at(0) throws on an empty list, which gtest reports as a
  // failure.
  if (const auto* r = std::get_if<Refused>(&v)) {
    const auto& why = r->reasons.at(0);
    if (const auto* x = std::get_if<Violation>(&why)) return "refuse:violation:" + x->message;
    if (std::holds_alternative<Blinded>(why)) return "refuse:blinded";
    if (const auto* x = std::get_if<Unparseable>(&why)) return "refuse:unparseable:" + x->message;
    return "refuse:missing";
  }
  // What remains must be Unreadable, and std::get throws if it is not. The `after` flag of the
  // decline tells which of the two runs could not be read.
  const auto& d = std::get<Unreadable>(v).declines.at(0);
  return std::string("decline:") + (d.after ? "after:" : "before:") + d.text;
}

// An I/O failure before the write declines whatever comes later, and one after it declines too.
// Otherwise the later outcome decides: Pass is clean, Fail is a violation unless it failed before,
// Undecidable is unparseable unless it was undecidable before, and NotApplicable is blinding
// unless it was so before. For example, F to N is refused although the failure is gone, because
// the check no longer looks at anything.
TEST(Delta, EveryOutcomePairInPlace) {
  const Tag P = Tag::Pass, F = Tag::Fail, N = Tag::NotApplicable, U = Tag::Undecidable, I = Tag::IoUnavailable;
  struct Row {
    Tag before, after;
    const char* want;
  };
  const Row rows[] = {
      {P, P, "-"}, {P, F, "refuse:violation:new"}, {P, N, "refuse:blinded"}, {P, U, "refuse:unparseable:new"}, {P, I, "decline:after:new"},
      {F, P, "-"}, {F, F, "warn:still_failing:new"}, {F, N, "refuse:blinded"}, {F, U, "refuse:unparseable:new"}, {F, I, "decline:after:new"},
      {N, P, "-"}, {N, F, "refuse:violation:new"}, {N, N, "-"}, {N, U, "refuse:unparseable:new"}, {N, I, "decline:after:new"},
      {U, P, "-"}, {U, F, "refuse:violation:new"}, {U, N, "refuse:blinded"}, {U, U, "warn:still_undecided:new"}, {U, I, "decline:after:new"},
      {I, P, "decline:before:old"}, {I, F, "decline:before:old"}, {I, N, "decline:before:old"}, {I, U, "decline:before:old"}, {I, I, "decline:before:old"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(tag_name(r.before)) + " -> " + tag_name(r.after));
    // InPlace{} declares no change, so the rows ending in NotApplicable show the verdict without
    // an excuse. The next test covers the excuses.
    EXPECT_EQ(judge("weblink.signature", r.before, r.after, InPlace{}), r.want);
  }
}

TEST(Delta, ACheckStoppingToApplyIsExcusedOnlyByItsOwnDeclaredChange) {
  struct Row {
    const char* id;
    WritePath path;
    const char* want;
  };
  // The four flags are positional: character sets, sequence number, web links, padding. Swapping
  // two of them would still compile, so keep this order when adding a row.
  const InPlaceDeclared charsets{true, false, false, false};
  const InPlaceDeclared sequence{false, true, false, false};
  const InPlaceDeclared weblinks{false, false, true, false};
  const InPlaceDeclared pad{false, false, false, true};
  // The pairs with the same id show that the excuse belongs to a particular flag: the charset text
  // check is excused under `charsets` but blinded under `sequence`. The last two rows set the
  // extremes: a rebuild excuses even an id tied to no flag, while four raised flags do not.
  const Row rows[] = {
      {"text_channels.text_fits_declared_charset", charsets, "warn:excused"},
      {"text_channels.two_byte_text_in_declared_table", charsets, "warn:excused"},
      {"text_channels.text_fits_declared_charset", sequence, "refuse:blinded"},
      {"area_data.track_offset_first_disc_zero", sequence, "warn:excused"},
      {"area_data.track_offset_first_disc_zero", weblinks, "refuse:blinded"},
      {"weblink.signature", weblinks, "warn:excused"},
      {"weblink.max_4_sectors", weblinks, "warn:excused"},
      {"weblink.reserved_zero", weblinks, "warn:excused"},
      {"weblink.present_has_link", weblinks, "warn:excused"},
      {"weblink.ptr_zero_iff_absent", weblinks, "warn:excused"},
      {"weblink.first_nonzero_ptr_524", weblinks, "warn:excused"},
      {"weblink.first_nonzero_ptr_524", pad, "refuse:blinded"},
      {"volume_space.area_toc_gap_zero", pad, "warn:excused"},
      {"volume_space.area_toc_gap_zero", InPlace{}, "refuse:blinded"},
      {"volume_space.area_toc_gap_zero", charsets, "refuse:blinded"},
      {"master_toc.anything", Rebuild{}, "warn:excused"},
      {"master_toc.anything", InPlaceDeclared{true, true, true, true}, "refuse:blinded"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    // Pass to NotApplicable is the pair that is refused as blinded when nothing excuses it, so the
    // path alone decides the result.
    EXPECT_EQ(judge(r.id, Tag::Pass, Tag::NotApplicable, r.path), r.want);
  }
}

TEST(Delta, MissingIdsOrderAndPrecedence) {
  // The ids of the two runs overlap in a.one and a.two; a.gone is here alone and a.new is in the
  // later run alone, which gives a missing id on either side.
  const Outcomes baseline = {{CatalogId("a.one"), outcome(Tag::IoUnavailable, "io before")},
                             {CatalogId("a.two"), outcome(Tag::Pass)},
                             {CatalogId("a.gone"), outcome(Tag::Pass)}};
  const Outcomes after = {{CatalogId("a.new"), outcome(Tag::Pass)},
                          {CatalogId("a.one"), outcome(Tag::Fail, "x")},
                          {CatalogId("a.two"), outcome(Tag::Fail, "y")}};
  // The refusals follow the order of the later run, and ids found only in the baseline come last.
  // The unreadable a.one is not mentioned: once there is a refusal, it outranks the decline.
  // Rebuild excuses neither a violation nor a missing id.
  EXPECT_EQ(delta(baseline, after, Rebuild{}),
            GateVerdict(Refused{{MissingId{"a.new"}, Violation{"a.two", "y"}, MissingId{"a.gone"}}}));
  // Now the id sets match and nothing is violated, so the declines surface. Both are reported, one
  // from either run, and a.two going from Pass to Pass adds nothing.
  const Outcomes same_ids = {{CatalogId("a.one"), outcome(Tag::Pass)},
                             {CatalogId("a.two"), outcome(Tag::Pass)},
                             {CatalogId("a.gone"), outcome(Tag::IoUnavailable, "io after")}};
  EXPECT_EQ(delta(baseline, same_ids, InPlace{}),
            GateVerdict(Unreadable{{{"io before", "a.one", false}, {"io after", "a.gone", true}}}));
  // A run compared with itself passes, and its two old failures come back as warnings in run
  // order.
  EXPECT_EQ(delta(after, after, InPlace{}), GateVerdict(Passed{{StillFailing{"a.one", "x"}, StillFailing{"a.two", "y"}}}));
  // Failing checks do not spoil a baseline; nullopt means it can be used. An unreadable check does
  // spoil it, and is listed with `after` false because it belongs to the earlier run.
  EXPECT_EQ(baseline_is_usable(after), std::nullopt);
  EXPECT_EQ(baseline_is_usable(baseline), (std::vector<IoDecline>{{"io before", "a.one", false}}));
}

// Follows a run into its stored record and back: kinds, texts and run order must survive, since
// the comparisons below are made against that record.
TEST(Baseline, ToRecordAndCompareToBaseline) {
  const Outcomes run = {{CatalogId("b.fail"), outcome(Tag::Fail, "f")},
                        {CatalogId("a.pass"), outcome(Tag::Pass)},
                        {CatalogId("c.io"), outcome(Tag::IoUnavailable, "i")},
                        {CatalogId("d.na"), outcome(Tag::NotApplicable)},
                        {CatalogId("e.und"), outcome(Tag::Undecidable, "u")}};
  using K = RecordedOutcome::Kind;
  const BaselineRecord record = Baseline{run}.to_record();
  EXPECT_EQ(record.outcomes, (std::vector<std::pair<std::string, RecordedOutcome>>{{"b.fail", {K::Fail, "f"}},
                                                                                   {"a.pass", {K::Pass, ""}},
                                                                                   {"c.io", {K::IoUnavailable, "i"}},
                                                                                   {"d.na", {K::NotApplicable, ""}},
                                                                                   {"e.und", {K::Undecidable, "u"}}}));
  EXPECT_EQ(compare_to_baseline(record, run), BaselineComparison(std::vector<Differing>{}));

  // The same ids in reverse order, to show that matching goes by id and that differences come out
  // in the record's order (d.na before e.und). A changed text alone counts as a difference, as for
  // e.und. The recorded c.io was unreadable, so its new outcome is not held against the image.
  const Outcomes changed = {{CatalogId("e.und"), outcome(Tag::Undecidable, "other")},
                            {CatalogId("d.na"), outcome(Tag::Pass)},
                            {CatalogId("c.io"), outcome(Tag::Fail, "now readable")},
                            {CatalogId("a.pass"), outcome(Tag::Pass)},
                            {CatalogId("b.fail"), outcome(Tag::Fail, "f")}};
  EXPECT_EQ(compare_to_baseline(record, changed),
            BaselineComparison(std::vector<Differing>{{"d.na", {K::NotApplicable, ""}, {K::Pass, ""}},
                                                      {"e.und", {K::Undecidable, "u"}, {K::Undecidable, "other"}}}));

  // When the id sets differ, the sets are the whole answer: a.pass now fails, yet it is not
  // listed. The first list holds recorded ids absent from the run, the second the ids the record
  // lacks.
  const Outcomes other_set = {{CatalogId("a.pass"), outcome(Tag::Fail, "z")}, {CatalogId("z.new"), outcome(Tag::Pass)}};
  EXPECT_EQ(compare_to_baseline(record, other_set),
            BaselineComparison(ChangedCheckSet{{"b.fail", "c.io", "d.na", "e.und"}, {"z.new"}}));
}

// Takes the spec through a written image, the importer and the layout compiler, so the declared
// changes are read from parsed regions and not from hand-made ones.
std::vector<sacd_core::read::Region> layout_of(const kit::DiscSpec& spec) {
  kit::TempDir dir;
  kit::write(spec, dir / "x.iso");
  auto disc = sacd_core::read::import_iso(dir / "x.iso");
  EXPECT_TRUE(disc);
  return sacd_core::layout::compile_layout(*disc).regions;
}

TEST(InPlaceFor, DeclaredChangesOfKitLayouts) {
  const kit::DiscSpec base = kit::sample_disc();
  struct Row {
    const char* name;
    std::function<void(kit::DiscSpec&)> change;
    WritePath want;
  };
  // The first two rows must give plain InPlace, since a title edit declares nothing. The character
  // set row flips between codes 1 and 2, so it is a real change whatever code the sample carries.
  const std::vector<Row> rows = {
      {"nothing", [](kit::DiscSpec&) {}, InPlace{}},
      {"a title", [](kit::DiscSpec& s) { s.master.texts.at(0)[0] = "Other Title"; }, InPlace{}},
      {"character set of channel 1",
       [](kit::DiscSpec& s) { s.master.channels.entries.at(0).charset_code = s.master.channels.entries.at(0).charset_code == 2 ? 1 : 2; },
       InPlaceDeclared{true, false, false, false}},
      {"album sequence number", [](kit::DiscSpec& s) { s.master.album_sequence_number += 1; },
       InPlaceDeclared{false, true, false, false}},
      {"a web-link list", [](kit::DiscSpec& s) { s.stereo->extra_lists.push_back({kit::PointerList::WebLink, 1}); },
       InPlaceDeclared{false, false, true, false}},
  };
  // The rows are all measured against this layout, so the test stops here if no declared sets can
  // be read from it.
  const auto before = layout_of(base);
  ASSERT_TRUE(declared_sets(before));
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Edits a fresh copy, so one row's change does not leak into the next.
    kit::DiscSpec spec = base;
    r.change(spec);
    const auto after = layout_of(spec);
    EXPECT_EQ(in_place_for(before, after), r.want);
    // A layout compared with itself gives InPlace, not an InPlaceDeclared with four false flags.
    EXPECT_EQ(in_place_for(after, after), WritePath(InPlace{}));
  }
}

TEST(InPlaceFor, GainingOrLosingTheOnlyPaddingStretch) {
  kit::DiscSpec bare;
  // Keeps the block down to the two track lists, so that the single pad sector added below is the
  // one difference between the images.
  bare.stereo->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2};
  kit::DiscSpec padded = bare;
  padded.stereo->pad_sectors = 1;
  const auto without = layout_of(bare);
  const auto with = layout_of(padded);
  // The padding flag is raised in both directions, whether the stretch disappears or appears.
  EXPECT_EQ(in_place_for(with, without), WritePath(InPlaceDeclared{false, false, false, true}));
  EXPECT_EQ(in_place_for(without, with), WritePath(InPlaceDeclared{false, false, false, true}));
}

}  // namespace
