/*
 * Checks the reader and writer of Track_Text blocks, which hold a signature, a table of 16-bit
 * pointers by channel and track, and entries of text items behind the table. Blocks are laid down
 * by hand through BlockWriter or at random, then parsed, inspected and written back, with the
 * original bytes as the measure. Parsing splits a block into gap, heap, preserved trailing bytes
 * and a count of zero padding, and emit refuses when their sizes or the table counts disagree. A
 * channel's character set decides the width of its text terminators, so parse needs one for each
 * channel.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "record_test_util.hpp"
#include "sacd_core/records/track_text.hpp"

using namespace record_test;
using namespace sacd_core::track_text;
using sacd_core::text::CharSet;

namespace {
// Lays a Track_Text block down by hand.
struct BlockWriter {
  // The block starts as zeros, and the writer relies on it: terminators, padding and unused
  // pointers are not written but left as they are.
  std::vector<std::uint8_t> b;
  std::size_t n_tr;
  BlockWriter(std::size_t sectors, std::size_t tracks)
      : b(with_signature(std::vector<std::uint8_t>(sectors * 2048, 0), "SACDTTxt")), n_tr(tracks) {}
  // A slot is 2 bytes, big-endian, and the table runs through all tracks of one channel before the
  // next. With 255 tracks, channel 7 track 254 lies at 8 + 2 * (7 * 255 + 254) = 4086. A slot left
  // at zero means no entry.
  void pointer(std::size_t c, std::size_t t, unsigned pos) { put_be16(b, 8 + 2 * (c * n_tr + t), pos); }
  // Writes an entry at `pos` and returns its end.
  std::size_t entry(std::size_t pos, const std::vector<std::pair<std::uint8_t, std::string>>& items, std::size_t w,
                    std::uint8_t reserved = 0) {
    // An entry opens with 4 bytes: the item count, a reserved byte and two bytes that stay zero.
    // Items follow from pos + 4, each with a type byte, the marker 0x20 and the text. The caller
    // picks pos so that the whole entry fits the block.
    b[pos] = static_cast<std::uint8_t>(items.size());
    b[pos + 1] = reserved;
    std::size_t at = pos + 4;
    for (const auto& [type, text] : items) {
      b[at] = type;
      b[at + 1] = 0x20;
      std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(at + 2));
      // item_size counts type, marker, text and terminator and rounds up to a multiple of 4, so
      // the step passes over the zeros that end and pad the item. "Title" takes 2 + 5 + 1 = 8
      // bytes at width 1; at width 2 it needs 9, which becomes 12.
      at += item_size(text.size(), w);
    }
    return at;
  }
};

std::vector<CharSet> sets(std::size_t n, CharSet cs = CharSet::Iso8859_1) { return std::vector<CharSet>(n, cs); }

std::string parse_error(const std::vector<std::uint8_t>& b, std::uint8_t ch, std::uint8_t tr,
                        CharSet cs = CharSet::Iso8859_1) {
  // A block that parses gives a marker text instead, so a test that expects a refusal fails with a
  // readable difference and no missing error is read.
  auto r = TrackText::parse(b, ch, tr, sets(ch, cs));
  return r ? "<parsed>" : malformed_text(r.error());
}

// The items of one entry as written, and the terminator width they were
// written with.
struct Written {
  std::size_t w = 1;
  std::vector<std::pair<std::uint8_t, std::string>> items;
};

// A random well-formed block: entries packed at random 4-aligned places after
// the table, some pointers shared, random gap, reserved and trailing bytes.
// `written`, when given, receives the entry written at each position.
std::vector<std::uint8_t> random_block(std::mt19937& rng, std::size_t n_ch, std::size_t n_tr,
                                       const std::vector<CharSet>& cs,
                                       std::map<std::size_t, Written>* written = nullptr) {
  const std::size_t table_end = 8 + 2 * n_ch * n_tr;
  // At least 2 sectors, because a block whose pointers all stay zero has its heap start at 4096
  // and must reach that far. For the smallest table, table_end = 8, the second operand is 2056 /
  // 2048 + 1 = 2; for the largest, 4088, it is 3.
  std::size_t sectors = std::max<std::size_t>(1 + rng() % 32, (table_end + 2048) / 2048 + 1);
  sectors = std::min<std::size_t>(sectors, 32);
  BlockWriter w(sectors, n_tr);
  std::size_t at = (table_end + 3) / 4 * 4 + 4 * (rng() % 8);
  for (std::size_t i = table_end; i < at; ++i) w.b[i] = static_cast<std::uint8_t>(rng());  // gap bytes
  std::vector<unsigned> placed;
  for (std::size_t c = 0; c < n_ch; ++c) {
    const std::size_t unit = cs[c].terminator_width();
    for (std::size_t t = 0; t < n_tr; ++t) {
      const unsigned roll = rng() % 10;
      if (roll < 3) continue;
      // One roll in ten reuses an earlier entry, possibly one written for a channel of the other
      // terminator width. While nothing has been placed yet, the roll writes a new entry.
      if (roll == 3 && !placed.empty()) {
        w.pointer(c, t, placed[rng() % placed.size()]);
        continue;
      }
      std::vector<std::pair<std::uint8_t, std::string>> items;
      const std::size_t n_items = rng() % 4;
      for (std::size_t k = 0; k < n_items; ++k) {
        std::string text(1 + rng() % 12, 'x');
        for (auto& ch : text) ch = static_cast<char>(0x21 + rng() % 0x5E);
        // Double-byte text is read in pairs, so an odd length would pair the last letter with the
        // first terminator byte and shift the end.
        if (unit == 2 && text.size() % 2) text.push_back('y');
        items.emplace_back(static_cast<std::uint8_t>(rng() % 2 ? 1 + rng() % 8 : 0x81 + rng() % 8), text);
      }
      std::size_t size = 4;
      for (const auto& it : items) size += item_size(it.second.size(), unit);
      // The 64 spare bytes exceed the largest hole (8) and the longest trailing run (39) together,
      // so zeros remain at the end of the block. A shared entry read at the other width can then
      // still find its terminator inside the block. A slot that gets no room keeps its zero
      // pointer.
      if (at + size + 64 > w.b.size()) continue;
      w.pointer(c, t, static_cast<unsigned>(at));
      placed.push_back(static_cast<unsigned>(at));
      if (written) (*written)[at] = Written{unit, items};
      at = w.entry(at, items, unit, static_cast<std::uint8_t>(rng()));
      at += 4 * (rng() % 3);  // holes between entries stay in the heap
    }
  }
  const std::size_t trailing = rng() % 3 == 0 ? 0 : rng() % 40;
  for (std::size_t i = 0; i < trailing && at + i < w.b.size(); ++i) w.b[at + i] = static_cast<std::uint8_t>(rng());
  return w.b;
}
}  // namespace

TEST(TrackText, GeneratedBlocksReEmitIdentically) {
  std::mt19937 rng(1109);
  const CharSet all[] = {CharSet::Iso646,    CharSet::Iso8859_1, CharSet::RisShiftJis,  CharSet::KscKorean,
                         CharSet::GbChinese, CharSet::Big5,      CharSet::Iso8859_1Esc, CharSet::Reserved(9)};
  for (int round = 0; round < 1500; ++round) {
    const std::size_t n_ch = rng() % 9;
    const std::size_t n_tr = round % 50 == 0 ? 255 : round % 7 == 0 ? 1 : rng() % 30;
    std::vector<CharSet> cs;
    for (std::size_t c = 0; c < n_ch; ++c) cs.push_back(all[rng() % 8]);
    std::map<std::size_t, Written> written;
    const auto block = random_block(rng, n_ch, n_tr, cs, &written);
    auto r = TrackText::parse(block, static_cast<std::uint8_t>(n_ch), static_cast<std::uint8_t>(n_tr), cs);
    ASSERT_TRUE(r) << malformed_text(r.error()) << " round " << round;
    EXPECT_EQ(r->first_entry_offset + r->heap.size() + r->preserved_trailing.size() + r->padding_count,
              block.size());
    ASSERT_EQ(r->emit().value(), block) << "round " << round;

    // The flattened items are the ones written, slot by slot in table order
    // (a shared entry once per slot naming it), each with its zero
    // terminator and zero padding up to the next multiple of 4. A slot of a
    // channel whose terminator width differs from the one its entry was
    // written with reads other items; those are left out of the comparison.
    std::vector<TocTextItemRaw> want;
    std::set<std::pair<std::size_t, std::size_t>> other_width;
    for (std::size_t c = 0; c < n_ch; ++c) {
      const std::size_t w = cs[c].terminator_width();
      for (std::size_t t = 0; t < n_tr; ++t) {
        const std::size_t at = 8 + 2 * (c * n_tr + t);
        // The pointer is read from the raw block, so the expected list doesn't rest on what the
        // parser made of it. The lookup below succeeds because each nonzero pointer names an entry
        // that random_block recorded.
        const std::size_t pos = std::size_t{block[at]} << 8 | block[at + 1];
        if (pos == 0) continue;
        const Written& entry = written.at(pos);
        if (entry.w != w) {
          other_width.emplace(c, t);
          continue;
        }
        for (const auto& [type, text] : entry.items) {
          const std::size_t size = item_size(text.size(), w);
          // The padding is what the item size leaves: 6 letters at width 1 make 12 - 2 - 6 - 1 = 3
          // bytes.
          want.push_back({std::vector<std::uint8_t>(w, 0), std::vector<std::uint8_t>(size - 2 - text.size() - w, 0), c,
                          t, size, type, 0x20});
        }
      }
    }
    auto got = r->toc_text_items();
    std::erase_if(got, [&](const TocTextItemRaw& i) { return other_width.contains({i.channel, i.track}); });
    EXPECT_EQ(got, want) << "round " << round;
  }
}

TEST(TrackText, RandomSignedBlocksThatParseReEmitIdentically) {
  std::mt19937 rng(11090);
  int parsed = 0;
  for (int round = 0; round < 2000; ++round) {
    const std::size_t sectors = round % 100 == 0 ? 32 : 1 + rng() % 4;
    const auto block = random_record(rng, sectors * 2048, "SACDTTxt");
    // One third of the rounds has no channels and another no tracks, which leaves an empty table
    // and so no random pointers that could be refused.
    const auto n_ch = static_cast<std::uint8_t>(round % 3 == 0 ? 0 : rng() % 9);
    const auto n_tr = static_cast<std::uint8_t>(round % 3 == 1 ? 0 : rng() % 256);
    auto r = TrackText::parse(block, n_ch, n_tr, sets(n_ch));
    // Refused blocks are skipped, so the count checked at the end is what shows that the loop
    // compared something.
    if (!r) continue;
    ++parsed;
    EXPECT_EQ(r->emit().value(), block);
  }
  EXPECT_GT(parsed, 500);  // every block without a pointer table parses
}

TEST(TrackText, BlockSizes) {
  // With no entry the heap is taken to start at 4096, so one sector is too short and two are an
  // exact fit, with an empty heap and no padding.
  EXPECT_EQ(parse_error(BlockWriter(1, 3).b, 1, 3),
            "SACDTTxt block is 2048 bytes - too small for the empty-block heap start 0x1000");
  auto empty = TrackText::parse(BlockWriter(2, 3).b, 1, 3, sets(1)).value();
  EXPECT_EQ(empty.first_entry_offset, 4096u);
  EXPECT_TRUE(empty.heap.empty());
  EXPECT_EQ(empty.padding_count, 0u);
  EXPECT_EQ(empty.emit().value(), BlockWriter(2, 3).b);

  BlockWriter big(32, 2);
  // 65532 is the last multiple of 4 in a full block of 65536 bytes; an entry without items takes
  // just its 4 header bytes and ends with the block.
  big.pointer(0, 1, 65532);
  big.entry(65532, {}, 1);
  auto full = TrackText::parse(big.b, 1, 2, sets(1)).value();
  EXPECT_EQ(full.emit().value(), big.b);
  // 67584 is 33 sectors, one too many. The empty block can't hold a signature, so its refusal
  // shows that the size is checked first.
  for (std::size_t len : {std::size_t{67584}, std::size_t{0}, std::size_t{2049}}) {
    auto b = with_signature(std::vector<std::uint8_t>(len, 0), "SACDTTxt");
    EXPECT_EQ(parse_error(b, 1, 1), "SACDTTxt block is " + std::to_string(len) + " bytes - must be 1..=32 whole sectors");
  }
}

TEST(TrackText, ParseRefusals) {
  // 2 channels x 3 tracks: the table ends at 20
  auto with_ptr = [](unsigned pos) {
    BlockWriter w(3, 3);
    w.pointer(1, 2, pos);
    return w.b;
  };
  EXPECT_EQ(parse_error(with_ptr(18), 2, 3),
            "SACDTTxt entry for locale 1 track 2 points inside the position-table region (pos = 18, table ends at 20)");
  // 4098 lies in zeros that would read as an entry without items, so it is refused for not being a
  // multiple of 4. 6144 is the first byte past the 3 sectors.
  EXPECT_EQ(parse_error(with_ptr(0x1002), 2, 3), "bad SACDTTxt entry for locale 1 track 2");
  EXPECT_EQ(parse_error(with_ptr(6144), 2, 3), "bad SACDTTxt entry for locale 1 track 2");
  EXPECT_EQ(parse_error(BlockWriter(2, 3).b.size() ? with_signature(BlockWriter(2, 1).b, "SACDTTXT") : std::vector<std::uint8_t>{}, 1, 1),
            "missing SACDTTxt magic");
  auto r = TrackText::parse(BlockWriter(2, 1).b, 2, 1, sets(1));
  EXPECT_EQ(malformed_text(r.error()),
            "SACDTTxt charsets.len() = 1 but n_text_channels = 2 (every locale needs its declared Character_Set_Code)");

  // a text without terminator before the block end
  BlockWriter open_text(1, 1);
  open_text.pointer(0, 0, 2040);
  open_text.b[2040] = 1;
  std::fill(open_text.b.begin() + 2044, open_text.b.end(), 'x');
  EXPECT_EQ(parse_error(open_text.b, 1, 1), "bad SACDTTxt entry for locale 0 track 0");
  // more items announced than the block holds
  BlockWriter many(1, 1);
  // Behind the header 8 zero bytes remain, enough for two empty items of 4 bytes each; the third
  // would start at 2048, outside the block.
  many.pointer(0, 0, 2036);
  many.b[2036] = 3;
  EXPECT_EQ(parse_error(many.b, 1, 1), "bad SACDTTxt entry for locale 0 track 0");
}

TEST(TrackText, SharedAndOverlappingEntries) {
  BlockWriter w(3, 3);
  // The entry takes 24 bytes and ends at 124: a 4-byte header, 12 for "Shared" (2 + 6 + 1, rounded
  // up) and 8 for "Perf".
  const std::size_t end = w.entry(100, {{1, "Shared"}, {2, "Perf"}}, 1);
  w.pointer(0, 0, 100);
  w.pointer(0, 2, 100);
  w.pointer(0, 1, 112);  // starts inside the first entry, at its second item: N_Items = 2 (the type byte)
  auto r = TrackText::parse(w.b, 1, 3, sets(1)).value();
  ASSERT_TRUE(r.entries[0][0] && r.entries[0][2]);
  EXPECT_EQ(r.entries[0][0], r.entries[0][2]);
  EXPECT_EQ(r.entries[0][0]->position, 100u);
  EXPECT_EQ(r.entries[0][1]->position, 112u);
  EXPECT_EQ(r.first_entry_offset, 100u);
  EXPECT_GE(100 + r.heap.size(), end);
  EXPECT_EQ(r.emit().value(), w.b);
  EXPECT_EQ(*r.read_entry_field_decoded(0, 2, TrackField::Title, CharSet::Iso8859_1, 0), "Shared");
}

// Slots that name one entry share one reading of it; the entry bytes of all
// slots together may fill a 32-sector block and no more.
TEST(TrackText, EntryBytesOfAllSlotsAreCappedAtABlock) {
  // One entry of exactly 32768 bytes: a single item of 32761 text bytes.
  const auto half_block = [](std::size_t tracks) {
    BlockWriter w(32, tracks);
    const std::size_t pos = (8 + 2 * tracks + 3) / 4 * 4;
    // 4 + 2 + 32761 + 1 = 32768, already a multiple of 4. Two slots make exactly 65536, which is
    // accepted; a third brings the sum to 98304.
    EXPECT_EQ(w.entry(pos, {{1, std::string(32761, 'h')}}, 1) - pos, 32768u);
    for (std::size_t t = 0; t < tracks; ++t) w.pointer(0, t, static_cast<unsigned>(pos));
    return w.b;
  };
  const auto two = half_block(2);
  auto r = TrackText::parse(two, 1, 2, sets(1));
  ASSERT_TRUE(r) << malformed_text(r.error());
  EXPECT_EQ(r->entries[0][0], r->entries[0][1]);
  EXPECT_EQ(r->entries[0][1]->entry.fields.at(0).text.size(), 32761u);
  EXPECT_EQ(r->emit().value(), two);
  EXPECT_EQ(parse_error(half_block(3), 1, 3),
            "SACDTTxt entry for locale 0 track 2 brings the entry bytes of all slots past 65536 - more than a "
            "32-sector block holds");

  // 8 channels x 255 tracks naming one 60 KB entry: refused at the second slot.
  BlockWriter bomb(32, 255);
  std::vector<std::pair<std::uint8_t, std::string>> items;
  for (std::uint8_t type = 1; type <= 8; ++type) items.emplace_back(type, std::string(3800, 'A'));
  for (std::uint8_t type = 0x81; type <= 0x88; ++type) items.emplace_back(type, std::string(3800, 'A'));
  // Each of the 16 items takes 3804 bytes, so the entry is 4 + 16 * 3804 = 60868 bytes and still
  // fits the block. Naming it twice already makes 121736.
  EXPECT_GT(bomb.entry(4088, items, 1), 4088u + 60'000);
  for (std::size_t c = 0; c < 8; ++c)
    for (std::size_t t = 0; t < 255; ++t) bomb.pointer(c, t, 4088);
  EXPECT_EQ(parse_error(bomb.b, 8, 255),
            "SACDTTxt entry for locale 0 track 1 brings the entry bytes of all slots past 65536 - more than a "
            "32-sector block holds");

  // The same slots naming one short entry, as some authoring tools write
  // them, parse: every slot holds the entry.
  BlockWriter shared(3, 255);
  // The entry is 4 + 12 + 12 = 28 bytes, and 8 * 255 = 2040 slots count it as 57120 bytes, under
  // the cap of 65536.
  shared.entry(4088, {{1, "Untitled"}, {2, "Various"}}, 1);
  for (std::size_t c = 0; c < 8; ++c)
    for (std::size_t t = 0; t < 255; ++t) shared.pointer(c, t, 4088);
  auto many = TrackText::parse(shared.b, 8, 255, sets(8));
  ASSERT_TRUE(many) << malformed_text(many.error());
  EXPECT_EQ(many->entries[7][254], many->entries[0][0]);
  EXPECT_EQ(*many->read_entry_field_decoded(7, 254, TrackField::Performer, CharSet::Iso8859_1, 0), "Various");
  EXPECT_EQ(many->emit().value(), shared.b);
}

TEST(TrackText, ItemSizesAndDoubleByteTerminators) {
  EXPECT_EQ(item_size(5, 2), 12u);
  EXPECT_EQ(item_size(5, 1), 8u);
  // Big5 channel: the zero bytes at odd offsets (41 00 | 42 00) do not end the text
  BlockWriter w(3, 1);
  w.pointer(0, 0, 200);
  w.b[200] = 1;
  w.b[204] = 0x81;
  w.b[205] = 0x20;
  const std::uint8_t text[] = {0xA4, 0x40, 0x41, 0x00, 0x42};
  std::copy(std::begin(text), std::end(text), w.b.begin() + 206);
  w.b[211] = 0x43;  // pairs 42 43, then the terminator 00 00 at 213
  auto r = TrackText::parse(w.b, 1, 1, sets(1, CharSet::Big5)).value();
  const auto& item = r.entries[0][0]->entry.fields.at(0);
  EXPECT_EQ(item.text, (std::vector<std::uint8_t>{0xA4, 0x40, 0x41, 0x00, 0x42, 0x43}));
  // The 4-byte header plus one item: 2 + 6 + 2 = 10 bytes round up to 12, so 2 bytes of padding
  // follow the double-byte terminator.
  EXPECT_EQ(r.heap.size(), 4u + 12u);
  auto items = r.toc_text_items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].encoded_len, 12u);
  EXPECT_EQ(items[0].terminator, (std::vector<std::uint8_t>{0, 0}));
  EXPECT_EQ(items[0].padding, (std::vector<std::uint8_t>{0, 0}));
  EXPECT_EQ(items[0].text_type, 0x81);
  EXPECT_EQ(items[0].marker, 0x20);
  EXPECT_EQ(r.emit().value(), w.b);
  // the same bytes in a single-byte channel end at the first zero byte
  auto single = TrackText::parse(w.b, 1, 1, sets(1)).value();
  EXPECT_EQ(single.entries[0][0]->entry.fields.at(0).text, (std::vector<std::uint8_t>{0xA4, 0x40, 0x41}));
  EXPECT_EQ(single.toc_text_items()[0].encoded_len, 8u);
}

TEST(TrackText, EightChannelsBy255Tracks) {
  BlockWriter small(1, 255);
  EXPECT_EQ(parse_error(small.b, 8, 255),
            "SACDTTxt block is 2048 bytes - too small for the empty-block heap start 0x1000");
  BlockWriter w(3, 255);
  w.pointer(7, 254, 4088);  // the last slot sits at 4086
  w.entry(4088, {{1, "Last"}}, 1);
  auto r = TrackText::parse(w.b, 8, 255, sets(8)).value();
  EXPECT_EQ(r.first_entry_offset, 4088u);
  // The table ends at 4086 + 2 = 4088, exactly where the entry starts.
  EXPECT_TRUE(r.gap.empty());
  EXPECT_EQ(r.emit().value(), w.b);
  BlockWriter inside(3, 255);
  inside.pointer(0, 0, 4084);
  EXPECT_EQ(parse_error(inside.b, 8, 255),
            "SACDTTxt entry for locale 0 track 0 points inside the position-table region (pos = 4084, table ends at "
            "4088)");
}

TEST(TrackText, TrailingAndGapBytesAreKept) {
  BlockWriter w(3, 2);
  w.b[20] = 0x11;  // between the table end (12) and the first entry
  w.b[40] = 0x22;
  w.pointer(0, 1, 48);
  const std::size_t end = w.entry(48, {{1, "T"}}, 1);
  w.b[end + 10] = 0x33;
  w.b[5000 - 1] = 0x44;
  auto r = TrackText::parse(w.b, 1, 2, sets(1)).value();
  EXPECT_EQ(r.heap.size(), end - 48);
  // Trailing bytes run from the end of the heap at 56 up to the last nonzero byte at 4999. The
  // zeros after that are only counted: 6144 - 5000 = 1144.
  EXPECT_EQ(r.preserved_trailing.size(), 5000 - end);
  EXPECT_EQ(r.preserved_trailing.back(), 0x44);
  EXPECT_EQ(r.padding_count, 6144u - 5000u);
  EXPECT_EQ(r.gap.size(), 48u - 12u);
  EXPECT_EQ(r.emit().value(), w.b);

  // once the pointer table changes shape the stale gap is not written back:
  // dropping channel 1 leaves no trace of its pointers
  BlockWriter two(3, 2);
  two.pointer(1, 0, 48);
  two.entry(48, {{1, "Only channel 1"}}, 1);
  two.pointer(0, 0, 100);
  two.entry(100, {{1, "zero"}}, 1);
  auto t = TrackText::parse(two.b, 2, 2, sets(2)).value();
  // The three changes belong together, since emit refuses a block whose entries, character sets
  // and channel count disagree. The pointer of channel 1 track 0 was at bytes 12 and 13, which now
  // lie behind a table that ends at 12.
  t.entries.pop_back();
  t.charsets.pop_back();
  t.n_text_channels = 1;
  auto out = t.emit().value();
  EXPECT_EQ(out[12], 0);
  EXPECT_EQ(out[13], 0);
  EXPECT_EQ(out[9], 100);
}

TEST(TrackText, ReadsFieldsDecoded) {
  BlockWriter w(3, 2);
  w.pointer(0, 0, 64);
  w.entry(64, {{0x84, "Phonetic"}, {1, "Title"}, {1, "Second title"}}, 1);
  w.pointer(1, 1, 128);
  w.entry(128, {{2, "\x82\xa0"}, {3, "\x82\xff"}}, 2);
  auto r = TrackText::parse(w.b, 2, 2, {CharSet::Iso8859_1, CharSet::RisShiftJis}).value();
  EXPECT_FALSE(r.read_entry_field_decoded(0, 0, TrackField::Composer, CharSet::Iso8859_1, 0).has_value());
  EXPECT_EQ(*r.read_entry_field_decoded(0, 0, TrackField::ComposerPhonetic, CharSet::Iso8859_1, 0), "Phonetic");
  EXPECT_EQ(*r.read_entry_field_decoded(0, 0, TrackField::Title, CharSet::Iso8859_1, 0), "Title");
  EXPECT_FALSE(r.read_entry_field_decoded(0, 1, TrackField::Title, CharSet::Iso8859_1, 0).has_value());
  // Channel and track numbers past the table give an empty result, the same as a slot without an
  // entry.
  EXPECT_FALSE(r.read_entry_field_decoded(2, 0, TrackField::Title, CharSet::Iso8859_1, 0).has_value());
  EXPECT_FALSE(r.read_entry_field_decoded(0, 2, TrackField::Title, CharSet::Iso8859_1, 0).has_value());
  EXPECT_EQ(*r.read_entry_field_decoded(1, 1, TrackField::Performer, CharSet::RisShiftJis, 1), "\u3042");
  // The outer value says that the field is there, the inner one that it couldn't be decoded, as
  // 0xFF can't follow 0x82 in Shift-JIS. The error carries the area passed as the last argument
  // and keeps a text with U+FFFD in it.
  auto bad = r.read_entry_field_decoded(1, 1, TrackField::Songwriter, CharSet::RisShiftJis, 1).value();
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().area, 1);
  EXPECT_EQ(bad.error().track, 1u);
  EXPECT_EQ(bad.error().field, TrackField::Songwriter);
  EXPECT_NE(bad.error().text.find("\ufffd"), std::string::npos);
}

TEST(TrackText, EmitRefusals) {
  BlockWriter w(2, 2);
  w.pointer(0, 0, 64);
  w.entry(64, {{1, "T"}}, 1);
  // The valid start: an entry at 64 with an 8-byte heap, no trailing bytes and 4096 - 72 = 4024
  // bytes of padding. Each case makes one change to a copy of it.
  const auto base = TrackText::parse(w.b, 1, 2, sets(1)).value();
  struct Case {
    std::function<void(TrackText&)> change;
    std::string want;
  };
  // first_entry_offset = 10 leaves 2 bytes behind the signature, room for one slot where two are
  // needed. Adding 4 to the padding makes 64 + 8 + 0 + 4028 = 4100, 4 over the block. SIZE_MAX
  // must be caught as an overflow, since a wrapped sum would be a small number; its expected text
  // assumes a 64-bit size_t. Position 70000 is above 65535, the largest pointer.
  const std::vector<Case> cases = {
      {[](TrackText& t) { t.n_text_channels = 2; },
       "TrackText: entries.len() = 1 but n_text_channels = 2 (the wire-format count and the heap shape must match)"},
      {[](TrackText& t) { t.entries[0].pop_back(); },
       "TrackText: entries[0].len() = 1 but n_tracks = 2 (per-locale track count must match the canonical "
       "wire-format value)"},
      {[](TrackText& t) { t.charsets.clear(); },
       "TrackText: charsets.len() = 0 but n_text_channels = 1 (the per-locale charset table and the wire-format "
       "count must match)"},
      {[](TrackText& t) { t.first_entry_offset = 7; },
       "TrackText: first_entry_offset = 7 is less than the 8-byte magic - position-table region cannot start "
       "before byte 8"},
      {[](TrackText& t) { t.first_entry_offset = 10; },
       "TrackText: 2 position-table slots (n_text_channels 1 * n_tracks 2) do not fit in the position-table region "
       "(max 1 slots before first_entry_offset 10)"},
      {[](TrackText& t) { t.padding_count += 4; },
       "TrackText: first_entry_offset (64) + heap.len() (8) + preserved_trailing.len() (0) + padding_count (4028) "
       "= 4100 - must equal block_len (4096)"},
      {[](TrackText& t) { t.padding_count = SIZE_MAX; },
       "TrackText: block length overflows adding padding_count (18446744073709551615) to 72"},
      {[](TrackText& t) { t.entries[0][0]->position = 70000; },
       "TrackText: entry for locale 0 track 0 is at position 70000, which does not fit the big-endian 16-bit "
       "pointer slots"},
  };
  for (const auto& c : cases) {
    auto t = base;
    c.change(t);
    auto e = t.emit();
    ASSERT_FALSE(e) << c.want;
    EXPECT_EQ(malformed_text(e.error()), c.want);
  }
}
