// End-to-end rows for `verify --audio` and `conformance --audio`: kit images
// with damaged, muted and misindexed audio through the real binary, their
// exact output and exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kit/audio.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/verify.hpp"
#include "orvisk_cli/reports.hpp"
#include "run_cli.hpp"
#include "sacd_core/conformance/registry.hpp"
#include "sacd_core/image/read.hpp"

using cli_test::file_hash;
using cli_test::run_cli;
using orvisk::audio_check::AudioCheck;

namespace {

constexpr std::uint64_t S = 2048;

const std::string kClean = "All the audio was read; no damaged places.";
const std::string kClosing = "When extracting separate tracks, these tracks are skipped.";
const std::string kAdvice =
    "These tracks can be extracted. A player may play sound in this channel although the disc marks the channel "
    "empty. The program cannot fix this, because it does not change the sound.";
const std::string kProgress = "\rRead 0.0 of 0.0 GB";

// A stereo DST area of two tracks of 75 frames, one frame to a sector so
// that the kit's evenly spread Access_List entries fall on frame starts.
kit::AudioSpec stereo_audio() {
  kit::AudioSpec a;
  a.frame_format = 0;
  a.frames = kit::dst_stand_in_frames(150);
  a.track_frames = {75, 75};
  for (std::size_t k = 1; k < 150; ++k) a.push_to_next_sector.push_back(k);
  return a;
}

constexpr std::uint8_t kTmf3 = 0x20;  // Track_Flags: channel 3 empty

// A stereo area with `stereo`, and a six-channel area of two tracks of 80
// frames whose second track marks channel 3 empty.
kit::DiscSpec two_area_disc(const kit::AudioSpec& stereo, std::vector<kit::Bytes> six, kit::LaidAudio* laid) {
  kit::DiscSpec d;
  *laid = kit::put_audio(*d.stereo, stereo);
  d.multichannel = kit::AreaSpec{};
  d.multichannel->area_config = 4;
  kit::AudioSpec m;
  m.frame_format = 0;
  m.channels = 6;
  m.frames = std::move(six);
  m.track_frames = {80, 80};
  kit::put_audio(*d.multichannel, m);
  d.multichannel->tracks[1].track_flags = kTmf3;
  return d;
}

std::vector<kit::Bytes> silent_six() {
  return kit::six_channel_frames(160, [](std::size_t, std::size_t) { return std::uint8_t{0x69}; });
}

std::string range(std::uint64_t a, std::uint64_t b) { return std::to_string(a) + "-" + std::to_string(b); }

AudioCheck audio(std::vector<std::string> lines, std::vector<std::string> unreadable = {},
                 std::vector<std::string> notices = {}, std::vector<std::string> seek = {}) {
  AudioCheck a;
  a.clean = lines.size() == 1 && lines[0] == kClean && unreadable.empty();
  a.lines = std::move(lines);
  a.unreadable = std::move(unreadable);
  a.notices = std::move(notices);
  a.seek_index = std::move(seek);
  return a;
}

struct Image {
  kit::TempDir dir{"audio-e2e"};
  std::string path = (dir / "disc.iso").string();
  kit::Layout layout;
  explicit Image(const kit::DiscSpec& spec) : layout(kit::write(spec, path)) {}
  std::uint64_t audio_start(std::size_t area = 0) const { return layout.areas.at(area).audio_start; }
};

// What verify prints around the audio: the library's report with the given
// full read of the audio.
std::string verify_report(const std::string& path, const AudioCheck& a) {
  orvisk::i18n::ACTIVE.set("en");
  auto report = orvisk::sacd::verify::verify_iso(path);
  EXPECT_TRUE(report.has_value());
  return orvisk_cli::reports::render_verify(*report, a) + "\n";
}

// The conformance catalogue's failing audio checks on `path`, as the audio
// block repeats them.
std::vector<std::string> quick_lines(const std::string& path) {
  orvisk::i18n::ACTIVE.set("en");
  const auto disc = sacd_core::read::import_iso(path);
  EXPECT_TRUE(disc.has_value());
  if (!disc) return {};
  return orvisk_cli::reports::quick_audio_lines(
      sacd_core::conformance::registry::validate_targets(*disc, std::filesystem::path(path), {}));
}

// Runs both commands with --audio on `path` and checks their output and exit
// codes against the expected audio result; conformance's output is the one
// without --audio, its last line replaced by the audio block.
void expect_both(const std::string& name, const std::string& path, const AudioCheck& a, int verify_exit,
                 int conformance_exit) {
  const auto before = file_hash(path);
  const auto v = run_cli({"verify", path, "--audio"});
  EXPECT_EQ(v.out, verify_report(path, a)) << name;
  EXPECT_TRUE(v.err.starts_with(kProgress) && v.err.ends_with(kProgress + "\n")) << name << ": " << v.err;
  EXPECT_EQ(v.code, verify_exit) << name << "\n" << v.out.substr(0, 600);
  // The first line says what the exit code says: OK only for a disc that conforms.
  const char* headlines[] = {"Disc verified: OK.", "Verification FAILED.",
                             "Verification reached NO VERDICT - the disc is not confirmed as conforming.",
                             "Disc verified: the structure conforms, but the AUDIO IS DAMAGED."};
  EXPECT_EQ(v.out.substr(0, v.out.find('\n')), headlines[verify_exit]) << name;

  const auto quick = run_cli({"conformance", path});
  const auto full = run_cli({"conformance", path, "--audio"});
  const std::string tail = "The audio was checked only at the start of each area.\n";
  ASSERT_TRUE(quick.out.ends_with(tail)) << name;
  const std::string block = orvisk_cli::reports::audio_block(quick_lines(path), a);
  EXPECT_EQ(full.out, quick.out.substr(0, quick.out.size() - tail.size()) + block) << name;
  EXPECT_TRUE(full.err.starts_with(kProgress) && full.err.ends_with(kProgress + "\n")) << name << ": " << full.err;
  EXPECT_EQ(full.code, conformance_exit) << name;
  EXPECT_EQ(file_hash(path), before) << name;
}

// Makes an area of the kit conform: a title per track in a Track_Text block
// that puts its first item at 4096, an Access_List for its DST audio, a
// six-channel DST area within its byte-rate cap.
void conform(kit::AreaSpec& a) {
  a.order = {kit::BlockItem::Trl1, kit::BlockItem::Trl2, kit::BlockItem::Igl, kit::BlockItem::Acc,
             kit::BlockItem::TrackText};
  for (std::size_t k = 0; k < a.tracks.size(); ++k)
    a.tracks[k].text = {{kit::TrackItem{1, "Track " + std::to_string(k + 1)}}};
  a.track_text_sectors = 3;
  a.track_text_heap = 4096;
  if (a.channel_count > 2) a.max_byte_rate = 1873920;
}

// The two-area disc, made to conform in everything but its audio.
kit::DiscSpec conforming(const kit::AudioSpec& stereo, std::vector<kit::Bytes> six, kit::LaidAudio* laid) {
  kit::DiscSpec d = two_area_disc(stereo, std::move(six), laid);
  kit::MasterStrings m{};
  m[0] = "Album";
  m[1] = "Artist";
  d.master.texts = {m};
  conform(*d.stereo);
  conform(*d.multichannel);
  return d;
}

}  // namespace

