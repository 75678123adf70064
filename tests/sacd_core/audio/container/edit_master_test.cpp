// The Edited Master writers: exact layouts, the struct walker's view, and the
// refusals.
#include "sacd_core/audio/container/edit_master.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "em_util.hpp"
#include "kit/oracle.hpp"
#include "kit/temp.hpp"
#include "sacd_core/audio/container/markers.hpp"
#include "test_util.hpp"

namespace {

using namespace container_test;
using nlohmann::json;
using sacd_core::audio::container::markers::marker_at;

// The trailing space separates the script from the path that walk() appends.
const std::string kWalker = std::string(ORVISK_SOURCE_DIR) + "/tests/oracles/dsd_walk.py ";

// Stores the bytes in a temporary file, runs the walker script on it and parses what it prints as
// JSON. Standard error is merged in so that a failure message shows it; a non-zero exit does not
// stop the function, and output that is not JSON makes json::parse throw.
json walk(const Bytes& bytes) {
  kit::TempDir dir("orvisk_em_walk");
  write_bytes(dir / "em.dff", bytes);
  const auto r = kit::run_command(kWalker + kit::shell_quote((dir / "em.dff").string()) + " 2>&1");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return json::parse(r.output);
}

// Keeps the order of the array, so comparing the result with a list checks the sequence of chunks
// as well as their presence.
std::vector<std::string> ids(const json& chunks) {
  std::vector<std::string> out;
  for (const auto& c : chunks) out.push_back(c["id"]);
  return out;
}

// Pins the bytes themselves, without the walker, for the smallest stereo file: one frame of 2 *
// 4704 = 9408 (0x24c0) bytes.
TEST(EditMaster, OneFrameStereoLayout) {
  EmSpec s;
  s.markers = {marker_at(0, MarkType::TrackStart)};
  s.emid = "SACD-EM x-2ch";  // 13 bytes
  const Bytes b = em_bytes(s);
  // I = 12 + 13 + 1 + 34 = 60; FRM8 = 184 + 8 + 9408 + 60.
  EXPECT_EQ(be(b, 4, 8), 9660U);
  // The FRM8 size leaves out its own 12-byte header, hence 9660 + 12. This is an ASSERT because
  // the iterators below would run off a shorter file.
  ASSERT_EQ(b.size(), 9672U);
  EXPECT_EQ(Bytes(b.begin() + 138, b.begin() + 152), cat({ascii("LSCO"), hex("00 00 00 00 00 00 00 02 00 00")}));
  EXPECT_EQ(Bytes(b.begin() + 152, b.begin() + 164), cat({ascii("DSD "), hex("00 00 00 00 00 00 24 c0")}));
  // The sound starts at 164, after the 12-byte header of the chunk at 152, and DIIN follows it
  // directly.
  const std::size_t diin = 164 + 9408;
  EXPECT_EQ(Bytes(b.begin() + diin, b.begin() + diin + 12), cat({ascii("DIIN"), hex("00 00 00 00 00 00 00 3c")}));
  EXPECT_EQ(Bytes(b.begin() + diin + 12, b.begin() + diin + 37), cat({ascii("EMID"), hex("00 00 00 00 00 00 00 0d"),
                                                                     ascii(s.emid)}));
  // The 13-byte text is odd, so a zero byte follows. The EMID size stays 13, while the DIIN size
  // of 60 (0x3c) does count the pad.
  EXPECT_EQ(b[diin + 37], 0) << "EMID pad";
  // With no comment text and no ID3 builders, COMT is still written and ends the file: 9644 + 12 +
  // 16 = 9672.
  const std::size_t comt = diin + 12 + 60;
  EXPECT_EQ(Bytes(b.begin() + comt, b.end()),
            cat({ascii("COMT"), hex("00 00 00 00 00 00 00 10  00 01  00 00 00 00 00 00  00 03  00 00  00 00 00 00")}))
      << "one comment, file history, count 0";
}

// Runs the same spec through both sound formats. Five channels, four kinds of marker, an empty
// artist and an empty ID3 builder cover the optional parts of the layout.
TEST(EditMaster, WalkerSeesEveryChunk) {
  EmSpec s;
  s.channels = 5;
  s.frames = 3;
  // The positions 100 and 225 lie past the three frames of sound; the writer takes them as given
  // and does not check them against the frame count.
  s.markers = {marker_at(0, MarkType::ProgramStart), marker_at(0, MarkType::TrackStart),
               marker_at(100, MarkType::Index), marker_at(225, MarkType::TrackStop)};
  s.markers[1].track_flags = 3;
  s.tags.comment = "Ripped";
  s.tags.artist = "";
  s.tags.title = "Odd";
  s.tags.year = 2024;
  s.tags.month = 5;
  s.tags.day = 17;
  s.tags.id3_tags.resize(2);
  s.tags.id3_tags[0].add_text({'T', 'I', 'T', '2'}, "One");
  for (bool dst : {false, true}) {
    s.dst = dst;
    const Bytes b = em_bytes(s);
    const json w = walk(b);
    const json& form = w["chunks"][0];
    // The outer chunk must span the file exactly, its own 12-byte header aside.
    EXPECT_EQ(form["size"].get<std::uint64_t>() + 12, b.size()) << dst;
    const auto top = ids(form["children"]);
    const std::vector<std::string> want_dst = {"FVER", "PROP", "DST ", "DSTI", "DIIN", "COMT", "ID3 ", "ID3 "};
    const std::vector<std::string> want_dsd = {"FVER", "PROP", "DSD ", "DIIN", "COMT", "ID3 ", "ID3 "};
    EXPECT_EQ(top, dst ? want_dst : want_dsd);
    const json& prop = form["children"][1];
    EXPECT_EQ(ids(prop["children"]), (std::vector<std::string>{"FS  ", "CHNL", "CMPR", "ABSS", "LSCO"}));
    EXPECT_EQ(prop["children"][1]["channels"], json::array({"MLFT", "MRGT", "C   ", "LS  ", "RS  "}));
    // Skips the LSCO header to compare the two body bytes, which depend on the channel count: 00
    // 02 for stereo, 00 03 here, 00 04 for six channels.
    EXPECT_EQ(Bytes(b.begin() + prop["children"][4]["offset"].get<std::size_t>() + 12,
                    b.begin() + prop["children"][4]["offset"].get<std::size_t>() + 14),
              hex("00 03"));
    // DST adds a DSTI chunk before DIIN, so from here on the child indexes are one higher than for
    // DSD.
    const json& diin = form["children"][dst ? 4 : 3];
    EXPECT_EQ(ids(diin["children"]), (std::vector<std::string>{"EMID", "MARK", "MARK", "MARK", "MARK", "DIAR", "DITI"}));
    // EMID is child 0, so marker i is child i + 1, and the flags set on markers[1] show up in
    // child 2.
    EXPECT_EQ(diin["children"][2]["mark"]["flags"], 3);
    // Frame 100 at 75 frames per second is 1 second and 25 frames. A frame holds 4704 bytes, or
    // 37632 one-bit samples, per channel, so the rest is written as 25 * 37632 samples.
    EXPECT_EQ(diin["children"][3]["mark"]["seconds"], 1);
    EXPECT_EQ(diin["children"][3]["mark"]["samples"], 25 * 37632);
    // The 4 bytes are the text length, which is zero. An artist that is not set gets no DIAR at
    // all, as the DIIN size in OneFrameStereoLayout shows.
    EXPECT_EQ(diin["children"][5]["size"], 4) << "an empty artist is still written";
    EXPECT_EQ(diin["children"][6]["text"], "Odd");
    const json& comt = form["children"][dst ? 5 : 4];
    EXPECT_EQ(comt["comment"], "Ripped");
    const std::size_t body = comt["offset"].get<std::size_t>() + 12;
    // One comment, then year 0x07e8 = 2024, month 5, day 0x11 = 17, hour and minute zero, and
    // comment type 3.
    EXPECT_EQ(Bytes(b.begin() + body, b.begin() + body + 10), hex("00 01 07 e8 05 11 00 00 00 03"));
    EXPECT_GT(form["children"][dst ? 6 : 5]["size"], 0);
    EXPECT_EQ(form["children"][dst ? 7 : 6]["size"], 0) << "an empty builder still gets its chunk";
  }
}

// Checks the frame index against the frames: an entry must give the offset of the frame's data,
// not of its DSTF header, and the frame's unpadded size.
TEST(EditMaster, SixChannelDst) {
  EmSpec s;
  s.channels = 6;
  s.dst = true;
  s.frames = 4;
  const Bytes b = em_bytes(s);
  const json w = walk(b);
  const json& form = w["chunks"][0];
  const json& prop = form["children"][1];
  EXPECT_EQ(prop["children"][1]["channels"], json::array({"MLFT", "MRGT", "C   ", "LFE ", "LS  ", "RS  "}));
  EXPECT_EQ(prop["children"][2]["compression"], json::array({"DST ", "DST Encoded"}));
  const std::size_t lsco = prop["children"][4]["offset"].get<std::size_t>();
  EXPECT_EQ(Bytes(b.begin() + lsco + 12, b.begin() + lsco + 14), hex("00 04"));
  const json& entries = form["children"][3]["entries"];
  ASSERT_EQ(entries.size(), 4U);
  // Four more channel ids than stereo move everything after CHNL by 16 bytes. The DST chunk is at
  // 148 + 16 = 164, FRTE at 176, the first DSTF at 194 and its data at 206.
  EXPECT_EQ(entries[0][0], 206);
  const json& dst = form["children"][2];
  EXPECT_EQ(dst["children"][0]["frames"], 4);
  for (std::size_t i = 0; i < 4; ++i) {
    // Child 0 of the DST chunk is FRTE, so frame i is child i + 1; adding 12 steps over the DSTF
    // header.
    EXPECT_EQ(entries[i][0].get<std::uint64_t>(), dst["children"][i + 1]["offset"].get<std::uint64_t>() + 12) << i;
    EXPECT_EQ(entries[i][1], dst["children"][i + 1]["size"]) << i;
  }
}

// Puts each channel count through the DSD writer, the streaming DST writer and the DST writer that
// takes a list of frames. The three must agree on the error and, for the two DST forms, on how
// many bytes went out before it.
TEST(EditMaster, ChannelCountsWithoutALayout) {
  const em::EmTags tags;
  const std::vector<Marker> none;
  auto dsd_source = []() -> std::expected<Bytes, ContainerError> { return Bytes(4704); };
  auto dst_source = []() -> std::expected<Bytes, ContainerError> { return Bytes(10); };
  const std::uint32_t lengths[] = {10};
  struct Case {
    std::uint8_t channels;
    std::size_t dsd_written, dst_written;
  };
  // One channel has a CHNL layout but no loudspeaker configuration: written
  // up to ABSS, then refused; 3 and 4 are refused before the first byte.
  for (const Case& c : {Case{1, 134, 130}, Case{3, 0, 0}, Case{4, 0, 0}, Case{0, 0, 0}, Case{7, 0, 0}}) {
    const ContainerError want = ContainerError::UnsupportedChannels{c.channels};
    MemorySink dsd;
    // Zero channels still get a frame size of 4704, so the refusal is about the channel count and
    // not about an empty frame.
    auto r = em::write_edit_master_dsd(dsd, c.channels, none, tags, 1, 4704U * (c.channels ? c.channels : 1), "e",
                                       dsd_source);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), want);
    // For one channel, CHNL is 4 bytes shorter than for stereo, so ABSS ends at 138 - 4 = 134. The
    // CMPR chunk for DST is another 4 bytes shorter, which gives 130.
    EXPECT_EQ(dsd.bytes().size(), c.dsd_written) << int{c.channels};
    MemorySink dst;
    r = em::write_edit_master_dst(dst, c.channels, none, tags, "e", lengths, dst_source);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), want);
    EXPECT_EQ(dst.bytes().size(), c.dst_written) << int{c.channels};
    MemorySink listed;
    r = em::write_edit_master_dst(listed, c.channels, none, tags, "e", lengths, {Bytes(10)}, 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), want);
    EXPECT_EQ(listed.bytes().size(), c.dst_written) << int{c.channels};
    if (c.dsd_written > 0) {
      // ABSS is a 12-byte header and an 8-byte body, so the last 20 bytes must begin with its id
      // and size if writing stopped right after it.
      EXPECT_EQ(Bytes(dsd.bytes().end() - 20, dsd.bytes().end() - 8), cat({ascii("ABSS"), hex("00 00 00 00 00 00 00 08")}));
      EXPECT_EQ(Bytes(dst.bytes().end() - 20, dst.bytes().end() - 8), cat({ascii("ABSS"), hex("00 00 00 00 00 00 00 08")}));
    }
  }
}

