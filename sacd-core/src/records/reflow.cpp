/*
 * Turns a ReflowError into text in three forms. name gives the bare kind from a table, debug gives
 * the kind with its field values, and display gives a sentence for the user. The last two dispatch
 * on the variant in value_, each through its own visitor with one overload per alternative. The
 * special members and the comparison of ReflowError are also defined here.
 */
#include "sacd_core/records/reflow.hpp"

#include <fmt/format.h>

#include "sacd_core/base/debug_text.hpp"

namespace sacd_core::reflow {
namespace {

// Looked up by the numeric value of Kind, so the order here must be the order of that enum. A new
// kind needs its name at the same place.
constexpr std::string_view kNames[] = {
    "Unrecognised",
    "TooManyAreas",
    "AreaTocBPresent",
    "StructureNotTyped",
    "MirrorSyncFailed",
    "MalformedLayout",
    "PostconditionFailed",
    "TrackList3Present",
    "TrailingListOutOfBounds",
    "AreaTocTooLarge",
    "PostAudioAreaPresent",
    "NonEmptyTail",
    "FsTransform",
    "AccessListPresent",
    "AccessListReadFailed",
    "AreaTocGapNotZero",
    "AreaTocGapNoTrailingPad",
    "AreaTocGapReadFailed",
    "AreaTocGapMovesEnumeratedPointer",
    "AccessListUnreadable",
    "AccessListCannotBeRebuilt",
    "AccessListStillOutsideArea",
    "AccessListRealignReadFailed",
};
// Catches a name that was forgotten or added twice, but not two names in the wrong order, because
// only the number of entries is compared.
static_assert(std::size(kNames) == std::variant_size_v<ReflowError::Value>);

using R = ReflowError;

// Used for free text in the debug form, so that a reader can tell where a value begins and ends.
std::string q(const std::string& s) { return debug_text::quoted(s); }

// Separators go before every element but the first, so an empty list gives [] and two elements
// give [x, y], each quoted by q.
std::string quoted_list(const std::vector<std::string>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i != 0) out += ", ";
    out += q(v[i]);
  }
  return out + "]";
}

