// End-to-end rows for `orvisk-cli extract` that look inside what it wrote:
// Edited Masters read back (texts, EMID, markers against the disc's track
// list), damaged areas, and the system calls that put each file in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "kit/audio.hpp"
#include "kit/image.hpp"
#include "kit/oracle.hpp"
#include "kit/temp.hpp"
#include "orvisk/i18n.hpp"
#include "run_cli.hpp"
#include "sacd_core/audio/container/edit_master_read.hpp"
#include "sacd_core/audio/container/markers.hpp"

using cli_test::run_cli;

namespace {

namespace fs = std::filesystem;
namespace em_read = sacd_core::audio::container::edit_master_read;
namespace markers = sacd_core::audio::container::markers;

std::uint32_t frames_of(const kit::TimeCode& tc) { return tc.minutes * 4500U + tc.seconds * 75U + tc.frames; }

kit::TimeCode tc_of(std::uint32_t frames) {
  return {static_cast<std::uint8_t>(frames / 4500), static_cast<std::uint8_t>(frames / 75 % 60),
          static_cast<std::uint8_t>(frames % 75)};
}

// Audio for `area` with tracks of `counts` frames whose first `pauses`
// frames are the pause before the track in the track list; the tracks keep
// the area's texts.
void give_audio(kit::AreaSpec& area, std::uint8_t format, std::uint8_t channels, std::vector<std::uint32_t> counts,
                const std::vector<std::uint32_t>& pauses) {
  const std::vector<kit::TrackSpec> texts = area.tracks;
  kit::put_audio(area, kit::signal_audio(format, channels, std::move(counts)));
  for (std::size_t k = 0; k < area.tracks.size(); ++k) {
    if (k < texts.size()) area.tracks[k].text = texts[k].text;
    area.tracks[k].indexes.clear();
    area.tracks[k].pause_frames = pauses[k];
    area.tracks[k].duration = tc_of(frames_of(area.tracks[k].duration) - pauses[k]);
  }
}

// The sample disc with four distinct album texts (so that each Edited
// Master text shows which one it was taken from), a plain-DSD stereo area
// and a DST six-channel area, both with pauses before tracks. `long_tracks`
// makes every track last at least the second a track needs to be read back
// from markers; otherwise tracks have a few frames.
kit::DiscSpec pausing_disc(bool long_tracks) {
  kit::DiscSpec d = kit::sample_disc();
  kit::MasterStrings& en = d.master.texts[0];
  en[0] = "Album Title";
  en[1] = "Album Artist";
  en[8] = "Disc Title";
  en[9] = "Disc Artist";
  const std::uint32_t base = long_tracks ? 75 : 0;
  give_audio(*d.stereo, 2, 2, {base + 6, base + 5, base + 4}, {1, 0, 2});
  give_audio(*d.multichannel, 0, 6, {base + 5, base + 6}, {0, 3});
  return d;
}

// The windows the area's track list gives: each track starts after the
// previous one's end plus its pause, and lasts its duration.
std::vector<markers::TrackWindow> toc_windows(const kit::AreaSpec& area) {
  std::vector<markers::TrackWindow> out;
  std::uint32_t end = 0;
  for (const kit::TrackSpec& t : area.tracks) {
    const std::uint32_t start = end + t.pause_frames;
    out.push_back({start, frames_of(t.duration), t.pause_frames});
    end = start + frames_of(t.duration);
  }
  return out;
}

std::string probe_tag(const fs::path& file, const std::string& tag) {
  auto r = kit::run_command("ffprobe -v error -show_entries format_tags=" + tag + " -of default=nw=1:nk=1 " +
                            kit::shell_quote(file.string()));
  if (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
  return r.output;
}

// Every file under `root`, by its full path.
std::set<std::string> files_under(const fs::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
    if (e.is_regular_file()) out.insert(e.path().string());
  }
  return out;
}

}  // namespace

