// The cover command on the real binary: which file beside the image counts
// as the cover, its size in words, and the refusals of its command line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kit/temp.hpp"
#include "orvisk/i18n.hpp"
#include "run_cli.hpp"

namespace {

namespace fs = std::filesystem;
using cli_test::run_cli;

// resize_file needs an existing file, so an empty one is created first. The added bytes read as
// zeros, so the cases below depend on names and sizes, not on real picture data.
void sized(const fs::path& p, std::uintmax_t size) {
  std::ofstream(p, std::ios::binary).close();
  fs::resize_file(p, size);
}

TEST(CoverCli, WhichFileCountsAndHowItIsShown) {
  struct Case {
    const char* name;
    // Zero is not the same as absent: it creates an empty file, which the command must pass over.
    std::optional<std::uintmax_t> jpg, png;  // none: absent
    int code;
    std::vector<std::string> lines;
  };
  // The limit is inclusive: 8 * 1024 * 1024 = 8388608 bytes pass and one more is refused, though
  // both print as 8.0 MB. Units step by 1024, so 1048575 bytes stay in KB and round to 1024.0.
  // When both files are usable, cover.jpg wins.
  const Case cases[] = {
      {"jpg at the limit", 8'388'608, std::nullopt, 0,
       {"Cover found: cover.jpg", "  Size: 8.0 MB (8388608 bytes)", "  Where: {dir}/cover.jpg"}},
      {"jpg over the limit", 8'388'609, std::nullopt, 1,
       {"The cover cover.jpg is there, but it is too large - the program will not show it.",
        "  Size: 8.0 MB (8388609 bytes), and the limit is 8.0 MB"}},
      {"usable png beats too big jpg", 8'388'609, 10, 0,
       {"Cover found: cover.png", "  Size: 0.0 KB (10 bytes)", "  Where: {dir}/cover.png"}},
      {"empty jpg passed over", 0, 10, 0,
       {"Cover found: cover.png", "  Size: 0.0 KB (10 bytes)", "  Where: {dir}/cover.png"}},
      {"two MiB", 2'097'152, std::nullopt, 0,
       {"Cover found: cover.jpg", "  Size: 2.0 MB (2097152 bytes)", "  Where: {dir}/cover.jpg"}},
      {"just under one MiB", 1'048'575, 1, 0,
       {"Cover found: cover.jpg", "  Size: 1024.0 KB (1048575 bytes)", "  Where: {dir}/cover.jpg"}},
      {"one byte", 1, std::nullopt, 0, {"Cover found: cover.jpg", "  Size: 0.0 KB (1 byte)", "  Where: {dir}/cover.jpg"}},
      {"nothing", std::nullopt, std::nullopt, 1,
       {"There is no cover beside the image. The program looks for cover.jpg or cover.png in the same folder."}},
  };
  for (const Case& c : cases) {
    kit::TempDir dir;
    if (c.jpg) sized(dir / "cover.jpg", *c.jpg);
    if (c.png) sized(dir / "cover.png", *c.png);
    // The image itself need not exist.
    auto r = run_cli({"cover", (dir / "disc.iso").string()});
    EXPECT_EQ(r.code, c.code) << c.name;
    std::vector<std::string> expected;
    for (std::string line : c.lines) {
      // The temporary folder is known only at run time, so the table carries a five-character
      // placeholder that is replaced here.
      if (const auto at = line.find("{dir}"); at != std::string::npos) line.replace(at, 5, dir.path().string());
      expected.push_back(line);
    }
    EXPECT_EQ(cli_test::lines_of(r.out), expected) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }
}

TEST(CoverCli, FoldersDoNotCountLinksDo) {
  kit::TempDir dir;
  // This folder stays in place for the later runs too, so they also show that a folder named
  // cover.jpg does not hide a usable cover.png.
  fs::create_directory(dir / "cover.jpg");
  auto folder = run_cli({"cover", (dir / "disc.iso").string()});
  EXPECT_EQ(folder.code, 1);
  EXPECT_EQ(cli_test::lines_of(folder.out), std::vector<std::string>{orvisk::i18n::t_in("en", "cli.cover.none")});

  sized(dir / "real.png", 3000);
  // The target's own name is not one the command looks for, so only the link can make it count.
  // The size shown is the target's: 3000 / 1024 rounds to 2.9 KB.
  fs::create_symlink(dir / "real.png", dir / "cover.png");
  auto linked = run_cli({"cover", (dir / "disc.iso").string()});
  EXPECT_EQ(linked.code, 0);
  EXPECT_EQ(cli_test::lines_of(linked.out)[0], "Cover found: cover.png");
  EXPECT_EQ(cli_test::lines_of(linked.out)[1], "  Size: 2.9 KB (3000 bytes)");

  // A bare file name looks in the current folder.
  const fs::path saved = fs::current_path();
  // The current folder belongs to the whole process and is inherited by the command it starts. It
  // is restored right after the run, before the checks and before the temporary folder is removed.
  fs::current_path(dir.path());
  auto bare = run_cli({"cover", "disc.iso"});
  fs::current_path(saved);
  EXPECT_EQ(bare.code, 0);
  EXPECT_EQ(cli_test::lines_of(bare.out).back(), "  Where: ./cover.png");
}

TEST(CoverCli, Refusals) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // None of these images exist; the command line is refused with code 2 before that could matter.
  // An unknown flag is reported wherever it stands, and --help counts as one here.
  const Case cases[] = {
      {{"cover"}, "cover: the path to the .iso image\n"},
      {{"cover", "a.iso", "b.iso"}, "cover: the path to the .iso image\n"},
      {{"cover", "a.iso", "-x"}, "cover: unknown flag: -x\n"},
      {{"cover", "--help", "a.iso"}, "cover: unknown flag: --help\n"},
  };
  for (const Case& c : cases) {
    auto r = run_cli(c.args);
    EXPECT_EQ(r.code, 2) << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args.back();
    EXPECT_EQ(r.out, "") << c.args.back();
  }
}

}  // namespace
