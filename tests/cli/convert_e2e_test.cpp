// End-to-end rows for `orvisk-cli convert`: 2064-byte rips back to standard
// images, the percentages, every refusal, and no temporary file on failure.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kit/files.hpp"
#include "kit/image.hpp"
#include "kit/raw_frames.hpp"
#include "kit/temp.hpp"
#include "orvisk/i18n.hpp"
#include "orvisk/iso2064.hpp"
#include "run_cli.hpp"
#include "sacd_core/io/write.hpp"

using cli_test::file_hash;
using cli_test::run_cli;
namespace fs = std::filesystem;

namespace {

std::string as_string(const kit::Bytes& b) { return std::string(b.begin(), b.end()); }

// A kit disc, its standard bytes and a rip of it in raw frames.
struct Rip {
  // Members are initialized in declaration order, and the initializer of input uses dir, so dir
  // has to stay above it.
  kit::TempDir dir{"convert-e2e"};
  std::string standard;
  std::string input = (dir / "rip.iso").string();
  // The same spec is built twice, once for the expected bytes and once for the rip, so comparing a
  // converted file with standard relies on kit::build giving identical bytes for identical specs.
  explicit Rip(kit::DiscSpec spec = kit::sample_disc()) {
    standard = as_string(kit::build(spec).bytes);
    kit::write_file(input, as_string(kit::wrap_2064(kit::build(spec).bytes, 7)));
  }
  // The standard image holds one 2048-byte sector for each raw frame of the rip, so its sector
  // count is also the frame count that convert reports.
  std::uint64_t frames() const { return standard.size() / 2048; }
};

// A rip that carries the Master TOC's signature where a 2064 image has it but
// noise everywhere else: it converts, yet does not read as an SACD disc.
void noise_rip(const fs::path& path, std::uint64_t frames) {
  // The fixed seed makes the noise the same on every run, so a failure can be reproduced.
  std::mt19937_64 rng(5);
  std::string bytes(frames * kit::kRawFrame, '\0');
  for (auto& c : bytes) c = static_cast<char>(rng());
  // This has to come after the fill, which would otherwise overwrite the signature. Eight bytes
  // replace eight, so the file stays a whole number of raw frames.
  bytes.replace(orvisk::iso2064::MASTER_TOC_SIGNATURE_OFFSET, 8, "SACDMTOC");
  kit::write_file(path, bytes);
}

// Builds the whole of stdout for a successful run, with the singular for one sector: 1 gives
// "converted 1 sector -> ", 600 gives "converted 600 sectors -> ".
std::string converted_line(std::uint64_t n, const std::string& output) {
  return "converted " + std::to_string(n) + (n == 1 ? " sector -> " : " sectors -> ") + output + "\n";
}

}  // namespace

TEST(ConvertE2e, ARipConvertsBackToTheImageItWasMadeFrom) {
  Rip rip;
  // The stderr expectation below holds only for a rip shorter than one progress step. If the
  // sample disc grows past that, the test stops here instead of failing on the percentages.
  ASSERT_LT(rip.frames(), orvisk::iso2064::PROGRESS_EVERY);
  const std::string out = (rip.dir / "disc.iso").string();
  const auto before = file_hash(rip.input);
  const auto r = run_cli({"convert", rip.input, out});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, converted_line(rip.frames(), out));
  EXPECT_EQ(r.err, "  100%\n") << "fewer than 4096 frames print no percentage before the end";
  EXPECT_EQ(kit::read_file(out), rip.standard);
  EXPECT_EQ(file_hash(rip.input), before);
  // The exact listing also shows that a successful run leaves no temporary file beside the output.
  EXPECT_EQ(kit::list_names(rip.dir.path()), (std::vector<std::string>{"disc.iso", "rip.iso"}));
}

