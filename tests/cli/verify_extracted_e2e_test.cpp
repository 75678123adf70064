// End-to-end rows for `orvisk-cli verify-extracted`.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../sacd_core/conformance/extracted_fixture.hpp"
#include "kit/oracle.hpp"
#include "run_cli.hpp"

using cli_test::run_cli;

namespace {

namespace fs = std::filesystem;
using xf::Bytes;

// A sample disc in a directory of its own for each test, since the tests damage files, lock
// folders and plant links there. folder() creates a subfolder and returns its path as the string
// that the command line takes.
struct Scene {
  kit::TempDir dir{"verify-extracted-e2e"};
  std::string image = (dir / "disc.iso").string();
  Scene() { kit::save(kit::build(kit::sample_disc()).bytes, image); }
  std::string folder(const std::string& name) {
    fs::create_directories(dir / name);
    return (dir / name).string();
  }
};

// An Edited Master of 160 frames with two track starts, at 0 and 80, closed by a stop at 160, the
// end of the audio. It carries one ID3 tag, with the title "One".
Bytes master() {
  container_test::EmSpec s;
  s.frames = 160;
  s.markers = {xf::marker_at(0, xf::MarkType::ProgramStart), xf::marker_at(0, xf::MarkType::TrackStart),
               xf::marker_at(80, xf::MarkType::TrackStart), xf::marker_at(160, xf::MarkType::TrackStop)};
  sacd_core::audio::container::id3v2::Id3v2Builder b;
  b.add_text({'T', 'I', 'T', '2'}, "One");
  s.tags.id3_tags.push_back(b);
  return container_test::em_bytes(s);
}

// The files of one extraction of each kind, as the writers make them.
void extraction(const std::string& folder) {
  // One DSF file, one DSDIFF track and one Edited Master: the three files that the summary lines
  // count.
  container_test::write_bytes(fs::path(folder) / "01 - One.dsf", xf::dsf_bytes(xf::tagged(2)));
  container_test::write_bytes(fs::path(folder) / "02 - Two.dff",
                              container_test::track_bytes(xf::tagged(2), false, 2, std::nullopt));
  container_test::write_bytes(fs::path(folder) / "Edit Master.dff", master());
}

// An image without a folder is refused just like no arguments at all. Unknown flags are caught
// wherever they stand, even in the image's place.
TEST(VerifyExtractedE2e, ArgumentsAreRefusedOnStandardError) {
  const std::vector<std::vector<std::string>> rows = {
      {"verify-extracted"}, {"verify-extracted", "disc.iso"}};
  for (const auto& args : rows) {
    const auto r = run_cli(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "verify-extracted: an image and at least one folder are required\n");
    EXPECT_EQ(r.out, "");
  }
  const auto flag = run_cli({"verify-extracted", "disc.iso", "folder", "--json"});
  EXPECT_EQ(flag.code, 2);
  EXPECT_EQ(flag.err, "verify-extracted: unknown flag: --json\n");
  const auto image_flag = run_cli({"verify-extracted", "-x", "folder"});
  EXPECT_EQ(image_flag.err, "verify-extracted: unknown flag: -x\n");
}

// One folder is damaged step by step, so the order matters. The bad tag from the second run is
// still there in the third, which shows that an unreadable file (exit 2) outranks a file with
// problems (exit 1).
TEST(VerifyExtractedE2e, ExitCodesFollowWhatWasFound) {
  Scene s;
  const auto f = s.folder("album");
  extraction(f);
  const auto fresh = run_cli({"verify-extracted", s.image, f});
  EXPECT_EQ(fresh.code, 0) << fresh.out;
  EXPECT_NE(fresh.out.find("Files checked: 3. With problems: 0. Unreadable: 0."), std::string::npos) << fresh.out;
  EXPECT_NE(fresh.out.find((fs::path(f) / "Edit Master.dff").string() + "\n"), std::string::npos);

  // The DSF file's tag says version 2.4.
  const Bytes dsf = xf::dsf_bytes(xf::tagged(2));
  // A DSF header keeps the position of its ID3 tag as a little-endian 64-bit number at byte 20.
  // The tag opens with the three letters "ID3", so its major version is the byte at tag + 3.
  const std::uint64_t tag = container_test::le(dsf, 20, 8);
  kit::patch_file(fs::path(f) / "01 - One.dsf", tag + 3, std::string_view("\x04", 1));
  const auto v4 = run_cli({"verify-extracted", s.image, f});
  EXPECT_EQ(v4.code, 1) << v4.out;
  EXPECT_NE(v4.out.find("  * id3.version_2_3: ID3v2 version bytes = 0x04 0x00, expected 03 00 (ID3v2.3.0 §3.1)"),
            std::string::npos)
      << v4.out;
  EXPECT_NE(v4.out.find("Files checked: 3. With problems: 1. Unreadable: 0."), std::string::npos);

  // The Edited Master cut short.
  fs::resize_file(fs::path(f) / "Edit Master.dff", 300);
  const auto cut = run_cli({"verify-extracted", s.image, f});
  EXPECT_EQ(cut.code, 2) << cut.out;
  EXPECT_NE(cut.out.find("Unreadable: 1."), std::string::npos) << cut.out;
}

TEST(VerifyExtractedE2e, ObstaclesAndFolderReasonsGoToStandardOutput) {
  Scene s;
  const auto empty = s.folder("empty");
  container_test::write_bytes(s.dir / "file", {1});
  // A link to itself can never be resolved. Linux reports this as ELOOP, number 40, which is the
  // code expected below.
  fs::create_symlink(s.dir / "loop", s.dir / "loop");
  const auto r = run_cli({"verify-extracted", s.image, (s.dir / "missing").string(), (s.dir / "file").string(),
                          (s.dir / "loop").string(), empty});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "");
  const std::string d = s.dir.path().string();
  // Reasons come in the order the folders were given. The empty folder gets no entry of its own;
  // it leads to the closing line, as no folder yielded a file.
  EXPECT_EQ(r.out, "The folder " + d + "/missing could not be read.\n  There is no such folder.\n"
                   "The folder " + d + "/file could not be read.\n  There is a file at this path, not a folder.\n"
                   "The folder " + d + "/loop could not be read.\n  The system did not let the folder be read (error code 40).\n"
                   "Nothing to check - no files found.\n");

