// The tolerant scanner's verdicts, the strict probe's refusals and the text
// forms of DffError.
#include "sacd_core/audio/container/dff_read.hpp"

#include <gtest/gtest.h>

#include "em_util.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "test_util.hpp"

namespace {

using namespace container_test;
using namespace sacd_core::audio::container::dff_read;
using Dst = sacd_core::audio::dst::error::DstError;

// A stereo per-track DSD file of `frames` frames with an empty marker set and
// an album (FVER 16, PROP 32, FS 48, CHNL 64, CMPR 86, "DSD " 118).
Bytes dsd_track(std::uint32_t frames) {
  // Album and title are set so that COMT and a DITI inside DIIN are written besides the ID3 chunk;
  // the scanner tests count on these being there.
  auto m = meta_with(2);
  m.album = "Odd";
  m.title = "T";
  return track_bytes(m, false, frames, MarkerSet{});
}
// The DST one: CMPR 86 (28 bytes), "DST " 114, FRTE 126.
Bytes dst_track(std::uint32_t frames) { return track_bytes(meta_with(2), true, frames, std::nullopt); }

// Takes the bytes by value, so the caller's good file stays as it was and can be patched again for
// the next case.
Bytes patched(Bytes b, std::size_t at, const Bytes& with) {
  kit::patch(b, at, with);
  return b;
}
Bytes cut(const Bytes& b, std::size_t keep) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(keep)); }

// The helpers turn bytes into a file and then into something easy to compare: probe() gives one
// string for answers and refusals alike, scan() gives the tolerant reader's record. Both go
// through put(), which reuses one file name by default, so a later call replaces the file of an
// earlier one.
class DffRead : public ::testing::Test {
 protected:
  kit::TempDir dir{"orvisk_dff_read"};
  std::filesystem::path put(const Bytes& b, const std::string& name = "f.dff") {
    write_bytes(dir / name, b);
    return dir / name;
  }
  std::string probe(const Bytes& b) {
    auto r = dff_probe(put(b));
    if (!r) return r.error().debug();
    return "frames " + std::to_string(r->frames) + (r->dst ? " DST" : " DSD");
  }
  // If open() fails the test is marked as failed and goes on with an empty record, so callers need
  // no check of their own.
  DffFile scan(const Bytes& b) {
    auto r = DffFile::open(put(b));
    EXPECT_TRUE(r);
    return r ? *r : DffFile{};
  }
};

TEST_F(DffRead, ProbeAnswersAndRefusals) {
  const Bytes a = dsd_track(75);
  const Bytes t = dst_track(3);
  const std::uint64_t frm8 = be(a, 4, 8);
  struct Case {
    std::string name;
    Bytes bytes;
    std::string want;
  };
  // The patch offsets follow the layout given above dsd_track(): 28 is the FVER version, 43 the
  // low byte of the PROP size, 44 its "SND ", 76 the channel count and 98 the compression id. PROP
  // size 0x43 is 67 instead of 74, so PROP ends at 111 while CMPR runs to 117. Taking 200000 off
  // the FRM8 size puts the form's end inside the 75 * 9408 = 705600 sound bytes. A DST file whose
  // first sub-chunk is not FRTE is not refused but answers 0 frames.
  const Case cases[] = {
      {"75 stereo frames", a, "frames 75 DSD"},
      {"DST", t, "frames 3 DST"},
      {"DST without FRTE first", patched(t, 126, ascii("XRTE")), "frames 0 DST"},
      {"FVER 02", patched(a, 28, hex("02 00 00 00")), "UnsupportedDffVersion { got: 33554432 }"},
      {"ends after PROP", cut(a, 118), R"(MissingChunk("DSD "))"},
      {"FRM8 size 8", patched(a, 4, be_bytes(8, 8)), R"(MissingChunk("DSD "))"},
      {"FRM8 size 2: chunks not held to it", patched(a, 4, be_bytes(2, 8)), "frames 75 DSD"},
      {"a chunk past the FRM8 end", patched(a, 4, be_bytes(frm8 - 200000, 8)),
       R"(Truncated { reading: "chunk past the FRM8 end" })"},
      {"compression ABCD", patched(a, 98, ascii("ABCD")), "UnsupportedCompression { got: [65, 66, 67, 68] }"},
      {"odd PROP", patched(a, 43, hex("43")), R"(Truncated { reading: "PROP sub overrun" })"},
      {"CHNL too small", patched(a, 76, hex("00 03")), R"(Truncated { reading: "CHNL body too small for numChannels" })"},
      {"not FRM8", patched(a, 0, ascii("RIFF")), "NotDsdiff"},
      {"not DSD form", patched(a, 12, ascii("AIFF")), "NotDsdiff"},
      {"PROP not SND", patched(a, 44, ascii("XND ")), "NotDsdiff"},
      {"no FVER", patched(a, 16, ascii("XVER")), R"(MissingChunk("FVER"))"},
      {"no CMPR", patched(a, 86, ascii("XMPR")), R"(MissingChunk("CMPR"))"},
      {"no FS", patched(a, 48, ascii("XS  ")), R"(MissingChunk("FS  "))"},
      {"no CHNL", patched(a, 64, ascii("XHNL")), R"(MissingChunk("CHNL"))"},
      {"FVER cut", cut(a, 30), R"(Truncated { reading: "FVER version" })"},
      {"empty", {}, R"(Truncated { reading: "FRM8 id" })"},
  };
  for (const auto& c : cases) EXPECT_EQ(probe(c.bytes), c.want) << c.name;
  auto missing = dff_probe(dir / "absent.dff");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().debug(), "Io(NotFound)");
}

