/*
 * Builds ID3v2 tags byte by byte and checks what parse_id3v2 makes of them: the decoded fields, or
 * the exact error. The helpers nest, with latin making a text body, frame putting a header before
 * it and tag wrapping the frame area, so a test can damage one byte at a known offset. Later tests
 * instead write a TrackMeta with id3_v2() and read it back, which ties the reader to the writer's
 * rules about what is left out. The last test feeds cut and corrupted input, where the absence of
 * stray reads matters more than the result.
 */
#include <gtest/gtest.h>

#include <random>

#include "sacd_core/audio/container/id3v2.hpp"
#include "sacd_core/audio/container/id3v2_read.hpp"
#include "test_util.hpp"

namespace {

using namespace container_test;
using namespace std::string_literals;
using sacd_core::audio::container::TrackMeta;
using sacd_core::audio::container::id3v2_read::Id3Error;
using sacd_core::audio::container::id3v2_read::Id3Tags;
using sacd_core::audio::container::id3v2_read::parse_id3v2;

// A frame: id, size (plain or syncsafe) and flags, then the body.
Bytes frame(std::string_view id, const Bytes& body, int major = 3, std::uint8_t flags2 = 0) {
  // The layout is id at 0, size at 4 to 7, flags at 8 and 9, body from 10. The tests patch bytes
  // by these offsets, counted from 10 when the frame is the first in a tag.
  Bytes out = ascii(id);
  const auto n = static_cast<std::uint32_t>(body.size());
  // Version 4 stores seven bits per size byte and version 3 stores eight. The two agree below 128,
  // so only a longer body tells them apart.
  if (major == 4) {
    out.insert(out.end(), {static_cast<std::uint8_t>((n >> 21) & 0x7F), static_cast<std::uint8_t>((n >> 14) & 0x7F),
                           static_cast<std::uint8_t>((n >> 7) & 0x7F), static_cast<std::uint8_t>(n & 0x7F)});
  } else {
    out.insert(out.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                           static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  }
  out.push_back(0);
  out.push_back(flags2);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A tag around the given frame area (size from its length).
Bytes tag(const Bytes& area, int major = 3) {
  // The tag size is syncsafe in both versions and does not count the ten header bytes. Four bytes
  // of seven bits hold at most 2^28 - 1, and the masks would silently drop anything above that.
  const auto n = static_cast<std::uint32_t>(area.size());
  Bytes out = {'I', 'D', '3', static_cast<std::uint8_t>(major), 0, 0, static_cast<std::uint8_t>((n >> 21) & 0x7F),
               static_cast<std::uint8_t>((n >> 14) & 0x7F), static_cast<std::uint8_t>((n >> 7) & 0x7F),
               static_cast<std::uint8_t>(n & 0x7F)};
  out.insert(out.end(), area.begin(), area.end());
  return out;
}

// Puts encoding byte 0 before the bytes of s. A text with a NUL inside must come in as a
// std::string (the s suffix), because a plain literal would end at its first NUL.
Bytes latin(std::string_view s) { return cat({{0x00}, ascii(s)}); }

// A parse failure is recorded without stopping the test, and an empty Id3Tags is returned so that
// the caller never dereferences a missing value.
Id3Tags parsed(const Bytes& b) {
  auto r = parse_id3v2(b);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().debug());
  return r ? *r : Id3Tags{};
}

TEST(Id3Read, HeaderAndFrameErrorsByText) {
  const Bytes good = tag(frame("TIT2", latin("a")));
  Bytes v22 = good;
  // Header offsets: 3 is the major version, 5 the flags, 6 to 9 the size. Each copy changes a
  // single byte of a tag that otherwise parses, so the error can come only from that byte.
  v22[3] = 2;
  Bytes flags = good;
  flags[5] = 0x40;
  Bytes high_size = good;
  high_size[8] = 0x80;
  Bytes long_size = good;
  // The frame area is 12 bytes (10 of header, 2 of body). The size now says 13, one byte more than
  // the input has.
  long_size[9] += 1;
  Bytes v4_high_frame = tag(frame("TIT2", latin("a"), 4), 4);
  // Byte 16 is the third size byte of the first frame. A syncsafe byte never has its top bit set,
  // so the size has to be refused instead of masked.
  v4_high_frame[10 + 6] |= 0x80;
  struct Case {
    const char* name;
    Bytes bytes;
    std::string error;
  };
  // The surrogate rows use both byte orders: 02 D8 34 is a big-endian lead with nothing after it,
  // and FF FE 1E DD is the little-endian trail DD1E with no lead. "TPE1abc" is 7 bytes, too few
  // for a ten-byte frame header.
  const Case cases[] = {
      {"nine bytes", Bytes(good.begin(), good.begin() + 9), "NotId3"},
      {"no magic", cat({ascii("ID4"), Bytes(good.begin() + 3, good.end())}), "NotId3"},
      {"version 2.2", v22, "UnsupportedVersion { major: 2, minor: 0 }"},
      {"header flags", flags, "UnsupportedHeaderFlags { flags: 64 }"},
      {"size byte high bit", high_size, "BadTagSize"},
      {"tag longer than input", long_size, "BadTagSize"},
      {"frame header past the area", tag(cat({frame("TIT2", latin("a")), ascii("TPE1abc")})), "FrameOverrun"},
      {"frame body past the area",
       [] {
         Bytes t = tag(frame("TIT2", latin("ab")));
         // Raises the frame's lowest size byte from 3 to 4 while the tag size stays as it was, so
         // the frame runs past its area although the tag itself fits the input.
         t[10 + 7] += 1;
         return t;
       }(),
       "FrameOverrun"},
      {"v2.4 frame size high bit", v4_high_frame, "BadFrameSize"},
      {"encoding 4 in TCON", tag(frame("TCON", hex("04 41"))), "UnsupportedEncoding { got: 4 }"},
      {"encoding 9 in TXXX", tag(frame("TXXX", hex("09 41 00 42"))), "UnsupportedEncoding { got: 9 }"},
      {"one byte after UTF-16 encoding", tag(frame("TIT2", hex("01 FF"))), "BadUtf16"},
      {"UTF-16 without a mark", tag(frame("TIT2", hex("01 41 00"))), "BadUtf16"},
      {"odd UTF-16 after the mark", tag(frame("TIT2", hex("01 FF FE 41 00 42"))), "BadUtf16"},
      {"lone lead surrogate", tag(frame("TIT2", hex("02 D8 34"))), "BadUtf16"},
      {"lone trail surrogate", tag(frame("TIT2", hex("01 FF FE 1E DD"))), "BadUtf16"},
      {"invalid UTF-8", tag(frame("TIT2", hex("03 C3 28"))), "BadUtf8"},
      {"UTF-8 surrogate", tag(frame("TALB", hex("03 ED A0 80"))), "BadUtf8"},
  };
  for (const auto& c : cases) {
    auto r = parse_id3v2(c.bytes);
    // Asserts instead of expecting, since the next line reads error(), which exists only when the
    // parse failed.
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().debug(), c.error) << c.name;
  }
}

TEST(Id3Read, UnhandledFramesAreNeverDecoded) {
  // An encoding byte of 4 and broken UTF-16 in frames nobody reads.
  const auto t = parsed(tag(cat({frame("COMM", hex("04 41")), frame("APIC", hex("01 FF")), frame("TLEN", hex("03 C3")),
                                 frame("TIT2", latin("ok"))})));
  EXPECT_EQ(t.title, "ok");
}

TEST(Id3Read, FramesWhoseFlagsChangeTheBodyAreSkipped) {
  struct Case {
    const char* name;
    int major;
    std::uint8_t flags;
    bool skipped;
  };
  // The same bit means different things in the two versions: 0x40 is encryption in 2.3 and
  // grouping in 2.4. For the two unknown bits the frame must still be read, and its bad encoding
  // byte then makes the parse fail.
  const Case cases[] = {
      {"v2.3 compressed", 3, 0x80, true},     {"v2.3 encrypted", 3, 0x40, true},
      {"v2.3 grouped", 3, 0x20, true},        {"v2.3 unknown low bit", 3, 0x01, false},
      {"v2.4 grouped", 4, 0x40, true},        {"v2.4 compressed", 4, 0x08, true},
      {"v2.4 encrypted", 4, 0x04, true},      {"v2.4 unsynchronised", 4, 0x02, true},
      {"v2.4 data length", 4, 0x01, true},    {"v2.4 unknown high bit", 4, 0x80, false},
  };
  for (const auto& c : cases) {
    // A garbled body that would fail as text: it must not be read when flagged.
    const Bytes flagged = frame("TALB", hex("04 78 9C"), c.major, c.flags);
    // The title comes first and must survive, which shows that skipping drops one frame and not
    // the whole tag.
    auto r = parse_id3v2(tag(cat({frame("TIT2", latin("t"), c.major), flagged}), c.major));
    if (c.skipped) {
      ASSERT_TRUE(r.has_value()) << c.name;
      EXPECT_FALSE(r->album.has_value()) << c.name;
      EXPECT_EQ(r->title, "t") << c.name;
    } else {
      // The error is the proof that the body was decoded: encoding 4 is noticed only when the
      // frame is read.
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().debug(), "UnsupportedEncoding { got: 4 }") << c.name;
    }
  }
  // Status flags (first flag byte) never matter.
  Bytes status = frame("TIT2", latin("s"));
  // Offset 8 counts from the start of the bare frame; the byte is set before tag() adds its
  // header.
  status[8] = 0xE0;
  EXPECT_EQ(parsed(tag(status)).title, "s");
}

