/*
 * Runs plans of metadata edits on discs built from kit specs and checks that each gives either the
 * expected disc or the exact refusal text. Small helpers shape a spec, import_kit turns it into a
 * typed disc, apply_plan_with_grow returns an edited disc or an error, and the result is read back
 * through lookup helpers or compared as a whole. Most rules sit in one table, whose loop also
 * checks that the source disc is unchanged and that nothing is printed to stderr. Further tests
 * call the single-edit function, which changes its argument, and the list-pointer check directly.
 */
#include "sacd_core/edit/apply.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "edit_support.hpp"
#include "kit/repairable.hpp"
#include "sacd_core/edit/channels.hpp"

namespace sacd_core::edit {
namespace {

using edit_test::import_kit;
using edit_types::EditError;
using TF = track_text::TrackField;
using AF = area_toc::AreaTextField;
using MF = master_text::MasterField;

// Returns the first region that holds a T, or null when none does. The pointer leads into the
// block, so the disc has to outlive it; callers that dereference it at once rely on the disc
// holding such a region.
template <class T>
const T* first_in(const std::vector<read::Region>& block) {
  for (const auto& r : block)
    if (const auto* t = r.get_if<T>()) return t;
  return nullptr;
}

kit::TextChannels table(std::vector<kit::TextChannel> e) {
  kit::TextChannels t;
  t.entries = std::move(e);
  return t;
}

// The sample disc with one area: channels en (set 2) and ja (set 3), area
// text in en only, a title and a performer per track in en, a title in ja.
kit::DiscSpec one_area() {
  kit::DiscSpec spec = kit::sample_disc();
  // With the multichannel area gone, the stereo area is the only one, and area index 0 in the
  // edits and checks below means that area.
  spec.multichannel.reset();
  return spec;
}

// One area without a Track Text whose two channels carry only area text.
kit::DiscSpec area_text_only(std::array<std::string, 4> ch0, std::array<std::string, 4> ch1) {
  kit::DiscSpec spec = one_area();
  spec.master.channels = table({{"en", 2}, {"de", 2}});
  // Both disc channels get a copy of the same texts, because a language without disc-level text is
  // itself a refusal and would hide the rule under test.
  spec.master.texts = {spec.master.texts[0], spec.master.texts[0]};
  spec.stereo->channels = table({{"en", 2}, {"de", 2}});
  spec.stereo->area_text = {ch0, ch1};
  for (auto& t : spec.stereo->tracks) t.text.clear();
  // The track texts are cleared and the block order names no text table, so first_in finds no
  // TrackText in this area. The rows that expect the table to be created, or not to be, depend on
  // this.
  spec.stereo->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl};
  return spec;
}

// Both channels hold area text and track titles.
kit::DiscSpec both_channels_titled() {
  kit::DiscSpec spec = one_area();
  spec.master.channels = table({{"en", 2}, {"de", 2}});
  spec.master.texts = {spec.master.texts[0], spec.master.texts[0]};
  spec.stereo->channels = table({{"en", 2}, {"de", 2}});
  spec.stereo->area_text = {{"English", "", "", ""}, {"Deutsch", "", "", ""}};
  // The outer list runs over the channels and the inner one over the items of that channel, where
  // kind 1 is the title.
  for (auto& t : spec.stereo->tracks) t.text = {{{1, "en"}}, {{1, "de"}}};
  return spec;
}

// One edit per track, numbered from 1, each setting an empty title, which is how a text is
// cleared. The channel is counted in the area's own list and not in the disc's, so the edits also
// reach an area whose list differs.
std::vector<MetadataEdit> clear_titles(std::uint8_t area_locale, std::size_t tracks) {
  std::vector<MetadataEdit> out;
  for (std::size_t t = 1; t <= tracks; ++t)
    out.push_back(edits::SetTrackFieldInAreaChannel{0, static_cast<std::uint8_t>(t), area_locale, TF::Title, ""});
  return out;
}

// Clears the five disc-level fields in one channel, which is enough to leave the sample disc's
// channel 0 without disc-level text.
std::vector<MetadataEdit> clear_master(std::uint8_t locale) {
  std::vector<MetadataEdit> out;
  for (MF f : {MF::AlbumTitle, MF::AlbumArtist, MF::AlbumPublisher, MF::DiscTitle, MF::DiscArtist})
    out.push_back(edits::SetMasterTextField{locale, f, ""});
  return out;
}

// Each channel is written as language, code and a blank, so English in set 2 gives "en2 " with the
// blank at the end, and a list without channels gives an empty string. The block must hold an
// AreaToc, as the pointer is not checked.
std::string channels_of(const std::vector<read::Region>& block) {
  const auto* toc = first_in<area_toc::AreaToc>(block);
  std::string out;
  for (const auto& [lang, code] : master_toc::MasterToc::text_channel_list(toc->text_channels))
    out += std::string{char(lang[0]), char(lang[1])} + std::to_string(code) + " ";
  return out;
}

// The stored text of item `field` of (area 0, channel, track), or "<none>".
std::string item(const read::Disc& d, std::size_t channel, std::size_t track, TF field) {
  const auto* tt = first_in<track_text::TrackText>(d.areas[0].toc_1);
  if (!tt || channel >= tt->entries.size() || !tt->entries[channel][track]) return "<none>";
  for (const auto& f : tt->entries[channel][track]->entry.fields)
    if (f.field_type == track_text::text_type(field)) return {f.text.begin(), f.text.end()};
  return "<none>";
}

struct Row {
  const char* what;
  // A function and not a disc, so each row makes its source only when its turn comes, and rows
  // that need a damaged disc can alter it after the import.
  std::function<read::Disc()> disc;
  std::vector<MetadataEdit> plan;
  std::string want;  // the refusal's display text, or "" for success
  // Runs only after a plan that was expected to succeed did so; a row that leaves it empty tests
  // the success alone.
  std::function<void(const read::Disc& source, const read::Disc& result)> check = {};
};

TEST(ApplyPlan, RulesTable) {
  const read::Disc sample = import_kit(one_area());
  // Copies the spec into the returned function, so later changes to the local spec do not reach a
  // row already built from it.
  const auto from = [](kit::DiscSpec spec) { return [spec] { return import_kit(spec); }; };
  // For plans that must change nothing: the whole result has to equal the source, not just the
  // field that was edited.
  const auto same = [](const read::Disc& s, const read::Disc& r) { EXPECT_EQ(r, s); };

  kit::DiscSpec disc_de_area_en = one_area();  // the disc declares de, the area does not
  disc_de_area_en.master.channels = table({{"en", 2}, {"de", 2}});
  disc_de_area_en.master.texts = {disc_de_area_en.master.texts[0], disc_de_area_en.master.texts[0]};
  disc_de_area_en.stereo->channels = table({{"en", 2}});
  // The area text and each track's text are cut to one channel as well, so that they match the
  // area's shorter channel list.
  disc_de_area_en.stereo->area_text.resize(1);
  for (auto& t : disc_de_area_en.stereo->tracks) t.text.resize(1);

  // Only the character set code of channel 0 changes, from 2 to 7, so that the escape character
  // meets its own refusal here and the encoder's refusal in the set 2 row.
  kit::DiscSpec esc = one_area();
  esc.master.channels = table({{"en", 7}, {"ja", 3}});
  esc.stereo->channels = table({{"en", 7}, {"ja", 3}});

  kit::DiscSpec ten_items = one_area();
  // Kinds 0x81 to 0x88 join the title and the performer of track 1 in channel 0, which makes 2 + 8
  // = 10 items, the largest number allowed. One more kind must be refused, while replacing one of
  // the ten must still work.
  for (std::uint8_t k = 1; k <= 8; ++k) ten_items.stereo->tracks[0].text[0].push_back({std::uint8_t(0x80 + k), "p"});
  ten_items.stereo->tracks[0].text[0].resize(10);  // Title, Performer and eight phonetic kinds
  ten_items.master.version = {1, 30};

  kit::DiscSpec no_track_text = area_text_only({"English", "", "", ""}, {"Deutsch", "", "", ""});
  kit::DiscSpec last_channel_text = area_text_only({"English", "", "", ""}, {"Deutsch", "", "", ""});

  read::Disc untyped;
  // One opaque region stands for the whole head, so there is no typed region for an edit to work
  // on.
  untyped.master.push_back(read::OpaqueRegion{read::OpaqueKind::Whole, 0, 10 * 2048});
  kit::DiscSpec bare = edit_test::bare_disc();
  kit::DiscSpec titled_bare = bare;
  // A single album title separates this disc from the bare one. It turns the advice to bring the
  // disc to standard first into the refusal that says the repair would remove other text.
  titled_bare.master.texts[0][0] = "Album";

  const auto unreadable = [] {
    read::Disc d = import_kit(one_area());
    for (auto& r : d.areas[0].toc_1)
      if (r.get_if<track_text::TrackText>()) r = read::OpaqueRegion{read::OpaqueKind::TrackText, 0, r.byte_len()};
    return d;
  };

  // The wording of a refusal shows where it arose. "edit #N in plan failed" comes from a single
  // edit, counted from 1; a text without it comes from a check of the plan before its first edit
  // or of the disc after its last one.
  const std::vector<Row> rows = {
      // Plan-level rules.
      {"empty plan", [&] { return sample; }, {}, "", same},
      {"untyped disc", [&] { return untyped; }, {edits::SetMasterTextField{0, MF::AlbumTitle, "x"}},
       "disc did not decode into a typed SACD model - cannot edit"},
      {"normalisation needed on a disc without text", from(bare), {edits::SetMasterTextField{0, MF::AlbumTitle, "x"}},
       "area 0 of this disc declares a language with no entry at all - neither area text nor track titles - which "
       "the standard does not allow; bring the disc to standard first, then edit"},
      {"normalising first passes the rule and clears the empty declarations", from(bare),
       {edits::NormalizeEmptyTextChannels{}}, "",
       [](const read::Disc&, const read::Disc& r) {
         // The area's channel list is stored in TOC-1 and in TOC-2, so the cleared declarations
         // have to be gone from both.
         EXPECT_EQ(channels_of(r.areas[0].toc_1), "");
         EXPECT_EQ(channels_of(r.areas[0].toc_2), "");
       }},
      {"normalisation needed on a disc with text", from(titled_bare),
       {edits::SetMasterTextField{0, MF::AlbumTitle, "x"}},
       "this disc declares a language without a single entry and also carries other text, which the program's "
       "repair would remove too - it cannot be brought to standard automatically"},
      {"unreadable Track Text refused before the first edit runs", unreadable,
       {edits::SetAlbumSet{1, 1}, edits::SetTrackField{0, 1, 0, TF::Title, "x"}},
       "area 0 has a track title table, but the program cannot read it, so track titles cannot be edited"},
      {"master field mismatch", from(one_area()), {edits::SetMasterTextField{0, MF::AlbumTitlePhonetic, "x"}},
       "edit #1 in plan failed: SetMasterTextField dispatched with MasterField::AlbumTitlePhonetic - that variant is "
       "phonetic but SetMasterTextField requires a non-phonetic field"},
      {"track field mismatch", from(one_area()), {edits::SetTrackPhonetic{0, 1, 0, TF::Title, "x"}},
       "edit #1 in plan failed: SetTrackPhonetic dispatched with TrackField::Title - that variant is non-phonetic "
       "but SetTrackPhonetic requires a phonetic field"},
      {"area text takes a phonetic field", from(one_area()),
       {edits::SetAreaTextField{0, 0, AF::DescriptionPhonetic, "Sutereo"}}, "",
       [](const read::Disc&, const read::Disc& r) {
         // Area text has one edit type for plain and phonetic fields alike, unlike the master and
         // track edits in the two rows above, which refuse a field of the wrong sort.
         EXPECT_EQ(first_in<area_toc::AreaToc>(r.areas[0].toc_1)->area_text_decoded()[0][AF::DescriptionPhonetic],
                   "Sutereo");
       }},
      {"value edits are applied", from(one_area()), {edits::SetAlbumSet{3, 2}}, "",
       [](const read::Disc&, const read::Disc& r) {
         // The Master TOC is held three times, at sectors 510, 520 and 530, and an edit that
         // reached only the first would leave the copies in disagreement.
         for (std::uint64_t lsn : {510, 520, 530}) {
           const auto* toc = read::head_region_at(r.master, lsn * 2048)->get_if<master_toc::MasterToc>();
           ASSERT_NE(toc, nullptr);
           EXPECT_EQ(toc->album_sequence_number, 2);
         }
       }},

      // Text edits.
      {"clearing a title in a language the area lacks", from(disc_de_area_en),
       {edits::SetTrackField{0, 1, 1, TF::Title, ""}}, "", same},
      {"setting it is refused", from(disc_de_area_en), {edits::SetTrackField{0, 1, 1, TF::Title, "Titel"}},
       "edit #1 in plan failed: area 0 has no text channel of its own for language \"de\" (disc channel 1, "
       "character set code 2), so its text in that language has nowhere to go - it was refused before any byte was "
       "written"},
      {"clearing in the lacking language still checks the track", from(disc_de_area_en),
       {edits::SetTrackField{0, 9, 1, TF::Title, ""}},
       "edit #1 in plan failed: track 9 out of range - area has 3 track(s)"},
      {"track copyright on a 1.20 disc", from(one_area()), {edits::SetTrackField{0, 1, 0, TF::Copyright, "(c)"}},
       "edit #1 in plan failed: field TrackText.Copyright exists only in Spec_Version 1.30+ (it was added over "
       "v1.20); this disc is older, so writing it would make a non-conformant disc - refused"},
      {"clearing it is allowed", from(one_area()), {edits::SetTrackField{0, 1, 0, TF::Copyright, ""}}, ""},
      {"escape switch in set 7", from(esc), {edits::SetTrackField{0, 1, 0, TF::Title, "a\x1b-Bb"}},
       "edit #1 in plan failed: field TrackText.Title: the ESC character (a switch to another set of letters) is not "
       "written by this program - no player tested, software or standalone, showed text with such a switch"},
      {"the same in set 2 goes to the encoder", from(one_area()), {edits::SetTrackField{0, 1, 0, TF::Title, "a\x1b-Bb"}},
       "edit #1 in plan failed: character '\\u{1b}' cannot be encoded in charset code 2 (field TrackText.Title) "
       "(language 0)"},
      {"a character outside the set names the disc channel", from(one_area()),
       {edits::SetMasterTextField{1, MF::AlbumTitle, "caf\u00e9"}},
       "edit #1 in plan failed: character '\u00e9' cannot be encoded in charset code 3 (field AlbumTitle) (language 1)"},
      {"area-channel twin leaves the channel out", from(one_area()),
       {edits::SetTrackFieldInAreaChannel{0, 1, 1, TF::Title, "caf\u00e9"}},
       "edit #1 in plan failed: character '\u00e9' cannot be encoded in charset code 3 (field TrackText.Title)"},
      {"area without Track Text gets one", from(no_track_text), {edits::SetTrackField{0, 2, 0, TF::Title, "x"}}, "",
       [](const read::Disc&, const read::Disc& r) {
         // Track 2 of the edit is index 1 here. The table had to be created for it, and the TOC-2
         // copy must come out equal to the one in TOC-1.
         EXPECT_EQ(item(r, 0, 1, TF::Title), "x");
         EXPECT_EQ(*first_in<track_text::TrackText>(r.areas[0].toc_2),
                   *first_in<track_text::TrackText>(r.areas[0].toc_1));
       }},
      {"clearing there creates nothing", from(no_track_text), {edits::SetTrackField{0, 2, 0, TF::Title, ""}}, "", same},
      {"an eleventh item kind", from(ten_items), {edits::SetTrackField{0, 1, 0, TF::Composer, "x"}},
       "edit #1 in plan failed: cannot add another text field to track 1 - it already has 10 text item(s), and the "
       "spec maximum is 10 items per track per text channel (editing or clearing existing fields is still allowed)"},
      {"replacing one of ten", from(ten_items), {edits::SetTrackField{0, 1, 0, TF::Performer, "New"}}, "",
       [](const read::Disc&, const read::Disc& r) { EXPECT_EQ(item(r, 0, 0, TF::Performer), "New"); }},
      {"stranding: clearing channel 0's last area text while channel 1 holds some", from(no_track_text),
       {edits::SetAreaTextField{0, 0, AF::Description, ""}},
       "edit #1 in plan failed: area 0 declares a used text channel of language \"en\" with no title or area text, "
       "which would make the disc non-standard (the spec requires at least one text item in each used text channel) "
       "- fill it (a title or area text) or remove the channel"},
      {"with a track entry in channel 0 the same clear goes through", from(both_channels_titled()),
       {edits::SetAreaTextField{0, 0, AF::Description, ""}}, ""},
      {"inside a plan the last channel's last area text goes with its channel", from(last_channel_text),
       {edits::SetAreaTextField{0, 1, AF::Description, ""}}, "",
       [](const read::Disc&, const read::Disc& r) {
         // Channel 1 is the last in the list, so the edit that empties it is accepted and the
         // channel is removed. The same edit on channel 0 is refused two rows above, since a
         // channel that still holds text follows it.
         EXPECT_EQ(channels_of(r.areas[0].toc_1), "en2 ");
         EXPECT_EQ(channels_of(r.areas[0].toc_2), "en2 ");
       }},

      // Post-conditions.
      {"a disc-level channel left without text", from(one_area()), clear_master(0),
       "a language has no disc-level text - add a disc-level title (album/artist/publisher/copyright) in this "
       "language, or remove the language"},
      {"the trailing channel is removed in TOC-1 and TOC-2", from(one_area()), clear_titles(1, 3), "",
       [](const read::Disc&, const read::Disc& r) {
         // The sample area has its area text in English only, so channel 1 lives on its three
         // titles. Once they are cleared it holds nothing and, being the last, is dropped from
         // both TOCs, while the English titles have to survive.
         EXPECT_EQ(channels_of(r.areas[0].toc_1), "en2 ");
         EXPECT_EQ(channels_of(r.areas[0].toc_2), "en2 ");
         EXPECT_EQ(first_in<track_text::TrackText>(r.areas[0].toc_1)->n_text_channels, 1);
         EXPECT_EQ(*first_in<track_text::TrackText>(r.areas[0].toc_2),
                   *first_in<track_text::TrackText>(r.areas[0].toc_1));
         EXPECT_EQ(item(r, 0, 1, TF::Title), "Interlude in Zeros");
       }},
      {"channel 0's last area text cleared after its titles, while channel 1 keeps its own",
       from(both_channels_titled()),
       [] {
         // The three title clears pass because channel 0 still has its area text. The fourth edit
         // takes that away, so the refusal names edit #4.
         auto p = clear_titles(0, 3);
         p.push_back(edits::SetAreaTextField{0, 0, AF::Description, ""});
         return p;
       }(),
       "edit #4 in plan failed: area 0 declares a used text channel of language \"en\" with no title or area text, "
       "which would make the disc non-standard (the spec requires at least one text item in each used text channel) "
       "- fill it (a title or area text) or remove the channel"},
      {"channel 0 without area text loses its titles while channel 1 keeps its own",
       [] {
         // Without area text in channel 0, the titles are all it has. Clearing them is not refused
         // edit by edit; the empty channel is found once the whole plan has run, so the message
         // carries no edit number.
         kit::DiscSpec spec = both_channels_titled();
         spec.stereo->area_text = {{"", "", "", ""}, {"Deutsch", "", "", ""}};
         return import_kit(spec);
       },
       clear_titles(0, 3),
       "area 0 declares a used text channel of language \"en\" with no title or area text, which would make the disc "
       "non-standard (the spec requires at least one text item in each used text channel) - fill it (a title or area "
       "text) or remove the channel"},
      {"the title table emptied while every channel keeps area text", from(both_channels_titled()),
       [] {
         // Six clears empty the title table in both channels. Each channel still has its area
         // text, so no channel is stranded and the refusal is about the empty table itself.
         auto p = clear_titles(0, 3);
         auto q = clear_titles(1, 3);
         p.insert(p.end(), q.begin(), q.end());
         return p;
       }(),
       "area 0: the last per-track title was cleared - the title table cannot be left empty; put back at least one "
       "title"},
      {"a list pointer already stale in the source does not fail the plan",
       [] {
         // The pointer is set to 60 in both TOCs before the plan starts, so the fault belongs to
         // the source. An unrelated title edit must still go through.
         read::Disc d = import_kit(one_area());
         for (auto* block : {&d.areas[0].toc_1, &d.areas[0].toc_2})
           for (auto& r : *block)
             if (auto* t = std::get_if<area_toc::AreaToc>(&r.value)) t->list_pointers.set_of_playlists_ptr = 60;
         return d;
       },
       {edits::SetTrackField{0, 1, 0, TF::Title, "x"}}, ""},
  };

  for (const auto& row : rows) {
    const read::Disc source = row.disc();
    // A full copy taken before the plan runs, against which the source is compared afterwards,
    // whether the plan succeeds or is refused.
    const read::Disc copy = source;
    // Stderr is captured around the call alone, so any message printed while a plan is applied
    // fails the row, even when its result is right.
    testing::internal::CaptureStderr();
    auto got = apply_plan_with_grow(source, EditPlan{row.plan});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "") << row.what;
    EXPECT_EQ(source, copy) << row.what;
    if (row.want.empty()) {
      ASSERT_TRUE(got.has_value()) << row.what << ": " << got.error().display();
      if (row.check) row.check(source, *got);
    } else {
      ASSERT_FALSE(got.has_value()) << row.what;
      EXPECT_EQ(got.error().display(), row.want) << row.what;
    }
  }
}