TEST_F(DffRead, ScannerVerdicts) {
  const Bytes a = dsd_track(1);
  // The sound's header is at 118 and its body at 130; one stereo frame is 9408 bytes, so the first
  // chunk after the sound starts at 9538.
  const std::size_t diin = 130 + 9408;
  struct Case {
    std::string name;
    Bytes bytes;
    bool complete, exact;
    std::vector<std::string> listed;  // top-level ids
  };
  const std::vector<std::string> all = {"FVER", "PROP", "DSD ", "DIIN", "COMT", "ID3 "};
  // Byte 97 is the low byte of the CMPR size. With 21 instead of 19 the body runs from 98 to 119,
  // one byte past the PROP end at 118.
  Bytes prop_overrun = patched(a, 97, hex("15"));  // the last one, CMPR, claims 21 bytes
  Bytes diin_overrun = a;
  // A DIIN holding one sub-chunk that claims more than the DIIN.
  diin_overrun = cat({cut(a, diin), chunk("DIIN", chunk("DITI", cat({be_bytes(1, 4), ascii("T")})))});
  // The low byte of the DITI size: 12 bytes of DIIN header, then the last byte of DITI's own 12.
  // It now claims 40 bytes where 5 are held.
  diin_overrun[diin + 12 + 11] = 40;
  // The FRM8 size is made right again, so the sub-chunk is the only thing wrong in this file.
  kit::patch(diin_overrun, 4, be_bytes(diin_overrun.size() - 12, 8));
  // No byte is missing from any chunk here; only the FRM8 size promises 100 more than the file
  // has.
  Bytes longer = patched(a, 4, be_bytes(be(a, 4, 8) + 100, 8));
  // The two verdicts differ on purpose. A walk is complete if it ends on a chunk boundary, even
  // when FRM8 or PROP sizes disagree, and the layout is exact only if they agree too. An overrun
  // inside PROP leaves the walk going, while one inside DIIN stops it, and a chunk that was not
  // walked to its end is missing from the list.
  const Case cases[] = {
      {"as written", a, true, true, all},
      {"a PROP sub-chunk past its PROP", prop_overrun, true, false, all},
      {"a DIIN sub-chunk past its DIIN", diin_overrun, false, false, {"FVER", "PROP", "DSD "}},
      {"100 bytes short after a whole chunk", longer, true, false, all},
      {"cut inside the last chunk", cut(a, a.size() - 3), false, false, {"FVER", "PROP", "DSD ", "DIIN", "COMT"}},
      {"cut between chunks", cut(a, diin), true, false, {"FVER", "PROP", "DSD "}},
      {"cut inside the sound", cut(a, 500), false, false, {"FVER", "PROP"}},
  };
  for (const auto& c : cases) {
    const DffFile f = scan(c.bytes);
    EXPECT_EQ(f.walk_complete, c.complete) << c.name;
    EXPECT_EQ(f.layout_exact, c.exact) << c.name;
    std::vector<std::string> ids;
    for (const auto& e : f.chunks) ids.emplace_back(e.id.begin(), e.id.end());
    EXPECT_EQ(ids, c.listed) << c.name;
  }
  const DffFile p = scan(prop_overrun);
  ASSERT_TRUE(p.prop.has_value());
  EXPECT_FALSE(p.prop->exact);
  ASSERT_EQ(p.prop->subchunks.size(), 3U);
  // The size is recorded as claimed, not trimmed to what PROP can hold.
  EXPECT_EQ(p.prop->subchunks[2].size, 21U);
  EXPECT_FALSE(p.prop->subchunks[2].pad_ok) << "an odd size whose pad lies outside the body";
  ASSERT_TRUE(p.prop->cmpr.has_value());
  // The fields at the front of the body are still read despite the overrun; 14 is the length of
  // "not compressed".
  EXPECT_EQ(p.prop->cmpr->name_count, 14);
}

