// End-to-end rows for `orvisk-cli scan`: a library tree with images of every
// mark, names that are and are not images, links, loops, a FIFO, depth limits
// and a folder its reader may not list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/image.hpp"
#include "kit/temp.hpp"
#include "run_cli.hpp"

using cli_test::lines_of;
using cli_test::run_cli;

namespace {

namespace fs = std::filesystem;
// Bytes in a sector, for turning sector numbers into file offsets.
constexpr std::uint64_t S = 2048;

// The sample disc (three stereo tracks, two multichannel ones) with other
// English titles and texts; a track without one has no Japanese title either.
kit::DiscSpec disc_with(std::vector<std::string> titles, std::string artist = "The Test Kit Ensemble") {
  kit::DiscSpec d = kit::sample_disc();
  d.master.texts[0][1] = artist;  // album artist
  d.master.texts[0][9] = artist;  // disc artist, read when the album's is missing
  // Both areas are dereferenced, so the sample disc must have them. They share the titles by track
  // number: a third title reaches only the stereo area, as the multichannel one has two tracks.
  for (kit::AreaSpec* a : {&*d.stereo, &*d.multichannel}) {
    for (std::size_t k = 0; k < a->tracks.size(); ++k) {
      a->tracks[k].text[0][0].text = k < titles.size() ? titles[k] : "";
      // The Japanese title goes too, or a disc without English titles would still count as titled.
      if (k >= titles.size()) a->tracks[k].text[1][0].text = "";
    }
  }
  return d;
}

// A folder tree built afresh for each test. The scanned `root` lies one level inside the temporary
// folder, and parent folders are made as files are put in.
struct Library {
  // Must stay declared before `root`, whose initializer uses it.
  kit::TempDir dir{"scan-e2e"};
  fs::path root = dir / "lib";
  Library() { fs::create_directories(root); }
  fs::path put(const std::string& rel, const kit::DiscSpec& d) {
    const fs::path p = root / rel;
    fs::create_directories(p.parent_path());
    kit::write(d, p);
    return p;
  }
  // Writes raw bytes, for files that are not disc images. The temporary stream closes at the end
  // of its statement, so the bytes are written out before a scan starts.
  fs::path file(const std::string& rel, const std::string& bytes) {
    const fs::path p = root / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::string path(const std::string& rel) const { return (root / rel).string(); }
};

// What a file without an SACD master directory is called.
const std::string kNotSacd =
    "This file is not a SACD disc image - it has no SACD master directory. Make sure it is an SACD ISO, not a CD, DVD "
    "or Blu-ray image.";
// What follows the path and two blanks in the line of an unchanged sample disc; any remarks in
// parentheses come after it.
const char* const kSampleMarks =
    "The Test Kit Ensemble - Orvisk Sampler [stereo, 3 tracks; multichannel, 2 tracks]";

}  // namespace

TEST(ScanE2e, ListsTheLibrary) {
  Library lib;
  // Only this disc earns (CAPS). In the next two, a single title of four letters or a single
  // lower-case letter is enough to keep the mark away.
  lib.put("caps/five.iso", disc_with({"OVERTURE", "INTERLUDE IN ZEROS", "FINALE"}));
  lib.put("caps/four.iso", disc_with({"OVERTURE", "ABCD", "FINALE"}));
  lib.put("caps/one lower.iso", disc_with({"OVERTURE", "INTERLUDe", "FINALE"}));
  lib.put("untitled.iso", disc_with({}));
  // Titled in Japanese only: titles all the same.
  kit::DiscSpec japanese = kit::sample_disc();
  for (kit::AreaSpec* a : {&*japanese.stereo, &*japanese.multichannel})
    for (auto& t : a->tracks) t.text[0][0].text = "";
  lib.put("japanese titles.iso", japanese);
  // Both areas with one track: one count for the disc.
  kit::DiscSpec one_each = kit::sample_disc();
  // The expected line names the multichannel area alone, though the stereo area has a track as
  // well.
  one_each.stereo->tracks.resize(1);
  one_each.multichannel->tracks.resize(1);
  lib.put("one each.iso", one_each);
  kit::DiscSpec no_genre = kit::sample_disc();
  // Album and disc genre are both emptied, so that neither can stand in for the other.
  no_genre.master.album_genre = {};
  no_genre.master.disc_genre = {};
  lib.put("no genre.iso", no_genre);
  // An artist made only of blanks counts as none: the line shows "--" and the remark (no artist).
  lib.put("no artist.iso", disc_with({"Overture", "Interlude", "Finale"}, "  "));
  kit::DiscSpec stereo_one = kit::sample_disc();
  stereo_one.multichannel.reset();
  stereo_one.stereo->tracks.resize(1);
  lib.put("stereo.iso", stereo_one);
  const fs::path fixable = lib.put("fixable.iso", kit::sample_disc());
  // Offset 521 * 2048 + 2040 = 1069048: the five bytes fall within the last eight of sector 521
  // and do not spill into the next.
  kit::patch_file(fixable, 521 * S + 2040, "drift");  // a Master_Text mirror drifts
  // The extension matches in any case, and the capital D sorts before the lower-case names.
  lib.put("Disc.ISO", kit::sample_disc());
  // Together with a.iso this pins the order: paths compare folder by folder, so "a" comes before
  // "a.iso". Compared as plain strings, "a.iso" would come first, since '.' is less than '/'.
  lib.put("a/b.iso", kit::sample_disc());
  lib.put("a.iso", kit::sample_disc());
  // None of these names may appear in the list, not even as an error: a bare ".iso", a longer
  // suffix and a name without a dot are no image names.
  for (const char* name : {".iso", "disc.iso.part", "disc.isox", "iso", "notes.txt"}) lib.file(name, "x");
  // The name alone gets a file listed. These two have no disc inside and appear with an error,
  // worded differently for foreign content and for an empty file.
  lib.file("text.iso", "this is no disc image");
  lib.file("x.iso", "");
  // Opening a FIFO to read blocks until a writer comes, and none ever does here, so a scan that
  // simply opened it would hang.
  ASSERT_EQ(mkfifo(lib.path("pipe.iso").c_str(), 0644), 0);
  // Builds d1/d2/.../d8. An image eight folders below the root is still listed; the one in d9 is
  // not.
  std::string deep = "d1";
  for (int k = 2; k <= 8; ++k) deep += "/d" + std::to_string(k);
  lib.put(deep + "/deep8.iso", kit::sample_disc());
  lib.put(deep + "/d9/deep9.iso", kit::sample_disc());
  // No link may add a line. Following "link to caps" or link.iso would list images twice, a/up
  // leads back to the root, and the two loop links point at each other.
  fs::create_directory_symlink(lib.root / "caps", lib.root / "link to caps");
  fs::create_symlink(lib.root / "a.iso", lib.root / "link.iso");
  fs::create_directory_symlink("..", lib.root / "a" / "up");
  fs::create_symlink(lib.root / "loop-b", lib.root / "loop-a");
  fs::create_symlink(lib.root / "loop-a", lib.root / "loop-b");

  const auto r = run_cli({"scan", lib.root.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  // Unreadable images are part of the listing: they leave the error stream empty and the exit code
  // 0.
  EXPECT_EQ(r.err, "");
  const std::string sample = std::string(kSampleMarks);
  // The count covers all entries: 14 discs with their marks and 3 errors.
  EXPECT_EQ(lines_of(r.out),
            (std::vector<std::string>{
                "SACD images found: 17",
                lib.path("Disc.ISO") + "  " + sample,
                lib.path("a/b.iso") + "  " + sample,
                lib.path("a.iso") + "  " + sample,
                lib.path("caps/five.iso") + "  " + sample + "  (CAPS)",
                lib.path("caps/four.iso") + "  " + sample,
                lib.path("caps/one lower.iso") + "  " + sample,
                lib.path(deep + "/deep8.iso") + "  " + sample,
                lib.path("fixable.iso") + "  " + sample + "  (fixable with --repair-standard)",
                lib.path("japanese titles.iso") + "  " + sample,
                lib.path("no artist.iso") + "  -- - Orvisk Sampler [stereo, 3 tracks; multichannel, 2 tracks]  (no artist)",
                lib.path("no genre.iso") + "  " + sample + "  (no genre)",
                lib.path("one each.iso") + "  The Test Kit Ensemble - Orvisk Sampler [multichannel, 1 track]",
                lib.path("pipe.iso") + "  ERROR: This is not a regular file (a pipe, a device or a socket), not a disc "
                                       "image - give the path of an .iso file.",
                lib.path("stereo.iso") + "  The Test Kit Ensemble - Orvisk Sampler [stereo, 1 track]",
                lib.path("text.iso") + "  ERROR: " + kNotSacd,
                lib.path("untitled.iso") + "  " + sample + "  (no titles)",
                lib.path("x.iso") + "  ERROR: This ISO is incomplete or damaged - it ends before the disc "
                                    "structures the reader needs. It may be a partial download or a corrupted copy.",
            }));
}

// Run as nobody (CI runs as root, who may list any folder): a folder nobody
// may list is an entry of its own, before the images, and the walk goes on.
TEST(ScanE2e, UnreadableFolder) {
  Library lib;
  lib.put("open/disc.iso", kit::sample_disc());
  lib.put("locked/inner.iso", kit::sample_disc());
  // Folders become 0755 and files 0644, so that the other user can reach everything not locked
  // later.
  for (const auto& e : fs::recursive_directory_iterator(lib.dir.path())) {
    fs::permissions(e.path(), e.is_directory() ? fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write
                                               : fs::perms::owner_read | fs::perms::owner_write |
                                                     fs::perms::group_read | fs::perms::others_read);
  }
  // The iterator does not visit its own starting folder, so that one is opened up separately.
  fs::permissions(lib.dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                                      fs::perms::group_read | fs::perms::others_read);
  // Locked only after the loop, which has to walk into this folder.
  fs::permissions(lib.root / "locked", fs::perms::none);
  // Changing to user 65534 needs root rights. The extra groups are dropped so that none of them
  // grants access.
  const auto r = cli_test::run_cli_under(
      {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}, {"scan", lib.root.string()});
  // Gives the owner access again, so that the folder can be listed and emptied afterwards.
  fs::permissions(lib.root / "locked", fs::perms::owner_all);
  EXPECT_EQ(r.code, 0) << r.err;
  // The count of 2 is the locked folder plus the open disc; inner.iso shows up nowhere.
  EXPECT_EQ(lines_of(r.out),
            (std::vector<std::string>{
                "SACD images found: 2",
                lib.path("locked") +
                    "  ERROR: this folder could not be read - any discs inside it are missing from this list",
                lib.path("open/disc.iso") + "  " + kSampleMarks,
            }));
}

TEST(ScanE2e, EmptyFolderAndRussian) {
  Library lib;
  auto r = run_cli({"scan", lib.root.string()});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "No SACD images found.\n");
  r = run_cli({"--lang", "ru", "scan", lib.root.string()});
  EXPECT_EQ(r.out, "Образы SACD не найдены.\n");

  // Neither titles nor artist: both remarks share one pair of parentheses, separated by a comma.
  lib.put("disc.iso", disc_with({}, ""));
  r = run_cli({"--lang", "ru", "scan", lib.root.string()});
  EXPECT_EQ(r.code, 0);
  // Russian uses the form "трека" after 2, 3 and 4, which both track counts here exercise.
  EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{
                                 "Найдено образов SACD: 1",
                                 lib.path("disc.iso") +
                                     "  -- - Orvisk Sampler [стерео, 3 трека; многоканальная, 2 трека]  (нет названий, нет исполнителя)",
                             }));
}