// The title is 32 * 2048 = 65536 characters long, so the text by itself fills 32 sectors and
// leaves no room for the table's own header and offsets.
TEST(ApplyPlan, TrackTextOverflowAfterGrowthEndsThePlan) {
  const read::Disc d = import_kit(one_area());
  const auto* tt = first_in<track_text::TrackText>(d.areas[0].toc_1);
  // The room for entries in the table as imported: its block length less the part before the first
  // entry and less the trailing bytes that are kept.
  const std::size_t limit = tt->block_len - tt->first_entry_offset - tt->preserved_trailing.size();
  // More than even a 32-sector Track_Text holds: the area grows once, then
  // the overflow is final, measured against the grown block.
  auto got =
      apply_plan_with_grow(d, EditPlan{{edits::SetTrackField{0, 2, 0, TF::Title, std::string(32 * 2048, 'x')}}});
  ASSERT_FALSE(got.has_value());
  std::smatch m;
  const std::string text = got.error().display();
  ASSERT_TRUE(std::regex_match(text, m,
                               std::regex("edit #1 in plan failed: field TrackText\\.block is ([0-9]+) bytes after "
                                          "encoding - exceeds the ([0-9]+)-byte on-disc slot")))
      << text;
  // The first number in the message is the encoded size and the second the room it had. That room
  // must be larger than the one worked out above, which shows that the area had grown before the
  // plan was given up.
  EXPECT_GT(std::stoul(m[1]), std::stoul(m[2]));
  EXPECT_GT(std::stoul(m[2]), limit);
}