TEST(ConvertE2e, EightThousandFramesShowTheHalfWayMark) {
  kit::DiscSpec spec = kit::sample_disc();
  const std::uint64_t sectors = kit::build(spec).bytes.size() / 2048;
  // Pads the disc to exactly two progress steps: with steps of 4096, a sample of 1000 sectors
  // would gain 7192. The subtraction is unsigned, so a sample larger than two steps would wrap to
  // a huge tail.
  spec.zero_tail_sectors += 2 * orvisk::iso2064::PROGRESS_EVERY - sectors;
  Rip rip(spec);
  ASSERT_EQ(rip.frames(), 2 * orvisk::iso2064::PROGRESS_EVERY);
  const std::string out = (rip.dir / "disc.iso").string();
  const auto r = run_cli({"convert", "--force", rip.input, out});
  EXPECT_EQ(r.code, 0) << r.err;
  // Frame 4096 of 8192 gives the 50% line. The last frame also falls on a step, yet 100% must
  // appear once, not twice.
  EXPECT_EQ(r.err, "  50%\n  100%\n");
  EXPECT_EQ(r.out, converted_line(rip.frames(), out));
  EXPECT_EQ(kit::read_file(out), rip.standard);
}

// All rows share one directory and must leave it as they found it, so their order does not matter.
// Exit code 2 marks a malformed command line, including an empty output path; code 1 marks
// well-formed arguments whose files are refused.
TEST(ConvertE2e, RefusalsComeBeforeAnythingIsWritten) {
  Rip rip;
  const fs::path dir = rip.dir.path();
  const std::string standard = (dir / "standard.iso").string();
  kit::write_file(standard, rip.standard);
  const std::string existing = (dir / "existing.iso").string();
  kit::write_file(existing, "keep me");
  fs::create_directory(dir / "folder");
  const std::string folder = (dir / "folder").string();
  // Names the input through a detour, so comparing the two path strings would not reveal that they
  // are one file. The folder must exist for the ".." to resolve.
  const std::string other_form = (dir / "folder" / ".." / "rip.iso").string();
  const std::string fresh = (dir / "fresh.iso").string();
  const std::string usage = "convert: usage: convert [--force] [--allow-unreadable] <image.iso> <output.iso>\n";

  struct Row {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  // Some rows pin which complaint wins: "--bogus" with a single path reports the flag, not the
  // usage. Others show that --force lifts only the refusal of an existing file, not that of a
  // folder or of the input itself.
  const std::vector<Row> rows{
      {{}, 2, usage},
      {{rip.input}, 2, usage},
      {{rip.input, fresh, "third.iso"}, 2, usage},
      {{"--force", "-f", rip.input}, 2, usage},
      {{"--bogus", "only-one"}, 2, "convert: unknown flag: --bogus\n"},
      {{rip.input, fresh, "-x"}, 2, "convert: unknown flag: -x\n"},
      {{"--force=yes", rip.input, fresh}, 2, "convert: unknown flag: --force=yes\n"},
      {{standard, fresh}, 1, "convert: this is not a 2064-byte-sector image (nothing to convert)\n"},
      {{(dir / "missing.iso").string(), fresh}, 1,
       "convert: this is not a 2064-byte-sector image (nothing to convert)\n"},
      {{rip.input, other_form}, 1,
       "convert: the output is the same file as the input - choose a different output path\n"},
      {{"--force", rip.input, rip.input}, 1,
       "convert: the output is the same file as the input - choose a different output path\n"},
      {{rip.input, ""}, 2, "convert: the output path is empty (give the path of an image file)\n"},
      {{rip.input, folder}, 1,
       "convert: the output is a folder, not a file: " + folder + " (give the path of an image file)\n"},
      {{"-f", rip.input, folder}, 1,
       "convert: the output is a folder, not a file: " + folder + " (give the path of an image file)\n"},
      {{rip.input, existing}, 1, "convert: output already exists: " + existing + " (use --force to overwrite it)\n"},
  };
  const auto input_hash = file_hash(rip.input);
  // Taken after all the fixtures are in place and before the first run; a file added to the setup
  // later than this would make every row fail.
  const auto listing = kit::list_names(dir);
  for (const auto& row : rows) {
    std::string shown;
    for (const auto& a : row.args) shown += " [" + a + "]";
    const auto r = run_cli([&] {
      std::vector<std::string> args{"convert"};
      args.insert(args.end(), row.args.begin(), row.args.end());
      return args;
    }());
    EXPECT_EQ(r.code, row.code) << shown;
    EXPECT_EQ(r.err, row.err) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(kit::list_names(dir), listing) << shown;
  }
  EXPECT_EQ(file_hash(rip.input), input_hash);
  // The listing compares names only, so an overwritten existing.iso would pass it; its contents
  // have to be read back.
  EXPECT_EQ(kit::read_file(existing), "keep me");
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

TEST(ConvertE2e, ForceReplacesAnExistingOutputEitherSpelling) {
  for (const std::string flag : {"--force", "-f"}) {
    // A new rip for each spelling, so that "-f" also meets the old file and not the output of the
    // "--force" run.
    Rip rip;
    const std::string out = (rip.dir / "disc.iso").string();
    kit::write_file(out, "old");
    const auto r = run_cli({"convert", rip.input, out, flag});
    EXPECT_EQ(r.code, 0) << flag << r.err;
    EXPECT_EQ(r.out, converted_line(rip.frames(), out)) << flag;
    EXPECT_EQ(kit::read_file(out), rip.standard) << flag;
  }
}

TEST(ConvertE2e, AResultThatIsNoSacdImageIsWrittenOnlyWhenAllowed) {
  kit::TempDir dir{"convert-unreadable"};
  const std::uint64_t frames = 600;
  const std::string input = (dir / "noise.iso").string();
  noise_rip(input, frames);
  // Without this, a noise file not recognised as a 2064-byte image would also exit with 1, but for
  // another reason than the one tested here.
  ASSERT_TRUE(orvisk::iso2064::is_2064_image(input));
  const std::string out = (dir / "out.iso").string();

  const auto refused = run_cli({"convert", input, out});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "convert: " + orvisk::i18n::t_args("iso2064.output_not_readable", {{"flag", "--allow-unreadable"}}) + "\n");
  // The comparison above takes its text from the same message table as the program; this one pins
  // the actual words, with the flag filled in.
  EXPECT_NE(refused.err.find("run it again with --allow-unreadable"), std::string::npos) << refused.err;
  EXPECT_EQ(kit::list_names(dir.path()), std::vector<std::string>{"noise.iso"}) << "no output and no temporary file";

  // No --force is needed, because the refused run left no output behind.
  const auto allowed = run_cli({"convert", "--allow-unreadable", input, out});
  EXPECT_EQ(allowed.code, 0);
  EXPECT_EQ(allowed.out, converted_line(frames, out));
  EXPECT_EQ(allowed.err, "  100%\n" + orvisk::i18n::t_in("en", "cli.convert_written_unreadable") + "\n");
  const std::string raw = kit::read_file(input);
  const std::string written = kit::read_file(out);
  // Must hold before the loop, since substr throws when its start lies beyond the end of the
  // string.
  ASSERT_EQ(written.size(), frames * 2048);
  // Samples the first, middle and last frames. The 2048 data bytes start 12 bytes into each raw
  // frame, so frame 300 is read at 300 * 2064 + 12 = 619212 and expected at 300 * 2048 = 614400.
  for (const std::uint64_t n : {std::uint64_t{0}, frames / 2, frames - 1})
    EXPECT_EQ(written.substr(n * 2048, 2048), raw.substr(n * 2064 + 12, 2048)) << n;
  EXPECT_EQ(kit::list_names(dir.path()), (std::vector<std::string>{"noise.iso", "out.iso"}));
}

TEST(ConvertE2e, AFailedWriteLeavesNoTemporaryFileAndNoOutput) {
  namespace fault = sacd_core::io::fault;
  struct Row {
    const char* what;
    fault::Plan plan;
    // Only the start of the message is compared; what follows, such as the sector number, is left
    // open.
    std::string err_start;
  };
  const std::vector<Row> rows{
      {"write", {fault::Step::Write, ENOSPC}, "convert: write error at sector "},
      {"sync", {fault::Step::Sync, EIO}, "convert: cannot sync output: "},
      {"rename", {fault::Step::Rename, EXDEV}, "convert: cannot finalise output: "},
  };
  for (const auto& row : rows) {
    Rip rip;
    const std::string out = (rip.dir / "disc.iso").string();
    // Declared outside the block so that the result outlives the injected fault.
    cli_test::Result r;
    {
      // The fault is set up in this process, so the command runs in process too. The block ends
      // before the checks, which keeps the fault away from their own file access.
      fault::Scoped injected(row.plan);
      r = cli_test::run_in_process({"convert", rip.input, out});
    }
    EXPECT_EQ(r.code, 1) << row.what;
    EXPECT_TRUE(r.err.starts_with(row.err_start)) << row.what << ": " << r.err;
    EXPECT_EQ(r.out, "") << row.what;
    EXPECT_EQ(kit::list_names(rip.dir.path()), std::vector<std::string>{"rip.iso"}) << row.what;
  }
}