TEST_F(DffRead, ShortFiles) {
  // The lengths lie around the header fields: the id needs 4 bytes, the size 12 and the form type
  // 16, so 15 is still one byte short of a form type.
  for (std::size_t n : {0, 3, 4, 11, 12, 15}) {
    const DffFile f = scan(cut(dsd_track(1), n));
    EXPECT_EQ(f.file_len, n);
    EXPECT_EQ(f.frm8_id.has_value(), n >= 4) << n;
    EXPECT_EQ(f.frm8_size.has_value(), n >= 12) << n;
    EXPECT_FALSE(f.form_type.has_value()) << n;
    EXPECT_FALSE(f.walk_complete) << n;
    EXPECT_FALSE(f.layout_exact) << n;
    EXPECT_TRUE(f.chunks.empty() && f.all_chunks.empty()) << n;
  }
}

TEST_F(DffRead, OddPadsAreChecked) {
  Bytes a = dsd_track(1);
  // CMPR for DSD has an odd size; its pad byte at 86 + 12 + 19 is now 1.
  a[117] = 1;
  // A wrong pad value is only noted on its sub-chunk; it does not stop the walk.
  const DffFile f = scan(a);
  EXPECT_TRUE(f.walk_complete);
  ASSERT_TRUE(f.prop.has_value());
  EXPECT_FALSE(f.prop->subchunks[2].pad_ok);
  // CHNL has an even size, 10, and so no pad byte at all, which counts as a good pad.
  EXPECT_TRUE(f.prop->subchunks[1].pad_ok);
}

// The big zero-filled chunk comes first and gives no tag, and the good tag behind it must then
// stay unread. The second file proves that this same tag is readable when it comes first.
TEST_F(DffRead, OnlyTheFirstId3ChunkIsTried) {
  Bytes head = cut(dsd_track(1), 130 + 9408);
  const Bytes small = meta_with(2).id3_v2();
  auto m = meta_with(2);
  m.title = "Small";
  const Bytes tag = m.id3_v2();
  const Bytes big(9'000'000, 0);
  Bytes file = cat({head, chunk("ID3 ", big), chunk("ID3 ", tag)});
  // Without the new FRM8 size the added chunks would make the layout inexact, and the check below
  // would fail for the wrong reason.
  kit::patch(file, 4, be_bytes(file.size() - 12, 8));
  const auto path = put(file);
  auto f = DffFile::open(path);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->layout_exact);
  EXPECT_FALSE(DffFile::read_id3(f->chunks, path).has_value());
  // Without the big one the small tag is found.
  Bytes file2 = cat({head, chunk("ID3 ", tag)});
  kit::patch(file2, 4, be_bytes(file2.size() - 12, 8));
  const auto path2 = put(file2, "g.dff");
  auto g = DffFile::open(path2);
  ASSERT_TRUE(g);
  // The tag comes back at its own length, without chunk header or pad.
  EXPECT_EQ(DffFile::read_id3(g->chunks, path2), tag);
  // The lookup goes by the list of chunks it is given, so an empty list finds nothing even though
  // the file has a tag.
  EXPECT_FALSE(DffFile::read_id3({}, path2).has_value());
}