// The last argument of apply_in_place_ungated tells whether the edit runs inside a plan. Outside
// one, clearing the last area text of either channel is refused; inside one, only channel 0 is,
// because an emptied last channel can be removed when the plan ends.
TEST(ApplyInPlace, StrandingOutsideAPlan) {
  struct Row {
    const char* what;
    kit::DiscSpec spec;
    std::uint8_t channel;
    bool refused_in_plan;
    edit_types::Language stranded;
  };
  const Row rows[] = {
      {"last used channel", area_text_only({"English", "", "", ""}, {"Deutsch", "", "", ""}), 1, false, {'d', 'e'}},
      {"channel 0 before a channel with text", area_text_only({"English", "", "", ""}, {"Deutsch", "", "", ""}), 0,
       true, {'e', 'n'}},
  };
  for (const auto& row : rows) {
    const read::Disc source = import_kit(row.spec);
    const MetadataEdit clear = edits::SetAreaTextField{0, row.channel, AF::Description, ""};
    // The function changes the disc it is given, so each of the two calls gets its own copy of the
    // source.
    read::Disc outside = source;
    EXPECT_EQ(apply_in_place_ungated(outside, clear, false).error(),
              (EditError{EditError::AreaTextClearWouldStrandChannel{0, row.stranded}}))
        << row.what;
    read::Disc inside = source;
    EXPECT_EQ(apply_in_place_ungated(inside, clear, true).has_value(), !row.refused_in_plan) << row.what;
  }
}