// The fields of FrameLengthMismatch are the frame index, the expected length and the actual one;
// those of SourceEnded are the expected count and the count received.
TEST(EditMaster, FrameRefusals) {
  const em::EmTags tags;
  const std::vector<Marker> none;
  const std::uint32_t lengths[] = {10, 11, 12};
  struct Case {
    std::string name;
    std::vector<Bytes> frames;
    std::uint32_t expected;
    ContainerError want;
  };
  // In the first row frame 0 matches its 10 bytes and frame 1 brings 12 where 11 were announced.
  // In the last row frames and lengths agree at three, but the announced count of 4 is still
  // refused.
  const Case cases[] = {
      {"a listed frame of the wrong length", {Bytes(10), Bytes(12), Bytes(12)}, 3,
       ContainerError::FrameLengthMismatch{1, 11, 12}},
      {"a missing frame", {Bytes(10), Bytes(11)}, 3, ContainerError::SourceEnded{3, 2}},
      {"an announced count the lengths do not match", {Bytes(10), Bytes(11), Bytes(12)}, 4,
       ContainerError::SourceEnded{4, 3}},
  };
  for (const auto& c : cases) {
    MemorySink sink;
    auto r = em::write_edit_master_dst(sink, 2, none, tags, "e", lengths, c.frames, c.expected);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.want) << c.name << ": " << r.error().debug();
  }
  // A source's own refusal comes back unchanged, from either streaming writer.
  const ContainerError cancelled = ContainerError::SourceEnded{9, 0};
  // The 9 in the error matches neither the three lengths nor the two frames asked for below, so a
  // writer cannot have produced an equal error by itself.
  auto failing = [&]() -> std::expected<Bytes, ContainerError> { return std::unexpected(cancelled); };
  MemorySink a;
  EXPECT_EQ(em::write_edit_master_dst(a, 2, none, tags, "e", lengths, failing).error(), cancelled);
  MemorySink b;
  EXPECT_EQ(em::write_edit_master_dsd(b, 2, none, tags, 2, 9408, "e", failing).error(), cancelled);
  // The DSD writer checks each frame's length and the frame size's channels.
  MemorySink d;
  int n = 0;
  // The counter lets the first call return a full stereo frame and later calls one that is a byte
  // short, so the mismatch is reported for frame 1.
  auto short_second = [&]() -> std::expected<Bytes, ContainerError> { return Bytes(n++ == 0 ? 9408 : 9407); };
  EXPECT_EQ(em::write_edit_master_dsd(d, 2, none, tags, 2, 9408, "e", short_second).error(),
            (ContainerError::FrameLengthMismatch{1, 9408, 9407}));
  MemorySink e;
  // 9407 bytes cannot be split between two channels. This is found before anything is written,
  // hence the empty sink.
  EXPECT_EQ(em::write_edit_master_dsd(e, 2, none, tags, 2, 9407, "e", short_second).error(),
            (ContainerError::FrameLengthMismatch{0, 0, 9407}));
  EXPECT_TRUE(e.bytes().empty());
}

}  // namespace