  const auto no_image = run_cli({"verify-extracted", (s.dir / "none.iso").string(), empty});
  EXPECT_EQ(no_image.code, 2);
  EXPECT_TRUE(no_image.out.starts_with("Nothing to check against: the image " + d + "/none.iso did not open.\n  "))
      << no_image.out;
}

// Root passes over permission bits, so the command is run as user 65534 through setpriv. Switching
// user needs privilege, so the test itself has to run with it.
TEST(VerifyExtractedE2e, ADeniedFolderAsAnUnprivilegedUser) {
  ASSERT_TRUE(kit::has_tool("setpriv"));
  Scene s;
  // The other user must be able to pass through the directory and read the image; otherwise the
  // run would fail before it reached the locked folder.
  fs::permissions(s.dir.path(), fs::perms::all);
  const auto locked = s.folder("locked");
  fs::permissions(locked, fs::perms::none);
  fs::permissions(s.image, fs::perms::all);
  const auto r = kit::run_command("setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                  kit::shell_quote(ORVISK_CLI_BINARY) + " verify-extracted " +
                                  kit::shell_quote(s.image) + " " + kit::shell_quote(locked));
  EXPECT_EQ(r.exit_code, 2) << r.output;
  EXPECT_EQ(r.output, "The folder " + locked + " could not be read.\n  Access to the folder was denied.\n");
  // Access is given back so that the folder does not stand in the way when the temporary directory
  // is cleared.
  fs::permissions(locked, fs::perms::all);
}

// The counts sit on the edges of the wording: 1 for the singular, 2 and 10 for lists shown whole,
// 12 for a list cut after ten names with "...and 2 more folders".
TEST(VerifyExtractedE2e, NestedFoldersAreNamedAsAHint) {
  for (int n : {1, 2, 10, 12}) {
    Scene s;
    const auto top = s.folder("top");
    for (int i = 0; i < n; ++i) {
      // The zero padding makes name order equal number order: cd02 comes before cd10, while "cd2"
      // would come after it.
      const auto sub = fs::path(top) / ("cd" + std::string(i < 10 ? "0" : "") + std::to_string(i));
      fs::create_directories(sub);
      // A single zero byte is no DSF file, but the hint goes by the extension.
      container_test::write_bytes(sub / "t.dsf", {0});
    }
    const auto r = run_cli({"verify-extracted", s.image, top});
    EXPECT_EQ(r.code, 2);
    std::string want;
    if (n == 1) {
      want = "Nothing to check: the folder " + top + " has no .dsf or .dff files. They are in a folder inside it - name that folder:\n";
    } else if (n <= 10) {
      want = "Nothing to check: the folder " + top + " has no .dsf or .dff files. They are in folders inside it - name them:\n";
    } else {
      want = "Nothing to check: the folder " + top +
             " has no .dsf or .dff files. They are in folders inside it - name the ones you need:\n";
    }
    for (int i = 0; i < std::min(n, 10); ++i)
      want += "  " + top + "/cd" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n";
    if (n == 12) want += "  ...and 2 more folders\n";
    EXPECT_EQ(r.out, want) << n;
  }
}

}  // namespace
