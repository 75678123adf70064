/*
 * Exercises edits of a parsed Track Text record: setting and clearing fields, adding and removing
 * channels, growing the block and creating a blank one. Most tests build raw block bytes, parse
 * them, edit the record and then compare its entries, positions, heap and padding with sizes
 * worked out by hand. Emitting the record and parsing the result again shows that pointers and
 * heap still agree. Refused edits are compared with a copy taken beforehand, since a refusal must
 * change nothing. One test carries an edit through a whole disc image and back.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/records/track_text.hpp"

using namespace sacd_core::track_text;
using sacd_core::edit_types::EditError;
using sacd_core::text::CharSet;

namespace {

using Items = std::vector<std::pair<std::uint8_t, std::string>>;

// A block of `sectors` with the entries laid down densely, channel-major,
// from the first 4-aligned byte after the pointer table.
std::vector<std::uint8_t> dense_block(std::size_t sectors, std::size_t n_tr,
                                      const std::vector<std::vector<Items>>& per_channel,
                                      const std::vector<CharSet>& cs) {
  // The zero fill does part of the work: a pointer left at 0 means no entry, and terminators,
  // alignment bytes and the space behind the last entry are never written. The caller must ask for
  // enough sectors, as nothing below checks the size.
  std::vector<std::uint8_t> b(sectors * 2048, 0);
  std::copy_n("SACDTTxt", 8, b.begin());
  // Rounds the end of the pointer table up to a multiple of 4. One channel of one track ends at 8
  // + 2 = 10 and gives 12; one channel of two tracks ends at 12 and stays there.
  std::size_t at = (8 + 2 * per_channel.size() * n_tr + 3) / 4 * 4;
  for (std::size_t c = 0; c < per_channel.size(); ++c) {
    const std::size_t w = cs[c].terminator_width();
    for (std::size_t t = 0; t < n_tr; ++t) {
      const Items& items = per_channel[c][t];
      if (items.empty()) continue;
      // Pointers are big-endian byte offsets from the start of the block, with all tracks of
      // channel 0 first. With two tracks, channel 1 track 0 has index 2 and its pointer is at byte
      // 12.
      b[8 + 2 * (c * n_tr + t)] = static_cast<std::uint8_t>(at >> 8);
      b[9 + 2 * (c * n_tr + t)] = static_cast<std::uint8_t>(at);
      // The count byte is followed by three bytes left at zero, so the items begin 4 bytes into
      // the entry.
      b[at] = static_cast<std::uint8_t>(items.size());
      std::size_t p = at + 4;
      for (const auto& [type, text] : items) {
        b[p] = type;
        b[p + 1] = 0x20;
        std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(p + 2));
        // The item size covers type, marker, text and terminator, rounded up to 4: "Perf" takes 2
        // + 4 + 1 = 7, so 8 bytes. This keeps each following entry aligned as well.
        p += item_size(text.size(), w);
      }
      at = p;
    }
  }
  return b;
}

std::vector<std::vector<Items>> empty_grid(std::size_t n_ch, std::size_t n_tr) {
  return std::vector<std::vector<Items>>(n_ch, std::vector<Items>(n_tr));
}

TrackText parsed(const std::vector<std::uint8_t>& block, std::uint8_t n_tr, const std::vector<CharSet>& cs) {
  // The block does not state its channel or track count, so both are passed in, the channel count
  // as the number of character sets. A refusal fails the test and gives back a default record.
  auto r = TrackText::parse(block, static_cast<std::uint8_t>(cs.size()), n_tr, cs);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
  return r ? *r : TrackText{};
}

std::vector<std::pair<std::uint8_t, std::string>> items_of(const TrackText& tt, std::size_t c, std::size_t t) {
  std::vector<std::pair<std::uint8_t, std::string>> out;
  // A missing entry gives the same empty list as one without fields. The strings are the stored
  // bytes in the channel's set, not decoded text, and the markers are left out.
  if (!tt.entries[c][t]) return out;
  for (const auto& f : tt.entries[c][t]->entry.fields) out.emplace_back(f.field_type, std::string(f.text.begin(), f.text.end()));
  return out;
}

// The record's emitted block must re-parse into the same entries: proof that
// the heap and the positions agree.
void expect_consistent(const TrackText& tt) {
  auto bytes = tt.emit();
  ASSERT_TRUE(bytes.has_value()) << bytes.error().display();
  // Counts and character sets come from the record, because parse needs them and the block does
  // not carry them.
  auto again = TrackText::parse(*bytes, tt.n_text_channels, tt.n_tracks, tt.charsets);
  ASSERT_TRUE(again.has_value()) << again.error().display();
  // The slots hold positions as well as fields, so an entry that was emitted at another offset
  // fails here even if its text is intact.
  EXPECT_EQ(again->entries, tt.entries);
}

std::string sacd_text(const EditError& e) {
  const auto* s = e.get_if<EditError::Sacd>();
  // An error of another kind becomes a marked string, so the comparison fails with a readable
  // message instead of a null dereference.
  return s != nullptr ? s->text : "<not Sacd: " + e.debug() + ">";
}

const std::vector<CharSet> kLatin1{CharSet::Iso8859_1};

TEST(TrackTextEdit, TitleCreatesReplacesAndRemovesTheEntry) {
  TrackText tt = parsed(dense_block(1, 2, {{{{2, "Perf"}}, {}}}, kLatin1), 2, kLatin1);
  // All bytes behind the pointer table: 2048 - 12 = 2036. Heap and padding share them, so whatever
  // one gains the other must lose.
  const std::size_t budget = tt.block_len - tt.first_entry_offset;

  ASSERT_TRUE(tt.set_entry_field(0, 1, TrackField::Title, "Hello", CharSet::Iso8859_1).has_value());
  ASSERT_TRUE(tt.entries[0][1].has_value());
  // The first entry (4 + 8) is followed by the new one: 4 + round_up_4(2 + 5 + 1).
  EXPECT_EQ(tt.entries[0][1]->position, tt.first_entry_offset + 12);
  EXPECT_EQ(tt.heap.size(), 12U + 4 + 8);
  EXPECT_EQ(tt.padding_count, budget - tt.heap.size());
  expect_consistent(tt);

  // Replacing keeps the item where it is in the order.
  ASSERT_TRUE(tt.set_entry_field(0, 0, TrackField::Title, "T", CharSet::Iso8859_1).has_value());
  ASSERT_TRUE(tt.set_entry_field(0, 0, TrackField::Title, "Longer title", CharSet::Iso8859_1).has_value());
  EXPECT_EQ(items_of(tt, 0, 0), (Items{{1, "Longer title"}, {2, "Perf"}}));

  // Clearing the only item removes the entry; clearing Title keeps Performer.
  ASSERT_TRUE(tt.set_entry_field(0, 1, TrackField::Title, "", CharSet::Iso8859_1).has_value());
  EXPECT_FALSE(tt.entries[0][1].has_value());
  ASSERT_TRUE(tt.set_entry_field(0, 0, TrackField::Title, "", CharSet::Iso8859_1).has_value());
  EXPECT_EQ(items_of(tt, 0, 0), (Items{{2, "Perf"}}));
  expect_consistent(tt);
  auto bytes = tt.emit();
  ASSERT_TRUE(bytes.has_value());
  // With each edit undone, the block must equal the first one byte for byte. Space given up by the
  // removed items therefore has to be zero again, and so does the pointer of track 1.
  EXPECT_EQ(*bytes, dense_block(1, 2, {{{{2, "Perf"}}, {}}}, kLatin1));
}

TEST(TrackTextEdit, NewItemsGoInTextTypeOrder) {
  // Three sectors are used because a block without entries has its heap start at 4096, which one
  // or two sectors would leave no room behind.
  TrackText tt = parsed(dense_block(3, 1, empty_grid(1, 1), kLatin1), 1, kLatin1);
  ASSERT_TRUE(tt.set_entry_field(0, 0, TrackField::TitlePhonetic, "tp", CharSet::Iso8859_1).has_value());
  ASSERT_TRUE(tt.set_entry_field(0, 0, TrackField::Composer, "co", CharSet::Iso8859_1).has_value());
  ASSERT_TRUE(tt.set_entry_field(0, 0, TrackField::Title, "ti", CharSet::Iso8859_1).has_value());
  // The order follows the type byte, not the order of the calls: 1, 4, then 0x81, so the phonetic
  // item ends up behind the plain ones.
  EXPECT_EQ(items_of(tt, 0, 0), (Items{{1, "ti"}, {4, "co"}, {0x81, "tp"}}));
  for (const auto& f : tt.entries[0][0]->entry.fields) EXPECT_EQ(f.marker, 0x20);
}

TEST(TrackTextEdit, TenItemCapRefusesOnlyAnEleventhField) {
  Items ten;
  // Types 1 to 8 and the two phonetic ones below make ten items, the most an entry may hold.
  for (std::uint8_t k = 1; k <= 8; ++k) ten.emplace_back(k, "x");
  ten.emplace_back(0x81, "x");
  ten.emplace_back(0x82, "x");
  TrackText tt = parsed(dense_block(1, 3, {{{}, {}, ten}}, kLatin1), 3, kLatin1);
  const TrackText before = tt;

  auto r = tt.set_entry_field(0, 2, TrackField::ComposerPhonetic, "new", CharSet::Iso8859_1);
  ASSERT_FALSE(r.has_value());
  // The track is reported counted from 1, so index 2 appears as 3.
  EXPECT_EQ(r.error(), EditError(EditError::TrackTextItemsCapExceeded{3, 10}));
  EXPECT_EQ(tt, before);

  // Replacing an item leaves the count at ten and is allowed. Clearing one brings it down to nine,
  // which makes room for the field refused above.
  ASSERT_TRUE(tt.set_entry_field(0, 2, TrackField::Arranger, "replaced", CharSet::Iso8859_1).has_value());
  ASSERT_TRUE(tt.set_entry_field(0, 2, TrackField::Copyright, "", CharSet::Iso8859_1).has_value());
  EXPECT_EQ(tt.entries[0][2]->entry.fields.size(), 9U);
  // With nine items the new field fits again.
  ASSERT_TRUE(tt.set_entry_field(0, 2, TrackField::ComposerPhonetic, "new", CharSet::Iso8859_1).has_value());
  expect_consistent(tt);
}

TEST(TrackTextEdit, OverBudgetIsRefusedAndLeavesTheRecordAsItWas) {
  // Budget 100: four entries of 24, 24, 24 and 28 bytes from byte 16, and
  // trailing bytes from byte 116 to the block's last byte (no padding).
  const std::string t15(15, 'p'), t19(19, 'q');
  // Fifteen characters take 4 + round_up_4(2 + 15 + 1) = 24 bytes, nineteen take 4 + round_up_4(2
  // + 19 + 1) = 28, so the sum is 3 * 24 + 28 = 100.
  std::vector<std::vector<Items>> grid{{{{2, t15}}, {{2, t15}}, {{2, t15}}, {{2, t19}}}};
  auto block = dense_block(2, 4, grid, kLatin1);
  // A nonzero byte directly behind the last entry leaves no run of zeros to count as padding.
  // Everything from here on is preserved as trailing data that an edit may not use.
  block[116] = 0xEE;
  block[4095] = 0x77;
  TrackText tt = parsed(block, 4, kLatin1);
  ASSERT_EQ(tt.first_entry_offset, 16U);
  ASSERT_EQ(tt.heap.size(), 100U);
  ASSERT_EQ(tt.padding_count, 0U);
  const TrackText before = tt;
  // A new 1-byte Title item needs round_up_4(2 + 1 + 1) = 4 more bytes.
  auto r = tt.set_entry_field(0, 0, TrackField::Title, "x", CharSet::Iso8859_1);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), EditError(EditError::FieldTooLong{"TrackText.block", 104, 100})) << r.error().debug();
  EXPECT_EQ(tt, before);
  // A change that keeps the size fits exactly, and the trailing bytes stay behind the heap.
  ASSERT_TRUE(tt.set_entry_field(0, 3, TrackField::Performer, std::string(18, 'r'), CharSet::Iso8859_1));
  auto bytes = tt.emit();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ((*bytes)[116], 0xEE);
  EXPECT_EQ((*bytes)[4095], 0x77);
}

TEST(TrackTextEdit, RefusalsOfSetEntryField) {
  TrackText tt = parsed(dense_block(1, 2, {{{{1, "a"}}, {}}}, kLatin1), 2, kLatin1);
  const TrackText before = tt;
  struct Case {
    std::uint8_t channel;
    std::size_t track;
    std::string text;
    CharSet cs;
    EditError expected;
  };
  // Channels are reported as given, counted from 0, but tracks from 1: index 2 of two tracks
  // becomes 3. The text is UTF-8, so the bytes C3 A9 are reported as the single character U+00E9.
  // A reserved set refuses even a plain letter and names no character.
  const Case cases[] = {
      {1, 0, "x", CharSet::Iso8859_1, EditError::LocaleOutOfRange{1, 1}},
      {0, 2, "x", CharSet::Iso8859_1, EditError::TrackOutOfRange{3, 2}},
      // An 8-bit track number saturates instead of wrapping to 0.
      {0, 255, "x", CharSet::Iso8859_1, EditError::TrackOutOfRange{255, 2}},
      {0, 1000, "x", CharSet::Iso8859_1, EditError::TrackOutOfRange{255, 2}},
      {0, 0, "caf\xC3\xA9", CharSet::Iso646,
       EditError::CharacterNotInCharset{"TrackText.Title", U'\u00E9', 1, std::nullopt}},
      {0, 0, "x", CharSet::Reserved(9), EditError::CharacterNotInCharset{"TrackText.Title", U'\0', 9, std::nullopt}},
  };
  for (const auto& c : cases) {
    auto r = tt.set_entry_field(c.channel, c.track, TrackField::Title, c.text, c.cs);
    ASSERT_FALSE(r.has_value()) << c.expected.debug();
    EXPECT_EQ(r.error(), c.expected);
    // One record serves all cases, so a refusal that changed it would also spoil the cases that
    // follow.
    EXPECT_EQ(tt, before);
  }
  auto r = tt.set_entry_field(0, 0, TrackField::ArrangerPhonetic, "\x1B", CharSet::Iso646);
  ASSERT_FALSE(r.has_value());
  // The error names the field that was being set, not a fixed one.
  EXPECT_EQ(r.error().get_if<EditError::CharacterNotInCharset>()->field, "TrackText.ArrangerPhonetic");
}

TEST(TrackTextEdit, DoubleByteItemsUseTwoByteTerminators) {
  const std::vector<CharSet> cs{CharSet::Iso8859_1, CharSet::Big5};
  auto grid = empty_grid(2, 1);
  // This entry takes 4 + round_up_4(2 + 2 + 1) = 12 bytes, the 12 in the heap sizes below. The
  // entry of channel 1 is packed behind it.
  grid[0][0] = {{1, "en"}};
  TrackText tt = parsed(dense_block(1, 1, grid, cs), 1, cs);
  // "AB" in Big5 is stored as its full-width codes A2 CF A2 D0: 2 + 4 + 2 = 8 bytes.
  ASSERT_TRUE(tt.set_entry_field(1, 0, TrackField::Title, "AB", CharSet::Big5).has_value());
  ASSERT_TRUE(tt.entries[1][0].has_value());
  EXPECT_EQ(tt.entries[1][0]->entry.fields[0].text, (std::vector<std::uint8_t>{0xA2, 0xCF, 0xA2, 0xD0}));
  EXPECT_EQ(tt.heap.size(), 12U + 4 + 8);
  // Three characters are six bytes: 2 + 6 + 2 = 10, rounded to 12.
  ASSERT_TRUE(tt.set_entry_field(1, 0, TrackField::TitlePhonetic, "abc", CharSet::Big5).has_value());
  // The second item joins the existing entry, so it adds only its own 12 bytes and no further
  // 4-byte entry head.
  EXPECT_EQ(tt.heap.size(), 12U + 4 + 8 + 12);
  expect_consistent(tt);
  auto decoded = tt.read_entry_field_decoded(1, 0, TrackField::Title, CharSet::Big5, 0);
  // Two levels are checked: the outer one says that the read succeeded, the inner one that the
  // entry has such a field.
  ASSERT_TRUE(decoded && decoded->has_value());
  EXPECT_EQ(**decoded, "\xEF\xBC\xA1\xEF\xBC\xA2");  // full-width A and B

  // Writing into a channel under a new set changes the channel's set.
  TrackText jp = parsed(dense_block(3, 1, empty_grid(1, 1), kLatin1), 1, kLatin1);
  // The channel is still empty, so no stored text has to be converted when its set changes.
  ASSERT_TRUE(jp.set_entry_field(0, 0, TrackField::Title, "\xE6\x97\xA5\xE6\x9C\xAC", CharSet::RisShiftJis).has_value());
  EXPECT_EQ(jp.charsets, std::vector<CharSet>{CharSet::RisShiftJis});
  EXPECT_EQ(jp.entries[0][0]->entry.fields[0].text, (std::vector<std::uint8_t>{0x93, 0xFA, 0x96, 0x7B}));
  expect_consistent(jp);
}

TEST(TrackTextEdit, RepackRefusesBrokenInvariants) {
  // Two channels of three tracks need a table of 8 + 2 * 2 * 3 = 20 bytes, which is the first
  // entry offset passed in most calls below. The other two numbers are the length of the trailing
  // bytes and the block length.
  std::vector<std::vector<EntrySlot>> grid(2, std::vector<EntrySlot>(3));
  const std::vector<CharSet> two(2, CharSet::Iso8859_1);
  auto text_of = [](const std::expected<Repacked, EditError>& r) {
    return r ? std::string("<repacked>") : sacd_text(r.error());
  };
  EXPECT_EQ(text_of(repack_into_vec(grid, two, RepackEdit{2, 0, std::nullopt}, 20, 0, 2048)),
            "TrackText repack invariant: the edit at locale 2, track 0 is outside the entries grid (2 locale(s), no "
            "track(s) in that locale)");
  EXPECT_EQ(text_of(repack_into_vec(grid, two, RepackEdit{1, 3, std::nullopt}, 20, 0, 2048)),
            "TrackText repack invariant: the edit at locale 1, track 3 is outside the entries grid (2 locale(s), 3 "
            "track(s) in that locale)");
  EXPECT_EQ(text_of(repack_into_vec(grid, std::vector<CharSet>(1, CharSet::Iso646), std::nullopt, 20, 0, 2048)),
            "TrackText repack invariant: charsets.len() = 1 but entries.len() = 2 (per-locale charset table must "
            "match the entries grid)");
  // 2000 + 49 = 2049 is one byte more than the block holds, the smallest excess there can be.
  EXPECT_EQ(text_of(repack_into_vec(grid, two, std::nullopt, 2000, 49, 2048)),
            "TrackText layout invariant violated: first_entry_offset (2000) + preserved_trailing_len (49) exceeds "
            "block_len (2048)");
  TrackEntry huge;
  // A field without text takes round_up_4(2 + 0 + 1) = 4 bytes, so the entry would be 4 + 256 * 4
  // = 1028 bytes and fit the block. It is the count that is refused.
  huge.fields.resize(256, TextField{1, 0x20, {}});
  EXPECT_EQ(text_of(repack_into_vec(grid, two, RepackEdit{1, 2, huge}, 20, 0, 65536)),
            "TrackText entry at locale 1, track 2 holds 256 fields; the on-disc count is one byte, so at most 255");

  // Entries that shared bytes on the disc each get their own copy.
  TrackEntry e{{0, 0, 0}, {TextField{1, 0x20, {'a'}}}};
  // Both slots claim position 20, as entries do when two pointers on a disc lead to the same
  // bytes. The repack gives out new positions in channel order, 20 and then 20 + 4 + 4 = 28.
  grid[0][0] = PlacedEntry{20, e};
  grid[1][2] = PlacedEntry{20, e};
  auto r = repack_into_vec(grid, two, std::nullopt, 20, 0, 2048);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->entries[0][0]->position, 20U);
  EXPECT_EQ(r->entries[1][2]->position, 28U);
  EXPECT_EQ(r->heap, (std::vector<std::uint8_t>{1, 0, 0, 0, 1, 0x20, 'a', 0, 1, 0, 0, 0, 1, 0x20, 'a', 0}));
  EXPECT_EQ(r->padding_count, 2048U - 20 - 16);
}

TEST(TrackTextEdit, PushLocale) {
  const std::vector<CharSet> one{CharSet::Iso8859_1};
  TrackText tt = parsed(dense_block(1, 2, {{{{1, "a"}}, {{1, "b"}}}}, one), 2, one);
  // The dense block's first entry starts right after the 12-byte table: the
  // two new pointers take its place, and the entries move behind the table,
  // their texts kept.
  TrackText tight = tt;
  // The table grows from 8 + 2 * 2 = 12 to 8 + 2 * 4 = 16 bytes, so the entries have to move back
  // by 4.
  auto r = tight.push_locale(CharSet::Iso646);
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(tight.n_text_channels, 2);
  EXPECT_EQ(tight.first_entry_offset, 16U);
  EXPECT_EQ(tight.entries[0][0]->position, 16U);
  EXPECT_EQ(items_of(tight, 0, 0), (Items{{1, "a"}}));
  EXPECT_EQ(items_of(tight, 0, 1), (Items{{1, "b"}}));
  EXPECT_EQ(tight.entries[1], std::vector<EntrySlot>(2));
  expect_consistent(tight);

  // A block with no room left for the move refuses as a block too small,
  // which a save answers by enlarging it, and changes nothing.
  TrackText cramped = tt;
  // The block now ends right behind its entries and trailing bytes. The 4 bytes that the larger
  // table needs cannot be taken from anywhere.
  cramped.block_len = tt.first_entry_offset + tt.entry_bytes() + tt.preserved_trailing.size();
  cramped.padding_count = 0;
  const TrackText cramped_before = cramped;
  r = cramped.push_locale(CharSet::Iso646);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().get_if<EditError::FieldTooLong>() != nullptr) << r.error().display();
  EXPECT_EQ(cramped, cramped_before);

  // With room before the heap the channel is appended empty; the heap stays.
  TrackText roomy = parsed(dense_block(3, 2, empty_grid(1, 2), one), 2, one);
  ASSERT_TRUE(roomy.set_entry_field(0, 1, TrackField::Title, "b", CharSet::Iso8859_1).has_value());
  const auto heap = roomy.heap;
  ASSERT_TRUE(roomy.push_locale(CharSet::KscKorean).has_value());
  EXPECT_EQ(roomy.n_text_channels, 2);
  EXPECT_EQ(roomy.charsets, (std::vector<CharSet>{CharSet::Iso8859_1, CharSet::KscKorean}));
  EXPECT_EQ(roomy.entries[1], std::vector<EntrySlot>(2));
  EXPECT_EQ(roomy.heap, heap);
  expect_consistent(roomy);

  const std::vector<CharSet> eight(8, CharSet::Iso646);
  TrackText full = parsed(dense_block(3, 1, empty_grid(8, 1), eight), 1, eight);
  r = full.push_locale(CharSet::Iso646);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), EditError(EditError::LocaleLimitReached{8}));

  // The two parts below damage one table at a time. The record is restored from roomy in between,
  // so that each message stems from a single mismatch.
  TrackText broken = roomy;
  broken.charsets.pop_back();
  EXPECT_EQ(sacd_text(broken.push_locale(CharSet::Iso646).error()),
            "TrackText::push_locale: charsets.len() = 1 but n_text_channels = 2 (the per-locale charset table and the "
            "wire-format count must match - struct is in an inconsistent state before push_locale runs)");
  broken = roomy;
  broken.entries.pop_back();
  EXPECT_EQ(sacd_text(broken.push_locale(CharSet::Iso646).error()),
            "TrackText::push_locale: entries.len() = 1 but n_text_channels = 2 (the wire-format count and the heap "
            "shape must match - struct is in an inconsistent state before push_locale runs)");
}

TEST(TrackTextEdit, RemoveLocaleMovesLaterChannelsDown) {
  const std::vector<CharSet> cs{CharSet::Iso8859_1, CharSet::RisShiftJis, CharSet::Iso646};
  TrackText tt = parsed(dense_block(1, 2, {{{{1, "a0"}}, {}}, {{{1, "\x82\x60"}}, {{1, "\x82\x61"}}}, {{{1, "c0"}}, {{2, "c1"}}}},
                                    cs),
                        2, cs);
  const std::size_t feo = tt.first_entry_offset;
  // The entries take 12 bytes each and start at 20, so channel 2 begins at 20 + 3 * 12 = 56 while
  // channel 1 is still there.
  const std::size_t c2_first = tt.entries[2][0]->position;

  ASSERT_TRUE(tt.remove_locale(1).has_value());
  EXPECT_EQ(tt.n_text_channels, 2);
  // The smaller table would end at 16, but the heap keeps its start at 20; only the entries behind
  // the removed channel move forward.
  EXPECT_EQ(tt.first_entry_offset, feo);
  EXPECT_EQ(tt.charsets, (std::vector<CharSet>{CharSet::Iso8859_1, CharSet::Iso646}));
  EXPECT_EQ(items_of(tt, 1, 0), (Items{{1, "c0"}}));
  EXPECT_EQ(items_of(tt, 1, 1), (Items{{2, "c1"}}));
  EXPECT_LT(tt.entries[1][0]->position, c2_first);
  // Just the 12-byte entry of channel 0 is left in front, which puts this one at 32.
  EXPECT_EQ(tt.entries[1][0]->position, feo + 12);
  expect_consistent(tt);

  // Two channels are left, so index 2, valid before the removal, is now refused.
  auto r = tt.remove_locale(2);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), EditError(EditError::LocaleOutOfRange{2, 2}));
  TrackText broken = tt;
  broken.charsets.pop_back();
  EXPECT_EQ(sacd_text(broken.remove_locale(0).error()),
            "TrackText::remove_locale: charsets.len() = 1 but n_text_channels = 2 (the per-locale charset table and "
            "the wire-format count must match - struct is in an inconsistent state before remove_locale runs)");
  broken = tt;
  broken.entries.pop_back();
  EXPECT_EQ(sacd_text(broken.remove_locale(0).error()),
            "TrackText::remove_locale: entries.len() = 1 but n_text_channels = 2 (the wire-format count and the heap "
            "shape must match - struct is in an inconsistent state before remove_locale runs)");
}

TEST(TrackTextEdit, GrowTo) {
  TrackText tt = parsed(dense_block(2, 1, {{{{1, "a"}}}}, kLatin1), 1, kLatin1);
  const std::size_t padding = tt.padding_count;
  struct Case {
    std::size_t len;
    std::string refusal;
  };
  const Case refused[] = {
      {5000, "grow_to: 5000 is not a whole sector multiple"},
      {67584, "grow_to: 33 sectors exceeds the Track_Text max of 32"},
      {2048, "grow_to: 2048 is smaller than the current block_len 4096 (grow only)"},
  };
  for (const auto& c : refused) {
    auto r = tt.grow_to(c.len);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(sacd_text(r.error()), c.refusal);
  }
  // The current length is accepted as well and changes nothing.
  ASSERT_TRUE(tt.grow_to(4096).has_value());
  EXPECT_EQ(tt.padding_count, padding);
  ASSERT_TRUE(tt.grow_to(6144).has_value());
  EXPECT_EQ(tt.block_len, 6144U);
  // The new sector goes to the padding; the entries stay where they are.
  EXPECT_EQ(tt.padding_count, padding + 2048);
  // 32 * 2048 = 65536 is the largest length allowed, one sector below the refused 67584.
  ASSERT_TRUE(tt.grow_to(65536).has_value());
  auto bytes = tt.emit();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->size(), 65536U);
}

TEST(TrackTextEdit, NewEmptyIsAThreeSectorBlankBlock) {
  auto tt = TrackText::new_empty(12, CharSet::GbChinese);
  ASSERT_TRUE(tt.has_value());
  EXPECT_EQ(tt->n_text_channels, 1);
  EXPECT_EQ(tt->n_tracks, 12);
  EXPECT_EQ(tt->entries, std::vector<std::vector<EntrySlot>>(1, std::vector<EntrySlot>(12)));
  EXPECT_EQ(tt->first_entry_offset, 4096U);
  EXPECT_TRUE(tt->heap.empty());
  EXPECT_TRUE(tt->preserved_trailing.empty());
  // The block of 6144 bytes minus the heap start at 4096 leaves one sector for entries.
  EXPECT_EQ(tt->padding_count, 2048U);
  EXPECT_EQ(tt->block_len, 6144U);
  EXPECT_EQ(tt->charsets, std::vector<CharSet>{CharSet::GbChinese});
  std::vector<std::uint8_t> expected(6144, 0);
  std::copy_n("SACDTTxt", 8, expected.begin());
  EXPECT_EQ(tt->emit(), expected);
  // The first title goes to the start of the heap.
  ASSERT_TRUE(tt->set_entry_field(0, 11, TrackField::Title, "A", CharSet::GbChinese).has_value());
  EXPECT_EQ(tt->entries[0][11]->position, 4096U);
}

// ---- through an image: import, edit, emit, import again ----

const sacd_core::track_text::TrackText* track_text_of(const sacd_core::read::DiscArea& area) {
  // Searches only the first TOC copy. The pointer refers into the area, so the Disc must stay
  // alive while it is used; it is null if the Track Text stayed opaque.
  for (const auto& r : area.toc_1)
    if (const auto* tt = r.get_if<TrackText>()) return tt;
  return nullptr;
}

TEST(TrackTextEdit, RoundTripThroughAnImageRewritesOnlyTheRepackedBlock) {
  kit::DiscSpec spec;
  spec.stereo->channels.entries = {{"en", 2}, {"ja", 3}};
  spec.stereo->tracks.assign(3, kit::TrackSpec{});
  spec.stereo->tracks[0].text = {{{1, "One"}, {2, "Perf A"}}, {{1, "\x82\x60"}}};
  spec.stereo->tracks[1].text = {{{2, "Perf B"}}, {}};
  spec.stereo->tracks[2].text = {{{1, "Three"}}, {{1, "\x82\x62\x82\x63"}}};
  spec.stereo->track_text_sectors = 2;

  kit::TempDir dir;
  const auto path = dir / "disc.iso";
  const kit::Image image = kit::build(spec);
  kit::save(image.bytes, path);

  auto disc = sacd_core::read::import_iso(path);
  ASSERT_TRUE(disc.has_value());
  ASSERT_EQ(disc->areas.size(), 1U);
  const TrackText* imported = track_text_of(disc->areas[0]);
  ASSERT_NE(imported, nullptr) << "the kit's Track Text did not import as a typed record";
  // Edits a copy, so the imported disc keeps its own record.
  TrackText tt = *imported;
  ASSERT_TRUE(tt.set_entry_field(0, 1, TrackField::Title, "A much longer second title", CharSet::Iso8859_1));
  auto block = tt.emit();
  ASSERT_TRUE(block.has_value());

  // The same disc laid down by the kit with the new title: the only bytes that
  // may differ are those of the two Track Text blocks, and the repack must
  // produce exactly the kit's dense layout.
  kit::DiscSpec changed = spec;
  // Title is placed before Performer, because the edit inserts the new item in type order and the
  // kit writes items as listed.
  changed.stereo->tracks[1].text[0] = {{1, "A much longer second title"}, {2, "Perf B"}};
  const kit::Image expected = kit::build(changed);
  const auto& area = image.layout.areas[0];
  kit::Bytes edited = image.bytes;
  // The disc carries the Track Text in both TOC copies, so the block is written twice, each time
  // at the same sector distance from its TOC.
  for (std::uint32_t toc : {area.toc1, area.toc2})
    kit::patch(edited, (std::uint64_t{toc} + area.block.track_text) * kit::kSector, *block);
  EXPECT_TRUE(edited == expected.bytes);

  kit::save(edited, path);
  auto again = sacd_core::read::import_iso(path);
  ASSERT_TRUE(again.has_value());
  const TrackText* reread = track_text_of(again->areas[0]);
  ASSERT_NE(reread, nullptr);
  auto title = reread->read_entry_field_decoded(0, 1, TrackField::Title, CharSet::Iso8859_1, 0);
  ASSERT_TRUE(title && title->has_value());
  EXPECT_EQ(**title, "A much longer second title");
  auto ja = reread->read_entry_field_decoded(1, 2, TrackField::Title, CharSet::RisShiftJis, 0);
  ASSERT_TRUE(ja && ja->has_value());
  EXPECT_EQ(**ja, "\xEF\xBC\xA3\xEF\xBC\xA4");  // full-width C and D, untouched
  // Compares positions too, so the importer must find each entry exactly where the repack put it.
  EXPECT_EQ(reread->entries, tt.entries);
}

}  // namespace

namespace {

// A channel given a set with another zero-unit width keeps every other text:
// its items are re-encoded in the new set (never re-read with the new width),
// and a text the new set cannot hold refuses the switch.
TEST(TrackTextEdit, SetSwitchReEncodesTheChannelsOtherItems) {
  auto grid = empty_grid(2, 2);
  grid[0][0] = {{1, "ABC"}, {2, "Ann"}};
  grid[0][1] = {{1, "Odd"}};
  grid[1][0] = {{1, "Kept"}};
  const std::vector<CharSet> cs{CharSet::Iso646, CharSet::Iso646};
  TrackText tt = parsed(dense_block(2, 2, grid, cs), 2, cs);
  const auto other_channel = items_of(tt, 1, 0);

  TrackText up = tt;
  // Only track 1 gets a new field, but the set belongs to the whole channel. The terminator grows
  // from one byte to two, so the items of track 0 have to be rewritten as well.
  ASSERT_TRUE(up.set_entry_field(0, 1, TrackField::Performer, "Bo", CharSet::RisShiftJis));
  expect_consistent(up);
  std::vector<std::string> texts;
  for (std::size_t t = 0; t < 2; ++t)
    for (auto f : {TrackField::Title, TrackField::Performer}) {
      auto d = up.read_entry_field_decoded(0, t, f, CharSet::RisShiftJis, 0);
      texts.push_back(d && d->has_value() ? **d : "<none>");
    }
  // The letters come back in their full-width forms, as the new set stores them in two bytes each.
  // The order is Title and Performer of track 0, then of track 1.
  EXPECT_EQ(texts, (std::vector<std::string>{"\uff21\uff22\uff23", "\uff21\uff4e\uff4e", "\uff2f\uff44\uff44",
                                             "\uff22\uff4f"}));
  // The other channel keeps its set, so its stored bytes must be the same as before.
  EXPECT_EQ(items_of(up, 1, 0), other_channel);

  // A text of a two-byte set has no place in ISO 646: refused, record unchanged.
  grid[0][0] = {{1, "\x89\xB9"}};
  const std::vector<CharSet> sjis{CharSet::RisShiftJis, CharSet::Iso646};
  TrackText kanji = parsed(dense_block(2, 2, grid, sjis), 2, sjis);
  const TrackText before = kanji;
  // The new text itself exists in ISO 646. The refusal comes from what the channel already holds,
  // and it has to come before anything is changed.
  auto e = kanji.set_entry_field(0, 1, TrackField::Title, "x", CharSet::Iso646);
  ASSERT_FALSE(e);
  ASSERT_NE(e.error().get_if<EditError::CharacterNotInCharset>(), nullptr) << e.error().debug();
  EXPECT_EQ(e.error().get_if<EditError::CharacterNotInCharset>()->field, "TrackText.Title");
  EXPECT_EQ(kanji, before);
}

}  // namespace