TEST(Id3Read, PaddingEndsTheWalk) {
  // The zero bytes stand where the next frame id would be. The text after them is no valid frame,
  // so a reader that stepped over the padding would fail on it.
  const Bytes area = cat({frame("TIT2", latin("a")), Bytes(20, 0), ascii("junk that is never examined")});
  EXPECT_EQ(parsed(tag(area)).title, "a");
  EXPECT_EQ(parsed(tag({})), Id3Tags{});
  // Bytes after the tag are ignored.
  EXPECT_EQ(parsed(cat({tag(frame("TIT2", latin("a"))), ascii("trailing")})).title, "a");
}

TEST(Id3Read, TextEncodingsAndRepeats) {
  // A later frame replaces an earlier one only if it holds text, so TCOP ends as "two" while the
  // TIT2 of bare terminators leaves "first" in place. An encoding byte with nothing after it, or
  // no body at all, is not an error.
  const auto t = parsed(tag(cat({
      frame("TIT2", latin("first")),
      frame("TIT2", hex("00 00 00")),                       // only terminators: the first stays
      frame("TPE1", hex("01 FE FF 04 16 00 00")),           // UTF-16 BE with mark, trailing NUL
      frame("TPE2", hex("02 00 41 D8 34 DD 1E")),           // UTF-16 BE without mark, a pair
      frame("TALB", hex("03 EF BB BF 43 61 66 C3 A9")),      // UTF-8 with a leading mark
      frame("TCON", hex("00 43 61 66 E9")),                 // Latin-1
      frame("TCOM", hex("01")),                             // UTF-16 with no bytes: no text
      frame("TPUB", {}),                                    // empty body: no text
      frame("TCOP", latin("one")),
      frame("TCOP", latin("two")),
  })));
  EXPECT_EQ(t.title, "first");
  EXPECT_EQ(t.artist, "\xD0\x96");
  // The pair D834 DD1E joins to U+1D11E: 0x34 shifted left by ten, plus 0x11E, plus 0x10000. In
  // UTF-8 that is the four bytes F0 9D 84 9E.
  EXPECT_EQ(t.album_artist, "A\xF0\x9D\x84\x9E");
  EXPECT_EQ(t.album, "Caf\xC3\xA9");
  EXPECT_EQ(t.genre, "Caf\xC3\xA9");
  EXPECT_FALSE(t.composer.has_value());
  EXPECT_FALSE(t.publisher.has_value());
  EXPECT_EQ(t.copyright, "two");
}

