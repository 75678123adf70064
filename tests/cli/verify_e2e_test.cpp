// End-to-end rows for `orvisk-cli verify` and `verify --recheck`.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/image.hpp"
#include "kit/raw_frames.hpp"
#include "kit/temp.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/sacd/verify.hpp"
#include "orvisk_cli/cli.hpp"
#include "orvisk_cli/reports.hpp"
#include "run_cli.hpp"
#include "sacd_core/safety/marker.hpp"

using cli_test::file_hash;
using cli_test::run_cli;
namespace fs = std::filesystem;

namespace {

// Four images that the verify tests only read, so one set serves them all. The paths are built
// from dir, so dir has to stay the first member. not_sacd is 600 * 2048 = 1,228,800 bytes, a whole
// number of sectors, so a refusal of it cannot be put down to an odd length.
struct Fixture {
  kit::TempDir dir{"verify-e2e"};
  std::string clean = (dir / "clean.iso").string();
  std::string raw2064 = (dir / "raw2064.iso").string();
  std::string not_sacd = (dir / "not_sacd.iso").string();
  std::string conformant = (dir / "conformant.iso").string();
  Fixture() {
    kit::write(kit::sample_disc(), clean);
    kit::write(kit::conformant_disc(), conformant);
    kit::save(kit::wrap_2064(kit::build(kit::sample_disc()).bytes, 7), raw2064);
    std::ofstream(not_sacd, std::ios::binary) << std::string(600 * 2048, 'x');
  }
};

// Built on the first call and kept until the process ends. Every later test sees the same files,
// so a test that changes an image would spoil the ones after it; such tests use Marked instead.
Fixture& fx() {
  static Fixture f;
  return f;
}

// What the command prints for an image: the report the library makes of it.
std::string expected_report(const std::string& image) {
  // The report is rendered in this process, so the language is pinned here; otherwise a language
  // left active elsewhere would make the comparison fail. Because the expected text comes from the
  // library itself, the tests also spell out the leading lines literally.
  orvisk::i18n::ACTIVE.set("en");
  auto report = orvisk::sacd::verify::verify_iso(image);
  EXPECT_TRUE(report.has_value());
  return orvisk_cli::reports::render_verify(*report, std::nullopt) + "\n";
}

// No row creates the image it names, so an exact match on the argument message shows that the
// arguments were judged before any attempt to open a file.
TEST(VerifyE2e, ArgumentsAreRefusedBeforeTheImageIsRead) {
  struct Row {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string usage = orvisk_cli::usage();
  // Of two paths the second is the one reported. A misspelt flag is named in full, value included:
  // "--audio=1" is unknown as a whole.
  const std::vector<Row> rows = {
      {{"verify", "--recheck", "--audio"}, "verify: extra argument: --audio\n"},
      {{"verify", "--recheck"}, "verify: no path to the .iso image given\n\n"},
      {{"verify", "-x"}, "verify: unknown flag: -x\n"},
      {{"verify", "a.iso", "b.iso"}, "verify: extra argument: b.iso\n"},
      {{"verify", "a.iso", "--json"}, "verify: unknown flag: --json\n"},
      {{"verify", "a.iso", "--audio=1"}, "verify: unknown flag: --audio=1\n"},
  };
  for (const auto& row : rows) {
    const auto r = run_cli(row.args);
    EXPECT_EQ(r.code, 2) << row.args.back();
    EXPECT_EQ(r.err, row.err) << row.args.back();
  }
  // Kept apart from the rows because it also checks the split of the streams: the complaint goes
  // to standard error, the usage text to standard output.
  const auto none = run_cli({"verify"});
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.err, "verify: no path to the .iso image given\n\n");
  EXPECT_EQ(none.out, usage);
}

// The test kit's sample disc breaks a few rules (its Track_Text pointers,
// an index mark on a track start): a structural failure, exit 1.
TEST(VerifyE2e, AStructuralFailureExitsOneAndTheImageIsOnlyRead) {
  // Hashed before the run and again at the end, which shows that verifying leaves the file's bytes
  // alone.
  const auto before = file_hash(fx().clean);
  const auto r = run_cli({"verify", fx().clean});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected_report(fx().clean));
  const auto lines = cli_test::lines_of(r.out);
  // Indexes 0 to 2 are read below, so a shorter output has to end the test here.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Verification FAILED.");
  // Only the two ends of the line are fixed, leaving the figures between them free to change with
  // the sample disc.
  EXPECT_TRUE(lines[1].starts_with("Conformance: ")) << lines[1];
  EXPECT_TRUE(lines[1].ends_with("did not pass:")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("  ")) << lines[2];
  EXPECT_EQ(file_hash(fx().clean), before);
}