// An Edited Master of each kind of area and each Edited Master format, read
// back: the texts ffprobe finds, the EMID, and markers that give back the
// disc's tracks with their pauses.
TEST(ExtractEmE2e, EditedMasterCarriesTextsEmidAndTheDiscsTracks) {
  const kit::DiscSpec spec = pausing_disc(true);
  kit::TempDir dir("extract-em-e2e");
  const fs::path image = dir / "concert.iso";
  kit::write(spec, image);
  const fs::path out = dir / "out";
  struct Row {
    std::string area, format, folder;
    const kit::AreaSpec* spec;
    int channels;
    bool dst;
  };
  const std::vector<Row> rows = {
      {"stereo", "edit-master", "Stereo [Edit Master DSD]", &*spec.stereo, 2, false},
      {"stereo", "edit-master-dst", "Stereo [Edit Master DST]", &*spec.stereo, 2, true},
      {"mch", "edit-master", "Multichannel [Edit Master DST]", &*spec.multichannel, 6, true},
      {"mch", "edit-master-dst", "Multichannel [Edit Master DST]", &*spec.multichannel, 6, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.area + " " + row.format);
    std::vector<std::string> args{"extract", image.string(), "-o", out.string(), "--area", row.area,
                                  "--format", row.format, "--overwrite"};
    if (row.format == "edit-master-dst") args.insert(args.end(), {"--compression", "turbo"});
    const auto r = run_cli(args);
    ASSERT_EQ(r.code, 0) << r.err;
    // One album folder; in it, the area's folder holds the one file.
    const auto files = files_under(out);
    const auto found = std::ranges::find_if(
        files, [&](const std::string& f) { return f.ends_with("/" + row.folder + "/Edit Master.dff"); });
    ASSERT_NE(found, files.end());
    const fs::path file = *found;
    EXPECT_EQ(file.parent_path().parent_path().parent_path(), out);
    EXPECT_EQ(files_under(file.parent_path()), std::set<std::string>{file.string()});

    // The file's own texts: the disc artist before the album artist, the
    // album title, and the disc title in the comment. The comment is a file
    // history remark, which ffprobe names general_remark.
    EXPECT_EQ(probe_tag(file, "artist"), "Disc Artist");
    EXPECT_EQ(probe_tag(file, "title"), "Album Title");
    EXPECT_EQ(probe_tag(file, "general_remark"), "Extracted from SACD: Disc Title");

    const auto em = em_read::read_edit_master(file);
    ASSERT_TRUE(em.has_value()) << em.error().debug();
    EXPECT_EQ(em->channel_count, row.channels);
    EXPECT_EQ(em->dst, row.dst);
    const std::string emid(em->emid.begin(), em->emid.end());
    EXPECT_EQ(emid, "SACD-EM concert-" + std::to_string(row.channels) + "ch");
    std::uint32_t area_frames = 0;
    for (const auto& t : row.spec->tracks) area_frames += t.pause_frames + frames_of(t.duration);
    EXPECT_EQ(em->frames, area_frames);
    const auto windows = markers::markers_to_tracks(em->markers, em->frames);
    ASSERT_TRUE(windows.has_value()) << windows.error().debug();
    EXPECT_EQ(*windows, toc_windows(*row.spec));
  }
}

namespace {

// A DST stereo area of three tracks of 8 frames, no album text, with a
// damaged sector under each frame of `damaged` (frame numbers in the area).
kit::DiscSpec damaged_disc(const std::vector<std::size_t>& damaged) {
  kit::DiscSpec spec;
  kit::AudioSpec a = kit::signal_audio(0, 2, {8, 8, 8});
  const kit::LaidAudio laid = kit::lay_audio(a);
  for (std::size_t f : damaged) a.defects.push_back({kit::AudioDefect::Kind::ReservedBit, laid.frames[f].sector, 0});
  kit::put_audio(*spec.stereo, a);
  return spec;
}

// The detail of a refusal line of the sentence `key`, or nullopt when `line`
// is not one.
std::optional<std::string> corrupt_detail(const std::string& line, const std::string& key) {
  orvisk::i18n::ACTIVE.set("en");
  const std::string marker = "\x01";
  const std::string sentence = orvisk::i18n::t_args(key, {{"err", marker}});
  const std::string head = "extract: " + sentence.substr(0, sentence.find(marker));
  const std::string tail = sentence.substr(sentence.find(marker) + 1) + "\n";
  if (!line.starts_with(head) || !line.ends_with(tail) || line.size() <= head.size() + tail.size()) return std::nullopt;
  return line.substr(head.size(), line.size() - head.size() - tail.size());
}

}  // namespace

