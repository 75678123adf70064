// Field instances: value rendering, bit rows, tiling and the spec-undefined
// split, on small hand-laid buffers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sacd_core/doc/field.hpp"

namespace field_test {

namespace {

using namespace sacd_core::sector_desc;
using Buf = std::vector<std::uint8_t>;

// Fills in only what the tiling reads for layout. Value, spec and type text keep their defaults,
// so the tests below check values only on rows that tile() makes itself.
FieldInstance field(std::uint32_t offset, std::uint32_t length, std::string name = "F", bool alias = false) {
  FieldInstance f;
  f.name = std::move(name);
  f.offset = offset;
  f.length = length;
  f.alias = alias;
  return f;
}

// The layout part of a row, without its value, so that a whole tiling can be compared with a
// literal list in one expectation.
struct Span {
  std::string name;
  std::uint32_t offset, length;
  bool alias;
  bool operator==(const Span&) const = default;
};
std::vector<Span> spans(const TiledFields& t) {
  std::vector<Span> out;
  for (const auto& f : t.fields) out.push_back({f.name, f.offset, f.length, f.alias});
  return out;
}

TEST(Render, Table) {
  struct Case {
    Buf bytes;
    std::uint32_t offset, length;
    std::string want;
  };
  // Up to eight bytes are printed in full; a ninth brings the dots and the total count. Text is
  // quoted only when every byte in the range is printable: the zero after SACD turns the five-byte
  // row into hex, while the first four bytes alone give "SACD".
  const Case cases[] = {
      {Buf(9, 0x80), 0, 9, "80 80 80 80 80 80 80 80 ... (9 B)"},
      {Buf(8, 0x80), 0, 8, "80 80 80 80 80 80 80 80"},
      {{'S', 'A', 'C', 'D', 0}, 0, 5, "53 41 43 44 00"},
      {{'S', 'A', 'C', 'D', 0}, 0, 4, "\"SACD\""},
      {Buf(2048, 0), 0, 2048, "all zero (2048 B)"},
      // Only the bytes inside the buffer count.
      {{0, 0, 1, 2}, 2, 10, "01 02"},
      {{1, 2}, 2, 4, ""},
      {{1, 2}, 5, 4, ""},
      {{1, 2}, 0, 0, ""},
      // A length that would carry the end past the largest u32 saturates.
      {{'A', 'B'}, 1, 0xFFFFFFFFu, "\"B\""},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.bytes, c.offset, c.length), c.want) << c.want;
}

TEST(RenderByType, Table) {
  struct Case {
    Buf bytes;
    std::uint32_t offset, length;
    std::string_view type;
    std::string want;
  };
  // The type is recognised by its leading name, so a note after it does not matter: "Uint8 = 0"
  // still prints the actual byte, 200. Numbers are big-endian, so 00 01 00 02 is 65536 + 2 =
  // 65538, and the date bytes 07 D3 are the year 2003. A version's second byte is printed in
  // decimal, 0x14 as 20. Fixed-size types with too few bytes give an empty string.
  const Case cases[] = {
      {{0x01, 0x14}, 0, 2, "Spec_Version", "1.20"},
      {{0x02, 0x00}, 0, 2, "Spec_Version (2.00)", "2.00"},
      {{0x02}, 0, 2, "Spec_Version", ""},
      {{0x00, 0x01, 0x00, 0x02}, 0, 4, "Uint32", "65538"},
      {{0x00, 0x01, 0x00}, 0, 4, "Uint32", ""},
      {{0x04}, 0, 1, "FS_Code", "4 (64 x 44100 Hz)"},
      {{0x05}, 0, 1, "FS_Code", "5 (reserved for future use)"},
      {{0xC8}, 0, 1, "Uint8 = 0", "200"},
      {Buf(6, 0), 0, 6, "Uint8 = 0", "all zero (6 B)"},
      {{0x01, 0x00}, 0, 2, "Uint16 (0 or 5..)", "256"},
      {{0, 0, 0, 0}, 0, 4, "Date", "not used (all zero)"},
      {{0x07, 0xD3, 0x0B, 0x04}, 0, 4, "Date", "2003-11-04"},
      {{0x00, 0x05, 0x01, 0x02}, 0, 4, "Date", "0005-01-02"},
      {{0x07, 0xD3, 0x0B}, 0, 4, "Date", ""},
      {{0x80}, 0, 1, "Disc_Flags", "0x80"},
      {{0x80}, 1, 1, "Disc_Flags", ""},
      {{'S', 'A'}, 0, 2, "Special_String", "\"SA\""},
  };
  for (const auto& c : cases) EXPECT_EQ(render_by_type(c.bytes, c.offset, c.length, c.type), c.want) << c.type;
}

// The three numbers in a row are the value, its high bit and its low bit. 10100011 splits into 101
// = 5 for bits 7 to 5 and 00011 = 3 for bits 4 to 0.
TEST(BitsFor, RowsFromTheHighBitDown) {
  const auto rows = bits_for("Area_Config", 0b101'00011);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (BitField{"Extra_Setting", "§3.2.1.2.5.1", 5, 7, 5}));
  EXPECT_EQ(rows[1], (BitField{"Loudspeaker_Config", "§3.2.1.2.5.2", 3, 4, 0}));
  const auto pic = bits_for("Track_Pic_Presence", 0b1000'1011);
  ASSERT_EQ(pic.size(), 6u);
  EXPECT_EQ(pic[0].value, 1u);
  // Bits 3 to 1 of 10001011 are 101, hence the value 5. Reserved bits get a row like the others,
  // so the rows cover the whole byte.
  EXPECT_EQ(pic[4], (BitField{"Reserved", "§3.2.9.2.3", 5, 3, 1}));
  EXPECT_EQ(pic[5], (BitField{"Resol", "§3.2.9.2.3.5", 1, 0, 0}));
  // Rows depend on the type and not on which bits are set, so a zero byte still gives all eight. A
  // name that is not an exact match, such as Disc_Flag, gives none.
  EXPECT_EQ(bits_for("Track_Txt_Sub_Presence", 0).size(), 8u);
  EXPECT_TRUE(bits_for("Disc_Flag", 0xFF).empty());
  EXPECT_TRUE(bits_for("Uint8", 0xFF).empty());
}

TEST(InstanceFrom, CopiesTheRowAndRendersByType) {
  Buf sector(2048, 0);
  sector[8] = 0x02;
  const auto f = instance_from(sector, {"Spec_Version", "Spec_Version", "§3.1.1.3.2", 8, 2});
  EXPECT_EQ(f.name, "Spec_Version");
  EXPECT_EQ(f.value, "2.00");
  EXPECT_EQ(f.spec, "§3.1.1.3.2");
  EXPECT_EQ(f.offset, 8u);
  EXPECT_EQ(f.length, 2u);
  EXPECT_FALSE(f.alias);
  EXPECT_TRUE(f.bits.empty());
}

TEST(TimeCodeField, Table) {
  Buf buf(2048, 0);
  // Each call writes its bytes into the shared buffer before rendering. The offsets are far enough
  // apart that earlier codes survive, and the field at 10 is read again at the end.
  const auto at = [&](std::uint32_t off, std::initializer_list<std::uint8_t> b) {
    std::copy(b.begin(), b.end(), buf.begin() + off);
    return time_code_field(buf, off, "T", "§x").value;
  };
  EXPECT_EQ(at(10, {3, 7, 45}), "3:07:45");
  // Only three FF bytes together mean that there is no valid time. With two of them the bytes are
  // printed as plain numbers.
  EXPECT_EQ(at(20, {0xFF, 0xFF, 0xFF}), "$FF:$FF:$FF (no valid Time_Code)");
  EXPECT_EQ(at(30, {0xFF, 0xFF, 0x00}), "255:255:00");
  // Three bytes from 2046 would end at 2049, one past the buffer. From 0xFFFFFFFE a 32-bit sum
  // would wrap to 1 and look as if it fitted, so the length check must not rely on it.
  EXPECT_EQ(time_code_field(buf, 2046, "T", "§x").value, "(sector too short)");
  EXPECT_EQ(time_code_field(buf, 0xFFFFFFFEu, "T", "§x").value, "(sector too short)");
  const auto f = time_code_field(buf, 10, "Start", "§y");
  EXPECT_EQ(f.type_text, "Time_Code");
  EXPECT_EQ(f.length, 3u);
  EXPECT_EQ(f.name, "Start");
}

TEST(Tile, EmptyListOverAZeroSectorIsOneGap) {
  const Buf sector(2048, 0);
  const auto t = tile(sector, {}, 2048);
  ASSERT_EQ(t.fields.size(), 1u);
  EXPECT_EQ(t.fields[0].name, "(unclaimed)");
  EXPECT_EQ(t.fields[0].value, "all zero (2048 B)");
  EXPECT_EQ(t.fields[0].type_text, "");
  EXPECT_EQ(t.unclaimed_bytes, 2048u);
  EXPECT_EQ(t.undefined_bytes, 0u);
}

// The alias comes first in the input but second in the result. The row that claims the bytes has
// to lead, since aliases do not move the cursor.
TEST(Tile, NonAliasFirstAtOneOffset) {
  const Buf sector(64, 0);
  const auto t = tile(sector, {field(0, 4, "second", true), field(0, 4, "first")}, 4);
  EXPECT_EQ(spans(t), (std::vector<Span>{{"first", 0, 4, false}, {"second", 0, 4, true}}));
}

// Row a moves the cursor to 10. Rows b and c start before that and become aliases, and although c
// reaches 12 the cursor stays at 10. Bytes 10 and 11 are therefore reported as unclaimed before d.
TEST(Tile, OverlapsBecomeAliasesAndTheCursorStays) {
  Buf sector(64, 0);
  sector[11] = 0x41;
  const auto t = tile(sector, {field(0, 10, "a"), field(5, 3, "b"), field(8, 4, "c"), field(12, 2, "d")}, 14);
  EXPECT_EQ(spans(t), (std::vector<Span>{{"a", 0, 10, false},
                                         {"b", 5, 3, true},
                                         {"c", 8, 4, true},
                                         {"(unclaimed)", 10, 2, false},
                                         {"d", 12, 2, false}}));
  EXPECT_EQ(t.fields[3].value, "00 41");
  EXPECT_EQ(t.unclaimed_bytes, 2u);
}

// The field leaves the cursor at 2000, so a total of 2048 adds a gap of 48 bytes. With a total of
// 1024 the cursor is already past the end, and no gap is added.
TEST(Tile, TrailingGapOnlyUpToTheTotal) {
  const Buf sector(2048, 0);
  const auto t = tile(sector, {field(0, 2000)}, 2048);
  ASSERT_EQ(t.fields.size(), 2u);
  EXPECT_EQ(spans(t)[1], (Span{"(unclaimed)", 2000, 48, false}));
  const auto short_total = tile(sector, {field(0, 2000)}, 1024);
  EXPECT_EQ(short_total.fields.size(), 1u);
  EXPECT_EQ(short_total.unclaimed_bytes, 0u);
}

// The row keeps its 100 bytes although the block ends at 16; tile() does not clip what it is
// given. Only the four bytes before it become a gap.
TEST(Tile, AFieldPastTheTotalStaysUnchanged) {
  const Buf sector(16, 0);
  const auto t = tile(sector, {field(4, 100)}, 16);
  EXPECT_EQ(spans(t), (std::vector<Span>{{"(unclaimed)", 0, 4, false}, {"F", 4, 100, false}}));
}

TEST(Tile, CursorWrapsAsU32) {
  const Buf sector(16, 0);
  // 0xFFFFFFF0 + 0x20 wraps the cursor to 0x10, so no trailing gap follows.
  const auto t = tile(sector, {field(0xFFFFFFF0u, 0x20, "wrap")}, 16);
  EXPECT_EQ(spans(t), (std::vector<Span>{{"(unclaimed)", 0, 0xFFFFFFF0u, false}, {"wrap", 0xFFFFFFF0u, 0x20, false}}));
  // The gap's length is the distance between offsets, but its value counts only bytes that exist,
  // here the 16 in the buffer.
  EXPECT_EQ(t.fields[0].value, "all zero (16 B)");
}

// Random field lists over random buffers: the non-alias rows cover every
// byte of the block exactly once, in order.
TEST(Tile, PropertyNonAliasRowsTileTheBlock) {
  // The fixed seed repeats the same rounds on every run, so a reported round number can be
  // reproduced.
  std::mt19937 rng(40);
  for (int round = 0; round < 500; ++round) {
    const std::uint32_t total = 1 + rng() % 300;
    // About half of the buffers may be shorter than the block, even empty. The layout must follow
    // the total and not the buffer size.
    Buf buf(rng() % 2 ? total : rng() % (total + 1), 0);
    for (auto& b : buf) b = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() : 0);
    std::vector<FieldInstance> fields;
    const int n = static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) {
      const std::uint32_t off = rng() % total;
      // The offset is below the total, so the length is between 1 and the bytes left. No field
      // passes the end of the block, which the check of the final cursor needs.
      fields.push_back(field(off, 1 + rng() % std::max<std::uint32_t>(1, total - off), "f"));
    }
    const auto t = tile(buf, fields, total);
    std::uint32_t cursor = 0, gaps = 0;
    for (const auto& f : t.fields) {
      if (f.alias) {
        // An alias must start inside bytes already covered. One starting at the cursor or later
        // should have claimed its bytes.
        EXPECT_LT(f.offset, cursor);
        continue;
      }
      ASSERT_EQ(f.offset, cursor) << "round " << round;
      cursor += f.length;
      if (f.name == "(unclaimed)") gaps += f.length;
    }
    EXPECT_EQ(cursor, total) << "round " << round;
    EXPECT_EQ(t.unclaimed_bytes, gaps);
  }
}

// The gap 40..99 is cut at 64 into 24 and 36 bytes. Both parts keep the value text of the uncut
// gap, which is why each still says 60 B.
TEST(MarkSpecUndefined, SplitsAGapAtTheBoundary) {
  const Buf sector(128, 0);
  const auto t = mark_spec_undefined_from(tile(sector, {field(0, 40), field(100, 28)}, 128), 64);
  EXPECT_EQ(spans(t), (std::vector<Span>{{"F", 0, 40, false},
                                         {"(unclaimed)", 40, 24, false},
                                         {"(spec defines no content)", 64, 36, false},
                                         {"F", 100, 28, false}}));
  EXPECT_EQ(t.fields[1].value, "all zero (60 B)");
  EXPECT_EQ(t.fields[2].value, "all zero (60 B)");
  EXPECT_EQ(t.unclaimed_bytes, 24u);
  EXPECT_EQ(t.undefined_bytes, 36u);
}

TEST(MarkSpecUndefined, WholeGapsEitherSideAndCountsAfresh) {
  const Buf sector(100, 0);
  auto tiled = tile(sector, {field(10, 10), field(50, 10)}, 100);
  // Wrong counts are planted first, so the result is right only if both are summed again from the
  // rows.
  tiled.unclaimed_bytes = 999;
  tiled.undefined_bytes = 999;
  const auto t = mark_spec_undefined_from(std::move(tiled), 50);
  EXPECT_EQ(spans(t), (std::vector<Span>{{"(unclaimed)", 0, 10, false},
                                         {"F", 10, 10, false},
                                         {"(unclaimed)", 20, 30, false},
                                         {"F", 50, 10, false},
                                         {"(spec defines no content)", 60, 40, false}}));
  // 10 + 30 bytes lie before the boundary. The second gap ends exactly at 50 and stays whole, and
  // the 40 bytes from 60 on count as undefined.
  EXPECT_EQ(t.unclaimed_bytes, 40u);
  EXPECT_EQ(t.undefined_bytes, 40u);
  // A boundary at the block's end changes nothing.
  const auto whole = mark_spec_undefined_from(tile(sector, {field(10, 10)}, 100), 100);
  EXPECT_EQ(whole.undefined_bytes, 0u);
  EXPECT_EQ(whole.unclaimed_bytes, 90u);
}

}  // namespace

}  // namespace field_test
