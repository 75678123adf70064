// End-to-end rows for `orvisk-cli extract`: the real program on kit images
// with real audio, ffprobe and mutagen reading what it wrote.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "kit/audio.hpp"
#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/oracle.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/trevane/extract/track_selection.hpp"
#include "sacd_desktop/names.hpp"
#include "run_cli.hpp"

using cli_test::run_cli;

namespace {

namespace fs = std::filesystem;
namespace ex = orvisk::sacd::trevane::extract;

const std::string kAlbum = "The Test Kit Ensemble - Orvisk Sampler (2024)";

// The sample disc's texts over real audio: its stereo area in `stereo_format`
// (2 plain DSD or 0 DST) with tracks of 6, 5 and 4 frames, and its
// multichannel area in DST with six channels and tracks of 4 and 3 frames.
kit::DiscSpec titled_disc(std::uint8_t stereo_format, bool with_multichannel) {
  kit::DiscSpec d = kit::sample_disc();
  kit::put_signal_keeping_texts(*d.stereo, stereo_format, 2, {6, 5, 4});
  if (with_multichannel) {
    kit::put_signal_keeping_texts(*d.multichannel, 0, 6, {4, 3});
  } else {
    d.multichannel.reset();
  }
  return d;
}

struct Scene {
  kit::TempDir dir{"extract-e2e"};
  std::string image = (dir / "disc.iso").string();
  std::string out = (dir / "out").string();
  explicit Scene(const kit::DiscSpec& spec) { kit::write(spec, image); }
  fs::path area_folder(const std::string& sub) const { return fs::path(out) / kAlbum / sub; }
  std::vector<std::string> args(std::vector<std::string> more) const {
    std::vector<std::string> a{"extract", image, "-o", out};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
};

std::string probe(const fs::path& file, const std::string& entries) {
  return kit::run_command("ffprobe -v error -show_entries " + entries + " -of csv=p=0 " + kit::shell_quote(file.string()))
      .output;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

const std::regex kDone(R"(Done: (\d+) files? total in \d\d:\d\d\.\n)");

// Every file in `folder`, name to bytes.
std::map<std::string, std::string> contents(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out[e.path().filename().string()] = kit::read_file(e.path());
  return out;
}

kit::TimeCode code_of(std::uint32_t frame) {
  return kit::TimeCode{static_cast<std::uint8_t>(frame / 4500), static_cast<std::uint8_t>(frame % 4500 / 75),
                       static_cast<std::uint8_t>(frame % 75)};
}

// A disc without album text (its folder takes the image's name) whose
// stereo area holds `audio`.
kit::DiscSpec untitled_disc(const kit::AudioSpec& audio) {
  kit::DiscSpec spec;
  spec.master.year = 0;
  spec.multichannel.reset();
  kit::put_audio(*spec.stereo, audio);
  return spec;
}

// Plain DSD tracks of `frames` frames each, every frame marked with its
// number so that no two are alike; cheaper to lay than a signal.
kit::AudioSpec marked_audio(std::vector<std::uint32_t> frames) {
  kit::AudioSpec a;
  a.frame_format = 2;
  std::uint32_t total = 0;
  for (std::uint32_t n : frames) total += n;
  for (std::uint32_t i = 0; i < total; ++i) {
    kit::Bytes f(9408, 0x69);
    for (std::size_t k = 0; k < 4; ++k) f[100 * k] = static_cast<std::uint8_t>(i >> (8 * k));
    a.frames.push_back(std::move(f));
  }
  a.track_frames = std::move(frames);
  return a;
}

// Whether the process is there and not yet ended (a child that ended stays
// a zombie until it is waited for).
bool running(int pid) {
  const std::string stat = kit::read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// The name of a temporary file in `folder`, if one is there.
std::optional<fs::path> partial_in(const fs::path& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.path().extension() == ".partial") return e.path();
  }
  return std::nullopt;
}

// Stops `child` while it writes a file, and returns that file's temporary
// name; nothing when the run ends first.
std::optional<fs::path> stop_while_writing(const cli_test::Background& child, const fs::path& folder) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    if (partial_in(folder)) {
      kill(child.pid(), SIGSTOP);
      if (auto partial = partial_in(folder)) return partial;
      kill(child.pid(), SIGCONT);
    }
    if (!running(child.pid())) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::nullopt;
}

}  // namespace