// Damage an area cannot be extracted around: an Edited Master of a damaged
// area, and a per-track run where every selected track is damaged, which
// names each skipped track before it refuses. Neither leaves a file. Only the
// Edited Master is told to extract the intact tracks one by one: a per-track
// run has none left.
TEST(ExtractEmE2e, DamagedAreasAreRefusedAfterTheSkippedLines) {
  struct Row {
    std::vector<std::size_t> damaged;
    std::vector<std::string> more;
    std::string skipped;  // the lines before the refusal
    std::string key;      // the refusal's sentence
  };
  const std::string skip = ": blank or corrupt audio (a defect of the rip)\n";
  const std::string whole = "extract.corrupt_audio";
  const std::string each = "extract.no_intact_track";
  const std::vector<Row> rows = {
      {{11}, {"--format", "edit-master"}, "", whole},
      {{3, 11, 19}, {"--format", "edit-master-dst", "--compression", "fast"}, "", whole},
      {{3, 11, 19}, {"--format", "dsf"}, "Skipped track 1" + skip + "Skipped track 2" + skip + "Skipped track 3" + skip,
       each},
      {{3, 11, 19}, {"--format", "dsdiff-dst", "--track", "1,3"}, "Skipped track 1" + skip + "Skipped track 3" + skip,
       each},
  };
  kit::TempDir dir("extract-em-damage");
  std::map<std::vector<std::size_t>, std::string> images;
  for (const Row& row : rows) {
    if (images.contains(row.damaged)) continue;
    const std::string image = (dir / ("disc" + std::to_string(images.size()) + ".iso")).string();
    kit::write(damaged_disc(row.damaged), image);
    images[row.damaged] = image;
  }
  // Per image, the detail of each refusal: the per-track refusal carries the
  // first damaged span's error, the same one the strict read of an Edited
  // Master stops at.
  std::map<std::vector<std::size_t>, std::set<std::string>> details;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const Row& row = rows[k];
    SCOPED_TRACE(row.more[1] + " with " + std::to_string(row.damaged.size()) + " damaged");
    const fs::path out = dir / ("out" + std::to_string(k));
    std::vector<std::string> args{"extract", images[row.damaged], "-o", out.string(), "--area", "stereo"};
    args.insert(args.end(), row.more.begin(), row.more.end());
    const auto r = run_cli(args);
    // Damaged audio ends the run with 3, and its summary counts no file.
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(r.out.starts_with("Done: 0 files")) << r.out;
    std::string err;  // without the progress lines
    for (const std::string& line : cli_test::lines_of(r.err))
      if (!(line.starts_with("  ") && line.ends_with(" ..."))) err += line + "\n";
    ASSERT_TRUE(err.starts_with(row.skipped)) << r.err;
    const auto detail = corrupt_detail(err.substr(row.skipped.size()), row.key);
    ASSERT_TRUE(detail.has_value()) << r.err;
    details[row.damaged].insert(*detail);
    EXPECT_EQ(files_under(out), std::set<std::string>{});
    // An Edited Master is refused before its folder is made.
    if (row.skipped.empty()) {
      EXPECT_FALSE(fs::exists(out));
    }
  }
  for (const auto& [damaged, seen] : details) EXPECT_EQ(seen.size(), 1u) << damaged.size() << " damaged";
}

namespace {

// One system call of an strace log written with -ttt.
struct Call {
  double time = 0;
  std::string line;
};

// The calls of every thread's log `prefix`.<tid>, in time order.
std::vector<Call> traced_calls(const fs::path& folder, const std::string& prefix) {
  std::vector<Call> calls;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (!e.path().filename().string().starts_with(prefix + ".")) continue;
    std::ifstream in(e.path());
    std::string line;
    while (std::getline(in, line)) {
      const auto space = line.find(' ');
      if (space == std::string::npos) continue;
      calls.push_back({std::stod(line.substr(0, space)), line.substr(space + 1)});
    }
  }
  std::stable_sort(calls.begin(), calls.end(), [](const Call& a, const Call& b) { return a.time < b.time; });
  return calls;
}

}  // namespace

