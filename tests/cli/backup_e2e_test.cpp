// `orvisk-cli backup` through the real program: the ranges it saves, read
// back by Python's json module and dd, and its refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "backup_support.hpp"
#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/oracle.hpp"
#include "kit/temp.hpp"
#include "run_cli.hpp"

namespace {

namespace fs = std::filesystem;
using cli_test::file_hash;
using cli_test::printed_folder;
using cli_test::run_cli;

using Range = std::pair<std::uint32_t, std::uint32_t>;  // first sector, count

struct ManifestView {
  std::string iso_path;
  bool fingerprint = false;
  std::vector<Range> ranges;
};

// The manifest as Python's json module reads it.
ManifestView read_manifest(const fs::path& folder) {
  const std::string script =
      "import json,sys\n"
      "m = json.loads(open(sys.argv[1], encoding='utf-8').read())\n"
      "print(m['iso_path'])\n"
      "print(1 if m.get('fingerprint') else 0)\n"
      "for r in m['ranges']: print(r['start_lsn'], r['count'])\n";
  const auto r = kit::run_command("python3 -c " + kit::shell_quote(script) + " " +
                                  kit::shell_quote((folder / "manifest.json").string()));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  ManifestView v;
  std::istringstream in(r.output);
  int fingerprint = 0;
  std::getline(in, v.iso_path);
  in >> fingerprint;
  v.fingerprint = fingerprint == 1;
  Range range;
  while (in >> range.first >> range.second) v.ranges.push_back(range);
  return v;
}

// What "sectors.bin" holds for `ranges`: their count, then each range's
// start and count (32-bit little-endian) and its sectors as dd reads them.
std::string payload_by_dd(const fs::path& image, const std::vector<Range>& ranges, const fs::path& scratch) {
  std::string out;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
  };
  u32(static_cast<std::uint32_t>(ranges.size()));
  for (const auto& [start, count] : ranges) {
    u32(start);
    u32(count);
    const auto r = kit::run_command("dd status=none bs=2048 if=" + kit::shell_quote(image.string()) +
                                    " of=" + kit::shell_quote(scratch.string()) + " skip=" + std::to_string(start) +
                                    " count=" + std::to_string(count));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    out += kit::read_file(scratch);
  }
  return out;
}

// The seven ranges of a whole two-area image: the Master TOC copies, then
// TOC-1 and TOC-2 of each area, each up to its Track_Text block's 32 sectors.
std::vector<Range> whole_disc_ranges(const kit::Layout& layout) {
  std::vector<Range> out = {{510, 10}, {520, 10}, {530, 10}};
  for (const auto& area : layout.areas) {
    out.emplace_back(area.toc1, area.block.track_text + 32);
    out.emplace_back(area.toc2, area.block.track_text + 32);
  }
  return out;
}

struct Disc {
  kit::TempDir dir{"backup-e2e"};
  fs::path image = dir / "disc.iso";
  kit::Layout layout = kit::write(cli_test::fingerprinted_disc(), image);
};

}  // namespace

