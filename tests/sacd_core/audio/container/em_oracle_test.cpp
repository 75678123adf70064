// ffprobe and ffmpeg read our Edited Masters.
#include <gtest/gtest.h>

#include <cstring>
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

// Gives the tests a temporary folder that goes away with the fixture. put() returns the path as a
// string because the commands are built as shell text.
class EmOracle : public ::testing::Test {
 protected:
  kit::TempDir dir{"orvisk_em_oracle"};
  std::string put(const std::string& name, const Bytes& b) {
    write_bytes(dir / name, b);
    return (dir / name).string();
  }
};

TEST_F(EmOracle, FfprobeReadsEditedMasters) {
  struct Case {
    std::uint8_t channels;
    bool dst;
    std::uint32_t frames;
    const char* codec;
    const char* layout;
  };
  // One DSD and one DST file, so both writers are read by an outside decoder.
  for (const Case& c : {Case{2, false, 30, "dsd_msbf", "stereo"}, Case{6, true, 20, "dst", "5.1(side)"}}) {
    SCOPED_TRACE(c.codec);
    EmSpec s;
    s.channels = c.channels;
    s.dst = c.dst;
    s.frames = c.frames;
    s.markers = {marker_at(0, MarkType::ProgramStart), marker_at(0, MarkType::TrackStart),
                 marker_at(c.frames, MarkType::TrackStop)};
    s.tags.artist = "The Players";
    // The three escaped bytes are one UTF-8 character, so the title also checks that text outside
    // ASCII survives the round trip.
    s.tags.title = "Suite \xE2\x84\x96 3";
    s.tags.comment = "Ripped";
    s.tags.id3_tags.resize(1);
    s.tags.id3_tags[0].add_text({'T', 'A', 'L', 'B'}, "Album");
    const auto path = put("em.dff", em_bytes(s));
    // Standard error is discarded because the output has to parse as JSON.
    const auto r = kit::run_command("ffprobe -v error -print_format json -show_streams -show_format " +
                                    kit::shell_quote(path) + " 2>/dev/null");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const json p = json::parse(r.output);
    ASSERT_EQ(p["streams"].size(), 1U);
    const json& st = p["streams"][0];
    EXPECT_EQ(st["codec_name"], c.codec);
    EXPECT_EQ(st["channels"], c.channels);
    // value() with a default turns a missing key into an empty string, which then fails the
    // comparison as an ordinary mismatch.
    EXPECT_EQ(st.value("channel_layout", std::string()), c.layout);
    // 75 frames make a second, so 30 frames last 0.4 s; the tolerance is a millisecond.
    EXPECT_NEAR(std::stod(p["format"]["duration"].get<std::string>()), c.frames / 75.0, 1e-3);
    const json& tags = p["format"]["tags"];
    EXPECT_EQ(tags.value("artist", std::string()), "The Players");
    EXPECT_EQ(tags.value("title", std::string()), "Suite \xE2\x84\x96 3");
    // ffmpeg names a file-history comment by its cmtRef: 0 is the general remark.
    EXPECT_EQ(tags.value("general_remark", std::string()), "Ripped");
  }
}

// Decodes a file to raw 32-bit float samples beside the input and returns those bytes. The samples
// go to a file, so the captured output holds just ffmpeg's messages.
Bytes pcm(const std::string& path) {
  const auto raw = path + ".f32";
  const auto r = kit::run_command("ffmpeg -v error -y -i " + kit::shell_quote(path) + " -f f32le -acodec pcm_f32le " +
                                  kit::shell_quote(raw) + " 2>&1");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return read_file(raw);
}

// Both files carry the first 40 frames of a fresh stereo DsdSignal, so their decoded samples must
// match byte for byte although the chunks around the sound differ.
TEST_F(EmOracle, EditedMasterSoundsLikeTheTrackFile) {
  EmSpec s;
  s.frames = 40;
  s.markers = {marker_at(0, MarkType::TrackStart), marker_at(40, MarkType::TrackStop)};
  s.tags.artist = "A";
  const auto em = pcm(put("em.dff", em_bytes(s)));
  const auto track = pcm(put("track.dff", track_bytes(meta_with(2), false, 40, std::nullopt)));
  // Without this floor, two empty decodes would count as equal.
  ASSERT_GT(em.size(), 100000U);
  // Comparing inside EXPECT_TRUE keeps a failure to the two sizes instead of a dump of both
  // buffers.
  EXPECT_TRUE(em == track) << em.size() << " vs " << track.size();
}

}  // namespace
