// The DSDIFF family against track files from the DSDIFF writers, patched and
// extended chunk by chunk.
#include <gtest/gtest.h>

#include "extracted_fixture.hpp"

namespace dff_checks_test {

namespace {

using fixture::fail;
using fixture::na;
using fixture::pass;
using xf::Bytes;
using xf::kDff;
using xf::Patch;

namespace markers = sacd_core::audio::container::markers;

// A tagged track file with a pause, one index mark and every tag chunk.
Bytes track_file(std::uint8_t channels, bool dst, std::uint32_t frames = 90) {
  // With the default 90 frames the arguments are 10, 80 and 40. `frames` is unsigned, so a value
  // below 10 would wrap round in the subtraction and give a huge end position.
  const auto marks = markers::track_file_markers_with_indexes(10, frames - 10, std::vector<std::uint32_t>{40});
  EXPECT_TRUE(marks.has_value());
  return container_test::track_bytes(xf::tagged(channels), dst, frames, *marks);
}

// `chunk` inserted at `at`, with the sizes of the containers whose size
// fields sit at `containers` grown to hold it.
Bytes insert(Bytes b, std::uint64_t at, const Bytes& chunk, std::initializer_list<std::uint64_t> containers) {
  // The size fields are rewritten before the chunk goes in, so the offsets in `containers` and
  // `at` both count in the unchanged file. Each field is an 8-byte big-endian number and grows by
  // the whole chunk, its header and pad included. A container left out of the list keeps its old
  // size, and the new bytes then lie outside it.
  for (std::uint64_t c : containers) {
    const std::uint64_t size = container_test::be(b, c, 8) + chunk.size();
    const Bytes s = xf::be_bytes(size, 8);
    std::copy(s.begin(), s.end(), b.begin() + static_cast<std::ptrdiff_t>(c));
  }
  b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
  return b;
}
// A top-level chunk added at the end of the file.
Bytes append(const Bytes& b, const Bytes& chunk) { return insert(b, b.size(), chunk, {4}); }
// A chunk whose pad byte (after an odd body) is `pad`.
Bytes odd_chunk(std::string_view id, const Bytes& body, std::uint8_t pad) {
  // The body must have an odd length: only then is the last byte of the chunk its pad. After an
  // even body the next line would overwrite the last byte of data.
  Bytes c = container_test::chunk(id, body);
  c.back() = pad;
  return c;
}

// The body of a COMT chunk with one comment: the number of comments, six zero bytes for the time
// stamp, the type, the reference, the text length and the text. `n` is written as given and not
// compared with the one comment that follows. No pad is added here, so "ab" gives 2 + 14 + 2 = 18
// bytes and "abc" gives 19.
Bytes comt(std::uint16_t n, std::uint16_t type, std::uint16_t ref, std::string_view text) {
  return container_test::cat({xf::be_bytes(n, 2), Bytes(6, 0), xf::be_bytes(type, 2), xf::be_bytes(ref, 2),
                              xf::be_bytes(text.size(), 4), xf::ascii(text)});
}

// What a clean file of the writers answers: the checks of the other sound
// kind, and the multichannel rule on two channels, do not apply.
fixture::Outcomes clean_outcomes(std::uint8_t channels, bool dst) {
  // The map starts with a pass for the whole family and only the exceptions are named below, so a
  // rule added to kDff is expected to pass on clean files until it is listed here.
  fixture::Outcomes o = xf::all(kDff, pass());
  if (dst) {
    o["dff.dsd_ckid_multiple"] = na();
  } else {
    for (const char* id : {"dff.dst_ckid", "dff.frte_shape", "dff.frte_framerate_75", "dff.dstf_ckid_pad",
                           "dff.dst_crc_interleave"})
      o[id] = na();
  }
  if (channels == 2) o["dff.sacd_dst_mandatory_mch"] = na();
  return o;
}

// Saves `b` with the patches applied, reads it back as a DFF file and answers with the outcome of
// the whole family. Callers compare that full map, so a change that upsets a rule the test did not
// name fails as well.
fixture::Outcomes run_bytes(const Bytes& b, const std::vector<Patch>& patches = {}) {
  // The directory is a local so that it outlives the return expression, in which the file is both
  // read and checked.
  kit::TempDir dir("orvisk-dff");
  return xf::run(xf::read_dff(xf::saved(dir, b, patches)), kDff);
}

// Runs the untouched files of both sound kinds. The two multichannel files without DST are well
// formed but still break one rule, so their expected map is the clean one with that single entry
// replaced.
TEST(DffChecks, WriterFilesPassPlainAndDst) {
  struct Case {
    std::uint8_t channels;
    bool dst;
  };
  for (const Case c : {Case{2, false}, Case{2, true}, Case{5, true}, Case{6, true}, Case{5, false}, Case{6, false}}) {
    fixture::Outcomes want = clean_outcomes(c.channels, c.dst);
    // clean_outcomes leaves this rule at pass for more than two channels, which is right only with
    // DST. For five channels in plain DSD the text has to read "a SACD 5-channel area must use DST
    // compression".
    if (c.channels != 2 && !c.dst)
      want["dff.sacd_dst_mandatory_mch"] =
          fail("a SACD " + std::to_string(c.channels) +
               "-channel area must use DST compression, found CMPR \"DSD \" (Recommended usage of DSDIFF version 1.5, "
               "§2.3, p.13)");
    // `int{...}` makes the channel count print as a number; a std::uint8_t would be streamed as a
    // character.
    EXPECT_EQ(run_bytes(track_file(c.channels, c.dst)), want) << int{c.channels} << (c.dst ? " DST" : " DSD");
  }
}

// An empty slot means no file was read at all, so no rule has anything to judge. A file of zero
// bytes is a different case, with its own test at the end.
TEST(DffChecks, EmptySlotIsNotApplicable) { EXPECT_EQ(xf::run({}, kDff), xf::all(kDff, na())); }

// One damaged file and what it should answer. `file` is the complete starting file and may already
// hold an inserted chunk; `patches` then overwrite bytes at offsets counted in that file.
struct Row {
  const char* name;
  Bytes file;
  std::vector<Patch> patches;
  // Only the outcomes that differ from those of the clean file. An empty map states that the row
  // must answer exactly like the clean file, which is how the allowed border values are tested.
  fixture::Outcomes changes;
};

// Each row changes one thing in the same two-channel DSD file. Several rules may read the same
// field, so one change can fail more than one of them, and rules that lose their basis turn to not
// applicable instead of failing.
TEST(DffChecks, EachRuleFailsWithItsText) {
  const Bytes clean = track_file(2, false);
  const std::uint64_t len = clean.size();
  // The chunk offsets are searched for rather than fixed. From the start of a chunk, +4 is its
  // 8-byte size and +12 its first data byte, so prop + 12 is the property type, chnl + 12 the
  // channel count and chnl + 14 the first channel id.
  const std::uint64_t prop = xf::find(clean, "PROP");
  const std::uint64_t chnl = xf::find(clean, "CHNL");
  const std::uint64_t cmpr = xf::find(clean, "CMPR");
  // "DSD " also stands in the form type at byte 12 and in the data of CMPR, so the search has to
  // start behind both. CMPR takes a 12-byte header and 19 bytes of data plus a pad, hence cmpr +
  // 12 + 20.
  const std::uint64_t sound = xf::find(clean, "DSD ", cmpr + 12 + 20);
  // Adds a chunk at the end of PROP, just in front of the sound chunk. The sizes of FRM8 (at 4)
  // and PROP (at prop + 4) must both grow. The row "MANF before the sound" uses the same position
  // but grows FRM8 alone, which makes its chunk a neighbour of PROP and not a child.
  const auto in_prop = [&](const Bytes& chunk) { return insert(clean, sound, chunk, {4, prop + 4}); };
  // The data comes to 2 + 1 + 1 + 4 = 8 bytes, the size the shape rule demands, so these rows can
  // fail on the ranges only.
  const auto abss = [](std::uint16_t h, std::uint8_t m, std::uint8_t s, std::uint32_t samples) {
    return container_test::chunk("ABSS", container_test::cat({xf::be_bytes(h, 2), {m, s}, xf::be_bytes(samples, 4)}));
  };
  // 19 is 2 bytes for the number of comments, 14 for the comment's fixed fields and 3 for "abc".
  // The count rule wants the comment's own pad inside the chunk data, so it asks for 20.
  const std::string comt_odd = "chunk \"COMT\" has an odd ckDataSize 19 but its pad byte is not 0x00 (DSDIFF §2.3, p.9)";
  // Some rows rest on arithmetic. A CMPR size of 20 instead of 19 fails its shape rule alone,
  // because 19 rounded up to even ends at the same byte and the next chunk is still found. With
  // the channel count patched to 0 the two ids remain, so CHNL still declares 2 + 4 * 2 = 10 bytes
  // where 2 are expected. ABSS accepts 2822399 samples and refuses 2822400, as the count must stay
  // below the sample rate. In "XY\x01W" the escape stops before W, which is no hex digit, so the
  // id has four bytes.
  const Row rows[] = {
      {"RIFF", clean, {{0, xf::ascii("RIFF")}},
       {{"dff.frm8_ckid", fail("outer ckID is \"RIFF\", expected \"FRM8\" (DSDIFF §3, p.12)")}}},
      {"form type", clean, {{12, xf::ascii("DSX ")}},
       {{"dff.frm8_formtype_dsd", fail("FRM8 formType is \"DSX \", expected \"DSD \" (DSDIFF §3, p.12)")}}},
      {"FRM8 size counting its header", clean, {{4, xf::be_bytes(len, 8)}},
       {{"dff.chunk_byte_order_be", fail("chunk sizes do not tile their containers when read big-endian - the "
                                         "multi-byte fields are not big-endian (DSDIFF §2.2, p.8)")},
        {"dff.frm8_ckdatasize", fail("FRM8 ckDataSize = " + std::to_string(len) + ", expected file length - 12 = " +
                                     std::to_string(len - 12) + " (DSDIFF §3, p.12)")}}},
      {"FVER 1.5.0.1", clean, {{28, {1, 5, 0, 1}}},
       {{"dff.fver_version", fail("FVER version reserved low bytes = 0x00 0x01, expected 0 0 (DSDIFF §3.1, p.13)")}}},
      {"FVER 2.0.0.0", clean, {{28, {2, 0, 0, 0}}},
       {{"dff.fver_version", fail("FVER version main byte = 2, expected 1 (DSDIFF §3.1, p.13)")}}},
      {"FVER 1.5.0.0", clean, {{28, {1, 5, 0, 0}}}, {}},
      {"prop type", clean, {{prop + 12, xf::ascii("SNX ")}},
       {{"dff.prop_ckid_type", fail("PROP propType is \"SNX \", expected \"SND \" (DSDIFF §3.2, p.14)")}}},
      {"sample rate", clean, {{xf::find(clean, "FS  ") + 12, xf::be_bytes(44100, 4)}},
       {{"dff.fs_value_sacd", fail("FS sampleRate = 44100, expected 2822400 for a SACD DSD/DST file (DSDIFF §4.3, p.33)")}}},
      {"channels swapped", clean, {{chnl + 14, xf::ascii("SRGTSLFT")}},
       {{"dff.chnl_order",
         fail("CHNL channel order is wrong for 2 channels: found [\"SRGT\", \"SLFT\"] (DSDIFF §3.2.2, p.16)")}}},
      {"unknown channel id", clean, {{chnl + 14, xf::ascii("XY\x01W")}},
       {{"dff.chnl_predefined_ids",
         fail("CHNL channel id \"XY\\u{1}W\" is not a predefined DSDIFF channel id (DSDIFF §3.2.2, p.15)")},
        {"dff.chnl_order", na()}}},
      {"numbered channel id", clean, {{chnl + 14, xf::ascii("C042")}}, {{"dff.chnl_order", na()}}},
      {"no channels", clean, {{chnl + 12, {0, 0}}},
       {{"dff.chnl_ckid_shape", fail("CHNL ckDataSize = 10, expected 2 + 4*0 = 2 (DSDIFF §3.2.2, p.15)")},
        {"dff.chnl_numchannels_positive", fail("CHNL numChannels = 0 (DSDIFF §3.2.2, p.15)")},
        {"dff.chnl_order", na()},
        {"dff.dsd_ckid_multiple", na()}}},
      {"unknown compression", clean, {{cmpr + 12, xf::ascii("DSX ")}},
       {{"dff.cmpr_type_values", fail("CMPR compressionType \"DSX \" is not \"DSD \" or \"DST \" (DSDIFF §3.2.3, p.16)")},
        {"dff.cmpr_matches_sound_chunk", fail("CMPR compressionType \"DSX \" does not match sound chunk id \"DSD \" "
                                              "(DSDIFF §3.3/§3.4, p.18/19)")},
        {"dff.dsd_ckid_multiple", na()},
        {"dff.dst_ckid", na()}}},
      {"DST declared over DSD sound", clean, {{cmpr + 12, xf::ascii("DST ")}},
       {{"dff.cmpr_matches_sound_chunk", fail("CMPR compressionType \"DST \" does not match sound chunk id \"DSD \" "
                                              "(DSDIFF §3.3/§3.4, p.18/19)")},
        {"dff.dsd_ckid_multiple", na()},
        {"dff.dst_ckid", fail("CMPR is \"DST \" but the sound chunk id is \"DSD \" (DSDIFF §3.4, p.19)")}}},
      {"CMPR size counting its pad", clean, {{cmpr + 4, xf::be_bytes(20, 8)}},
       {{"dff.cmpr_ckid_shape", fail("CMPR ckDataSize = 20, expected 5 + count(14) = 19 (DSDIFF §3.2.3, p.16)")}}},
      {"ABSS 24:00:00", in_prop(abss(24, 0, 0, 0)), {},
       {{"dff.abss_shape_ranges", fail("ABSS hours = 24 > 23 (DSDIFF §3.2.4, p.17)")}}},
      {"ABSS minutes 60", in_prop(abss(1, 60, 0, 0)), {},
       {{"dff.abss_shape_ranges", fail("ABSS minutes = 60 > 59 (DSDIFF §3.2.4, p.17)")}}},
      {"ABSS seconds 60", in_prop(abss(1, 0, 60, 0)), {},
       {{"dff.abss_shape_ranges", fail("ABSS seconds = 60 > 59 (DSDIFF §3.2.4, p.17)")}}},
      {"ABSS samples at the rate", in_prop(abss(0, 0, 0, 2822400)), {},
       {{"dff.abss_shape_ranges", fail("ABSS samples = 2822400 not < sampleRate 2822400 (DSDIFF §3.2.4, p.17)")}}},
      {"ABSS of 6 bytes", in_prop(container_test::chunk("ABSS", Bytes(6, 0))), {},
       {{"dff.abss_shape_ranges", fail("ABSS ckDataSize = 6, expected 8 (DSDIFF §3.2.4, p.17)")}}},
      {"ABSS 23:59:59", in_prop(abss(23, 59, 59, 2822399)), {}, {}},
      {"LSCO 2", in_prop(container_test::chunk("LSCO", {0, 2})), {},
       {{"dff.lsco_values", fail("LSCO lsConfig = 2 is not 0/3/4 (reserved or undefined) (DSDIFF §3.2.5, p.17)")}}},
      {"LSCO of 4 bytes", in_prop(container_test::chunk("LSCO", {0, 4, 0, 0})), {},
       {{"dff.lsco_shape", fail("LSCO ckDataSize = 4, expected 2 (DSDIFF §3.2.5, p.17)")}}},
      {"LSCO 3", in_prop(container_test::chunk("LSCO", {0, 3})), {}, {}},
      {"odd COMT with a pad of 1", append(clean, odd_chunk("COMT", comt(1, 0, 0, "abc"), 1)), {},
       {{"dff.chunk_even_pad", fail(comt_odd)},
        {"dff.comt_count_excludes_pad", fail("COMT ckDataSize = 19 but a single comment of count 3 needs 20 (2 + 14 + "
                                             "count + even-pad) (DSDIFF §3.6, p.24)")}}},
      {"COMT type 4", append(clean, container_test::chunk("COMT", comt(1, 4, 0, "ab"))), {},
       {{"dff.comt_cmttype_cmtref", fail("COMT cmtType = 4 is reserved (must be 0..=3) (DSDIFF §3.6, p.24)")}}},
      {"COMT general comment with a reference", append(clean, container_test::chunk("COMT", comt(1, 0, 5, "ab"))), {},
       {{"dff.comt_cmttype_cmtref",
         fail("COMT General Comment (cmtType 0) has cmtRef = 5, expected 0 (DSDIFF §3.6, p.24)")}}},
      {"COMT of one byte", append(clean, container_test::chunk("COMT", {0})), {},
       {{"dff.comt_shape", fail("COMT ckDataSize = 1 < 2 (no room for numComments) (DSDIFF §3.6, p.23)")},
        {"dff.comt_count_excludes_pad", na()},
        {"dff.comt_cmttype_cmtref", na()}}},
      {"COMT of two comments in 10 bytes", append(clean, container_test::chunk("COMT", {0, 2, 0, 0, 0, 0, 0, 0, 0, 0})), {},
       {{"dff.comt_shape", fail("COMT declares 2 comments but ckDataSize = 10 < 2 + 14 (DSDIFF §3.6, p.23)")},
        {"dff.comt_count_excludes_pad", na()},
        {"dff.comt_cmttype_cmtref", na()}}},
      {"id with an inner space", append(clean, container_test::chunk("ab c", {0, 0})), {},
       {{"dff.chunk_id_charset",
         fail("chunk ckID \"ab c\" is not 4 printable ASCII chars with only trailing spaces (DSDIFF §2.2:280-282)")}}},
      {"id with two trailing spaces", append(clean, container_test::chunk("ab  ", {0, 0})), {}, {}},
      {"MANF of 2 bytes", append(clean, container_test::chunk("MANF", {0, 0})), {},
       {{"dff.manf_shape", fail("MANF ckDataSize = 2 < 4 (no room for the manID) (DSDIFF §3.8, p.31)")}}},
      {"MANF after the sound", append(clean, container_test::chunk("MANF", xf::ascii("ORVK"))), {}, {}},
      {"MANF before the sound", insert(clean, sound, container_test::chunk("MANF", xf::ascii("ORVK")), {4}), {},
       {{"dff.manf_shape", fail("MANF does not occur after the sound chunk (DSDIFF §3.8, p.31)")}}},
      {"a second sound chunk", append(clean, container_test::chunk("DSD ", {})), {},
       {{"dff.frm8_required_children", fail("FRM8 has 2 DSD/DST sound chunks, expected exactly one (DSDIFF §3, p.12)")},
        {"dff.sound_once_after_prop", fail("found 2 DSD/DST sound chunks, expected exactly one (DSDIFF §3.3, p.18)")}}},
  };
  // The base is the clean DSD map, in which the DST rules are already not applicable. A row has to
  // name one of them only if its change makes that rule answer, as "DST declared over DSD sound"
  // does with dff.dst_ckid.
  for (const auto& row : rows)
    EXPECT_EQ(run_bytes(row.file, row.patches), fixture::with(clean_outcomes(2, false), row.changes)) << row.name;
}

// The same scheme on a DST file, so the base here is the clean DST map, with the DST rules at
// pass.
TEST(DffChecks, DstFramingRules) {
  const Bytes clean = track_file(2, true);
  // The frame rate is at frte + 16: 12 bytes of header, then the 4-byte number of frames. Renaming
  // the chunk leaves its size alone, so the chunks still tile; the shape rule fails and the rate
  // rule has no FRTE left to read.
  const std::uint64_t frte = xf::find(clean, "FRTE");
  const Row rows[] = {
      {"frame rate 50", clean, {{frte + 16, xf::be_bytes(50, 2)}},
       {{"dff.frte_framerate_75", fail("FRTE frameRate = 50, expected 75 (DSDIFF §3.4.1, p.21)")}}},
      {"FRTE renamed", clean, {{frte, xf::ascii("FRTX")}},
       {{"dff.frte_shape", fail("first DST sub-chunk is \"FRTX\", expected FRTE (DSDIFF §3.4.1, p.21)")},
        {"dff.frte_framerate_75", na()}}},
  };
  for (const auto& row : rows)
    EXPECT_EQ(run_bytes(row.file, row.patches), fixture::with(clean_outcomes(2, true), row.changes)) << row.name;
}

// The file exists but holds no bytes, so the rules that walk or count chunks still answer.
// Required chunks are reported as missing, while the COMT and MANF rules pass because those chunks
// may be absent. Rules about the contents of a chunk that was not found stay not applicable.
TEST(DffChecks, AnEmptyFileIsWalkedAsFarAsItGoes) {
  EXPECT_EQ(run_bytes({}),
            fixture::with(xf::all(kDff, na()),
                          {{"dff.chunk_byte_order_be", fail("chunk sizes do not tile their containers when read "
                                                            "big-endian - the multi-byte fields are not big-endian "
                                                            "(DSDIFF §2.2, p.8)")},
                           {"dff.chunk_header_shape",
                            fail("a chunk's 12-byte header + declared ckData ran past end-of-file - ckDataSize must "
                                 "exclude the 12-byte header (DSDIFF §2.3, p.9)")},
                           {"dff.chunk_id_charset", pass()},
                           {"dff.frm8_required_children", fail("FRM8 is missing the required FVER chunk (DSDIFF §3, p.12)")},
                           {"dff.prop_once_before_sound", fail("PROP occurs 0 times, expected exactly once (DSDIFF §3.2, p.14)")},
                           {"dff.sound_once_after_prop",
                            fail("found 0 DSD/DST sound chunks, expected exactly one (DSDIFF §3.3, p.18)")},
                           {"dff.comt_shape", pass()},
                           {"dff.comt_count_excludes_pad", pass()},
                           {"dff.comt_cmttype_cmtref", pass()},
                           {"dff.manf_shape", pass()}}));
}

}  // namespace

}  // namespace dff_checks_test
