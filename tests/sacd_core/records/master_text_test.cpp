/*
 * Exercises the 2048-byte SACDText sector from raw bytes to decoded fields and back. Sixteen
 * positions from offset 16 point into a text heap at 64..2047; position 0 means absent, and
 * another value outside the heap is reported as damaged. Readers cut a field at its first zero
 * unit, whose width follows the character set, while set_field packs the whole heap anew. It
 * refuses positions shared between fields until repair_aliased_positions has given them copies of
 * their own, and the refused edits compared here leave the record as it was.
 */
#include <gtest/gtest.h>

#include "record_test_util.hpp"
#include "sacd_core/records/master_text.hpp"

using namespace record_test;
using namespace std::string_view_literals;
using namespace sacd_core::master_text;
using sacd_core::edit_types::EditError;
using sacd_core::text::CharSet;

namespace {
std::vector<std::uint8_t> text_sector() { return with_signature(std::vector<std::uint8_t>(2048, 0), "SACDText"); }
// Writes no terminator; that comes from the zeros already in the sector. An empty text sets only
// the position, so a test can aim a second field at text that is already there.
void put_field(std::vector<std::uint8_t>& s, MasterField f, unsigned pos, std::string_view bytes) {
  put_be16(s, 16 + 2 * static_cast<std::size_t>(f), pos);
  std::copy(bytes.begin(), bytes.end(), s.begin() + pos);
}
// Flattens the outcomes of read_field_decoded into one string: the outer optional is empty for an
// absent or damaged field, and the inner result holds either the text or an error that still
// carries the text with its replacements.
std::string text_of(const MasterText& m, MasterField f, CharSet cs) {
  auto d = m.read_field_decoded(f, cs);
  if (!d) return "<absent>";
  return d->has_value() ? **d : "<replaced>" + d->error().text;
}
}  // namespace

TEST(MasterText, RandomSectorsReEmitIdentically) {
  std::mt19937 rng(1105);
  for (int i = 0; i < 1000; ++i) {
    auto s = random_record(rng, 2048, "SACDText");
    // Some slots absent, some pointing into the text area, the rest random.
    for (std::size_t k = 0; k < kMasterFieldCount; ++k) {
      // A roll of 0 clears the slot and 1 aims it at 64..2047; 2 and 3 keep the random value,
      // which may be damaged.
      const unsigned roll = rng() % 4;
      if (roll == 0) put_be16(s, 16 + 2 * k, 0);
      if (roll == 1) put_be16(s, 16 + 2 * k, 64 + rng() % 1984);
    }
    // Four channels are declared, so 0 to 3 are ordinary and 4 to 8 must keep a verbatim copy of
    // the sector.
    const auto channel = static_cast<std::uint8_t>(i % 9);
    auto m = MasterText::parse(s, 4, channel);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->verbatim_magic_only.has_value(), channel >= 4);
    EXPECT_EQ(m->emit().value(), s);

    // The readers never fail on arbitrary bytes: a slot pointing outside the
    // text area (64..2047) is damaged, a usable one holds the bytes up to its
    // first all-zero unit, counted from the text start.
    const std::size_t unit = i % 2 + 1;
    const auto slots = m->decode_slots(unit);
    std::vector<std::pair<MasterField, std::uint16_t>> damaged;
    for (std::size_t k = 0; k < kMasterFieldCount; ++k) {
      const auto p = static_cast<std::uint16_t>(s[16 + 2 * k] << 8 | s[17 + 2 * k]);
      const bool usable = p >= 64 && p <= 2047;
      if (p != 0 && !usable) damaged.emplace_back(static_cast<MasterField>(k), p);
      std::vector<std::uint8_t> want;
      if (usable) {
        // Steps in whole units from the text start, so two zero bytes that straddle a unit border
        // do not end the text. With 2-byte units a start at 2047 has no room for a single unit and
        // gives no bytes.
        std::size_t end = p;
        while (end + unit <= 2048 && !(s[end] == 0 && (unit == 1 || s[end + 1] == 0))) end += unit;
        want.assign(s.begin() + p, s.begin() + static_cast<std::ptrdiff_t>(end));
      }
      EXPECT_EQ(slots[k], want) << "sector " << i << " slot " << k;
    }
    // Damage is judged by the position alone, so this list is in slot order and does not depend on
    // the unit.
    EXPECT_EQ(m->malformed_slots(), damaged) << "sector " << i;
  }
}

