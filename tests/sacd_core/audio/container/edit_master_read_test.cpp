// read_edit_master's refusals, one row per reachable error, and the text
// forms of the errors nothing raises yet.
#include "sacd_core/audio/container/edit_master_read.hpp"

#include <gtest/gtest.h>

#include "em_util.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "test_util.hpp"

namespace edit_master_read_test {

namespace {

using namespace container_test;
using namespace sacd_core::audio::container::edit_master_read;
using sacd_core::audio::container::markers::marker_at;
using Dst = sacd_core::audio::dst::error::DstError;

// Stereo DSD, one frame (layout offsets: FVER 16, PROP 32, FS 48, CHNL 64,
// CMPR 86, ABSS 118, LSCO 138, "DSD " 152, DIIN 9572).
Bytes dsd_em() {
  // The one marker puts a MARK in the DIIN, the comment gives COMT some text, and the ID3 builder
  // adds a last chunk after COMT. EveryRefusal relies on that order when it cuts at the ID3 offset
  // to get a file that ends in COMT.
  EmSpec s;
  s.markers = {marker_at(0, MarkType::TrackStart)};
  s.tags.comment = "c";
  s.tags.id3_tags.resize(1);
  s.tags.id3_tags[0].add_text({'T', 'I', 'T', '2'}, "x");
  return em_bytes(s);
}

// Stereo DST, two frames ("DST " 148, FRTE 160, first DSTF 178).
Bytes dst_em() {
  // Two frames, so that a row can spoil the second DSTF or the first DSTI entry while the other
  // one stays valid.
  EmSpec s;
  s.dst = true;
  s.frames = 2;
  s.markers = {marker_at(0, MarkType::TrackStart)};
  return em_bytes(s);
}

// Searches raw bytes, not the chunk structure, so the first match wins even inside a payload;
// `from` must not exceed b.size(). A miss fails the test but still returns b.size().
std::size_t find(const Bytes& b, std::string_view id, std::size_t from = 0) {
  const Bytes want = ascii(id);
  auto it = std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(), want.begin(), want.end());
  EXPECT_NE(it, b.end()) << id;
  return static_cast<std::size_t>(it - b.begin());
}

// Takes `b` by value, so the caller's file stays intact and the next row starts from a valid one.
Bytes patched(Bytes b, std::size_t at, const Bytes& with) {
  kit::patch(b, at, with);
  return b;
}
// `keep` must not exceed b.size(), as the end iterator is not checked.
Bytes cut(const Bytes& b, std::size_t keep) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(keep)); }

// Reduces a read to one string, either "read" or the error's debug text, so a table row can state
// its outcome as text. Calls to read() share one file name in the fixture's temporary folder.
class EmRead : public ::testing::Test {
 protected:
  kit::TempDir dir{"orvisk_em_read"};
  std::string read(const Bytes& b) {
    write_bytes(dir / "f.dff", b);
    auto r = read_edit_master(dir / "f.dff");
    return r ? "read" : r.error().debug();
  }
};