// Builds the debug form in one of three shapes: the bare name when there is nothing to add,
// Name(value) for a single value, and Name { field: value } for named fields. std::visit needs an
// overload for every alternative, so a new one does not compile until both visitors handle it.
struct DebugVisitor {
  std::string operator()(const R::Unrecognised&) const { return "Unrecognised"; }
  std::string operator()(const R::TooManyAreas& e) const { return fmt::format("TooManyAreas({})", e.count); }
  std::string operator()(const R::AreaTocBPresent&) const { return "AreaTocBPresent"; }
  std::string operator()(const R::StructureNotTyped& e) const {
    return fmt::format("StructureNotTyped {{ what: {}, area: {} }}", q(e.what), e.area);
  }
  std::string operator()(const R::MirrorSyncFailed& e) const { return "MirrorSyncFailed(" + q(e.text) + ")"; }
  std::string operator()(const R::MalformedLayout& e) const { return "MalformedLayout(" + q(e.text) + ")"; }
  // All issues are listed and quoted singly, so one that contains a comma is not mistaken for two.
  std::string operator()(const R::PostconditionFailed& e) const {
    return "PostconditionFailed(" + quoted_list(e.issues) + ")";
  }
  std::string operator()(const R::TrackList3Present& e) const {
    return fmt::format("TrackList3Present {{ area: {} }}", e.area);
  }
  std::string operator()(const R::TrailingListOutOfBounds& e) const {
    return fmt::format("TrailingListOutOfBounds {{ area: {} }}", e.area);
  }
  // This is the only text that shows stereo; the display form leaves it out.
  std::string operator()(const R::AreaTocTooLarge& e) const {
    return fmt::format("AreaTocTooLarge {{ area: {}, sectors: {}, track_text_sectors: {}, stereo: {} }}", e.area,
                       e.sectors, e.track_text_sectors, e.stereo);
  }
  std::string operator()(const R::PostAudioAreaPresent&) const { return "PostAudioAreaPresent"; }
  std::string operator()(const R::NonEmptyTail&) const { return "NonEmptyTail"; }
  // The nested error is printed in its own debug form here and in its display form in the other
  // visitor, which keeps each output in one style.
  std::string operator()(const R::FsTransform& e) const { return "FsTransform(" + e.error.debug() + ")"; }
  std::string operator()(const R::AccessListPresent& e) const {
    return fmt::format("AccessListPresent {{ area: {} }}", e.area);
  }
  std::string operator()(const R::AccessListReadFailed& e) const {
    return "AccessListReadFailed(" + q(e.text) + ")";
  }
  // Fields appear in the order area, offset, sectors, first_nonzero, block. The display form uses
  // another order, so the two argument lists are not interchangeable.
  std::string operator()(const R::AreaTocGapNotZero& e) const {
    return fmt::format("AreaTocGapNotZero {{ area: {}, offset: {}, sectors: {}, first_nonzero: {}, block: {} }}",
                       e.area, e.offset, e.sectors, e.first_nonzero, q(e.block));
  }
  std::string operator()(const R::AreaTocGapNoTrailingPad& e) const {
    return fmt::format("AreaTocGapNoTrailingPad {{ area: {}, block: {} }}", e.area, q(e.block));
  }
  std::string operator()(const R::AreaTocGapReadFailed& e) const {
    return "AreaTocGapReadFailed(" + q(e.text) + ")";
  }
  std::string operator()(const R::AreaTocGapMovesEnumeratedPointer& e) const {
    return fmt::format("AreaTocGapMovesEnumeratedPointer {{ area: {}, block: {}, which: {}, would_be: {} }}",
                       e.area, q(e.block), q(e.which), e.would_be);
  }
  std::string operator()(const R::AccessListUnreadable& e) const {
    return fmt::format("AccessListUnreadable {{ area: {}, block: {} }}", e.area, q(e.block));
  }
  // The reason is a value of its own type, turned to text by access_list::debug and not quoted.
  std::string operator()(const R::AccessListCannotBeRebuilt& e) const {
    return fmt::format("AccessListCannotBeRebuilt {{ area: {}, block: {}, why: {} }}", e.area, q(e.block),
                       access_list::debug(e.why));
  }
  std::string operator()(const R::AccessListStillOutsideArea& e) const {
    return fmt::format("AccessListStillOutsideArea {{ area: {}, lsn: {}, lo: {}, hi: {}, block: {} }}", e.area,
                       e.lsn, e.lo, e.hi, q(e.block));
  }
  std::string operator()(const R::AccessListRealignReadFailed& e) const {
    return "AccessListRealignReadFailed(" + q(e.text) + ")";
  }
};

