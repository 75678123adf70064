// End-to-end rows through the real programs for what they tell the person
// using them: a headline that agrees with the verdict, outputs that --force
// may and may not replace, a dry run that promises only what the save does,
// a restore preview that shows what --yes would refuse, a dry run of an
// extraction that lists every file, one report per save, values that stay on
// their line, and a sample-image maker that writes no image named "--help".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/raw_frames.hpp"
#include "kit/temp.hpp"
#include "orvisk/i18n.hpp"
#include "run_cli.hpp"
#include "sacd_core/safety/marker.hpp"

namespace true_output_e2e_test {

namespace {

namespace fs = std::filesystem;
using cli_test::file_hash;
using cli_test::lines_of;
using cli_test::run_cli;

constexpr std::uint64_t S = 2048;

const std::vector<std::string> NOBODY = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

// The kit's two-area sample disc with enough audio in its first area for a
// disc fingerprint (the 256 KiB 128 KiB into the audio).
kit::DiscSpec fingerprinted_disc() {
  kit::DiscSpec d = kit::sample_disc();
  for (auto* area : {&d.stereo, &d.multichannel})
    for (auto& t : (*area)->tracks) t.sectors = 80;
  return d;
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

bool has_line(const std::string& text, const std::string& line) {
  const auto lines = lines_of(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool has_line_starting(const std::string& text, const std::string& start) {
  const auto lines = lines_of(text);
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// The value of a labelled row of a dry run ("  Label   value").
std::string value_after(const std::string& line, const std::string& label) {
  return line.substr(line.find_first_not_of(' ', 2 + label.size()));
}

}  // namespace

// A Master TOC copy spoilt in sector 520: the report opens with the verdict
// the exit code gives, in either language, and the image is only read.
TEST(TrueOutput, VerifyOpensWithTheVerdictOfItsExitCode) {
  kit::TempDir dir{"truth-verify"};
  const fs::path good = dir / "good.iso";
  const fs::path spoilt = dir / "spoilt.iso";
  kit::write(kit::conformant_disc(), good);
  kit::write(kit::conformant_disc(), spoilt);
  std::string sector = kit::read_file(spoilt).substr(520 * S, S);
  sector[24] = static_cast<char>(sector[24] ^ 0xFF);
  kit::patch_file(spoilt, 520 * S, sector);
  struct Row {
    fs::path image;
    std::vector<std::string> lang;
    int code;
    std::string headline;
  };
  const std::vector<Row> rows = {
      {good, {}, 0, "Disc verified: OK."},
      {spoilt, {}, 1, "Verification FAILED."},
      {spoilt, {"--lang", "ru"}, 1, "Проверка НЕ ПРОЙДЕНА."},
  };
  for (const Row& row : rows) {
    const auto before = file_hash(row.image);
    std::vector<std::string> args = row.lang;
    args.insert(args.end(), {"verify", row.image.string()});
    const auto r = run_cli(args);
    SCOPED_TRACE(row.headline);
    EXPECT_EQ(r.code, row.code) << r.out;
    EXPECT_EQ(first_line(r.out), row.headline);
    EXPECT_EQ(file_hash(row.image), before);
  }
}

// --force replaces a regular file only: a pipe, a link to a device or to a
// pipe is refused by name for every output a person names, and stays what
// it was.
TEST(TrueOutput, ForceAndOverwriteReplaceRegularFilesOnly) {
  kit::TempDir dir{"truth-force"};
  const fs::path image = dir / "disc.iso";
  kit::write(kit::sample_disc(), image);
  const fs::path raw = dir / "raw2064.iso";
  kit::save(kit::wrap_2064(kit::build(kit::sample_disc()).bytes, 7), raw);
  const fs::path pipe = dir / "pipe.iso";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const fs::path to_null = dir / "null.iso";
  fs::create_symlink("/dev/null", to_null);
  const fs::path to_pipe = dir / "to-pipe.iso";
  fs::create_symlink(pipe, to_pipe);
  const auto image_before = file_hash(image);
  const auto raw_before = file_hash(raw);
  auto unchanged = [&] {
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
    EXPECT_EQ(fs::read_symlink(to_null), "/dev/null");
    EXPECT_EQ(fs::read_symlink(to_pipe), pipe);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(file_hash(image), image_before);
    EXPECT_EQ(file_hash(raw), raw_before);
  };
  const std::string why =
      " (a device, a pipe, a socket or a link to one is never replaced, not even with --force - give the path of an "
      "image file)";
  for (const fs::path& out : {pipe, to_null, to_pipe}) {
    SCOPED_TRACE(out.string());
    const auto edit = run_cli({"edit", image.string(), "--output", out.string(), "--force", "--set", "album-title", "New"});
    EXPECT_EQ(edit.code, 1);
    EXPECT_EQ(edit.err, "edit: the output is not a regular file: " + out.string() + why + "\n");
    const auto dry = run_cli(
        {"edit", image.string(), "--output", out.string(), "-f", "--dry-run", "--set", "album-title", "New"});
    EXPECT_EQ(dry.code, 1);
    EXPECT_TRUE(has_line(dry.out, "    - the output is not a regular file: " + out.string() + why)) << dry.out;
    const auto convert = run_cli({"convert", "--force", raw.string(), out.string()});
    EXPECT_EQ(convert.code, 1);
    EXPECT_EQ(convert.err, "convert: the output is not a regular file: " + out.string() + why + "\n");
    const auto backup = run_cli({"backup", image.string(), out.string()});
    EXPECT_EQ(backup.code, 1);
    EXPECT_EQ(backup.err, "backup: not a folder: " + out.string() + "\n");
    unchanged();
  }

  // A pipe where a track file of the extraction goes: --overwrite does not
  // take it, and the run writes nothing at all.
  const fs::path music = dir / "music";
  const auto listed = run_cli({"extract", image.string(), "--format", "dsf", "--area", "stereo", "-o", music.string(),
                               "--dry-run"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  std::string folder, file;
  for (const auto& l : lines_of(listed.out)) {
    if (l.starts_with("  Full path ")) folder = value_after(l, "Full path");
    if (l.starts_with("  File ") && file.empty()) file = value_after(l, "File");
  }
  ASSERT_FALSE(folder.empty() || file.empty()) << listed.out;
  fs::create_directories(folder);
  const fs::path track_pipe = fs::path(folder) / file;
  ASSERT_EQ(::mkfifo(track_pipe.c_str(), 0644), 0);
  const auto extract = run_cli({"extract", image.string(), "--format", "dsf", "--area", "stereo", "-o",
                                music.string(), "--overwrite"});
  EXPECT_EQ(extract.code, 1);
  EXPECT_EQ(extract.err,
            "extract: not a regular file, so it is not replaced, not even with --overwrite: " + track_pipe.string() +
                "\n");
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(track_pipe)));
  EXPECT_EQ(names_in(folder), std::vector<std::string>{file});
  unchanged();
}

// An image its user may not write: the dry run says the save cannot go
// ahead and why, the save refuses naming the file, and nothing is left
// beside the image. The same for a name too long to leave room for the
// unfinished-write marker, and for a marker's name held by a dangling link.
TEST(TrueOutput, ASaveThatCannotWriteMakesNothing) {
  struct Row {
    const char* what;
    std::string name;
    bool read_only;
    bool dangling_marker;
    std::string refusal;  // with {image} and {marker} filled below
  };
  const std::string nothing = " Nothing was written and no backup was made.";
  const std::vector<Row> rows = {
      {"a read-only image", "disc.iso", true, false,
       "the image {image} cannot be opened for writing (Permission denied) - nothing was written and no backup was "
       "made. Check that the file may be changed (it is not read-only, and its drive takes writes), then try again."},
      {"a 254-byte name", std::string(250, 'n') + ".iso", false, false,
       "the name of the image {image} is too long to save it safely: the unfinished-write marker that sits beside an "
       "image while it is saved ({marker}) would be longer than the file system allows." +
           nothing + " Give the image a shorter name, then try again."},
      {"a dangling link for a marker", "disc.iso", false, true,
       "the image {image} cannot be saved safely: the name its unfinished-write marker takes during a save is held "
       "by something that is not a marker ({marker})." +
           nothing + " Remove that entry, then try again."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    kit::TempDir dir{"truth-unwritable"};
    const fs::path image = dir / row.name;
    kit::write(kit::sample_disc(), image);
    const fs::path marker = sacd_core::marker::marker_path(image);
    if (row.dangling_marker) fs::create_symlink(dir / "nowhere", marker);
    std::vector<std::string> prefix;
    if (row.read_only) {
      // Run as nobody, who owns the folder but may only read the image (CI
      // runs as root, who may write anything).
      ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chown(image.c_str(), 65534, 65534), 0);
      fs::permissions(image, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      prefix = NOBODY;
    }
    std::string refusal = row.refusal;
    refusal.replace(refusal.find("{image}"), 7, image.string());
    if (const auto at = refusal.find("{marker}"); at != std::string::npos)
      refusal.replace(at, 8, row.dangling_marker ? marker.string() : marker.filename().string());
    const auto before = file_hash(image);
    const auto entries = names_in(dir.path());

    const auto dry =
        cli_test::run_cli_under(prefix, {"edit", image.string(), "--dry-run", "--set", "album-title", "New"});
    EXPECT_EQ(dry.code, 1) << dry.out;
    EXPECT_TRUE(has_line(dry.out, "  THE SAVE IS NOT POSSIBLE:")) << dry.out;
    EXPECT_TRUE(has_line(dry.out, "    - " + refusal)) << dry.out;
    EXPECT_FALSE(has_line(dry.out, "  The save can go ahead.")) << dry.out;

    const auto save = cli_test::run_cli_under(prefix, {"edit", image.string(), "--set", "album-title", "New"});
    EXPECT_EQ(save.code, 1);
    EXPECT_EQ(save.err, "edit: " + refusal + "\n");
    EXPECT_EQ(file_hash(image), before);
    EXPECT_EQ(names_in(dir.path()), entries);
  }
}

// A backup of one disc previewed onto another: the preview shows the
// refusal --yes gives, and neither touches the image. A rebuild's full-file
// backup records the disc's fingerprint, so its preview does not warn that
// it carries none. The rebuild's report says only that it rebuilt.
TEST(TrueOutput, RestorePreviewShowsWhatYesRefuses) {
  kit::TempDir dir{"truth-restore"};
  const fs::path ours = dir / "ours.iso";
  const fs::path other = dir / "other.iso";
  const kit::Layout layout = kit::write(fingerprinted_disc(), ours);
  kit::write(fingerprinted_disc(), other);
  // Another disc of the same size: different audio where the fingerprint lies.
  const std::uint64_t window = layout.areas[0].audio_start * S + 131072 + 100;
  kit::patch_file(other, window, std::string_view("\x01\x02\x03\x04", 4));
  const fs::path backups = dir / "backups";
  const auto made = run_cli({"backup", ours.string(), backups.string()});
  ASSERT_EQ(made.code, 0) << made.err;
  const std::string folder = made.out.substr(made.out.find(": ") + 2, made.out.find('\n') - made.out.find(": ") - 2);
  const std::string refusal = "restore: this backup was taken from a different disc, not from the image at " +
                              other.string() + ". Restore aborted; the image was not touched.\n";
  const auto before = file_hash(other);
  const auto preview = run_cli({"restore", folder, "--iso", other.string()});
  EXPECT_EQ(preview.code, 1) << preview.out;
  EXPECT_EQ(preview.err, refusal);
  EXPECT_FALSE(has_line_starting(preview.out, "Preview only")) << preview.out;
  const auto yes = run_cli({"restore", folder, "--iso", other.string(), "--yes"});
  EXPECT_EQ(yes.code, 1);
  EXPECT_EQ(yes.err, refusal);
  EXPECT_EQ(file_hash(other), before);
  // Onto its own disc the preview promises the restore.
  const auto own = run_cli({"restore", folder});
  EXPECT_EQ(own.code, 0) << own.err;
  EXPECT_TRUE(has_line_starting(own.out, "Preview only - nothing was written.")) << own.out;

  // A title that no longer fits: the image is rebuilt.
  const fs::path rebuilt_backups = dir / "rebuilt";
  const auto saved = run_cli({"edit", ours.string(), "--backup", rebuilt_backups.string(), "--set-track", "stereo",
                              "2", "title", std::string(6000, 'x')});
  ASSERT_EQ(saved.code, 0) << saved.err;
  EXPECT_TRUE(has_line(saved.out,
                       "Done: the image was rebuilt (full rewrite) - a new image, checked, replaced the old one."))
      << saved.out;
  EXPECT_FALSE(has_line(saved.out, "Done: the image was edited in place.")) << saved.out;
  EXPECT_FALSE(has_line(saved.out, "  Image rebuilt (full rewrite)")) << saved.out;
  const auto folders = names_in(rebuilt_backups);
  ASSERT_EQ(folders.size(), 1u);
  const fs::path full = rebuilt_backups / folders[0];
  const auto manifest = nlohmann::json::parse(kit::read_file(full / "manifest.json"));
  EXPECT_EQ(manifest["kind"], "full_file");
  EXPECT_TRUE(manifest["fingerprint"].is_object()) << manifest.dump();
  const auto full_preview = run_cli({"restore", full.string()});
  EXPECT_EQ(full_preview.code, 0) << full_preview.err;
  EXPECT_EQ(full_preview.err.find("carries no disc fingerprint"), std::string::npos) << full_preview.err;

  // An edit that keeps every sector in place reports exactly that.
  const auto patched = run_cli({"edit", other.string(), "--set", "album-title", "Harbour"});
  ASSERT_EQ(patched.code, 0) << patched.err;
  EXPECT_TRUE(has_line(patched.out, "Done: the image was edited in place.")) << patched.out;
  EXPECT_TRUE(has_line_starting(patched.out, "  Sectors written: ")) << patched.out;
  EXPECT_FALSE(has_line_starting(patched.out, "Done: the image was rebuilt")) << patched.out;
}

// The dry run of an extraction of both areas lists every file the run then
// writes, area by area.
TEST(TrueOutput, ExtractDryRunListsEveryFile) {
  kit::TempDir dir{"truth-extract"};
  const fs::path image = dir / "disc.iso";
  kit::write(kit::conformant_disc(), image);
  const fs::path music = dir / "music";
  const std::vector<std::string> args = {"extract", image.string(), "--format", "dsf", "--area", "all", "-o",
                                         music.string()};
  std::vector<std::string> dry_args = args;
  dry_args.push_back("--dry-run");
  const auto dry = run_cli(dry_args);
  ASSERT_EQ(dry.code, 0) << dry.err;
  EXPECT_FALSE(fs::exists(music));
  const auto lines = lines_of(dry.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "What extracting would produce - nothing has been written.");
  std::set<fs::path> listed;
  std::vector<std::string> subfolders;
  fs::path folder;
  for (const auto& l : lines) {
    if (l.starts_with("  Subfolder ")) subfolders.push_back(value_after(l, "Subfolder"));
    if (l.starts_with("  Full path ")) folder = value_after(l, "Full path");
    if (l.starts_with("  File ")) listed.insert(folder / value_after(l, "File"));
  }
  EXPECT_EQ(subfolders, (std::vector<std::string>{"Stereo [DSF]", "Multichannel [DSF]"}));
  EXPECT_EQ(listed.size(), 5u) << dry.out;

  const auto run = run_cli(args);
  ASSERT_EQ(run.code, 0) << run.err;
  std::set<fs::path> written;
  for (const auto& e : fs::recursive_directory_iterator(music))
    if (e.is_regular_file()) written.insert(e.path());
  EXPECT_EQ(listed, written);
}

// The help describes what the program does and names paths of this system;
// an Edited Master keeps its area's own coding.
TEST(TrueOutput, UsageDescribesWhatTheProgramDoes) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"--lang", "ru", "--help"}}) {
    const auto r = run_cli(args);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.out.find("D:\\"), std::string::npos) << args[0];
    EXPECT_NE(r.out.find("~/music"), std::string::npos) << args[0];
  }
  const auto en = run_cli({"--help"});
  EXPECT_NE(en.out.find("      edit-master         one .dff Edit Master file per area, in the area's\n"
                        "                          own coding (plain DSD, or DST for a DST area),\n"),
            std::string::npos);
}

// A line feed inside an album title and inside a file name: each stays on
// its line in the scan list and in the description, shown as "[LF]"; the
// JSON form keeps the text as it is.
TEST(TrueOutput, LineFeedsInValuesStayOnTheirLine) {
  kit::TempDir dir{"truth-lf"};
  kit::DiscSpec spec = kit::sample_disc();
  spec.master.texts[0][0] = "Top\nBottom";
  const fs::path image = dir / "two\nlines.iso";
  kit::write(spec, image);
  const std::string shown_path = dir.path().string() + "/two[LF]lines.iso";

  const auto scan = run_cli({"scan", dir.path().string()});
  ASSERT_EQ(scan.code, 0) << scan.err;
  const auto scanned = lines_of(scan.out);
  ASSERT_EQ(scanned.size(), 2u) << scan.out;
  EXPECT_TRUE(scanned[1].starts_with(shown_path + "  The Test Kit Ensemble - Top[LF]Bottom [")) << scanned[1];

  const auto text = run_cli({"describe", image.string(), "--text"});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_TRUE(has_line(text.out, shown_path)) << text.out;
  const auto described = lines_of(text.out);
  EXPECT_TRUE(std::any_of(described.begin(), described.end(),
                          [](const std::string& l) { return l.ends_with(" Top[LF]Bottom"); }))
      << text.out;
  EXPECT_FALSE(std::any_of(described.begin(), described.end(),
                           [](const std::string& l) { return l.starts_with("Bottom") || l.starts_with("lines.iso"); }))
      << text.out;

  const auto json = run_cli({"describe", image.string(), "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_NE(json.out.find("\"Top\\nBottom\""), std::string::npos) << json.out;
}

// The sample-image maker takes a path that does not start with "-" and
// says its usage otherwise, writing nothing.
TEST(TrueOutput, SampleImageMakerTakesOnlyAPath) {
  kit::TempDir dir{"truth-sample"};
  struct Row {
    std::vector<std::string> args;
    int code;
    bool usage_on_stdout;
  };
  const std::vector<Row> rows = {
      {{"--help"}, 0, true}, {{"-h"}, 0, true}, {{"-x"}, 2, false}, {{"--out", "a.iso"}, 2, false}, {{}, 2, false}};
  for (const Row& row : rows) {
    const auto r = cli_test::run_program(ORVISK_SAMPLE_IMAGE_BINARY, row.args, {{}, dir.path().string()});
    SCOPED_TRACE(row.args.empty() ? "(none)" : row.args[0]);
    EXPECT_EQ(r.code, row.code);
    EXPECT_EQ(row.usage_on_stdout ? r.out : r.err, "usage: make_sample_image <output.iso>\n");
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

}  // namespace true_output_e2e_test