// The patches hit fields found from the layout offsets: a chunk's id takes 4 bytes, its big-endian
// size 8, and its body starts at +12. PROP at 32 therefore has the last byte of its size at 43 and
// its type at 44. The valid PROP size is 152 - 44 = 108 (0x6c), so 0x6d is one byte more than its
// sub-chunks fill. If the writer's layout moves, these numbers must move too.
TEST_F(EmRead, EveryRefusal) {
  const Bytes a = dsd_em();
  const Bytes t = dst_em();
  const std::size_t diin = find(a, "DIIN");
  const std::size_t mark = find(a, "MARK");
  const std::size_t id3 = find(a, "ID3 ");
  const std::size_t dsti = find(t, "DSTI");
  // Starting at 180 steps past the id of the first DSTF at 178, so the match is the second frame's
  // header.
  const std::size_t frame2 = find(t, "DSTF", 180);
  const std::uint64_t m = be(t, 152, 8);  // the DST chunk's size
  // A DSTI entry is an 8-byte offset followed by a 4-byte length, so the first offset sits right
  // after the 12-byte chunk header.
  const std::uint64_t entry0 = be(t, dsti + 12, 8);
  Bytes tail_comt = a;
  // Dropping the bytes from the ID3 chunk on leaves COMT last. Cutting one more byte then shows
  // that a skipped chunk must be present in full.
  tail_comt.resize(id3);
  Bytes odd_frames;
  {
    MemorySink sink;
    kit::DsdSignal sig(2);
    // 9406 bytes divide evenly between two channels, so the writer accepts the frame size, but the
    // reader expects a multiple of 2 * 4704 = 9408 and refuses the payload.
    ASSERT_TRUE(em::write_edit_master_dsd(sink, 2, {}, {}, 1, 9406, "e", [&]() -> std::expected<Bytes, ContainerError> {
      return Bytes(9406, 0x69);
    }));
    odd_frames = sink.bytes();
  }
  struct Case {
    std::string name;
    Bytes bytes;
    std::string want;
  };
  // Several values are picked to pass one check and fail the next. Three channels need 2 + 3 * 4 =
  // 14 bytes, more than CHNL's 10, while one channel fits and is refused for its count. Byte 21 of
  // the MARK body is the low byte of its text count, so 9 claims text past the chunk. The DST body
  // runs from 160 to 160 + m: an entry at 160 + m - 4 begins inside it but ends outside, and
  // entry0 + 2 stays inside yet misses its frame.
  const Case cases[] = {
      {"empty file", {}, "NotDsdiff"},
      {"not FRM8", patched(a, 0, ascii("RIFF")), "NotDsdiff"},
      {"form type", patched(a, 12, ascii("WAVE")), "NotDsdiff"},
      {"PROP type", patched(a, 44, ascii("SNX ")), "NotDsdiff"},
      {"FRM8 size cut", cut(a, 9), R"(Truncated { reading: "FRM8 size" })"},
      {"form type cut", cut(a, 14), R"(Truncated { reading: "FRM8 formType" })"},
      {"nothing after the form type", cut(a, 16), R"(MissingChunk("FVER"))"},
      {"1 to 3 bytes after the last chunk", cat({a, ascii("AB")}), R"(Truncated { reading: "top-level chunk id" })"},
      {"chunk size cut", cat({a, ascii("ABCD123")}), R"(Truncated { reading: "chunk size" })"},
      {"FVER 2", patched(a, 28, hex("02")), "UnsupportedDffVersion { got: 33882112 }"},
      {"FVER of 2 bytes", patched(a, 27, hex("02")), R"(Truncated { reading: "FVER pad" })"},
      {"no FVER", patched(a, 16, ascii("XVER")), R"(MissingChunk("FVER"))"},
      {"no PROP", patched(a, 32, ascii("XROP")), R"(MissingChunk("PROP"))"},
      {"PROP of 2 bytes", patched(a, 43, hex("02")), R"(Truncated { reading: "PROP size" })"},
      {"PROP of 4 bytes", patched(a, 43, hex("04")), R"(MissingChunk("FS  "))"},
      {"odd PROP", patched(a, 43, hex("6d")), R"(Truncated { reading: "PROP sub overrun" })"},
      {"FS of 2 bytes", patched(a, 59, hex("02")), R"(Truncated { reading: "FS pad" })"},
      {"no FS", patched(a, 48, ascii("XS  ")), R"(MissingChunk("FS  "))"},
      {"no CHNL", patched(a, 64, ascii("XHNL")), R"(MissingChunk("CHNL"))"},
      {"no CMPR", patched(a, 86, ascii("XMPR")), R"(MissingChunk("CMPR"))"},
      {"CHNL claims 3 in 10 bytes", patched(a, 76, hex("00 03")),
       R"(BadSoundLayout { reason: "CHNL numChannels exceeds the chunk size" })"},
      {"CMPR neither DSD nor DST", patched(a, 98, ascii("ABCD")), R"(MissingChunk("CMPR DSD/DST"))"},
      {"CMPR of 2 bytes", patched(a, 97, hex("02")), R"(Truncated { reading: "CMPR rest" })"},
      {"5644800 Hz", patched(a, 60, hex("00 56 22 00")), "UnsupportedSampleRate { got: 5644800 }"},
      {"one channel", patched(a, 76, hex("00 01")), "BadChannels { got: 1 }"},
      {"no DSD chunk", patched(a, 152, ascii("XSD ")), R"(MissingChunk("DSD "))"},
      {"DSD cut", cut(a, 5000), R"(Truncated { reading: "skip DSD sound" })"},
      {"not whole frames", odd_frames, R"(BadSoundLayout { reason: "DSD payload not a whole number of frames" })"},
      {"DIIN cut", cut(a, diin + 30), R"(Truncated { reading: "DIIN body" })"},
      {"a bad MARK", patched(a, mark + 12 + 21, hex("09")), R"(Diin(Truncated { reading: "MARK text" }))"},
      {"ID3 cut", cut(a, id3 + 14), R"(Truncated { reading: "ID3 body" })"},
      {"ID3 not a tag", patched(a, id3 + 12, ascii("XYZ")), "Id3(NotId3)"},
      {"ends in COMT cut by a byte", cut(tail_comt, tail_comt.size() - 1), R"(Truncated { reading: "skip chunk" })"},
      {"no FRTE", patched(t, 160, ascii("XRTE")), R"(MissingChunk("FRTE"))"},
      {"FRTE of 2 bytes", patched(t, 171, hex("02")), R"(Truncated { reading: "FRTE rest" })"},
      {"FRTE past the DST chunk", patched(t, 164, be_bytes(m, 8)), R"(Truncated { reading: "DST body overrun" })"},
      {"a DSTF past the DST chunk", patched(t, frame2 + 4, be_bytes(be(t, frame2 + 4, 8) + 2, 8)),
       R"(BadSoundLayout { reason: "a DST sub-chunk overruns the DST sound chunk" })"},
      {"DSTF cut", cut(t, 200), R"(Truncated { reading: "skip DST sub-chunk" })"},
      {"no DSTI", patched(t, dsti, ascii("XSTI")), R"(MissingChunk("DSTI"))"},
      {"no DST chunk", patched(t, 148, ascii("XST ")), R"(MissingChunk("FRTE"))"},
      {"DSTI cut", cut(t, dsti + 20), R"(Truncated { reading: "DSTI body" })"},
      {"DSTI of 13 bytes", patched(t, dsti + 11, hex("0d")),
       R"(BadSoundLayout { reason: "DSTI body not a multiple of 12" })"},
      {"FRTE one more than DSTI", patched(t, 175, hex("03")),
       R"(BadSoundLayout { reason: "FRTE numFrames disagrees with DSTI entry count" })"},
      {"an entry spanning past 64 bits", patched(t, dsti + 12, hex("ff ff ff ff ff ff ff f0")),
       R"(BadSoundLayout { reason: "DSTI frame span overflows" })"},
      {"an entry before the DST chunk", patched(t, dsti + 12, be_bytes(10, 8)),
       R"(BadSoundLayout { reason: "a DSTI entry points outside the DST sound chunk" })"},
      {"an entry past the DST chunk", patched(t, dsti + 12, be_bytes(160 + m - 4, 8)),
       R"(BadSoundLayout { reason: "a DSTI entry points outside the DST sound chunk" })"},
      {"one DSTF fewer than entries", patched(t, frame2, ascii("DSTC")),
       R"(BadSoundLayout { reason: "DSTI entry count disagrees with the DSTF frame count" })"},
      {"an entry off its frame", patched(t, dsti + 12, be_bytes(entry0 + 2, 8)),
       R"(BadSoundLayout { reason: "a DSTI entry does not point at its own DSTF frame" })"},
  };
  // The case name goes into the failure message because one loop runs the whole table.
  for (const auto& c : cases) EXPECT_EQ(read(c.bytes), c.want) << c.name;
  // The unpatched files must read cleanly; otherwise a row could be refused for a reason other
  // than its patch.
  EXPECT_EQ(read(a), "read");
  EXPECT_EQ(read(t), "read");
  auto missing = read_edit_master(dir / "absent.dff");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().debug(), "Io(NotFound)");
  // A folder exists but cannot be read as a file, so its error kind differs from that of an absent
  // path.
  auto folder = read_edit_master(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().debug(), "Io(Other)");
}