// Each row: a disc whose structure conforms, damaged or muted audio in it,
// what the full read says and the two exit codes.
TEST(AudioE2e, DamagedAndMutedAudioThroughBothCommands) {
  struct Row {
    const char* name;
    std::function<kit::DiscSpec(kit::LaidAudio*)> disc;
    // The expected read, given the stereo area's first audio sector and its laid frames.
    std::function<AudioCheck(std::uint64_t, const kit::LaidAudio&)> audio;
    int verify_exit, conformance_exit;
  };
  auto plain = [](kit::AudioSpec a, std::vector<kit::Bytes> six = silent_six()) {
    return [a, six](kit::LaidAudio* l) { return conforming(a, six, l); };
  };
  std::vector<Row> rows;
  rows.push_back({"clean", plain(stereo_audio()), [](std::uint64_t, const kit::LaidAudio&) { return audio({kClean}); },
                  0, 0});
  {
    kit::AudioSpec a = stereo_audio();
    a.zero_sectors = {{100, 3}};
    rows.push_back({"zero sectors in track 2", plain(a),
                    [](std::uint64_t s, const kit::LaidAudio& l) {
                      const std::uint64_t resume = s + l.frames[100].sector;
                      return audio({"Stereo area, track 2, 0:00.24 to 0:00.25 (sectors " + range(resume - 3, resume - 1) +
                                        "): 3 empty sectors in a row (all zeros), 0.1 s of audio lost.",
                                    kClosing});
                    },
                    3, 3});
  }
  {
    kit::AudioSpec a = stereo_audio();
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t i = 0; i < 150; ++i) numbers.push_back(i <= 100 ? i : i - 1);
    for (std::uint32_t n : numbers)
      a.time_codes.push_back(kit::TimeCode{0, static_cast<std::uint8_t>(n / 75), static_cast<std::uint8_t>(n % 75)});
    rows.push_back({"a repeated time code: no closing line", plain(a),
                    [](std::uint64_t s, const kit::LaidAudio& l) {
                      return audio({"Stereo area, track 2, 0:00 (sector " + std::to_string(s + l.frames[101].sector) +
                                    "): the time goes back: from 0:00.25 to 0:00.25."});
                    },
                    3, 3});
  }
  {
    kit::AudioSpec a = stereo_audio();
    for (std::uint32_t i = 0; i < 150; ++i) {
      const std::uint32_t n = i < 100 ? i : i + 5;
      a.time_codes.push_back(kit::TimeCode{0, static_cast<std::uint8_t>(n / 75), static_cast<std::uint8_t>(n % 75)});
    }
    rows.push_back({"five frames removed", plain(a),
                    [](std::uint64_t s, const kit::LaidAudio& l) {
                      return audio({"Stereo area, track 2, 0:00.25 to 0:00.30 (sector " +
                                    std::to_string(s + l.frames[100].sector) +
                                    "): 5 audio frames missing: the time jumps from 0:00.24 to 0:00.30, 0.1 s of audio "
                                    "lost."});
                    },
                    3, 3});
  }
  {
    kit::AudioSpec a = stereo_audio();
    a.track_frames = {150};
    a.first_frame = 75;
    rows.push_back({"a first frame at 0:01:00", plain(a),
                    [](std::uint64_t s, const kit::LaidAudio&) {
                      return audio({"Stereo area, track 1, 0:00 to 0:01 (sector " + std::to_string(s) +
                                    "): 75 audio frames missing: the time jumps from 0:00 to 0:01, 1.0 s of audio "
                                    "lost."});
                    },
                    // The catalogue also finds the time codes against
                    // the track list: a structural violation besides.
                    1, 1});
  }
  {
    kit::AudioSpec a = stereo_audio();
    a.defects = {{kit::AudioDefect::Kind::ReservedBit, 20, 0}};
    rows.push_back({"a reserved header bit", plain(a),
                    [](std::uint64_t s, const kit::LaidAudio& l) {
                      std::size_t open = 0;
                      while (l.frames[open + 1].sector < 20) ++open;
                      std::size_t resume = open + 1;
                      while (l.frames[resume].sector <= 20) ++resume;
                      auto two = [](std::size_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
                      const std::uint64_t end = s + l.frames[resume].sector;
                      const std::string sectors =
                          end == s + 21 ? "sector " + std::to_string(s + 20) : "sectors " + range(s + 20, end - 1);
                      return audio({"Stereo area, track 1, 0:00." + two(open) + " to 0:00." + two(resume) + " (" +
                                        sectors + "): 1 sector with a damaged header, 0.1 s of audio lost.",
                                    kClosing});
                    },
                    3, 3});
  }
  {
    kit::AudioSpec a = stereo_audio();
    a.zero_sectors = {{100, 3}};
    for (std::uint32_t i = 0; i < 150; ++i) {
      const std::uint32_t n = i < 50 ? i : i + 2;
      a.time_codes.push_back(kit::TimeCode{0, static_cast<std::uint8_t>(n / 75), static_cast<std::uint8_t>(n % 75)});
    }
    rows.push_back({"zero sectors after a jump", plain(a),
                    [](std::uint64_t s, const kit::LaidAudio& l) {
                      const std::uint64_t resume = s + l.frames[100].sector;
                      return audio({"Stereo area, track 1, 0:00.50 to 0:00.52 (sector " +
                                        std::to_string(s + l.frames[50].sector) +
                                        "): 2 audio frames missing: the time jumps from 0:00.49 to 0:00.52, 0.1 s of "
                                        "audio lost.",
                                    "Stereo area, track 2, 0:00.26 to 0:00.27 (sectors " + range(resume - 3, resume - 1) +
                                        "): 3 empty sectors in a row (all zeros), 0.1 s of audio lost.",
                                    kClosing});
                    },
                    // The catalogue also finds the time codes against
                    // the track list: a structural violation besides.
                    1, 1});
  }
  auto muted = [](std::function<std::uint8_t(std::size_t, std::size_t)> ch3, std::uint8_t major = 1,
                  std::uint8_t minor = 20) {
    return [=](kit::LaidAudio* l) {
      kit::DiscSpec d = conforming(stereo_audio(), kit::six_channel_frames(160, ch3), l);
      kit::set_version(d, major, minor);
      return d;
    };
  };
  rows.push_back({"a muted channel of 0x00: a notice only", muted([](std::size_t, std::size_t) { return std::uint8_t{0}; }),
                  [](std::uint64_t, const kit::LaidAudio&) {
                    return audio({kClean}, {},
                                 {"Multichannel area, track 2: channel 3 is marked empty, but instead of the "
                                  "specification's silence it holds the byte 0x00: that byte does not have four ones and "
                                  "four zeros.",
                                  kAdvice});
                  },
                  0, 0});
  rows.push_back({"muted bytes changing from frame 75",
                  muted([](std::size_t k, std::size_t i) {
                    return k >= 80 + 75 ? static_cast<std::uint8_t>(i) : std::uint8_t{0x69};
                  }),
                  [](std::uint64_t, const kit::LaidAudio&) {
                    return audio({kClean}, {},
                                 {"Multichannel area, track 2: channel 3 is marked empty, but it does not hold the "
                                  "specification's silence: the channel's bytes change from 0:01 into the track.",
                                  kAdvice});
                  },
                  0, 0});
  // Track 2 marks channel 3 empty, but its first frames still carry track
  // 1's sound there: a version 2.00 disc allows it, a version 1.30 disc not.
  auto boundary = [](std::size_t k, std::size_t i) {
    return k < 83 ? static_cast<std::uint8_t>(i) : std::uint8_t{0x69};
  };
  rows.push_back({"sound across the boundary, version 2.00", muted(boundary, 2, 0),
                  [](std::uint64_t, const kit::LaidAudio&) { return audio({kClean}); }, 0, 0});
  rows.push_back({"sound across the boundary, version 1.30", muted(boundary, 1, 30),
                  [](std::uint64_t, const kit::LaidAudio&) {
                    return audio({kClean}, {},
                                 {"Multichannel area, track 2: channel 3 is marked empty, but it does not hold the "
                                  "specification's silence: the channel's bytes change from 0:00 into the track.",
                                  kAdvice});
                  },
                  0, 0});
  {
    // Marked DST-coded but holding no DST frame, each as long as the plain
    // frames so that the seek table still fits.
    auto six = silent_six();
    kit::Bytes junk(six[0].size(), 0x5A);
    junk[0] = 0x80;
    six[100] = six[101] = junk;
    six[10] = junk;  // track 1 marks nothing: never decoded
    rows.push_back({"undecodable frames in a muted track", plain(stereo_audio(), six),
                    [](std::uint64_t, const kit::LaidAudio&) {
                      return audio({}, {"Multichannel area: 2 frames in tracks that mark channels empty could not be "
                                        "read or decoded, so those channels were checked only in part."});
                    },
                    2, 2});
  }
  for (const Row& row : rows) {
    kit::LaidAudio laid;
    const Image img(row.disc(&laid));
    expect_both(row.name, img.path, row.audio(img.audio_start(), laid), row.verify_exit, row.conformance_exit);
  }
}