TEST(Id3Read, Txxx) {
  // Descriptions with a field of their own take the last value; others go to extra_txxx, where the
  // first stays. In the Y row the text is FF FE 59 00 00 00, so two zero bytes already begin at
  // the odd offset 3. A search for the terminator that did not move in steps of two would cut the
  // letter in half.
  const auto t = parsed(tag(cat({
      frame("TXXX", latin("X\0one"s)),
      frame("TXXX", latin("X\0two"s)),                          // the first X stays
      frame("TXXX", latin("CATALOGNUMBER\0c1"s)),
      frame("TXXX", latin("CATALOGNUMBER\0c2"s)),               // named: the last wins
      frame("TXXX", latin("Empty\0"s)),                         // empty value: ignored
      frame("TXXX", latin("\0novalue-desc"s)),                  // empty description: ignored
      frame("TXXX", latin("NoTerminator")),                     // all description, no value
      frame("TXXX", hex("01 FF FE 59 00 00 00 FF FE 16 04 00 00")),  // UTF-16, own marks, trailing NUL
      frame("TXXX", hex("01 00 00 FF FE 41 00")),              // empty UTF-16 description needs no mark
      frame("TXXX", hex("02 00 5A 00 00 00 76")),              // UTF-16 BE: terminator at an even offset
      frame("TXXX", hex("03 53 4F 4E 47 57 52 49 54 45 52 00 C3 A9 00")),  // UTF-8 SONGWRITER
      frame("TXXX", latin("PERFORMER\0p"s)),
      frame("TXXX", {}),
  })));
  EXPECT_EQ(t.catalog_number, "c2");
  EXPECT_EQ(t.songwriter, "\xC3\xA9");
  EXPECT_EQ(t.performer, "p");
  // X, Y and Z stand in frame order. Exact equality also shows that the named descriptions and the
  // pairs with an empty half were not added.
  EXPECT_EQ(t.extra_txxx, (std::vector<std::pair<std::string, std::string>>{{"X", "one"}, {"Y", "\xD0\x96"}, {"Z", "v"}}));
}