// An area listing fewer channels than the disc: lining it up with the disc
// for a language added gives it the disc's other language too, and when
// that one gets no text there the refusal names it.
TEST(ApplyPlan, StrandedChannelIsNamedByItsLanguage) {
  kit::DiscSpec spec = one_area();
  spec.master.channels = table({{"en", 2}, {"de", 2}});
  spec.master.texts = {spec.master.texts[0], spec.master.texts[0]};
  spec.stereo->channels = table({{"en", 2}});
  spec.stereo->area_text = {{"English", "", "", ""}};
  for (auto& t : spec.stereo->tracks) t.text = {{{1, "en"}}};
  const read::Disc d = import_kit(spec);
  // French is added after en and de, so it becomes disc channel 2, and both texts are written
  // there. The area gains de and fr together, and de is left with nothing in it.
  const EditPlan plan{{edits::EnsureAreaTextChannels{}, edits::AddLocale{{'f', 'r'}, text::CharSet::Iso8859_1},
                       edits::SetMasterTextField{2, MF::AlbumTitle, "Album"},
                       edits::SetTrackField{0, 1, 2, TF::Title, "Titre"}}};
  const auto got = apply_plan_with_grow(d, plan);
  ASSERT_FALSE(got.has_value());
  const std::string text = got.error().display();
  EXPECT_NE(text.find("area 0 declares a used text channel of language \"de\""), std::string::npos) << text;
}