// Every entry of the stereo Access_List one sector on: the seek line and its
// advice; the sound itself is whole.
TEST(AudioE2e, ShiftedAccessList) {
  kit::LaidAudio laid;
  const Image img(conforming(stereo_audio(), silent_six(), &laid));
  const std::size_t n =
      kit::shift_access_list(img.path, (img.layout.areas[0].toc1 + img.layout.areas[0].block.acc) * S, 1);
  ASSERT_GT(n, 0U);
  const std::string total = std::to_string(n);
  const auto a = audio({kClean}, {}, {},
                       {"Stereo area: the seek table points to the wrong place in " + total + " of " + total +
                        " places. The sound is intact and can be extracted; seeking at these places may not work "
                        "correctly."});
  const auto v = run_cli({"verify", img.path, "--audio"});
  EXPECT_NE(v.out.find(a.seek_index[0] + "\nIt can be repaired with the edit command and the --repair-standard "
                                          "flag.\n"),
            std::string::npos)
      << v.out;
  // Only TOC-1's copy moved, so the catalogue finds the two copies differ;
  // and the table the full read finds pointing wrong is a failed check of
  // its own, in both commands: a structural violation, exit 1.
  EXPECT_EQ(v.code, 1) << v.out;
  const auto c = run_cli({"conformance", img.path, "--audio"});
  EXPECT_EQ(c.code, 1) << c.out;
  for (const std::string& out : {v.out, c.out}) {
    EXPECT_NE(out.find("Technical detail: access_list.entry_lsn_in_area: "), std::string::npos) << out;
    EXPECT_NE(out.find("Technical detail: toc_mirror.area_toc_1_eq_2_opaque_lists: "), std::string::npos) << out;
  }
}

