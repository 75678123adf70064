/*
 * Pins the two texts of a reflow refusal, the display sentence and the structured debug form,
 * together with copying and equality. The first test walks a table in which a row holds a
 * hand-built error and both expected strings, and it gathers the variant index of each row so that
 * a kind without a row is noticed at the end. The second test varies one part of a nested error at
 * a time, to show that equality looks at the payload as well as at the kind. The errors are plain
 * values, so no disc image is needed.
 */
#include "sacd_core/records/reflow.hpp"

#include <gtest/gtest.h>

#include <set>

namespace reflow_error_test {

using sacd_core::fs::FsError;
using sacd_core::reflow::ReflowError;
using R = ReflowError;
namespace al = sacd_core::access_list;

namespace {

// One row of the table. The members are filled by position, so swapping the two strings would
// still compile and show up only as a failing comparison.
struct Case {
  ReflowError error;
  std::string display;
  std::string debug;
};

}  // namespace

// display() reads as a sentence and may drop details, while debug() names the fields in the order
// in which the braces of the row fill them. AreaTocTooLarge{0, 79, 32, true}, for example, gives
// area, sectors, track_text_sectors and stereo, and the last of these appears in the debug form
// alone.
TEST(ReflowError, DisplayAndDebugOfEveryKind) {
  // Some kinds have two rows because their text depends on the payload. PostconditionFailed
  // appears with two issues, joined by "; ", and with none, where the sentence ends in "issue(s):
  // " including the trailing space. FsTransform and AccessListCannotBeRebuilt appear with two
  // different inner errors each, since the inner text is embedded in both forms. MalformedLayout
  // carries quotation marks to show that debug() escapes them and display() leaves them as they
  // are.
  const Case cases[] = {
      {R{R::Unrecognised{}},
       "disc did not decode into a typed SACD model - cannot reflow",
       "Unrecognised"},
      {R{R::TooManyAreas{3}},
       "disc declares 3 areas - the spec caps an audio disc at 2 (Stereo + Multichannel)",
       "TooManyAreas(3)"},
      {R{R::AreaTocBPresent{}},
       "disc carries Area TOC-B (TOC-3/TOC-4) - a layout this pass does not model; refusing",
       "AreaTocBPresent"},
      {R{R::StructureNotTyped{"Track_List_1", 1}},
       "required structure Track_List_1 in area 1 is not typed - cannot reflow",
       "StructureNotTyped { what: \"Track_List_1\", area: 1 }"},
      {R{R::MirrorSyncFailed{"copy 2 differs"}},
       "master TOC mirror sync failed: copy 2 differs",
       "MirrorSyncFailed(\"copy 2 differs\")"},
      {R{R::MalformedLayout{"overlap at \"TOC-1\""}},
       "region layout is malformed - cannot derive pointers: overlap at \"TOC-1\"",
       "MalformedLayout(\"overlap at \\\"TOC-1\\\"\")"},
      {R{R::PostconditionFailed{{"a", "b"}}},
       "relayout post-condition failed - validate_layout still reports 2 issue(s): a; b",
       "PostconditionFailed([\"a\", \"b\"])"},
      {R{R::PostconditionFailed{{}}},
       "relayout post-condition failed - validate_layout still reports 0 issue(s): ",
       "PostconditionFailed([])"},
      {R{R::TrackList3Present{0}},
       "area 0 Area TOC-A carries a Track_List_3 (Track_List_3_Ptr != 0), which the spec forbids in TOC-A and which holds absolute audio LSNs we cannot safely reshift; refusing rather than risk corrupting the rip",
       "TrackList3Present { area: 0 }"},
      {R{R::TrailingListOutOfBounds{1}},
       "area 1 has a trailing List_Pointer at or beyond Area_TOC_Length - the list is not contained in the declared Area TOC; refusing rather than risk a corrupt pointer",
       "TrailingListOutOfBounds { area: 1 }"},
      {R{R::AreaTocTooLarge{0, 79, 32, true}},
       "area 0 Area_TOC_Length is already 79 sectors and Track_Text 32 - no room to grow Track_Text (cap is 79 sectors / Track_Text 32 sectors)",
       "AreaTocTooLarge { area: 0, sectors: 79, track_text_sectors: 32, stereo: true }"},
      {R{R::AreaTocTooLarge{1, 65535, 7, false}},
       "area 1 Area_TOC_Length is already 65535 sectors and Track_Text 7 - no room to grow Track_Text (cap is 79 sectors / Track_Text 32 sectors)",
       "AreaTocTooLarge { area: 1, sectors: 65535, track_text_sectors: 7, stereo: false }"},
      {R{R::PostAudioAreaPresent{}},
       "growing Track_Text needs to relocate the audio, but the disc carries a post-audio structure (Extension TOC/data, EKB2, or Revocation Data) whose pointers this pass does not recompute; refusing",
       "PostAudioAreaPresent"},
      {R{R::NonEmptyTail{}},
       "this edit needs to relocate the audio, but the disc carries a non-empty trailing region (e.g. Extra Data Area) and its File System Area holds data this program does not recognise as a file system - something there may point into the trailing region, and a relocate would leave it pointing at the wrong place; refusing",
       "NonEmptyTail"},
      {R{R::FsTransform{FsError::io("Permission denied")}},
       "transforming the disc's ISO9660/UDF bridge file system for the relocated audio failed: error reading the image file system: Permission denied",
       "FsTransform(Io(\"Permission denied\"))"},
      {R{R::FsTransform{FsError::truncated(4096, 2048, 100)}},
       "transforming the disc's ISO9660/UDF bridge file system for the relocated audio failed: file system read past end of image at byte 4096: need 2048 bytes, have 100",
       "FsTransform(Truncated { at: 4096, need: 2048, got: 100 })"},
      {R{R::AccessListPresent{1}},
       "growing Track_Text needs to relocate the audio, but area 1 carries an Access_List (DST seek index) this pass could not safely rewrite (it did not parse, an address would overflow, or it is declared but not present); refusing rather than leave its absolute audio Sector Numbers stale (editing without growth, and growth that fits the existing gap, still work)",
       "AccessListPresent { area: 1 }"},
      {R{R::AccessListReadFailed{"unexpected end of file"}},
       "could not read an area's Access_List bytes from the source ISO to relocate the audio: unexpected end of file",
       "AccessListReadFailed(\"unexpected end of file\")"},
      {R{R::AreaTocGapNotZero{0, 1081344, 3, 17, "TOC-2"}},
       "area 0 TOC-2 has 3 unaccounted Sector(s) at offset 1081344, and they are NOT all zero (first non-zero byte at +17); closing the hole would discard bytes the spec cannot account for, so this disc is left alone",
       "AreaTocGapNotZero { area: 0, offset: 1081344, sectors: 3, first_nonzero: 17, block: \"TOC-2\" }"},
      {R{R::AreaTocGapNoTrailingPad{1, "TOC-1"}},
       "area 1 TOC-1 has an unaccounted span inside it, but no pre-audio pad to absorb the Sectors that closing it would free - the only way to close it would be to move the audio, which this repair never does",
       "AreaTocGapNoTrailingPad { area: 1, block: \"TOC-1\" }"},
      {R{R::AreaTocGapReadFailed{"short read"}},
       "could not read the unaccounted span inside an Area TOC to check that it is empty, so the repair did not run: short read",
       "AreaTocGapReadFailed(\"short read\")"},
      {R{R::AreaTocGapMovesEnumeratedPointer{0, "TOC-1", "Access_List_Ptr", 4}},
       "area 0 TOC-1: closing the hole would put Access_List_Ptr at Sector 4, which is not one of its allowed values; refusing rather than trade one non-conformance for another",
       "AreaTocGapMovesEnumeratedPointer { area: 0, block: \"TOC-1\", which: \"Access_List_Ptr\", would_be: 4 }"},
      {R{R::AccessListUnreadable{1, "TOC-2"}},
       "area 1 TOC-2: the seek index (Access_List) does not decode - nothing about it can be trusted, so nothing about it was rewritten",
       "AccessListUnreadable { area: 1, block: \"TOC-2\" }"},
      {R{R::AccessListCannotBeRebuilt{0, "TOC-1", al::EntryCountMismatch{12, 13}}},
       "area 0 TOC-1: the seek index cannot be recomputed from this area's audio - EntryCountMismatch { block: 12, computed: 13 }; it does not describe this Track Area, so nothing was written",
       "AccessListCannotBeRebuilt { area: 0, block: \"TOC-1\", why: EntryCountMismatch { block: 12, computed: 13 } }"},
      {R{R::AccessListCannotBeRebuilt{1, "TOC-2", al::AddressOutOfField{16777216}}},
       "area 1 TOC-2: the seek index cannot be recomputed from this area's audio - AddressOutOfField { value: 16777216 }; it does not describe this Track Area, so nothing was written",
       "AccessListCannotBeRebuilt { area: 1, block: \"TOC-2\", why: AddressOutOfField { value: 16777216 } }"},
      {R{R::AccessListStillOutsideArea{0, 900, 1000, 250000, "TOC-1"}},
       "area 0 TOC-1: after aligning its first entry, the seek index still points at Sector 900, outside the Track Area [1000..=250000] - this index does not describe this disc, and a repair must not make it look as if it does",
       "AccessListStillOutsideArea { area: 0, lsn: 900, lo: 1000, hi: 250000, block: \"TOC-1\" }"},
      {R{R::AccessListRealignReadFailed{"Input/output error"}},
       "could not read an area's seek index (Access_List), so the realign did not run: Input/output error",
       "AccessListRealignReadFailed(\"Input/output error\")"},
  };
  // Holds variant indices, so the two rows of a repeated kind count once.
  std::set<std::size_t> kinds;
  for (const auto& c : cases) {
    // Puts the debug text of the row into the failure message, because the assertions below are
    // the same lines for all rows.
    SCOPED_TRACE(c.debug);
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
    // A copy is complete: it shows and compares exactly as its original.
    const ReflowError copy = c.error;
    // Comes in addition to the two texts, so a copy that printed right but compared unequal would
    // fail.
    EXPECT_EQ(copy, c.error);
    EXPECT_EQ(copy.display(), c.display);
    EXPECT_EQ(copy.debug(), c.debug);
    // name() has to be the leading part of debug(), for example "TooManyAreas" in front of "(3)".
    // Cutting debug() to the length of the name works whatever follows it: nothing, a parenthesis
    // or a brace.
    EXPECT_EQ(c.error.debug().substr(0, c.error.name().size()), c.error.name());
    kinds.insert(c.error.value().index());
  }
  // The number of alternatives comes from the type itself, so adding a kind to ReflowError::Value
  // fails here until the table gets a row for it.
  EXPECT_EQ(kinds.size(), std::variant_size_v<ReflowError::Value>) << "every kind appears in the table";
}

// The starting value nests a refusal inside an error, and the comparisons step outwards through
// it: the number in the refusal, the kind of refusal, the block name, then the outer kind with
// area and block kept. The last line does the same for the text inside a wrapped FsError. The
// extra parentheses around the braced values are needed because the preprocessor splits macro
// arguments at commas that only braces enclose.
TEST(ReflowError, CompareByValueDownToTheRefusal) {
  const ReflowError a{R::AccessListCannotBeRebuilt{0, "TOC-1", al::DetailedOnLastInterval{4}}};
  EXPECT_EQ(a, (ReflowError{R::AccessListCannotBeRebuilt{0, "TOC-1", al::DetailedOnLastInterval{4}}}));
  EXPECT_NE(a, (ReflowError{R::AccessListCannotBeRebuilt{0, "TOC-1", al::DetailedOnLastInterval{5}}}));
  // Both refusals hold the number 4, so only the type of the inner alternative can tell them
  // apart.
  EXPECT_NE(a, (ReflowError{R::AccessListCannotBeRebuilt{0, "TOC-1", al::SubEntriesUndefined{4}}}));
  EXPECT_NE(a, (ReflowError{R::AccessListCannotBeRebuilt{0, "TOC-2", al::DetailedOnLastInterval{4}}}));
  EXPECT_NE(a, (ReflowError{R::AccessListUnreadable{0, "TOC-1"}}));
  EXPECT_NE((ReflowError{R::FsTransform{FsError::io("a")}}), (ReflowError{R::FsTransform{FsError::io("b")}}));
}

}  // namespace reflow_error_test