TEST(Id3Read, NumbersAndDates) {
  struct Case {
    const char* name;
    const char* id;
    // The expected numbers are 32 bits wide for both frame ids; the disc rows are narrowed when
    // compared.
    std::string text;
    std::optional<std::uint32_t> n;
    std::optional<std::uint32_t> total;
  };
  // The left number decides: if it is bad, the total is not used either, but a bad total leaves
  // the number standing. "1/2/3" splits at the first slash, and "2/3" is then no number. The
  // literal before the 4 is split because "\xA04" would be read as one hex escape.
  const Case cases[] = {
      {"spaces around", "TRCK", " 7 / 12 ", 7, 12},
      {"bad total", "TRCK", "7/x", 7, std::nullopt},
      {"bad number", "TRCK", "x/12", std::nullopt, std::nullopt},
      {"negative", "TRCK", "-1", std::nullopt, std::nullopt},
      {"plus sign and zero", "TRCK", "+0", 0, std::nullopt},
      {"second slash stays right", "TRCK", "1/2/3", 1, std::nullopt},
      {"empty left side", "TRCK", "/3", std::nullopt, std::nullopt},
      {"32-bit max", "TRCK", "4294967295", 4294967295U, std::nullopt},
      {"32-bit overflow", "TRCK", "4294967296", std::nullopt, std::nullopt},
      {"non-breaking space trimmed", "TRCK", "\xC2\xA0" "4\xE2\x80\x83", 4, std::nullopt},
      {"disc", "TPOS", "2/3", 2, 3},
      {"16-bit overflow", "TPOS", "65536/2", std::nullopt, std::nullopt},
      {"total overflow", "TPOS", "1/65536", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    // Encoding 3 is UTF-8, needed because one row holds multi-byte spaces.
    Bytes body = {0x03};
    body.insert(body.end(), c.text.begin(), c.text.end());
    const auto t = parsed(tag(frame(c.id, body)));
    // Both ids are char pointers; without string_view this would compare addresses.
    if (std::string_view(c.id) == "TRCK") {
      EXPECT_EQ(t.track, c.n) << c.name;
      EXPECT_EQ(t.track_total, c.total) << c.name;
    } else {
      // The narrowing loses nothing: rows with 65536 expect no value, and the others hold 1, 2 or
      // 3.
      EXPECT_EQ(t.disc, c.n ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*c.n)) : std::nullopt) << c.name;
      EXPECT_EQ(t.disc_total, c.total ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*c.total)) : std::nullopt)
          << c.name;
    }
  }
  // A bad left side keeps what an earlier frame set.
  const auto kept = parsed(tag(cat({frame("TRCK", latin("3/9")), frame("TRCK", latin("x/4"))})));
  EXPECT_EQ(kept.track, 3U);
  // The total stays 9 and does not become 4, so the second frame is dropped as a whole.
  EXPECT_EQ(kept.track_total, 9U);

  EXPECT_EQ(parsed(tag(frame("TYER", latin(" 1999 ")))).year, 1999);
  EXPECT_FALSE(parsed(tag(frame("TYER", latin("99999")))).year.has_value());
  // The frame is built in the version 3 form inside a version 4 tag. That works because its body
  // is 5 bytes, below the 128 where the size forms part.
  EXPECT_FALSE(parsed(tag(frame("TDRC", latin("2001")), 4)).year.has_value()) << "TDRC is not read";

  using DM = std::optional<std::pair<std::uint8_t, std::uint8_t>>;
  // Day first, then month, two digits each: "3112" is 31 December. Unlike TRCK, a later date that
  // cannot be read clears the earlier one.
  EXPECT_EQ(parsed(tag(frame("TDAT", latin("3112")))).day_month, DM({31, 12}));
  EXPECT_EQ(parsed(tag(frame("TDAT", latin("3213")))).day_month, DM());
  EXPECT_EQ(parsed(tag(frame("TDAT", latin("312")))).day_month, DM());
  EXPECT_EQ(parsed(tag(cat({frame("TDAT", latin("0102")), frame("TDAT", latin("0013"))}))).day_month, DM())
      << "a later non-empty TDAT replaces the date, even with nothing";
}

