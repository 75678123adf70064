// DIIN bodies, text chunks and the markers of DSDIFF files on disk.
#include "sacd_core/audio/container/diin_read.hpp"

#include <gtest/gtest.h>

#include "em_util.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "sacd_core/audio/container/markers.hpp"
#include "test_util.hpp"

namespace {

using namespace container_test;
using namespace sacd_core::audio::container::diin_read;
using sacd_core::audio::container::markers::marker_at;

// The count in front is 4 big-endian bytes and covers bytes, not characters: "Artist" becomes 00
// 00 00 06 and six letters, while an accented letter in UTF-8 adds two.
Bytes text_body(std::string_view s) { return cat({be_bytes(s.size(), 4), ascii(s)}); }

// Left at its defaults this is a mark at position zero, on channel 0, of type 0, which the parser
// takes as a TrackStart, so a case names just the fields it changes. The position is the sum of
// the clock fields, samples and offset, at 37632 samples to a frame and 75 frames to a second.
struct Mark {
  std::uint16_t hours = 0;
  std::uint8_t minutes = 0, seconds = 0;
  std::uint32_t samples = 0;
  // Signed, since an offset may point backwards; mark_body writes it as two's complement, so
  // -37632 goes out as FF FF 6D 00.
  std::int32_t offset = 0;
  std::uint16_t type = 0, channel = 0, flags = 0;
  std::string text = "";
};
// The fixed fields take 22 bytes: 8 of time, 4 of offset, 2 each for type, channel and flags, and
// 4 for the text count. The count thus sits at bytes 18 to 21, and tests below patch it by that
// position.
Bytes mark_body(const Mark& m) {
  return cat({be_bytes(m.hours, 2), be_bytes(m.minutes, 1), be_bytes(m.seconds, 1), be_bytes(m.samples, 4),
              be_bytes(static_cast<std::uint32_t>(m.offset), 4), be_bytes(m.type, 2), be_bytes(m.channel, 2),
              be_bytes(m.flags, 2), be_bytes(m.text.size(), 4), ascii(m.text)});
}

TEST(Diin, ReadsEmidMarksAndTexts) {
  // EMID, MARK and ZZZZ have odd bodies (9, 23 and 5 bytes), so the chunks after them are found
  // only if the parser steps over the pad bytes. ZZZZ is passed over without an error and must not
  // add to skipped_marks.
  const Bytes body = cat({chunk("EMID", ascii("SACD-EM x")), chunk("MARK", mark_body({.seconds = 2, .samples = 37632 * 3,
                                                                                     .type = 0, .flags = 5, .text = "a"})),
                          chunk("ZZZZ", ascii("other")), chunk("DIAR", text_body("Artist")),
                          chunk("DITI", text_body("T\xC3\xADtle"))});
  auto d = parse_diin(body);
  ASSERT_TRUE(d) << d.error().debug();
  EXPECT_EQ(d->emid, ascii("SACD-EM x"));
  ASSERT_EQ(d->markers.size(), 1U);
  // 2 seconds of 75 frames plus 3 frames of 37632 samples give frame 153.
  auto want = marker_at(153, MarkType::TrackStart);
  want.text = "a";
  want.track_flags = 5;
  EXPECT_EQ(d->markers[0], want);
  EXPECT_EQ(d->artist, "Artist");
  EXPECT_EQ(d->title, "T\xC3\xADtle");
  EXPECT_EQ(d->skipped_marks, 0U);
}

// A mark that cannot be kept is no error: the parse succeeds, drops it and raises skipped_marks.
TEST(Diin, MarksTheModelCannotHoldAreCounted) {
  struct Case {
    std::string name;
    Mark mark;
    std::size_t markers;
    std::uint64_t skipped;
    std::uint16_t max_channel;
    std::uint16_t flags;  // of the marker kept
  };
  // In the 32-bit case 65535 hours are 65535 * 270000 = 17694450000 frames, above the 4294967296
  // values that 32 bits can hold. Its offset is rounded down to a multiple of 37632, so the range
  // is the sole reason to skip it. Flags survive here just for a type 0 mark on channel 0.
  const Case cases[] = {
      {"samples 100", {.samples = 100}, 0, 1, 0, 0},
      {"markType 3", {.type = 3}, 0, 1, 0, 0},
      {"markType 5", {.type = 5}, 0, 1, 0, 0},
      {"offset not a whole frame", {.offset = 5}, 0, 1, 0, 0},
      {"negative position", {.offset = -37632}, 0, 1, 0, 0},
      {"position past 32 bits", {.hours = 65535, .samples = 37632 * 74, .offset = 0x7FFF0000 / 37632 * 37632}, 0, 1, 0,
       0},
      {"markChannel 2 clears the flags", {.type = 0, .channel = 2, .flags = 7}, 1, 0, 2, 0},
      {"flags of a non-TrackStart are dropped", {.type = 4, .flags = 7}, 1, 0, 0, 0},
      {"a skipped mark still raises the channel", {.samples = 1, .channel = 9}, 0, 1, 9, 0},
      {"a TrackStart on all channels keeps its flags", {.type = 0, .flags = 0x0B}, 1, 0, 0, 0x0B},
  };
  for (const auto& c : cases) {
    auto d = parse_diin(chunk("MARK", mark_body(c.mark)));
    ASSERT_TRUE(d) << c.name << ": " << d.error().debug();
    EXPECT_EQ(d->markers.size(), c.markers) << c.name;
    EXPECT_EQ(d->skipped_marks, c.skipped) << c.name;
    EXPECT_EQ(d->max_mark_channel, c.max_channel) << c.name;
    // Cases that skip their mark leave the list empty, and indexing it would be undefined.
    if (!d->markers.empty()) {
      EXPECT_EQ(d->markers[0].track_flags, c.flags) << c.name;
    }
  }
}

TEST(Diin, TextsAbsentWhenEmptyAndTheLastWins) {
  // The second DIAR has a count of 0, so it must undo "First" and not merely be ignored.
  auto d = parse_diin(cat({chunk("DIAR", text_body("First")), chunk("DITI", text_body("x")), chunk("DIAR", text_body("")),
                           chunk("EMID", ascii("a")), chunk("EMID", ascii("bb"))}));
  ASSERT_TRUE(d) << d.error().debug();
  EXPECT_FALSE(d->artist.has_value()) << "an empty DIAR makes the artist absent again";
  EXPECT_EQ(d->title, "x");
  EXPECT_EQ(d->emid, ascii("bb"));
  auto empty = parse_diin(chunk("DIAR", text_body("")));
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->artist.has_value());
  EXPECT_EQ(parse_diin({}), DiinContents{});
}