TEST_F(EmRead, FurtherChunksAndDiins) {
  const Bytes a = dsd_em();
  const std::size_t diin = find(a, "DIIN");
  // Header plus size gives the end of the chunk; the DIIN body has an even length here, so no pad
  // byte follows it.
  const auto diin_end = static_cast<std::ptrdiff_t>(diin + 12 + be(a, diin + 4, 8));
  const Bytes diin_chunk(a.begin() + static_cast<std::ptrdiff_t>(diin), a.begin() + diin_end);
  // The FRM8 size is left as it was, so both appended chunks lie beyond the end it declares. The
  // ID3 chunk has no body and still adds an entry to the tags.
  write_bytes(dir / "two.dff", cat({a, diin_chunk, chunk("ID3 ", {})}));
  auto r = read_edit_master(dir / "two.dff");
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(r->diin_count, 2U) << "chunks past the FRM8 end are read too";
  EXPECT_EQ(r->markers.size(), 1U);
  EXPECT_EQ(r->tags.size(), 2U);
  // A second DIIN is not parsed: a broken one is still only counted.
  Bytes broken = diin_chunk;
  // Byte 12 starts the id of the first chunk inside DIIN, and 12 + 11 is the low byte of that
  // chunk's size. 0xFF makes it claim at least 255 bytes, far more than the DIIN holds.
  broken[12] = 'X';
  broken[12 + 11] = 0xFF;
  write_bytes(dir / "broken.dff", cat({a, broken}));
  r = read_edit_master(dir / "broken.dff");
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(r->diin_count, 2U);
}