TEST(Id3Read, Version24SyncsafeFrameSizes) {
  const Bytes body = latin(std::string(200, 'x'));  // 201 bytes: syncsafe 01 49, plain would be 00 C9
  // Read as a plain number, the size bytes 01 49 would be 329, more than the 223 bytes of the
  // area. The second frame is found only if the first size was decoded right.
  const auto t = parsed(tag(cat({frame("TIT2", body, 4), frame("TPE1", latin("b"), 4)}), 4));
  EXPECT_EQ(t.title, std::string(200, 'x'));
  EXPECT_EQ(t.artist, "b");
}

// A random text from a small alphabet that crosses every encoding boundary.
std::string random_text(std::mt19937& rng, bool allow_empty) {
  // Pieces are whole UTF-8 characters, since the writer turns ill-formed bytes into U+FFFD and the
  // text would not read back. U+00FF is the last one Latin-1 can hold; the euro sign needs UTF-16,
  // and the four-byte piece a surrogate pair.
  static const char* const kPieces[] = {"a", "Z", "0", " ", "\xC3\xA9", "\xC3\xBF", "\xD0\x96", "\xE2\x82\xAC",
                                        "\xF0\x9F\x8E\xB5", "/", "+"};
  std::uniform_int_distribution<int> len(allow_empty ? 0 : 1, 6);
  // Both bounds of the distribution are inclusive, hence the minus one.
  std::uniform_int_distribution<int> pick(0, std::size(kPieces) - 1);
  std::string out;
  for (int i = len(rng); i > 0; --i) out += kPieces[pick(rng)];
  return out;
}


// Yields unset, set but empty, or real text. The first two must look the same after reading,
// because an empty text writes no frame.
std::optional<std::string> maybe_text(std::mt19937& rng) {
  switch (rng() % 3) {
    case 0: return std::nullopt;
    case 1: return std::string();
    default: return random_text(rng, false);
  }
}