// Each case breaks one step, and the exact debug string pins which one reported it. A chunk header
// is 4 bytes of id and 8 of big-endian size, so byte 11 is the lowest size byte.
TEST(Diin, EveryTruncatedStep) {
  const Bytes good_mark = chunk("MARK", mark_body({}));
  Bytes long_text = mark_body({.text = "abc"});
  long_text[21] = 9;  // count 9 with 3 bytes of text
  Bytes over = chunk("DIAR", text_body("ab"));
  over[11] = 200;  // size past the body
  Bytes huge = chunk("EMID", ascii("ab"));
  // The size becomes 2^64 - 1. Added to the read position it would wrap to a small number and seem
  // to fit, so the check has to hold without that sum.
  for (int i = 4; i < 12; ++i) huge[static_cast<std::size_t>(i)] = 0xFF;
  struct Case {
    std::string name;
    Bytes body;
    std::string want;
  };
  // In the first two cases a valid chunk comes first, so a good start must not hide a broken end:
  // 11 bytes hold the id and 7 of the 8 size bytes. A lone C3 opens a two-byte UTF-8 sequence that
  // never completes.
  const Case cases[] = {
      {"3 bytes left", cat({good_mark, ascii("MAR")}), R"(Truncated { reading: "DIIN local id" })"},
      {"11 bytes left", cat({good_mark, Bytes(good_mark.begin(), good_mark.begin() + 11)}),
       R"(Truncated { reading: "DIIN local size" })"},
      {"size past the body", over, R"(Truncated { reading: "DIIN local body" })"},
      {"size overflowing", huge, R"(Truncated { reading: "DIIN local body" })"},
      {"MARK of 21 bytes", chunk("MARK", Bytes(21, 0)), R"(Truncated { reading: "MARK fixed fields" })"},
      {"MARK text past its body", chunk("MARK", long_text), R"(Truncated { reading: "MARK text" })"},
      {"MARK text not UTF-8", chunk("MARK", mark_body({.text = "\xFF"})),
       R"(Truncated { reading: "DIIN text not UTF-8" })"},
      {"DIAR of 3 bytes", chunk("DIAR", Bytes(3, 0)), R"(Truncated { reading: "DIAR" })"},
      {"DITI count past its body", chunk("DITI", cat({be_bytes(5, 4), ascii("abc")})),
       R"(Truncated { reading: "DITI" })"},
      {"DITI not UTF-8", chunk("DITI", text_body("\xC3")), R"(Truncated { reading: "DIIN text not UTF-8" })"},
  };
  for (const auto& c : cases) {
    auto d = parse_diin(c.body);
    ASSERT_FALSE(d) << c.name;
    EXPECT_EQ(d.error().debug(), c.want) << c.name;
  }
}

TEST(Diin, PadByteAtTheVeryEndIsOptional) {
  // An odd last sub-chunk that ends exactly at the DIIN's end needs no pad.
  Bytes body = chunk("EMID", ascii("abc"));
  // Removes the pad that chunk added after the 3-byte body.
  body.pop_back();
  auto d = parse_diin(body);
  ASSERT_TRUE(d) << d.error().debug();
  EXPECT_EQ(d->emid, ascii("abc"));
}

