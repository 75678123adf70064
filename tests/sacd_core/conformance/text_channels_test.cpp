// The text_channels family on kit images, on images with one field broken
// and on hand-edited discs.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "fixture.hpp"
#include "sacd_core/conformance/text_channels.hpp"

namespace text_channels_test {

namespace {

namespace tc = sacd_core::conformance::checks::text_channels;
namespace read = sacd_core::read;
using fixture::CheckOutcome;
using fixture::fail;
using fixture::na;
using fixture::pass;
using fixture::undecided;

// Sector size in bytes. Layouts give positions as sector numbers, so a byte offset is always the
// sector times S plus the offset inside the sector.
constexpr std::uint64_t S = kit::kSector;
// The patches below fix the layout from here: byte 3 is reserved, and channel 1's four-byte entry
// ends with its reserved byte at 11. Channel 2 therefore starts at 12 with its two-byte
// Language_Code, which is where the rows write "de".
constexpr std::uint64_t kMasterChannels = 510 * S + 128;  // Text_Channels of the Master TOC

// The family's outcomes, in catalogue order.
std::vector<CheckOutcome> outcomes(const read::Disc& disc, const std::optional<std::filesystem::path>& path) {
  // One context serves the whole table, so the entries all see the same disc and the same optional
  // path.
  const fixture::ConformanceCtx ctx(disc, path);
  std::vector<CheckOutcome> out;
  // TABLE's order fixes what each position in the expected lists means. Reordering the table
  // shifts those lists without any compile error.
  for (const auto& e : tc::TABLE) out.push_back(e.check(ctx));
  return out;
}

// Runs a single entry, found by its id text, and gives it no image path. A row judged this way
// says nothing about the other entries, which may well fail on the same disc.
CheckOutcome outcome_of(const read::Disc& disc, std::string_view id) {
  const fixture::ConformanceCtx ctx(disc, std::nullopt);
  for (const auto& e : tc::TABLE)
    if (e.id.text() == id) return e.check(ctx);
  // ADD_FAILURE marks the test as failed but does not stop it, so a mistyped id is named in the
  // report and the remaining rows still run. The na() after it only supplies a return value.
  ADD_FAILURE() << "no entry " << id;
  return na();
}

// The outer list has one element per text channel and the inner list holds that channel's items,
// each a type code and its bytes. The expected messages below show type 1 reported as
// TrackText.Title and type 2 as TrackText.Performer.
kit::TrackSpec track(std::vector<std::vector<kit::TrackItem>> text) {
  kit::TrackSpec t;
  t.text = std::move(text);
  return t;
}

// One ISO 646 channel with an album title, an area description and a track title.
kit::DiscSpec iso646_disc() {
  // A default DiscSpec already holds a stereo area, which is why d.stereo is dereferenced without
  // being assigned. The multichannel area has to be assigned before it is used.
  kit::DiscSpec d;
  d.master.channels.entries = {{"en", 1}};
  kit::MasterStrings en{};
  // Slot 0 of a MasterStrings is AlbumTitle, as the failure texts for texts[0][0] show. The first
  // index of texts is the channel.
  en[0] = "Kit Album";
  d.master.texts = {en};
  d.stereo->channels.entries = {{"en", 1}};
  // One group of four strings per text channel. Slot 0 is reported as Area_Description and slot 1
  // as Area_Copyright.
  d.stereo->area_text = {{"Stereo", "", "", ""}};
  d.stereo->tracks = {track({{{1, "Song"}}})};
  return d;
}

// Shift_JIS, ISO 8859-1 and ISO 646 channels on the Master TOC and two areas.
kit::DiscSpec three_sets_disc() {
  kit::DiscSpec d;
  // Each entry pairs a language with a Character_Set_Code. Texts are matched to channels by
  // position, so the ja, fr, de order here must be kept in the Master texts, the area texts and
  // the track items.
  const std::vector<kit::TextChannel> ch{{"ja", 3}, {"fr", 2}, {"de", 1}};
  d.master.channels.entries = ch;
  kit::MasterStrings ja{}, fr{}, de{};
  // Four bytes that make two codes, $89B9 and $8A79. Text under code 3 needs an even length and
  // codes that the declared table contains.
  ja[0] = "\x89\xB9\x8A\x79";
  fr[0] = "Caf\xE9";
  de[0] = "Musik";
  d.master.texts = {ja, fr, de};
  kit::AreaSpec a;
  a.channels.entries = ch;
  a.area_text = {{"\x89\xB9", "", "", ""}, {"R\xE9sum\xE9", "", "", ""}, {"Text", "", "", ""}};
  // The first track has items for all three channels and the second only for channel 2. The area
  // still passes, so a used channel needs text somewhere in the area and not on every track.
  a.tracks = {track({{{1, "\x89\xB9\x8A\x79"}, {2, "\x82\xA0"}}, {{1, "\xC9t\xE9"}}, {{1, "Lied"}}}),
              track({{}, {{4, "Bizet"}}, {}})};
  d.stereo = a;
  // The stereo area was copied from a on the line before, so changing the channel count here
  // affects only the multichannel copy. Both areas carry the same text channels and text.
  a.channel_count = 6;
  d.multichannel = a;
  return d;
}

// Empties the channel list in the Master TOC and in the stereo area alike. If either kept a
// channel, the character set entries would have something to judge and would not come out as not
// applicable.
kit::DiscSpec no_channel_disc() {
  kit::DiscSpec d;
  d.master.channels.entries = {};
  d.stereo->channels.entries = {};
  return d;
}

// Compares all twelve outcomes for each disc. The last two entries are the character set checks:
// the two-byte one is not applicable when no channel declares a two-byte set, and both are not
// applicable when there is no channel at all.
TEST(TextChannels, KitImagesGiveEachEntrysOutcome) {
  struct Row {
    std::string name;
    kit::DiscSpec spec;
    std::vector<CheckOutcome> expected;
  };
  const Row rows[] = {
      {"one ISO 646 channel", iso646_disc(),
       {pass(), pass(), pass(), pass(), pass(), pass(), pass(), pass(), pass(), pass(), pass(), na()}},
      {"Shift_JIS, ISO 8859-1 and ISO 646 on two areas", three_sets_disc(),
       {pass(), pass(), pass(), pass(), pass(), pass(), pass(), pass(), pass(), pass(), pass(), pass()}},
      {"no channel", no_channel_disc(),
       {pass(), pass(), pass(), pass(), pass(), pass(), pass(), pass(), pass(), pass(), na(), na()}},
  };
  for (const auto& r : rows) {
    auto m = fixture::imaged(r.spec);
    const auto got = outcomes(m.disc, m.path);
    // This must stop the test on a mismatch, because the loop below indexes got up to 11.
    ASSERT_EQ(got.size(), 12U);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(got[i], r.expected[i]) << r.name << ": " << tc::TABLE[i].id.text();
    // The second run has no path and must give identical outcomes, so an entry that starts opening
    // the image file shows up here.
    EXPECT_EQ(outcomes(m.disc, std::nullopt), got) << r.name << ": the family reads no raw sectors";
  }
}

// One broken disc and the outcome of one entry on it. The three hooks act at successive stages:
// spec before the image is built, patch on the finished bytes, and edit on the imported disc. A
// null hook is skipped.
struct Mutation {
  std::string name;
  std::function<void(kit::DiscSpec&)> spec;
  // For values that have to be written straight into the image, such as a reserved byte or a
  // language stored above the declared count. The layout supplies the sector numbers.
  std::function<void(kit::Bytes&, const kit::Layout&)> patch;
  std::string id;
  CheckOutcome expected;
  // Last and defaulted, so rows that need no change in memory can leave it out.
  std::function<void(read::Disc&)> edit = nullptr;  // after import
};

void run_mutations(std::span<const Mutation> rows) {
  for (const auto& r : rows) {
    // Each row starts from a fresh one-channel disc, so changes never add up from row to row and
    // the rows can be reordered.
    kit::DiscSpec spec = iso646_disc();
    if (r.spec) r.spec(spec);
    kit::Image img = kit::build(spec);
    // Patching has to come after the build and before the import, since the disc under test is
    // parsed from these bytes.
    if (r.patch) r.patch(img.bytes, img.layout);
    auto m = fixture::imaged(img.bytes, img.layout);
    if (r.edit) r.edit(m.disc);
    EXPECT_EQ(outcome_of(m.disc, r.id), r.expected) << r.name;
  }
}

// Byte offset of the Text_Channels block in the first TOC copy of area a, counted from 0, while
// the failure texts count areas from 1. Adding 11, for example, gives channel 1's reserved byte.
std::uint64_t area_channels(const kit::Layout& l, std::size_t a) { return l.areas[a].toc1 * S + 80; }

// Checks the exact wording as well as the verdict, including the 1-based channel, area and track
// numbers. One defect can break two rules: the "de" written above the count appears under
// used_start_at_one and again under reserved_zero, each with its own text.
TEST(TextChannels, EachRuleFailsWithItsText) {
  // Built from a count because a string made from a "\0\0" literal would end at the first null and
  // be empty. The rows need a Language_Code of two zero bytes.
  const std::string zero(2, '\0');
  // Setting channels.count stores that number whatever the entries hold, so a count of 9 goes with
  // a single real entry. Pushing an entry instead raises N_Text_Channels with it, giving 2 in the
  // rows that add "de".
  const Mutation rows[] = {
      {"9 channels", [](auto& s) { s.master.channels.count = 9; }, nullptr, "text_channels.n_le_8",
       fail("N_Text_Channels = 9 exceeds the spec maximum of 8")},
      {"2 channels declared, 1 carries text", [](auto& s) { s.master.channels.entries.push_back({"de", 1}); }, nullptr,
       "text_channels.n_equals_used_count", fail("N_Text_Channels = 2 but 1 channel(s) carry text")},
      {"used channel 2 without a language", [&](auto& s) { s.master.channels.entries.push_back({zero, 1}); }, nullptr,
       "text_channels.used_start_at_one",
       fail("used text channel 2 has a zero Language_Code - used channels must be packed contiguously from channel 1")},
      {"channel 2 above the count carries a language", nullptr,
       [](kit::Bytes& b, const auto&) { kit::patch(b, kMasterChannels + 12, "de"); }, "text_channels.used_start_at_one",
       fail("text channel 2 is numbered above N_Text_Channels = 1 yet carries a Language_Code - unused channels must "
            "be numbered higher than every used channel")},
      {"used channel 2 without a Master_Text item", [](auto& s) { s.master.channels.entries.push_back({"de", 1}); },
       nullptr, "text_channels.used_channel_has_item", fail("used text channel 2 carries no Master_Text item")},
      {"an area channel without text",
       [](auto& s) {
         // Copying the stereo area brings its text for channel 1 along, so the channel added below
         // is the only one without any. The copy becomes area 2 in the expected text.
         s.multichannel = s.stereo;
         s.multichannel->channel_count = 6;
         s.multichannel->channels.entries.push_back({"de", 1});
       },
       nullptr, "text_channels.area_used_channel_has_item",
       fail("audio area 2 declares text channels but a used channel carries no text item, in Area_Text or Track_Text")},
      {"area count 9", [](auto& s) { s.stereo->channels.count = 9; }, nullptr, "text_channels.area_valid",
       fail("area N_Text_Channels = 9 exceeds the spec maximum of 8")},
      {"area language $0000", [&](auto& s) { s.stereo->channels.entries = {{zero, 1}}; }, nullptr,
       "text_channels.area_valid", fail("area Language_Code[1] is $0000")},
      {"area character set 9", [](auto& s) { s.stereo->channels.entries = {{"en", 9}}; }, nullptr,
       "text_channels.area_valid", fail("area Character_Set_Code[1] = 9 is outside 1..=7")},
      {"area reserved byte 5", nullptr,
       [](kit::Bytes& b, const auto& l) { kit::patch(b, area_channels(l, 0) + 5, kit::Bytes{1}); },
       "text_channels.area_valid", fail("area Text_Channels Reserved byte at offset 5 is non-zero")},
      {"area per-channel reserved byte", nullptr,
       [](kit::Bytes& b, const auto& l) { kit::patch(b, area_channels(l, 0) + 11, kit::Bytes{1}); },
       "text_channels.area_valid", fail("area Text_Channels per-channel Reserved byte at offset 11 (channel 1) is non-zero")},
      {"area trailing reserved byte", nullptr,
       [](kit::Bytes& b, const auto& l) { kit::patch(b, area_channels(l, 0) + 39, kit::Bytes{1}); },
       "text_channels.area_valid", fail("area Text_Channels trailing Reserved byte at offset 39 is non-zero")},
      {"two channels, the second with $0000", [&](auto& s) {
         // The first channel stays valid, so the reported index must be 2 and not simply the first
         // entry.
         s.master.channels.entries = {{"ja", 1}, {zero, 1}};
       },
       nullptr, "text_channels.language_code_nonzero", fail("Language_Code[2] is $0000")},
      {"Master language xx", [](auto& s) { s.master.channels.entries = {{"xx", 1}}; }, nullptr,
       "text_channels.language_code_iso639",
       fail("the Master TOC's Language_Code[1] is \"xx\" ($7878), which is not an ISO 639 language code")},
      {"area language $FF01",
       [](auto& s) {
         s.multichannel = s.stereo;
         s.multichannel->channel_count = 6;
         // $FF01 is not printable, so the expected text gives only the hex value. The Master row
         // with "xx" shows the letters followed by ($7878).
         s.multichannel->channels.entries = {{"\xFF\x01", 1}};
       },
       nullptr, "text_channels.language_code_iso639",
       fail("the multichannel area's Language_Code[1] is $FF01, which is not an ISO 639 language code")},
      {"Master character set 0", [](auto& s) { s.master.channels.entries = {{"en", 0}}; }, nullptr,
       "text_channels.charset_code_range", fail("Character_Set_Code[1] = 0 is outside 1..=7")},
      {"Master reserved byte 3", nullptr, [](kit::Bytes& b, const auto&) { kit::patch(b, kMasterChannels + 3, kit::Bytes{1}); },
       "text_channels.reserved_zero", fail("Text_Channels Reserved byte at offset 3 is non-zero")},
      {"Master per-channel reserved byte", nullptr,
       [](kit::Bytes& b, const auto&) { kit::patch(b, kMasterChannels + 11, kit::Bytes{1}); }, "text_channels.reserved_zero",
       fail("Text_Channels per-channel Reserved byte at offset 11 (channel 1) is non-zero")},
      {"channel 2 above the count carries a language: trailing bytes", nullptr,
       [](kit::Bytes& b, const auto&) { kit::patch(b, kMasterChannels + 12, "de"); }, "text_channels.reserved_zero",
       fail("Text_Channels trailing Reserved byte at offset 12 is non-zero")},
      {"$E9 under code 1 in AlbumTitle", [](auto& s) { s.master.texts[0][0] = "Caf\xE9"; }, nullptr,
       "text_channels.text_fits_declared_charset",
       fail("text channel 1 declares Character_Set_Code 1 but AlbumTitle contains the byte $E9, which that character "
            "set cannot hold")},
      {"ESC under code 2 in a track title",
       [](auto& s) {
         s.master.channels.entries = {{"en", 2}};
         s.stereo->channels.entries = {{"en", 2}};
         // The literal is split after \x1B because a hex escape takes every hex digit that
         // follows, and the B would become part of it. The valid title comes first, so the check
         // has to reach the second item.
         s.stereo->tracks = {track({{{1, "Song"}, {2, "A\x1B" "B"}}})};
       },
       nullptr, "text_channels.text_fits_declared_charset",
       fail("area 1's text channel 1 declares Character_Set_Code 2 but track 1 TrackText.Performer contains the byte $1B, "
            "which that character set cannot hold")},
      {"$E9 under code 1 in Area_Description", [](auto& s) { s.stereo->area_text = {{"St\xE9r\xE9o", "", "", ""}}; },
       nullptr, "text_channels.text_fits_declared_charset",
       fail("area 1's text channel 1 declares Character_Set_Code 1 but its Area_Description contains the byte $E9, "
            "which that character set cannot hold")},
      // A stored two-byte item always reads in whole units, so the odd item is made in memory.
      {"a 5-byte Shift_JIS track item",
       [](auto& s) {
         s.stereo->channels.entries = {{"ja", 3}};
         // Removes the fixture's "Stereo" description. It belongs to the same channel and would
         // otherwise be judged as two-byte text too, which would blur what this row tests.
         s.stereo->area_text = {};
         s.stereo->tracks = {track({{{1, "\x82\xA0\x82\xA2"}}})};
       },
       nullptr, "text_channels.two_byte_text_in_declared_table",
       fail("area 1's text channel 1 declares the two-byte Character_Set_Code 3 but track 1 TrackText.Title is 5 bytes "
            "long - an odd number, so a character in it is not two bytes"),
       [](read::Disc& d) {
         auto& tt = fixture::first<sacd_core::track_text::TrackText>(d.areas[0].toc_1);
         // Adds one byte to the four-byte title after the import, which gives the 5 bytes in the
         // expected text. fields[0] is the title, the only item of the only track.
         tt.entries[0][0]->entry.fields[0].text.push_back(0x41);
       }},
      {"a 5-byte Shift_JIS Area_Description",
       [](auto& s) {
         s.stereo->channels.entries = {{"ja", 3}};
         // Two whole codes and a single trailing byte, 2 + 2 + 1 = 5. This odd length survives the
         // import, so the row needs no edit hook.
         s.stereo->area_text = {{"\x82\xA0\x82\xA2\x41", "", "", ""}};
         s.stereo->tracks = {track({{{1, "\x82\xA0"}}})};
       },
       nullptr, "text_channels.two_byte_text_in_declared_table",
       fail("area 1's text channel 1 declares the two-byte Character_Set_Code 3 but its Area_Description is 5 bytes "
            "long - an odd number, so a character in it is not two bytes")},
      {"a code missing from the strict Shift_JIS table in Area_Copyright",
       [](auto& s) {
         s.stereo->channels.entries = {{"ja", 3}};
         // The description holds the valid code $82A0, so the check must go past it and name
         // Area_Copyright.
         s.stereo->area_text = {{"\x82\xA0", "\xFF\xFE", "", ""}};
         s.stereo->tracks = {track({{{1, "\x82\xA0"}}})};
       },
       nullptr, "text_channels.two_byte_text_in_declared_table",
       fail("area 1's text channel 1 declares Character_Set_Code 3 but its Area_Copyright contains the two-byte code "
            "$FFFE, which that character set does not have")},
      {"a code missing from the strict Shift_JIS table in AlbumTitle",
       [](auto& s) {
         s.master.channels.entries = {{"ja", 3}};
         // A valid code comes before $FFFE, so looking only at the first pair of bytes would miss
         // the defect.
         s.master.texts[0][0] = "\x82\xA0\xFF\xFE";
       },
       nullptr, "text_channels.two_byte_text_in_declared_table",
       fail("text channel 1 declares Character_Set_Code 3 but AlbumTitle contains the two-byte code $FFFE, which that "
            "character set does not have")},
      {"a code missing from the strict Big5 table in a track title",
       [](auto& s) {
         s.stereo->channels.entries = {{"zh", 6}};
         s.stereo->area_text = {};
         // $A440 is accepted and $0101 is the code reported. The codes are read in pairs from the
         // start of the item.
         s.stereo->tracks = {track({{{1, "\xA4\x40\x01\x01"}}})};
       },
       nullptr, "text_channels.two_byte_text_in_declared_table",
       fail("area 1's text channel 1 declares Character_Set_Code 6 but track 1 TrackText.Title contains the two-byte "
            "code $0101, which that character set does not have")},
  };
  run_mutations(rows);
}

// Sets passing and failing cases side by side: ESC is accepted under code 7 and refused under code
// 2, while $E9 is accepted under code 2, although the test above shows it refused under code 1.
TEST(TextChannels, EscapeFitsOnlyCodeSeven) {
  const Mutation rows[] = {
      {"ESC under code 7 in AlbumTitle",
       [](auto& s) {
         s.master.channels.entries = {{"en", 7}};
         s.master.texts[0][0] = "A\x1B" "B";
       },
       nullptr, "text_channels.text_fits_declared_charset", pass()},
      {"ESC under code 2 in AlbumTitle",
       [](auto& s) {
         s.master.channels.entries = {{"en", 2}};
         s.master.texts[0][0] = "A\x1B" "B";
       },
       nullptr, "text_channels.text_fits_declared_charset",
       fail("text channel 1 declares Character_Set_Code 2 but AlbumTitle contains the byte $1B, which that character "
            "set cannot hold")},
      {"$E9 under code 2", [](auto& s) {
         s.master.channels.entries = {{"en", 2}};
         s.master.texts[0][0] = "Caf\xE9";
       },
       nullptr, "text_channels.text_fits_declared_charset", pass()},
      {"a 5-byte Shift_JIS item is not judged as single-byte text",
       [](auto& s) {
         // Only the area changes to code 3. The Master channel keeps code 1, so the entry still
         // has single-byte text to judge and the outcome is a pass, not na.
         s.stereo->channels.entries = {{"ja", 3}};
         s.stereo->area_text = {{"\x82\xA0\x82\xA2\x41", "", "", ""}};
       },
       nullptr, "text_channels.text_fits_declared_charset", pass()},
  };
  run_mutations(rows);
}

TEST(TextChannels, NotApplicableAndUndecidedRows) {
  // The number in each k name is the 1-based position, in the expected lists below, of the entry
  // that gives this reason.
  const std::string k5 =
      "an audio area's Track_Text block did not parse, so whether its used text channels carry any text could not be "
      "established";
  const std::string k6 = "an audio area's TOC did not parse, so its Text_Channels block could not be inspected";
  const std::string k8 =
      "an audio area's TOC did not parse, so the language codes of its text channels could not be judged";
  const std::string k11 =
      "a declared text channel's text could not be read, so its bytes could not be checked against the character set "
      "it declares";
  const std::string k12 =
      "a declared text channel's text could not be read, so its two-byte codes could not be checked against the table "
      "it declares";
  // Unlike a Mutation, a row here lists the outcome of the whole family. Its edit also receives
  // the layout, because a region that replaces a parsed record is given its byte offset and
  // length.
  struct Row {
    std::string name;
    kit::DiscSpec spec;
    std::function<void(read::Disc&, const kit::Layout&)> edit;
    std::vector<CheckOutcome> expected;
  };
  kit::DiscSpec nine = iso646_disc();
  // The spec keeps its one entry. With the Master count out of range, the entries that depend on
  // it are not applicable, while those that can judge the area's own channels still pass.
  nine.master.channels.count = 9;
  // Returns an edit that replaces the parsed TOC record of area a, the first in its list, with an
  // unparsed one-sector region. The image bytes stay valid; only the parsed view changes.
  const auto opaque_area_toc = [](std::size_t a) {
    return [a](read::Disc& d, const kit::Layout& l) {
      d.areas[a].toc_1[0] = read::OpaqueRegion{read::OpaqueKind::AreaToc, l.areas[a].toc1 * S, S};
    };
  };
  const auto opaque_master_text = [](read::Disc& d, const kit::Layout&) {
    for (auto& r : d.master)
      if (auto* t = r.get_if<read::MasterTextRegion>(); t && t->copy == read::MasterTextCopy::Primary) {
        r = read::OpaqueRegion{read::OpaqueKind::MasterText, 511 * S, S};
        // Stops after the first primary copy, so just one channel loses its text. The assignment
        // has also overwritten the object t points to, so t must not be used again.
        return;
      }
  };
  // An ordinary one-channel disc that still has its Track_Text when built. The edit below is what
  // makes the block unparsed.
  kit::DiscSpec no_track_text = iso646_disc();
  // The new region is complete before the assignment replaces the record, so reading t->block_len
  // is still valid. Using t afterwards would not be.
  const auto unparse_track_text = [](read::Disc& d, const kit::Layout& l) {
    for (auto& r : d.areas[0].toc_1)
      if (const auto* t = r.get_if<sacd_core::track_text::TrackText>())
        r = read::OpaqueRegion{read::OpaqueKind::TrackText, (l.areas[0].toc1 + l.areas[0].block.track_text) * S,
                               t->block_len};
  };
  // The rows separate na from undecided: clearing the areas leaves the area rules with nothing to
  // judge, whereas an unparsed area leaves them undecided with a reason.
  const Row rows[] = {
      {"9 Master channels", nine, nullptr,
       {fail("N_Text_Channels = 9 exceeds the spec maximum of 8"), na(), na(), na(), pass(), pass(), na(), pass(), na(),
        na(), na(), na()}},
      {"area 1's TOC unparsed", iso646_disc(), opaque_area_toc(0),
       {pass(), pass(), pass(), pass(), undecided(k5), undecided(k6), pass(), undecided(k8), pass(), pass(),
        undecided(k11), undecided(k12)}},
      {"the Master_Text of channel 1 unparsed", three_sets_disc(), opaque_master_text,
       {pass(), na(), pass(), na(), pass(), pass(), pass(), pass(), pass(), pass(), undecided(k11), undecided(k12)}},
      {"a Track_Text that did not parse", no_track_text, unparse_track_text,
       {pass(), pass(), pass(), pass(), undecided(k5), pass(), pass(), pass(), pass(), pass(), pass(), na()}},
      {"no areas", iso646_disc(), [](read::Disc& d, const kit::Layout&) { d.areas.clear(); },
       {pass(), pass(), pass(), pass(), na(), na(), pass(), pass(), pass(), pass(), pass(), na()}},
  };
  for (const auto& r : rows) {
    const kit::Image img = kit::build(r.spec);
    auto m = fixture::imaged(img.bytes, img.layout);
    // The edit needs the layout of this very image, so the image is built here and not inside the
    // fixture.
    if (r.edit) r.edit(m.disc, img.layout);
    const auto got = outcomes(m.disc, m.path);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(got[i], r.expected[i]) << r.name << ": " << tc::TABLE[i].id.text();
  }
}

// With area 1 unparsed, these two entries would be undecided, as the test above shows. A definite
// failure in a later area has to win, so a check may not return at the first area it cannot read.
TEST(TextChannels, AFailInArea2BeatsAnUndecidedArea1) {
  kit::DiscSpec spec = three_sets_disc();
  // Index 1 is channel 2, reported as Language_Code[2], and index 2 below is reported as
  // Character_Set_Code[3]. Each of the two entries must report its own defect and not the other's.
  spec.multichannel->channels.entries[1].language = "xx";
  spec.multichannel->channels.entries[2].charset_code = 9;
  const kit::Image img = kit::build(spec);
  auto m = fixture::imaged(img.bytes, img.layout);
  m.disc.areas[0].toc_1[0] = read::OpaqueRegion{read::OpaqueKind::AreaToc, img.layout.areas[0].toc1 * S, S};
  EXPECT_EQ(outcome_of(m.disc, "text_channels.area_valid"), fail("area Character_Set_Code[3] = 9 is outside 1..=7"));
  EXPECT_EQ(outcome_of(m.disc, "text_channels.language_code_iso639"),
            fail("the multichannel area's Language_Code[2] is \"xx\" ($7878), which is not an ISO 639 language code"));
}

}  // namespace

}  // namespace text_channels_test