TEST(ExtractE2e, CommandLineRefusals) {
  struct Row {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Row> rows = {
      {{"disc.iso", "--format", "DSF", "--area", "stereo", "-o", "o"}, "extract: unknown format: DSF\n"},
      {{"disc.iso", "--format=dsf", "--area", "stereo", "-o", "o"}, "extract: unknown flag: --format=dsf\n"},
      {{"disc.iso", "-", "--format", "dsf"}, "extract: unknown flag: -\n"},
      {{"disc.iso", "--format", "dsf", "--area", "stereo", "--output"}, "extract: key -o requires a value\n"},
      {{"a.iso", "b.iso", "--format", "dsf"}, "extract: extra argument: b.iso\n"},
      {{"a.iso", "", "--format", "dsf"}, "extract: extra argument: \n"},
      {{"a.iso", "--format", "dsf", "--format", "nonsense"}, "extract: --format is given twice - give it once\n"},
      {{"a.iso", "-o", "x", "--output", "y"}, "extract: --output is given twice - give it once\n"},
      {{"a.iso", "--compression", "zip"}, "extract: --compression must be max, high, fast or turbo (got: zip)\n"},
      {{"a.iso", "--format", "dsf", "--area", "both", "-o", "o"}, "extract: --area must be stereo, mch or all (got: both)\n"},
      {{"a.iso", "--format", "edit-master", "--area", "all", "-o", "o", "--track", "1"},
       "extract: --track is not valid for the edit-master / edit-master-dst format (it is one file per area)\n"},
      {{"a.iso", "--format", "dsf", "--area", "all", "-o", "o", "--compression", "fast"},
       "extract: --compression changes nothing with --format dsf - drop --compression\n"},
      {{"a.iso", "--format", "dsdiff", "--area", "all", "-o", "o", "--compression", "max"},
       "extract: --compression changes nothing with --format dsdiff - drop --compression\n"},
      {{"a.iso", "--format", "edit-master", "--area", "all", "-o", "o", "--compression", "max"},
       "extract: --compression changes nothing with --format edit-master - drop --compression\n"},
      {{"a.iso", "--format", "dsf", "--area", "all", "-o", "o", "--em-mask", "x", "--track-only"},
       "extract: --em-mask changes nothing with --format dsf - drop --em-mask\n"},
      {{"a.iso", "--format", "edit-master", "--area", "all", "-o", "o", "--file-mask", "x"},
       "extract: --file-mask changes nothing with --format edit-master - drop --file-mask\n"},
      {{"a.iso", "--format", "dsf", "--area", "all", "-o", "o", "--track-only"},
       "extract: --track-only changes nothing with --format dsf - drop --track-only\n"},
      {{"a.iso", "--format", "edit-master-dst", "--area", "all", "-o", "o", "--track-only"},
       "extract: --track-only changes nothing with --format edit-master-dst - drop --track-only\n"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args{"extract"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const auto r = run_cli(args);
    SCOPED_TRACE(row.err);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(r.out, "");
  }

  // Missing required options name what to give, then show the usage.
  struct Missing {
    std::vector<std::string> args;
    std::string first_line;
  };
  for (const Missing& m : std::vector<Missing>{
           {{"--format", "dsf"}, "extract: specify the path to the .iso image"},
           {{"a.iso", "--area", "all", "-o", "o"},
            "extract: specify --format <dsf|dsdiff|dsdiff-dst|edit-master|edit-master-dst>"},
           {{"a.iso", "--format", "dsf", "-o", "o"}, "extract: specify --area <stereo|mch|all>"},
           {{"a.iso", "--format", "dsf", "--area", "all"}, "extract: specify -o <dir>"}}) {
    std::vector<std::string> args{"extract"};
    args.insert(args.end(), m.args.begin(), m.args.end());
    const auto r = run_cli(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, m.first_line + "\n\n");
    EXPECT_TRUE(r.out.starts_with("orvisk-cli - read and extract data from a SACD image")) << r.out.substr(0, 80);
  }
}

TEST(ExtractE2e, ImageAndDiscRefusals) {
  Scene s(titled_disc(2, false));
  const std::string missing = (s.dir / "none.iso").string();
  // A missing image is reported before a bad mask.
  const auto gone = run_cli({"extract", missing, "--format", "dsf", "--area", "all", "-o", s.out, "--folder-mask",
                             "%albumname%"});
  EXPECT_EQ(gone.code, 1);
  EXPECT_TRUE(gone.err.starts_with("extract: could not read the image: ")) << gone.err;

  const std::string text = (s.dir / "notes.iso").string();
  std::ofstream(text) << std::string(70000, 'x');
  const auto not_sacd = run_cli({"extract", text, "--format", "dsf", "--area", "all", "-o", s.out});
  EXPECT_EQ(not_sacd.code, 1);
  EXPECT_EQ(not_sacd.err, "extract: file not recognised as a SACD image\n");

  const auto mch = run_cli(s.args({"--format", "dsf", "--area", "mch"}));
  EXPECT_EQ(mch.code, 1);
  EXPECT_EQ(mch.err, "extract: the disc has no requested area (mch)\n");

  struct MaskRow {
    std::string flag, mask, err;
    int code;
  };
  for (const MaskRow& m : std::vector<MaskRow>{
           {"--folder-mask", "%albumname%", "the mask holds a variable that does not exist: %albumname%\n", 2},
           {"--file-mask", "%track% %Title%", "the mask holds a variable that does not exist: %Title%\n", 2},
           {"--file-mask", "%track% - %title% 100%% 5%", "", 0}}) {
    const auto r = run_cli(s.args({"--format", "dsf", "--area", "stereo", "--dry-run", m.flag, m.mask}));
    EXPECT_EQ(r.code, m.code) << m.mask;
    EXPECT_EQ(r.err, m.err);
  }
  EXPECT_FALSE(fs::exists(s.out));
}

// The selection is read against each area, in disc-wide numbers.
TEST(ExtractE2e, TrackSelectionPerArea) {
  kit::DiscSpec spec = titled_disc(2, true);
  Scene s(spec);
  const auto r = run_cli(s.args({"--format", "dsf", "--area", "all", "--track", "3"}));
  EXPECT_EQ(r.code, 2);
  orvisk::i18n::ACTIVE.set("en");
  EXPECT_EQ(r.err, "extract: " + ex::parse_track_selection("3", 0, 2).error() + "\n");
  EXPECT_FALSE(fs::exists(s.out));

  kit::DiscSpec offset = titled_disc(0, false);
  offset.stereo->track_offset = 10;
  Scene o(offset);
  const auto low = run_cli(o.args({"--format", "dsf", "--area", "stereo", "--track", "3"}));
  EXPECT_EQ(low.code, 2);
  EXPECT_EQ(low.err, "extract: " + ex::parse_track_selection("3", 10, 3).error() + "\n");
  EXPECT_NE(low.err.find("11"), std::string::npos) << low.err;
  const auto twelve = run_cli(o.args({"--format", "dsf", "--area", "stereo", "--track", "12"}));
  ASSERT_EQ(twelve.code, 0) << twelve.err;
  EXPECT_EQ(twelve.err, "  (track 12) 1 of 1 ...\n");
  EXPECT_EQ(names_in(o.area_folder("Stereo [DSF]")), std::vector<std::string>{"12 - Interlude in Zeros.dsf"});
}

// Every format from a plain-DSD stereo area, a DST stereo area and a DST
// six-channel area: names, lines, and what ffprobe reads in the files.
TEST(ExtractE2e, EveryFormatOfEachKindOfArea) {
  const Scene both(titled_disc(2, true));
  const Scene dst(titled_disc(0, false));
  struct AreaRow {
    const Scene* scene;
    std::string word, variant;
    bool plain;
    int channels;
    std::vector<std::string> stems;
    std::vector<int> frames;
  };
  const std::vector<AreaRow> areas = {
      {&both, "stereo", "Stereo", true, 2, {"01 - Overture", "02 - Interlude in Zeros", "03 - Finale"}, {6, 5, 4}},
      {&dst, "stereo", "Stereo", false, 2, {"01 - Overture", "02 - Interlude in Zeros", "03 - Finale"}, {6, 5, 4}},
      {&both, "mch", "Multichannel", false, 6, {"01 - Overture", "02 - Interlude in Zeros"}, {4, 3}},
  };
  struct FormatRow {
    std::string word, label, codec;
    bool em;
  };
  const std::vector<FormatRow> formats = {{"dsf", "DSF", "dsd_lsbf_planar", false},
                                          {"dsdiff", "DFF-DSD", "dsd_msbf", false},
                                          {"dsdiff-dst", "DFF-DST", "dst", false},
                                          {"edit-master", "", "", true},
                                          {"edit-master-dst", "Edit Master DST", "dst", true}};
  for (const AreaRow& area : areas) {
    for (const FormatRow& format : formats) {
      SCOPED_TRACE(area.word + (area.plain ? " plain " : " dst ") + format.word);
      std::vector<std::string> args = area.scene->args({"--format", format.word, "--area", area.word, "--overwrite"});
      const bool dst_out = format.word == "dsdiff-dst" || format.word == "edit-master-dst";
      if (dst_out) args.insert(args.end(), {"--compression", "turbo"});
      const auto r = run_cli(args);
      ASSERT_EQ(r.code, 0) << r.err;
      const std::string label =
          format.word == "edit-master" ? (area.plain ? "Edit Master DSD" : "Edit Master DST") : format.label;
      const fs::path folder = area.scene->area_folder(area.variant + " [" + label + "]");
      const std::size_t files = format.em ? 1 : area.stems.size();
      std::string progress;
      for (std::size_t k = 1; k <= files; ++k) {
        progress += "  track " + std::to_string(k) + " of " + std::to_string(files) + " ...\n";
      }
      if (dst_out && !area.plain) {
        progress += "The compression level (--compression) was not applied: the sound in this area is already DST and "
                    "was copied as it is.\n";
      }
      EXPECT_EQ(r.err, progress);
      const std::string head = "Extracted: " + std::to_string(files) + (files == 1 ? " file" : " files") + " -> " +
                               folder.string() + "\n";
      ASSERT_TRUE(r.out.starts_with(head)) << r.out;
      std::smatch m;
      const std::string rest = r.out.substr(head.size());
      ASSERT_TRUE(std::regex_match(rest, m, kDone)) << rest;
      EXPECT_EQ(m[1].str(), std::to_string(files));

      const std::string codec = format.word == "edit-master" ? (area.plain ? "dsd_msbf" : "dst") : format.codec;
      const std::string ext = format.word == "dsf" ? ".dsf" : ".dff";
      std::vector<std::string> want_names;
      if (format.em) {
        want_names = {"Edit Master.dff"};
      } else {
        for (const auto& stem : area.stems) want_names.push_back(stem + ext);
      }
      EXPECT_EQ(names_in(folder), want_names);
      const fs::path second = folder / want_names[format.em ? 0 : 1];
      // One ffprobe run for both: its stream line comes before its format line.
      const std::vector<std::string> probed =
          cli_test::lines_of(probe(second, "stream=codec_name,sample_rate,channels:format=duration"));
      ASSERT_EQ(probed.size(), 2u) << second;
      EXPECT_EQ(probed[0], codec + ",352800," + std::to_string(area.channels));
      const int frames = format.em ? [&] {
        int t = 0;
        for (int f : area.frames) t += f;
        return t;
      }()
                                   : area.frames[1];
      const double seconds = std::stod(probed[1]);
      // A DSF file's sound is stored in whole blocks of 4096 bytes per channel.
      const double slack = format.word == "dsf" ? 4096 * 8 / 2822400.0 : 0.5 / 75;
      EXPECT_NEAR(seconds, frames / 75.0, slack) << second;
    }
  }
}

TEST(ExtractE2e, DryRunListsEveryFileAndWritesNothing) {
  const Scene s(titled_disc(2, true));
  const fs::path stereo = s.area_folder("Stereo [DSF]");
  struct Area {
    std::string sub;
    std::vector<std::string> files;
  };
  struct Row {
    std::vector<std::string> more;
    std::string album;
    std::vector<Area> areas;
  };
  const std::string sanitized = sacd_desktop::names::sanitize_component("A/B: C");
  const std::vector<Row> rows = {
      {{"--format", "dsf", "--area", "all"},
       kAlbum,
       {{"Stereo [DSF]", {"01 - Overture.dsf", "02 - Interlude in Zeros.dsf", "03 - Finale.dsf"}},
        {"Multichannel [DSF]", {"01 - Overture.dsf", "02 - Interlude in Zeros.dsf"}}}},
      {{"--format", "dsf", "--area", "stereo", "--track", "3,2"},
       kAlbum,
       {{"Stereo [DSF]", {"02 - Interlude in Zeros.dsf", "03 - Finale.dsf"}}}},
      {{"--format", "edit-master", "--area", "stereo"}, kAlbum, {{"Stereo [Edit Master DSD]", {"Edit Master.dff"}}}},
      {{"--format", "edit-master", "--area", "mch"}, kAlbum, {{"Multichannel [Edit Master DST]", {"Edit Master.dff"}}}},
      {{"--format", "dsdiff", "--area", "mch", "--album-name", "A/B: C", "--folder-mask", "%album%"},
       sanitized,
       {{"Multichannel [DFF-DSD]", {"01 - Overture.dff", "02 - Interlude in Zeros.dff"}}}},
      {{"--format", "dsdiff", "--area", "stereo", "--album-name", "   "},
       kAlbum,
       {{"Stereo [DFF-DSD]", {"01 - Overture.dff", "02 - Interlude in Zeros.dff", "03 - Finale.dff"}}}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> more = row.more;
    more.push_back("--dry-run");
    const auto r = run_cli(s.args(more));
    SCOPED_TRACE(row.areas.front().sub);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string want = "What extracting would produce - nothing has been written.\n"
                       "  Album folder  " + row.album + "\n";
    for (const Area& area : row.areas) {
      want += "  Subfolder     " + area.sub + "\n";
      want += "  Full path     " + (fs::path(s.out) / row.album / area.sub).string() + "\n";
      for (const auto& file : area.files) want += "  File          " + file + "\n";
    }
    EXPECT_EQ(r.out, want);
  }
  EXPECT_FALSE(fs::exists(s.out));

  // The Russian labels set their own value column.
  const auto ru = run_cli({"--lang", "ru", "extract", s.image, "-o", s.out, "--format", "dsf", "--area", "stereo",
                           "--dry-run"});
  EXPECT_EQ(ru.code, 0) << ru.err;
  const auto lines = cli_test::lines_of(ru.out);
  ASSERT_EQ(lines.size(), 7u) << ru.out;
  EXPECT_EQ(lines[1], "  Папка альбома  " + kAlbum);
  EXPECT_EQ(lines[2], "  Подпапка       Stereo [DSF]");
  EXPECT_EQ(lines[3], "  Полный путь    " + stereo.string());
  EXPECT_EQ(lines[4], "  Файл           01 - Overture.dsf");

  // A file that exists is reported after the listing.
  fs::create_directories(stereo);
  std::ofstream(stereo / "03 - Finale.dsf") << "mine";
  const auto exists = run_cli(s.args({"--format", "dsf", "--area", "stereo", "--dry-run"}));
  EXPECT_EQ(exists.code, 1);
  EXPECT_EQ(cli_test::lines_of(exists.out).size(), 7u);
  EXPECT_EQ(exists.err, "extract: file already exists: " + (stereo / "03 - Finale.dsf").string() + "\n");
  const auto too_long = run_cli(s.args({"--format", "dsf", "--area", "stereo", "--dry-run", "--album-name",
                                        std::string(300, 'a')}));
  EXPECT_EQ(too_long.code, 1);
  EXPECT_EQ(cli_test::lines_of(too_long.out).size(), 7u);
  EXPECT_TRUE(too_long.err.starts_with("extract: ")) << too_long.err;
  EXPECT_EQ(names_in(stereo), std::vector<std::string>{"03 - Finale.dsf"});
}

// Problems found before writing refuse the whole run, both areas, and
// create nothing.
TEST(ExtractE2e, ChecksBeforeWriting) {
  const Scene s(titled_disc(2, true));
  std::ofstream(s.out) << "a file";
  const auto file = run_cli(s.args({"--format", "dsf", "--area", "all"}));
  EXPECT_EQ(file.code, 1);
  EXPECT_EQ(file.err, "extract: not a folder: " + s.out + "\n");
  EXPECT_EQ(file.out, "");
  fs::remove(s.out);

  const fs::path mch = s.area_folder("Multichannel [DFF-DSD]");
  fs::create_directories(mch);
  std::ofstream(mch / "02 - Interlude in Zeros.dff") << "mine";
  const auto second = run_cli(s.args({"--format", "dsdiff", "--area", "all"}));
  EXPECT_EQ(second.code, 1);
  EXPECT_EQ(second.err, "extract: file already exists: " + (mch / "02 - Interlude in Zeros.dff").string() + "\n");
  EXPECT_FALSE(fs::exists(s.area_folder("Stereo [DFF-DSD]")));
  const auto overwrite = run_cli(s.args({"--format", "dsdiff", "--area", "all", "--overwrite"}));
  EXPECT_EQ(overwrite.code, 0) << overwrite.err;
  EXPECT_EQ(names_in(s.area_folder("Stereo [DFF-DSD]")).size(), 3u);
  EXPECT_GT(fs::file_size(mch / "02 - Interlude in Zeros.dff"), 1000u);

  const auto same = run_cli(s.args({"--format", "dsf", "--area", "all", "--file-mask", "%album%"}));
  EXPECT_EQ(same.code, 1);
  EXPECT_EQ(same.err, "extract: tracks 1 and 2 would both be written as Orvisk Sampler.dsf - choose a file mask that "
                      "tells them apart, such as one with %track%. Nothing was extracted.\n");
  EXPECT_FALSE(fs::exists(s.area_folder("Stereo [DSF]")));
}

// The album and area folders are the run's own: a link planted in the
// chosen folder under either name is refused, named, and nothing lands
// where it points. The chosen folder is taken as named, link or not.
TEST(ExtractE2e, ALinkInTheWayOfAFolderTheRunMakesIsNeverFollowed) {
  const Scene s(titled_disc(2, false));
  const fs::path elsewhere = s.dir / "elsewhere";
  const fs::path album = fs::path(s.out) / kAlbum;
  const std::string because = " is a link, not a folder: the files go only into real folders inside the chosen one, "
                              "never through a link. Remove or rename the link, or choose another folder.\n";
  fs::create_directories(elsewhere);
  fs::create_directories(s.out);
  fs::create_directory_symlink(elsewhere, album);
  const auto planted = run_cli(s.args({"--format", "dsf", "--area", "stereo"}));
  EXPECT_EQ(planted.code, 1);
  EXPECT_EQ(planted.err, "extract: " + album.string() + because);
  EXPECT_TRUE(fs::is_empty(elsewhere));

  fs::remove(album);
  fs::create_directory(album);
  fs::create_symlink(elsewhere / "made", album / "Stereo [DSF]");
  const auto dangling = run_cli(s.args({"--format", "dsf", "--area", "stereo"}));
  EXPECT_EQ(dangling.code, 1);
  EXPECT_EQ(dangling.err, "extract: " + (album / "Stereo [DSF]").string() + because);
  EXPECT_TRUE(fs::is_empty(elsewhere));

  fs::remove_all(s.out);
  fs::create_directory_symlink(elsewhere, s.out);
  const auto chosen = run_cli(s.args({"--format", "dsf", "--area", "stereo"}));
  EXPECT_EQ(chosen.code, 0) << chosen.err;
  EXPECT_EQ(names_in(elsewhere / kAlbum / "Stereo [DSF]").size(), 3u);
}

// Titles that look like paths stay names inside the area folder.
TEST(ExtractE2e, TitlesNeverLeaveTheOutputFolder) {
  kit::DiscSpec spec = titled_disc(2, false);
  const char* titles[] = {"../x", "..", "a/b"};
  for (std::size_t k = 0; k < 3; ++k) spec.stereo->tracks[k].text = {{{1, titles[k]}}};
  const Scene s(spec);
  const auto r = run_cli(s.args({"--format", "dsf", "--area", "stereo", "--file-mask", "%title%"}));
  ASSERT_EQ(r.code, 0) << r.err;
  const fs::path folder = s.area_folder("Stereo [DSF]");
  EXPECT_EQ(names_in(folder).size(), 3u);
  EXPECT_EQ(names_in(s.dir.path()), (std::vector<std::string>{"disc.iso", "out"}));
  EXPECT_EQ(names_in(folder.parent_path()), std::vector<std::string>{"Stereo [DSF]"});
}

// A damaged track is skipped and named, the others are written, and the
// run ends with 3; an area that cannot be extracted at all for damaged
// audio ends it with 3 too.
TEST(ExtractE2e, DamagedTrackIsSkipped) {
  kit::DiscSpec spec;
  spec.master.year = 0;
  kit::AudioSpec a;
  a.frame_format = 0;
  a.frames = kit::signal_frames(2, 24, true);
  a.track_frames = {8, 8, 8};
  const kit::LaidAudio probe_laid = kit::lay_audio(a);
  a.defects = {{kit::AudioDefect::Kind::ReservedBit, probe_laid.frames[11].sector, 0}};
  kit::put_audio(*spec.stereo, a);
  const Scene s(spec);
  const auto r = run_cli(s.args({"--format", "dsdiff-dst", "--area", "stereo"}));
  ASSERT_EQ(r.code, 3) << r.err;
  EXPECT_EQ(r.err, "  track 1 of 3 ...\n"
                   "  track 2 of 3 ...\n"
                   "Skipped track 2: blank or corrupt audio (a defect of the rip)\n"
                   "  track 3 of 3 ...\n");
  // Without album text the folder takes the image's name.
  const fs::path folder = fs::path(s.out) / "disc" / "Stereo [DFF-DST]";
  EXPECT_TRUE(r.out.starts_with("Extracted: 2 files -> " + folder.string() + "\n")) << r.out;
  EXPECT_EQ(names_in(folder).size(), 2u);

  for (const std::vector<std::string>& more : {std::vector<std::string>{"--format", "edit-master"},
                                              std::vector<std::string>{"--format", "dsf", "--track", "2"}}) {
    std::vector<std::string> all = more;
    all.insert(all.end(), {"--area", "stereo", "--overwrite"});
    const auto refused = run_cli(s.args(all));
    EXPECT_EQ(refused.code, 3);
    // An Edited Master is one file of the whole area, so the intact tracks can
    // still be had one by one; a per-track run of only the damaged track has
    // none left to offer.
    const std::string expected = more[1] == "edit-master"
                                     ? "extract: could not read this area's audio - some tracks have blank or corrupt audio"
                                     : "extract: no file was written for this area - every track asked for has blank "
                                       "or corrupt audio";
    EXPECT_NE(refused.err.find(expected), std::string::npos) << refused.err;
    std::smatch m;
    EXPECT_TRUE(std::regex_match(refused.out, m, kDone)) << refused.out;
    EXPECT_EQ(m[1].str(), "0");
  }
}

// One damaged Time_Code (moved later, earlier, or repeating the one before)
// or a missing sector inside track 3: the track is named and skipped, every
// other file is byte for byte what the undamaged disc gives, nothing
// unfinished is left, and the run ends with 3. Alone, track 3 leaves
// nothing; an Edited Master of the area is refused.
TEST(ExtractE2e, ADamagedTimeCodeSkipsItsTrack) {
  // Five tracks of 30 frames: track 3 holds frames 60 to 89.
  const kit::AudioSpec good = marked_audio({30, 30, 30, 30, 30});
  const kit::LaidAudio laid = kit::lay_audio(good);
  const std::vector<std::string> formats = {"dsf", "dsdiff"};
  std::map<std::string, std::map<std::string, std::string>> want;
  {
    const Scene clean(untitled_disc(good));
    for (const std::string& format : formats) {
      const auto r = run_cli(clean.args({"--format", format, "--area", "stereo"}));
      ASSERT_EQ(r.code, 0) << r.err;
      auto files = contents(fs::path(clean.out) / "disc" / (format == "dsf" ? "Stereo [DSF]" : "Stereo [DFF-DSD]"));
      ASSERT_EQ(files.size(), 5u);
      std::erase_if(files, [](const auto& f) { return f.first.starts_with("03"); });
      want[format] = std::move(files);
    }
  }
  const auto with_code = [&](std::uint32_t frame, std::uint32_t code) {
    kit::AudioSpec a = good;
    for (std::uint32_t i = 0; i < a.frames.size(); ++i) a.time_codes.push_back(code_of(i));
    a.time_codes[frame] = code_of(code);
    return untitled_disc(a);
  };
  // The sector where frame 75 starts is left out of the area.
  kit::DiscSpec missing = untitled_disc(good);
  {
    kit::Bytes bytes = laid.bytes;
    const std::uint32_t gone = laid.frames[75].sector;
    ASSERT_GE(gone, laid.track_sectors[2]);
    ASSERT_LT(gone, laid.track_sectors[3]);
    bytes.erase(bytes.begin() + std::ptrdiff_t{gone} * 2048, bytes.begin() + std::ptrdiff_t{gone + 1} * 2048);
    missing.stereo->audio = [bytes](const kit::AreaLayout&) { return bytes; };
    missing.stereo->tracks[2].sectors -= 1;
  }
  struct Row {
    const char* name;
    kit::DiscSpec disc;
  };
  const std::vector<Row> rows = {{"a later Time_Code", with_code(75, 100)},
                                 {"an earlier Time_Code", with_code(75, 10)},
                                 {"a repeated Time_Code", with_code(75, 74)},
                                 {"a missing sector", missing}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Scene s(row.disc);
    for (const std::string& format : formats) {
      SCOPED_TRACE(format);
      const auto r = run_cli(s.args({"--format", format, "--area", "stereo"}));
      EXPECT_EQ(r.code, 3) << r.err;
      EXPECT_NE(r.err.find("Skipped track 3: blank or corrupt audio (a defect of the rip)\n"), std::string::npos) << r.err;
      EXPECT_TRUE(r.out.starts_with("Extracted: 4 files -> ")) << r.out;
      const fs::path folder = fs::path(s.out) / "disc" / (format == "dsf" ? "Stereo [DSF]" : "Stereo [DFF-DSD]");
      EXPECT_TRUE(contents(folder) == want[format]) << testing::PrintToString(names_in(folder));

      const std::string alone = s.out + "-alone";
      const auto three = run_cli({"extract", s.image, "-o", alone, "--format", format, "--area", "stereo", "--track", "3"});
      EXPECT_EQ(three.code, 3) << three.err;
      EXPECT_NE(three.err.find("Skipped track 3"), std::string::npos) << three.err;
      EXPECT_TRUE(names_in(fs::path(alone) / "disc" / (format == "dsf" ? "Stereo [DSF]" : "Stereo [DFF-DSD]")).empty());
    }
    const auto em = run_cli(s.args({"--format", "edit-master", "--area", "stereo"}));
    EXPECT_EQ(em.code, 3) << em.err;
    EXPECT_NE(em.err.find("extract: could not read this area's audio"), std::string::npos) << em.err;
    EXPECT_TRUE(names_in(fs::path(s.out) / "disc" / "Stereo [Edit Master DSD]").empty());
  }
}

// A file that takes a track's name while the run writes that track keeps
// it: without --overwrite the finished track never replaces it.
TEST(ExtractE2e, AFileThatAppearsMeanwhileIsKept) {
  const Scene s(untitled_disc(marked_audio({1500, 1500, 1500})));
  const fs::path folder = fs::path(s.out) / "disc" / "Stereo [DSF]";
  cli_test::Background child(s.args({"--format", "dsf", "--area", "stereo"}));
  const std::optional<fs::path> partial = stop_while_writing(child, folder);
  ASSERT_TRUE(partial.has_value()) << "the run ended before a file could be caught being written";
  // "<final name>.<unique suffix>.partial"
  const fs::path taken = partial->parent_path() / partial->stem().stem();
  ASSERT_EQ(taken.extension(), ".dsf");
  std::ofstream(taken) << "mine";
  kill(child.pid(), SIGCONT);
  const auto r = child.wait();
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("file already exists: " + taken.string()), std::string::npos) << r.err;
  EXPECT_EQ(kit::read_file(taken), "mine");
  EXPECT_FALSE(partial_in(folder).has_value());
}

// Ctrl+C (or SIGTERM) in the middle of a run: the file being written is
// removed, the finished ones stay whole, the run says what it kept and
// ends with 128 + the signal's number.
TEST(ExtractE2e, AnInterruptedRunLeavesNoPartialFile) {
  const Scene s(untitled_disc(marked_audio({1500, 1500, 1500})));
  const auto whole = run_cli(s.args({"--format", "dsf", "--area", "stereo"}));
  ASSERT_EQ(whole.code, 0) << whole.err;
  const auto finished = contents(fs::path(s.out) / "disc" / "Stereo [DSF]");
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    const std::string out = s.out + "-" + std::to_string(sig);
    const fs::path folder = fs::path(out) / "disc" / "Stereo [DSF]";
    cli_test::Background child({"extract", s.image, "-o", out, "--format", "dsf", "--area", "stereo"});
    ASSERT_TRUE(stop_while_writing(child, folder).has_value()) << "the run ended before it could be interrupted";
    kill(child.pid(), sig);
    kill(child.pid(), SIGCONT);
    const auto r = child.wait();
    EXPECT_FALSE(r.signalled);
    EXPECT_EQ(r.code, 128 + sig) << r.err;
    EXPECT_FALSE(partial_in(folder).has_value());
    const auto kept = contents(folder);
    for (const auto& [name, bytes] : kept) EXPECT_TRUE(finished.at(name) == bytes) << name;
    EXPECT_TRUE(r.err.ends_with("Stopped: " + std::to_string(kept.size()) + (kept.size() == 1 ? " file was" : " files were") +
                                " finished and kept; nothing unfinished was left behind.\n"))
        << r.err;
  }
}

// The help's verify-extracted example names the folder that its extract
// example writes the files into, for a disc of the examples' album.
TEST(ExtractE2e, HelpExampleChecksTheFolderExtractWrites) {
  const auto help = run_cli({"--help"});
  ASSERT_EQ(help.code, 0);
  const std::regex extract_line(R"(\n  orvisk-cli extract disc\.iso --format dsf --area stereo -o (\S+)\n)");
  const std::regex verify_line(R"re(\n  orvisk-cli verify-extracted disc\.iso (\S+?)/"([^"]+)"\n)re");
  std::smatch e, v;
  ASSERT_TRUE(std::regex_search(help.out, e, extract_line));
  ASSERT_TRUE(std::regex_search(help.out, v, verify_line));
  kit::DiscSpec spec = kit::sample_disc();
  spec.master.texts[0][0] = "Blue Meridian";
  spec.master.texts[0][1] = "Anna Verlaine Quartet";
  spec.master.year = 2004;
  spec.multichannel.reset();
  const Scene s(spec);
  const auto dry = run_cli({"extract", s.image, "--format", "dsf", "--area", "stereo", "-o", e[1].str(), "--dry-run"});
  ASSERT_EQ(dry.code, 0) << dry.err;
  const auto lines = cli_test::lines_of(dry.out);
  ASSERT_GE(lines.size(), 4u) << dry.out;
  ASSERT_TRUE(lines[3].starts_with("  Full path     ")) << dry.out;
  EXPECT_EQ(v[1].str(), e[1].str());
  EXPECT_EQ(v[1].str() + "/" + v[2].str(), lines[3].substr(16));
}

// Tags read by mutagen and sound read by ffmpeg: one track in the three
// per-track formats decodes to the same PCM.
TEST(ExtractE2e, TagsAndSoundOfTrackFiles) {
  kit::DiscSpec spec = titled_disc(2, false);
  spec.stereo->track_offset = 4;
  const Scene s(spec);
  for (const std::string format : {"dsf", "dsdiff", "dsdiff-dst"}) {
    const auto r = run_cli(s.args({"--format", format, "--area", "stereo", "--track", "6"}));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "  (track 6) 1 of 1 ...\n");
  }
  const fs::path dsf = s.area_folder("Stereo [DSF]") / "06 - Interlude in Zeros.dsf";
  const auto read = kit::run_command(std::string(ORVISK_SOURCE_DIR) + "/tests/oracles/mutagen_tags.py read " +
                                     kit::shell_quote(dsf.string()));
  ASSERT_EQ(read.exit_code, 0) << read.output;
  const auto tags = nlohmann::json::parse(read.output);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"TIT2", "Interlude in Zeros"}, {"TPE1", "The Test Kit Ensemble"}, {"TALB", "Orvisk Sampler"},
      {"TPE2", "The Test Kit Ensemble"}, {"TRCK", "6/7"}, {"TSRC", "XXORV2400002"}};
  for (const auto& [frame, text] : want) {
    EXPECT_EQ(tags["tags"].value(frame, nlohmann::json::array()), nlohmann::json::array({text})) << frame;
  }
  EXPECT_EQ(tags["tags"].value("TPOS", nlohmann::json::array()), nlohmann::json::array({"1/1"})) << read.output;
  EXPECT_EQ(tags["txxx"].value("SACD_DISC_TITLE", nlohmann::json::array()),
            nlohmann::json::array({"Orvisk Sampler, Disc 1"}))
      << read.output;
  // A .dff track file carries the same tags.
  for (const char* sub : {"Stereo [DFF-DSD]", "Stereo [DFF-DST]"}) {
    const auto dff = kit::run_command(std::string(ORVISK_SOURCE_DIR) + "/tests/oracles/mutagen_tags.py read " +
                                      kit::shell_quote((s.area_folder(sub) / "06 - Interlude in Zeros.dff").string()));
    ASSERT_EQ(dff.exit_code, 0) << dff.output;
    const auto dff_tags = nlohmann::json::parse(dff.output);
    EXPECT_EQ(dff_tags["tags"], tags["tags"]) << sub;
    EXPECT_EQ(dff_tags["txxx"], tags["txxx"]) << sub;
  }

  std::vector<std::string> pcm;
  for (const fs::path& f : {dsf, s.area_folder("Stereo [DFF-DSD]") / "06 - Interlude in Zeros.dff",
                            s.area_folder("Stereo [DFF-DST]") / "06 - Interlude in Zeros.dff"}) {
    kit::CommandResult result;
    pcm.push_back(kit::ffmpeg_f32(f, s.dir / (f.extension().string() + std::to_string(pcm.size()) + ".f32"), result));
    ASSERT_EQ(result.exit_code, 0) << result.output;
  }
  // ffmpeg starts its DSF decoder from another state: skip the first 16
  // samples of each of the two channels, then compare the common length.
  const std::size_t skip = 16 * 2 * 4;
  const std::size_t common = std::min({pcm[0].size(), pcm[1].size(), pcm[2].size()});
  ASSERT_GT(common, skip + 4000);
  EXPECT_TRUE(pcm[0].compare(skip, common - skip, pcm[1], skip, common - skip) == 0);
  EXPECT_TRUE(pcm[1].substr(0, common) == pcm[2].substr(0, common));

  // The extracted files pass the check of extracted files.
  const auto verified = run_cli({"verify-extracted", s.image, s.area_folder("Stereo [DSF]").string()});
  EXPECT_EQ(verified.code, 0) << verified.out;
  EXPECT_NE(verified.out.find("Files checked: 1. With problems: 0. Unreadable: 0."), std::string::npos) << verified.out;
}

TEST(ExtractE2e, EditedMasterTags) {
  const Scene s(titled_disc(2, false));
  const auto r = run_cli(s.args({"--format", "edit-master", "--area", "stereo"}));
  ASSERT_EQ(r.code, 0) << r.err;
  const fs::path em = s.area_folder("Stereo [Edit Master DSD]") / "Edit Master.dff";
  const std::string tags = probe(em, "format_tags=artist,title,comment");
  EXPECT_NE(tags.find("The Test Kit Ensemble"), std::string::npos) << tags;
  EXPECT_NE(tags.find("Orvisk Sampler"), std::string::npos) << tags;
  std::ifstream in(em, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(bytes.find("SACD-EM disc-2ch"), std::string::npos);
}