TEST(MasterText, ParseAndEmitRefusals) {
  EXPECT_EQ(malformed_text(MasterText::parse(with_signature(std::vector<std::uint8_t>(2048, 0), "SACDTEXT"), 1, 0)
                               .error()),
            "missing SACDText magic");
  auto m = MasterText::parse(text_sector(), 1, 0).value();
  // The data list covers the sector from byte 48 on, hence 2048 - 48 = 2000 bytes; both emitters
  // refuse one byte less.
  m.data.resize(1999);
  EXPECT_EQ(malformed_text(m.emit().error()), "MasterText: data.len() = 1999 but expected 2000 (= SECTOR - 48)");
  EXPECT_EQ(malformed_text(m.emit_from_fields().error()),
            "MasterText: data.len() = 1999 but expected 2000 (= SECTOR - 48)");

  // Channel 3 of 1 declared keeps a verbatim copy, and emit refuses once the positions no longer
  // agree with it. emit_from_fields goes by the fields instead, so position 64 turns up as the low
  // byte at offset 17.
  auto undeclared = MasterText::parse(text_sector(), 1, 3).value();
  undeclared.positions[0] = 64;  // changed while the verbatim copy is kept
  EXPECT_NE(malformed_text(undeclared.emit().error()).find("stale"), std::string::npos);
  EXPECT_EQ(undeclared.emit_from_fields().value()[17], 64);
  // The position is still changed at this point, so the message shows that the length of the copy
  // is checked before its content.
  undeclared.verbatim_magic_only->resize(10);
  EXPECT_EQ(malformed_text(undeclared.emit().error()),
            "MasterText: verbatim_magic_only.len() = 10 but expected 2048 (= SECTOR)");
}

TEST(MasterText, BlankRecord) {
  // A blank record is the magic followed by zeros, which leaves the sixteen fields absent.
  auto b = MasterText::magic_only_default();
  EXPECT_EQ(b.emit().value(), text_sector());
  EXPECT_EQ(b.positions, Positions{});
}

TEST(MasterText, ReadsFieldsByPosition) {
  auto s = text_sector();
  put_field(s, MasterField::AlbumTitle, 64, "Album");
  put_field(s, MasterField::AlbumArtist, 63, "");
  // The sv suffix keeps the embedded zeros; converted from a plain C string, the text would end
  // after AB.
  put_field(s, MasterField::DiscTitle, 100, "AB\x00\x41\x00\x00"sv);
  put_field(s, MasterField::DiscArtist, 2047, "");
  // Slot 10 is DiscPublisher. Position 2048 is one past the last byte and counts as damaged,
  // whereas 2047 above is still usable.
  put_be16(s, 16 + 2 * 10, 2048);
  std::fill(s.begin() + 2040, s.end(), 'Z');  // no terminator up to the end
  put_be16(s, 16 + 2 * 11, 2040);
  auto m = MasterText::parse(s, 1, 0).value();
  EXPECT_EQ(text_of(m, MasterField::AlbumTitle, CharSet::Iso8859_1), "Album");
  EXPECT_EQ(text_of(m, MasterField::AlbumArtist, CharSet::Iso8859_1), "<absent>");
  EXPECT_EQ(text_of(m, MasterField::DiscPublisher, CharSet::Iso8859_1), "<absent>");
  EXPECT_EQ(text_of(m, MasterField::AlbumPublisher, CharSet::Iso8859_1), "<absent>");  // position 0
  // in 2-byte units the pair 00 41 is not a terminator
  EXPECT_EQ(m.raw_field_bytes_with_charset(MasterField::DiscTitle, CharSet::RisShiftJis),
            (std::vector<std::uint8_t>{'A', 'B', 0, 'A'}));
  EXPECT_EQ(m.raw_field_bytes_with_charset(MasterField::DiscTitle, CharSet::Iso646),
            (std::vector<std::uint8_t>{'A', 'B'}));
  // The text starts at 2040 and meets no zero, so it stops at the sector end with 2048 - 2040 = 8
  // bytes.
  EXPECT_EQ(m.raw_field_bytes_with_charset(MasterField::DiscCopyright, CharSet::Iso646)->size(), 8u);
  EXPECT_EQ(m.malformed_slots(), (std::vector<std::pair<MasterField, std::uint16_t>>{
                                     {MasterField::AlbumArtist, 63}, {MasterField::DiscPublisher, 2048}}));
}