TEST(VerifyE2e, AConformantImageExitsZeroWithTheWholeVerdict) {
  const auto before = file_hash(fx().conformant);
  const auto r = run_cli({"verify", fx().conformant});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected_report(fx().conformant));
  const auto lines = cli_test::lines_of(r.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Disc verified: OK.");
  EXPECT_TRUE(lines[1].starts_with("The disc's structure and all the data written to it conform: no violation found"))
      << lines[1];
  EXPECT_EQ(file_hash(fx().conformant), before);
}

TEST(VerifyE2e, AFileThatIsNoSacdImageGetsNoReport) {
  struct Row {
    std::string path;
    std::string err;
  };
  // Both files get the same first line. The raw rip, whose 2064-byte frames wrap a real disc,
  // earns a second line with the conversion hint.
  const std::string not_sacd = "verify: file not recognised as a SACD image\n";
  const std::vector<Row> rows = {
      {fx().not_sacd, not_sacd},
      {fx().raw2064, not_sacd + "verify: " + orvisk::i18n::t_in("en", "cli.hint_2064_convert") + "\n"},
  };
  for (const auto& row : rows) {
    const auto r = run_cli({"verify", row.path});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, row.err);
  }
  // Only the prefix is checked, as the rest gives the reason the file did not open.
  const auto missing = run_cli({"verify", (fx().dir / "missing.iso").string()});
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_TRUE(missing.err.starts_with("verify: ")) << missing.err;
}

// ---- --recheck ---------------------------------------------------------------

struct Marked {
  // A disc with an armed unfinished-write marker, made anew for each case because the cases
  // resize, overwrite or delete the image. The image must be written before arm() runs: a marker
  // armed without a readable image carries no size, and the re-check then refuses to answer.
  kit::TempDir dir{"recheck-e2e"};
  fs::path image = dir / "disc.iso";
  std::uint64_t size = 0;
  Marked() {
    kit::write(kit::sample_disc(), image.string());
    size = fs::file_size(image);
    fs::create_directories(dir / "backup");
    EXPECT_TRUE(sacd_core::marker::arm(image, dir / "backup").has_value());
  }
};

// Expected output of a re-check. Answers start 15 characters after the indent: "File reads" is 10
// plus 5 spaces, "Size matches" 12 plus 3, "Reads as SACD" 13 plus 2. With no size given the
// middle line is left out, as the command does when the image cannot be read.
std::string table(const std::string& reads, const std::optional<std::string>& size, const std::string& parses,
                  const std::string& verdict) {
  std::string out = "Re-check of a save that could not be confirmed.\n\n";
  out += "  File reads     " + reads + "\n";
  if (size) out += "  Size matches   " + *size + "\n";
  out += "  Reads as SACD  " + parses + "\n\n  " + verdict + "\n";
  return out;
}

// Three ways the marker can fail to help: absent, unparsable, or without a size. The image is a
// readable sample disc in each, so the refusal rests on the marker alone, with exit 2 and nothing
// on standard output.
TEST(RecheckE2e, RefusalsWhenThereIsNothingToCompareWith) {
  kit::TempDir dir{"recheck-refusals"};
  const fs::path image = dir / "disc.iso";
  kit::write(kit::sample_disc(), image.string());
  const auto none = run_cli({"verify", image.string(), "--recheck"});
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "verify: nothing to re-check - this image carries no unfinished-write marker.\n");

  const fs::path marker = sacd_core::marker::marker_path(image);
  std::ofstream(marker) << "{not json";
  // The flag stands before the path here and after it in the other runs; both orders are accepted.
  const auto damaged = run_cli({"verify", "--recheck", image.string()});
  EXPECT_EQ(damaged.code, 2);
  EXPECT_EQ(damaged.out, "");
  EXPECT_EQ(damaged.err, "verify: there is an unfinished-write marker, but it could not be read: " + marker.string() +
                             ". There is nothing in it to re-check against - look at that file, or delete it.\n");

  // Armed while the image could not be read: the marker has no size to compare.
  kit::TempDir bare{"recheck-no-fingerprint"};
  const fs::path late = bare / "disc.iso";
  fs::create_directories(bare / "backup");
  ASSERT_TRUE(sacd_core::marker::arm(late, bare / "backup").has_value());
  // Confirms the premise of this case: arming succeeded, yet no fingerprint was stored.
  const auto armed = sacd_core::marker::read_marker(sacd_core::marker::marker_path(late));
  ASSERT_TRUE(armed.has_value());
  ASSERT_FALSE(armed->fingerprint.has_value());
  // Written only now, after arming, so the image is readable and the missing size is the one thing
  // left to refuse on.
  kit::write(kit::sample_disc(), late.string());
  const auto no_size = run_cli({"verify", late.string(), "--recheck"});
  EXPECT_EQ(no_size.code, 2);
  EXPECT_EQ(no_size.out, "");
  EXPECT_EQ(no_size.err,
            "verify: there is an unfinished-write marker, but it carries no size fingerprint - the image could not be "
            "read when the marker was armed. There is nothing to compare the size with.\n");
}

