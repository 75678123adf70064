/*
 * Checks the DSF writer down to single bytes, and the reader that takes a DSF file's head and tag
 * back from disk. The writing tests send constant or computed frames into a memory sink, either
 * through a source callback or by pushing them to a DsfWriter between begin and finish, then
 * compare header fields, block layout and errors. Their offsets rest on a 92-byte head: 28 bytes
 * of DSD chunk, 52 of fmt and 12 of data chunk header. The opening tests put hand-made or freshly
 * written files in a temporary folder and check what DsfFile::open keeps of them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "kit/temp.hpp"
#include "sacd_core/audio/container/dsf.hpp"
#include "sacd_core/audio/container/dsf_read.hpp"
#include "test_util.hpp"

namespace dsf_test {

namespace {

using namespace container_test;
using sacd_core::audio::container::MemorySink;
using sacd_core::audio::container::TrackMeta;
using sacd_core::audio::container::error::ContainerError;
namespace dsf = sacd_core::audio::container::dsf;
using sacd_core::audio::container::dsf_read::DsfFile;

// Frames whose every byte is `fill`; counts the calls.
struct Source {
  std::uint8_t channels;
  // C5 is not its own mirror image: 11000101 reversed is 10100011, or A3, so a writer that forgot
  // to turn the bits round would be noticed.
  std::uint8_t fill = 0xC5;
  int calls = 0;
  // The returned function holds a pointer to this Source, so the Source must outlive the write
  // that calls it.
  dsf::FrameSource fn() {
    return [this]() -> std::expected<dsf::Frame, ContainerError> {
      ++calls;
      // One plane per channel; 4704 bytes are the 37632 one-bit samples of a frame.
      return dsf::Frame(channels, Bytes(4704, fill));
    };
  }
};

struct Written {
  std::expected<void, ContainerError> result;
  Bytes bytes;
  int calls;
};

// A source_channels of 0 means as many as the metadata says. Another value feeds frames that
// disagree with the metadata, or keeps the source valid while the metadata is refused.
Written write(const TrackMeta& m, std::uint32_t frames, std::uint8_t source_channels = 0) {
  MemorySink sink;
  Source src{source_channels ? source_channels : m.channel_count};
  auto r = dsf::write_dsf(sink, m, frames, src.fn());
  return {r, sink.bytes(), src.calls};
}

TEST(DsfWrite, OneStereoFrame) {
  const auto w = write(meta_with(2), 1);
  ASSERT_TRUE(w.result);
  ASSERT_EQ(w.bytes.size(), 16476U);
  // One frame is 4704 bytes per channel and needs two 4096-byte blocks, so the sound takes 2 * 2 *
  // 4096 = 16384 bytes and the file 92 + 16384 = 16476. Numbers are little-endian: 5C 40 is
  // 0x405C, or 16476.
  const Bytes head = cat({
      ascii("DSD "), hex("1C 00 00 00 00 00 00 00"), hex("5C 40 00 00 00 00 00 00"),  // 28, file 16476
      hex("00 00 00 00 00 00 00 00"),                                                  // no tag
      ascii("fmt "), hex("34 00 00 00 00 00 00 00"),                                   // 52
      hex("01 00 00 00"), hex("00 00 00 00"), hex("02 00 00 00"), hex("02 00 00 00"),   // version, raw, stereo
      hex("00 11 2B 00"), hex("01 00 00 00"), hex("00 93 00 00 00 00 00 00"),          // 2822400, 1 bit, 37632
      hex("00 10 00 00"), hex("00 00 00 00"),                                          // block 4096, reserved
      ascii("data"), hex("0C 40 00 00 00 00 00 00"),                                   // 12 + 16384
  });
  EXPECT_EQ(Bytes(w.bytes.begin(), w.bytes.begin() + 92), head);
  // Block rows: ch0 b0, ch1 b0, ch0 b1, ch1 b1. Block 1 holds 608 data bytes, then zeros.
  for (std::size_t block = 0; block < 4; ++block) {
    const std::size_t at = 92 + block * 4096;
    // The second block of a channel holds the 4704 - 4096 = 608 bytes left over.
    const std::size_t data = block < 2 ? 4096 : 608;
    EXPECT_EQ(std::count(w.bytes.begin() + at, w.bytes.begin() + at + data, 0xA3), data) << block;
    EXPECT_EQ(std::count(w.bytes.begin() + at + data, w.bytes.begin() + at + 4096, 0), 4096 - data) << block;
  }
}

TEST(DsfWrite, SizesByFrameCount) {
  struct Case {
    std::uint8_t channels;
    std::uint32_t frames;
    std::uint64_t blocks;
    std::uint32_t type;
  };
  // Blocks are per channel and rounded up: 75 frames are 352800 bytes, or 86.1 blocks, so 87,
  // while 128 frames are 602112 bytes, exactly 147. The type is a code and not the channel count:
  // 5 channels give 6, and 6 give 7. Zero frames still make a valid file of just the head.
  for (const auto& c : {Case{2, 75, 87, 2}, Case{6, 75, 87, 7}, Case{5, 2, 3, 6}, Case{1, 1, 2, 1},
                        Case{2, 128, 147, 2}, Case{2, 0, 0, 2}}) {
    const auto w = write(meta_with(c.channels), c.frames);
    ASSERT_TRUE(w.result) << c.frames;
    const std::uint64_t p = c.channels * c.blocks * 4096;
    EXPECT_EQ(w.bytes.size(), 92 + p);
    EXPECT_EQ(le(w.bytes, 12, 8), 92 + p);
    EXPECT_EQ(le(w.bytes, 48, 4), c.type);
    EXPECT_EQ(le(w.bytes, 52, 4), c.channels);
    // The sample count is per channel and leaves out the zero padding, so a reader can tell sound
    // from fill.
    EXPECT_EQ(le(w.bytes, 64, 8), c.frames * 37632ULL);
    EXPECT_EQ(le(w.bytes, 84, 8), 12 + p);
    EXPECT_EQ(w.calls, static_cast<int>(c.frames)) << "the source is called exactly frame_count times";
  }
  // 128 frames end on a block boundary: no zero byte in the last block.
  const auto w = write(meta_with(2), 128);
  EXPECT_EQ(w.bytes.back(), 0xA3);
  // 75 stereo frames: P = 712704.
  EXPECT_EQ(le(write(meta_with(2), 75).bytes, 84, 8), 12U + 712704);
  EXPECT_EQ(le(write(meta_with(6), 75).bytes, 84, 8), 12U + 2138112);
}

// The fourth plane is all zeros and is not checked. The others differ, so a swapped channel shows:
// 01 turns into 80, C5 into A3, 69 into 96 and 80 into 01.
TEST(DsfWrite, BitOrderReversedAndChannelsInterleavedByBlock) {
  MemorySink sink;
  const std::uint8_t values[] = {0x01, 0xC5, 0x69};
  auto source = [&]() -> std::expected<dsf::Frame, ContainerError> {
    return dsf::Frame{Bytes(4704, values[0]), Bytes(4704, values[1]), Bytes(4704, values[2]), Bytes(4704, 0),
                      Bytes(4704, 0x80)};
  };
  ASSERT_TRUE(dsf::write_dsf(sink, meta_with(5), 1, source));
  const Bytes& b = sink.bytes();
  EXPECT_EQ(b[92 + 0 * 4096], 0x80);
  EXPECT_EQ(b[92 + 1 * 4096], 0xA3);
  EXPECT_EQ(b[92 + 2 * 4096], 0x96);
  EXPECT_EQ(b[92 + 4 * 4096], 0x01);
  // Block 5 is the first of the second row, as a row holds one block for each of the 5 channels.
  EXPECT_EQ(b[92 + 5 * 4096], 0x80) << "second row starts again with channel 0";
}

// Every byte of every channel lands bit-reversed at its own place in its
// channel's blocks, whether the frames are handed over, filled in, or (two
// channels) pushed as the disc stores them, left and right byte by byte.
TEST(DsfWrite, EveryByteReversedInPlace) {
  // Without i / 256 the pattern would repeat every 256 bytes, since 31 * 256 is a multiple of 256,
  // and a block copied from the wrong place could pass. With it, bytes 0 and 256 of the first
  // plane are 0 and 1.
  const auto byte_at = [](std::uint32_t frame, std::size_t ch, std::size_t i) {
    return static_cast<std::uint8_t>(i * 31 + ch * 7 + frame * 13 + i / 256);
  };
  // Written out bit by bit to stay independent of the writer: the lowest bit goes in first and is
  // shifted up by the seven that follow, so 01 ends as 80.
  const auto reversed = [](std::uint8_t v) {
    std::uint8_t r = 0;
    for (int b = 0; b < 8; ++b) r = static_cast<std::uint8_t>(r << 1 | (v >> b & 1));
    return r;
  };
  struct Case {
    std::uint8_t channels;
    std::uint32_t frames;
  };
  // The last two run over several batches of rows (the writer hands one to
  // its writing thread while it fills the next).
  for (const Case c : {Case{2, 3}, Case{5, 1}, Case{1, 2}, Case{6, 7}, Case{2, 40}, Case{2, 500}, Case{6, 250}}) {
    SCOPED_TRACE(testing::Message() << int{c.channels} << " channels, " << c.frames << " frames");
    const auto make = [&](std::uint32_t f) {
      dsf::Frame frame(c.channels, Bytes(4704));
      for (std::size_t ch = 0; ch < c.channels; ++ch) {
        for (std::size_t i = 0; i < 4704; ++i) frame[ch][i] = byte_at(f, ch, i);
      }
      return frame;
    };
    // Each counter numbers the frames by order of call, so the output matches only if the writer
    // asks for them in sequence.
    std::uint32_t handed = 0, filled = 0;
    MemorySink by_value, by_fill;
    ASSERT_TRUE(dsf::write_dsf(by_value, meta_with(c.channels), c.frames,
                               [&]() -> std::expected<dsf::Frame, ContainerError> { return make(handed++); }));
    // The second form of source fills a frame the writer passes in, rather than returning a new
    // one.
    ASSERT_TRUE(dsf::write_dsf(by_fill, meta_with(c.channels), c.frames,
                               [&](dsf::Frame& into) -> std::expected<void, ContainerError> {
                                 into = make(filled++);
                                 return {};
                               }));
    EXPECT_EQ(by_fill.bytes(), by_value.bytes());
    if (c.channels == 2) {
      MemorySink pushed;
      auto writer = dsf::DsfWriter::begin(pushed, meta_with(2), c.frames);
      ASSERT_TRUE(writer);
      for (std::uint32_t f = 0; f < c.frames; ++f) {
        const dsf::Frame planes = make(f);
        // Two planes of 4704 bytes, left in the even places and right in the odd ones.
        Bytes stored(9408);
        for (std::size_t i = 0; i < 4704; ++i) {
          stored[2 * i] = planes[0][i];
          stored[2 * i + 1] = planes[1][i];
        }
        ASSERT_TRUE(writer->add_interleaved(stored));
      }
      ASSERT_TRUE(writer->finish());
      EXPECT_EQ(pushed.bytes(), by_value.bytes());
    }
    const std::size_t per_channel = std::size_t{c.frames} * 4704;
    // Rounds up to whole blocks: 3 frames are 14112 bytes and need 4.
    const std::size_t blocks = (per_channel + 4095) / 4096;
    Bytes want(std::size_t{c.channels} * blocks * 4096, 0);
    for (std::size_t ch = 0; ch < c.channels; ++ch) {
      for (std::size_t k = 0; k < per_channel; ++k) {
        // The row is k / 4096, and the channel picks the block within it. With 2 channels, byte
        // 5000 of channel 1 is in row 1, block 3, at 3 * 4096 + 904 = 13192, and comes from frame
        // 1, byte 296. Places never written keep the zeros that want started with, which checks
        // the padding too.
        want[(k / 4096 * c.channels + ch) * 4096 + k % 4096] =
            reversed(byte_at(static_cast<std::uint32_t>(k / 4704), ch, k % 4704));
      }
    }
    const Bytes& got = by_value.bytes();
    ASSERT_EQ(got.size(), 92 + want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin() + 92));
  }
}

// The fields of a mismatch are the frame index, what was expected and what came. A refused push
// does not count as a frame: the good one after it is the first, so finish reports 1 of the 2
// promised.
TEST(DsfWrite, PushedFramesAreCountedAndChecked) {
  MemorySink sink;
  auto writer = dsf::DsfWriter::begin(sink, meta_with(2), 2);
  ASSERT_TRUE(writer);
  EXPECT_EQ(writer->add_interleaved(Bytes(9407, 0)),
            std::unexpected(ContainerError(ContainerError::FrameLengthMismatch{0, 9408, 9407})));
  ASSERT_TRUE(writer->add_interleaved(Bytes(9408, 0)));
  EXPECT_EQ(writer->finish(), std::unexpected(ContainerError(ContainerError::SourceEnded{2, 1})));
  auto six = dsf::DsfWriter::begin(sink, meta_with(6), 1);
  ASSERT_TRUE(six);
  // The length is right for two channels, but a writer begun for six cannot take left and right
  // pairs, so the channel count is what gets reported.
  EXPECT_EQ(six->add_interleaved(Bytes(9408, 0)),
            std::unexpected(ContainerError(ContainerError::FrameChannelMismatch{0, 6, 2})));
}

// A write that fails while the writer already fills the next batch still
// ends the file with that failure, whichever write it was (the tag's
// included), and nothing is written after it.
TEST(DsfWrite, AFailedWriteInAnyBatchIsTheResult) {
  auto m = meta_with(2);
  m.title = "T";
  constexpr std::uint32_t kFrames = 600;
  const auto run = [&](FailingSink& sink) -> std::expected<void, ContainerError> {
    auto writer = dsf::DsfWriter::begin(sink, m, kFrames);
    // An error from begin, from a push or from finish ends the run at once, so the caller gets the
    // first one reported, wherever it came up.
    if (!writer) return std::unexpected(writer.error());
    for (std::uint32_t f = 0; f < kFrames; ++f) {
      if (auto r = writer->add_interleaved(Bytes(9408, static_cast<std::uint8_t>(f))); !r) return r;
    }
    return writer->finish();
  };
  // This run must succeed and shows how many writes a whole file takes; with fewer than 4,
  // failures in later batches and in the tag would go untested.
  FailingSink whole(SIZE_MAX);
  ASSERT_TRUE(run(whole));
  ASSERT_GE(whole.writes(), 4U) << "several batches and the tag";
  expect_every_failed_write_is_the_result(run, whole);
}

TEST(DsfWrite, TagAtTheEndAndThePointer) {
  auto m = meta_with(2);
  m.title = "T";
  const auto tag = m.id3_v2();
  // With no frames the tag follows the 92-byte head directly. The pointer at byte 20 holds the
  // tag's start, and the file size at byte 12 includes the tag.
  for (std::uint32_t frames : {0U, 1U}) {
    const auto w = write(m, frames);
    ASSERT_TRUE(w.result);
    const std::uint64_t p = frames == 0 ? 0 : 16384;
    EXPECT_EQ(le(w.bytes, 20, 8), 92 + p);
    EXPECT_EQ(le(w.bytes, 12, 8), 92 + p + tag.size());
    EXPECT_EQ(Bytes(w.bytes.begin() + static_cast<std::ptrdiff_t>(92 + p), w.bytes.end()), tag);
  }
}

// The first case breaks both rules, and the channel error must win. Refusals come before any
// output or any call to the source, so the sink stays empty.
TEST(DsfWrite, RefusalOrder) {
  auto rate = meta_with(3);
  rate.sample_rate = 5644800;
  auto only_rate = meta_with(2);
  only_rate.sample_rate = 5644800;
  struct Case {
    const char* name;
    TrackMeta meta;
    std::string error;
  };
  const Case cases[] = {
      {"channels before rate", rate, "UnsupportedChannels { n_channels: 3 }"},
      {"4 channels", meta_with(4), "UnsupportedChannels { n_channels: 4 }"},
      {"rate", only_rate, "UnsupportedSampleRate { rate: 5644800 }"},
  };
  for (const auto& c : cases) {
    const auto w = write(c.meta, 2, 2);
    ASSERT_FALSE(w.result) << c.name;
    EXPECT_EQ(w.result.error().debug(), c.error) << c.name;
    EXPECT_TRUE(w.bytes.empty()) << c.name;
    EXPECT_EQ(w.calls, 0) << c.name;
  }
}

TEST(DsfWrite, BadFramesStopAtTheirIndex) {
  {
    MemorySink sink;
    int calls = 0;
    auto source = [&]() -> std::expected<dsf::Frame, ContainerError> {
      ++calls;
      // The third call returns a second plane one byte short. Indexes start at 0, so the message
      // names frame 2, and the two promised frames after it are never asked for.
      return dsf::Frame{Bytes(4704), Bytes(calls == 3 ? 4703 : 4704)};
    };
    auto r = dsf::write_dsf(sink, meta_with(2), 5, source);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "frame 2 length mismatch: index said 4704 bytes, stream gave 4703");
    EXPECT_EQ(calls, 3);
  }
  {
    const auto w = write(meta_with(2), 2, 6);
    ASSERT_FALSE(w.result);
    EXPECT_EQ(w.result.error().display(), "frame 0 channel count mismatch: expected 2 channels, got 6");
  }
  {
    // An error from the source itself comes out unchanged, not wrapped or turned into a mismatch.
    MemorySink sink;
    const ContainerError mine = ContainerError::Io{{sacd_core::error::SacdError::Io::Kind::Other, std::nullopt, "extract cancelled"}};
    auto source = [&]() -> std::expected<dsf::Frame, ContainerError> { return std::unexpected(mine); };
    auto r = dsf::write_dsf(sink, meta_with(2), 5, source);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), mine);
    EXPECT_EQ(r.error().display(), "container write I/O error: extract cancelled");
  }
}

class DsfOpen : public ::testing::Test {
 protected:
  kit::TempDir dir{"orvisk_dsf_open"};
  std::filesystem::path put(const Bytes& b) {
    const auto p = dir / "f.dsf";
    write_bytes(p, b);
    return p;
  }
  // A head of `n` bytes with the fmt size and the metadata pointer set.
  static Bytes head(std::size_t n, std::uint64_t fmt_size, std::uint64_t pointer) {
    Bytes b(n, 0xEE);
    for (std::size_t i = 0; i < 8; ++i) {
      if (32 + i < n) b[32 + i] = static_cast<std::uint8_t>(fmt_size >> (8 * i));
      if (20 + i < n) b[20 + i] = static_cast<std::uint8_t>(pointer >> (8 * i));
    }
    return b;
  }
};

TEST_F(DsfOpen, WhatItReads) {
  struct Case {
    const char* name;
    Bytes file;
    std::size_t head;
    std::size_t tag_from;  // 0: no tag
  };
  // The head kept is 28 + fmt size + 12 bytes, so 60 gives 100. Sizes below 52 or above 65508 fall
  // back to 92; the 70000-byte file could hold 65549 bytes, so there it is the limit that decides
  // and not the file's length. A huge size would wrap if 40 were added to it. A pointer gives a
  // tag only when it is above 0 and below the file size, even if it falls inside the head.
  const Case cases[] = {
      {"20-byte file", Bytes(20, 0xEE), 20, 0},
      {"pointer 0", head(300, 52, 0), 92, 0},
      {"pointer at the size", head(300, 52, 300), 92, 0},
      {"pointer beyond", head(300, 52, ~0ULL), 92, 0},
      {"pointer inside", head(300, 52, 250), 92, 250},
      {"pointer inside the head", head(300, 52, 30), 92, 30},
      {"fmt 60", head(300, 60, 0), 100, 0},
      {"fmt 65508 on a short file", head(300, 65508, 0), 300, 0},
      {"fmt 65509", head(70000, 65509, 0), 92, 0},
      {"fmt huge", head(300, ~0ULL, 0), 92, 0},
      {"fmt below 52", head(300, 51, 0), 92, 0},
  };
  for (const auto& c : cases) {
    auto f = DsfFile::open(put(c.file));
    ASSERT_TRUE(f.has_value()) << c.name;
    EXPECT_EQ(f->file_size, c.file.size()) << c.name;
    EXPECT_EQ(f->head, Bytes(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(c.head))) << c.name;
    const Bytes tag = c.tag_from ? Bytes(c.file.begin() + static_cast<std::ptrdiff_t>(c.tag_from), c.file.end()) : Bytes{};
    EXPECT_EQ(f->tag_bytes, tag) << c.name;
  }
}

// The tag read stops at the largest tag ID3v2 can describe, however long the
// file runs on past the pointer. A sparse file keeps the fixture cheap.
TEST_F(DsfOpen, TagReadStopsAtTheLargestPossibleTag) {
  using sacd_core::audio::container::dsf_read::kMaxTagBytes;
  constexpr std::uint64_t pointer = 100;
  const std::uint64_t size = pointer + kMaxTagBytes + 4096;
  const auto p = put(head(pointer, 52, pointer));
  // Opens with r+b, because w would empty the file that was just stretched. A failed ASSERT leaves
  // only this lambda, not the test.
  const auto mark = [&](std::uint64_t at, std::uint8_t v) {
    std::FILE* f = std::fopen(p.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(::fseeko(f, static_cast<off_t>(at), SEEK_SET), 0);
    ASSERT_EQ(std::fputc(v, f), v);
    ASSERT_EQ(std::fclose(f), 0);
  };
  // The file is 100 bytes when put, so the pointer equals its size; stretching it brings the
  // pointer inside, and the new bytes read as zeros.
  std::filesystem::resize_file(p, size);
  mark(pointer, 0x49);                     // first tag byte
  mark(pointer + kMaxTagBytes - 1, 0x5A);  // last byte kept
  mark(pointer + kMaxTagBytes, 0x77);      // first byte past the cap

  auto f = DsfFile::open(p);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->file_size, size);
  ASSERT_EQ(f->tag_bytes.size(), kMaxTagBytes);
  // A 10-byte tag header plus 268435455, the largest size that four 7-bit bytes can hold.
  EXPECT_EQ(kMaxTagBytes, 268435465U);
  EXPECT_EQ(f->tag_bytes.front(), 0x49);
  EXPECT_EQ(f->tag_bytes.back(), 0x5A);
}

TEST_F(DsfOpen, ReadsBackWhatTheWriterWrote) {
  auto m = meta_with(2);
  m.album = "Album";
  MemorySink sink;
  Source src{2};
  ASSERT_TRUE(dsf::write_dsf(sink, m, 3, src.fn()));
  auto f = DsfFile::open(put(sink.bytes()));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->head, Bytes(sink.bytes().begin(), sink.bytes().begin() + 92));
  EXPECT_EQ(f->tag_bytes, m.id3_v2());
}

TEST_F(DsfOpen, RefusesFoldersFifosAndMissingFilesWithoutBlocking) {
  EXPECT_FALSE(DsfFile::open(dir.path()).has_value());
  EXPECT_FALSE(DsfFile::open(dir / "missing.dsf").has_value());
  // The folder and the missing file just have to fail, but the FIFO must be named as not a regular
  // file.
  const auto fifo = dir / "pipe.dsf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto r = DsfFile::open(fifo);  // would hang for ever if it waited for a writer
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), sacd_core::error::SacdError::localized(sacd_core::diag::Diag::PathIsNotARegularFile{}));
}

}  // namespace

}  // namespace dsf_test
