// Independent readers of what the container writers write: a struct walker
// written from the byte tables (tests/oracles/dsd_walk.py), mutagen and
// ffprobe/ffmpeg. And the other way round: our tag reader on mutagen's tags.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <numbers>
#include <random>

#include "kit/dsd.hpp"
#include "kit/dst.hpp"
#include "kit/oracle.hpp"
#include "kit/temp.hpp"
#include "sacd_core/audio/container/dff.hpp"
#include "sacd_core/audio/container/dsf.hpp"
#include "sacd_core/audio/container/id3v2_read.hpp"
#include "sacd_core/audio/dst/decode.hpp"
#include "test_util.hpp"

namespace {

using namespace container_test;
using nlohmann::json;
using sacd_core::audio::container::MemorySink;
using sacd_core::audio::container::TrackMeta;
using sacd_core::audio::container::error::ContainerError;
using sacd_core::audio::container::markers::Marker;
using sacd_core::audio::container::markers::MarkerSet;
using sacd_core::audio::container::markers::MarkType;
using sacd_core::audio::container::id3v2_read::parse_id3v2;
namespace dff = sacd_core::audio::container::dff;
namespace dsf = sacd_core::audio::container::dsf;

// Checks files that the DSF and DSDIFF writers build in memory against outside programs, and runs
// our ID3 parser on tags written by mutagen. A test fills a TrackMeta, lets dsf_bytes,
// dff_dsd_bytes or dff_dst_bytes run a writer into a MemorySink, stores the bytes with the
// fixture's put and hands the path to a command. Structure and tags come back as JSON through
// run_json, sound as float samples through pcm. Audio is cut into frames of 1/75 second, which at
// 2822400 bits per second makes 4704 bytes per channel, a number that recurs in the expected
// sizes.
const std::string kOracles = std::string(ORVISK_SOURCE_DIR) + "/tests/oracles/";

// Stderr is dropped so that a tool's warnings cannot mix with the JSON to be parsed. A non-zero
// exit or a failed parse is recorded as a non-fatal failure together with the command; after a
// failed parse the caller gets an empty object.
json run_json(const std::string& command) {
  const auto r = kit::run_command(command + " 2>/dev/null");
  EXPECT_EQ(r.exit_code, 0) << command << "\n" << r.output;
  try {
    return json::parse(r.output);
  } catch (const std::exception& e) {
    ADD_FAILURE() << command << ": " << e.what() << "\n" << r.output;
    return json::object();
  }
}

// The texts are chosen for their encodings: the title joins é, which Latin-1 can hold, with the
// euro sign, which it cannot, and the artist is Cyrillic. The channel count must match the signal
// that is written with this metadata.
TrackMeta full_meta(std::uint8_t channels) {
  TrackMeta m;
  m.channel_count = channels;
  m.title = "Caf\xC3\xA9 \xE2\x82\xAC";
  m.artist = "\xD0\x96\xD1\x83\xD0\xBA";
  m.album_artist = "Ensemble";
  m.album = "Album";
  m.track = 3;
  m.track_total = 12;
  m.disc = 1;
  m.disc_total = 2;
  m.year = 1999;
  m.genre = "Classical";
  m.composer = "Bach";
  m.publisher = "Label";
  m.copyright = "(C) 1999";
  m.isrc = "NLA509900001";
  m.catalog_number = "CAT-1";
  m.songwriter = "Writer";
  m.performer = "Player";
  // The last character of "calm" lies beyond U+FFFF: four bytes in UTF-8 and a surrogate pair in
  // UTF-16.
  m.extra_txxx = {{"Mood", "calm \xF0\x9F\x8E\xB5"}, {"Label code", "LC 1"}};
  return m;
}

// Our files of `frames` frames of the kit's signal, written to disk.
Bytes dsf_bytes(const TrackMeta& m, std::uint32_t frames) {
  MemorySink sink;
  // The signal lives outside the callback and is captured by reference, so successive frames
  // continue one signal instead of starting it again.
  kit::DsdSignal sig(m.channel_count);
  EXPECT_TRUE(dsf::write_dsf(sink, m, frames, [&]() -> std::expected<dsf::Frame, ContainerError> {
    return sig.next_planar();
  }));
  return sink.bytes();
}
Bytes dff_dsd_bytes(const TrackMeta& m, std::uint32_t frames, const std::optional<MarkerSet>& marks = std::nullopt) {
  MemorySink sink;
  kit::DsdSignal sig(m.channel_count);
  // The frame size covers all channels together: 2822400 / 75 / 8 = 4704 bytes per channel, so a
  // stereo frame has 9408 bytes.
  EXPECT_TRUE(dff::write_dff_dsd_marked(sink, m, marks, frames, m.channel_count * 4704U,
                                        [&]() -> std::expected<Bytes, ContainerError> {
                                          return sig.next_interleaved();
                                        }));
  return sink.bytes();
}
Bytes dff_dst_bytes(const TrackMeta& m, const std::vector<std::uint32_t>& lengths,
                    const std::optional<MarkerSet>& marks = std::nullopt) {
  MemorySink sink;
  // Frame i is lengths[i] bytes of the value i, filler instead of coded audio. This serves tests
  // that look at structure and tags; the test that decodes DST builds real frames. The fill value
  // is taken before i moves on, and the writer has to ask for frames in the order of lengths.
  std::size_t i = 0;
  EXPECT_TRUE(dff::write_dff_dst_marked(sink, m, marks, lengths, [&]() -> std::expected<Bytes, ContainerError> {
    const auto fill = static_cast<std::uint8_t>(i);
    return Bytes(lengths[i++], fill);
  }));
  return sink.bytes();
}

class ContainerOracle : public ::testing::Test {
 protected:
  kit::TempDir dir{"orvisk_container_oracle"};
  // Returns a string because the path goes into shell commands. Writing a name again replaces the
  // file, so loops that reuse a name must finish reading it before the next put.
  std::string put(const std::string& name, const Bytes& b) {
    write_bytes(dir / name, b);
    return (dir / name).string();
  }
};

TEST_F(ContainerOracle, WalkerSeesTheDstLayout) {
  auto m = full_meta(2);
  Marker start;
  start.mark_type = MarkType::TrackStart;
  start.track_flags = 1;
  Marker index;
  index.text = "odd";
  index.mark_type = MarkType::Index;
  // Position and time code name the same place: 80 frames are 1 second (75 frames) and 5 frames,
  // and 5 * 37632 samples are 188160. The offset of -7 shows that the sign survives.
  index.position = 80;
  index.seconds = 1;
  index.samples = 5 * 37632;
  index.offset = -7;
  // The odd lengths 101 and 7 need a pad byte after the data. The size fields and the index must
  // still give the unpadded length, while the offset of the following frame moves by the pad.
  const std::vector<std::uint32_t> lengths = {100, 101, 7, 4000};
  const auto path = put("t.dff", dff_dst_bytes(m, lengths, MarkerSet{{start, index}}));
  const json w = run_json(kOracles + "dsd_walk.py " + kit::shell_quote(path));
  const json& form = w["chunks"][0];
  // A chunk's size leaves out its own header of 12 bytes, a 4-byte ID and an 8-byte size, so the
  // outermost chunk plus 12 must reach exactly to the end of the file.
  EXPECT_EQ(form["size"].get<std::uint64_t>() + 12, w["length"].get<std::uint64_t>());
  std::vector<std::string> ids;
  for (const auto& c : form["children"]) ids.push_back(c["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"FVER", "PROP", "DST ", "DSTI", "DIIN", "COMT", "ID3 "}));
  const json& prop = form["children"][1];
  EXPECT_EQ(prop["type"], "SND ");
  EXPECT_EQ(prop["children"][0]["rate"], 2822400);
  EXPECT_EQ(prop["children"][1]["channels"], json::array({"SLFT", "SRGT"}));
  EXPECT_EQ(prop["children"][2]["compression"], json::array({"DST ", "DST Encoded"}));
  const json& dst = form["children"][2];
  EXPECT_EQ(dst["children"][0]["frames"], 4);
  EXPECT_EQ(dst["children"][0]["frame_rate"], 75);
  // Every DSTI entry points just past its DSTF header, with the frame's length.
  const json& entries = form["children"][3]["entries"];
  ASSERT_EQ(entries.size(), lengths.size());
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    // Child 0 of the sound chunk holds the frame count and rate, so frame i is child i + 1.
    const json& f = dst["children"][i + 1];
    EXPECT_EQ(f["id"], "DSTF");
    EXPECT_EQ(entries[i][0].get<std::uint64_t>(), f["offset"].get<std::uint64_t>() + 12) << i;
    EXPECT_EQ(entries[i][1], lengths[i]) << i;
    EXPECT_EQ(f["size"], lengths[i]);
  }
  const json& diin = form["children"][4]["children"];
  // Two marks in the order given, then the artist and the title.
  ASSERT_EQ(diin.size(), 4U);
  EXPECT_EQ(diin[0]["mark"], json({{"hours", 0}, {"minutes", 0}, {"seconds", 0}, {"samples", 0}, {"offset", 0},
                                  {"type", 0}, {"channel", 0}, {"flags", 1}, {"text", ""}}));
  EXPECT_EQ(diin[1]["mark"], json({{"hours", 0}, {"minutes", 0}, {"seconds", 1}, {"samples", 188160}, {"offset", -7},
                                  {"type", 4}, {"channel", 0}, {"flags", 0}, {"text", "odd"}}));
  EXPECT_EQ(diin[2]["text"], *m.artist);
  EXPECT_EQ(diin[3]["text"], *m.title);
  EXPECT_EQ(form["children"][5]["comment"], "Album");
}

TEST_F(ContainerOracle, WalkerSeesTheDsfLayout) {
  auto m = full_meta(6);
  const auto bytes = dsf_bytes(m, 75);
  const json w = run_json(kOracles + "dsd_walk.py " + kit::shell_quote(put("t.dsf", bytes)));
  EXPECT_EQ(w["file_size"], w["length"]);
  EXPECT_EQ(w["pointer"], w["tag_offset"]);
  EXPECT_EQ(w["channel_type"], 7);
  EXPECT_EQ(w["samples"], 2822400);
  // One channel has 75 * 4704 = 352800 bytes, which fill 86 blocks of 4096 and part of another, so
  // 87 are stored. Six channels make 87 * 4096 * 6 = 2138112 bytes, and 12 are the chunk header.
  // The sample count checked above stays at the unpadded 352800 * 8.
  EXPECT_EQ(w["data_size"], 12 + 2138112);
}

// One file to generate. The kind picks the writer in make and also serves as the file extension;
// frames are 1/75 second long.
struct Shape {
  std::string kind;  // "dsf", "dsd", "dst"
  std::uint8_t channels;
  std::uint32_t frames;
};

// A kind other than "dsf" and "dsd" ends up as DST. The DSDIFF files get a marker set that is
// present but empty, unlike the nullopt default. DST frames are 1001 bytes, an odd length, so
// padding occurs after each one.
Bytes make(const Shape& s, const TrackMeta& m) {
  if (s.kind == "dsf") return dsf_bytes(m, s.frames);
  if (s.kind == "dsd") return dff_dsd_bytes(m, s.frames, MarkerSet{});
  return dff_dst_bytes(m, std::vector<std::uint32_t>(s.frames, 1001), MarkerSet{});
}

TEST_F(ContainerOracle, MutagenReadsOurFilesAndTags) {
  for (const Shape& s : {Shape{"dsf", 1, 20}, Shape{"dsf", 2, 75}, Shape{"dsf", 5, 3}, Shape{"dsf", 6, 150},
                         Shape{"dsd", 1, 3}, Shape{"dsd", 2, 75}, Shape{"dsd", 5, 2}, Shape{"dsd", 6, 30},
                         Shape{"dst", 2, 150}, Shape{"dst", 6, 75}, Shape{"dst", 1, 4}, Shape{"dst", 5, 9}}) {
    const std::string label = s.kind + " " + std::to_string(s.channels) + "ch";
    const auto m = full_meta(s.channels);
    const json r = run_json(kOracles + "mutagen_tags.py read " + kit::shell_quote(put("f." + s.kind, make(s, m))));
    EXPECT_EQ(r["sample_rate"], 2822400) << label;
    EXPECT_EQ(r["channels"], s.channels) << label;
    // The tolerance is tight enough to tell the real length from the padded one in DSF. For 20
    // mono frames the sound lasts 20 / 75 = 0.26667 s, while its 23 stored blocks would give
    // 0.26703 s.
    EXPECT_NEAR(r["length"].get<double>(), s.frames / 75.0, 1e-9) << label;
    if (s.kind != "dsf") {
      EXPECT_EQ(r["compression"], s.kind == "dst" ? "DST" : "DSD") << label;
    }
    EXPECT_EQ(r["version"], json::array({2, 3, 0})) << label;
    // The whole object is compared, so an unexpected frame fails just as a missing one does.
    // Number and total share one text, "3/12", and the year sits in TYER, the frame of v2.3.
    const json want_tags = {{"TIT2", {*m.title}},        {"TPE1", {*m.artist}},    {"TPE2", {*m.album_artist}},
                            {"TALB", {*m.album}},        {"TRCK", {"3/12"}},       {"TPOS", {"1/2"}},
                            {"TYER", {"1999"}},          {"TCON", {*m.genre}},     {"TCOM", {*m.composer}},
                            {"TPUB", {*m.publisher}},    {"TCOP", {*m.copyright}}, {"TSRC", {*m.isrc}}};
    EXPECT_EQ(r["tags"], want_tags) << label;
    // Catalogue number, songwriter and performer travel as TXXX frames under fixed descriptions,
    // next to the caller's own pairs.
    const json want_txxx = {{"CATALOGNUMBER", {"CAT-1"}}, {"SONGWRITER", {"Writer"}}, {"PERFORMER", {"Player"}},
                            {"Mood", {m.extra_txxx[0].second}}, {"Label code", {"LC 1"}}};
    EXPECT_EQ(r["txxx"], want_txxx) << label;
  }
}

// The same expectations hold for a v2.3 and a v2.4 tag except for the date, which the two versions
// store in different frames. The script writes the tag to a file, and the parser gets that file's
// bytes.
TEST_F(ContainerOracle, OurReaderReadsMutagensTags) {
  for (int version : {3, 4}) {
    const auto path = dir / ("m" + std::to_string(version) + ".id3");
    const auto r = kit::run_command(kOracles + "mutagen_tags.py write-id3 " + std::to_string(version) + " " +
                                    kit::shell_quote(path.string()));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const Bytes bytes = read_file(path);
    auto tags = parse_id3v2(bytes);
    ASSERT_TRUE(tags) << version << ": " << tags.error().debug();
    EXPECT_EQ(tags->title, "Caf\xC3\xA9") << version;
    EXPECT_EQ(tags->artist, "\xD0\x96\xD1\x83\xD0\xBA") << version;
    EXPECT_EQ(tags->album_artist, "\xE2\x82\xAC uro") << version;
    EXPECT_EQ(tags->album, "Alb \xF0\x9F\x8E\xB5") << version;
    EXPECT_EQ(tags->track, 7U);
    EXPECT_EQ(tags->track_total, 12U);
    EXPECT_EQ(tags->disc, 1);
    EXPECT_EQ(tags->disc_total, 2);
    EXPECT_EQ(tags->genre, "Jazz");
    EXPECT_EQ(tags->catalog_number, "CAT-1");
    // The catalogue number must land in its own field and not appear here a second time. The
    // vector comparison also fixes the order of the pairs.
    EXPECT_EQ(tags->extra_txxx,
              (std::vector<std::pair<std::string, std::string>>{
                  {"Mood", "calm"}, {"Label", "\xD0\x9C\xD0\xB5\xD0\xBB\xD0\xBE\xD0\xB4\xD0\xB8\xD1\x8F"}}))
        << version;
    if (version == 3) {
      // mutagen stores the v2.4 date TDRC as TYER and TDAT for v2.3.
      EXPECT_EQ(tags->year, 2001);
      // TDAT holds day and month as DDMM, so the pair has the day first: 31 December.
      EXPECT_EQ(tags->day_month, (std::optional<std::pair<std::uint8_t, std::uint8_t>>({31, 12})));
    } else {
      EXPECT_FALSE(tags->year.has_value()) << "TDRC is not read";
    }
  }
}

json probe(const std::string& path) {
  return run_json("ffprobe -v error -print_format json -show_streams -show_format " + kit::shell_quote(path));
}

// Compares what ffprobe reports about codec, layout and length. Layout names differ by container
// for the same six channels: "5.1(side)" from DSDIFF, "5.1" from DSF.
TEST_F(ContainerOracle, FfprobeReadsOurFiles) {
  struct Case {
    Shape shape;
    const char* codec;
    const char* layout;
    double duration;
  };
  const Case cases[] = {
      {{"dsd", 2, 75}, "dsd_msbf", "stereo", 1.0},
      // ffmpeg names the DSDIFF surrounds "LS  " and "RS  " side channels.
      {{"dsd", 6, 30}, "dsd_msbf", "5.1(side)", 0.4},
      {{"dst", 2, 150}, "dst", "stereo", 2.0},
      {{"dst", 6, 75}, "dst", "5.1(side)", 1.0},
      // DSF counts whole blocks: B * 4096 * 8 / 2822400.
      {{"dsf", 2, 75}, "dsd_lsbf_planar", "stereo", 87 * 4096 * 8 / 2822400.0},
      {{"dsf", 6, 3}, "dsd_lsbf_planar", "5.1", 4 * 4096 * 8 / 2822400.0},
  };
  for (const auto& c : cases) {
    const std::string label = c.shape.kind + " " + std::to_string(c.shape.channels) + "ch";
    const json p = probe(put("p." + c.shape.kind, make(c.shape, full_meta(c.shape.channels))));
    ASSERT_EQ(p["streams"].size(), 1U) << label;
    const json& st = p["streams"][0];
    EXPECT_EQ(st["codec_name"], c.codec) << label;
    // ffmpeg counts DSD in bytes of eight one-bit samples: 2822400 / 8 = 352800.
    EXPECT_EQ(st["sample_rate"], "352800") << label;
    EXPECT_EQ(st["channels"], c.shape.channels) << label;
    EXPECT_EQ(st.value("channel_layout", std::string()), c.layout) << label;
    EXPECT_NEAR(std::stod(p["format"]["duration"].get<std::string>()), c.duration, 1e-3) << label;
  }
}

// ffmpeg's PCM of a file, one vector per channel.
std::vector<std::vector<float>> pcm(const std::string& path, unsigned channels) {
  // The raw samples go beside the input under a derived name. Loops reuse names, so -y is needed
  // to let ffmpeg overwrite the previous output without asking.
  const auto raw = path + ".f32";
  const auto r = kit::run_command("ffmpeg -v error -y -i " + kit::shell_quote(path) + " -f f32le -acodec pcm_f32le " +
                                  kit::shell_quote(raw));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  const Bytes b = read_file(raw);
  std::vector<std::vector<float>> out(channels);
  // The floats are interleaved: with two channels, byte offset 12 is value 3 and belongs to
  // channel 1. An incomplete value at the end is ignored. The memcpy keeps the byte order, so
  // f32le suits a little-endian host.
  for (std::size_t i = 0; i + 4 <= b.size(); i += 4) {
    float v;
    std::memcpy(&v, b.data() + i, 4);
    out[(i / 4) % channels].push_back(v);
  }
  return out;
}

// The strength of a tone in a signal (one bin of a plain DFT).
double tone_strength(const std::vector<float>& x, double hz, double rate) {
  // Correlating with both cosine and sine and taking the length of the pair makes the result
  // independent of the tone's phase. Dividing by the sample count makes it independent of the
  // duration; the signal must therefore not be empty.
  double re = 0, im = 0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double a = 2 * std::numbers::pi * hz * static_cast<double>(n) / rate;
    re += x[n] * std::cos(a);
    im += x[n] * std::sin(a);
  }
  return std::hypot(re, im) / static_cast<double>(x.size());
}

// Writes one signal through both writers and lets ffmpeg decode both files. DSF is planar with the
// least significant bit first and DSDIFF interleaved with the most significant bit first, so equal
// PCM shows that the two arrangements carry the same bits.
TEST_F(ContainerOracle, DsfAndDsdiffDecodeToTheSamePcm) {
  for (std::uint8_t channels : {2, 6}) {
    // Just a holder for the channel and frame counts; the kind "x" is never passed to make.
    const Shape s{"x", channels, 20};
    const auto m = full_meta(channels);
    const auto a = pcm(put("a.dsf", dsf_bytes(m, s.frames)), channels);
    const auto b = pcm(put("b.dff", dff_dsd_bytes(m, s.frames)), channels);
    // The first 11 samples of each channel are left out of the comparison.
    constexpr std::size_t kSkip = 11;
    for (unsigned ch = 0; ch < channels; ++ch) {
      ASSERT_GT(b[ch].size(), 1000U);
      ASSERT_GE(a[ch].size(), b[ch].size()) << "the DSF runs longer by its padding";
      std::size_t differ = 0;
      // The DSDIFF length bounds the loop because it is the shorter one: 20 frames give 94080
      // samples, while the DSF's 23 blocks give up to 94208.
      for (std::size_t i = 0; i + kSkip < b[ch].size(); ++i)
        if (a[ch][i + kSkip] != b[ch][i + kSkip]) ++differ;
      EXPECT_EQ(differ, 0U) << int{channels} << "ch, channel " << ch;
      // Each channel carries its own tone: channels in order, bits in order.
      const double rate = 352800;
      const double own = tone_strength(b[ch], kit::DsdSignal::tone_hz(ch), rate);
      for (unsigned other = 0; other < channels; ++other) {
        if (other == ch) continue;
        // Equal PCM alone would not notice both writers swapping channels in the same way. The
        // channel's own tone must be over ten times as strong as that of any other channel.
        EXPECT_GT(own, 10 * tone_strength(b[ch], kit::DsdSignal::tone_hz(other), rate)) << ch << " vs " << other;
      }
    }
  }
}

TEST_F(ContainerOracle, DstFileDecodesToThePcmOfTheDsdFileOfOurPlanes) {
  // The kit's DST frames in our DSDIFF-DST writer, and the planes our
  // decoder makes of them in our DSDIFF-DSD writer: ffmpeg gives both the
  // same PCM, sample for sample. Frames keep to what ffmpeg's decoder
  // implements, with a check bit of 0 (A_Data bits 0 and 1 clear).
  std::mt19937_64 rng(33);
  for (std::uint8_t channels : {2, 5, 6}) {
    SCOPED_TRACE(testing::Message() << int{channels} << " channels");
    std::vector<Bytes> frames;
    std::vector<Bytes> interleaved;
    for (int n = 0; n < 10; ++n) {
      kit::dst::Frame f = kit::dst::random_frame(rng, channels, 4704, /*ffmpeg_shape=*/true);
      // The frame needs at least two bytes of arithmetic data, so that the first byte can be
      // masked below. resize keeps a byte that is already there and fills new ones with 0x5A.
      if (f.adata_bits < 16) {
        f.adata_bits = 16;
        f.adata.resize(2, 0x5A);
      }
      // Bits count from the most significant end, so bits 0 and 1 are the top two: 0x5A becomes
      // 0x1A.
      f.adata[0] &= 0x3F;
      frames.push_back(kit::dst::build(f).bytes);
      const auto d = sacd_core::audio::dst::decode_frame(frames.back(), channels, 4704);
      ASSERT_TRUE(d.has_value()) << d.error().debug();
      Bytes inter(std::size_t{channels} * 4704);
      for (std::size_t k = 0; k < 4704; ++k) {
        // Planes become byte-interleaved, as the DSD writer expects: in stereo, byte 3 of channel
        // 1 goes to index 3 * 2 + 1 = 7.
        for (std::size_t c = 0; c < channels; ++c) inter[k * channels + c] = d->planes[c][k];
      }
      interleaved.push_back(std::move(inter));
    }
    TrackMeta m;
    m.channel_count = channels;
    MemorySink dst_sink;
    std::vector<std::uint32_t> lengths;
    // The DST writer takes the frame lengths up front, so they must list the same frames in the
    // same order as the callback returns them.
    for (const auto& f : frames) lengths.push_back(static_cast<std::uint32_t>(f.size()));
    std::size_t i = 0;
    ASSERT_TRUE(dff::write_dff_dst_marked(dst_sink, m, std::nullopt, lengths,
                                          [&]() -> std::expected<Bytes, ContainerError> { return frames[i++]; }));
    MemorySink dsd_sink;
    std::size_t j = 0;
    ASSERT_TRUE(dff::write_dff_dsd_marked(dsd_sink, m, std::nullopt, static_cast<std::uint32_t>(frames.size()),
                                          channels * 4704U,
                                          [&]() -> std::expected<Bytes, ContainerError> { return interleaved[j++]; }));
    const auto from_dst = pcm(put("dst.dff", dst_sink.bytes()), channels);
    const auto from_dsd = pcm(put("dsd.dff", dsd_sink.bytes()), channels);
    for (unsigned ch = 0; ch < channels; ++ch) {
      // One PCM sample comes out per DSD byte and channel, so ten frames give 47040. This also
      // keeps two empty outputs from passing as equal.
      EXPECT_EQ(from_dsd[ch].size(), frames.size() * 4704) << ch;
      EXPECT_TRUE(from_dst[ch] == from_dsd[ch]) << ch;
    }
  }
}

}  // namespace