TEST_F(DffRead, TheEntryLimitStopsTheWalk) {
  // A DST chunk of two million empty DSTF chunks.
  const Bytes head = cut(dst_track(1), 114);
  // The count must stay above kScanEntryLimit, or the walk would end normally and the test would
  // prove nothing.
  constexpr std::size_t kFrames = 2'000'000;
  Bytes file = head;
  const Bytes frte = chunk("FRTE", cat({be_bytes(kFrames, 4), be_bytes(75, 2)}));
  // FRTE takes 12 + 6 = 18 bytes and each empty DSTF just its 12-byte header, so the DST size is
  // 18 + 24000000 = 24000018. The file is sound in itself; only the number of entries stops the
  // scanner.
  const std::uint64_t dst_size = frte.size() + 12 * kFrames;
  file.insert(file.end(), {'D', 'S', 'T', ' '});
  const Bytes sz = be_bytes(dst_size, 8);
  file.insert(file.end(), sz.begin(), sz.end());
  file.insert(file.end(), frte.begin(), frte.end());
  // Reserving once keeps two million small inserts from growing the vector again and again.
  file.reserve(file.size() + 12 * kFrames);
  const Bytes empty = chunk("DSTF", {});
  for (std::size_t i = 0; i < kFrames; ++i) file.insert(file.end(), empty.begin(), empty.end());
  kit::patch(file, 4, be_bytes(file.size() - 12, 8));
  const DffFile f = scan(file);
  EXPECT_FALSE(f.walk_complete);
  EXPECT_FALSE(f.layout_exact);
  // The entry that goes over the limit is itself kept, hence the one extra.
  EXPECT_EQ(f.all_chunks.size(), kScanEntryLimit + 1);
  ASSERT_TRUE(f.sound.has_value());
  // This number comes from the FRTE chunk, read before the limit was met, not from counting DSTF
  // chunks.
  EXPECT_EQ(f.sound->frte->num_frames, kFrames);
  EXPECT_LT(f.sound->subchunks.size(), kFrames + 1) << "the partial record is kept";
  std::vector<std::string> ids;
  for (const auto& e : f.chunks) ids.emplace_back(e.id.begin(), e.id.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"FVER", "PROP"})) << "the DST chunk's own entry is not appended";
}

TEST(DffError, TextForms) {
  using E = DffError;
  struct Case {
    DffError error;
    std::string want;
  };
  // Each form gives the name, then its fields in braces or a lone value in parentheses. Text is
  // quoted, compression ids are printed as decimal bytes, so "ABCD" is [65, 66, 67, 68], and
  // DstDecode and Io wrap the text of the error inside them.
  const Case cases[] = {
      {E::NotDsdiff{}, "NotDsdiff"},
      {E::Truncated{"MARK text"}, R"(Truncated { reading: "MARK text" })"},
      {E::MissingChunk{"DSD "}, R"(MissingChunk("DSD "))"},
      {E::UnsupportedDffVersion{33554432}, "UnsupportedDffVersion { got: 33554432 }"},
      {E::UnsupportedSampleRate{5644800}, "UnsupportedSampleRate { got: 5644800 }"},
      {E::DstCompressedNotSupported{}, "DstCompressedNotSupported"},
      {E::UnsupportedCompression{{65, 66, 67, 68}}, "UnsupportedCompression { got: [65, 66, 67, 68] }"},
      {E::TruncatedAudio{9407, 2}, "TruncatedAudio { len: 9407, channels: 2 }"},
      {E::DstFrameTooLong{60000, 56448}, "DstFrameTooLong { len: 60000, ceiling: 56448 }"},
      {E::DstFramesShort{75, 74}, "DstFramesShort { declared: 75, got: 74 }"},
      {E::DstDecode{Dst::BadChannels{9}}, "DstDecode(BadChannels { value: 9 })"},
      {E::DstInterleave{}, "DstInterleave"},
      {E::Io{IoKind::NotFound}, "Io(NotFound)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.debug(), c.want);
}

TEST(ChannelIdTest, FromBytes) {
  using K = ChannelId::Kind;
  // Ids match byte for byte: short names are filled up with spaces, so lower case or zero filling
  // gives Other.
  const std::pair<std::string_view, K> cases[] = {{"SLFT", K::Slft}, {"SRGT", K::Srgt}, {"C   ", K::C},
                                                  {"LFE ", K::Lfe},  {"LS  ", K::Ls},   {"RS  ", K::Rs},
                                                  {"MLFT", K::Mlft}, {"MRGT", K::Mrgt}, {"slft", K::Other},
                                                  {"C\0\0\0", K::Other}};
  for (const auto& [text, kind] : cases) {
    Id id{};
    std::copy_n(text.begin(), 4, id.begin());
    const auto c = ChannelId::from_bytes(id);
    EXPECT_EQ(c.kind(), kind) << text;
    // The four bytes are kept for known kinds and for Other alike, so an unknown id can still be
    // shown or written back.
    EXPECT_EQ(c.bytes(), id);
  }
}

}  // namespace