// Bringing a disc to standard with text typed: the language declared again
// for that text leaves no area declaring it with nothing in it, even where
// the area declared it empty before.
TEST(ApplyPlan, NormalisingLeavesNoAreaDeclaringAnEmptyLanguage) {
  // Normalising removes the empty declarations first, so English is added to an empty list and
  // becomes channel 0, the index the title edit uses.
  const read::Disc d = import_kit(kit::textless_disc());
  const EditPlan plan{{edits::NormalizeEmptyTextChannels{}, edits::AddLocale{{'e', 'n'}, text::CharSet::Iso8859_1},
                       edits::SetMasterTextField{0, MF::AlbumTitle, "Album"}}};
  const auto got = apply_plan_with_grow(d, plan);
  ASSERT_TRUE(got.has_value()) << got.error().display();
  // The first element of text_channels is the number of channels: one on the disc, and none in any
  // area, because the only text typed is an album title at disc level.
  EXPECT_EQ(first_in<master_toc::MasterToc>(got->master)->text_channels[0], 1);
  for (const auto& area : got->areas) EXPECT_EQ(first_in<area_toc::AreaToc>(area.toc_1)->text_channels[0], 0);
  // A language added with no text at all stays refused.
  const EditPlan bare{{edits::NormalizeEmptyTextChannels{}, edits::AddLocale{{'e', 'n'}, text::CharSet::Iso8859_1}}};
  EXPECT_FALSE(apply_plan_with_grow(d, bare).has_value());
}