TEST(EmReadError, TextFormsOfTheOtherKinds) {
  using E = EmReadError;
  struct Case {
    EmReadError error;
    std::string want;
  };
  const Case cases[] = {
      {E::FrameWindowOutOfRange{10, 5, 12}, "FrameWindowOutOfRange { start_frame: 10, frame_count: 5, total_frames: 12 }"},
      {E::Dst{Dst::BadChannels{7}}, "Dst(BadChannels { value: 7 })"},
      {E::Interleave{}, "Interleave"},
      {E::Io{IoKind::PermissionDenied}, "Io(PermissionDenied)"},
      {E::Diin{DffError::Io{IoKind::Truncated}}, "Diin(Io(Truncated))"},
      {E::Truncated{"a \"quoted\" step"}, R"(Truncated { reading: "a \"quoted\" step" })"},
  };
  // The last row checks that quotes inside a message are escaped: its raw string expects the
  // backslashes literally.
  for (const auto& c : cases) EXPECT_EQ(c.error.debug(), c.want);
}

TEST(EmReadError, SkipForward) {
  kit::TempDir dir("orvisk_skip");
  write_bytes(dir / "f", ascii("0123456789"));
  auto r = sacd_core::audio::container::reader::BufferedReader::open(dir / "f");
  ASSERT_TRUE(r);
  std::uint8_t b = 0;
  ASSERT_TRUE(r->read_exact({&b, 1}));
  // A negative distance is refused and the position stays at 1. From there skipping 4 lands on
  // offset 5, so the next byte is '5' and the position becomes 6; skipping 0 succeeds without
  // moving, so '6' follows.
  EXPECT_FALSE(skip_forward(*r, -1));
  EXPECT_EQ(r->position(), 1U);
  EXPECT_TRUE(skip_forward(*r, 4));
  ASSERT_TRUE(r->read_exact({&b, 1}));
  EXPECT_EQ(b, '5') << "the buffer filled by the first read is dropped";
  EXPECT_TRUE(skip_forward(*r, 0));
  ASSERT_TRUE(r->read_exact({&b, 1}));
  EXPECT_EQ(b, '6');
}

}  // namespace

}  // namespace edit_master_read_test
