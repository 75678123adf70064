// The DSF family against files from the DSF writer, patched.
#include <gtest/gtest.h>

#include "extracted_fixture.hpp"

namespace dsf_checks_test {

namespace {

using fixture::fail;
using fixture::na;
using fixture::pass;
using xf::Bytes;
using xf::kDsf;
using xf::Patch;

// The text shared by the rules whose field lies past the end of the file. `field` is the wording
// for the first thing the rule could not read, which need not be the value the rule is named
// after.
std::string truncated(std::string_view field) {
  return "the .dsf file is truncated - it is too short to hold the " + std::string(field) +
         " (DSF spec p.3: the DSD and fmt chunks are mandatory and fixed-size)";
}

// Covers eight files, each channel count with and without a tag. The whole family must pass both
// ways, so dsf.id3v2_at_end also passes when there is no tag to look at.
TEST(DsfChecks, WriterFilesPassWithOneTwoFiveAndSixChannels) {
  kit::TempDir dir("orvisk-dsf");
  for (std::uint8_t ch : {1, 2, 5, 6}) {
    for (bool tags : {false, true}) {
      const auto m = tags ? xf::tagged(ch) : container_test::meta_with(ch);
      const auto r = xf::read_dsf(xf::saved(dir, xf::dsf_bytes(m)));
      EXPECT_EQ(xf::run(r, kDsf), xf::all(kDsf, pass())) << int{ch} << " channels, tags " << tags;
      // Shows that the two variants really differ: the reader finds a tag exactly when one was
      // written.
      EXPECT_EQ(r.tag.has_value(), tags);
    }
  }
}

TEST(DsfChecks, EmptySlotIsNotApplicable) { EXPECT_EQ(xf::run({}, kDsf), xf::all(kDsf, na())); }

// Unlike the DFF rows this one carries no file, since each row patches the same clean bytes.
// `changes` lists only the rules that stop passing.
struct Row {
  const char* name;
  std::vector<Patch> patches;
  fixture::Outcomes changes;
};

// Overwrites single fields at their fixed offsets: the DSD chunk starts at byte 0, the fmt chunk
// at 28 and the data chunk at 80, with the samples from 92. Numbers are little-endian here, while
// DFF stores them big-endian.
TEST(DsfChecks, EachFieldFailsWithItsText) {
  kit::TempDir dir("orvisk-dsf");
  const Bytes clean = xf::dsf_bytes(xf::tagged(2), 1);
  const std::uint64_t len = clean.size();
  // The 8-byte field at 20 is the metadata pointer. The file is tagged, so it is not 0 and also
  // marks where the samples stop.
  const std::uint64_t ptr = container_test::le(clean, 20, 8);  // the tag follows the sample data
  const std::string data = std::to_string(ptr - 92 + 12);     // the data chunk's size
  // The samples run from byte 92 to the tag. For this file that is 16384 bytes: 37632 samples of
  // one bit are 4704 bytes, which fill two blocks of 4096 for each of the two channels. The chunk
  // size adds its 12-byte header, giving 16396.
  const std::string samples = std::to_string(ptr - 92);
  const std::string at_end = "ID3v2 tag ends at byte ";
  // An ID3v2 size leaves out the tag's own 10-byte header, so the tag ends at ptr + 10 + size. One
  // more than the true size therefore puts the end at len + 1.
  const std::uint32_t tag_size = static_cast<std::uint32_t>(len - ptr - 10);
  // The size is stored syncsafe, seven bits to a byte with the top bit clear. That is why the last
  // row, which writes 0x80 at ptr + 6, gives an ill-formed tag and not merely a wrong length.
  const auto safe = sacd_core::audio::container::id3v2::syncsafe(tag_size + 1);
  const Bytes one_more(safe.begin(), safe.end());
  // A pointer of 200 leaves 200 - 92 = 108 bytes of samples, so a chunk size of 120 is expected; a
  // pointer of 50 lies before the samples and leaves nothing to compare. A fmt size of 40 or 65509
  // moves the place where the data chunk is looked for, so both data rules fail as well. Six
  // channels need 2 * 4096 * 6 = 49152 bytes against the 16384 present. The "ill-formed signature"
  // literal is split after \xBD because the D that follows is a hex digit and would join the
  // escape.
  const Row rows[] = {
      {"RIFF", {{0, xf::ascii("RIFF")}},
       {{"dsf.dsd_signature", fail("DSD chunk signature is \"RIFF\", expected \"DSD \" (DSF spec p.3)")}}},
      {"signature with a control and a combining mark",
       {{0, {'D', 0x01, 0xCC, 0x81}}},
       {{"dsf.dsd_signature", fail("DSD chunk signature is \"D\\u{1}\\u{301}\", expected \"DSD \" (DSF spec p.3)")}}},
      {"ill-formed signature", {{0, {'D', 0xFF, 'D', 0}}},
       {{"dsf.dsd_signature", fail("DSD chunk signature is \"D\xEF\xBF\xBD" "D\\0\", expected \"DSD \" (DSF spec p.3)")}}},
      {"DSD chunk size", {{4, xf::le_bytes(29, 8)}},
       {{"dsf.dsd_chunk_size_28", fail("DSD chunk Size-of-chunk = 29, expected 28 (DSF spec p.3)")}}},
      {"total size", {{12, xf::le_bytes(5, 8)}},
       {{"dsf.total_file_size",
         fail("Total-file-size field = 5 but the file is " + std::to_string(len) + " bytes (DSF spec p.3)")}}},
      {"pointer equal to the length", {{20, xf::le_bytes(len, 8)}},
       {{"dsf.metadata_ptr_valid", fail("Pointer-to-Metadata = " + std::to_string(len) + " is not 0 and not < file length " +
                                        std::to_string(len) + " (DSF spec p.3)")},
        {"dsf.data_chunk_size", na()},
        {"dsf.id3v2_at_end", na()}}},
      {"pointer into the sample data", {{20, xf::le_bytes(200, 8)}},
       {{"dsf.data_chunk_size", fail("data-chunk Size-of-chunk = " + data + ", expected 120 (sample-data length 108 + 12) (DSF spec p.4)")},
        {"dsf.id3v2_at_end",
         fail("Pointer-to-Metadata is non-zero but does not point at a well-formed ID3v2 tag (DSF spec p.3)")}}},
      {"pointer before the sample data", {{20, xf::le_bytes(50, 8)}},
       {{"dsf.data_chunk_size", na()},
        {"dsf.id3v2_at_end",
         fail("Pointer-to-Metadata is non-zero but does not point at a well-formed ID3v2 tag (DSF spec p.3)")}}},
      {"fmt signature", {{28, xf::ascii("FMT ")}},
       {{"dsf.fmt_signature", fail("fmt chunk signature is \"FMT \", expected \"fmt \" (DSF spec p.3)")}}},
      {"fmt size 40", {{32, xf::le_bytes(40, 8)}},
       {{"dsf.fmt_chunk_size_52",
         fail("fmt chunk Size-of-chunk = 40, below the 52 bytes the fields it must hold occupy (DSF spec p.3)")},
        {"dsf.data_signature", fail(truncated("data chunk signature"))},
        {"dsf.data_chunk_size", fail(truncated("data chunk size"))}}},
      {"fmt size past the largest", {{32, xf::le_bytes(65509, 8)}},
       {{"dsf.data_signature", fail(truncated("data chunk signature"))},
        {"dsf.data_chunk_size", fail(truncated("data chunk size"))}}},
      {"format version", {{40, xf::le_bytes(2, 4)}},
       {{"dsf.format_version_1", fail("Format-version = 2, expected 1 (DSF spec p.3)")}}},
      {"format id", {{44, xf::le_bytes(1, 4)}},
       {{"dsf.format_id_0", fail("Format-ID = 1, expected 0 (DSD raw) (DSF spec p.3)")}}},
      {"channel type 9", {{48, xf::le_bytes(9, 4)}},
       {{"dsf.channel_type_range", fail("Channel-Type = 9 is outside 1..=7 (DSF spec p.3)")},
        {"dsf.channel_type_num_consistent", na()}}},
      {"channel type 0", {{48, xf::le_bytes(0, 4)}},
       {{"dsf.channel_type_range", fail("Channel-Type = 0 is outside 1..=7 (DSF spec p.3)")},
        {"dsf.channel_type_num_consistent", na()}}},
      {"channel type 5 with five channels", {{48, xf::le_bytes(5, 4)}, {52, xf::le_bytes(5, 4)}},
       {{"dsf.channel_type_num_consistent",
         fail("Channel-num = 5 does not match Channel-Type 5 (implies 4 channels) (DSF spec p.4 Annotation 1)")}}},
      {"channel type 7 with six channels", {{48, xf::le_bytes(7, 4)}, {52, xf::le_bytes(6, 4)}},
       // The fields agree with each other; the data still holds two channels.
       {{"dsf.data_chunk_size",
         fail("Sample-count = 37632 needs 2 block(s) of 4096 bytes per channel, 49152 bytes of sample data for 6 "
              "channel(s), but the data chunk holds 16384 (DSF spec p.4)")}}},
      {"seven channels", {{52, xf::le_bytes(7, 4)}},
       {{"dsf.channel_num_range", fail("Channel-num = 7 is outside 1..=6 (DSF spec p.3)")},
        {"dsf.channel_type_num_consistent",
         fail("Channel-num = 7 does not match Channel-Type 2 (implies 2 channels) (DSF spec p.4 Annotation 1)")}}},
      {"sampling frequency", {{56, xf::le_bytes(44100, 4)}},
       {{"dsf.sampling_frequency", fail("Sampling-frequency = 44100 is not 2822400 or 5644800 (DSF spec p.3)")}}},
      {"double rate", {{56, xf::le_bytes(5644800, 4)}}, {}},
      {"bits per sample", {{60, xf::le_bytes(16, 4)}},
       {{"dsf.bits_per_sample", fail("Bits-per-sample = 16 is not 1 or 8 (DSF spec p.3)")}}},
      {"eight bits", {{60, xf::le_bytes(8, 4)}}, {}},
      {"block size", {{72, xf::le_bytes(2048, 4)}},
       {{"dsf.block_size_4096", fail("Block-size-per-channel = 2048, expected 4096 (DSF spec p.4)")}}},
      {"reserved 16", {{76, xf::le_bytes(16, 4)}},
       {{"dsf.fmt_reserved_zero", fail("fmt-chunk Reserved = 0x10, expected 0 (DSF spec p.4)")}}},
      {"data signature", {{80, {'d', 'a', 't', 0}}},
       {{"dsf.data_signature", fail("data chunk signature is \"dat\\0\", expected \"data\" (DSF spec p.4)")}}},
      {"data size", {{84, xf::le_bytes(ptr - 92 + 13, 8)}},
       {{"dsf.data_chunk_size", fail("data-chunk Size-of-chunk = " + std::to_string(ptr - 92 + 13) + ", expected " + data +
                                     " (sample-data length " + samples + " + 12) (DSF spec p.4)")}}},
      {"tag declares one byte more", {{ptr + 6, one_more}},
       {{"dsf.id3v2_at_end", fail(at_end + std::to_string(len + 1) + " but the file is " + std::to_string(len) +
                                  " bytes - the tag must be at the end of the file (DSF spec p.3)")}}},
      {"tag size byte with its top bit", {{ptr + 6, {0x80}}},
       {{"dsf.id3v2_at_end",
         fail("Pointer-to-Metadata is non-zero but does not point at a well-formed ID3v2 tag (DSF spec p.3)")}}},
  };
  // The base is a pass for the whole family, as the clean file has a tag and gives each rule
  // something to judge.
  for (const auto& row : rows) {
    const auto r = xf::read_dsf(xf::saved(dir, clean, row.patches));
    EXPECT_EQ(xf::run(r, kDsf), fixture::with(xf::all(kDsf, pass()), row.changes)) << row.name;
  }
}

// The opposite of the row in which the tag declares one byte more: here the file grows and the tag
// keeps its size.
TEST(DsfChecks, AStrayByteAfterTheTagPutsItsEndOneShort) {
  kit::TempDir dir("orvisk-dsf");
  Bytes b = xf::dsf_bytes(xf::tagged(2), 1);
  b.push_back(0);
  const std::uint64_t len = b.size();
  // The total size at byte 12 is set to the new length. Without that dsf.total_file_size would
  // fail too and hide that the tag rule alone notices the stray byte.
  const auto r = xf::read_dsf(xf::saved(dir, b, {{12, xf::le_bytes(len, 8)}}));
  EXPECT_EQ(xf::run(r, kDsf),
            fixture::with(xf::all(kDsf, pass()),
                          {{"dsf.id3v2_at_end", fail("ID3v2 tag ends at byte " + std::to_string(len - 1) +
                                                     " but the file is " + std::to_string(len) +
                                                     " bytes - the tag must be at the end of the file (DSF spec p.3)")}}));
}

// The data chunk has to be found through the declared fmt size, not at a fixed offset.
TEST(DsfChecks, ALongerFmtChunkMovesTheDataChunk) {
  kit::TempDir dir("orvisk-dsf");
  // The file has no tag, so its metadata pointer is 0 and needs no change when the bytes behind it
  // move.
  Bytes b = xf::dsf_bytes(container_test::meta_with(2), 1);
  // Eight zero bytes go in right after the Reserved field, the last of the 52-byte fmt chunk,
  // which ends at 28 + 52 = 80.
  b.insert(b.begin() + 80, 8, 0);
  // b.size() already counts the inserted bytes. The fmt size becomes 52 + 8 = 60, which puts the
  // data chunk at 28 + 60 = 88.
  const auto r = xf::read_dsf(xf::saved(dir, b, {{12, xf::le_bytes(b.size(), 8)}, {32, xf::le_bytes(60, 8)}}));
  EXPECT_EQ(xf::run(r, kDsf), xf::all(kDsf, pass()));
  // The data chunk is looked for at byte 88, not at 80.
  const auto moved = xf::read_dsf(xf::saved(dir, b, {{12, xf::le_bytes(b.size(), 8)}, {32, xf::le_bytes(60, 8)}, {88, xf::ascii("DATA")}}));
  // This second file is what proves the position: had the reader still looked at byte 80, it would
  // have met the inserted zeros and not "DATA".
  EXPECT_EQ(xf::run(moved, kDsf)["dsf.data_signature"],
            fail("data chunk signature is \"DATA\", expected \"data\" (DSF spec p.4)"));
}

// Cuts one clean file at three lengths. A field counts as present only when its last byte is
// inside the file, and the rules for fields before the cut go on answering as usual.
TEST(DsfChecks, ShortFilesFailWithTheTruncationTextOfEachField) {
  kit::TempDir dir("orvisk-dsf");
  const Bytes clean = xf::dsf_bytes(container_test::meta_with(2), 1);
  const std::string len = std::to_string(clean.size());
  // What a file of 3 bytes answers: every field is missing.
  const fixture::Outcomes nothing{
      {"dsf.dsd_signature", fail(truncated("DSD chunk signature"))},
      {"dsf.dsd_chunk_size_28", fail(truncated("DSD chunk size"))},
      {"dsf.total_file_size", fail(truncated("total-file-size field"))},
      {"dsf.metadata_ptr_valid", fail(truncated("metadata pointer"))},
      {"dsf.fmt_signature", fail(truncated("fmt chunk signature"))},
      {"dsf.fmt_chunk_size_52", fail(truncated("fmt chunk size"))},
      {"dsf.format_version_1", fail(truncated("format version"))},
      {"dsf.format_id_0", fail(truncated("format ID"))},
      {"dsf.channel_type_range", fail(truncated("channel type"))},
      {"dsf.channel_num_range", fail(truncated("channel count"))},
      {"dsf.channel_type_num_consistent", fail(truncated("channel type"))},
      {"dsf.sampling_frequency", fail(truncated("sampling frequency"))},
      {"dsf.bits_per_sample", fail(truncated("bits-per-sample field"))},
      {"dsf.block_size_4096", fail(truncated("block size per channel"))},
      {"dsf.fmt_reserved_zero", fail(truncated("fmt Reserved field"))},
      {"dsf.data_signature", fail(truncated("data chunk signature"))},
      {"dsf.data_chunk_size", fail(truncated("data chunk size"))},
      {"dsf.id3v2_at_end", fail(truncated("metadata pointer"))},
  };
  // Three bytes are one short of the first signature, so not even that can be read.
  const auto three = xf::read_dsf(xf::saved(dir, Bytes(clean.begin(), clean.begin() + 3)));
  EXPECT_EQ(xf::run(three, kDsf), nothing);
  // 40 bytes hold the DSD chunk and the fmt chunk's header.
  const auto forty = xf::read_dsf(xf::saved(dir, Bytes(clean.begin(), clean.begin() + 40)));
  // The fields at 0, 4, 12, 20, 28 and 32 fit into 40 bytes; the format version, which begins at
  // 40, does not. The total size still states the uncut length and fails by value, not as
  // truncated. The metadata pointer is 0, so the pointer and tag rules pass although the rest of
  // the file is gone.
  EXPECT_EQ(xf::run(forty, kDsf),
            fixture::with(nothing, {{"dsf.dsd_signature", pass()},
                                    {"dsf.dsd_chunk_size_28", pass()},
                                    {"dsf.total_file_size",
                                     fail("Total-file-size field = " + len + " but the file is 40 bytes (DSF spec p.3)")},
                                    {"dsf.metadata_ptr_valid", pass()},
                                    {"dsf.fmt_signature", pass()},
                                    {"dsf.fmt_chunk_size_52", pass()},
                                    {"dsf.id3v2_at_end", pass()}}));
  // With 52 bytes the channel type is read and the count is what is missing.
  const auto fifty_two = xf::read_dsf(xf::saved(dir, Bytes(clean.begin(), clean.begin() + 52)));
  // The channel type takes bytes 48 to 51 and the channel count starts at 52. The rule reads the
  // type first, so its text names the type in the shorter files and the count in this one.
  EXPECT_EQ(xf::run(fifty_two, kDsf)["dsf.channel_type_num_consistent"], fail(truncated("channel count")));
}

}  // namespace

namespace {

// Here the context has a real disc image, but the empty third argument supplies no extracted
// files. The image must not make the rules of the extracted files answer.
TEST(ExtractedFamilies, EmptySlotsAreNotApplicableBesideARealImage) {
  auto m = fixture::imaged(kit::sample_disc());
  const fixture::ConformanceCtx ctx(m.disc, m.path, {});
  // The same two positions bound the run and the expected map, so they have to be changed
  // together.
  EXPECT_EQ(fixture::run_positions(ctx, 189, 284), fixture::all_of(189, 284, fixture::na()));
}

}  // namespace

}  // namespace dsf_checks_test
