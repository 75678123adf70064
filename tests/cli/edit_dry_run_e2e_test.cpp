// The edit command's dry run through the real program: it agrees with the
// save it stands for and writes nothing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../sacd_core/fs/fs_support.hpp"
#include "kit/bridge.hpp"
#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "run_cli.hpp"
#include "sacd_core/image/read.hpp"
#include "sacd_core/records/track_text.hpp"
#include "sacd_core/text/utf8.hpp"

namespace {

namespace fs = std::filesystem;
using cli_test::file_hash;
using cli_test::lines_of;
using cli_test::run_cli;

// Bytes per sector, the unit for every conversion here between sector counts and byte lengths:
// image growth, audio offsets and the size of the track text.
constexpr std::uint64_t S = 2048;

// A one- or two-area disc with room behind its audio, optionally with the
// bridge file system laid over it.
kit::DiscSpec disc(bool bridge) {
  // Both areas are dereferenced below without a test, so this relies on the sample disc having a
  // stereo and a multichannel area. The track lengths have to be set before the bridge is added,
  // because its spec is computed from `d`.
  kit::DiscSpec d = kit::sample_disc();
  for (auto* area : {&d.stereo, &d.multichannel})
    for (auto& t : (*area)->tracks) t.sectors = 80;
  if (!bridge) return d;
  auto added = kit::add_bridge(d, kit::whole_disc_bridge_spec(d));
  // An ASSERT macro returns void and cannot be used in a function that returns a value. A failure
  // here is therefore recorded, and the disc is still returned.
  EXPECT_TRUE(added.has_value()) << (added ? "" : added.error());
  return d;
}

// Anything beside the image counts, whatever its name, but only directly in `dir`. Paths are
// compared as written, so `img` must be built from the same `dir` path that is iterated.
bool leaves_nothing(const fs::path& dir, const fs::path& img) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path() != img) return false;
  return true;
}

// Takes the size of the first Track_Text region in TOC-1, in whole sectors, or 0 if there is none.
std::uint64_t track_text_sectors(const sacd_core::read::DiscArea& area) {
  for (const auto& r : area.toc_1)
    if (r.get_if<sacd_core::track_text::TrackText>()) return r.byte_len() / S;
  return 0;
}

// The value of a labelled report line, and where it starts in characters.
std::pair<std::string, std::size_t> labelled(const std::vector<std::string>& lines, const std::string& label) {
  for (const auto& l : lines)
    if (l.starts_with("  " + label + " ")) {
      // The search starts after the two-space indent and the label: for "The image will grow by",
      // 22 characters long, at offset 24. The second result counts decoded characters because a
      // Cyrillic letter takes two bytes in UTF-8, so byte offsets would not show the column.
      const auto at = l.find_first_not_of(' ', 2 + label.size());
      return {l.substr(at), sacd_core::utf8::decode(l.substr(0, at)).size()};
    }
  // A missing line gives an empty value, which the caller reads as no growth.
  return {"", 0};
}

}  // namespace