TEST(MasterText, DoubleByteDecodeReportsReplacement) {
  auto s = text_sector();
  // 82 A0 is one Shift-JIS character, but FF cannot follow 82, so the second field can only be
  // decoded with a replacement.
  put_field(s, MasterField::AlbumTitle, 64, "\x82\xa0");
  put_field(s, MasterField::DiscTitle, 80, "\x82\xff");
  auto m = MasterText::parse(s, 1, 0).value();
  EXPECT_EQ(text_of(m, MasterField::AlbumTitle, CharSet::RisShiftJis), "\u3042");
  auto bad = m.read_field_decoded(MasterField::DiscTitle, CharSet::RisShiftJis).value();
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().field, MasterField::DiscTitle);
  EXPECT_EQ(bad.error().charset, CharSet::RisShiftJis);
  EXPECT_NE(bad.error().text.find("\ufffd"), std::string::npos);
  // Read as one byte per character, the same two bytes are ordinary text and nothing is replaced.
  EXPECT_EQ(text_of(m, MasterField::DiscTitle, CharSet::Iso8859_1), "\u0082\u00ff");
}

TEST(MasterText, SetFieldRepacksTheHeap) {
  auto s = text_sector();
  put_field(s, MasterField::AlbumTitle, 300, "Old");
  // Artist lies before Old in this sector, so the order checked below shows that packing goes by
  // slot and not by the old positions.
  put_field(s, MasterField::DiscArtist, 200, "Artist");
  s[50] = 0x77;  // reserved data bytes before the heap stay
  auto m = MasterText::parse(s, 2, 1).value();
  ASSERT_TRUE(m.set_field(MasterField::AlbumArtist, "New", CharSet::Iso646));
  // Each text takes its length plus one terminator: Old fills 64..67, New 68..71 and Artist
  // 72..78.
  EXPECT_EQ(m.positions[0], 64);
  EXPECT_EQ(m.positions[1], 68);
  EXPECT_EQ(m.positions[9], 72);
  EXPECT_EQ(text_of(m, MasterField::DiscArtist, CharSet::Iso646), "Artist");
  // The data list starts at sector byte 48, so index 2 is the byte 50 set above.
  EXPECT_EQ(m.data[2], 0x77);
  auto out = m.emit().value();
  EXPECT_EQ(std::string(out.begin() + 64, out.begin() + 79), std::string("Old\0New\0Artist\0", 15));
  // The former copies at 200 and 300 must be gone, or old text would linger behind the packed
  // heap.
  EXPECT_TRUE(std::all_of(out.begin() + 79, out.end(), [](auto b) { return b == 0; }));
  // clearing packs the rest with no gap
  ASSERT_TRUE(m.set_field(MasterField::AlbumTitle, "", CharSet::Iso646));
  // Clearing stores position 0 rather than an empty string in the heap, so New moves down to 64.
  EXPECT_EQ(m.positions[0], 0);
  EXPECT_EQ(m.positions[1], 64);
  EXPECT_EQ(m.positions[9], 68);
  // double-byte channels pack with two-byte terminators; the fields stored
  // with one-byte terminators are re-encoded, never re-read two bytes a unit
  ASSERT_TRUE(m.set_field(MasterField::AlbumTitle, "A", CharSet::RisShiftJis, CharSet::Iso646));
  // The last argument of the call names the set the stored texts are in. The letter A becomes one
  // full-width character of 2 bytes with a 2-byte terminator, so the next field starts at 64 + 4 =
  // 68.
  EXPECT_EQ(m.positions[0], 64);
  EXPECT_EQ(m.positions[1], 68);
  EXPECT_EQ(text_of(m, MasterField::AlbumArtist, CharSet::RisShiftJis), "\uff2e\uff45\uff57");
  EXPECT_EQ(text_of(m, MasterField::DiscArtist, CharSet::RisShiftJis), "\uff21\uff52\uff54\uff49\uff53\uff54");
  // a stored text the new set cannot hold refuses the switch
  auto latin = MasterText::parse(text_sector(), 1, 0).value();
  ASSERT_TRUE(latin.set_field(MasterField::AlbumTitle, "caf\u00e9", CharSet::Iso8859_1));
  const auto kept = latin;
  // The refusal names AlbumTitle, the stored field that cannot be converted, and not DiscTitle,
  // the one being set.
  auto e = latin.set_field(MasterField::DiscTitle, "x", CharSet::RisShiftJis, CharSet::Iso8859_1);
  ASSERT_FALSE(e);
  ASSERT_NE(e.error().get_if<EditError::CharacterNotInCharset>(), nullptr);
  EXPECT_EQ(e.error().get_if<EditError::CharacterNotInCharset>()->field, "AlbumTitle");
  EXPECT_EQ(latin, kept);
}

