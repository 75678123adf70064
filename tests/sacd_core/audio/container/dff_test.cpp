/*
 * Checks the DSDIFF writers by comparing the bytes they put into a sink with layouts worked out by
 * hand. A writer sends the head first, with sizes that already count the tags, then pulls one
 * frame at a time from a source, then adds the tags. DsdWriter does the same for frames pushed
 * into it: begin(), add() per frame and finish(), with recount() for a head that states the frames
 * really added. The failure tests look at the error, the bytes already written and the number of
 * source calls, since all three are part of how a writer may be used.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "sacd_core/audio/container/dff.hpp"
#include "test_util.hpp"

namespace {

using namespace container_test;
using sacd_core::audio::container::MemorySink;
using sacd_core::audio::container::TrackMeta;
using sacd_core::audio::container::error::ContainerError;
using sacd_core::audio::container::markers::Marker;
using sacd_core::audio::container::markers::MarkerSet;
using sacd_core::audio::container::markers::MarkType;
namespace dff = sacd_core::audio::container::dff;

// A source of `n` frames of `size` bytes, byte value = frame index + 1; counts its calls.
struct CountingSource {
  // The function from fn() points back to this object, so the object has to outlive the writer
  // call; that is also why the count can be read afterwards.
  std::uint32_t size;
  int calls = 0;
  dff::FrameSource fn() {
    return [this]() -> std::expected<Bytes, ContainerError> {
      ++calls;
      return Bytes(size, static_cast<std::uint8_t>(calls));
    };
  }
};

// The bytes are kept beside the result even on failure, so a test can see how far the writer got
// before it refused.
struct Written {
  std::expected<void, ContainerError> result;
  Bytes bytes;
};

Written dsd(const TrackMeta& m, const std::optional<MarkerSet>& marks, std::uint32_t frames, std::uint32_t size) {
  MemorySink sink;
  CountingSource src{size};
  auto r = dff::write_dff_dsd_marked(sink, m, marks, frames, size, src.fn());
  return {r, sink.bytes()};
}

TEST(DffDsd, OneStereoFrameWithoutTags) {
  const auto w = dsd(meta_with(2), std::nullopt, 1, 9408);
  ASSERT_TRUE(w.result);
  ASSERT_EQ(w.bytes.size(), 9538U);
  // Sizes leave out the 12-byte header of their own chunk: the form size is 9538 - 12 = 9526. PROP
  // holds "SND " 4, FS 16, CHNL 22 and CMPR 32, together 74 or 0x4A; the 32 is 12 + 19 and a pad
  // byte that the CMPR size of 19 does not count.
  const Bytes head = cat({
      ascii("FRM8"), hex("00 00 00 00 00 00 25 36"), ascii("DSD "),                 // form size 9526
      ascii("FVER"), hex("00 00 00 00 00 00 00 04 01 05 00 00"),                     // version 1.5.0.0
      ascii("PROP"), hex("00 00 00 00 00 00 00 4A"), ascii("SND "),                 // 66 + 8
      ascii("FS  "), hex("00 00 00 00 00 00 00 04 00 2B 11 00"),                     // 2822400
      ascii("CHNL"), hex("00 00 00 00 00 00 00 0A 00 02"), ascii("SLFTSRGT"),
      ascii("CMPR"), hex("00 00 00 00 00 00 00 13"), ascii("DSD "), hex("0E"), ascii("not compressed"), hex("00"),
      ascii("DSD "), hex("00 00 00 00 00 00 24 C0"),                                 // 9408
  });
  EXPECT_EQ(Bytes(w.bytes.begin(), w.bytes.begin() + 130), head);
  EXPECT_EQ(w.bytes[130], 1);
  EXPECT_EQ(w.bytes.back(), 1) << "nothing follows the sound data";
}

// A marker set that is present but empty is not the same as none: it adds a DIIN of size 0, just
// 12 header bytes, so the file grows from 9538 to 9550.
TEST(DffDsd, EmptyMarkerSetWritesEmptyDiin) {
  const auto w = dsd(meta_with(2), MarkerSet{}, 1, 9408);
  ASSERT_TRUE(w.result);
  ASSERT_EQ(w.bytes.size(), 9550U);
  EXPECT_EQ(be(w.bytes, 4, 8), 9538U);
  EXPECT_EQ(Bytes(w.bytes.begin() + 9538, w.bytes.end()), cat({ascii("DIIN"), Bytes(8, 0)}));
}

TEST(DffDsd, OddSoundTotalIsPaddedOutsideTheChunkSize) {
  // One channel makes CHNL 4 bytes shorter than in stereo, which moves the sound's size field to
  // 118 and its body to 126.
  const auto w = dsd(meta_with(1), std::nullopt, 3, 1);  // d = 3
  ASSERT_TRUE(w.result);
  // The form size does count the pad: 110 fixed bytes, 4 for the one channel id, then 3 sound
  // bytes and 1 pad give 118, while the sound chunk itself says 3.
  EXPECT_EQ(be(w.bytes, 4, 8), 110U + 4 + 4);
  EXPECT_EQ(Bytes(w.bytes.begin() + 64, w.bytes.begin() + 82), cat({ascii("CHNL"), hex("00 00 00 00 00 00 00 06 00 01"), ascii("C   ")}));
  EXPECT_EQ(be(w.bytes, 118, 8), 3U);
  EXPECT_EQ(Bytes(w.bytes.begin() + 126, w.bytes.end()), hex("01 02 03 00"));
}

TEST(DffDsd, ChannelLayouts) {
  struct Case {
    std::uint8_t channels;
    std::string ids;
  };
  // Five channels are the six without "LFE ". One frame holds 4704 bytes per channel: 2822400 bits
  // a second over 75 frames and 8 bits a byte.
  for (const auto& c : {Case{1, "C   "}, Case{2, "SLFTSRGT"}, Case{5, "MLFTMRGTC   LS  RS  "},
                        Case{6, "MLFTMRGTC   LFE LS  RS  "}}) {
    const auto w = dsd(meta_with(c.channels), std::nullopt, 1, c.channels * 4704U);
    ASSERT_TRUE(w.result) << int{c.channels};
    EXPECT_EQ(be(w.bytes, 76, 2), c.channels);
    EXPECT_EQ(std::string(w.bytes.begin() + 78, w.bytes.begin() + 78 + 4 * c.channels), c.ids);
  }
}

// Channel count and frame size are checked before the first write, so a refused call leaves the
// sink empty and the DST source untouched.
TEST(DffWriters, RefusalsBeforeAnyByte) {
  struct Case {
    const char* name;
    std::uint8_t channels;
    std::uint32_t frame_size;
    std::string error;
  };
  const Case cases[] = {
      {"0 channels", 0, 0, "UnsupportedChannels { n_channels: 0 }"},
      {"3 channels", 3, 3 * 4704, "UnsupportedChannels { n_channels: 3 }"},
      {"4 channels", 4, 4 * 4704, "UnsupportedChannels { n_channels: 4 }"},
      {"7 channels", 7, 7 * 4704, "UnsupportedChannels { n_channels: 7 }"},
      {"frame not a multiple of the channels", 2, 9407, "FrameLengthMismatch { frame: 0, expected: 0, got: 9407 }"},
  };
  for (const auto& c : cases) {
    const auto w = dsd(meta_with(c.channels), MarkerSet{}, 2, c.frame_size);
    ASSERT_FALSE(w.result) << c.name;
    EXPECT_EQ(w.result.error().debug(), c.error) << c.name;
    EXPECT_TRUE(w.bytes.empty()) << c.name;

    // The odd frame size concerns only the DSD writer, as the DST writer takes a list of lengths
    // instead. Zero channels still pass here, since 0 % 4704 is 0.
    if (c.frame_size % 4704 != 0) continue;
    MemorySink sink;
    const std::uint32_t lengths[] = {10};
    CountingSource src{10};
    auto r = dff::write_dff_dst_marked(sink, meta_with(c.channels), std::nullopt, lengths, src.fn());
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().debug(), c.error) << c.name;
    EXPECT_TRUE(sink.bytes().empty() && src.calls == 0) << c.name;
  }
  EXPECT_EQ(ContainerError(ContainerError::UnsupportedChannels{3}).display(),
            "N_Channels 3 has no DSDIFF channel layout (expected 1, 2, 5 or 6; 2, 5 or 6 for an Edited Master)");
}

// The rate is refused only when its FS chunk is due, so the bytes before it are already out: 16
// for FRM8 with its form type, 16 for FVER, 12 for the PROP header and 4 for "SND ". A caller has
// to discard the output after this error.
TEST(DffWriters, SampleRateRefusedAfterExactly48Bytes) {
  auto m = meta_with(2);
  m.sample_rate = 5644800;
  const auto w = dsd(m, std::nullopt, 1, 9408);
  ASSERT_FALSE(w.result);
  EXPECT_EQ(w.result.error().display(), "DSD sample rate 5644800 Hz is not supported (expected 2822400)");
  ASSERT_EQ(w.bytes.size(), 48U);
  EXPECT_EQ(std::string(w.bytes.begin() + 44, w.bytes.end()), "SND ");

  MemorySink sink;
  const std::uint32_t lengths[] = {10};
  CountingSource src{10};
  auto r = dff::write_dff_dst_marked(sink, m, std::nullopt, lengths, src.fn());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ContainerError(ContainerError::UnsupportedSampleRate{5644800}));
  EXPECT_EQ(sink.bytes().size(), 48U);
}

TEST(DffDst, TwoFramesOfOddAndEvenLength) {
  MemorySink sink;
  // One even and one odd length, so that the pad is seen after the second frame only.
  const std::uint32_t lengths[] = {100, 101};
  int calls = 0;
  auto source = [&]() -> std::expected<Bytes, ContainerError> {
    // The length is looked up before the count goes up; the fill byte uses the new count, so the
    // frames hold 0xA1 and 0xA2.
    const std::uint32_t len = lengths[calls];
    ++calls;
    return Bytes(len, static_cast<std::uint8_t>(0xA0 + calls));
  };
  ASSERT_TRUE(dff::write_dff_dst_marked(sink, meta_with(2), std::nullopt, lengths, source));
  const Bytes& b = sink.bytes();
  EXPECT_EQ(calls, 2);
  // The first frame's header is at 144 and its data at 156 to 256, the second's at 256 and 268 to
  // 369, then one pad. The DST size is therefore 18 + 112 + 114 = 244, and DSTI adds 12 + 2 * 12
  // bytes, which gives 406 in all and a form size of 394.
  EXPECT_EQ(be(b, 4, 8), 394U);
  ASSERT_EQ(b.size(), 406U);
  EXPECT_EQ(be(b, 36, 8), 62U + 8) << "PROP";
  EXPECT_EQ(Bytes(b.begin() + 86, b.begin() + 114), cat({ascii("CMPR"), hex("00 00 00 00 00 00 00 10"), ascii("DST "), hex("0B"), ascii("DST Encoded")}));
  EXPECT_EQ(Bytes(b.begin() + 114, b.begin() + 152),
            cat({ascii("DST "), hex("00 00 00 00 00 00 00 F4"),                        // 244
                 ascii("FRTE"), hex("00 00 00 00 00 00 00 06 00 00 00 02 00 4B"),       // 2 frames at 75
                 ascii("DSTF"), hex("00 00 00 00")}));
  EXPECT_EQ(b[156], 0xA1);
  EXPECT_EQ(std::string(b.begin() + 256, b.begin() + 260), "DSTF");
  EXPECT_EQ(be(b, 260, 8), 101U);
  EXPECT_EQ(b[268], 0xA2);
  EXPECT_EQ(b[369], 0x00) << "pad after the odd frame";
  // An index entry points to the frame's data, not to its DSTF header, so it says 156 and not 144;
  // its length leaves out the pad, 101 for the second frame.
  EXPECT_EQ(Bytes(b.begin() + 370, b.end()),
            cat({ascii("DSTI"), hex("00 00 00 00 00 00 00 18"),
                 hex("00 00 00 00 00 00 00 9C 00 00 00 64"),     // (156, 100)
                 hex("00 00 00 00 00 00 01 0C 00 00 00 65")}));  // (268, 101)
}

TEST(DffWriters, FrameLengthMismatchAndSourceErrors) {
  {
    MemorySink sink;
    const std::uint32_t lengths[] = {10, 11, 12};
    int calls = 0;
    // The calls give 10 and then 12 bytes against announced lengths of 10 and 11, so the second
    // frame, number 1 counted from 0, is the wrong one. The writer must stop there and not ask for
    // the third.
    auto source = [&]() -> std::expected<Bytes, ContainerError> { return Bytes(++calls == 2 ? 12 : 10 + calls - 1); };
    auto r = dff::write_dff_dst_marked(sink, meta_with(2), std::nullopt, lengths, source);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "frame 1 length mismatch: index said 11 bytes, stream gave 12");
    EXPECT_EQ(calls, 2);
  }
  {
    MemorySink sink;
    int calls = 0;
    const ContainerError cancelled = ContainerError::SourceEnded{5, 1};
    auto source = [&]() -> std::expected<Bytes, ContainerError> {
      // The error value itself means nothing special here; it only has to be one that can be told
      // apart when it comes back.
      if (++calls == 2) return std::unexpected(cancelled);
      return Bytes(4);
    };
    auto r = dff::write_dff_dsd_marked(sink, meta_with(2), std::nullopt, 5, 4, source);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), cancelled) << "the source's error comes back unchanged";
    EXPECT_EQ(calls, 2);
  }
  {
    CountingSource src{4};
    MemorySink sink;
    auto r = dff::write_dff_dsd_marked(sink, meta_with(2), std::nullopt, 7, 4, src.fn());
    ASSERT_TRUE(r);
    // An eighth call would be wrong as well: the writer goes by the announced count and does not
    // probe for an end.
    EXPECT_EQ(src.calls, 7) << "the source is called once per announced frame";
  }
  {
    MemorySink sink;
    int calls = 0;
    // The third call is one byte short, and the error names frame 2 with 4 bytes expected and 3
    // given.
    auto source = [&]() -> std::expected<Bytes, ContainerError> { return Bytes(++calls == 3 ? 3 : 4); };
    auto r = dff::write_dff_dsd_marked(sink, meta_with(2), std::nullopt, 5, 4, source);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ContainerError(ContainerError::FrameLengthMismatch{2, 4, 3}));
  }
}

// A source that fills the writer's buffer writes what a source returning the
// same frames writes, and fails the same way, whatever it leaves behind in
// the buffer it is given.
TEST(DffWriters, FillingSourceWritesWhatAReturningOneWrites) {
  const ContainerError stop = ContainerError::SourceEnded{6, 2};
  struct Row {
    const char* name;
    std::function<std::expected<Bytes, ContainerError>(int)> frame;  // by call, from 1
  };
  // Each row fails at a different point or not at all: call 4 returns 6 bytes instead of 8, and
  // call 3 returns an error. The file before the failure has to be the same with both kinds of
  // source.
  const Row rows[] = {
      {"frames", [](int n) -> std::expected<Bytes, ContainerError> { return Bytes(8, static_cast<std::uint8_t>(n * 17)); }},
      {"a short frame", [](int n) -> std::expected<Bytes, ContainerError> { return Bytes(n == 4 ? 6 : 8, 1); }},
      {"an error", [&](int n) -> std::expected<Bytes, ContainerError> {
         if (n == 3) return std::unexpected(stop);
         return Bytes(8, 2);
       }},
  };
  MarkerSet marks;
  // One marker makes the writer add a DIIN, so the comparison also covers what follows the sound.
  marks.markers.push_back(Marker{});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int returned = 0, filled = 0;
    MemorySink by_value, by_fill;
    const auto want = dff::write_dff_dsd_marked(by_value, meta_with(2), marks, 6, 8,
                                                [&] { return row.frame(++returned); });
    // After each swap this holds the buffer the writer offered, and the writer goes on with the
    // source's. The writer thus gets back another buffer than it gave, and it must take the
    // frame's length from that buffer.
    Bytes own;  // the source's buffer, traded with the writer's each call
    const auto got = dff::write_dff_dsd_marked(by_fill, meta_with(2), marks, 6, 8,
                                               [&](Bytes& into) -> std::expected<void, ContainerError> {
                                                 auto f = row.frame(++filled);
                                                 if (!f) return std::unexpected(f.error());
                                                 own = std::move(*f);
                                                 std::swap(into, own);
                                                 return {};
                                               });
    EXPECT_EQ(got, want);
    EXPECT_EQ(by_fill.bytes(), by_value.bytes());
    // An equal number of calls shows that a filling source is not asked again after a failure
    // either.
    EXPECT_EQ(filled, returned);
  }
}

// Frames pushed in pieces make the file the pulling writer makes; a file
// that got more frames than it announced, its head rewritten by recount(),
// is the file of that many frames; and fewer than announced fail.
TEST(DffDsdWriter, PushedFramesMakeTheSameFile) {
  MarkerSet marks;
  marks.markers.push_back(Marker{});
  const auto frame = [](std::uint32_t i) { return Bytes(8, static_cast<std::uint8_t>(i * 17 + 1)); };
  for (const std::uint32_t frames : {0U, 3U, 5U}) {
    SCOPED_TRACE(frames);
    MemorySink pulled;
    std::uint32_t next = 0;
    ASSERT_TRUE(dff::write_dff_dsd_marked(pulled, meta_with(2), marks, frames, 8,
                                          [&]() -> std::expected<Bytes, ContainerError> { return frame(next++); }));
    // Each count is tried as announced correctly and, for 3 and 5 frames, as announced too low at
    // 2. With 0 frames the 2 is skipped, since that would be too few.
    for (const std::uint32_t announced : {frames, 2U}) {
      if (announced > frames) continue;
      MemorySink pushed;
      auto writer = dff::DsdWriter::begin(pushed, meta_with(2), marks, announced, 8);
      ASSERT_TRUE(writer);
      for (std::uint32_t i = 0; i < frames; ++i) {
        const Bytes f = frame(i);
        // The cut after 3 of 8 bytes splits a pair of channel bytes, so a writer that treated each
        // piece as a frame of its own would be caught.
        const std::span<const std::uint8_t> pieces[] = {std::span(f).first(3), std::span(f).subspan(3)};
        ASSERT_TRUE(writer->add(pieces));
      }
      Bytes bytes;
      if (announced != frames) {
        MemorySink head;
        // The new head goes to a sink of its own, not into the file. Copying it over the first
        // bytes works because sizes have fixed widths, so a higher count does not change its
        // length.
        ASSERT_TRUE(writer->recount(head));
        bytes = pushed.bytes();
        ASSERT_LE(head.bytes().size(), bytes.size());
        std::copy(head.bytes().begin(), head.bytes().end(), bytes.begin());
      }
      ASSERT_TRUE(writer->finish());
      // If the head was patched, only what came into the sink after that copy is added, so the
      // patched start survives. Otherwise the vector is still empty and this takes the whole file.
      bytes.insert(bytes.end(), pushed.bytes().begin() + static_cast<std::ptrdiff_t>(bytes.size()), pushed.bytes().end());
      EXPECT_EQ(bytes, pulled.bytes()) << "announced " << announced;
    }
  }
  MemorySink sink;
  auto short_of = dff::DsdWriter::begin(sink, meta_with(2), std::nullopt, 4, 8);
  ASSERT_TRUE(short_of);
  const Bytes f(8, 1);
  const std::span<const std::uint8_t> whole[] = {f};
  ASSERT_TRUE(short_of->add(whole));
  // The error carries the announced count and the count really added, 4 and 1.
  EXPECT_EQ(short_of->finish(), std::unexpected(ContainerError(ContainerError::SourceEnded{4, 1})));
  const Bytes odd(7, 1);
  const std::span<const std::uint8_t> wrong[] = {odd};
  // The size is still checked after a finish() that failed, and the frame number is 1 because one
  // frame was accepted before.
  EXPECT_EQ(short_of->add(wrong), std::unexpected(ContainerError(ContainerError::FrameLengthMismatch{1, 8, 7})));
}

TEST(DffTags, GenreOnlyWritesOneId3Chunk) {
  auto m = meta_with(2);
  m.genre = "Jazz";
  const auto w = dsd(m, std::nullopt, 1, 2);
  ASSERT_TRUE(w.result);
  const auto tag = m.id3_v2();
  // 10 bytes of tag header, 10 of frame header and 5 of content: one encoding byte and the four
  // letters of "Jazz". The chunk says 25, or 0x19, and the pad comes on top.
  ASSERT_EQ(tag.size(), 10U + 10 + 5);  // odd: one pad byte
  // With two sound bytes after the 130-byte head, whatever follows the sound starts at 132. A
  // genre alone must bring neither DIIN nor COMT.
  const Bytes after(w.bytes.begin() + 132, w.bytes.end());
  EXPECT_EQ(after, cat({ascii("ID3 "), hex("00 00 00 00 00 00 00 19"), tag, hex("00")}));
  EXPECT_EQ(be(w.bytes, 4, 8), w.bytes.size() - 12);
}

TEST(DffTags, MarkWithOddTextAndTheDiinAround) {
  auto m = meta_with(2);
  m.artist = "Ar";
  m.title = "Tit";
  m.album = "Alb";
  // The fields get values whose bytes can be told apart, so swapped fields or a wrong byte order
  // show in the expected hex below.
  Marker mk;
  mk.text = "abc";
  mk.hours = 0x0102;
  mk.minutes = 3;
  mk.seconds = 4;
  // 37632 * 5 = 188160, written as 00 02 DF 00.
  mk.samples = 37632 * 5;
  // A negative offset goes out as two's complement: -2 becomes FF FF FF FE.
  mk.offset = -2;
  mk.mark_type = MarkType::Index;
  mk.track_flags = 0x0809;
  const auto w = dsd(m, MarkerSet{{mk}}, 1, 2);
  ASSERT_TRUE(w.result);
  const Bytes after(w.bytes.begin() + 132, w.bytes.end());
  // The pad rule differs between levels. MARK and DITI state 25 and 7 without their pads, while
  // DIIN counts the pads of the chunks inside it: 38 + 18 + 20 = 76. COMT also counts its pad,
  // since that belongs to the comment within the chunk: 16 + 3 + 1 = 20.
  const Bytes diin = cat({
      ascii("DIIN"), hex("00 00 00 00 00 00 00 4C"),       // (34 + 3 + 1) + (16 + 2) + (16 + 3 + 1) = 76
      ascii("MARK"), hex("00 00 00 00 00 00 00 19"),       // 22 + 3
      hex("01 02 03 04 00 02 DF 00 FF FF FF FE 00 04 00 00 08 09 00 00 00 03"), ascii("abc"), hex("00"),
      ascii("DIAR"), hex("00 00 00 00 00 00 00 06 00 00 00 02"), ascii("Ar"),
      ascii("DITI"), hex("00 00 00 00 00 00 00 07 00 00 00 03"), ascii("Tit"), hex("00"),
      ascii("COMT"), hex("00 00 00 00 00 00 00 14"),       // 16 + 3 + 1: the pad counts
      hex("00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 03"), ascii("Alb"), hex("00"),
  });
  ASSERT_GE(after.size(), diin.size());
  EXPECT_EQ(Bytes(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(diin.size())), diin);
  // Only the id is checked here, to fix the order DIIN, COMT, ID3.
  EXPECT_EQ(std::string(after.begin() + static_cast<std::ptrdiff_t>(diin.size()),
                        after.begin() + static_cast<std::ptrdiff_t>(diin.size()) + 4),
            "ID3 ");
}

TEST(DffTags, OnDiskSizeMatchesWhatIsWritten) {
  // Absent, empty, odd and even: the four ways a text can change the length, by a missing chunk,
  // an empty body, a pad or no pad.
  const std::optional<std::string> texts[] = {std::nullopt, std::string(), std::string("odd"), std::string("even")};
  int combos = 0;
  for (bool with_markers : {false, true}) {
    for (const auto& artist : texts) {
      for (const auto& title : texts) {
        for (const auto& album : texts) {
          for (bool other_tags : {false, true}) {
            TrackMeta m;
            m.artist = artist;
            m.title = title;
            m.album = album;
            // A tag apart from the three varied above, so that tags can be present even when
            // artist, title and album are all absent.
            if (other_tags) m.composer = "Comp";
            std::optional<MarkerSet> marks;
            if (with_markers) {
              Marker a;
              Marker b;
              // One marker without text and one with a single letter, so both the plain and the
              // padded MARK are counted.
              b.text = "x";
              marks = MarkerSet{{a, b}};
            }
            MemorySink sink;
            ASSERT_TRUE(dff::write_track_tags(sink, m, marks));
            // The form size in the head counts the tags before they are written, so this length
            // has to match to the byte, pads included. The number shown on failure tells which of
            // the 256 combinations it was.
            EXPECT_EQ(dff::track_tags_on_disk(m, marks), sink.bytes().size()) << combos;
            if (!with_markers && !m.has_tags()) {
              EXPECT_TRUE(sink.bytes().empty());
            }
            // The pads keep the tags at an even length as a whole, so they never need one more
            // byte at the end of the file.
            EXPECT_EQ(sink.bytes().size() % 2, 0U);
            ++combos;
          }
        }
      }
    }
  }
}

// Frames many batches long reach the sink whole and in order; a write that
// fails, whichever it is (the tags' included), is the result and nothing is
// written after it.
TEST(DffDsdWriter, AFailedWriteInAnyBatchIsTheResult) {
  auto m = meta_with(2);
  // A title makes the writer add tags after the sound, so there are writes after the last frame
  // that can fail too.
  m.title = "T";
  constexpr std::uint32_t kFrames = 600;
  constexpr std::uint32_t kFrameBytes = 9408;
  const auto frame = [](std::uint32_t i) {
    Bytes f(kFrameBytes);
    // The pattern starts 7 higher in each next frame, modulo 256, so a neighbour that is lost,
    // repeated or swapped changes the bytes.
    for (std::uint32_t k = 0; k < kFrameBytes; ++k) f[k] = static_cast<std::uint8_t>(i * 7 + k);
    return f;
  };
  // Builds a new writer on each call and keeps no state between calls, so it can be run again with
  // another sink. It returns the first error at once, whether from begin(), add() or finish(), so
  // a failure may surface in a later call than the one whose frame was being written.
  const auto run = [&](FailingSink& sink) -> std::expected<void, ContainerError> {
    auto writer = dff::DsdWriter::begin(sink, m, std::nullopt, kFrames, kFrameBytes);
    if (!writer) return std::unexpected(writer.error());
    for (std::uint32_t i = 0; i < kFrames; ++i) {
      const Bytes f = frame(i);
      const std::span<const std::uint8_t> pieces[] = {std::span(f).first(5000), std::span(f).subspan(5000)};
      if (auto r = writer->add(pieces); !r) return r;
    }
    return writer->finish();
  };
  // A limit this high is not reached, so this run keeps the complete file and serves as the model
  // for the failing ones.
  FailingSink whole(SIZE_MAX);
  ASSERT_TRUE(run(whole));
  Bytes sound;
  for (std::uint32_t i = 0; i < kFrames; ++i) {
    const Bytes f = frame(i);
    sound.insert(sound.end(), f.begin(), f.end());
  }
  // The sound is 600 * 9408 = 5644800 bytes and must be found as one unbroken run. Searching for
  // it spares the test from knowing where the head ends.
  const auto at = std::search(whole.kept().begin(), whole.kept().end(), sound.begin(), sound.end());
  EXPECT_NE(at, whole.kept().end()) << "the frames, whole and in order";
  expect_every_failed_write_is_the_result(run, whole);
}

}  // namespace