TEST(Id3Read, RandomWrittenTagsReadBackFieldForField) {
  // A fixed seed lets a failing round be repeated.
  std::mt19937 rng(20261214);
  for (int round = 0; round < 300; ++round) {
    TrackMeta m;
    for (auto* f : {&m.title, &m.artist, &m.album_artist, &m.album, &m.genre, &m.composer, &m.publisher, &m.copyright,
                    &m.isrc, &m.catalog_number, &m.songwriter, &m.performer})
      *f = maybe_text(rng);
    // Two times in three the number is below 100, otherwise the whole 32-bit range is used. Zero
    // can occur too and is a valid track.
    if (rng() % 2) m.track = rng() % 3 ? rng() % 100 : rng();
    if (rng() % 2) m.track_total = rng() % 3 ? rng() % 100 : rng();
    if (rng() % 2) m.disc = static_cast<std::uint16_t>(rng() % 4);
    if (rng() % 2) m.disc_total = static_cast<std::uint16_t>(rng() % 4);
    if (rng() % 2) m.year = static_cast<std::uint16_t>(rng() % 3 ? rng() % 3000 : rng());
    // At most three pairs, so the digit after the D differs between them and no description
    // repeats; the reader would keep only the first of two equal ones. The D also keeps them apart
    // from the descriptions that have their own field.
    for (int i = static_cast<int>(rng() % 4); i > 0; --i)
      m.extra_txxx.emplace_back("D" + std::to_string(m.extra_txxx.size()) + random_text(rng, true),
                                random_text(rng, true));

    // What a reader should see: the written fields, and nothing unwritten.
    Id3Tags want;
    for (auto [from, to] : {std::pair{&m.title, &want.title}, {&m.artist, &want.artist},
                            {&m.album_artist, &want.album_artist}, {&m.album, &want.album}, {&m.genre, &want.genre},
                            {&m.composer, &want.composer}, {&m.publisher, &want.publisher},
                            {&m.copyright, &want.copyright}, {&m.isrc, &want.isrc},
                            {&m.catalog_number, &want.catalog_number}, {&m.songwriter, &want.songwriter},
                            {&m.performer, &want.performer}})
      if (from->has_value() && !(*from)->empty()) *to = *from;
    // Track 0 is written, so only an unset track is left out. The total shares the track's frame
    // and is lost without it.
    if (m.track) {
      want.track = m.track;
      want.track_total = m.track_total;
    }
    // Disc differs from track: 0 counts as unset, for the number and for the total alike.
    if (m.disc.value_or(0) != 0) {
      want.disc = m.disc;
      if (m.disc_total.value_or(0) != 0) want.disc_total = m.disc_total;
    }
    if (m.year.value_or(0) != 0) want.year = m.year;
    for (const auto& [d, v] : m.extra_txxx)
      if (!v.empty()) want.extra_txxx.emplace_back(d, v);

    const auto bytes = m.id3_v2();
    // A track number alone does not make a tag, so want may hold a track here although nothing was
    // written. The round has to end before the comparison.
    if (!m.has_tags()) {
      EXPECT_TRUE(bytes.empty());
      continue;
    }
    EXPECT_EQ(parsed(bytes), want) << "round " << round;
  }
}

}  // namespace

namespace {

// Cut short or corrupted anywhere, a tag gives a value or one of the errors;
// the sanitizers watch that no read strays past the input.
TEST(Id3Read, TruncatedAndCorruptedTagsNeverReadPastTheInput) {
  TrackMeta m;
  m.title = "Title \xE2\x82\xAC";
  m.album = "Album";
  m.track = 4;
  m.extra_txxx = {{"K\xD0\x96", "V"}};
  const Bytes good = m.id3_v2();
  // The size field still promises the full length, so a cut after the header gives BadTagSize, and
  // one within its ten bytes gives NotId3.
  for (std::size_t n = 0; n < good.size(); ++n) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    auto r = parse_id3v2(cut);
    ASSERT_FALSE(r.has_value()) << n;
    EXPECT_TRUE(r.error().is<Id3Error::NotId3>() || r.error().is<Id3Error::BadTagSize>()) << n << r.error().debug();
  }
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    Bytes b = good;
    // Changes one to three bytes. The same place may be hit twice, and the result may still be a
    // valid tag, so no outcome is asserted.
    for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
    (void)parse_id3v2(b);
  }
  // A frame claiming 4 GiB inside a small tag.
  Bytes huge = good;
  // Sets the top size byte of the TIT2 frame. Its 17-byte body now claims 0xFF000011 bytes, a
  // length that could wrap if added to an offset in 32 bits.
  huge[10 + 4] = 0xFF;
  auto r = parse_id3v2(huge);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().debug(), "FrameOverrun");
}

}  // namespace