// Each file reaches its final name only complete and on the device: it is
// created exclusively under a temporary name, synced, and renamed onto its
// name; no file is ever opened for writing under its final name.
TEST(ExtractEmE2e, EveryFileIsCreatedSyncedThenRenamed) {
  if (kit::run_command("strace -f -o /dev/null true").exit_code != 0) {
    GTEST_SKIP() << "strace cannot trace processes in this container";
  }
  kit::TempDir dir("extract-em-strace");
  const std::string image = (dir / "disc.iso").string();
  kit::write(pausing_disc(false), image);
  const fs::path out = dir / "out";
  const fs::path logs = dir / "logs";
  fs::create_directory(logs);
  struct Row {
    std::vector<std::string> more;
    std::size_t files;
  };
  // Track files from a plain area (the encoder's spill file lives in the
  // output folder too) and a DST area, and an Edited Master.
  const std::vector<Row> rows = {{{"--format", "dsdiff-dst", "--area", "all", "--compression", "turbo"}, 5},
                                 {{"--format", "dsf", "--area", "mch"}, 2},
                                 {{"--format", "edit-master", "--area", "stereo"}, 1}};
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const Row& row = rows[k];
    SCOPED_TRACE(row.more[1]);
    const std::string prefix = "trace" + std::to_string(k);
    std::vector<std::string> args{"extract", image, "-o", out.string()};
    args.insert(args.end(), row.more.begin(), row.more.end());
    const auto before = files_under(out);
    // LeakSanitizer's exit check cannot run under a tracer.
    const auto r = cli_test::run_cli_under(
        {"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-ff", "-qq", "-ttt", "-s", "4096", "-e",
         "trace=openat,open,creat,close,fsync,fdatasync,rename,renameat,renameat2", "-o", (logs / prefix).string()},
        args);
    ASSERT_EQ(r.code, 0) << r.err;
    std::set<std::string> written;
    for (const auto& f : files_under(out)) {
      if (!before.contains(f)) written.insert(f);
    }
    ASSERT_EQ(written.size(), row.files);

    // Per file: what happened to it, in order.
    std::map<std::string, std::vector<std::string>> story;
    std::map<std::string, std::string> open_fds;  // fd -> path (files and the folders they are made in)
    // A name opened or renamed inside an open folder, as the path it had then.
    const auto at = [&](const std::string& folder, const std::string& name) {
      return folder.empty() || folder == "AT_FDCWD" ? name : open_fds[folder] + "/" + name;
    };
    const std::regex open_re(R"re(^open(?:at)?\((?:(AT_FDCWD|\d+), )?"([^"]*)", ([A-Z_|]+).*\) = (\d+)$)re");
    const std::regex sync_re(R"re(^f(?:data)?sync\((\d+)\) += 0$)re");
    const std::regex close_re(R"re(^close\((\d+)\) += 0$)re");
    const std::regex rename_re(
        R"re(^rename(?:at2?)?\((?:(AT_FDCWD|\d+), )?"([^"]*)", (?:(AT_FDCWD|\d+), )?"([^"]*)".*\) = 0$)re");
    for (const Call& call : traced_calls(logs, prefix)) {
      std::smatch m;
      if (std::regex_match(call.line, m, open_re)) {
        const std::string path = at(m[1], m[2]), flags = m[3];
        open_fds[m[4]] = path;
        if (flags.find("O_CREAT") == std::string::npos && flags.find("O_WRONLY") == std::string::npos &&
            flags.find("O_RDWR") == std::string::npos) {
          continue;
        }
        const bool exclusive = flags.find("O_CREAT") != std::string::npos && flags.find("O_EXCL") != std::string::npos;
        story[path].push_back(exclusive ? "create" : "open for writing");
      } else if (std::regex_match(call.line, m, sync_re)) {
        if (open_fds.contains(m[1])) story[open_fds[m[1]]].push_back("sync");
      } else if (std::regex_match(call.line, m, close_re)) {
        open_fds.erase(m[1]);
      } else if (std::regex_match(call.line, m, rename_re)) {
        const std::string from = at(m[1], m[2]), to = at(m[3], m[4]);
        story[from].push_back("rename");
        story[to].push_back("renamed onto from " + from);
      }
    }
    for (const std::string& final_path : written) {
      SCOPED_TRACE(final_path);
      ASSERT_EQ(story[final_path].size(), 1u) << "the final name is only ever renamed onto";
      const std::string from = story[final_path][0].substr(std::string("renamed onto from ").size());
      EXPECT_TRUE(from.starts_with(final_path + ".") && from.ends_with(".partial")) << from;
      EXPECT_EQ(story[from], (std::vector<std::string>{"create", "sync", "rename"}));
    }
    // No temporary file is left behind.
    for (const auto& [path, events] : story) {
      if (path.ends_with(".partial")) {
        EXPECT_FALSE(fs::exists(path)) << path;
      }
    }
  }
}