TEST(MasterText, SetFieldLimitsAndRefusals) {
  auto m = MasterText::parse(text_sector(), 1, 0).value();
  // 1983 characters and their terminator fill the 1984-byte heap exactly. The next call replaces
  // the same field, so the old text does not count towards the 1985 bytes it reports.
  ASSERT_TRUE(m.set_field(MasterField::AlbumTitle, std::string(1983, 'x'), CharSet::Iso646));
  const auto before = m;
  EXPECT_EQ(m.set_field(MasterField::AlbumTitle, std::string(1984, 'x'), CharSet::Iso646).error(),
            EditError(EditError::FieldTooLong{"MasterText.heap", 1985, 1984}));
  EXPECT_EQ(m, before);
  // This time the new text itself does not fit the set, so the field being edited is the one
  // named.
  auto e = m.set_field(MasterField::DiscCopyrightPhonetic, "\u00e9", CharSet::Iso646);
  EXPECT_EQ(e.error().get_if<EditError::CharacterNotInCharset>()->field, "DiscCopyrightPhonetic");
  EXPECT_EQ(m, before);

  auto s = text_sector();
  put_field(s, MasterField::AlbumTitle, 64, "Shared");
  // Two pairs share a start: AlbumTitle and DiscTitle at 64, AlbumArtist and DiscArtist at 90. The
  // error lists each shared position once, not once per field.
  put_field(s, MasterField::DiscTitle, 64, "");
  put_field(s, MasterField::DiscArtist, 90, "X");
  put_field(s, MasterField::AlbumArtist, 90, "");
  auto aliased = MasterText::parse(s, 1, 0).value();
  const auto kept = aliased;
  EXPECT_EQ(aliased.set_field(MasterField::AlbumCopyright, "c", CharSet::Iso646).error(),
            EditError(EditError::AliasedPositionsRequireRepairFirst{{64, 90}}));
  EXPECT_EQ(aliased, kept);
}

TEST(MasterText, RepairAliasedPositions) {
  auto s = text_sector();
  put_field(s, MasterField::AlbumTitle, 64, "Shared");
  put_field(s, MasterField::DiscTitle, 64, "");
  auto m = MasterText::parse(s, 1, 0).value();
  // The result counts the extra users of a text: two slots on one position give 1.
  EXPECT_EQ(m.repair_aliased_positions(CharSet::Iso646).value(), 1);
  EXPECT_EQ(text_of(m, MasterField::AlbumTitle, CharSet::Iso646), "Shared");
  EXPECT_EQ(text_of(m, MasterField::DiscTitle, CharSet::Iso646), "Shared");
  EXPECT_NE(m.positions[0], m.positions[8]);
  // With the sharing gone, set_field accepts the edit, and changing one title leaves the other
  // alone.
  ASSERT_TRUE(m.set_field(MasterField::DiscTitle, "Own", CharSet::Iso646));
  EXPECT_EQ(text_of(m, MasterField::AlbumTitle, CharSet::Iso646), "Shared");

  // nothing aliased: untouched, verbatim copy kept
  auto clean = MasterText::parse(s, 0, 0).value();
  // Emptying slot 8 removes the only shared position, so the repair finds nothing to do and
  // reports 0.
  clean.positions[8] = 0;
  clean.verbatim_magic_only.reset();
  const auto before = clean;
  EXPECT_EQ(clean.repair_aliased_positions(CharSet::Iso646).value(), 0);
  EXPECT_EQ(clean, before);

  // a string shared by all 16 slots cannot be copied 16 times into the heap
  auto big = text_sector();
  std::string long_text(200, 'y');
  std::copy(long_text.begin(), long_text.end(), big.begin() + 64);
  // Sixteen separate copies would need 16 * (200 + 1) = 3216 bytes, but the heap has 1984.
  for (std::size_t i = 0; i < 16; ++i) put_be16(big, 16 + 2 * i, 64);
  auto full = MasterText::parse(big, 1, 0).value();
  const auto full_before = full;
  EXPECT_EQ(full.repair_aliased_positions(CharSet::Iso646).error(),
            EditError(EditError::RepairExceedsHeapBudget{16 * 201, 1984}));
  EXPECT_EQ(full, full_before);

  auto broken = full;
  // These sixteen positions would still overflow the heap, so the message shows that the data
  // length is checked before the budget.
  broken.data.resize(5);
  EXPECT_EQ(broken.repair_aliased_positions(CharSet::Iso646).error(),
            EditError(EditError::Sacd{"MasterText::repair_aliased_positions: data.len() = 5 but expected 2000 (= "
                                      "SECTOR - 48); repair splices a 1984-byte heap into bytes [HEAP_OFFSET, "
                                      "SECTOR) of the sector"}));
}

TEST(MasterText, RepairReportTotals) {
  sacd_core::decode_warning::RepairReport r;
  // The last number of an entry is its count of repaired slots, and the total spans both lists: 2
  // + 1 + 250 = 253.
  r.master_text = {{0, 0, 2}, {0, 3, 1}};
  r.track_text = {{1, 0, 250}};
  EXPECT_EQ(r.total_slots_de_aliased(), 253u);
}