TEST(AudioE2e, ZeroSectorsInRussian) {
  kit::AudioSpec a = stereo_audio();
  a.zero_sectors = {{100, 3}};
  kit::LaidAudio laid;
  const Image img(conforming(a, silent_six(), &laid));
  const std::uint64_t resume = img.audio_start() + laid.frames[100].sector;
  const AudioCheck want = audio({"Стереообласть, трек 2, с 0:00.24 по 0:00.25 (сектора " +
                                     range(resume - 3, resume - 1) +
                                     "): 3 пустых сектора подряд (одни нули), потеряно 0,1 с звука.",
                                 "При извлечении отдельных треков эти треки пропускаются."});
  orvisk::i18n::ACTIVE.set("ru");
  auto report = orvisk::sacd::verify::verify_iso(img.path);
  ASSERT_TRUE(report.has_value());
  const std::string expected = orvisk_cli::reports::render_verify(*report, want) + "\n";
  orvisk::i18n::ACTIVE.set("en");
  const auto r = run_cli({"--lang", "ru", "verify", img.path, "--audio"});
  EXPECT_EQ(r.out, expected);
  EXPECT_TRUE(r.err.starts_with("\rПрочитано 0,0 из 0,0 ГБ")) << r.err;
  EXPECT_EQ(r.code, 3);
}

