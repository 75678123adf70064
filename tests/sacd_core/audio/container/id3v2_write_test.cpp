/*
 * Checks the exact bytes of written ID3v2 tags at two levels. Id3v2Builder is tested directly for
 * sizes, encodings and TXXX layout; TrackMeta is tested through id3_v2() for which frames appear,
 * in what order and with what number text. frames_of takes a rendered tag apart again for both,
 * and ids and text_of build on it. The rules on what is omitted, such as disc 0 but not track 0,
 * are the ones the reader's round-trip test relies on.
 */
#include <gtest/gtest.h>

#include "sacd_core/audio/container/id3v2.hpp"
#include "test_util.hpp"

namespace {

using namespace container_test;
using sacd_core::audio::container::TrackMeta;
using sacd_core::audio::container::id3v2::Id3v2Builder;

// The frame area of a rendered tag, split into (id, body).
std::vector<std::pair<std::string, Bytes>> frames_of(const Bytes& tag) {
  std::vector<std::pair<std::string, Bytes>> out;
  std::size_t p = 10;
  while (p < tag.size()) {
    const auto len = static_cast<std::size_t>(be(tag, p + 4, 4));
    out.emplace_back(std::string(tag.begin() + p, tag.begin() + p + 4), Bytes(tag.begin() + p + 10, tag.begin() + p + 10 + len));
    p += 10 + len;
  }
  return out;
}

TEST(Id3Write, AbcTagIsTwentyFourBytes) {
  Id3v2Builder b;
  // Body 4 is one encoding byte plus three letters; with the ten-byte frame header that makes the
  // 14 of the tag size.
  b.add_text({'T', 'I', 'T', '2'}, "Abc");
  EXPECT_EQ(b.render(), hex("49 44 33 03 00 00 00 00 00 0E"    // header, size 14
                            "54 49 54 32 00 00 00 04 00 00"    // TIT2, body 4, no flags
                            "00 41 62 63"));                   // Latin-1 "Abc"
}

TEST(Id3Write, SyncsafeSizeOfAThousandBytes) {
  Id3v2Builder b;
  b.add_text({'T', 'I', 'T', '2'}, std::string(989, 'x'));  // 10 + 1 + 989 = 1000
  const auto tag = b.render();
  ASSERT_EQ(tag.size(), 1010U);
  // 1000 is 7 * 128 + 104, so the last two bytes are 07 and 68. The ten header bytes are not
  // counted.
  EXPECT_EQ(Bytes(tag.begin() + 6, tag.begin() + 10), hex("00 00 07 68"));
}

TEST(Id3Write, TextEncodings) {
  struct Case {
    const char* name;
    std::string text;
    Bytes body;
  };
  // One character outside Latin-1 moves the whole text to UTF-16, little-endian after an FF FE
  // mark: U+20AC becomes AC 20. No terminator is added. The euro literal is split because "\xAC1"
  // would be read as one hex escape.
  const Case cases[] = {
      {"Latin-1 fits", "Caf\xC3\xA9", hex("00 43 61 66 E9")},
      {"euro needs UTF-16", "\xE2\x82\xAC" "1", hex("01 FF FE AC 20 31 00")},
      {"above U+FFFF is a surrogate pair", "\xF0\x9D\x84\x9E", hex("01 FF FE 34 D8 1E DD")},
      {"ill-formed byte becomes U+FFFD", "a\xFF", hex("01 FF FE 61 00 FD FF")},
  };
  for (const auto& c : cases) {
    Id3v2Builder b;
    b.add_text({'T', 'I', 'T', '2'}, c.text);
    const auto frames = frames_of(b.render());
    ASSERT_EQ(frames.size(), 1U) << c.name;
    EXPECT_EQ(frames[0].second, c.body) << c.name;
  }
}

TEST(Id3Write, TxxxLatinDescriptionCyrillicValueIsAllUtf16WithTwoBoms) {
  Id3v2Builder b;
  // A frame has one encoding byte for both strings, so the Cyrillic value takes the Latin
  // description with it. The description ends in two zero bytes, and each string carries its own
  // mark.
  b.add_txxx("Ab", "\xD0\x96");  // "Ab", "Ж"
  const auto frames = frames_of(b.render());
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].first, "TXXX");
  EXPECT_EQ(frames[0].second, hex("01 FF FE 41 00 62 00 00 00 FF FE 16 04"));
}

TEST(Id3Write, TxxxLatinFormHasOneTerminator) {
  Id3v2Builder b;
  b.add_txxx("K", "v");
  // The body is the encoding byte and the terminator alone. Leaving out half-empty pairs is the
  // work of TrackMeta, not of the builder.
  b.add_txxx("", "");  // added even when empty
  const auto frames = frames_of(b.render());
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_EQ(frames[0].second, hex("00 4B 00 76"));
  EXPECT_EQ(frames[1].second, hex("00 00"));
}

TEST(Id3Write, EmptyBuilderAndEmptyTextRenderNothing) {
  Id3v2Builder b;
  b.add_text({'T', 'I', 'T', '2'}, "");
  // With no frame added there is no header either; a tag is never just ten bytes.
  EXPECT_TRUE(b.render().empty());
}

