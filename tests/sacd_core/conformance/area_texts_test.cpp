// The Area_Text, Track_Text and TOC_Text families on clean kit images, broken
// blocks and hand-built discs.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "fixture.hpp"
#include "kit/bridge.hpp"
#include "sacd_core/conformance/area_texts.hpp"

namespace area_texts_test {

namespace {

namespace read = sacd_core::read;
using fixture::CheckOutcome;
using fixture::fail;
using fixture::io;
using fixture::na;
using fixture::Outcomes;
using fixture::pass;
using fixture::undecided;
using Toc = sacd_core::area_toc::AreaToc;
using Block = sacd_core::track_text::TrackText;

// Builds disc images with the kit, runs the checks numbered 88 to 107 on them, and compares the
// resulting map of entry id to outcome with a hand-written expectation. A clean image gives the
// starting outcomes; a broken copy must differ from it in the listed entries. Faults enter at
// three stages: in the spec before the build, in the image bytes before parsing, or in the parsed
// model afterwards. Later tests replace parsed regions with opaque ones or delete the image, to
// separate "undecided", "not applicable" and I/O outcomes from plain failures. S turns sector
// numbers into byte offsets.
constexpr std::uint64_t S = kit::kSector;
// Both bounds are inclusive. Entries 88 to 92 can be judged from the Area TOC alone, while 93 to
// 107 become not applicable when an area has no Track_Text.
constexpr std::size_t kFirst = 88, kLast = 107;

// Runs the whole range in one call, so a test also sees entries it did not mean to disturb. An
// empty path stands for a disc model without its image file.
Outcomes family(const read::Disc& disc, const std::optional<std::filesystem::path>& path,
                sacd_core::file::ReadObserver observer = {}) {
  return fixture::family(disc, path, kFirst, kLast, std::move(observer));
}

// Starting point for expectations; tests lay their exceptions over it with fixture::with, where
// the later map wins.
Outcomes all_pass() { return fixture::all_of(kFirst, kLast, pass()); }

// The outer list is indexed by text channel and the inner one by item, so {{{1, "Song"}, {2,
// "Band"}}} is one channel holding two items. An empty inner list means the track has no item in
// that channel.
kit::TrackSpec track(std::vector<std::vector<kit::TrackItem>> text) {
  kit::TrackSpec t;
  t.text = std::move(text);
  return t;
}

// One ISO 646 channel with an area description and two titled tracks.
kit::DiscSpec stereo_120() {
  kit::DiscSpec d;
  d.master.channels.entries = {{"en", 1}};
  d.stereo->channels.entries = {{"en", 1}};
  // A channel has four fields here, matching the four 2-byte pointers per channel in the 64-byte
  // table: 8 channels x 4 x 2 = 64.
  d.stereo->area_text = {{"Stereo", "(c) Kit", "", ""}};
  // The table rows rely on this shape: entries[0][0] has two items, with Text_Type 1 then 2, and
  // entries[0][1] has one. Changing it shifts the expected texts of several rows.
  d.stereo->tracks = {track({{{1, "Song"}, {2, "Band"}}}), track({{{1, "Other song"}}})};
  // Three sectors are 6144 bytes. With the heap at 4096, two sectors form the pointer zone and one
  // sector is left for the items.
  d.stereo->track_text_sectors = 3;
  d.stereo->track_text_heap = 4096;
  return d;
}

// Two areas at 1.30 with Shift_JIS and ISO 646 channels; the second area's
// tracks carry Copyright (Text_Type 8) items.
kit::DiscSpec two_areas_130() {
  kit::DiscSpec d;
  // The order fixes the channel numbers used in messages: locale 1 is Shift_JIS and locale 2 is
  // ISO 646.
  const std::vector<kit::TextChannel> ch{{"ja", 3}, {"en", 1}};
  d.master.channels.entries = ch;
  kit::AreaSpec a;
  a.channels.entries = ch;
  a.area_text = {{"\x89\xB9\x8A\x79", "", "", ""}, {"Text", "", "Text", ""}};
  // Track 2 has no item in channel 1, so this image also covers a matrix with an empty slot, whose
  // pointer must be 0.
  a.tracks = {track({{{1, "\x89\xB9"}}, {{1, "Lied"}, {8, "(c)"}}}), track({{}, {{4, "Bizet"}}})};
  a.track_text_sectors = 3;
  a.track_text_heap = 4096;
  // The stereo area takes its copy before channel_count changes. Both areas therefore share text
  // and tracks, Text_Type 8 item included, but the six channels reach just the multichannel one.
  d.stereo = a;
  a.channel_count = 6;
  d.multichannel = a;
  // Text_Type 8 is valid from 1.30 on, so with an earlier version this disc would fail
  // toc_text.text_type_valid.
  kit::set_version(d, 1, 30);
  return d;
}

// Expected both when the disc has no image path and when the Area TOC is unparsed, since either
// way the pointer zone cannot be reached.
const std::string kReservedUndecided =
    "the pointer-zone Reserved bytes of a Track_Text block could not be inspected: its Area TOC did not parse, or the "
    "block could not be located or read in the image";

// Runs every clean image twice, with and without its file, to pin down which entries need the
// image bytes and which are judged from the parsed model.
TEST(AreaTextChecks, CleanImages) {
  kit::DiscSpec v200 = stereo_120();
  kit::set_version(v200, 2, 0);
  // Type 8 goes after types 1 and 2, which keeps the items in increasing order, and version 2.00
  // allows it.
  v200.stereo->tracks[0].text[0].push_back({8, "(c)"});
  kit::DiscSpec bridge = kit::sample_disc();
  // The sample disc's areas get the same layout as the other specs, because the first non-zero
  // item pointer has to be 4096.
  for (auto* a : {&*bridge.stereo, &*bridge.multichannel}) {
    a->track_text_sectors = 3;
    a->track_text_heap = 4096;
  }
  ASSERT_TRUE(kit::add_bridge(bridge).has_value());
  // Two entries look at raw sectors. Without a file the signature check is not applicable, whereas
  // the reserved-bytes check is undecided; the other 18 keep their pass.
  const Outcomes without_path = {{"track_text.signature", na()},
                                 {"track_text.item_reserved_zero", undecided(kReservedUndecided)}};
  const std::pair<const char*, kit::DiscSpec> images[] = {
      {"stereo 1.20", stereo_120()}, {"two areas 1.30", two_areas_130()}, {"2.00", v200}, {"bridge", bridge}};
  for (const auto& [name, spec] : images) {
    SCOPED_TRACE(name);
    auto m = fixture::imaged(spec);
    EXPECT_EQ(family(m.disc, m.path), all_pass());
    EXPECT_EQ(family(m.disc, std::nullopt), fixture::with(all_pass(), without_path));
  }
}

// Returns a reference into the disc model, so a test edits the parsed TOC in place and the checks
// see the change. An area index that does not exist throws from at().
Toc& toc_of(read::Disc& d, std::size_t area = 0) { return fixture::first<Toc>(d.areas.at(area).toc_1); }
// Same access for the parsed Track_Text block. It has to be present, so tests that make the block
// opaque do not call this afterwards.
Block& block_of(read::Disc& d, std::size_t area = 0) { return fixture::first<Block>(d.areas.at(area).toc_1); }

// Stores the high byte first, as the pointer table does: 100 becomes 0x00 0x64. Writing past the
// end throws instead of growing the buffer.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b.at(at) = static_cast<std::uint8_t>(v >> 8);
  b.at(at + 1) = static_cast<std::uint8_t>(v);
}

// One broken disc and the outcomes it should change. The loop applies spec, patch and edit in that
// order and skips those left empty; changes is called for every row and must be set.
struct Row {
  std::string name;
  std::function<void(kit::DiscSpec&)> spec;
  // Alters the built image before it is parsed, so the fault is visible both to the parser and to
  // checks that read sectors.
  std::function<void(kit::Bytes&, const kit::Layout&)> patch;
  // Alters the parsed model while the file stays intact, which reaches states the builder or
  // parser might not produce.
  std::function<void(read::Disc&)> edit;
  // Gets the disc after the edit, so a row can quote positions and lengths taken from the model
  // instead of fixed numbers.
  std::function<Outcomes(const read::Disc&, const kit::Layout&)> changes;
  bool only_listed = false;  // judge only the listed entries
};

// Shared by the five TOC_Text entries; an unreadable item and an unparsed block give the same
// text.
const std::string kItemUndecided =
    "an audio area declares a Track_Text block that did not parse, or one of its TOC_Text items could not be read, so "
    "this rule could not be checked against it";
const std::string kBlockUndecided =
    "an audio area declares a Track_Text block that did not parse, so this rule could not be checked against it";
// Holds two placeholders, locale and track, filled in by the rows. Because it is not a
// compile-time constant, those calls wrap it in fmt::runtime.
const std::string kNoTerminator = "TOC_Text item [locale {}][track {}] Sp_String has no zero terminator (Zero_Special_Char)";

// Gives the five per-item entries one common outcome, for cases where all items are gone or none
// can be reached.
Outcomes item_entries(const CheckOutcome& o) {
  return {{"toc_text.text_type_valid", o},
          {"toc_text.padding1_space", o},
          {"toc_text.special_string_terminated", o},
          {"toc_text.padding2_zero", o},
          {"toc_text.length_multiple_4", o}};
}

// Table test in which a row breaks a disc in one way and lists every entry that should change,
// with its exact message. An empty list states that the variation is still allowed.
TEST(AreaTextChecks, EachBrokenRuleFailsWithItsText) {
  // Looks up the TOC and block when the row runs, on that row's own disc, so rows cannot affect
  // one another.
  const auto edit = [](std::function<void(Toc&, Block&)> f) {
    return [f](read::Disc& d) { f(toc_of(d), block_of(d)); };
  };
  // Wraps outcomes that are known in advance, for rows whose messages do not depend on the built
  // layout.
  const auto changes = [](Outcomes o) { return [o](const read::Disc&, const kit::Layout&) { return o; }; };
  // Limits are tried from both sides where possible: a Track_Text of 65536 bytes is exactly 32
  // sectors and passes, while 67584 bytes is 33 sectors and fails.
  const std::vector<Row> rows = {
      {"an Area_Text of 40 bytes", {}, {}, edit([](Toc& t, Block&) { t.area_text.resize(40); }),
       changes({{"area_text.four_ptrs_per_channel",
                 fail("Area_Text block is 40 bytes, too small for the 64-byte per-channel pointer table")},
                {"area_text.unused_ptr_zero",
                 fail("Area_Text channel 1 field 0 pointer is 208, so the field is declared present, but no "
                      "Special_String terminator was found at that offset - a pointer must be 0 exactly when its field "
                      "is absent")}})},
      {"a double-byte field whose only zero pair straddles two characters", {}, {},
       edit([](Toc& t, Block&) {
         // Byte 10 is the character set code of channel 1; 3 is the double-byte set, so the
         // terminator must be a zero pair aligned to a character.
         t.text_channels[10] = 3;
         // The heap starts at index 64, right after the pointer table. Filling it with a non-zero
         // byte removes every terminator.
         std::fill(t.area_text.begin() + 64, t.area_text.end(), 0x41);
         // Pointer 208 is index 64, so characters are the pairs (64, 65) and (66, 67). Zeros at 65
         // and 66 touch each other but leave one non-zero byte in both pairs, so neither ends the
         // string.
         t.area_text[65] = 0;
         t.area_text[66] = 0;
         // Bytes 2 and 3 are the pointer of field 1. Clearing it stops that field from being
         // declared present in a heap that no longer holds its terminator.
         put16(t.area_text, 2, 0);
       }),
       changes({{"area_text.unused_ptr_zero",
                 fail("Area_Text channel 1 field 0 pointer is 208, so the field is declared present, but no "
                      "Special_String terminator was found at that offset - a pointer must be 0 exactly when its field "
                      "is absent")}})},
      {"an unused channel's pointer slot", {}, {}, edit([](Toc& t, Block&) { t.area_text[9] = 1; }),
       changes({{"area_text.ptr_zone_reserved_zero",
                 fail("Area_Text unused-channel pointer slots (bytes 8..64, sector 152..208) are non-zero")}})},
      {"N_Text_Channels 0 with pointers", {}, {}, edit([](Toc& t, Block&) { t.text_channels[0] = 0; }),
       changes({{"area_text.ptr_zone_reserved_zero",
                 fail("Area_Text unused-channel pointer slots (bytes 0..64, sector 144..208) are non-zero")}})},
      // All eight channels count as used: no slot is reserved, and the last
      // slot is judged as channel 8's pointer.
      {"N_Text_Channels 9 inspects no slot", {}, {},
       edit([](Toc& t, Block&) {
         t.text_channels[0] = 9;
         // Byte 63 is the low half of the last slot: (7 x 4 + 3) x 2 = 62, so bytes 62 and 63 read
         // as pointer 1 for channel 8, field 3.
         t.area_text[63] = 1;
       }),
       changes({{"area_text.ptr_in_range",
                 fail("Area_Text channel 8 field 3 pointer 1 is outside the heap range 208..2048")}})},
      {"a pointer of 100", {}, {}, edit([](Toc& t, Block&) { put16(t.area_text, 0, 100); }),
       changes({{"area_text.ptr_in_range",
                 fail("Area_Text channel 1 field 0 pointer 100 is outside the heap range 208..2048")}})},
      {"Track_Text_Ptr naming another sector", {}, {},
       edit([](Toc& t, Block&) { t.list_pointers.track_text_ptr = 1; }),
       changes({{"track_text.signature",
                 fail("Track_Text block at LSN 545 does not start with the \"SACDTTxt\" signature")},
                {"track_text.item_reserved_zero", fail("Track_Text ptr-zone Reserved (bytes 12..4096) is non-zero")}})},
      {"a Track_Text of 67584 bytes", {}, {}, edit([](Toc&, Block& b) { b.block_len = 67584; }),
       changes({{"track_text.max_32_sectors",
                 fail("Track_Text length is 67584 bytes - must be an integer number of sectors, at most 32")}})},
      {"a Track_Text of 65536 bytes", {}, {}, edit([](Toc&, Block& b) { b.block_len = 65536; }), changes({})},
      {"a Track_Text of 0 bytes", {}, {}, edit([](Toc&, Block& b) { b.block_len = 0; }),
       [](const read::Disc& d, const kit::Layout&) {
         // The const_cast is there because the lookup helper takes a mutable disc; nothing is
         // written. With a length of 0 the heap range becomes 4096..0, so the first pointer falls
         // outside it as well.
         const auto& e = fixture::first<Block>(const_cast<read::Disc&>(d).areas[0].toc_1).entries[0][0];
         return Outcomes{{"track_text.max_32_sectors",
                          fail("Track_Text length is 0 bytes - must be an integer number of sectors, at most 32")},
                         {"track_text.item_ptr_in_range",
                          fail(fmt::format("Track_Text_Item_Ptr[1][1] = {} is outside the heap range 4096..0",
                                           e->position))}};
       }},
      {"no entry holds an item", {}, {},
       edit([](Toc&, Block& b) {
         // Items are removed but the slots and their positions stay. Pointer 4096 thus belongs to
         // an entry with N_Items 0, which breaks the pointer rule along with the count rule.
         for (auto& list : b.entries)
           for (auto& slot : list)
             if (slot) slot->entry.fields.clear();
       }),
       changes(fixture::with(item_entries(na()),
                             {{"track_text.present_has_item", fail("Track_Text is present but contains no Text_Item")},
                              {"track_text.item_ptr_zero_iff_no_item",
                               fail("Track_Text_Item_Ptr[1][1] = 4096 but N_Items = 0 - a pointer must be 0 exactly "
                                    "when no Text_Item is available")},
                              {"track_text.n_items_range", fail("N_Items[1][1] = 0 is outside 1..=10")}}))},
      {"a 2x[12, 11] matrix", {}, {},
       edit([](Toc&, Block& b) {
         // Copied out first, because the next assignment destroys the old matrix.
         auto first = b.entries[0][0];
         // Channel 1 gets 12 tracks and channel 2 gets 11. The declared counts below say 2 x 12,
         // so the short second row is the mismatch.
         b.entries = {std::vector<sacd_core::track_text::EntrySlot>(12), std::vector<sacd_core::track_text::EntrySlot>(11)};
         // Putting the first entry back keeps an item in the block and leaves 4096 as the first
         // non-zero pointer, so those rules still pass.
         b.entries[0][0] = first;
         b.n_text_channels = 2;
         b.n_tracks = 12;
       }),
       changes({{"track_text.item_ptr_matrix_channel_major",
                 fail("Track_Text pointer matrix shape 2x[12, 11] does not match N_Text_Channels 2 x N_Tracks 12 "
                      "channel-major")}})},
      {"the first present entry after 4096", {}, {}, edit([](Toc&, Block& b) { b.entries[0][0].reset(); }),
       [](const read::Disc& d, const kit::Layout&) {
         // With slot [0][0] emptied, track 2's entry is the first present one, and its position is
         // the number the message must quote.
         const auto& e = fixture::first<Block>(const_cast<read::Disc&>(d).areas[0].toc_1).entries[0][1];
         return Outcomes{{"track_text.first_nonzero_ptr_4096",
                          fail(fmt::format("first non-zero Track_Text_Item_Ptr is {}, must be 4096", e->position))}};
       }},
      {"a heap that ends at 4096", {}, {}, edit([](Toc&, Block& b) { b.block_len = 4096; }),
       changes({{"track_text.item_ptr_in_range",
                 fail("Track_Text_Item_Ptr[1][1] = 4096 is outside the heap range 4096..4096")}})},
      {"11 items", {}, {},
       edit([](Toc&, Block& b) {
         // Repeating the last item brings the count from 2 to 11, one above the limit of 10, and
         // equal types still satisfy the non-decreasing order.
         auto& fields = b.entries[0][0]->entry.fields;
         while (fields.size() < 11) fields.push_back(fields.back());
       }),
       changes({{"track_text.n_items_range", fail("N_Items[1][1] = 11 is outside 1..=10")}}), true},
      {"an entry's reserved byte", {}, {}, edit([](Toc&, Block& b) { b.entries[0][1]->entry.reserved[2] = 1; }),
       changes({{"track_text.item_reserved_zero",
                 fail("Track_Text entry [1][2] 3-byte Reserved after N_Items is non-zero")}})},
      {"a non-zero byte in the pointer zone", {},
       [](kit::Bytes& b, const kit::Layout& l) {
         // Sector of the area's TOC plus the block's sector offset inside it, turned into bytes.
         // Offset 3000 lies in the reserved range 12..4096, which starts after an 8-byte signature
         // and two 2-byte pointers.
         kit::patch(b, (l.areas[0].toc1 + l.areas[0].block.track_text) * S + 3000, "x");
       },
       {},
       changes({{"track_text.item_reserved_zero", fail("Track_Text ptr-zone Reserved (bytes 12..4096) is non-zero")}})},
      {"items out of Text_Type order", {}, {},
       edit([](Toc&, Block& b) {
         // Swapping types 1 and 2 gives 2 then 1, the order quoted in the message.
         auto& f = b.entries[0][0]->entry.fields;
         std::swap(f[0], f[1]);
       }),
       changes({{"track_text.items_increasing_text_type",
                 fail("Track_Text[1][1] Text_Items are not in increasing (non-decreasing) Text_Type order (0x02 then "
                      "0x01)")}})},
      {"Text_Type 8 on a 1.20 disc", [](kit::DiscSpec& d) { d.stereo->tracks[1].text[0].push_back({8, "(c)"}); }, {},
       {},
       changes({{"toc_text.text_type_valid",
                 fail("TOC_Text item [locale 1][track 2] Text_Type 0x08 is Reserved - valid values are 1..=7 or "
                      "129..=135 - 8 / 136 (Copyright) were added in version 1.30, and this disc declares an earlier "
                      "one")}})},
      {"Text_Type 0x89 on a 1.30 disc", [](kit::DiscSpec& d) { kit::set_version(d, 1, 30); }, {},
       edit([](Toc&, Block& b) { b.entries[0][1]->entry.fields[0].field_type = 0x89; }),
       changes({{"toc_text.text_type_valid",
                 fail("TOC_Text item [locale 1][track 2] Text_Type 0x89 is Reserved - valid values are 1..=8 or "
                      "129..=136")}})},
      {"Padding1 0x21", {}, {}, edit([](Toc&, Block& b) { b.entries[0][1]->entry.fields[0].marker = 0x21; }),
       changes({{"toc_text.padding1_space",
                 fail("TOC_Text item [locale 1][track 2] Padding1 is 0x21, must be 0x20 (one space)")}})},
      {"a text one byte short of its terminator", {}, {},
       edit([](Toc&, Block& b) { b.entries[0][0]->entry.fields[0].text.pop_back(); }),
       changes({{"toc_text.special_string_terminated", fail(fmt::format(fmt::runtime(kNoTerminator), 1, 1))}})},
      {"a text two bytes short of its terminator", {}, {},
       edit([](Toc&, Block& b) {
         // Two bytes take the terminator and the character before it, so Padding2 is expected to
         // fail too. The row above drops one byte and expects Padding2 to stay clean.
         auto& text = b.entries[0][0]->entry.fields[0].text;
         text.resize(text.size() - 2);
       }),
       changes({{"toc_text.special_string_terminated", fail(fmt::format(fmt::runtime(kNoTerminator), 1, 1))},
                {"toc_text.padding2_zero",
                 fail("TOC_Text item [locale 1][track 1] Padding2 is non-zero - all bytes must be zero")}})},
      {"an unterminated item after an unreadable one", {}, {},
       edit([](Toc&, Block& b) {
         // 4096 + 3000 = 7096 runs past the 6144-byte block, so this item cannot be read. The
         // checks must carry on to track 2, whose missing terminator is a definite failure;
         // Padding2 has no failure to report and ends undecided.
         b.entries[0][0]->entry.fields[0].text.assign(3000, 'x');
         b.entries[0][1]->entry.fields[0].text.pop_back();
       }),
       changes({{"toc_text.special_string_terminated", fail(fmt::format(fmt::runtime(kNoTerminator), 1, 2))},
                {"toc_text.padding2_zero", undecided(kItemUndecided)}}),
       true},
      {"an item length that is not a multiple of 4", {}, {},
       edit([](Toc&, Block& b) { b.entries[0][1]->position += 1; }),
       [](const read::Disc& d, const kit::Layout&) {
         // Track 2 holds the last item of the list, so back() is the one whose start moved by a
         // byte, and its encoded length comes from the edited model.
         const auto items = fixture::first<Block>(const_cast<read::Disc&>(d).areas[0].toc_1).toc_text_items();
         return Outcomes{{"toc_text.length_multiple_4",
                          fail(fmt::format("TOC_Text item [locale 1][track 2] length {} is not a multiple of 4 bytes",
                                           items.back().encoded_len))}};
       },
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    kit::DiscSpec spec = stereo_120();
    if (row.spec) row.spec(spec);
    kit::Image img = kit::build(spec);
    // Parsed from the bytes before the patch. The baseline includes the row's spec change, so
    // outcomes that depend on the disc version need not be repeated in the row.
    auto clean = fixture::imaged(img.bytes);
    Outcomes baseline = family(clean.disc, clean.path);
    if (row.patch) row.patch(img.bytes, img.layout);
    // Has to follow the patch, or the parsed model and the file would both lack the fault.
    auto m = fixture::imaged(img.bytes);
    if (row.edit) row.edit(m.disc);
    // Called after the edit because some rows read the edited positions back.
    const Outcomes expected = row.changes(m.disc, img.layout);
    Outcomes got = family(m.disc, m.path);
    if (row.only_listed) {
      // These rows have side effects on other entries that are left unjudged.
      for (const auto& [id, o] : expected) EXPECT_EQ(got.at(id), o) << id;
    } else {
      // Compares all 20 entries, so an unexpected side effect fails the row.
      EXPECT_EQ(got, fixture::with(baseline, expected));
    }
  }
}

// Covers the outcomes other than a plain failure: a structure that was declared but not parsed,
// one that is absent, and the order of precedence between two areas.
TEST(AreaTextChecks, UndecidedAndNotApplicableRows) {
  {
    SCOPED_TRACE("Track_Text_Ptr 37 over a block that did not parse");
    auto m = fixture::imaged(stereo_120());
    // Makes the block opaque while the Area TOC stays parsed, so the Area_Text entries keep
    // passing.
    for (auto& r : m.disc.areas[0].toc_1)
      if (r.get_if<Block>()) r = read::OpaqueRegion{read::OpaqueKind::TrackText, 0, 3 * S};
    toc_of(m.disc).list_pointers.track_text_ptr = 37;
    // Built up in layers, later ones winning: the block text for 94 to 102, the item text for the
    // five item entries, then the two entries that have an outcome of their own.
    Outcomes expected = fixture::with(fixture::with(fixture::all_of(94, 102, undecided(kBlockUndecided)), item_entries(undecided(kItemUndecided))),
                                      {{"track_text.signature",
                                        undecided("an audio area declares a Track_Text block whose sector could not be "
                                                  "located, so its signature could not be read")},
                                       {"track_text.item_reserved_zero", na()}});
    EXPECT_EQ(family(m.disc, m.path), fixture::with(fixture::all_of(88, 92, pass()), expected));
  }
  {
    SCOPED_TRACE("no Track_Text and a zero pointer");
    kit::DiscSpec d = stereo_120();
    // Leaving Track_Text out of the block order makes its absence genuine, so entries 93 to 107
    // are not applicable instead of undecided.
    d.stereo->order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl};
    auto m = fixture::imaged(d);
    EXPECT_EQ(family(m.disc, m.path), fixture::with(fixture::all_of(88, 92, pass()), fixture::all_of(93, 107, na())));
  }
  {
    SCOPED_TRACE("an unparsed Area TOC");
    auto m = fixture::imaged(stereo_120());
    // Region 0 is the Area TOC itself. Without it neither the Area_Text nor the declared
    // Track_Text can be established.
    m.disc.areas[0].toc_1[0] = read::OpaqueRegion{read::OpaqueKind::AreaToc, 544 * S, S};
    const auto got = family(m.disc, m.path);
    EXPECT_EQ(got.at("area_text.always_present"),
              undecided("an audio area's TOC did not parse, so its Area_Text could not be reached and this rule could "
                        "not be checked against it"));
    EXPECT_EQ(got.at("track_text.max_32_sectors"), undecided(kBlockUndecided));
    EXPECT_EQ(got.at("toc_text.padding1_space"), undecided(kItemUndecided));
    EXPECT_EQ(got.at("track_text.item_reserved_zero"), undecided(kReservedUndecided));
  }
  {
    SCOPED_TRACE("a failure in area 2 beats an undecided area 1");
    auto m = fixture::imaged(two_areas_130());
    m.disc.areas[0].toc_1[0] = read::OpaqueRegion{read::OpaqueKind::AreaToc, 544 * S, S};
    // Channel 2, track 1 of the second area. Area 1 alone would give "undecided", but a proven
    // failure must win even though it is found later.
    block_of(m.disc, 1).entries[1][0]->entry.fields[0].marker = 0;
    EXPECT_EQ(family(m.disc, m.path).at("toc_text.padding1_space"),
              fail("TOC_Text item [locale 2][track 1] Padding1 is 0x00, must be 0x20 (one space)"));
  }
}

TEST(AreaTextChecks, PointerZoneReadsAndReadFailures) {
  namespace tt = sacd_core::conformance::checks::track_text_block;
  {
    SCOPED_TRACE("a pointer table that fills the first 4096 bytes reads nothing");
    auto m = fixture::imaged(stereo_120());
    // 9 channels x 255 tracks x 2 bytes plus the 8-byte signature is 4598, more than 4096, so no
    // reserved byte remains to inspect.
    block_of(m.disc).n_text_channels = 9;
    block_of(m.disc).n_tracks = 255;
    std::size_t reads = 0;
    // The callback counts reads. The check is called directly because other entries of the family,
    // such as the signature, need the file and would disturb the counts.
    const fixture::ConformanceCtx ctx(m.disc, m.path, {}, [&](std::uint64_t, std::size_t) { ++reads; });
    EXPECT_EQ(tt::item_reserved_zero(ctx), pass());
    EXPECT_EQ(reads, 0U);
    EXPECT_EQ(ctx.opens(), 0U);
  }
  {
    SCOPED_TRACE("a removed file");
    auto m = fixture::imaged(stereo_120());
    // The model was parsed beforehand, so just the checks that go back to the file notice. A path
    // that fails to open is an I/O outcome, unlike having no path at all.
    std::filesystem::remove(m.path);
    const auto got = family(m.disc, m.path);
    EXPECT_EQ(got.at("track_text.signature"), io("open failed: NotFound"));
    EXPECT_EQ(got.at("track_text.item_reserved_zero"), io("open failed: NotFound"));
  }
}

}  // namespace

}  // namespace area_texts_test