// Exit 0 means that the size and the parse both hold, 1 that the image reads but one of them is
// wrong, 2 that it cannot be read at all. Each block makes its own Marked, so no damage carries
// over to the next.
TEST(RecheckE2e, TheAnswersAndTheirExitCodes) {
  const std::string ok_verdict = orvisk::i18n::t_in("en", "writeback.recheck_ok");
  {
    Marked m;
    const auto before = file_hash(m.image.string());
    const auto r = run_cli({"verify", m.image.string(), "--recheck"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, table("yes", "yes, " + std::to_string(m.size) + " bytes", "yes", ok_verdict));
    EXPECT_EQ(file_hash(m.image.string()), before);
    EXPECT_TRUE(fs::exists(sacd_core::marker::marker_path(m.image))) << "the re-check leaves the marker";
  }
  {
    // A sector longer still parses: only the size is wrong.
    Marked m;
    fs::resize_file(m.image, m.size + 2048);
    const auto r = run_cli({"verify", m.image.string(), "--recheck"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, table("yes", "no: " + std::to_string(m.size + 2048) + " bytes instead of " + std::to_string(m.size),
                           "yes",
                           "The image can be read now and parses as a SACD disc, but its size is " +
                               std::to_string(m.size + 2048) + " bytes where it should be " + std::to_string(m.size) +
                               ". An in-place edit never changes the size - roll back from the copy."));
  }
  {
    // One byte longer is no whole number of sectors: no SACD image either.
    Marked m;
    fs::resize_file(m.image, m.size + 1);
    const auto r = run_cli({"verify", m.image.string(), "--recheck"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, table("yes", "no: " + std::to_string(m.size + 1) + " bytes instead of " + std::to_string(m.size),
                           "no", orvisk::i18n::t_in("en", "writeback.recheck_not_sacd")));
  }
  {
    Marked m;
    // Same length, different content: the size line still says yes and only the parse fails, so
    // the two answers are shown to be independent.
    std::ofstream(m.image, std::ios::binary | std::ios::trunc) << std::string(m.size, 'x');
    const auto r = run_cli({"verify", m.image.string(), "--recheck"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, table("yes", "yes, " + std::to_string(m.size) + " bytes", "no",
                           orvisk::i18n::t_in("en", "writeback.recheck_not_sacd")));
  }
  {
    Marked m;
    // An empty file still has a size to compare, 0 bytes. Only that line and a non-zero exit code
    // are required here.
    fs::resize_file(m.image, 0);
    const auto r = run_cli({"verify", m.image.string(), "--recheck"});
    const auto lines = cli_test::lines_of(r.out);
    ASSERT_GE(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[3], "  Size matches   no: 0 bytes instead of " + std::to_string(m.size));
    EXPECT_NE(r.code, 0);
  }
  {
    Marked m;
    fs::remove(m.image);
    // A steady clock, so that a change of the system time cannot distort the measured wait.
    const auto start = std::chrono::steady_clock::now();
    const auto r = run_cli({"verify", m.image.string(), "--recheck"});
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.code, 2);
    // No size line is expected, since there was no file to measure.
    EXPECT_EQ(r.out, table("no", std::nullopt, "no",
                           "The image still cannot be read (NotFound). Nothing has changed - the same three choices "
                           "stand."));
    // Four attempts with 200, 400 and 600 ms between them.
    EXPECT_GE(waited, std::chrono::milliseconds(1200));
  }
}

// Padding has to count characters, not bytes: Cyrillic letters take two bytes each in UTF-8, so
// "Читается как SACD" is 17 characters but 28 bytes. "Файл читается" has 13 characters and needs 6
// spaces to reach the same column, 19.
TEST(RecheckE2e, RussianLabelsLineUp) {
  Marked m;
  const auto r = run_cli({"--lang", "ru", "verify", m.image.string(), "--recheck"});
  EXPECT_EQ(r.code, 0);
  const auto lines = cli_test::lines_of(r.out);
  ASSERT_GE(lines.size(), 5u);
  // "Читается как SACD" is the longest label: 17 characters, then two spaces.
  EXPECT_EQ(lines[2], "  Файл читается      да");
  EXPECT_EQ(lines[4], "  Читается как SACD  да");
  // "Размер совпадает" is 16 characters, hence 3 spaces. The byte count that follows depends on
  // the disc and is left open.
  EXPECT_TRUE(lines[3].starts_with("  Размер совпадает   да, ")) << lines[3];
}

}  // namespace