std::vector<std::string> ids(const TrackMeta& m) {
  std::vector<std::string> out;
  for (const auto& [id, body] : frames_of(m.id3_v2())) out.push_back(id);
  return out;
}

std::string text_of(const TrackMeta& m, const std::string& id) {
  for (const auto& [fid, body] : frames_of(m.id3_v2()))
    if (fid == id) return std::string(body.begin() + 1, body.end());
  return "<none>";
}

TEST(Id3Write, FrameOrderFollowsTheFieldTable) {
  TrackMeta m;
  // Filled in reverse of the table order; the output follows the table.
  m.extra_txxx = {{"B", "2"}, {"", "skipped"}, {"skipped", ""}, {"A", "1"}};
  m.performer = "p";
  m.songwriter = "s";
  m.catalog_number = "c";
  m.isrc = "i";
  m.copyright = "c";
  m.publisher = "p";
  m.composer = "c";
  m.genre = "g";
  m.year = 1999;
  m.disc = 1;
  m.track = 1;
  m.album = "a";
  m.album_artist = "aa";
  m.artist = "ar";
  m.title = "t";
  // Five TXXX frames: catalog number, songwriter and performer, then the two pairs with both
  // halves filled. Only ids are compared, so the order among these five is not checked here.
  EXPECT_EQ(ids(m), (std::vector<std::string>{"TIT2", "TPE1", "TPE2", "TALB", "TRCK", "TPOS", "TYER", "TCON", "TCOM",
                                             "TPUB", "TCOP", "TSRC", "TXXX", "TXXX", "TXXX", "TXXX", "TXXX"}));
}

TEST(Id3Write, NumberFrames) {
  struct Case {
    const char* name;
    TrackMeta meta;
    const char* frame;
    std::string text;
  };
  auto with = [](auto f) {
    TrackMeta m;
    m.title = "t";
    f(m);
    return m;
  };
  // Zero is treated per field: a track or track total of 0 is written, while disc 0, disc total 0
  // and year 0 are not. Disc 0 takes its total with it. Years are padded to four digits, so 999
  // becomes "0999".
  const Case cases[] = {
      {"track alone", with([](TrackMeta& m) { m.track = 5; }), "TRCK", "5"},
      {"track 0 is written", with([](TrackMeta& m) { m.track = 0; }), "TRCK", "0"},
      {"total 0 is written", with([](TrackMeta& m) { m.track = 3; m.track_total = 0; }), "TRCK", "3/0"},
      {"track with total", with([](TrackMeta& m) { m.track = 3; m.track_total = 12; }), "TRCK", "3/12"},
      {"disc total 0 dropped", with([](TrackMeta& m) { m.disc = 2; m.disc_total = 0; }), "TPOS", "2"},
      {"disc with total", with([](TrackMeta& m) { m.disc = 2; m.disc_total = 3; }), "TPOS", "2/3"},
      {"disc 0 not written", with([](TrackMeta& m) { m.disc = 0; m.disc_total = 3; }), "TPOS", "<none>"},
      {"year padded", with([](TrackMeta& m) { m.year = 999; }), "TYER", "0999"},
      {"year 0 not written", with([](TrackMeta& m) { m.year = 0; }), "TYER", "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(c.meta, c.frame), c.text) << c.name;
}

TEST(Id3Write, HasTags) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*fill)(TrackMeta&);
    bool expected;
  };
  // A field counts only if it would be worth a frame by itself. The track number is the exception:
  // it is written when a tag exists but does not cause one.
  const Case cases[] = {
      {"nothing", [](TrackMeta&) {}, false},
      {"track number alone", [](TrackMeta& m) { m.track = 5; m.track_total = 9; }, false},
      {"empty texts", [](TrackMeta& m) { m.title = ""; m.genre = ""; }, false},
      {"year 0", [](TrackMeta& m) { m.year = 0; }, false},
      {"disc 0 with total", [](TrackMeta& m) { m.disc = 0; m.disc_total = 2; }, false},
      {"half-empty extra pairs", [](TrackMeta& m) { m.extra_txxx = {{"", "v"}, {"d", ""}}; }, false},
      {"title", [](TrackMeta& m) { m.title = "x"; }, true},
      {"performer", [](TrackMeta& m) { m.performer = "x"; }, true},
      {"album artist", [](TrackMeta& m) { m.album_artist = "x"; }, true},
      {"year", [](TrackMeta& m) { m.year = 1; }, true},
      {"disc", [](TrackMeta& m) { m.disc = 1; }, true},
      {"full extra pair", [](TrackMeta& m) { m.extra_txxx = {{"d", "v"}}; }, true},
  };
  for (const auto& c : cases) {
    TrackMeta m;
    c.fill(m);
    EXPECT_EQ(m.has_tags(), c.expected) << c.name;
    // Ties the two methods together: bytes come out exactly when has_tags() is true.
    EXPECT_EQ(m.id3_v2().empty(), !c.expected) << c.name;
  }
}

}  // namespace