// Builds the sentence shown to a user: what was found and, for most refusals, why going on would
// do harm. Strings go in without quotes, unlike in DebugVisitor.
struct DisplayVisitor {
  std::string operator()(const R::Unrecognised&) const {
    return "disc did not decode into a typed SACD model - cannot reflow";
  }
  std::string operator()(const R::TooManyAreas& e) const {
    return fmt::format("disc declares {} areas - the spec caps an audio disc at 2 (Stereo + Multichannel)",
                       e.count);
  }
  std::string operator()(const R::AreaTocBPresent&) const {
    return "disc carries Area TOC-B (TOC-3/TOC-4) - a layout this pass does not model; refusing";
  }
  // The structure name stands in the middle of the sentence, so what should hold a plain noun
  // phrase.
  std::string operator()(const R::StructureNotTyped& e) const {
    return fmt::format("required structure {} in area {} is not typed - cannot reflow", e.what, e.area);
  }
  std::string operator()(const R::MirrorSyncFailed& e) const { return "master TOC mirror sync failed: " + e.text; }
  std::string operator()(const R::MalformedLayout& e) const {
    return "region layout is malformed - cannot derive pointers: " + e.text;
  }
  // The number of issues comes first, then all of them joined by semicolons: two issues read as "2
  // issue(s): x; y". An empty list would give 0 and no text after the colon.
  std::string operator()(const R::PostconditionFailed& e) const {
    return fmt::format("relayout post-condition failed - validate_layout still reports {} issue(s): {}",
                       e.issues.size(), fmt::join(e.issues, "; "));
  }
  std::string operator()(const R::TrackList3Present& e) const {
    return fmt::format(
        "area {} Area TOC-A carries a Track_List_3 (Track_List_3_Ptr != 0), which the spec forbids in TOC-A "
        "and which holds absolute audio LSNs we cannot safely reshift; refusing rather than risk corrupting "
        "the rip",
        e.area);
  }
  // A pointer equal to the length is already outside, since sectors of the area are numbered from
  // 0 up to the length minus 1.
  std::string operator()(const R::TrailingListOutOfBounds& e) const {
    return fmt::format(
        "area {} has a trailing List_Pointer at or beyond Area_TOC_Length - the list is not contained in the "
        "declared Area TOC; refusing rather than risk a corrupt pointer",
        e.area);
  }
  // Either limit can be the one that was reached, so both current sizes are printed beside the
  // caps of 79 and 32 sectors.
  std::string operator()(const R::AreaTocTooLarge& e) const {
    return fmt::format(
        "area {} Area_TOC_Length is already {} sectors and Track_Text {} - no room to grow Track_Text (cap "
        "is 79 sectors / Track_Text 32 sectors)",
        e.area, e.sectors, e.track_text_sectors);
  }
  std::string operator()(const R::PostAudioAreaPresent&) const {
    return "growing Track_Text needs to relocate the audio, but the disc carries a post-audio structure "
           "(Extension TOC/data, EKB2, or Revocation Data) whose pointers this pass does not recompute; "
           "refusing";
  }
  // Two conditions are named because the refusal rests on both: there is data after the audio, and
  // the file system area cannot be interpreted to learn whether it points there.
  std::string operator()(const R::NonEmptyTail&) const {
    return "this edit needs to relocate the audio, but the disc carries a non-empty trailing region (e.g. "
           "Extra Data Area) and its File System Area holds data this program does not recognise as a file "
           "system - something there may point into the trailing region, and a relocate would leave it "
           "pointing at the wrong place; refusing";
  }
  std::string operator()(const R::FsTransform& e) const {
    return "transforming the disc's ISO9660/UDF bridge file system for the relocated audio failed: " +
           e.error.display();
  }
  // One kind covers three causes, listed in the parentheses. The error carries just the area, so
  // neither text form can tell which of them applied.
  std::string operator()(const R::AccessListPresent& e) const {
    return fmt::format(
        "growing Track_Text needs to relocate the audio, but area {} carries an Access_List (DST seek "
        "index) this pass could not safely rewrite (it did not parse, an address would overflow, or it is "
        "declared but not present); refusing rather than leave its absolute audio Sector Numbers stale "
        "(editing without growth, and growth that fits the existing gap, still work)",
        e.area);
  }
  // Kept apart from AccessListRealignReadFailed, although both concern reading the same list: this
  // one stops a relocation of the audio, the other a realign.
  std::string operator()(const R::AccessListReadFailed& e) const {
    return "could not read an area's Access_List bytes from the source ISO to relocate the audio: " + e.text;
  }
  // The block follows the area, and sectors comes before offset. With area 0, sectors 2, offset 5
  // and first_nonzero 17, the text says 2 unaccounted sectors at offset 5, first non-zero byte at
  // +17.
  std::string operator()(const R::AreaTocGapNotZero& e) const {
    return fmt::format(
        "area {} {} has {} unaccounted Sector(s) at offset {}, and they are NOT all zero (first non-zero "
        "byte at +{}); closing the hole would discard bytes the spec cannot account for, so this disc is "
        "left alone",
        e.area, e.block, e.sectors, e.offset, e.first_nonzero);
  }
  // Closing a gap moves later sectors forward. Without a pad in front of the audio to grow by the
  // same amount, the audio itself would have to move.
  std::string operator()(const R::AreaTocGapNoTrailingPad& e) const {
    return fmt::format(
        "area {} {} has an unaccounted span inside it, but no pre-audio pad to absorb the Sectors that "
        "closing it would free - the only way to close it would be to move the audio, which this repair "
        "never does",
        e.area, e.block);
  }
  // The underlying read error goes last, after the colon, so its wording cannot break the
  // sentence.
  std::string operator()(const R::AreaTocGapReadFailed& e) const {
    return "could not read the unaccounted span inside an Area TOC to check that it is empty, so the repair "
           "did not run: " +
           e.text;
  }
  // which names the pointer and would_be is the value it would get, not the one it has now.
  std::string operator()(const R::AreaTocGapMovesEnumeratedPointer& e) const {
    return fmt::format(
        "area {} {}: closing the hole would put {} at Sector {}, which is not one of its allowed values; "
        "refusing rather than trade one non-conformance for another",
        e.area, e.block, e.which, e.would_be);
  }
  // Reports a list that could not be decoded at all, while AccessListCannotBeRebuilt reports one
  // that cannot be recomputed from the audio and adds the reason.
  std::string operator()(const R::AccessListUnreadable& e) const {
    return fmt::format(
        "area {} {}: the seek index (Access_List) does not decode - nothing about it can be trusted, so "
        "nothing about it was rewritten",
        e.area, e.block);
  }
  std::string operator()(const R::AccessListCannotBeRebuilt& e) const {
    return fmt::format(
        "area {} {}: the seek index cannot be recomputed from this area's audio - {}; it does not describe "
        "this Track Area, so nothing was written",
        e.area, e.block, access_list::debug(e.why));
  }
  // Both bounds belong to the area. With lsn 900, lo 1000 and hi 2000 the text reads Sector 900,
  // outside [1000..=2000].
  std::string operator()(const R::AccessListStillOutsideArea& e) const {
    return fmt::format(
        "area {} {}: after aligning its first entry, the seek index still points at Sector {}, outside the "
        "Track Area [{}..={}] - this index does not describe this disc, and a repair must not make it look "
        "as if it does",
        e.area, e.block, e.lsn, e.lo, e.hi);
  }
  std::string operator()(const R::AccessListRealignReadFailed& e) const {
    return "could not read an area's seek index (Access_List), so the realign did not run: " + e.text;
  }
};

}  // namespace