// Every plan that saves: the dry run says so and writes nothing, then the
// real save does what the dry run said, growth included.
TEST(EditDryRun, AgreesWithTheSaveAndWritesNothing) {
  // `args` is appended to the edit command as it stands. Its last element must be the new title in
  // rows that rebuild the image, since the read-back compares against `args.back()`.
  struct Row {
    const char* what;
    bool bridge;
    std::vector<std::string> args;
  };
  const Row rows[] = {
      {"a disc text", false, {"--set", "album-title", "Harbour"}},
      {"a track title", false, {"--set-track", "stereo", "2", "title", "Slow Water"}},
      {"a title that no longer fits", false, {"--set-track", "stereo", "2", "title", std::string(6000, 'x')}},
      {"the same on a bridge image", true, {"--set-track", "stereo", "2", "title", std::string(6000, 'x')}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    kit::TempDir dir{"edit-dry"};
    const fs::path img = dir / "disc.iso";
    // The layout keeps where the audio lay in the source, which is needed later to cut it out of
    // the original bytes.
    const kit::Layout layout = kit::write(disc(row.bridge), img);
    const std::string original = kit::read_file(img);
    // The flag sits at index 2, and the erase before the real save depends on that position.
    std::vector<std::string> args{"edit", img.string(), "--dry-run"};
    args.insert(args.end(), row.args.begin(), row.args.end());

    const auto dry = run_cli(args);
    ASSERT_EQ(dry.code, 0) << dry.out << dry.err;
    const auto report = lines_of(dry.out);
    ASSERT_GE(report.size(), 4u) << dry.out;
    EXPECT_EQ(report[0], "What a save would change - nothing has been written.");
    EXPECT_EQ(report[1], "");
    EXPECT_TRUE(std::find(report.begin(), report.end(), "  The save can go ahead.") != report.end()) << dry.out;
    // Compared inside EXPECT_TRUE so that a failure does not print two whole images.
    EXPECT_TRUE(kit::read_file(img) == original);
    EXPECT_TRUE(leaves_nothing(dir.path(), img)) << "a backup, marker or temporary file was left";
    const auto [grow, column] = labelled(report, "The image will grow by");
    // Without a growth line the expected growth stays zero. Otherwise `stoull` reads the leading
    // digits and stops at the space, so "60 sectors" gives 60.
    std::uint64_t grow_sectors = 0;
    if (!grow.empty()) grow_sectors = std::stoull(grow);

    // Dropping only the flag makes the save run exactly the plan that was just reported.
    args.erase(args.begin() + 2);
    const auto saved = run_cli(args);
    ASSERT_EQ(saved.code, 0) << saved.err;
    const std::string now = kit::read_file(img);
    // The promised growth must match to the byte: 60 sectors mean 122880 more bytes.
    EXPECT_EQ(now.size(), original.size() + grow_sectors * S);
    const auto out = lines_of(saved.out);
    const bool rebuilt = std::any_of(out.begin(), out.end(), [](const std::string& l) {
      return l.starts_with("Done: the image was rebuilt (full rewrite)");
    });
    // A full rewrite must happen exactly when the dry run announced growth, so a needless rebuild
    // fails as well as a missing one.
    EXPECT_EQ(rebuilt, grow_sectors != 0) << saved.out;
    if (!rebuilt) continue;

    // The title reads back and the audio moved whole.
    const auto d = run_cli({"describe", "--json", img.string()});
    ASSERT_EQ(d.code, 0) << d.err;
    // Track 2 on the command line is index 1 in the JSON, and the stereo area is index 0.
    EXPECT_EQ(nlohmann::json::parse(d.out)["areas"][0]["tracks"][1]["text_by_locale"][0]["title"], row.args.back());
    const auto after = sacd_core::read::import_iso(img);
    ASSERT_TRUE(after.has_value());
    for (std::size_t a = 0; a < layout.areas.size(); ++a) {
      const auto& old_area = layout.areas[a];
      const std::uint64_t len = std::uint64_t{old_area.audio_sectors} * S;
      // The audio is searched for by content, as one unbroken run, because growth may move it from
      // its old sector.
      EXPECT_NE(now.find(original.substr(old_area.audio_start * S, len)), std::string::npos)
          << "the audio of area " << a << " is not whole in the new image";
    }
    if (row.bridge) {
      kit::DiscSpec want = disc(false);
      // The expected files are computed from a fresh disc without a bridge. Giving it the track
      // text size found in the saved image makes its layout account for the growth; with the old
      // size the expected sectors would be out of date.
      want.stereo->track_text_sectors = static_cast<std::uint8_t>(track_text_sectors(after->areas[0]));
      std::vector<sacd_core::fs::FsFile> files;
      std::map<std::string, std::vector<std::pair<std::uint32_t, std::uint32_t>>> extents;
      for (const auto& f : kit::whole_disc_bridge_spec(want).files) {
        files.push_back({f.path, {{f.lsn, static_cast<std::uint32_t>(f.length)}}});
        // Extents are counted in whole sectors, rounded up, while `files` keeps exact byte
        // lengths: 2049 bytes become (2049 + 2047) / 2048 = 2 sectors.
        extents[f.path].emplace_back(f.lsn, static_cast<std::uint32_t>((f.length + S - 1) / S));
      }
      // Independent readers check the result: isoinfo and the UDF listing from pycdlib against
      // paths, sectors and byte lengths, xorriso against the sector extents.
      EXPECT_EQ(fs_test::isoinfo_inventory(img.string()), fs_test::sorted(files));
      const auto py = fs_test::pycdlib_listing(img.string());
      EXPECT_EQ(py.udf, fs_test::sorted(files));
      EXPECT_EQ(fs_test::xorriso_extents(img.string()), extents);
    }
  }
}

// The report itself, in both languages: its columns are counted in
// characters, so the Russian values line up too.
TEST(EditDryRun, GoldenReportsInEnglishAndRussian) {
  kit::TempDir dir{"edit-dry-golden"};
  const fs::path img = dir / "disc.iso";
  kit::write(disc(false), img);
  const std::vector<std::string> edit{"edit", img.string(), "--dry-run", "--set-track", "stereo", "2", "title",
                                      std::string(6000, 'x')};
  auto r = run_cli(edit);
  EXPECT_EQ(r.code, 0);
  // The whole report is compared, so an extra line or a shifted column fails. Values start after
  // 40 characters: the indent of 2, the longest label of 36 and a gap of 2.
  EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{
                                "What a save would change - nothing has been written.",
                                "",
                                "  Text character set                    ISO 8859-1",
                                "  Album text will use                   97 bytes of 1984",
                                "  Track titles will use (stereo)        6148 bytes of 65516",
                                "  Track titles will use (multichannel)  116 bytes of 4080",
                                "  The image will grow by                60 sectors",
                                "",
                                "  The save can go ahead.",
                            }));
  // The language option goes before the command name, so the edit arguments are appended after it.
  std::vector<std::string> ru{"--lang", "ru"};
  ru.insert(ru.end(), edit.begin(), edit.end());
  r = run_cli(ru);
  EXPECT_EQ(r.code, 0);
  // The longest Russian label has 39 characters, so here the values start after 43.
  EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{
                                "Что изменило бы сохранение - ничего не записано.",
                                "",
                                "  Кодировка текста                         ISO 8859-1",
                                "  Текст альбома займёт                     97 байт из 1984",
                                "  Названия треков займут (стерео)          6148 байт из 65516",
                                "  Названия треков займут (многоканальная)  116 байт из 4080",
                                "  Образ вырастет на                        60 секторов",
                                "",
                                "  Сохранение можно выполнить.",
                            }));
}