TEST(ScanE2e, Refusals) {
  Library lib;
  lib.file("disc.iso", "x");
  // One refused call. Code 2 stands for a malformed command line, 1 for a well-formed one whose
  // path is not a folder.
  struct Row {
    std::vector<std::string> args;
    int code;
    std::string err_first;
  };
  const std::string missing = (lib.root / "missing").string();
  const std::vector<Row> rows = {
      {{"scan"}, 2, "scan: no folder given to scan"},
      {{"scan", "--deep"}, 2, "scan: unknown flag: --deep"},
      {{"scan", lib.root.string(), "--deep"}, 2, "scan: unknown flag: --deep"},
      {{"scan", lib.root.string(), "more"}, 2, "scan: extra argument: more"},
      {{"scan", lib.path("disc.iso")}, 1, "scan: not a folder: " + lib.path("disc.iso")},
      {{"scan", missing}, 1, "scan: not a folder: " + missing},
  };
  for (const Row& row : rows) {
    const auto r = run_cli(row.args);
    EXPECT_EQ(r.code, row.code) << row.err_first;
    // Must stop the test here, as `front` on an empty list is undefined. Any non-empty text gives
    // at least one line.
    ASSERT_FALSE(r.err.empty()) << row.err_first;
    EXPECT_EQ(lines_of(r.err).front(), row.err_first);
  }
  const auto bare = run_cli({"scan"});
  // The empty second entry means that a blank line follows the message: `lines_of` drops only the
  // final line end, so "x\n\n" gives "x" and "".
  EXPECT_EQ(lines_of(bare.err), (std::vector<std::string>{"scan: no folder given to scan", ""}));
  EXPECT_NE(bare.out.find("scan"), std::string::npos);  // the usage text
}