// The value is used as an index without a range check, so k must be a real enumerator. The
// returned view points to a string literal and stays valid for the whole run.
std::string_view name(ReflowError::Kind k) { return kNames[static_cast<std::size_t>(k)]; }

// The qualifier is needed: inside the class, plain name would find this member, which takes no
// argument, and hide the free function.
std::string_view ReflowError::name() const { return reflow::name(kind()); }

// The visitors hold no state, so a temporary is enough for each call.
std::string ReflowError::display() const { return std::visit(DisplayVisitor{}, value_); }

std::string ReflowError::debug() const { return std::visit(DebugVisitor{}, value_); }

// The move operations below are noexcept. If moving the variant could throw, an exception there
// would end the program, so this is settled at compile time.
static_assert(std::is_nothrow_move_constructible_v<ReflowError::Value>);
// Defaulted here and not in the class, so their bodies are generated in this source file.
ReflowError::ReflowError(const ReflowError&) = default;
ReflowError::ReflowError(ReflowError&&) noexcept = default;
ReflowError& ReflowError::operator=(const ReflowError&) = default;
ReflowError& ReflowError::operator=(ReflowError&&) noexcept = default;
ReflowError::~ReflowError() = default;
// Variants compare equal only when they hold the same alternative with equal contents, so two
// errors of one kind for different areas differ.
bool ReflowError::operator==(const ReflowError&) const = default;

}  // namespace sacd_core::reflow