// Refusals the dry run reports instead of a save: a target that may not be
// used, and a marker an unfinished write left beside the image.
TEST(EditDryRun, RefusedSavesExitOne) {
  kit::TempDir dir{"edit-dry-refused"};
  const fs::path img = dir / "disc.iso";
  kit::write(disc(false), img);
  // Taken before any command runs; the later comparisons show that neither the refusals nor the
  // warning case touched the source.
  const auto hash = file_hash(img.string());
  // An existing file at the output path is enough for a refusal when `--force` is absent. The
  // braces around the stream close it, so the byte is on disk before the program starts.
  const fs::path taken = dir / "taken.iso";
  { std::ofstream(taken) << "x"; }

  auto r = run_cli({"edit", img.string(), "--dry-run", "--output", taken.string(), "--set", "album-title", "X"});
  EXPECT_EQ(r.code, 1);
  auto lines = lines_of(r.out);
  ASSERT_GE(lines.size(), 3u);
  // The heading being next to last also shows that exactly one reason follows it.
  EXPECT_EQ(lines[lines.size() - 2], "  THE SAVE IS NOT POSSIBLE:");
  EXPECT_EQ(lines.back(), "    - output already exists: " + taken.string() + " (use --force to overwrite it)");

  // The marker: the dry run gives the save's own reason.
  const fs::path marker(img.string() + ".unfinished-write.json");
  { std::ofstream(marker) << "{ not json"; }
  const auto save = run_cli({"edit", img.string(), "--set", "album-title", "X"});
  EXPECT_EQ(save.code, 1);
  // Has to stop the test on failure, because the comparison below cuts off these six characters.
  ASSERT_TRUE(save.err.starts_with("edit: ")) << save.err;
  r = run_cli({"edit", img.string(), "--dry-run", "--set", "album-title", "X"});
  EXPECT_EQ(r.code, 1);
  lines = lines_of(r.out);
  ASSERT_FALSE(lines.empty());
  // `substr(6)` removes "edit: " and keeps the final newline, which `lines_of` took from the
  // report, so it is added back. The error must therefore be a single line.
  EXPECT_EQ(lines.back() + "\n", "    - " + save.err.substr(6));
  EXPECT_EQ(file_hash(img.string()), hash);

  // On the new-image road the source is only read: the dry run warns.
  r = run_cli({"edit", img.string(), "--dry-run", "--output", (dir / "new.iso").string(), "--set", "album-title",
               "X"});
  // The marker is still there, yet the exit code is 0: with a separate output it is a warning and
  // no longer a refusal.
  EXPECT_EQ(r.code, 0) << r.out;
  lines = lines_of(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("    - ") && lines.back().find(marker.string()) != std::string::npos)
      << r.out;
  // Even a dry run that could go ahead must not create its output.
  EXPECT_FALSE(fs::exists(dir / "new.iso"));
  EXPECT_EQ(file_hash(img.string()), hash);
}