TEST(BackupE2e, ATwoAreaImageGivesSevenRangesHoldingTheImagesSectors) {
  Disc d;
  ASSERT_EQ(d.layout.areas.size(), 2u);
  // The standard distance in the multichannel blocks, a shorter one in the
  // two-channel blocks: the ranges follow each block's own walk.
  ASSERT_EQ(d.layout.area(true).block.track_text, 37u);
  ASSERT_NE(d.layout.area(false).block.track_text, 37u);
  const auto before = file_hash(d.image.string());

  const auto r = run_cli({"backup", d.image.string(), (d.dir / "backups").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const fs::path folder = printed_folder(r.out);
  ASSERT_FALSE(folder.empty()) << r.out;
  EXPECT_EQ(folder.parent_path(), d.dir / "backups");
  EXPECT_TRUE(folder.filename().string().starts_with("backup_")) << folder;
  EXPECT_EQ(kit::list_names(folder), (std::vector<std::string>{"README.txt", "manifest.json", "sectors.bin"}));

  const auto manifest = read_manifest(folder);
  const auto want = whole_disc_ranges(d.layout);
  EXPECT_EQ(want[5].second, 69u);
  EXPECT_EQ(manifest.ranges, want);
  EXPECT_EQ(manifest.iso_path, d.image.string());
  EXPECT_TRUE(manifest.fingerprint);
  EXPECT_TRUE(kit::read_file(folder / "sectors.bin") == payload_by_dd(d.image, want, d.dir / "dd.bin"));
  EXPECT_EQ(file_hash(d.image.string()), before);
}

// Ranges are cut to what the file holds and dropped when nothing of them is
// left; the sectors saved are still exactly the file's.
TEST(BackupE2e, ACutImageClipsItsRanges) {
  const kit::Layout layout = Disc().layout;
  const auto& last = layout.areas.back();
  const std::uint32_t span = last.block.track_text + 32;
  auto first_six = whole_disc_ranges(layout);
  first_six.pop_back();
  struct Row {
    const char* name;
    std::uint64_t bytes;  // the file's length
    std::vector<Range> want;
  };
  const std::uint64_t S = kit::kSector;
  const std::vector<Row> rows = {
      {"10 sectors into the last TOC-2", (last.toc2 + 10) * S, [&] {
         auto w = first_six;
         w.emplace_back(last.toc2, 10);
         return w;
       }()},
      {"one sector short of the last range's end", (last.toc2 + span - 1) * S, [&] {
         auto w = first_six;
         w.emplace_back(last.toc2, span - 1);
         return w;
       }()},
      {"the last TOC-2's first sector only", (last.toc2 + 1) * S, [&] {
         auto w = first_six;
         w.emplace_back(last.toc2, 1);
         return w;
       }()},
      {"half of the last TOC-2's first sector", last.toc2 * S + S / 2, first_six},
      {"the file ends where the last TOC-2 starts", last.toc2 * S, first_six},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Disc d;
    fs::resize_file(d.image, row.bytes);
    const auto r = run_cli({"backup", d.image.string(), (d.dir / "backups").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    const fs::path folder = printed_folder(r.out);
    ASSERT_FALSE(folder.empty()) << r.out;
    const auto manifest = read_manifest(folder);
    EXPECT_EQ(manifest.ranges, row.want);
    EXPECT_TRUE(kit::read_file(folder / "sectors.bin") == payload_by_dd(d.image, row.want, d.dir / "dd.bin"));
  }
}

// A Track_Text block the walk cannot reach: the range spans the standard
// 69 sectors from its Area TOC all the same.
TEST(BackupE2e, AnUnreachableTrackTextBlockGetsTheStandardSpan) {
  Disc d;
  const auto& stereo = d.layout.area(false);
  ASSERT_NE(stereo.block.trl2, 0u);
  // The TOC-2 copy's second track list loses its signature.
  kit::patch_file(d.image, (std::uint64_t{stereo.toc2} + stereo.block.trl2) * kit::kSector, "XXXXXXXX");
  const auto r = run_cli({"backup", d.image.string(), (d.dir / "backups").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  const fs::path folder = printed_folder(r.out);
  ASSERT_FALSE(folder.empty()) << r.out;
  auto want = whole_disc_ranges(d.layout);
  want[4] = {stereo.toc2, 69};
  EXPECT_EQ(read_manifest(folder).ranges, want);
}

// A relative image path is recorded as the file it names, so that a restore
// or deletion from another folder finds the same image.
TEST(BackupE2e, ARelativeImagePathIsRecordedInFull) {
  Disc d;
  const auto r = run_cli({"backup", "disc.iso", "backups"}, {.env = {}, .cwd = d.dir.path().string()});
  ASSERT_EQ(r.code, 0) << r.err;
  const fs::path folder = printed_folder(r.out);
  EXPECT_TRUE(folder.string().starts_with("backups/backup_")) << r.out;
  EXPECT_EQ(read_manifest(d.dir.path() / folder).iso_path, d.image.string());
}

TEST(BackupE2e, RefusalsWriteNothing) {
  Disc d;
  const fs::path not_sacd = d.dir / "plain.bin";
  kit::write_file(not_sacd, std::string(600 * 2048, 'x'));
  const std::string I = d.image.string();
  const std::string B = (d.dir / "backups").string();
  const std::string usage = "backup: usage: backup <image.iso> <backup-dir>\n";
  const std::string not_found = "backup: The file could not be found - it may have been moved or deleted.\n";
  struct Row {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const std::vector<Row> rows = {
      {{"backup"}, 2, usage},
      {{"backup", I}, 2, usage},
      {{"backup", I, B, "third"}, 2, usage},
      {{"backup", "", B}, 1, not_found},  // an empty path is a path: the open fails
      {{"backup", "-x", I, B}, 2, "backup: unknown flag: -x\n"},
      {{"backup", I, B, "--force"}, 2, "backup: unknown flag: --force\n"},
      {{"backup", I, B, "third", "--yes"}, 2, "backup: unknown flag: --yes\n"},
      {{"backup", not_sacd.string(), B}, 1,
       "backup: This file is not a SACD disc image - it has no SACD master directory. Make sure it is an SACD ISO, "
       "not a CD, DVD or Blu-ray image.\n"},
      {{"backup", (d.dir / "missing.iso").string(), B}, 1, not_found},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    const auto r = run_cli(row.args);
    EXPECT_EQ(r.code, row.code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, row.err);
    EXPECT_FALSE(fs::exists(B));
  }
}
