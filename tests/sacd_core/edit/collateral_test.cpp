/*
 * Checks which side effects collateral_of_edit reports from a disc before and after an edit, and
 * which disc channels plan_text_locales collects from a plan. No edit is run for the comparison:
 * the tests put flaws into an imported disc in memory, copy it, and clear or change fields in the
 * copy to imitate the result. Flaws therefore go in before the copy, so that whatever is not
 * touched afterwards is equal on both sides. Losing readable text or a real list counts as the
 * edit itself and must not be reported.
 */
#include "sacd_core/edit/collateral.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "edit_support.hpp"
#include "sacd_core/edit/channels.hpp"

namespace sacd_core::edit {
namespace {

using edit_test::first_mut;
using edit_test::import_kit;
using AF = area_toc::AreaTextField;
using MF = master_text::MasterField;
using TF = track_text::TrackField;
using Kind = area_toc::AreaKind;

constexpr Language kEn{'e', 'n'};
constexpr Language kDe{'d', 'e'};

// Two disc channels (en, de) with an album title each, one stereo area with
// area text in en and three titled tracks.
kit::DiscSpec two_channels() {
  kit::DiscSpec spec = kit::sample_disc();
  spec.multichannel.reset();
  spec.master.channels.entries = {{"en", 2}, {"de", 2}};
  kit::MasterStrings de{};
  de[0] = "Album";
  de[8] = "Disc";
  // Keeps the sample's first set of strings for en. The de set fills only two strings, so the
  // artist and publisher slots that tests point at flawed positions start out absent.
  spec.master.texts = {spec.master.texts[0], de};
  spec.stereo->channels.entries = {{"en", 2}, {"de", 2}};
  for (auto& t : spec.stereo->tracks) t.text = {{{1, "en"}}, {{1, "de"}}};
  return spec;
}

// Returns a reference into the disc itself, so writes through it change that disc; c must name a
// channel that has a Master Text.
master_text::MasterText& primary_text(read::Disc& disc, std::uint8_t c) {
  auto text = authoring::master_text_mut(disc, c);
  EXPECT_TRUE(text.has_value());
  return **text;
}

// Writes the raw position and leaves the heap alone, which allows states a normal edit would not
// be asked for. Position 0 makes the field absent, and one that lands on a zero byte makes it
// present but empty.
void set_slot(read::Disc& disc, std::uint8_t c, MF field, std::uint16_t position) {
  primary_text(disc, c).positions[static_cast<std::size_t>(field)] = position;
}

void set_area_pointer(read::Disc& disc, std::size_t channel, AF field, std::uint16_t pointer) {
  // Only the TOC-1 table is written; TOC-2 keeps its own pointers, so a changed value makes the
  // two copies disagree.
  auto* toc = first_mut<area_toc::AreaToc>(disc.areas[0].toc_1);
  // Each channel takes eight bytes, four big-endian pointers of two bytes. Channel 1 with field
  // value 2 starts at 8 + 4 = 12, and pointer 2040 (0x07F8) is stored there as 07 F8.
  const std::size_t at = 8 * channel + 2 * static_cast<std::size_t>(field);
  toc->area_text[at] = static_cast<std::uint8_t>(pointer >> 8);
  toc->area_text[at + 1] = static_cast<std::uint8_t>(pointer);
}

// Sector byte of a zero byte near the end of a Master Text's heap.
constexpr std::uint16_t kZeroInMasterText = 2040;
// Sector byte of a zero byte near the end of an Area_Text.
constexpr std::uint16_t kZeroInAreaText = 2040;

// Holds one flaw of each sort: a damaged slot, an empty slot, an empty area field and a TOC-2 that
// differs from TOC-1. Being flawed is not enough for a report; something must have changed between
// the two discs.
TEST(Collateral, IdenticalDiscsGiveNothingEvenWhenFlawed) {
  read::Disc disc = import_kit(two_channels());
  set_slot(disc, 1, MF::AlbumArtist, 30);
  set_slot(disc, 1, MF::AlbumPublisher, kZeroInMasterText);
  set_area_pointer(disc, 0, AF::CopyrightPhonetic, kZeroInAreaText);
  first_mut<area_toc::AreaToc>(disc.areas[0].toc_2)->track_offset = 9;
  EXPECT_EQ(collateral_of_edit(disc, disc), std::vector<Collateral>{});
}

TEST(Collateral, DamagedAndEmptyMasterTextFieldsThatWentAreReported) {
  read::Disc source = import_kit(two_channels());
  set_slot(source, 1, MF::AlbumArtist, 30);                      // damaged, dropped
  set_slot(source, 1, MF::DiscArtist, 2100);                     // damaged, kept
  set_slot(source, 1, MF::AlbumPublisher, kZeroInMasterText);    // empty, dropped
  set_slot(source, 1, MF::DiscPublisher, kZeroInMasterText);     // empty, kept
  read::Disc edited = source;
  set_slot(edited, 1, MF::AlbumArtist, 0);
  set_slot(edited, 1, MF::AlbumPublisher, 0);
  set_slot(edited, 1, MF::AlbumTitle, 0);  // had text: an edit, not a side effect

  // The comparison covers order as well as content. A damaged field also reports its old position,
  // 30, while an empty one has only its channel, language and field.
  const std::vector<Collateral> want{
      {Collateral::DamagedFieldDropped{1, kDe, MF::AlbumArtist, 30}},
      {Collateral::EmptyFieldDropped{1, kDe, MF::AlbumPublisher}},
  };
  EXPECT_EQ(collateral_of_edit(source, edited), want);
}

TEST(Collateral, ChannelsAreFollowedByLanguageAndARemovedOneGivesNothing) {
  kit::DiscSpec spec = two_channels();
  read::Disc source = import_kit(spec);
  // Channel 0 (en) carries the flaws; the edited disc lost it and holds de
  // as its channel 0, where the flawed slots are absent.
  set_slot(source, 0, MF::AlbumArtist, 30);
  set_slot(source, 0, MF::AlbumPublisher, kZeroInMasterText);
  kit::DiscSpec without_en = spec;
  without_en.master.channels.entries = {{"de", 2}};
  // The de strings move to index 0 along with their channel. Matching by index would compare the
  // flawed en slots with de's absent ones and wrongly report two dropped fields.
  without_en.master.texts = {spec.master.texts[1]};
  const read::Disc edited = import_kit(without_en);
  EXPECT_EQ(collateral_of_edit(source, edited), std::vector<Collateral>{});

  // Followed to where it went: de moves from channel 1 to channel 0.
  read::Disc source_de = import_kit(spec);
  set_slot(source_de, 1, MF::AlbumPublisher, kZeroInMasterText);
  // The report carries the channel's number in the source, 1, although de is channel 0 in the
  // edited disc.
  const std::vector<Collateral> want{{Collateral::EmptyFieldDropped{1, kDe, MF::AlbumPublisher}}};
  EXPECT_EQ(collateral_of_edit(source_de, edited), want);
}

// Because the pointers are changed in TOC-1 only, the two TOC copies differ both before and after,
// so no mirror report joins the expected list.
TEST(Collateral, EmptyAreaTextFieldThatWentIsReported) {
  read::Disc source = import_kit(two_channels());
  set_area_pointer(source, 0, AF::CopyrightPhonetic, kZeroInAreaText);  // empty, dropped
  set_area_pointer(source, 1, AF::Description, kZeroInAreaText);        // empty, kept
  read::Disc edited = source;
  set_area_pointer(edited, 0, AF::CopyrightPhonetic, 0);
  set_area_pointer(edited, 0, AF::Description, 0);  // had text

  const std::vector<Collateral> want{{Collateral::EmptyAreaFieldDropped{0, kEn, 0, AF::CopyrightPhonetic}}};
  EXPECT_EQ(collateral_of_edit(source, edited), want);
}

// How a row changes a disc before it is compared.
using Change = std::function<void(read::Disc&)>;

// Each row applies its changes to two copies of one import, where TOC-1 and TOC-2 agree. An empty
// change list therefore means agreement, and only the step from differing to agreeing is reported.
TEST(Collateral, MirrorResyncedOnlyWhenTocTwoDifferedBeforeAndAgreesAfter) {
  const Change differ = [](read::Disc& d) { first_mut<area_toc::AreaToc>(d.areas[0].toc_2)->track_offset = 9; };
  // Gives both copies the same new value, so they still agree although each differs from the
  // source.
  const Change both = [](read::Disc& d) {
    first_mut<area_toc::AreaToc>(d.areas[0].toc_1)->track_offset = 9;
    first_mut<area_toc::AreaToc>(d.areas[0].toc_2)->track_offset = 9;
  };
  // Replaces the parsed Area TOC at the front of both blocks with an opaque region. Without it the
  // area's kind is unknown, which is why that row expects nullopt, yet the other records must
  // still be compared.
  const Change no_area_toc = [](read::Disc& d) {
    for (auto* block : {&d.areas[0].toc_1, &d.areas[0].toc_2}) block->front() = read::OpaqueRegion{read::OpaqueKind::AreaToc, 0, kit::kSector};
  };
  // Flips one flag bit in TOC-2's list only, so the copies differ whatever the flag was before.
  const Change trl2_differs = [](read::Disc& d) { first_mut<trl2::Trl2>(d.areas[0].toc_2)->durations[0].track_flags ^= 1; };
  struct Row {
    const char* name;
    bool multichannel;
    std::vector<Change> source, edited;
    std::vector<Collateral> want;
  };
  const Row rows[] = {
      {"resynced stereo", false, {differ}, {}, {{Collateral::AreaMirrorResynced{0, Kind::Stereo, {"Area_TOC"}}}}},
      {"resynced multichannel", true, {differ}, {}, {{Collateral::AreaMirrorResynced{0, Kind::Multichannel, {"Area_TOC"}}}}},
      {"agreed before, edit rewrote both", false, {}, {both}, {}},
      {"differs before and after", false, {differ}, {differ}, {}},
      {"agreed before, differs after", false, {}, {differ}, {}},
      {"no Area TOC on either side",
       false,
       {no_area_toc, trl2_differs},
       {no_area_toc},
       {{Collateral::AreaMirrorResynced{0, std::nullopt, {"Track_List_2 (SACDTRL2)"}}}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    kit::DiscSpec spec = two_channels();
    if (row.multichannel) {
      // The stereo area is copied before it is reset, which leaves a single multichannel area at
      // index 0.
      spec.multichannel = spec.stereo;
      spec.multichannel->channel_count = 6;
      spec.stereo.reset();
    }
    const read::Disc disc = import_kit(spec);
    read::Disc source = disc, edited = disc;
    for (const auto& c : row.source) c(source);
    for (const auto& c : row.edited) c(edited);
    EXPECT_EQ(collateral_of_edit(source, edited), row.want);
  }
}

TEST(Collateral, StaleListPointersThatWereClearedAreReported) {
  // Sets a list pointer at the Track Text pointer (where no list of its own
  // can be), and the Index_List_Present flag of the first n tracks.
  const auto stale = [](read::Disc& d, bool index, std::size_t flagged) {
    auto* toc = first_mut<area_toc::AreaToc>(d.areas[0].toc_1);
    (index ? toc->list_pointers.index_list_ptr : toc->list_pointers.track_weblink_list_ptr) =
        toc->list_pointers.track_text_ptr;
    auto* trl2 = first_mut<trl2::Trl2>(d.areas[0].toc_1);
    for (std::size_t t = 0; t < trl2->durations.size(); ++t)
      trl2->durations[t].track_flags = t < flagged ? 0x80 : 0;
  };
  // Zeroes both list pointers whichever one was stale, and sets the flags anew so that exactly the
  // first n tracks carry 0x80.
  const auto cleared = [](read::Disc& d, std::size_t flagged) {
    auto* toc = first_mut<area_toc::AreaToc>(d.areas[0].toc_1);
    toc->list_pointers.index_list_ptr = 0;
    toc->list_pointers.track_weblink_list_ptr = 0;
    auto* trl2 = first_mut<trl2::Trl2>(d.areas[0].toc_1);
    for (std::size_t t = 0; t < trl2->durations.size(); ++t)
      trl2->durations[t].track_flags = t < flagged ? 0x80 : 0;
  };
  using LK = Collateral::ListKind;
  struct Row {
    const char* name;
    bool v13;
    bool index;
    std::size_t flags_before, flags_after;
    std::vector<Collateral> want;
  };
  // The last number is how many Index_List_Present flags went away: 3 before and 1 after gives 2.
  // With 1 before and 2 after it must be 0, not an unsigned difference that wraps around. The same
  // stale web link pointer is reported on 1.30 but not on 1.20.
  const Row rows[] = {
      {"index list", false, true, 3, 1, {{Collateral::StaleListPointerCleared{LK::IndexList, Kind::Stereo, 0, 2}}}},
      {"index list, more flags after", false, true, 1, 2,
       {{Collateral::StaleListPointerCleared{LK::IndexList, Kind::Stereo, 0, 0}}}},
      {"web links on 1.30", true, false, 0, 0,
       {{Collateral::StaleListPointerCleared{LK::WebLinkList, Kind::Stereo, 0, 0}}}},
      {"web links on 1.20", false, false, 0, 0, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    kit::DiscSpec spec = two_channels();
    if (row.v13) kit::set_version(spec, 1, 30);
    read::Disc source = import_kit(spec);
    stale(source, row.index, row.flags_before);
    read::Disc edited = source;
    cleared(edited, row.flags_after);
    EXPECT_EQ(collateral_of_edit(source, edited), row.want);
  }

  // A pointer past the Track Text names a real list: clearing it is an edit.
  kit::DiscSpec spec = two_channels();
  // An index on one track makes the kit write a real index list; the assertion below confirms that
  // its pointer lies past the Track Text before the test relies on it.
  spec.stereo->tracks[2].indexes = {{0, 50, 0}};
  read::Disc source = import_kit(spec);
  ASSERT_GT(first_mut<area_toc::AreaToc>(source.areas[0].toc_1)->list_pointers.index_list_ptr,
            first_mut<area_toc::AreaToc>(source.areas[0].toc_1)->list_pointers.track_text_ptr);
  read::Disc edited = source;
  cleared(edited, 0);
  EXPECT_EQ(collateral_of_edit(source, edited), std::vector<Collateral>{});
}

TEST(PlanTextLocales, DistinctDiscChannelsOfTextEditsInIncreasingOrder) {
  struct Row {
    const char* name;
    std::vector<MetadataEdit> edits;
    std::vector<std::uint8_t> want;
  };
  // In the first row the edits name channels 2, 0 and 2, which become {0, 2}. Area-channel edits
  // number an area's own channels, so they add nothing, and RemoveLocale{4} adds nothing either,
  // as it writes no text. The last row meets 7, 5, 3, 1 and 5 and must give {1, 3, 5, 7}.
  const Row rows[] = {
      {"track, master, master again",
       {edits::SetTrackField{0, 1, 2, TF::Title, "a"}, edits::SetMasterTextField{0, MF::AlbumTitle, "b"},
        edits::SetMasterTextField{2, MF::DiscTitle, "c"}},
       {0, 2}},
      {"area-channel edits only",
       {edits::SetTrackFieldInAreaChannel{0, 1, 1, TF::Title, "a"},
        edits::SetAreaTextFieldInAreaChannel{0, 3, AF::Description, "d"}},
       {}},
      {"channel edits and values",
       {edits::RemoveLocale{4}, edits::AddLocale{kEn, text::CharSet::Iso646}, edits::SetDiscDate{2000, 1, 1},
        edits::SetTrackIsrc{0, 1, std::nullopt}},
       {}},
      {"every kind that names one",
       {edits::SetTrackPhonetic{0, 1, 7, TF::TitlePhonetic, "x"}, edits::SetAreaTextField{0, 5, AF::Copyright, "c"},
        edits::SetLocaleHeader{3, kDe, std::nullopt}, edits::SetMasterTextPhonetic{1, MF::AlbumTitlePhonetic, "p"},
        edits::SetTrackField{0, 2, 5, TF::Composer, "c"}},
       {1, 3, 5, 7}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(plan_text_locales(row.edits), row.want);
  }
}

}  // namespace
}  // namespace sacd_core::edit