// A single edit makes this check itself, without a plan around it, and returns the DiscNotTyped
// error before it looks for the track.
TEST(ApplyInPlace, RefusesAnUntypedDisc) {
  read::Disc untyped;
  untyped.master.push_back(read::OpaqueRegion{read::OpaqueKind::Whole, 0, 10 * 2048});
  EXPECT_EQ(apply_in_place_ungated(untyped, edits::SetTrackField{0, 1, 0, TF::Title, "x"}, false).error(),
            (EditError{EditError::DiscNotTyped{}}));
}

TEST(ListsStillWhereTheirPointersSay, StaleFromSourceAgainstMadeByThePlan) {
  const read::Disc source = import_kit(one_area());
  read::Disc edited = source;
  // Only TOC-1 is altered, so the error must name area 0 and TOC-1 along with the pointer's value
  // of 60.
  for (auto& r : edited.areas[0].toc_1)
    if (auto* t = std::get_if<area_toc::AreaToc>(&r.value)) t->list_pointers.set_of_playlists_ptr = 60;
  auto made = lists_still_where_their_pointers_say(source.areas, edited.areas);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().display(),
            "region layout is malformed - cannot derive pointers: area 0, TOC-1: List_Pointer 60 names no list at "
            "that Sector; refusing rather than write a stale pointer");
  // The same stale pointer in the source is not the plan's doing.
  EXPECT_TRUE(lists_still_where_their_pointers_say(edited.areas, edited.areas).has_value());
  // An area the source does not have is passed over.
  EXPECT_TRUE(lists_still_where_their_pointers_say({}, edited.areas).has_value());
}

// A two-channel area edited in one channel keeps the other channel's stored
// bytes, half-width ASCII in Shift JIS included.
TEST(ApplyPlan, AreaTextEditLeavesTheOtherChannelsBytes) {
  kit::DiscSpec spec = one_area();
  spec.stereo->area_text = {{"Stereo programme", "", "", ""}, {"SACD", "\xB1\xB2", "", ""}};
  const read::Disc source = import_kit(spec);
  auto got = apply_plan_with_grow(source, EditPlan{{edits::SetAreaTextField{0, 0, AF::Description, "New"}}});
  ASSERT_TRUE(got.has_value()) << got.error().display();
  // The stored bytes are compared and not the decoded text, since decoding and encoding again
  // could give the same letters in other bytes. Index 1 is the Japanese channel, while the edit
  // touches channel 0 only.
  const auto before = first_in<area_toc::AreaToc>(source.areas[0].toc_1)->area_text_stored();
  const auto after = first_in<area_toc::AreaToc>(got->areas[0].toc_1)->area_text_stored();
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(*first_in<area_toc::AreaToc>(got->areas[0].toc_2), *first_in<area_toc::AreaToc>(got->areas[0].toc_1));
}

}  // namespace
}  // namespace sacd_core::edit