TEST(Diin, TextChunkBytesAfterTheTextAreIgnored) {
  // The body is 8 bytes long, but its count of 2 decides where the text ends.
  auto t = parse_text_chunk(cat({text_body("ab"), ascii("zz")}), "DIAR");
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, "ab");
}

class TrackMarkers : public ::testing::Test {
 protected:
  kit::TempDir dir{"orvisk_diin"};
  // Looped cases reuse one file name, so each file has to be read before the next case is put.
  std::filesystem::path put(const std::string& name, const Bytes& b) {
    write_bytes(dir / name, b);
    return dir / name;
  }
};

TEST_F(TrackMarkers, MarkersOfWrittenFiles) {
  auto marks = sacd_core::audio::container::markers::track_file_markers_with_indexes(3, 80, std::vector<std::uint32_t>{40});
  ASSERT_TRUE(marks);
  const std::uint8_t flags[] = {0x09};
  ASSERT_TRUE(marks->set_track_mute_flags(flags));
  for (bool dst : {false, true}) {
    auto meta = meta_with(2);
    meta.artist = "A";
    meta.genre = "Jazz";
    // The 83 frames are the 3 + 80 passed when the markers were made. Both sound encodings must
    // give the same markers back.
    auto r = dff_track_markers(put("t.dff", track_bytes(meta, dst, 83, *marks)));
    ASSERT_TRUE(r) << r.error().debug();
    // The outer layer carries a read error and the inner one is empty when the file has no
    // markers, hence the double dereference below.
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ(**r, *marks) << dst;
  }
}

TEST_F(TrackMarkers, NoMarkers) {
  EmSpec texts;
  texts.tags.artist = "x";
  texts.tags.title = "y";
  auto meta = meta_with(2);
  meta.artist = "Only texts";
  // Finding no markers counts as success with an empty optional, and a marker set that is present
  // but empty reads back the same way.
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, Bytes>>{
           {"no DIIN", track_bytes(meta_with(2), false, 1, std::nullopt)},
           {"texts only", track_bytes(meta, false, 1, std::nullopt)},
           {"empty marker set", track_bytes(meta_with(2), false, 1, MarkerSet{})},
           {"a DIIN with EMID and texts", em_bytes(texts)},
       }) {
    auto r = dff_track_markers(put("n.dff", bytes));
    ASSERT_TRUE(r) << name << ": " << r.error().debug();
    EXPECT_FALSE(r->has_value()) << name;
  }
}

TEST_F(TrackMarkers, Refusals) {
  MarkerSet one{{marker_at(0, MarkType::TrackStart)}};
  const Bytes good = track_bytes(meta_with(2), false, 1, one);
  Bytes not_dsd = good;
  // The form type follows the outer chunk's 4-byte id and 8-byte size, at byte 12.
  kit::patch(not_dsd, 12, "WAVE");
  Bytes past_end = good;
  kit::patch(past_end, 118 + 8, be_bytes(1U << 20, 4));  // the low bytes of the sound chunk size
  // The DIIN header stays whole while its body loses 4 bytes, which is an error, unlike the
  // partial header at the end of this test.
  Bytes diin_cut(good.begin(), good.end() - 4);
  Bytes bad_mark = good;
  // The MARK is the last chunk and 34 bytes long, 12 of header and 22 of fixed fields without
  // text; its count starts 18 bytes into the body.
  kit::patch(bad_mark, good.size() - 34 + 12 + 18, be_bytes(100, 4));  // MARK count past its body
  struct Case {
    std::string name;
    Bytes bytes;
    std::string want;
  };
  const Case cases[] = {
      {"15 bytes", Bytes(good.begin(), good.begin() + 15), R"(Truncated { reading: "track markers" })"},
      {"form type", not_dsd, "NotDsdiff"},
      {"a chunk past the file's end", past_end, R"(Truncated { reading: "track markers" })"},
      {"DIIN cut short", diin_cut, R"(Truncated { reading: "track markers" })"},
      {"a bad MARK", bad_mark, R"(Truncated { reading: "MARK text" })"},
  };
  for (const auto& c : cases) {
    auto r = dff_track_markers(put("r.dff", c.bytes));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().debug(), c.want) << c.name;
  }
  auto missing = dff_track_markers(dir / "absent.dff");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().debug(), "Io(NotFound)");
  auto folder = dff_track_markers(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().debug(), "Io(Other)");
  // A header that does not fit the file ends the walk without markers.
  Bytes tail = good;
  tail.resize(good.size() - 46);  // DIIN header and 34-byte MARK gone
  // Only 6 of the 12 header bytes return, too few to be read as a chunk.
  tail.insert(tail.end(), {'D', 'I', 'I', 'N', 0, 0});
  auto r = dff_track_markers(put("tail.dff", tail));
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_FALSE(r->has_value());
}

}  // namespace