// The switch may be repeated and may stand before the path.
TEST(AudioE2e, RepeatedSwitchesAreHarmless) {
  kit::LaidAudio laid;
  const Image img(conforming(stereo_audio(), silent_six(), &laid));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"verify", img.path, "--audio", "--audio"},
        std::vector<std::string>{"verify", "--audio", img.path},
        std::vector<std::string>{"conformance", "--audio", img.path, "--audio"}}) {
    const auto r = run_cli(args);
    EXPECT_EQ(r.code, 0) << args[1];
    EXPECT_NE(r.out.find(kClean + "\n"), std::string::npos) << r.out;
  }
}

// Files the importer does not take as SACD images never reach the audio
// read: an Area TOC without its signature (the area's table of contents
// cannot be typed) and an image cut short.
TEST(AudioE2e, ImagesThatAreNoSacdImageGetNoAudioRead) {
  struct Row {
    const char* name;
    std::function<void(const Image&)> spoil;
  };
  const std::vector<Row> rows = {
      {"an untyped Area TOC",
       [](const Image& img) { kit::patch_file(img.path, img.layout.areas[0].toc1 * S, std::string_view("XXXXXXXX")); }},
      {"an image cut short",
       [](const Image& img) { std::filesystem::resize_file(img.path, (img.audio_start() + 40) * S); }},
  };
  for (const Row& row : rows) {
    kit::LaidAudio laid;
    const Image img(conforming(stereo_audio(), silent_six(), &laid));
    row.spoil(img);
    for (const std::string command : {"verify", "conformance"}) {
      const auto r = run_cli({command, img.path, "--audio"});
      EXPECT_EQ(r.code, 2) << row.name << ' ' << command;
      EXPECT_EQ(r.out, "") << row.name << ' ' << command;
      EXPECT_EQ(r.err, command + ": file not recognised as a SACD image\n") << row.name << ' ' << command;
    }
  }
}
